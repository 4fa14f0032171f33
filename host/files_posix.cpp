// files_posix.cpp - the file system on Linux and other POSIX systems.
#include "host/files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

file_type type_of(const struct stat &st) {
    if (S_ISREG(st.st_mode)) return file_type::regular;
    if (S_ISDIR(st.st_mode)) return file_type::directory;
    return file_type::other;
}

file_identity identity_of(const struct stat &st) {
    file_identity id;
    id.known = true;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    return id;
}

std::string folder_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary file of the output being written, removed by the handler if
// the program is interrupted. A fixed buffer: the handler may not allocate.
char pending_temporary[PATH_MAX + 1];
volatile sig_atomic_t pending = 0;

extern "C" void remove_pending_and_stop(int signal_number) {
    if (pending) unlink(pending_temporary);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void watch(const std::string &path) {
    static bool handlers = false;
    if (!handlers) {
        const int signals[] = {SIGINT, SIGTERM, SIGHUP};
        for (int s : signals) {
            struct sigaction action;
            memset(&action, 0, sizeof action);
            action.sa_handler = remove_pending_and_stop;
            sigemptyset(&action.sa_mask);
            sigaction(s, &action, nullptr);
        }
        handlers = true;
    }
    if (path.size() > PATH_MAX) return;
    pending = 0;
    memcpy(pending_temporary, path.c_str(), path.size() + 1);
    pending = 1;
}

void unwatch() { pending = 0; }

} // namespace

file_type type_of_path(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return file_type::missing;
    return type_of(st);
}

file_type type_of_stream(FILE *stream) {
    struct stat st;
    if (fstat(fileno(stream), &st) != 0) return file_type::other;
    return type_of(st);
}

file_identity identity_of_path(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return {};
    return identity_of(st);
}

file_identity identity_of_stream(FILE *stream) {
    struct stat st;
    if (fstat(fileno(stream), &st) != 0) return {};
    return identity_of(st);
}

bool same_file(const file_identity &a, const file_identity &b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

void set_binary_mode(FILE *) {}

bool is_terminal(FILE *stream) { return isatty(fileno(stream)) == 1; }

FILE *open_anonymous_temporary(std::string *error) {
    const char *folder = getenv("TMPDIR");
    if (folder == nullptr || folder[0] == '\0') folder = "/tmp";
    std::string pattern = std::string(folder) + "/plumar-input-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = std::string(folder) + ": " + strerror(errno);
        return nullptr;
    }
    unlink(name.data()); // gone from the folder; the data lives until the stream is closed
    FILE *f = fdopen(fd, "w+b");
    if (f == nullptr) {
        *error = strerror(errno);
        close(fd);
    }
    return f;
}

std::string resolve_links(const std::string &path) {
    char resolved[PATH_MAX];
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

bool stage_output(const std::string &target, staged_output *staged, std::string *error) {
    std::string pattern = folder_of(target) + "/." + base_of(target) + ".plumar-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = strerror(errno);
        return false;
    }
    watch(name.data());
    // mkstemp makes the file private; give it what the target has, or what
    // a newly created file would get.
    struct stat st;
    mode_t mode;
    if (stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) {
        // Not fatal: the output is still written, only more private.
    }
    staged->file = fdopen(fd, "wb");
    if (staged->file == nullptr) {
        *error = strerror(errno);
        close(fd);
        unlink(name.data());
        unwatch();
        return false;
    }
    staged->path = name.data();
    staged->target = target;
    return true;
}

bool commit_output(staged_output *staged, std::string *error) {
    if (rename(staged->path.c_str(), staged->target.c_str()) != 0) {
        *error = strerror(errno);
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
        unlink(staged->path.c_str());
        staged->path.clear();
    }
    unwatch();
}
