// files_win32.cpp - the file system on Windows, through msvcrt.dll and Win32.
//
// Paths are UTF-8 strings in the host and UTF-16 at every call: the wide
// command line, _wfopen, _wstat64, CreateFileW, MoveFileExW, DeleteFileW.
// No name passes through the ANSI code page, whose best-fit mapping turns
// "ā.stream" into "a.stream" and "∞" into "8". A file's identity is its
// volume and file index. Windows has no symbolic links a user meets here: a
// path is taken as it is.
#include "host/files.h"
#include "host/win32_text.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <set>
#include <utility>

// msvcrt's own reading of the wide command line, the one wmain is given.
struct msvcrt_startup_info {
    int new_mode;
};
extern "C" int __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***env, int expand_wildcards,
                              msvcrt_startup_info *info);

namespace {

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
wchar_t pending_temporary[32768];
volatile sig_atomic_t pending = 0;

extern "C" void remove_pending_and_stop(int signal_number) {
    if (pending) DeleteFileW(pending_temporary);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void watch(const std::wstring &path) {
    static bool handlers = false;
    if (!handlers) {
        for (int s : {SIGINT, SIGBREAK, SIGTERM}) {
            // One the program was started with ignored stays ignored.
            if (signal(s, remove_pending_and_stop) == SIG_IGN) signal(s, SIG_IGN);
        }
        handlers = true;
    }
    if (path.size() >= sizeof pending_temporary / sizeof pending_temporary[0]) return;
    pending = 0;
    memcpy(pending_temporary, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    pending = 1;
}

void unwatch() { pending = 0; }

// A new file at `name`, opened for writing through msvcrt; null if it exists.
FILE *create_new(const std::wstring &name, DWORD flags, DWORD *error) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, CREATE_NEW, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd < 0) {
        *error = ERROR_TOO_MANY_OPEN_FILES;
        CloseHandle(h);
        DeleteFileW(name.c_str());
        return nullptr;
    }
    FILE *f = _fdopen(fd, "w+b");
    if (f == nullptr) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        _close(fd);
        DeleteFileW(name.c_str());
    }
    return f;
}

// Makes a file of a new name, `stem` followed by a number, and opens it.
FILE *create_unique(const std::wstring &stem, DWORD flags, std::wstring *name, std::string *error) {
    static unsigned serial = 0;
    DWORD code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100; attempt++) {
        *name = stem + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(serial++);
        FILE *f = create_new(*name, flags, &code);
        if (f != nullptr) return f;
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
    }
    *error = system_message(code, error_code_shown::when_no_words);
    return nullptr;
}

UINT console_page_before = 0;

extern "C" void restore_console_page() { SetConsoleOutputCP(console_page_before); }

bool is_console(DWORD which) {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

} // namespace

std::vector<std::string> command_line(int argc, char **argv) {
    int count = 0;
    wchar_t **arguments = nullptr, **environment = nullptr;
    msvcrt_startup_info info = {0};
    if (__wgetmainargs(&count, &arguments, &environment, 0, &info) != 0 || arguments == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> line;
    for (int i = 0; i < count; i++) line.push_back(utf8(arguments[i], wcslen(arguments[i])));
    return line;
}

standard_streams prepare_process() {
    // Names and messages are UTF-8 on every stream; a console is told so,
    // and given back its own code page at the end.
    if (is_console(STD_OUTPUT_HANDLE) || is_console(STD_ERROR_HANDLE)) {
        console_page_before = GetConsoleOutputCP();
        if (console_page_before != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) atexit(restore_console_page);
    }
    return standard_streams();
}

FILE *open_file(const std::string &path, const char *mode) {
    return _wfopen(wide(path).c_str(), wide(mode).c_str());
}

file_type type_of_path(const std::string &path) {
    struct _stat64 st;
    if (_wstat64(wide(path).c_str(), &st) != 0) return file_type::missing;
    return type_of(st.st_mode);
}

file_type type_of_entry(const std::string &path) { return type_of_path(path); }

file_type type_of_stream(FILE *stream) {
    struct _stat64 st;
    if (_fstat64(_fileno(stream), &st) != 0) return file_type::other;
    return type_of(st.st_mode);
}

file_identity identity_of_path(const std::string &path) {
    HANDLE h = CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    file_identity id = identity_of(h);
    CloseHandle(h);
    return id;
}

file_identity identity_of_stream(FILE *stream) { return identity_of(handle_of(stream)); }

file_identity identity_of_entry(const std::string &path) { return identity_of_path(path); }

bool modification_time_of_stream(FILE *stream, int64_t *seconds) {
    struct _stat64 st;
    if (_fstat64(_fileno(stream), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return false;
    *seconds = static_cast<int64_t>(st.st_mtime);
    return true;
}

// NTFS compares names through its upcase table, one UTF-16 unit to one
// other; the system's upper case in the invariant locale is that same
// mapping (the one CompareStringOrdinal ignores case by).
std::string folded_name(const std::string &name) {
    std::wstring w = wide(name);
    if (w.empty()) return name;
    int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, w.c_str(), static_cast<int>(w.size()), nullptr, 0,
                          nullptr, nullptr, 0);
    if (n <= 0) return name;
    std::wstring upper(static_cast<size_t>(n), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, w.c_str(), static_cast<int>(w.size()), &upper[0], n, nullptr,
                  nullptr, 0);
    return utf8(upper);
}

bool same_file(const file_identity &a, const file_identity &b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// msvcrt opens the standard streams in text mode, which would turn every
// byte 10 into 13 10 and stop reading at a byte 26.
void set_binary_mode(FILE *stream) { _setmode(_fileno(stream), _O_BINARY); }

bool is_terminal(FILE *stream) { return _isatty(_fileno(stream)) != 0; }

void lock_by_caller(FILE *) {} // msvcrt has no such setting

FILE *open_anonymous_temporary(std::string *error) {
    wchar_t folder[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH) {
        *error = "no folder for temporary files";
        return nullptr;
    }
    // Deleted by the system when it is closed, whatever ends the program.
    std::wstring name;
    return create_unique(std::wstring(folder) + L"plumar-input-",
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, &name, error);
}

// msvcrt has no stream of the program's own making: a source that cannot
// seek is copied whole to a temporary file, deleted when it is closed.
FILE *open_seekable_head(FILE *source, std::string *error) {
    std::string why;
    FILE *copy = open_anonymous_temporary(&why);
    if (copy == nullptr) {
        *error = "cannot make a temporary copy: " + why;
        return nullptr;
    }
    static char chunk[64 * 1024];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, source)) > 0) {
        if (fwrite(chunk, 1, n, copy) != n) break;
    }
    if (ferror(source)) {
        *error = std::string("read error: ") + strerror(errno);
    } else if (ferror(copy) || fflush(copy) != 0 || fseek(copy, 0, SEEK_SET) != 0) {
        *error = std::string("cannot make a temporary copy: ") + strerror(errno);
    } else {
        return copy;
    }
    fclose(copy);
    return nullptr;
}

