// frame.h - what every converter stands on.
//
// A converter owns one conv_context for the length of a call, in its own
// frame: the tab marks, the kernel's two records and the kernel's character
// table. The line counters are module-wide and shared by every converter; each
// converter clears them at its entry, so a conversion never depends on an
// earlier one. Nothing here allocates: a conversion uses its call frame only.
#ifndef PLUMAR_FRAME_FRAME_H
#define PLUMAR_FRAME_FRAME_H

#include <stdint.h>
#include <stdio.h>

#include "frame/byte_io.h"
#include "frame/output_codes.h"
#include <plumar/ledra.h>

// What a converter returns to the host.
enum convert_result : int32_t {
    CONVERTED = 0,      // the end code or the end of input was reached
    WRONG_VERSION = -1, // the header does not belong to the kind (versions 4, 5, 6)
    REFUSED = -2        // the kernel's init_format refused; nothing was read or written
};

struct conv_context {
    int32_t tab_marks[LEDRA_TAB_MARKS];
    para_record para;
    attr_record attr;
    const uint16_t *char_table; // the kernel's ASC2INT, read only
};

struct line_counters {
    int32_t column;         // characters written on the current output line
    int32_t pending_spaces; // spaces read and not yet handed to the kernel
    int32_t soft_lines;     // soft line ends written since the last paragraph end
};

extern line_counters line_state;

// The counters saturate instead of overflowing: only a document of more than
// two thousand million characters on one line could reach the limit, and
// nothing smaller changes.
inline int32_t saturating_increment(int32_t n) { return n < INT32_MAX ? n + 1 : n; }

// Clears the line counters, lets the kernel prepare the records, clears the
// tab marks and takes the character table. False when the kernel refuses.
bool common_setup(conv_context *ctx, FILE *in);

// Hands the pending spaces to the kernel, which writes them and answers with
// the new column.
inline void flush_spaces(conv_context *ctx, FILE *out) {
    if (line_state.pending_spaces == 0) return;
    line_state.column =
        traitement_espaces(ctx->tab_marks, line_state.column, line_state.pending_spaces, out);
    line_state.pending_spaces = 0;
}

// Writes source byte b as the character the table gives for it: one byte, or
// a wide-character escape when the entry's high byte is set.
inline void write_char(const uint16_t *char_table, int b, FILE *out) {
    uint16_t w = char_table[b];
    int hi = w >> 8;
    if (hi != 0) {
        write_wide_char(hi, w & 0xFF, out);
    } else {
        write_byte(w, out);
    }
}

// The same, counted as one character of the line.
inline void emit_char(const uint16_t *char_table, int b, FILE *out) {
    write_char(char_table, b, out);
    line_state.column = saturating_increment(line_state.column);
}

// A text byte of the converters that count spaces: the pending spaces first.
inline void emit_text(conv_context *ctx, int b, FILE *out) {
    flush_spaces(ctx, out);
    emit_char(ctx->char_table, b, out);
}

// A space of the converters that count spaces. A run longer than the count
// holds reaches the kernel in pieces, so that every space arrives.
inline void count_space(conv_context *ctx, FILE *out) {
    if (line_state.pending_spaces == INT32_MAX) flush_spaces(ctx, out);
    line_state.pending_spaces++;
}

#endif
