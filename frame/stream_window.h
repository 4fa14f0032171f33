// stream_window.h - the bytes a stream's buffer holds ready, where a loop may
// reach them itself.
//
// getc_unlocked and putc_unlocked read and write one byte at a time through
// the pointers of a stream's buffer; a loop that holds those pointers in
// locals can move whole runs of text between the source's read buffer and the
// output's write buffer without reloading them after every byte stored. This
// is the one place that looks inside the C library's FILE to do so, and it
// offers a window only where the loop would do exactly what those two calls
// do from the buffer, whatever stream the host handed over:
//
// - the C library is glibc, whose FILE is open to view; elsewhere no window
//   is ever offered and every byte goes through the library;
// - the stream is fully buffered: a line-buffered stream keeps its write end
//   at the buffer's start, so that every byte reaches the library, which
//   flushes at a line end; an unbuffered one has a buffer of one byte;
// - the stream is backed by a file descriptor: memory streams (fmemopen,
//   open_memstream) and cookie streams (fopencookie) keep state of their own
//   beside the buffer;
// - the stream is byte-oriented or not oriented yet, and has seen no error;
// - for reading: the stream is reading, and not from the area ungetc opens
//   for a byte other than the one just read;
// - for writing: the stream is writing, and its write end lies past its write
//   pointer.
//
// A window is taken, used and handed back (window_done) before the next
// call on the stream, the kernel's calls included: the stream's own pointers
// are only ever moved forward, within the bounds it gave.
#ifndef PLUMAR_FRAME_STREAM_WINDOW_H
#define PLUMAR_FRAME_STREAM_WINDOW_H

#include <stddef.h>
#include <stdio.h>

#if defined(__GLIBC__)
#define PLUMAR_BUFFER_WINDOWS 1
#else
#define PLUMAR_BUFFER_WINDOWS 0
#endif

struct stream_window {
    unsigned char *next; // the next byte to read, or the next place to write
    unsigned char *end;  // one past the last; equal to next when there is none
};

inline size_t window_room(const stream_window &w) { return (size_t)(w.end - w.next); }

#if PLUMAR_BUFFER_WINDOWS

// The stream's state bits (FILE::_flags). Only the first two of these have a
// name in glibc's public headers; the values are part of its ABI, which
// programs built with its old inline stream macros still depend on.
enum glibc_stream_flag : int {
    STREAM_UNBUFFERED = 0x0002,
    STREAM_NO_READS = 0x0004,
    STREAM_NO_WRITES = 0x0008,
    STREAM_ERROR_SEEN = _IO_ERR_SEEN,   // 0x0020
    STREAM_IN_PUSHBACK = 0x0100,        // reading from ungetc's own area
    STREAM_LINE_BUFFERED = 0x0200,
    STREAM_WRITING = 0x0800,            // the buffer holds bytes being written
};

// The bits that must be clear, and the one that must be set, for a window.
const int read_window_refused = STREAM_UNBUFFERED | STREAM_NO_READS | STREAM_ERROR_SEEN |
                                STREAM_IN_PUSHBACK | STREAM_LINE_BUFFERED | STREAM_WRITING;
const int write_window_refused = STREAM_UNBUFFERED | STREAM_NO_WRITES | STREAM_ERROR_SEEN |
                                 STREAM_LINE_BUFFERED;

inline bool plain_file_stream(const FILE *f) { return f->_fileno >= 0 && f->_mode <= 0; }

// The bytes the source's buffer holds unread, or an empty window.
inline stream_window read_window(FILE *f) {
    if ((f->_flags & read_window_refused) != 0 || !plain_file_stream(f)) return {nullptr, nullptr};
    unsigned char *next = (unsigned char *)f->_IO_read_ptr;
    unsigned char *end = (unsigned char *)f->_IO_read_end;
    if (next == nullptr || end <= next) return {nullptr, nullptr};
    return {next, end};
}

// The room the output's buffer has before it must go to the file, or an
// empty window.
inline stream_window write_window(FILE *f) {
    if ((f->_flags & (write_window_refused | STREAM_WRITING)) != STREAM_WRITING || !plain_file_stream(f))
        return {nullptr, nullptr};
    unsigned char *next = (unsigned char *)f->_IO_write_ptr;
    unsigned char *end = (unsigned char *)f->_IO_write_end;
    if (next == nullptr || end <= next) return {nullptr, nullptr};
    return {next, end};
}

// A stream's state bits when its window was taken. After a call on the
// stream (a kernel's), a window may be taken again from the stream's
// pointers as they now stand, without the whole test, if the state is the
// same: the stream is still reading or writing, in the same buffering, with
// no error.
inline int stream_state(const FILE *f) { return f->_flags; }

inline bool read_window_again(FILE *f, int state, stream_window *w) {
    w->next = (unsigned char *)f->_IO_read_ptr;
    w->end = (unsigned char *)f->_IO_read_end;
    return f->_flags == state && w->next < w->end;
}

inline bool write_window_again(FILE *f, int state, stream_window *w) {
    w->next = (unsigned char *)f->_IO_write_ptr;
    w->end = (unsigned char *)f->_IO_write_end;
    return f->_flags == state && w->next < w->end;
}

// Takes back the byte just read, where ungetc would only step the stream's
// pointer back: the byte before it is `b`, in the stream's own buffer, and no
// end of input has been seen (which ungetc would clear). False otherwise.
inline bool unread_in_window(FILE *f, int b) {
    if ((f->_flags & (read_window_refused | _IO_EOF_SEEN)) != 0 || !plain_file_stream(f)) return false;
    unsigned char *next = (unsigned char *)f->_IO_read_ptr;
    if (next == nullptr || next <= (unsigned char *)f->_IO_read_base || next[-1] != b) return false;
    f->_IO_read_ptr--;
    return true;
}

// The bytes before `next` have been read, or written: the stream takes its
// pointer back.
inline void read_window_done(FILE *f, unsigned char *next) { f->_IO_read_ptr = (char *)next; }
inline void write_window_done(FILE *f, unsigned char *next) { f->_IO_write_ptr = (char *)next; }

#else

inline stream_window read_window(FILE *) { return {nullptr, nullptr}; }
inline stream_window write_window(FILE *) { return {nullptr, nullptr}; }
inline int stream_state(const FILE *) { return 0; }
inline bool unread_in_window(FILE *, int) { return false; }
inline bool read_window_again(FILE *, int, stream_window *) { return false; }
inline bool write_window_again(FILE *, int, stream_window *) { return false; }
inline void read_window_done(FILE *, unsigned char *) {}
inline void write_window_done(FILE *, unsigned char *) {}

#endif

#endif
