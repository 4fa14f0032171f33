// byte_io.h - the handful of stream steps every converter is made of.
//
// A converter reads its source one byte at a time, takes back at most one
// byte, reads 16-bit little-endian words, seeks to absolute offsets and writes
// single bytes. Both streams are locked once for a whole conversion
// (lock_streams), so the per-byte calls here are the C library's unlocked
// ones; the kernel's own calls on the same streams run under the same lock,
// which belongs to the calling thread.
//
// The end of input is EOF (-1); a read error counts as the end of input.
#ifndef PLUMAR_FRAME_BYTE_IO_H
#define PLUMAR_FRAME_BYTE_IO_H

#include <stdint.h>
#include <stdio.h>

#include "frame/stream_window.h"

#if defined(_WIN32)
#define PLUMAR_GETC(f) _getc_nolock(f)
#define PLUMAR_PUTC(c, f) _putc_nolock((c), (f))
#define PLUMAR_LOCK(f) _lock_file(f)
#define PLUMAR_UNLOCK(f) _unlock_file(f)
#else
#define PLUMAR_GETC(f) getc_unlocked(f)
#define PLUMAR_PUTC(c, f) putc_unlocked((c), (f))
#define PLUMAR_LOCK(f) flockfile(f)
#define PLUMAR_UNLOCK(f) funlockfile(f)
#endif

// One source byte, 0 to 255, or EOF.
inline int read_byte(FILE *in) { return PLUMAR_GETC(in); }

// Takes back the byte just read, so that the next read_byte returns it.
// Taking back EOF does nothing, so the next read finds the end of input.
inline void unread_byte(int b, FILE *in) {
    if (b != EOF && !unread_in_window(in, b)) ungetc(b, in);
}

// Consumes n bytes without looking at them (fewer at the end of input).
inline void drop_bytes(int n, FILE *in) {
    for (int i = 0; i < n; i++) {
        if (read_byte(in) == EOF) return;
    }
}

// A 16-bit little-endian word, 0 to 65535, or EOF when either byte is missing.
inline int32_t read_word(FILE *in) {
    int lo = read_byte(in);
    if (lo == EOF) return EOF;
    int hi = read_byte(in);
    if (hi == EOF) return EOF;
    return (int32_t)(lo | (hi << 8));
}

inline void write_byte(int b, FILE *out) { PLUMAR_PUTC(b, out); }

// Absolute seek; its result is not looked at by any converter.
inline void seek_to(int32_t offset, FILE *in) { fseek(in, (long)offset, SEEK_SET); }

inline void lock_streams(FILE *in, FILE *out) {
    PLUMAR_LOCK(in);
    PLUMAR_LOCK(out);
}

inline void unlock_streams(FILE *in, FILE *out) {
    PLUMAR_UNLOCK(out);
    PLUMAR_UNLOCK(in);
}

// Runs one conversion with both streams locked for its whole length: every
// converter entry is this around the converter's own loop.
inline int32_t convert_locked(int32_t (*convert)(FILE *in, FILE *out), FILE *in, FILE *out) {
    lock_streams(in, out);
    int32_t result = convert(in, out);
    unlock_streams(in, out);
    return result;
}

#endif
