// files_posix.cpp - the file system on Linux and other POSIX systems.
#include "host/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unicase.h>
#include <unistd.h>
#include <unistr.h>

#include <new>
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
            // A signal the program was started with ignored (nohup, trap '')
            // stays ignored: the one who started it asked for that.
            struct sigaction before;
            if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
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

// A name for a temporary file in `folder` that is short whatever the
// target's name, so that a target of 255 bytes can still be written.
std::string temporary_name(const std::string &folder) {
    static unsigned serial = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 16) ^
                        (serial++ * 2654435761u);
    char name[32];
    snprintf(name, sizeof name, "/.plumar-%08lx", mix & 0xFFFFFFFFul);
    return folder + name;
}

#if defined(__GLIBC__)

// A stream over a source that cannot seek, seekable in its head: the bytes
// of the source up to SEEKABLE_HEAD are kept as they are read, and reads
// past them go straight to the source.
struct seekable_head {
    int fd;                 // the source's descriptor, read directly
    unsigned char *head;    // SEEKABLE_HEAD bytes
    size_t held;            // bytes of the head read so far: min(taken, SEEKABLE_HEAD)
    uint64_t taken;         // bytes read from the source so far
    uint64_t at;            // where the stream stands
    bool ended;
};

// One read of what the source has, at most `size` bytes: as little as is
// there, so that a conversion goes on as the data come.
ssize_t read_source(seekable_head *s, void *into, size_t size) {
    for (;;) {
        ssize_t n = read(s->fd, into, size);
        if (n >= 0 || errno != EINTR) {
            if (n == 0) s->ended = true;
            if (n > 0) s->taken += static_cast<uint64_t>(n);
            return n;
        }
    }
}

// Reads into the head until it holds the byte at `upto`, or the head is
// full, or the source ends. False on a read error.
bool fill_head(seekable_head *s, uint64_t upto) {
    while (!s->ended && s->held < SEEKABLE_HEAD && s->held <= upto) {
        ssize_t n = read_source(s, s->head + s->held, SEEKABLE_HEAD - s->held);
        if (n < 0) return false;
        s->held += static_cast<size_t>(n);
    }
    return true;
}

extern "C" ssize_t read_seekable_head(void *cookie, char *into, size_t size) {
    seekable_head *s = static_cast<seekable_head *>(cookie);
    if (size == 0) return 0;
    if (s->at < SEEKABLE_HEAD) {
        if (!fill_head(s, s->at)) return -1;
        if (s->at >= s->held) return 0; // the source ended before here
        size_t n = s->held - static_cast<size_t>(s->at);
        if (n > size) n = size;
        memcpy(into, s->head + s->at, n);
        s->at += n;
        return static_cast<ssize_t>(n);
    }
    // Past the head: the head is completed first, then anything skipped
    // by a forward seek is read and dropped.
    if (!fill_head(s, SEEKABLE_HEAD)) return -1;
    while (s->taken < s->at && !s->ended) {
        uint64_t gap = s->at - s->taken;
        if (read_source(s, into, gap < size ? static_cast<size_t>(gap) : size) < 0) return -1;
    }
    if (s->ended) return 0;
    ssize_t n = read_source(s, into, size);
    if (n > 0) s->at += static_cast<uint64_t>(n);
    return n;
}

extern "C" int seek_seekable_head(void *cookie, off64_t *offset, int whence) {
    seekable_head *s = static_cast<seekable_head *>(cookie);
    int64_t to;
    if (whence == SEEK_SET) {
        to = *offset;
    } else if (whence == SEEK_CUR) {
        to = static_cast<int64_t>(s->at) + *offset;
    } else {
        errno = ESPIPE; // the end is not known before it comes
        return -1;
    }
    if (to < 0) {
        errno = EINVAL;
        return -1;
    }
    // Behind what has been read, only the head is kept, and only while
    // nothing past it has been read: from there on the stream goes forward.
    uint64_t target = static_cast<uint64_t>(to);
    if (target < s->taken && (target > SEEKABLE_HEAD || s->taken > SEEKABLE_HEAD)) {
        errno = ESPIPE;
        return -1;
    }
    s->at = target;
    *offset = to;
    return 0;
}

