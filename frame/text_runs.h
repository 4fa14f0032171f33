// text_runs.h - the fast loop for runs of plain text, a cache of the
// converters' own tables.
//
// Nearly every byte of a document is plain text or a space between words.
// Each converter's byte table (its switch, one case per code) is the
// reference for what a byte does, and every converter can run on that table
// alone, one byte at a time (BYTE_BY_BYTE, its reference entry in
// converters.h). The tests and the fuzz targets hold this loop against that
// reference, under every kind of stream and character table: same output,
// same kernel calls, same source position.
//
// The loop does what the table does for the bytes it sends to emit_text or
// emit_char, and for the spaces it counts, without going back to the table
// for each: the pending spaces go to the kernel just before the next text
// byte, with the same arguments. Its classes restate which bytes the table
// writes as text, so the two are held together by those tests, not by this
// file.
//
// What makes it fast: the line counters are module-wide, so the compiler
// must load and store them around every write (a byte stored through a
// stream's buffer may be any object). Here they live in locals for the
// length of a run and go back to line_state when the run ends; the kernel
// only ever sees them as arguments. The counters saturate as they do byte by
// byte: n increments of a saturating counter are the sum held at INT32_MAX.
//
// Where both streams offer a window on their buffers (stream_window.h), the
// plain text is copied straight from the read buffer into the write buffer,
// sixteen bytes at a time where the bytes stand for themselves in the
// character table, and the single space between two words seen there goes to
// the kernel without leaving the copy.
#ifndef PLUMAR_FRAME_TEXT_RUNS_H
#define PLUMAR_FRAME_TEXT_RUNS_H

#include <stdint.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frame/frame.h"
#include "frame/stream_window.h"

// How a converter takes its text: each byte through its table, or runs of
// text through the loop below.
enum run_mode { BYTE_BY_BYTE, TEXT_RUNS };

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

// What the loop writes for each source byte, taken once per conversion from
// a converter's classes and the kernel's character table (which stays the
// same during a conversion).
struct text_run_table {
#if defined(__SSE2__)
    // The two longest ranges of text bytes that stand for themselves in the
    // table, tested sixteen bytes at a time: a byte x is in range i when
    // x - first[i] is at most width[i] (last - first), unsigned.
    __m128i span_first[2];
    __m128i span_width[2];
#endif
    int spans;                  // how many of those ranges there are, 0 to 2
    const uint8_t *classes;     // byte_classes::of
    const uint16_t *char_table; // the kernel's, for the wide characters
    // Entry b + 1: for a text byte whose character is a single byte, that
    // byte, whatever its value; -1 for every other byte (a code, a space, a
    // wide character, the end of input), which the loop looks at closer.
    int16_t plain[257];
};

inline void prepare_text_run(text_run_table *t, const byte_classes &classes, const uint16_t *char_table) {
    t->classes = classes.of;
    t->char_table = char_table;
    t->plain[0] = -1;
    for (int b = 0; b < 256; b++) {
        uint16_t w = char_table[b];
        t->plain[b + 1] = classes.of[b + 1] == BYTE_TEXT && (w >> 8) == 0 ? (int16_t)w : (int16_t)-1;
    }
    int first[2] = {0, 0}, length[2] = {0, 0};
    for (int b = 0; b < 256;) {
        if (t->plain[b + 1] != b) {
            b++;
            continue;
        }
        int from = b;
        while (b < 256 && t->plain[b + 1] == b) b++;
        if (b - from > length[0]) {
            first[1] = first[0];
            length[1] = length[0];
            first[0] = from;
            length[0] = b - from;
        } else if (b - from > length[1]) {
            first[1] = from;
            length[1] = b - from;
        }
    }
    t->spans = length[0] == 0 ? 0 : length[1] == 0 ? 1 : 2;
#if defined(__SSE2__)
    for (int i = 0; i < 2; i++) {
        int k = length[i] == 0 ? 0 : i; // a single range is tested twice
        t->span_first[i] = _mm_set1_epi8((char)first[k]);
        t->span_width[i] = _mm_set1_epi8((char)(length[k] == 0 ? 0 : length[k] - 1));
    }
#endif
}

// A single space between two words, at r.next, goes to the kernel, as it
// would just before the second word's first byte; the copy goes on with the
// streams as the kernel left them, their windows taken again from the
// streams (so that no more than the streams, their states and the tables is
// held across the call). False when a window is gone: both were handed back.
inline bool single_space_to_kernel(conv_context *ctx, FILE *in, FILE *out, int in_state, int out_state,
                                   stream_window *r, stream_window *w, int64_t *column) {
    read_window_done(in, r->next + 1);
    write_window_done(out, w->next);
    *column = traitement_espaces(ctx->tab_marks, held_counter(*column), 1, out);
    return read_window_again(in, in_state, r) && write_window_again(out, out_state, w);
}

