// host_streams.cpp - the streams a host may hand a converter.
#include "tests/support/host_streams.h"

#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

namespace host_streams {

// Opens a stdio stream of each kind over a storage object, which holds what the stream points
// into: a setvbuf buffer, the bytes of a memory or cookie stream, open_memstream's pointers. The
// constructors of source and output choose by kind and abort if no stream comes back.
// output::bytes() flushes, then fetches the result from where that kind keeps it. The destructors
// close the stream while the storage still stands, because fclose may yet write through it.
const source_kind every_source_kind[10] = {
    source_kind::file,       source_kind::host_buffer_1, source_kind::host_buffer_7,
    source_kind::host_buffer_64, source_kind::line_buffered, source_kind::unbuffered,
    source_kind::memory,     source_kind::cookie,        source_kind::pushed_back_same,
    source_kind::pushed_back_other};

const output_kind every_output_kind[10] = {
    output_kind::file,          output_kind::host_buffer_1,    output_kind::host_buffer_5,
    output_kind::host_buffer_64, output_kind::line_buffered_64, output_kind::line_buffered,
    output_kind::unbuffered,    output_kind::memory_stream,    output_kind::memory,
    output_kind::cookie};

const char *name_of(source_kind k) {
    // Without a default case, a compiler's switch warning can point out a kind that has no name
    // yet.
    switch (k) {
    case source_kind::file: return "file";
    case source_kind::host_buffer_1: return "host buffer of 1";
    case source_kind::host_buffer_7: return "host buffer of 7";
    case source_kind::host_buffer_64: return "host buffer of 64";
    case source_kind::line_buffered: return "line-buffered";
    case source_kind::unbuffered: return "unbuffered";
    case source_kind::memory: return "fmemopen";
    case source_kind::cookie: return "fopencookie";
    case source_kind::pushed_back_same: return "the first byte pushed back";
    case source_kind::pushed_back_other: return "the first byte pushed back over another";
    }
    return "?";
}

const char *name_of(output_kind k) {
    switch (k) {
    case output_kind::file: return "file";
    case output_kind::host_buffer_1: return "host buffer of 1";
    case output_kind::host_buffer_5: return "host buffer of 5";
    case output_kind::host_buffer_64: return "host buffer of 64";
    case output_kind::line_buffered_64: return "line-buffered, host buffer of 64";
    case output_kind::line_buffered: return "line-buffered";
    case output_kind::unbuffered: return "unbuffered";
    case output_kind::memory_stream: return "open_memstream";
    case output_kind::memory: return "fmemopen";
    case output_kind::cookie: return "fopencookie";
    }
    return "?";
}

namespace {

const size_t guard_size = 64;
const unsigned char guard_byte = 0xA5;

} // namespace

// Has to keep one address while its stream is open, since the FILE and the cookie functions hold
// raw pointers into it. That is why it sits on the heap behind `held`.
struct storage {
    std::vector<char> buffer;         // a host's own buffer, then the guard bytes
    size_t buffer_size = 0;
    std::vector<unsigned char> bytes; // what a memory or cookie stream reads or has written
    size_t position = 0;              // a cookie stream's
    char *memstream_data = nullptr;   // open_memstream's
    size_t memstream_size = 0;
    int fd = -1;                      // a file stream's, for reading back its output