extern "C" int close_seekable_head(void *cookie) {
    seekable_head *s = static_cast<seekable_head *>(cookie);
    delete[] s->head;
    delete s;
    return 0;
}

#else

// The whole source in an anonymous temporary file, where the C library
// offers no stream of the program's own.
FILE *copy_to_temporary(FILE *source, std::string *error) {
    std::string why;
    FILE *copy = open_anonymous_temporary(&why);
    if (copy == nullptr) {
        *error = "cannot make a temporary copy: " + why;
        return nullptr;
    }
    std::vector<char> chunk(STREAM_BUFFER);
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), source)) > 0) {
        if (fwrite(chunk.data(), 1, n, copy) != n) break;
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

#endif

} // namespace

std::vector<std::string> command_line(int argc, char **argv) { return std::vector<std::string>(argv, argv + argc); }

standard_streams prepare_process() {
    standard_streams closed;
    bool *flags[3] = {&closed.input_closed, &closed.output_closed, &closed.error_closed};
    for (int fd = 0; fd < 3; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        *flags[fd] = true;
        // open takes the lowest free descriptor: this one.
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) close(null);
    }
    signal(SIGXFSZ, SIG_IGN);
    return closed;
}

FILE *open_file(const std::string &path, const char *mode) { return fopen(path.c_str(), mode); }

file_type type_of_entry(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return file_type::missing;
    if (S_ISLNK(st.st_mode)) return file_type::link;
    return type_of(st);
}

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

file_identity identity_of_entry(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return {};
    return identity_of(st);
}

bool modification_time_of_stream(FILE *stream, int64_t *seconds) {
    struct stat st;
    if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *seconds = static_cast<int64_t>(st.st_mtime);
    return true;
}

// FAT's long names, exFAT and NTFS compare names through an upcase table
// that maps each UTF-16 unit to one other, made from Unicode's simple
// upper-case mapping: not its full case folding, so "ß" stays "ß" (full
// folding would take it for "SS", which none of them does), while "ς", "σ"
// and "Σ" are one. A disk's table is of the Unicode version it was made
// with, and some leave out a few mappings (exFAT's keeps "ı" apart from "I",
// "ſ" from "S", "µ" from "Μ"); the mapping here, newer and whole, takes
// every two names such a disk takes for one for one too, and a few more
// besides, which costs only a longer output name, never a lost one.
std::string folded_name(const std::string &name) {
    std::string folded;
    folded.reserve(name.size());
    const uint8_t *s = reinterpret_cast<const uint8_t *>(name.data());
    for (size_t i = 0; i < name.size();) {
        ucs4_t c;
        int length = u8_mbtoucr(&c, s + i, name.size() - i);
        if (length <= 0) { // not UTF-8: the byte as it is
            folded += name[i++];
            continue;
        }
        uint8_t upper[6];
        int n = u8_uctomb(upper, uc_toupper(c), sizeof upper);
        if (n > 0) folded.append(reinterpret_cast<const char *>(upper), static_cast<size_t>(n));
        i += static_cast<size_t>(length);
    }
    return folded;
}

