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
    const uint8_t *classes;     // byte_classes::of
    const uint16_t *char_table; // the kernel's, for the wide characters
    // Entry b + 1: for a text byte whose character is a single byte, that
    // byte, whatever its value; -1 for every other byte (a code, a space, a
    // wide character, the end of input), which the loop looks at closer.
    int16_t plain[257];
    // The two longest ranges of text bytes that stand for themselves, which
    // the copy tests sixteen at a time; spans 0 when there is none.
    int spans;
    uint8_t span_first[2];
    uint8_t span_width[2]; // last - first
};

inline void prepare_text_run(text_run_table *t, const byte_classes &classes, const uint16_t *char_table) {
    t->classes = classes.of;
    t->char_table = char_table;
    t->plain[0] = -1;
    for (int b = 0; b < 256; b++) {
        uint16_t w = char_table[b];
        t->plain[b + 1] = classes.of[b + 1] == BYTE_TEXT && (w >> 8) == 0 ? (int16_t)w : (int16_t)-1;
    }
    int best_first[2] = {0, 0}, best_length[2] = {0, 0};
    for (int b = 0; b < 256;) {
        if (t->plain[b + 1] != b) {
            b++;
            continue;
        }
        int first = b;
        while (b < 256 && t->plain[b + 1] == b) b++;
        int length = b - first;
        if (length > best_length[0]) {
            best_first[1] = best_first[0];
            best_length[1] = best_length[0];
            best_first[0] = first;
            best_length[0] = length;
        } else if (length > best_length[1]) {
            best_first[1] = first;
            best_length[1] = length;
        }
    }
    t->spans = best_length[0] == 0 ? 0 : best_length[1] == 0 ? 1 : 2;
    for (int i = 0; i < 2; i++) {
        int k = best_length[i] == 0 ? 0 : i; // a single span is tested twice
        t->span_first[i] = (uint8_t)best_first[k];
        t->span_width[i] = (uint8_t)(best_length[k] == 0 ? 0 : best_length[k] - 1);
    }
}

// Writes the plain bytes from `from` to `to` as the table gives them, at most
// `room`, and stops before the first that is not plain. Returns how many.
inline size_t copy_plain_bytes(const text_run_table &t, const unsigned char *from, size_t room,
                               unsigned char *to) {
    const int16_t *plain = t.plain + 1;
    size_t i = 0;
#if defined(__SSE2__)
    if (t.spans != 0) {
        const __m128i first0 = _mm_set1_epi8((char)t.span_first[0]);
        const __m128i width0 = _mm_set1_epi8((char)t.span_width[0]);
        const __m128i first1 = _mm_set1_epi8((char)t.span_first[1]);
        const __m128i width1 = _mm_set1_epi8((char)t.span_width[1]);
        for (;;) {
            // Sixteen bytes at a time while they stand for themselves: they
            // are stored whole, and the copy counts only those before the
            // first that does not (the rest of the store lies inside the
            // window, past what the stream is given back).
            while (room - i >= 16) {
                __m128i x = _mm_loadu_si128((const __m128i *)(const void *)(from + i));
                __m128i d0 = _mm_sub_epi8(x, first0);
                __m128i d1 = _mm_sub_epi8(x, first1);
                __m128i in0 = _mm_cmpeq_epi8(_mm_min_epu8(d0, width0), d0);
                __m128i in1 = _mm_cmpeq_epi8(_mm_min_epu8(d1, width1), d1);
                unsigned outside = ~(unsigned)_mm_movemask_epi8(_mm_or_si128(in0, in1)) & 0xFFFFu;
                _mm_storeu_si128((__m128i *)(void *)(to + i), x);
                if (outside != 0) {
                    i += (size_t)__builtin_ctz(outside);
                    break;
                }
                i += 16;
            }
            // One byte that the table writes otherwise, or the last few.
            if (i == room) return i;
            int c = plain[from[i]];
            if (c < 0) return i;
            to[i++] = (unsigned char)c;
            if (room - i < 16) break;
        }
    }
#endif
    for (; i < room; i++) {
        int c = plain[from[i]];
        if (c < 0) break;
        to[i] = (unsigned char)c;
    }
    return i;
}

// The text after a text byte already written, straight between the two
// streams' windows while they have bytes and room; with counts_spaces, a
// single space between two plain bytes goes to the kernel on the way, as it
// would just before the second of them. Leaves the first byte it does not
// take unread.
template <bool counts_spaces>
inline void copy_run(conv_context *ctx, const text_run_table &t, FILE *in, FILE *out, int64_t *column) {
    if (in == out) return;
    stream_window r = read_window(in);
    if (r.next == nullptr) return;
    stream_window w = write_window(out);
    if (w.next == nullptr) return;
    for (;;) {
        size_t room = window_room(r) < window_room(w) ? window_room(r) : window_room(w);
        size_t n = copy_plain_bytes(t, r.next, room, w.next);
        r.next += n;
        w.next += n;
        *column += (int64_t)n;
        if (!counts_spaces || window_room(r) < 2 || t.classes[r.next[0] + 1] != BYTE_SPACE ||
            t.plain[r.next[1] + 1] < 0)
            break;
        read_window_done(in, r.next + 1);
        write_window_done(out, w.next);
        *column = traitement_espaces(ctx->tab_marks, held_counter(*column), 1, out);
        r = read_window(in);
        w = write_window(out);
        if (r.next == nullptr || w.next == nullptr) return; // both were handed back
    }
    read_window_done(in, r.next);
    write_window_done(out, w.next);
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
            if (c < 0) {
                kind = t.classes[b + 1];
                if (kind != BYTE_TEXT) break;
                uint16_t w = t.char_table[b]; // a wide character
                write_byte(CODE_ESCAPE, out);
                write_byte(ESCAPE_WIDE_CHAR, out);
                write_byte(w >> 8, out);
                c = w & 0xFF;
            }
            write_byte(c, out);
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