    // Call it after opening and before the first read or write, as setvbuf requires. The stream is
    // told only `size`: for 7 the vector has 71 bytes, and indexes 7 to 70 are guard.
    void give_buffer(FILE *f, int mode, size_t size) {
        buffer_size = size;
        buffer.assign(size + guard_size, (char)guard_byte);
        setvbuf(f, buffer.data(), mode, size);
    }
    // With no buffer given, both sizes are 0 and the answer is true.
    bool guard_intact() const {
        for (size_t i = buffer_size; i < buffer.size(); i++) {
            if ((unsigned char)buffer[i] != guard_byte) return false;
        }
        return true;
    }
};

namespace {

ssize_t cookie_read(void *c, char *to, size_t n) {
    storage *s = static_cast<storage *>(c);
    // A seek may have gone past the end; the test gives 0 there instead of letting the subtraction
    // wrap. Returning 0 bytes is how the stream learns of the end.
    size_t left = s->position < s->bytes.size() ? s->bytes.size() - s->position : 0;
    if (n > left) n = left;
    if (n != 0) memcpy(to, s->bytes.data() + s->position, n);
    s->position += n;
    return (ssize_t)n;
}

ssize_t cookie_write(void *c, const char *from, size_t n) {
    storage *s = static_cast<storage *>(c);
    // Grows only when the write passes the end: 10 bytes held, position 8 and n 4 make 12. A write
    // after seeking back overwrites and keeps the tail; a gap left by seeking ahead is filled with
    // zeros.
    if (s->bytes.size() < s->position + n) s->bytes.resize(s->position + n);
    memcpy(s->bytes.data() + s->position, from, n);
    s->position += n;
    return (ssize_t)n;
}

int cookie_seek(void *c, off64_t *offset, int whence) {
    storage *s = static_cast<storage *>(c);
    off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (off64_t)s->position : (off64_t)s->bytes.size();
    off64_t to = base + *offset;
    // A target before the start is refused with the position unchanged. On success the new
    // position must also go back through `offset`, as fopencookie expects.
    if (to < 0) return -1;
    s->position = (size_t)to;
    *offset = to;
    return 0;
}

// A temporary file holding `bytes`, written past the C library so that the
// stream has done nothing yet and its buffer may still be chosen.
FILE *untouched_file(const std::vector<unsigned char> &bytes, const char *mode) {
    // A file in memory with no name in the file system, gone once its descriptor is closed.
    int fd = memfd_create("host-stream", 0);
    if (fd < 0) abort();
    if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size()) abort();
    // The write left the descriptor at the end, and a stream made from it would start reading
    // there.
    lseek(fd, 0, SEEK_SET);
    FILE *f = fdopen(fd, mode);
    if (f == nullptr) abort();
    return f;
}

} // namespace

source::source(source_kind k, const std::vector<unsigned char> &bytes) : held(new storage) {
    switch (k) {
    case source_kind::file: f = untouched_file(bytes, "rb"); break;
    case source_kind::host_buffer_1:
        f = untouched_file(bytes, "rb");
        held->give_buffer(f, _IOFBF, 1);
        break;
    case source_kind::host_buffer_7:
        f = untouched_file(bytes, "rb");
        held->give_buffer(f, _IOFBF, 7);
        break;
    case source_kind::host_buffer_64:
        f = untouched_file(bytes, "rb");
        held->give_buffer(f, _IOFBF, 64);
        break;
    case source_kind::line_buffered:
        f = untouched_file(bytes, "rb");
        held->give_buffer(f, _IOLBF, 64);
        break;
    case source_kind::unbuffered:
        f = untouched_file(bytes, "rb");
        setvbuf(f, nullptr, _IONBF, 0);
        break;
    case source_kind::memory:
        held->bytes = bytes;
        held->bytes.push_back(0); // fmemopen wants room, even for an empty source
        // The size passed leaves out the added byte, so it is never read as source.
        f = fmemopen(held->bytes.data(), bytes.size(), "rb");
        break;
    case source_kind::cookie:
        held->bytes = bytes;
        // No close function is needed: `held` frees the storage after fclose.
        f = fopencookie(held.get(), "rb", cookie_io_functions_t{cookie_read, nullptr, cookie_seek, nullptr});
        break;
    case source_kind::pushed_back_same:
        f = untouched_file(bytes, "rb");
        // An empty source has no first byte to push back.
        if (!bytes.empty()) ungetc(getc(f), f);
        break;
    case source_kind::pushed_back_other: {
        std::vector<unsigned char> other = bytes;
        // The complement differs from the original whatever its value: 0x41 becomes 0xBE. A
        // converter that takes the file's own byte, say after an fseek that drops the pushed-back
        // one, reads a wrong value.
        if (!other.empty()) other[0] = (unsigned char)~other[0];
        f = untouched_file(other, "rb");
        if (!bytes.empty()) {
            getc(f);
            ungetc(bytes[0], f);
        }
        break;
    }
    }
    if (f == nullptr) abort();
}

