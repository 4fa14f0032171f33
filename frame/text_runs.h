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
// byte, with the same arguments. Its classes come from the kind's byte table
// (formats/), which says which bytes the converter's table writes as text;
// the two are held together by those tests, not by this file.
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
// sixteen bytes at a time where the character table writes each as one byte
// (the bytes that stand for themselves, and the accented letters put in
// place), and the single space between two words seen there goes to the
// kernel without leaving the copy.
//
// A kernel may promise what it does with that single space: the byte 32 and
// the next column (kernel_promises.h). With the promise of the kernel the
// module is bound to, the loop writes the space itself, a byte like the words
// around it, and calls nothing; with any other kernel every space goes to it.
#ifndef PLUMAR_FRAME_TEXT_RUNS_H
#define PLUMAR_FRAME_TEXT_RUNS_H

#include <stdint.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/byte_tables.h"
#include "frame/frame.h"
#include "frame/kernel_promises.h"
#include "frame/stream_window.h"

#if defined(__GNUC__)
#define PLUMAR_TEXT_RUN_INLINE inline __attribute__((always_inline))
#else
#define PLUMAR_TEXT_RUN_INLINE inline
#endif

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

// The classes of a converter, from its kind's byte table: its text bytes,
// and the space when it counts spaces.
constexpr byte_classes classes_of(const byte_table &table) {
    byte_classes c{};
    for (int b = 0; b < 256; b++) {
        byte_role role = table.role(b);
        c.of[b + 1] = role == ROLE_TEXT ? BYTE_TEXT : role == ROLE_SPACE ? BYTE_SPACE : BYTE_CODE;
    }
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
    bool plain_single_space;    // the kernel's promise: a single space is the byte 32
    const uint8_t *classes;     // byte_classes::of
    const uint16_t *char_table; // the kernel's, for the wide characters
    // Entry b + 1: for a text byte whose character is a single byte, that
    // byte, whatever its value; -1 for every other byte (a code, a space, a
    // wide character, the end of input), which the loop looks at closer.
    int16_t plain[257];
};

