// text_runs.h - the fast loop for runs of plain text.
//
// Nearly every byte of a document is plain text or a space between words.
// Each converter's byte table (its switch, one case per code) is the
// reference for what a byte does; this loop does the same for the bytes that
// table sends to emit_text or emit_char, and for the spaces it counts,
// without going back to the table for each of them. It writes exactly what
// the table's cases would, and calls the kernel at the same points with the
// same arguments: the pending spaces go to the kernel just before the next
// text byte.
//
// What makes it fast: the line counters are module-wide, so the compiler
// must load and store them around every write (a byte stored through a
// stream's buffer may be any object). Here they live in locals for the
// length of a run and go back to line_state before any kernel call and when
// the run ends. The counters saturate as they do byte by byte: n increments
// of a saturating counter are the sum held at INT32_MAX.
//
// Where the streams' buffers are open to view (byte_io.h), the plain text
// bytes after the first of a run are copied straight from the read buffer
// into the write buffer, and a single space between two words seen there
// goes to the kernel without going back through the byte loop. The store of
// a byte through the write buffer may change any object, so the byte-by-byte
// calls load and store both streams' pointers around every byte; the copy
// holds them in locals until the bytes it can see run out.
#ifndef PLUMAR_FRAME_TEXT_RUNS_H
#define PLUMAR_FRAME_TEXT_RUNS_H

#include <stdint.h>

#include "frame/frame.h"

enum byte_class_value : uint8_t {
    BYTE_CODE = 0,  // goes to the converter's table
    BYTE_TEXT = 1,  // written as the character table gives it (emit_text, emit_char)
    BYTE_SPACE = 2, // counted as a pending space (count_space)
};

// One entry per source byte and one for the end of input, which is a code:
// entry b + 1 is byte b.
struct byte_classes {
    uint8_t of[257];
};

struct byte_range {
    int first, last; // both included
};

// The classes of a converter: its text bytes, given as the ranges its table's
// comment names, and the space when it counts spaces.
template <size_t N>
constexpr byte_classes classes_of(const byte_range (&text)[N], bool counts_spaces) {
    byte_classes c{};
    for (size_t i = 0; i < N; i++) {
        for (int b = text[i].first; b <= text[i].last; b++) c.of[b + 1] = BYTE_TEXT;
    }
    if (counts_spaces) c.of[32 + 1] = BYTE_SPACE;
    return c;
}

inline int32_t held_counter(int64_t n) { return n < INT32_MAX ? (int32_t)n : INT32_MAX; }

// What text_run writes for each source byte, taken once per conversion from
// a converter's classes and the kernel's character table (which stays the
// same during a conversion): the byte to write for a text byte whose entry
// is a single byte, or 0 for every other byte (a code, a space, a
// wide-character entry, the end of input), which the loop looks at more
// closely. No entry is a single byte 0, so 0 is free to mean that.
struct text_run_table {
    const byte_classes *classes;
    const uint16_t *char_table;
    uint8_t plain[257]; // entry b + 1 is byte b
};

inline void prepare_text_run(text_run_table *t, const byte_classes &classes, const uint16_t *char_table) {
    t->classes = &classes;
    t->char_table = char_table;
    t->plain[0] = 0;
    for (int b = 0; b < 256; b++) {
        uint16_t w = char_table[b];
        t->plain[b + 1] = classes.of[b + 1] == BYTE_TEXT && (w >> 8) == 0 ? (uint8_t)w : 0;
    }
}

#if PLUMAR_STREAM_WINDOWS
// The plain text bytes ready in the read buffer, written as plain gives them
// while the write buffer has room; stops before the first byte whose entry
// is 0 and leaves it to be read. Returns how many were written.
inline int64_t copy_plain_bytes(const uint8_t *plain, FILE *in, FILE *out) {
    const unsigned char *from = read_window_next(in);
    unsigned char *to = write_window_next(out);
    size_t room_in = (size_t)(read_window_end(in) - from);
    size_t room_out = (size_t)(write_window_end(out) - to);
    size_t n = room_in < room_out ? room_in : room_out;
    size_t i = 0;
    for (; i < n; i++) {
        uint8_t c = plain[from[i]];
        if (c == 0) break;
        to[i] = c;
    }
    read_window_take(in, i);
    write_window_give(out, i);
    return (int64_t)i;
}

#endif

// Writes the text byte b, then the text bytes and spaces after it as long as
// the classes call them so, and returns the first byte that is neither (EOF
// at the end of input) for the converter's table. The converters that count
// spaces (counts_spaces) hand them to the kernel before the next text byte,
// as emit_text does; the others write text as emit_char does, and pass no
// context.
template <bool counts_spaces>
inline int text_run(conv_context *ctx, const text_run_table &t, int b, FILE *in, FILE *out) {
    const uint8_t *plain = t.plain;
    const uint8_t *classes = t.classes->of;
    int64_t column = line_state.column;
    int64_t pending = line_state.pending_spaces;
    for (;;) {
        // A text byte, b: the pending spaces first.
        if (counts_spaces && pending != 0) {
            // flush_spaces, from the locals: the kernel never sees line_state
            column = traitement_espaces(ctx->tab_marks, held_counter(column), held_counter(pending), out);
            pending = 0;
        }
        int kind;
        for (;;) {
            int c = plain[b + 1];
            if (c == 0) {
                kind = classes[b + 1];
                if (kind != BYTE_TEXT) break;
                uint16_t w = t.char_table[b]; // a wide character
                write_byte(CODE_ESCAPE, out);
                write_byte(ESCAPE_WIDE_CHAR, out);
                write_byte(w >> 8, out);
                c = w & 0xFF;
            }
            write_byte(c, out);
            column++;
#if PLUMAR_STREAM_WINDOWS
            for (;;) {
                column += copy_plain_bytes(plain + 1, in, out);
                if (!counts_spaces) break;
                // The usual end of a word, one space and the next word's
                // first byte, seen in the read buffer: the space goes to the
                // kernel at once, as it would before that byte, and the copy
                // goes on with the word.
                const unsigned char *next = read_window_next(in);
                if (read_window_end(in) - next < 2 || classes[next[0] + 1] != BYTE_SPACE ||
                    plain[next[1] + 1] == 0)
                    break;
                read_window_take(in, 1);
                column = traitement_espaces(ctx->tab_marks, held_counter(column), 1, out);
            }
#endif
            b = read_byte(in);
        }
        // Spaces, counted; only the converters that count them have any.
        while (kind == BYTE_SPACE) {
            pending++;
            b = read_byte(in);
            kind = classes[b + 1];
        }
        if (kind == BYTE_CODE) break;
    }
    line_state.column = held_counter(column);
    line_state.pending_spaces = held_counter(pending);
    return b;
}

#endif