bool same_file(const file_identity &a, const file_identity &b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

void set_binary_mode(FILE *) {}

bool is_terminal(FILE *stream) { return isatty(fileno(stream)) == 1; }

void lock_by_caller(FILE *stream) {
#if defined(__GLIBC__)
    __fsetlocking(stream, FSETLOCKING_BYCALLER);
#else
    (void)stream;
#endif
}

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

FILE *open_seekable_head(FILE *source, std::string *error) {
#if defined(__GLIBC__)
    seekable_head *s = new (std::nothrow) seekable_head{fileno(source), nullptr, 0, 0, 0, false};
    if (s != nullptr) s->head = new (std::nothrow) unsigned char[SEEKABLE_HEAD];
    if (s == nullptr || s->head == nullptr) {
        delete s;
        *error = strerror(ENOMEM);
        return nullptr;
    }
    cookie_io_functions_t calls;
    memset(&calls, 0, sizeof calls);
    calls.read = read_seekable_head;
    calls.seek = seek_seekable_head;
    calls.close = close_seekable_head;
    FILE *f = fopencookie(s, "rb", calls);
    if (f == nullptr) {
        *error = strerror(errno);
        close_seekable_head(s);
    }
    return f;
#else
    return copy_to_temporary(source, error);
#endif
}

bool open_pipe(FILE **read_end, FILE **write_end, std::string *error) {
    int fds[2];
    if (pipe(fds) != 0) {
        *error = strerror(errno);
        return false;
    }
#if defined(F_SETPIPE_SZ)
    // Room for a whole stream buffer or more, so that a write rarely waits;
    // a smaller pipe only makes the two sides take turns more often.
    (void)fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(4 * STREAM_BUFFER));
#endif
    *read_end = fdopen(fds[0], "rb");
    *write_end = *read_end != nullptr ? fdopen(fds[1], "wb") : nullptr;
    if (*write_end == nullptr) {
        *error = strerror(errno);
        if (*read_end != nullptr) fclose(*read_end);
        else close(fds[0]);
        close(fds[1]);
        *read_end = nullptr;
        return false;
    }
    return true;
}

void keep_broken_pipes_from_stopping_this_thread() {
    // SIGPIPE from a write is sent to the thread that wrote; blocked there,
    // the write fails with EPIPE and the signal goes with the thread.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
}

std::string resolve_links(const std::string &path) {
    std::string at = path;
    for (int depth = 0; depth < 40; depth++) { // as many as the system itself follows
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::vector<char> to(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = readlink(at.c_str(), to.data(), to.size());
        if (n < 0 || static_cast<size_t>(n) >= to.size()) return at;
        std::string next(to.data(), static_cast<size_t>(n));
        at = next[0] == '/' ? next : folder_of(at) + "/" + next;
    }
    return at;
}

bool stage_output(const std::string &target, bool replace_protected, staged_output *staged, std::string *error) {
    // The rename needs only the folder's permission: a file its owner made
    // read-only would be replaced without a word.
    struct stat st;
    bool exists = lstat(target.c_str(), &st) == 0;
    if (exists && S_ISREG(st.st_mode) && !replace_protected && access(target.c_str(), W_OK) != 0 &&
        errno == EACCES) {
        *error = "it is write-protected; not replaced (--force replaces it)";
        return false;
    }
    // What the target has, or what a newly created file would get.
    mode_t mode;
    if (exists && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    std::string folder = folder_of(target);
    int fd = -1;
#if defined(O_TMPFILE)
    // A file with no name, linked in only when it is complete; it needs
    // /proc to be given one without privileges.
    if (access("/proc/self/fd", X_OK) == 0) fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        staged->kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (staged->kept < 0) {
            close(fd);
            fd = -1;
        }
    }
#endif
    std::string name;
    if (fd < 0) {
        for (int attempt = 0; attempt < 100; attempt++) {
            name = temporary_name(folder);
            fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0 || errno != EEXIST) break;
        }
        if (fd < 0) {
            *error = strerror(errno);
            return false;
        }
        watch(name);
    }
    if (fchmod(fd, mode) != 0) {
        // Not fatal: the output is still written, only more private.
    }
    staged->file = fdopen(fd, "wb");
    if (staged->file == nullptr) {
        *error = strerror(errno);
        close(fd);
        if (!name.empty()) unlink(name.c_str());
        if (staged->kept >= 0) close(staged->kept);
        staged->kept = -1;
        unwatch();
        return false;
    }
    staged->path = name;
    staged->target = target;
    return true;
}