inline void prepare_text_run(text_run_table *t, const byte_classes &classes, const uint16_t *char_table) {
    t->plain_single_space = kernel_promised.plain_single_space;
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

// A single space between two words, at r.next, with room for a byte in w:
// what the kernel promised, or else the kernel itself, as it would go just
// before the second word's first byte. After a call the copy goes on with the
// streams as the kernel left them, their windows taken again from the
// streams (so that no more than the streams, their states and the tables is
// held across the call). False when a window is gone: both were handed back.
template <bool plain_space>
inline bool single_space(conv_context *ctx, FILE *in, FILE *out, int in_state, int out_state, stream_window *r,
                         stream_window *w, int64_t *column) {
    if (plain_space) {
        *w->next++ = 32;
        r->next++;
        ++*column;
        return true;
    }
    read_window_done(in, r->next + 1);
    write_window_done(out, w->next);
    *column = traitement_espaces(ctx->tab_marks, held_counter(*column), 1, out);
    return read_window_again(in, in_state, r) && write_window_again(out, out_state, w);
}

#if defined(__SSE2__)
// Where the sixteen-byte copy may start: with at least seventeen bytes to read
// (the test after a space reads one more) and sixteen of room to write from
// there. The two windows move on together.
inline const unsigned char *blocks_end(const stream_window &r, const stream_window &w) {
    ptrdiff_t to_read = (ptrdiff_t)window_room(r) - 16, to_write = (ptrdiff_t)window_room(w) - 15;
    ptrdiff_t n = to_read < to_write ? to_read : to_write;
    return r.next + (n > 0 ? n : 0);
}
#endif

// The text after a text byte already written, straight between the two
// streams' windows while they have bytes and room; with counts_spaces, a
// single space between two plain bytes is written on the way as the kernel
// promised (plain_space), or goes to the kernel, as it would just before the
// second of them. Leaves the first byte it does not take unread, and the
// streams as getc and putc would have left them.
template <bool counts_spaces, bool plain_space>
PLUMAR_TEXT_RUN_INLINE void copy_run(conv_context *ctx, const text_run_table &t, FILE *in, FILE *out, int64_t *column) {
    if (in == out) return;
    stream_window r = read_window(in);
    if (r.next == nullptr) return;
    stream_window w = write_window(out);
    if (w.next == nullptr) return;
    const int in_state = stream_state(in), out_state = stream_state(out);
    int64_t col = *column;
    for (;;) {
#if defined(__SSE2__)
        // Sixteen bytes at a time while the table writes them as one byte
        // each: stored whole, counted up to the first that it does not (the
        // rest of the store lies inside the window, past what the stream is
        // given back). The bytes that stand for themselves are found sixteen
        // at a time; those of 128 and more that stand for one other byte
        // (the accented letters of most code pages) one by one, and put in
        // place in the store. One byte more than the sixteen must be there to
        // read, for the test after a space. Bit 16 of the count's mask stands
        // for that byte, as if it were not text: the test reads it from the
        // source.
        //
        // With the kernel's promise, a space before a text byte of the
        // sixteen is taken as it stands too; a space at the last place starts
        // the next sixteen. It is a single space: the byte before it is never
        // a space, but a text byte of the sixteen, a space taken before a
        // text byte, or the text byte the run started with.
        if (t.spans != 0) {
            const __m128i first0 = t.span_first[0], first1 = t.span_first[1];
            const __m128i width0 = t.span_width[0], width1 = t.span_width[1];
            const unsigned char *end = blocks_end(r, w);
            while (r.next < end) {
                __m128i x = _mm_loadu_si128((const __m128i *)(const void *)r.next);
                _mm_storeu_si128((__m128i *)(void *)w.next, x);
                __m128i d0 = _mm_sub_epi8(x, first0);
                __m128i d1 = _mm_sub_epi8(x, first1);
                __m128i in0 = _mm_cmpeq_epi8(_mm_min_epu8(d0, width0), d0);
                __m128i in1 = _mm_cmpeq_epi8(_mm_min_epu8(d1, width1), d1);
                unsigned text = (unsigned)_mm_movemask_epi8(_mm_or_si128(in0, in1));
                for (unsigned high = (unsigned)_mm_movemask_epi8(x) & ~text; high != 0; high &= high - 1) {
                    unsigned i = (unsigned)__builtin_ctz(high);
                    int c = t.plain[r.next[i] + 1];
                    if (c < 0) break;
                    w.next[i] = (unsigned char)c;
                    text |= 1u << i;
                }
                unsigned taken = text;
                if (plain_space) taken |= (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(32))) & (text >> 1);
                unsigned k = (unsigned)__builtin_ctz(taken ^ 0x1FFFFu);
                r.next += k;
                w.next += k;
                col += k;
                if (k == 16) continue;
                if (plain_space) {
                    if (k == 15 && r.next[0] == 32) continue;
                    break;
                }
                // The usual end of a word: one space (the only byte the
                // converters that count spaces class as one), then a text
                // byte of the sixteen.
                if (!counts_spaces || r.next[0] != 32 || ((text >> k) & 2u) == 0) break;
                if (!single_space<false>(ctx, in, out, in_state, out_state, &r, &w, &col)) {
                    *column = col;
                    return;
                }
                end = blocks_end(r, w); // the windows as the kernel left them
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
        if (!single_space<plain_space>(ctx, in, out, in_state, out_state, &r, &w, &col)) {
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
PLUMAR_TEXT_RUN_INLINE int text_run(conv_context *ctx, const text_run_table &t, int b, FILE *in, FILE *out) {
    int64_t column = line_state.column;
    int32_t pending = line_state.pending_spaces;
    for (;;) {
        // A text byte, b: the pending spaces first.
        if (counts_spaces && pending != 0) {
            if (pending == 1 && t.plain_single_space) {
                write_byte(32, out);
                column++;
            } else {
                column = traitement_espaces(ctx->tab_marks, held_counter(column), pending, out);
            }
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
            if (t.plain_single_space) {
                copy_run<counts_spaces, counts_spaces>(ctx, t, in, out, &column);
            } else {
                copy_run<counts_spaces, false>(ctx, t, in, out, &column);
            }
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
