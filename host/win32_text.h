// win32_text.h - UTF-8 and the UTF-16 of the Win32 calls, and the system's
// words for an error, shared by the Windows file system and loader.
//
// Paths are UTF-8 in the host and UTF-16 at every call: never the ANSI code
// page, whose best-fit mapping would open or load another file.
#ifndef PLUMAR_HOST_WIN32_TEXT_H
#define PLUMAR_HOST_WIN32_TEXT_H

#include <windows.h>

#include <string>

std::wstring wide(const std::string &utf8);
std::string utf8(const wchar_t *w, size_t length);
std::string utf8(const std::wstring &w);

// How a message gives a Win32 error code.
enum class error_code_shown {
    when_no_words, // the system's words, or "error 5" when it has none
    after_words,   // "Access is denied. (error 5)"
};

// The system's words for a Win32 error code, without the final line end.
std::string system_message(DWORD code, error_code_shown shown);

#endif