bool commit_output(staged_output *staged, std::string *error) {
    if (staged->kept >= 0) {
        // The nameless file gets a short name beside the target, then the
        // target's by the rename that replaces it in one step.
        std::string self = "/proc/self/fd/" + std::to_string(staged->kept);
        std::string folder = folder_of(staged->target);
        int linked = -1;
        for (int attempt = 0; attempt < 100; attempt++) {
            staged->path = temporary_name(folder);
            linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, staged->path.c_str(), AT_SYMLINK_FOLLOW);
            if (linked == 0 || errno != EEXIST) break;
        }
        if (linked == 0) watch(staged->path); // until the rename, a name to remove
        int kept_error = errno;
        close(staged->kept);
        staged->kept = -1;
        if (linked != 0) {
            unwatch();
            staged->path.clear();
            *error = strerror(kept_error);
            return false;
        }
    }
    if (rename(staged->path.c_str(), staged->target.c_str()) != 0) {
        *error = strerror(errno);
        discard_output(staged);
        return false;
    }
    unwatch();
    staged->path.clear();
    return true;
}

bool commit_new_output(staged_output *staged) {
    if (staged->kept >= 0) {
        // The nameless file is linked in under the target's name, which the
        // system does only where nothing has that name.
        std::string self = "/proc/self/fd/" + std::to_string(staged->kept);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, staged->target.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
        close(staged->kept);
        staged->kept = -1;
        return true;
    }
#if defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, staged->path.c_str(), AT_FDCWD, staged->target.c_str(), RENAME_NOREPLACE) == 0) {
        unwatch();
        staged->path.clear();
        return true;
    }
#endif
    return false;
}

file_identity identity_of_staged(const staged_output &staged) {
    struct stat st;
    if (staged.kept >= 0 ? fstat(staged.kept, &st) != 0 : lstat(staged.path.c_str(), &st) != 0) return {};
    return identity_of(st);
}

void discard_output(staged_output *staged) {
    if (staged->file != nullptr) {
        fclose(staged->file);
        staged->file = nullptr;
    }
    if (staged->kept >= 0) {
        close(staged->kept);
        staged->kept = -1;
    }
    if (!staged->path.empty()) {
        unlink(staged->path.c_str());
        staged->path.clear();
    }
    unwatch();
}

namespace {

// What a run wrote, in memory shared with its worker processes: the device
// and number of each file, in a table of open addressing that is only added
// to, under a lock of its own held for a lookup or an addition. A process
// that checks a target and replaces the file there holds a lock meanwhile,
// one of a few that the targets share by where they are: two names can be
// one file only in one folder (a folder reached through a link is the
// folder itself), and in a folder that tells case apart only when they are
// one name, so the lock is the folder's there and the name's in its folder
// elsewhere. Workers that replace different files seldom wait on each
// other. The locks are robust: a worker killed while it held one hands it
// on to the next.
struct written_file {
    uint64_t device;
    uint64_t inode;
    uint8_t taken; // set last, so that a worker killed halfway leaves no half entry
};

const size_t PLACE_LOCKS = 256;

struct run_record {
    pthread_mutex_t table_lock;
    pthread_mutex_t place_locks[PLACE_LOCKS];
    int64_t started; // seconds since 1970, when the record was made
    size_t slots;    // a power of two, more than twice the files
    size_t used;
    written_file files[1];
};

run_record *the_record = nullptr;
pthread_mutex_t *held = nullptr; // the place lock this process holds

// Timestamps are coarse (FAT keeps even seconds) and a file system's clock
// may lag a little behind the host's.
const int64_t CLOCK_SLACK = 3;

bool make_robust(pthread_mutex_t *lock) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    int failed = pthread_mutex_init(lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    return failed == 0;
}

void take(pthread_mutex_t *lock) {
    if (pthread_mutex_lock(lock) == EOWNERDEAD) pthread_mutex_consistent(lock);
}

size_t slot_of(const run_record &r, uint64_t device, uint64_t inode) {
    uint64_t h = (device * 0x9E3779B97F4A7C15ull) ^ (inode * 0xC2B2AE3D27D4EB4Full);
    return static_cast<size_t>(h ^ (h >> 29)) & (r.slots - 1);
}

bool recorded(uint64_t device, uint64_t inode) {
    take(&the_record->table_lock);
    bool found = false;
    for (size_t i = slot_of(*the_record, device, inode);; i = (i + 1) & (the_record->slots - 1)) {
        const written_file &f = the_record->files[i];
        if (!f.taken) break;
        if (f.device == device && f.inode == inode) {
            found = true;
            break;
        }
    }
    pthread_mutex_unlock(&the_record->table_lock);
    return found;
}

std::string file_name_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the folder of `path` takes names in any case: the name with its
// ASCII letters in the other case is there too. A name without letters
// cannot tell, and counts as one it may take so.
bool takes_any_case(const std::string &path) {
    std::string name = file_name_of(path), other = name;
    for (char &c : other) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (other == name) return true;
    struct stat st;
    return lstat((folder_of(path) + "/" + other).c_str(), &st) == 0;
}

// Whether the folder of `path` holds an entry spelt exactly as its name. A
// folder that cannot be listed cannot tell, and counts as one that does not.
bool spelt_so(const std::string &path) {
    DIR *folder = opendir(folder_of(path).c_str());
    if (folder == nullptr) return false;
    std::string name = file_name_of(path);
    bool found = false;
    while (struct dirent *e = readdir(folder)) {
        if (name == e->d_name) {
            found = true;
            break;
        }
    }
    closedir(folder);
    return found;
}

} // namespace

