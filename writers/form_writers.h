// form_writers.h - the three readable writers behind write_readable.
//
// Each reads the whole stream through the reader and writes its form to
// `out`. They write through stdio and stop reading at the first write error.
// None looks at anything but the reader's events: they know the stream, not
// the converters that wrote it.
#ifndef PLUMAR_WRITERS_FORM_WRITERS_H
#define PLUMAR_WRITERS_FORM_WRITERS_H

#include <stdio.h>
#include <string.h>

#include "reader/stream_reader.h"
#include "writers/readable.h"

stream::read_result write_text(FILE *in, FILE *out, bool layout, bool crlf);
stream::read_result write_html(FILE *in, FILE *out, const char *title, const char *lang);
stream::read_result write_codes(FILE *in, FILE *out);

// The result of a writer that read the stream to `r`, its output flushed
// without error.
inline int readable_result(stream::read_result r) {
    switch (r) {
    case stream::read_result::finished: return READABLE_WRITTEN;
    case stream::read_result::read_error: return READABLE_READ_ERROR;
    case stream::read_result::no_memory: return READABLE_NO_MEMORY;
    case stream::read_result::stopped: return READABLE_WRITE_ERROR; // the writers stop on a write error only
    }
    return READABLE_WRITE_ERROR;
}

// Output steps the writers share. write_readable holds the output's lock
// (lock_output) for the whole of a stream, so the steps take the unlocked
// calls where the C library has them.
#if defined(_WIN32)
inline void lock_output(FILE *out) { _lock_file(out); }
inline void unlock_output(FILE *out) { _unlock_file(out); }
#else
inline void lock_output(FILE *out) { flockfile(out); }
inline void unlock_output(FILE *out) { funlockfile(out); }
#endif
#if defined(_WIN32) // msvcrt.dll has no _fwrite_nolock; its fwrite takes the lock already held
inline bool output_failed(FILE *out) { return ferror(out) != 0; }
inline void put_bytes(const char *s, size_t n, FILE *out) { fwrite(s, 1, n, out); }
inline void put_char(char c, FILE *out) { _putc_nolock(c, out); }
#elif defined(__GLIBC__)
inline bool output_failed(FILE *out) { return ferror_unlocked(out) != 0; }
inline void put_bytes(const char *s, size_t n, FILE *out) { fwrite_unlocked(s, 1, n, out); }
inline void put_char(char c, FILE *out) { putc_unlocked(c, out); }
#else
inline bool output_failed(FILE *out) { return ferror(out) != 0; }
inline void put_bytes(const char *s, size_t n, FILE *out) { fwrite(s, 1, n, out); }
inline void put_char(char c, FILE *out) { putc_unlocked(c, out); }
#endif
inline void put(const char *s, FILE *out) { put_bytes(s, strlen(s), out); }

// What a writer writes gathers in a buffer of its own and goes to the output
// in large writes: a call into the C library for each run of text would cost
// more than the run.
struct output_buffer {
    static const size_t SIZE = 32 * 1024;
    FILE *out;
    char bytes[SIZE];
    size_t used = 0;

    explicit output_buffer(FILE *f) : out(f) {}
    output_buffer(const output_buffer &) = delete;
    output_buffer &operator=(const output_buffer &) = delete;

    size_t room() const { return SIZE - used; }
    void flush() {
        if (used != 0) put_bytes(bytes, used, out);
        used = 0;
    }
    // After what is gathered; more than the whole buffer goes out at once.
    void put(const char *s, size_t n) {
        if (n > room()) {
            flush();
            if (n > SIZE) {
                put_bytes(s, n, out);
                return;
            }
        }
        memcpy(bytes + used, s, n);
        used += n;
    }
    void put(char c) {
        if (used == SIZE) flush();
        bytes[used++] = c;
    }
    void put_str(const char *s) { put(s, strlen(s)); }
};

#endif
