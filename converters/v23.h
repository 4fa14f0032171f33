// v23.h - what the two version 2/3 converters share beside the ruler line
// reader (declared in converters.h): the page break and the escape codes.
//
// In single files and container files alike, a 27 (ESC) and the code byte
// after it switch bold or underline in the kernel, or write a tab, a page
// break or escape 3. The pending spaces go to the kernel first, whatever the
// code byte turns out to be.
#ifndef PLUMAR_CONVERTERS_V23_H
#define PLUMAR_CONVERTERS_V23_H

#include <stdio.h>

#include "frame/frame.h"

// 25, a page break: the pending spaces are dropped, the column stays.
inline void page_break_v23(FILE *out) {
    write_page_break(out);
    line_state.pending_spaces = 0;
}

// The escape code after a 27: reads its code byte and acts on it. Any other
// code byte, the end of input included, is dropped with the 27.
inline void escape_code_v23(conv_context *ctx, FILE *in, FILE *out) {
    flush_spaces(ctx, out);
    switch (read_byte(in)) {
    case 40: debut_gras(&ctx->attr, 1, out); break; // '(' bold on
    case 41: fin_gras(&ctx->attr, out); break;      // ')' bold off
    case 48: debut_soul(&ctx->attr, 1, out); break; // '0' underline on
    case 49: fin_soul(&ctx->attr, out); break;      // '1' underline off
    case 56: case 57:                               // '8', '9'
        write_tab(out);
        line_state.column = saturating_increment(line_state.column);
        break;
    case 65: write_page_break(out); break;          // 'A': the line counters stay
    case 135: write_escape_3(out); break;           // 0x87
    default: break;
    }
}

#endif