source::~source() {
    if (f != nullptr) fclose(f);
}

bool source::guard_intact() const { return held->guard_intact(); }

output::output(output_kind k) : held(new storage), kind(k) {
    switch (k) {
    case output_kind::file: f = untouched_file({}, "w+b"); break;
    case output_kind::host_buffer_1:
        f = untouched_file({}, "w+b");
        held->give_buffer(f, _IOFBF, 1);
        break;
    case output_kind::host_buffer_5:
        f = untouched_file({}, "w+b");
        held->give_buffer(f, _IOFBF, 5);
        break;
    case output_kind::host_buffer_64:
        f = untouched_file({}, "w+b");
        held->give_buffer(f, _IOFBF, 64);
        break;
    case output_kind::line_buffered_64:
        f = untouched_file({}, "w+b");
        held->give_buffer(f, _IOLBF, 64);
        break;
    case output_kind::line_buffered:
        f = untouched_file({}, "w+b");
        setvbuf(f, nullptr, _IOLBF, 0);
        break;
    case output_kind::unbuffered:
        f = untouched_file({}, "w+b");
        setvbuf(f, nullptr, _IONBF, 0);
        break;
    case output_kind::memory_stream: f = open_memstream(&held->memstream_data, &held->memstream_size); break;
    case output_kind::memory:
        // 1,048,576 bytes, which the output has to fit, since fmemopen cannot grow its buffer. The
        // vector must not be resized afterwards: the stream keeps its data pointer.
        held->bytes.assign(1 << 20, 0);
        f = fmemopen(held->bytes.data(), held->bytes.size(), "wb");
        break;
    case output_kind::cookie:
        f = fopencookie(held.get(), "wb", cookie_io_functions_t{nullptr, cookie_write, cookie_seek, nullptr});
        break;
    }
    if (f == nullptr) abort();
    // Gives -1 for streams without a descriptor; bytes() uses it only for the kinds built on
    // untouched_file().
    held->fd = fileno(f);
}

output::~output() {
    if (f != nullptr) fclose(f);
    // open_memstream leaves its buffer to the caller, to be freed only after fclose. For the other
    // kinds the pointer is null, which free accepts.
    free(held->memstream_data);
}

std::vector<unsigned char> output::bytes() {
    // Until the flush, written bytes may still sit in the stream's buffer, and open_memstream's
    // pointer and size are not up to date.
    fflush(f);
    switch (kind) {
    case output_kind::memory_stream:
        return std::vector<unsigned char>(held->memstream_data, held->memstream_data + held->memstream_size);
    case output_kind::memory: {
        // The vector keeps its full length, so the stream's position tells how much of it is
        // output. A failed ftell gives an empty result.
        long n = ftell(f); // what was written so far
        return std::vector<unsigned char>(held->bytes.begin(), held->bytes.begin() + (n < 0 ? 0 : n));
    }
    case output_kind::cookie: return held->bytes;
    default: break;
    }
    std::vector<unsigned char> all;
    // Leaves the descriptor at the end, where a stream written straight through already stands;
    // pread then reads from 0 without moving it.
    off_t end = lseek(held->fd, 0, SEEK_END);
    all.resize((size_t)end);
    if (end > 0 && pread(held->fd, all.data(), all.size(), 0) != (ssize_t)end) abort();
    return all;
}

bool output::guard_intact() const { return held->guard_intact(); }

} // namespace host_streams