std::string resolve_links(const std::string &path) { return path; }

bool stage_output(const std::string &target, bool replace_protected, staged_output *staged, std::string *error) {
    DWORD attributes = GetFileAttributesW(wide(target).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY) && !replace_protected) {
        *error = "it is write-protected; not replaced (--force replaces it)";
        return false;
    }
    size_t at = last_separator(target);
    std::string folder = at == std::string::npos ? "" : target.substr(0, at + 1);
    // A short name of its own, whatever the length of the target's.
    std::wstring name;
    FILE *f = create_unique(wide(folder) + L".plumar-", FILE_ATTRIBUTE_NORMAL, &name, error);
    if (f == nullptr) return false;
    watch(name);
    staged->file = f;
    staged->path = utf8(name);
    staged->target = target;
    return true;
}

bool commit_output(staged_output *staged, std::string *error) {
    std::wstring from = wide(staged->path), to = wide(staged->target);
    // A read-only target (--force) is made writable for the move, and its
    // replacement read-only after it.
    DWORD attributes = GetFileAttributesW(to.c_str());
    bool read_only = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (read_only) SetFileAttributesW(to.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        *error = system_message(GetLastError(), error_code_shown::when_no_words);
        if (read_only) SetFileAttributesW(to.c_str(), attributes);
        discard_output(staged);
        return false;
    }
    if (read_only) {
        DWORD now = GetFileAttributesW(to.c_str());
        if (now != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(to.c_str(), now | FILE_ATTRIBUTE_READONLY);
    }
    unwatch();
    staged->path.clear();
    return true;
}

bool commit_new_output(staged_output *staged) {
    if (!MoveFileExW(wide(staged->path).c_str(), wide(staged->target).c_str(), 0)) return false;
    unwatch();
    staged->path.clear();
    return true;
}

file_identity identity_of_staged(const staged_output &staged) { return identity_of_path(staged.path); }

void discard_output(staged_output *staged) {
    if (staged->file != nullptr) {
        fclose(staged->file);
        staged->file = nullptr;
    }
    if (!staged->path.empty()) {
        DeleteFileW(wide(staged->path).c_str());
        staged->path.clear();
    }
    unwatch();
}

namespace {

// One process converts on Windows: what it wrote is a set of its own. A
// file's volume and index are the same under every name it is reached by.
std::set<std::pair<uint64_t, uint64_t>> *written = nullptr;

} // namespace

bool open_run_record(size_t, std::string *) {
    if (written == nullptr) written = new std::set<std::pair<uint64_t, uint64_t>>();
    return true;
}

void hold_run_record(const std::string &) {}

void release_run_record() {}

bool written_in_this_run(const std::string &path) {
    file_identity id = identity_of_path(path);
    return written != nullptr && id.known && written->count({id.device, id.inode}) > 0;
}

void record_written(const file_identity &file) {
    if (written != nullptr && file.known) written->insert({file.device, file.inode});
}