bool open_run_record(size_t files, std::string *error) {
    size_t slots = 64;
    while (slots < 2 * (files + 2)) slots *= 2;
    size_t bytes = sizeof(run_record) + (slots - 1) * sizeof(written_file);
    void *shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        *error = strerror(errno);
        return false;
    }
    run_record *r = static_cast<run_record *>(shared); // zero-filled: no file taken
    bool made = make_robust(&r->table_lock);
    for (pthread_mutex_t &lock : r->place_locks) made = made && make_robust(&lock);
    if (!made) {
        munmap(shared, bytes);
        *error = "cannot make its locks";
        return false;
    }
    r->started = static_cast<int64_t>(time(nullptr));
    r->slots = slots;
    the_record = r;
    return true;
}

void hold_run_record(const std::string &target) {
    if (the_record == nullptr) return;
    struct stat st;
    size_t which = 0;
    if (stat(folder_of(target).c_str(), &st) == 0) {
        // A folder is known to tell case apart by a file there that it does
        // not take the other case of the name for; where none tells (the
        // target is not there yet), the lock is the folder's.
        uint64_t place = static_cast<uint64_t>(st.st_ino);
        struct stat there;
        if (lstat(target.c_str(), &there) == 0 && !takes_any_case(target)) {
            for (char c : file_name_of(target)) place = place * 1099511628211ull ^ static_cast<unsigned char>(c);
        }
        which = slot_of(*the_record, static_cast<uint64_t>(st.st_dev), place) % PLACE_LOCKS;
    }
    held = &the_record->place_locks[which];
    take(held);
}

void release_run_record() {
    if (held != nullptr) pthread_mutex_unlock(held);
    held = nullptr;
}

bool written_in_this_run(const std::string &path) {
    struct stat st;
    if (the_record == nullptr || lstat(path.c_str(), &st) != 0) return false;
    if (recorded(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino))) return true;
    // exFAT's FUSE driver numbers a file anew for each name it is reached
    // by: there only the spelling tells.
    if (static_cast<int64_t>(st.st_mtime) < the_record->started - CLOCK_SLACK) return false;
    return takes_any_case(path) && !spelt_so(path);
}

void record_written(const file_identity &file) {
    if (the_record == nullptr || !file.known) return;
    uint64_t device = file.device, inode = file.inode;
    take(&the_record->table_lock);
    // Room for the files the run said it would write, twice over: a run
    // that writes more keeps no more rather than fill the table.
    for (size_t i = slot_of(*the_record, device, inode); 2 * (the_record->used + 1) <= the_record->slots;
         i = (i + 1) & (the_record->slots - 1)) {
        written_file &f = the_record->files[i];
        if (f.taken && f.device == device && f.inode == inode) break;
        if (!f.taken) {
            f.device = device;
            f.inode = inode;
            __atomic_store_n(&f.taken, static_cast<uint8_t>(1), __ATOMIC_RELEASE);
            the_record->used++;
            break;
        }
    }
    pthread_mutex_unlock(&the_record->table_lock);
}
