// win32_text.cpp - UTF-8, UTF-16 and the system's error messages on Windows.
#include "host/win32_text.h"

// Converts text between UTF-8 and UTF-16 and turns Windows error codes into UTF-8 messages. Each
// conversion calls the system twice, first to measure and then to fill a string of exactly that
// size. Lengths are passed explicitly, so no terminator is counted and embedded zeros survive.
// Empty input, or a failed measurement, gives an empty string.
std::wstring wide(const std::string &utf8) {
    if (utf8.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
    return w;
}

std::string utf8(const wchar_t *w, size_t length) {
    if (length == 0) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(length), &s[0], n, nullptr, nullptr);
    return s;
}

std::string utf8(const std::wstring &w) { return utf8(w.data(), w.size()); }

std::string system_message(DWORD code, error_code_shown shown) {
    wchar_t *text = nullptr;
    // With ALLOCATE_BUFFER the system stores its own buffer's address in `text`, hence the cast
    // and the LocalFree. IGNORE_INSERTS leaves marks such as %1 alone, as no arguments are
    // supplied.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string message = n != 0 && text != nullptr ? utf8(text, n) : std::string();
    if (text != nullptr) LocalFree(text);
    // System messages usually end in a line break, which would split the line.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    if (shown == error_code_shown::when_no_words) return message.empty() ? "error " + std::to_string(code) : message;
    return message + (message.empty() ? "" : " ") + "(error " + std::to_string(code) + ")";
}
