// zip_part.cpp - ODT and DOCX archives through libzip.
//
// libzip reads each entry through a source of our own over its pieces (their
// deflated bytes, for an entry we deflate), and writes the archive through
// another, over memory and then a nameless file's descriptor: its own file
// sources would want the archive's name, and a name is what an interrupt
// leaves behind.
#include "writers/zip_part.h"

#ifndef PLUMAR_HAVE_LIBZIP
#define PLUMAR_HAVE_LIBZIP 0
#endif

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>

#include "writers/form_writers.h"

#if PLUMAR_HAVE_LIBZIP
#include <fcntl.h>
#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>
#endif

namespace document {

#if PLUMAR_HAVE_LIBZIP

namespace {

// A file with no name in TMPDIR, read and written through its descriptor;
// -1 with errno when none can be made.
int nameless_file() {
    const char *folder = getenv("TMPDIR");
    if (folder == nullptr || folder[0] == '\0') folder = "/tmp";
#if defined(O_TMPFILE)
    int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Not every file system has such files; the folder itself must exist.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
#endif
    char path[4096];
    if (snprintf(path, sizeof path, "%s/plumar-XXXXXX", folder) >= static_cast<int>(sizeof path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    fd = mkostemp(path, O_CLOEXEC);
    if (fd >= 0) unlink(path);
    return fd;
}

const int MOST_ENTRIES = 8; // an ODT has five

// Every entry's time: SOURCE_DATE_EPOCH's where it is set (seconds since
// 1970, in UTC), as reproducible builds ask, otherwise the first the format
// can hold, 1980-01-01 00:00; so that the same document makes the same
// archive, byte for byte, on any machine at any time.
struct dos_time {
    zip_uint16_t time, date;
};

dos_time entry_time() {
    dos_time fixed = {0, (0 << 9) | (1 << 5) | 1}; // 1980-01-01 00:00:00
    const char *epoch = getenv("SOURCE_DATE_EPOCH");
    if (epoch == nullptr || epoch[0] < '0' || epoch[0] > '9') return fixed;
    char *end = nullptr;
    errno = 0;
    unsigned long long seconds = strtoull(epoch, &end, 10);
    if (errno != 0 || *end != '\0') return fixed;
    // Days to a civil date (H. Hinnant's days_from_civil, reversed), in UTC.
    long long days = static_cast<long long>(seconds / 86400), rest = static_cast<long long>(seconds % 86400);
    long long z = days + 719468, era = z / 146097, doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    long long day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1980) return fixed;
    if (year > 2107) year = 2107, month = 12, day = 31, rest = 86399; // the last the format holds
    dos_time t;
    t.time = static_cast<zip_uint16_t>((rest / 3600) << 11 | (rest / 60 % 60) << 5 | (rest % 60) / 2);
    t.date = static_cast<zip_uint16_t>((year - 1980) << 9 | month << 5 | day);
    return t;
}

// Deflate's level for the XML parts: the fastest. Measured on varied
// English prose as document.xml, level 1 deflates at two and a half times
// the speed of zlib's default 6 for an archive a fifth larger; deflating is
// most of what an office form costs beyond the page's (docs/performance.md).
const zip_uint32_t DEFLATE_LEVEL = 1;

bool write_all(int fd, const unsigned char *from, size_t n) {
    for (size_t done = 0; done < n;) {
        ssize_t w = write(fd, from + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// A part deflated as it is written (staged_part(true)): its bytes go
// through deflate into a nameless file, which then holds a few percent of
// the part, and the archive takes them as they are. The stream is flushed to
// a byte's end but not finished, so that an entry of several such parts is
// their deflated bytes one after the other, and one last empty block.
//
// The parts are the thread's own (a part is made, written and archived in
// one conversion, on one thread), and a closed part's deflate state is kept
// for the thread's next part: a state is some 300 KiB, which the C library
// would map and clear afresh for each of a collection's small documents.
#if defined(__GLIBC__)
#define PLUMAR_DEFLATED_PARTS 1
struct pipeline;
struct deflated_part {
    FILE *stream = nullptr;
    int fd = -1;
    z_stream z;
    bool ready = false;     // z holds a deflate state
    uint32_t crc = 0;
    uint64_t size = 0;      // of the part
    uint64_t deflated = 0;  // of its deflated bytes in fd
    bool ended = false;     // flushed to a byte's end: nothing more is written
    std::atomic<bool> failed{false};
    pipeline *pipe = nullptr; // deflating on a thread of its own
    bool unpiped = false;            // no thread could be made: deflated here
    unsigned char out[16 * 1024];
    // The deflated bytes stay here while they fit, and a file is made only
    // for a part larger than that: most documents' parts fit.
    unsigned char held[64 * 1024];
};

const int MOST_DEFLATED = 8; // an ODT deflates four

// The thread's parts, open or kept for later; freed as the thread ends.
struct deflated_parts {
    deflated_part *open[MOST_DEFLATED] = {};
    deflated_part *kept[MOST_DEFLATED] = {};
    z_stream strings; // for string pieces
    bool strings_ready = false;

    ~deflated_parts() {
        for (deflated_part *d : kept) {
            if (d == nullptr) continue;
            if (d->ready) deflateEnd(&d->z);
            delete d;
        }
        if (strings_ready) deflateEnd(&strings);
    }
};
thread_local deflated_parts thread_parts;

bool start_deflate(z_stream *z, bool *ready) {
    if (*ready) return deflateReset(z) == Z_OK;
    memset(z, 0, sizeof *z);
    *ready = deflateInit2(z, static_cast<int>(DEFLATE_LEVEL), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    return *ready;
}

deflated_part *deflated_of(FILE *f) {
    for (deflated_part *d : thread_parts.open) {
        if (d != nullptr && d->stream == f) return d;
    }
    return nullptr;
}

// Deflated bytes, after those the part holds: in memory, or in its file
// once they no longer fit.
bool keep(deflated_part *d, const unsigned char *from, size_t n) {
    if (d->fd < 0 && n <= sizeof d->held - d->deflated) {
        memcpy(d->held + d->deflated, from, n);
        return true;
    }
    if (d->fd < 0) {
        d->fd = nameless_file();
        if (d->fd < 0 || !write_all(d->fd, d->held, static_cast<size_t>(d->deflated))) return false;
    }
    return write_all(d->fd, from, n);
}

// Deflates what is given (with `flush`) into the part.
bool deflate_into(deflated_part *d, const void *from, size_t n, int flush) {
    d->z.next_in = static_cast<Bytef *>(const_cast<void *>(from));
    d->z.avail_in = static_cast<uInt>(n);
    do {
        d->z.next_out = d->out;
        d->z.avail_out = sizeof d->out;
        int r = deflate(&d->z, flush);
        if (r == Z_STREAM_ERROR) return false;
        size_t made = sizeof d->out - d->z.avail_out;
        if (!keep(d, d->out, made)) return false;
        d->deflated += made;
    } while (d->z.avail_out == 0 || d->z.avail_in != 0);
    return true;
}

// A part larger than a chunk is deflated on a thread of its own, so that
// deflating, most of an office form's time, runs beside the writing of the
// XML: the writer fills one chunk while the thread deflates the other, in
// turn, and the part's deflate stream and check go on there from where the
// writer left them.
struct pipeline {
    static const size_t CHUNK = 256 * 1024;
    pthread_t thread;
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    unsigned char *chunks[2] = {nullptr, nullptr};
    size_t used[2] = {0, 0};
    bool full[2] = {false, false}; // handed to the thread, not yet deflated
    int filling = 0;
    bool stop = false;
};

void *deflate_chunks(void *state) {
    deflated_part *d = static_cast<deflated_part *>(state);
    pipeline &p = *d->pipe;
    for (int at = 0;; at = 1 - at) {
        pthread_mutex_lock(&p.lock);
        while (!p.full[at] && !p.stop) pthread_cond_wait(&p.changed, &p.lock);
        bool handed = p.full[at];
        pthread_mutex_unlock(&p.lock);
        if (!handed) return nullptr; // stopped, every chunk deflated
        if (!d->failed) {
            d->crc = static_cast<uint32_t>(crc32_z(d->crc, p.chunks[at], p.used[at]));
            if (!deflate_into(d, p.chunks[at], p.used[at], Z_NO_FLUSH)) d->failed = true;
        }
        pthread_mutex_lock(&p.lock);
        p.full[at] = false;
        pthread_cond_broadcast(&p.changed);
        pthread_mutex_unlock(&p.lock);
    }
}

bool start_pipeline(deflated_part *d) {
    pipeline *p = new (std::nothrow) pipeline;
    if (p != nullptr) {
        p->chunks[0] = static_cast<unsigned char *>(malloc(pipeline::CHUNK));
        p->chunks[1] = static_cast<unsigned char *>(malloc(pipeline::CHUNK));
    }
    d->pipe = p;
    if (p == nullptr || p->chunks[0] == nullptr || p->chunks[1] == nullptr ||
        pthread_create(&p->thread, nullptr, deflate_chunks, d) != 0) {
        if (p != nullptr) {
            free(p->chunks[0]);
            free(p->chunks[1]);
        }
        delete p;
        d->pipe = nullptr;
        d->unpiped = true;
        return false;
    }
    return true;
}

// The chunk being filled goes to the thread; the writer waits for the other.
void hand_over(pipeline &p) {
    pthread_mutex_lock(&p.lock);
    p.full[p.filling] = true;
    pthread_cond_broadcast(&p.changed);
    int next = 1 - p.filling;
    while (p.full[next]) pthread_cond_wait(&p.changed, &p.lock);
    pthread_mutex_unlock(&p.lock);
    p.filling = next;
    p.used[next] = 0;
}

// What is left goes to the thread, which ends once it is deflated.
void end_pipeline(deflated_part *d) {
    pipeline *p = d->pipe;
    if (p == nullptr) return;
    pthread_mutex_lock(&p->lock);
    if (p->used[p->filling] > 0) p->full[p->filling] = true;
    p->stop = true;
    pthread_cond_broadcast(&p->changed);
    pthread_mutex_unlock(&p->lock);
    pthread_join(p->thread, nullptr);
    free(p->chunks[0]);
    free(p->chunks[1]);
    delete p;
    d->pipe = nullptr;
}

ssize_t write_deflated(void *cookie, const char *from, size_t n) {
    deflated_part *d = static_cast<deflated_part *>(cookie);
    if (d->ended || d->failed) return 0; // fewer bytes than asked sets the stream's error
    if (d->pipe == nullptr && !d->unpiped && d->size + n > pipeline::CHUNK) start_pipeline(d);
    if (d->pipe != nullptr) {
        pipeline &p = *d->pipe;
        for (size_t done = 0; done < n;) {
            size_t room = pipeline::CHUNK - p.used[p.filling], k = n - done < room ? n - done : room;
            memcpy(p.chunks[p.filling] + p.used[p.filling], from + done, k);
            p.used[p.filling] += k;
            done += k;
            if (p.used[p.filling] == pipeline::CHUNK) hand_over(p);
        }
        d->size += n;
        return static_cast<ssize_t>(n);
    }
    for (size_t done = 0; done < n;) {
        size_t step = n - done < (1u << 30) ? n - done : (1u << 30);
        d->crc = static_cast<uint32_t>(crc32_z(d->crc, reinterpret_cast<const Bytef *>(from + done), step));
        if (!deflate_into(d, from + done, step, Z_NO_FLUSH)) {
            d->failed = true;
            return static_cast<ssize_t>(done);
        }
        done += step;
    }
    d->size += n;
    return static_cast<ssize_t>(n);
}

int close_deflated(void *cookie) {
    deflated_part *d = static_cast<deflated_part *>(cookie);
    end_pipeline(d);
    for (deflated_part *&open : thread_parts.open) {
        if (open == d) open = nullptr;
    }
    if (d->fd >= 0) close(d->fd);
    d->fd = -1;
    for (deflated_part *&kept : thread_parts.kept) {
        if (kept == nullptr) {
            kept = d;
            return 0;
        }
    }
    if (d->ready) deflateEnd(&d->z);
    delete d;
    return 0;
}

// The part is complete: its last bytes deflated, to a byte's end.
bool end_deflated(deflated_part *d) {
    bool flushed = fflush(d->stream) == 0;
    end_pipeline(d);
    if (!flushed || ferror(d->stream) != 0 || d->failed) return false;
    if (!d->ended && !deflate_into(d, nullptr, 0, Z_SYNC_FLUSH)) return false;
    d->ended = true;
    return true;
}
#else
#define PLUMAR_DEFLATED_PARTS 0
struct deflated_part {
    uint32_t crc;
    uint64_t size, deflated;
    int fd;
};
deflated_part *deflated_of(FILE *) { return nullptr; }
bool end_deflated(deflated_part *) { return false; }
#endif

// What a source of ours tells of itself: its size.
zip_int64_t stat_of(uint64_t size, void *data, zip_uint64_t length, zip_error_t *error) {
    zip_stat_t *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, error);
    if (st == nullptr) return -1;
    zip_stat_init(st);
    st->size = size;
    st->valid |= ZIP_STAT_SIZE;
    return sizeof(zip_stat_t);
}

// An entry's pieces, read one after the other: a source that reads forward.
struct piece_reader {
    const archive_piece *pieces = nullptr;
    int count = 0;
    int at = 0;        // the piece being read
    uint64_t within = 0; // bytes of the piece already read
    uint64_t size = 0;
    zip_error_t error;
    // An entry whose staged pieces are deflated parts is read deflated: its
    // strings deflated here, and the last empty block after every piece.
    bool deflated = false;
    uint32_t crc = 0;
    uint64_t deflated_size = 0;
    static const int MOST_STRINGS = 4;
    unsigned char strings[MOST_STRINGS][1024]; // a string piece, deflated
    size_t string_size[MOST_STRINGS] = {};

    piece_reader() { zip_error_init(&error); }
    ~piece_reader() { zip_error_fini(&error); }
    piece_reader(const piece_reader &) = delete;
    piece_reader &operator=(const piece_reader &) = delete;
};

// A short string deflated on its own to a byte's end, as the deflated parts
// are: its length, or 0 when it does not fit.
size_t deflate_string(const char *s, unsigned char *into, size_t room) {
#if PLUMAR_DEFLATED_PARTS
    z_stream &z = thread_parts.strings;
    if (!start_deflate(&z, &thread_parts.strings_ready)) return 0;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(s));
    z.avail_in = static_cast<uInt>(strlen(s));
    z.next_out = into;
    z.avail_out = static_cast<uInt>(room);
    int r = deflate(&z, Z_SYNC_FLUSH);
    return r == Z_OK && z.avail_in == 0 && z.avail_out != 0 ? room - z.avail_out : 0;
#else
    (void)s;
    (void)into;
    (void)room;
    return 0;
#endif
}

const unsigned char LAST_BLOCK[] = {0x03, 0x00}; // an empty final block, fixed codes

// The size of the pieces, with every staged one flushed and put back at its
// start; for a deflated entry, its deflated size and check too.
bool measure(piece_reader *r, bool stored) {
    int strings = 0, parts = 0, staged = 0;
    for (int i = 0; i < r->count; i++) {
        if (r->pieces[i].staged == nullptr) continue;
        staged++;
        if (deflated_of(r->pieces[i].staged) != nullptr) parts++;
    }
    if (parts != 0 && parts != staged) {
        errno = EINVAL; // a part deflated beside one that is not
        return false;
    }
    // Where parts can be deflated, every entry that is not stored is.
    r->deflated = PLUMAR_DEFLATED_PARTS && !stored && parts == staged;
    r->crc = static_cast<uint32_t>(crc32_z(0, nullptr, 0));
    for (int i = 0; i < r->count; i++) {
        const archive_piece &p = r->pieces[i];
        if (p.staged == nullptr) {
            size_t n = strlen(p.data);
            r->size += n;
            if (!r->deflated) continue;
            if (strings == piece_reader::MOST_STRINGS) {
                errno = EINVAL;
                return false;
            }
            size_t made = deflate_string(p.data, r->strings[strings], sizeof r->strings[strings]);
            if (made == 0) {
                errno = EINVAL;
                return false;
            }
            r->string_size[strings++] = made;
            r->crc = static_cast<uint32_t>(crc32_z(r->crc, reinterpret_cast<const Bytef *>(p.data), n));
            r->deflated_size += made;
            continue;
        }
        if (r->deflated) {
            deflated_part *d = deflated_of(p.staged);
            if (!end_deflated(d)) return false;
            r->size += d->size;
            r->crc = static_cast<uint32_t>(crc32_combine(r->crc, d->crc, static_cast<z_off_t>(d->size)));
            r->deflated_size += d->deflated;
            continue;
        }
        if (fflush(p.staged) != 0 || ferror(p.staged) != 0 || fseeko(p.staged, 0, SEEK_END) != 0) return false;
        off_t end = ftello(p.staged);
        if (end < 0 || fseeko(p.staged, 0, SEEK_SET) != 0) return false;
        r->size += static_cast<uint64_t>(end);
    }
    if (r->deflated) r->deflated_size += sizeof LAST_BLOCK;
    return true;
}

// A deflated entry's bytes: each piece's deflated bytes in turn, then the
// last block (piece `count`).
zip_int64_t read_deflated(piece_reader *r, char *into, zip_uint64_t room) {
    zip_uint64_t given = 0;
    int string = 0;
    for (int i = 0; i < r->at && i < r->count; i++) {
        if (r->pieces[i].staged == nullptr) string++;
    }
    while (given < room && r->at <= r->count) {
        const unsigned char *bytes = nullptr;
        uint64_t length = 0;
        int fd = -1;
        if (r->at == r->count) {
            bytes = LAST_BLOCK;
            length = sizeof LAST_BLOCK;
        } else if (r->pieces[r->at].staged == nullptr) {
            bytes = r->strings[string];
            length = r->string_size[string];
        } else {
            deflated_part *d = deflated_of(r->pieces[r->at].staged);
            fd = d->fd;
            bytes = d->held;
            length = d->deflated;
        }
        uint64_t left = length - r->within;
        size_t n = static_cast<size_t>(left < room - given ? left : room - given);
        if (fd < 0) {
            memcpy(into + given, bytes + r->within, n);
        } else if (n > 0) {
            ssize_t got = pread(fd, into + given, n, static_cast<off_t>(r->within));
            if (got <= 0) {
                zip_error_set(&r->error, ZIP_ER_READ, got < 0 ? errno : EIO);
                return -1;
            }
            n = static_cast<size_t>(got);
        }
        given += n;
        r->within += n;
        if (r->within == length) {
            if (r->at < r->count && r->pieces[r->at].staged == nullptr) string++;
            r->at++;
            r->within = 0;
        }
    }
    return static_cast<zip_int64_t>(given);
}

zip_int64_t read_pieces(piece_reader *r, char *into, zip_uint64_t room) {
    if (r->deflated) return read_deflated(r, into, room);
    zip_uint64_t given = 0;
    while (given < room && r->at < r->count) {
        const archive_piece &p = r->pieces[r->at];
        size_t n;
        if (p.staged == nullptr) {
            size_t left = strlen(p.data + r->within);
            n = left < room - given ? left : static_cast<size_t>(room - given);
            memcpy(into + given, p.data + r->within, n);
            r->within += n;
        } else {
            n = fread(into + given, 1, static_cast<size_t>(room - given), p.staged);
            if (n == 0 && ferror(p.staged)) {
                zip_error_set(&r->error, ZIP_ER_READ, errno);
                return -1;
            }
        }
        given += n;
        if (n == 0) {
            r->at++;
            r->within = 0;
        }
    }
    return static_cast<zip_int64_t>(given);
}

// What a deflated entry tells of itself: its bytes are deflated already.
zip_int64_t stat_of_deflated(const piece_reader *r, void *data, zip_uint64_t length, zip_error_t *error) {
    zip_stat_t *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, error);
    if (st == nullptr) return -1;
    zip_stat_init(st);
    st->size = r->size;
    st->comp_size = r->deflated_size;
    st->crc = r->crc;
    st->comp_method = ZIP_CM_DEFLATE;
    st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    return sizeof(zip_stat_t);
}

extern "C" zip_int64_t piece_source(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command) {
    piece_reader *r = static_cast<piece_reader *>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        r->at = 0;
        r->within = 0;
        return 0;
    case ZIP_SOURCE_READ: return read_pieces(r, static_cast<char *>(data), length);
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT:
        return r->deflated ? stat_of_deflated(r, data, length, &r->error) : stat_of(r->size, data, length, &r->error);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&r->error, data, length);
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&r->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// The archive as libzip writes it: in memory while it fits, then in a
// nameless file. Until it is complete there is no archive to read: libzip
// makes a new one.
struct archive_file {
    static const size_t HELD = 64 * 1024;
    unsigned char *held = nullptr; // HELD bytes
    int fd = -1;
    uint64_t end = 0;      // of what is written
    uint64_t write_at = 0;
    uint64_t read_at = 0;
    bool complete = false;
    zip_error_t error;
};

zip_int64_t put_at(archive_file *a, const void *data, zip_uint64_t length) {
    const char *from = static_cast<const char *>(data);
    if (a->fd < 0 && a->write_at + length <= archive_file::HELD) {
        memcpy(a->held + a->write_at, from, static_cast<size_t>(length));
        a->write_at += length;
        if (a->write_at > a->end) a->end = a->write_at;
        return static_cast<zip_int64_t>(length);
    }
    if (a->fd < 0) { // the archive outgrows memory: what it holds goes first
        a->fd = nameless_file();
        if (a->fd < 0 || !write_all(a->fd, a->held, static_cast<size_t>(a->end))) {
            zip_error_set(&a->error, ZIP_ER_WRITE, errno);
            return -1;
        }
    }
    for (zip_uint64_t done = 0; done < length;) {
        ssize_t n = pwrite(a->fd, from + done, static_cast<size_t>(length - done), static_cast<off_t>(a->write_at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            zip_error_set(&a->error, ZIP_ER_WRITE, n < 0 ? errno : ENOSPC);
            return -1;
        }
        done += static_cast<zip_uint64_t>(n);
        a->write_at += static_cast<uint64_t>(n);
    }
    if (a->write_at > a->end) a->end = a->write_at;
    return static_cast<zip_int64_t>(length);
}

zip_int64_t seek_in(archive_file *a, uint64_t *position, void *data, zip_uint64_t length) {
    zip_int64_t to = zip_source_seek_compute_offset(*position, a->end, data, length, &a->error);
    if (to < 0) return -1;
    *position = static_cast<uint64_t>(to);
    return 0;
}

extern "C" zip_int64_t archive_source(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command) {
    archive_file *a = static_cast<archive_file *>(state);
    switch (command) {
    case ZIP_SOURCE_STAT: {
        if (!a->complete) {
            zip_error_set(&a->error, ZIP_ER_READ, ENOENT); // no archive yet: libzip makes one
            return -1;
        }
        return stat_of(a->end, data, length, &a->error);
    }
    case ZIP_SOURCE_OPEN: a->read_at = 0; return 0;
    case ZIP_SOURCE_READ: {
        if (a->fd < 0) {
            uint64_t left = a->read_at < a->end ? a->end - a->read_at : 0;
            size_t n = static_cast<size_t>(left < length ? left : length);
            memcpy(data, a->held + a->read_at, n);
            a->read_at += n;
            return static_cast<zip_int64_t>(n);
        }
        ssize_t n = pread(a->fd, data, static_cast<size_t>(length), static_cast<off_t>(a->read_at));
        if (n < 0) {
            zip_error_set(&a->error, ZIP_ER_READ, errno);
            return -1;
        }
        a->read_at += static_cast<uint64_t>(n);
        return n;
    }
    case ZIP_SOURCE_SEEK: return seek_in(a, &a->read_at, data, length);
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(a->read_at);
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
        a->end = a->write_at = 0;
        a->complete = false;
        if (a->fd >= 0 && ftruncate(a->fd, 0) != 0) {
            zip_error_set(&a->error, ZIP_ER_WRITE, errno);
            return -1;
        }
        return 0;
    case ZIP_SOURCE_WRITE: return put_at(a, data, length);
    case ZIP_SOURCE_SEEK_WRITE: return seek_in(a, &a->write_at, data, length);
    case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(a->write_at);
    case ZIP_SOURCE_COMMIT_WRITE: a->complete = true; return 0;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&a->error, data, length);
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default: zip_error_set(&a->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

void close_staged(const archive_entry *entries, int count) {
    for (int i = 0; i < count; i++) {
        for (int k = 0; k < entries[i].count; k++) {
            if (entries[i].pieces[k].staged != nullptr) fclose(entries[i].pieces[k].staged);
        }
    }
}

// The reason of a libzip failure, as errno.
int system_error(const zip_error_t *error) {
    int system = zip_error_code_system(error);
    return zip_error_system_type(error) == ZIP_ET_SYS && system != 0 ? system : EIO;
}

// Adds the entries to the archive, each through its pieces; false with errno.
bool add_entries(zip_t *archive, const archive_entry *entries, int count, piece_reader *readers) {
    const dos_time when = entry_time();
    for (int i = 0; i < count; i++) {
        const archive_entry &e = entries[i];
        piece_reader &r = readers[i];
        r.pieces = e.pieces;
        r.count = e.count;
        if (!measure(&r, e.stored)) return false;
        zip_source_t *source = zip_source_function(archive, piece_source, &r);
        zip_int64_t index = source != nullptr ? zip_file_add(archive, e.name, source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0 && source != nullptr) zip_source_free(source);
        zip_uint64_t at = static_cast<zip_uint64_t>(index);
        if (index < 0 ||
            zip_set_file_compression(archive, at, e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     e.stored ? 0 : DEFLATE_LEVEL) != 0 ||
            zip_file_set_dostime(archive, at, when.time, when.date, 0) != 0) {
            errno = system_error(zip_get_error(archive));
            return false;
        }
    }
    return true;
}

// The finished archive, from its file to `out`.
bool copy_out(const archive_file &a, FILE *out) {
    if (a.fd < 0) {
        put_bytes(reinterpret_cast<const char *>(a.held), static_cast<size_t>(a.end), out);
        return true;
    }
    char chunk[64 * 1024];
    for (uint64_t at = 0; at < a.end && !output_failed(out);) {
        ssize_t n = pread(a.fd, chunk, sizeof chunk, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        put_bytes(chunk, static_cast<size_t>(n), out);
        at += static_cast<uint64_t>(n);
    }
    return true;
}

} // namespace

FILE *staged_part(bool deflated) {
#if PLUMAR_DEFLATED_PARTS
    if (deflated) {
        deflated_part **place = nullptr;
        for (deflated_part *&d : thread_parts.open) {
            if (d == nullptr && place == nullptr) place = &d;
        }
        deflated_part *d = nullptr;
        for (deflated_part *&kept : thread_parts.kept) {
            if (kept != nullptr && d == nullptr) {
                d = kept;
                kept = nullptr;
            }
        }
        if (d == nullptr && place != nullptr) d = new (std::nothrow) deflated_part;
        if (place == nullptr || d == nullptr || !start_deflate(&d->z, &d->ready)) {
            if (d != nullptr) {
                if (d->ready) deflateEnd(&d->z);
                delete d;
            }
            errno = ENOMEM;
            return nullptr;
        }
        d->fd = -1; // until the part outgrows what it holds
        d->crc = static_cast<uint32_t>(crc32_z(0, nullptr, 0));
        d->size = d->deflated = 0;
        d->ended = false;
        d->failed = false;
        d->unpiped = false;
        cookie_io_functions_t writing = {nullptr, write_deflated, nullptr, close_deflated};
        d->stream = fopencookie(d, "wb", writing);
        if (d->stream == nullptr) {
            int kept = errno;
            close_deflated(d);
            errno = kept;
            return nullptr;
        }
        *place = d;
        return d->stream;
    }
#else
    (void)deflated;
#endif
    int fd = nameless_file();
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "w+b");
    if (f == nullptr) {
        int kept = errno;
        close(fd);
        errno = kept;
    }
    return f;
}

bool write_archive(const archive_entry *entries, int count, FILE *out) {
    archive_file file;
    file.held = new (std::nothrow) unsigned char[archive_file::HELD];
    if (file.held == nullptr) {
        close_staged(entries, count);
        errno = ENOMEM;
        return false;
    }
    zip_error_init(&file.error);
    zip_error_t opening;
    zip_error_init(&opening);
    piece_reader *readers = new (std::nothrow) piece_reader[MOST_ENTRIES]; // too large for a thread's stack
    zip_source_t *target = readers != nullptr && count <= MOST_ENTRIES
                               ? zip_source_function_create(archive_source, &file, &opening)
                               : nullptr;
    zip_t *archive = target != nullptr ? zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &opening) : nullptr;
    bool made = false;
    int kept = readers != nullptr ? EINVAL : ENOMEM;
    if (archive == nullptr) {
        if (target != nullptr) {
            kept = system_error(&opening);
            zip_source_free(target);
        }
    } else if (!add_entries(archive, entries, count, readers)) {
        kept = errno;
        zip_discard(archive);
    } else if (zip_close(archive) != 0) {
        kept = system_error(zip_get_error(archive));
        zip_discard(archive);
    } else {
        made = copy_out(file, out);
        kept = errno;
    }
    zip_error_fini(&opening);
    zip_error_fini(&file.error);
    if (file.fd >= 0) close(file.fd);
    delete[] file.held;
    close_staged(entries, count);
    delete[] readers;
    errno = kept;
    return made;
}

#else

FILE *staged_part(bool) {
    errno = ENOSYS;
    return nullptr;
}

bool write_archive(const archive_entry *entries, int count, FILE *) {
    for (int i = 0; i < count; i++) {
        for (int k = 0; k < entries[i].count; k++) {
            if (entries[i].pieces[k].staged != nullptr) fclose(entries[i].pieces[k].staged);
        }
    }
    errno = ENOSYS;
    return false;
}

#endif

} // namespace document

bool document_archives_built() { return PLUMAR_HAVE_LIBZIP != 0; }