// The text after a text byte already written, straight between the two
// streams' windows while they have bytes and room; with counts_spaces, a
// single space between two plain bytes goes to the kernel on the way, as it
// would just before the second of them. Leaves the first byte it does not
// take unread, and the streams as getc and putc would have left them.
template <bool counts_spaces>
inline void copy_run(conv_context *ctx, const text_run_table &t, FILE *in, FILE *out, int64_t *column) {
    if (in == out) return;
    stream_window r = read_window(in);
    if (r.next == nullptr) return;
    stream_window w = write_window(out);
    if (w.next == nullptr) return;
    const int in_state = stream_state(in), out_state = stream_state(out);
    int64_t col = *column;
    for (;;) {
#if defined(__SSE2__)
        // Sixteen bytes at a time while they stand for themselves: stored
        // whole, counted up to the first that does not (the rest of the store
        // lies inside the window, past what the stream is given back). One
        // byte more than the sixteen must be there to read, for the test
        // after a space. Bit 16 of `outside` stands for that byte, as if it
        // did not stand for itself: the test reads it from the source.
        if (t.spans != 0) {
            while (window_room(r) > 16 && window_room(w) >= 16) {
                __m128i x = _mm_loadu_si128((const __m128i *)(const void *)r.next);
                __m128i d0 = _mm_sub_epi8(x, t.span_first[0]);
                __m128i d1 = _mm_sub_epi8(x, t.span_first[1]);
                __m128i in0 = _mm_cmpeq_epi8(_mm_min_epu8(d0, t.span_width[0]), d0);
                __m128i in1 = _mm_cmpeq_epi8(_mm_min_epu8(d1, t.span_width[1]), d1);
                unsigned outside = (unsigned)_mm_movemask_epi8(_mm_or_si128(in0, in1)) ^ 0x1FFFFu;
                _mm_storeu_si128((__m128i *)(void *)w.next, x);
                unsigned k = (unsigned)__builtin_ctz(outside);
                r.next += k;
                w.next += k;
                col += k;
                if (k == 16) continue;
                // The usual end of a word: one space (the only byte the
                // converters that count spaces class as one), then a byte of
                // the sixteen that stands for itself.
                if (!counts_spaces || r.next[0] != 32 || ((outside >> k) & 2u) != 0) break;
                if (!single_space_to_kernel(ctx, in, out, in_state, out_state, &r, &w, &col)) {
                    *column = col;
                    return;
                }
            }
        }
#endif
        // One byte the table writes otherwise, or one of the last few.
        if (window_room(r) == 0 || window_room(w) == 0) break;
        int c = t.plain[r.next[0] + 1];
        if (c >= 0) {
            *w.next++ = (unsigned char)c;
            r.next++;
            col++;
            continue;
        }
        if (!counts_spaces || window_room(r) < 2 || t.classes[r.next[0] + 1] != BYTE_SPACE ||
            t.plain[r.next[1] + 1] < 0)
            break;
        if (!single_space_to_kernel(ctx, in, out, in_state, out_state, &r, &w, &col)) {
            *column = col;
            return;
        }
    }
    read_window_done(in, r.next);
    write_window_done(out, w.next);
    *column = col;
}

// Writes the text byte b, then the text bytes and spaces after it as long as
// the classes call them so, and returns the first byte that is neither (EOF
// at the end of input) for the converter's table. The converters that count
// spaces (counts_spaces) hand them to the kernel before the next text byte,
// as emit_text does; the others write text as emit_char does, and pass no
// context.
template <bool counts_spaces>
inline int text_run(conv_context *ctx, const text_run_table &t, int b, FILE *in, FILE *out) {
    int64_t column = line_state.column;
    int32_t pending = line_state.pending_spaces;
    for (;;) {
        // A text byte, b: the pending spaces first.
        if (counts_spaces && pending != 0) {
            column = traitement_espaces(ctx->tab_marks, held_counter(column), pending, out);
            pending = 0;
        }
        int kind;
        for (;;) {
            int c = t.plain[b + 1];
            if (c >= 0) {
                write_byte(c, out);
            } else {
                kind = t.classes[b + 1];
                if (kind != BYTE_TEXT) break;
                write_char(t.char_table, b, out); // a wide character
            }
            column++;
            copy_run<counts_spaces>(ctx, t, in, out, &column);
            b = read_byte(in);
        }
        // Spaces, counted; only the converters that count them have any.
        while (kind == BYTE_SPACE) {
            if (pending == INT32_MAX) { // count_space: the count is full, the kernel takes it
                column = traitement_espaces(ctx->tab_marks, held_counter(column), pending, out);
                pending = 0;
            }
            pending++;
            b = read_byte(in);
            kind = t.classes[b + 1];
        }
        if (kind == BYTE_CODE) break;
    }
    line_state.column = held_counter(column);
    line_state.pending_spaces = pending;
    return b;
}

#endif
