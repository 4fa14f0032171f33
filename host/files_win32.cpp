// files_win32.cpp - the file system on Windows, through msvcrt.dll and Win32.
//
// Paths are the program's narrow strings, in the system's code page, as
// msvcrt's fopen takes them. A file's identity is its volume and file index.
// Windows has no symbolic links a user meets here: a path is taken as it is.
#include "host/files.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

namespace {

std::string system_message(DWORD code) {
    char *text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = n != 0 && text != nullptr ? std::string(text, n) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

file_type type_of(unsigned short mode) {
    if ((mode & _S_IFMT) == _S_IFREG) return file_type::regular;
    if ((mode & _S_IFMT) == _S_IFDIR) return file_type::directory;
    return file_type::other;
}

HANDLE handle_of(FILE *stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

file_identity identity_of(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return {};
    file_identity id;
    id.known = true;
    id.device = info.dwVolumeSerialNumber;
    id.inode = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return id;
}

size_t last_separator(const std::string &path) { return path.find_last_of("/\\:"); }

// The temporary file of the output being written, removed by the handler if
// the program is interrupted (Ctrl+C, Ctrl+Break). It is opened so that it
// can be deleted while open. A fixed buffer: the handler may not allocate.
char pending_temporary[MAX_PATH + 1];
volatile sig_atomic_t pending = 0;

extern "C" void remove_pending_and_stop(int signal_number) {
    if (pending) DeleteFileA(pending_temporary);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void watch(const std::string &path) {
    static bool handlers = false;
    if (!handlers) {
        signal(SIGINT, remove_pending_and_stop);
        signal(SIGBREAK, remove_pending_and_stop);
        signal(SIGTERM, remove_pending_and_stop);
        handlers = true;
    }
    if (path.size() > MAX_PATH) return;
    pending = 0;
    memcpy(pending_temporary, path.c_str(), path.size() + 1);
    pending = 1;
}

void unwatch() { pending = 0; }

// A new file at `name`, opened for writing through msvcrt; null if it exists.
FILE *create_new(const std::string &name, DWORD flags, DWORD *error) {
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, CREATE_NEW, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd < 0) {
        *error = ERROR_TOO_MANY_OPEN_FILES;
        CloseHandle(h);
        DeleteFileA(name.c_str());
        return nullptr;
    }
    FILE *f = _fdopen(fd, "w+b");
    if (f == nullptr) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        _close(fd);
        DeleteFileA(name.c_str());
    }
    return f;
}

// Makes a file of a new name, `stem` followed by a number, and opens it.
FILE *create_unique(const std::string &stem, DWORD flags, std::string *name, std::string *error) {
    static unsigned serial = 0;
    DWORD code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100; attempt++) {
        *name = stem + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++);
        FILE *f = create_new(*name, flags, &code);
        if (f != nullptr) return f;
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
    }
    *error = system_message(code);
    return nullptr;
}

} // namespace

file_type type_of_path(const std::string &path) {
    struct _stat64 st;
    if (_stat64(path.c_str(), &st) != 0) return file_type::missing;
    return type_of(st.st_mode);
}

file_type type_of_stream(FILE *stream) {
    struct _stat64 st;
    if (_fstat64(_fileno(stream), &st) != 0) return file_type::other;
    return type_of(st.st_mode);
}

file_identity identity_of_path(const std::string &path) {
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    file_identity id = identity_of(h);
    CloseHandle(h);
    return id;
}

file_identity identity_of_stream(FILE *stream) { return identity_of(handle_of(stream)); }

bool same_file(const file_identity &a, const file_identity &b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// msvcrt opens the standard streams in text mode, which would turn every
// byte 10 into 13 10 and stop reading at a byte 26.
void set_binary_mode(FILE *stream) { _setmode(_fileno(stream), _O_BINARY); }

bool is_terminal(FILE *stream) { return _isatty(_fileno(stream)) != 0; }

void lock_by_caller(FILE *) {} // msvcrt has no such setting

FILE *open_anonymous_temporary(std::string *error) {
    char folder[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof folder, folder);
    if (n == 0 || n > MAX_PATH) {
        *error = "no folder for temporary files";
        return nullptr;
    }
    // Deleted by the system when it is closed, whatever ends the program.
    std::string name;
    return create_unique(std::string(folder) + "plumar-input-", FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                         &name, error);
}

std::string resolve_links(const std::string &path) { return path; }

bool stage_output(const std::string &target, staged_output *staged, std::string *error) {
    size_t at = last_separator(target);
    std::string folder = at == std::string::npos ? "" : target.substr(0, at + 1);
    std::string base = at == std::string::npos ? target : target.substr(at + 1);
    std::string name;
    FILE *f = create_unique(folder + "." + base + ".plumar-", FILE_ATTRIBUTE_NORMAL, &name, error);
    if (f == nullptr) return false;
    watch(name);
    staged->file = f;
    staged->path = name;
    staged->target = target;
    return true;
}

bool commit_output(staged_output *staged, std::string *error) {
    if (!MoveFileExA(staged->path.c_str(), staged->target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        *error = system_message(GetLastError());
        discard_output(staged);
        return false;
    }
    unwatch();
    staged->path.clear();
    return true;
}

void discard_output(staged_output *staged) {
    if (staged->file != nullptr) {
        fclose(staged->file);
        staged->file = nullptr;
    }
    if (!staged->path.empty()) {
        DeleteFileA(staged->path.c_str());
        staged->path.clear();
    }
    unwatch();
}
