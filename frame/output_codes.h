// output_codes.h - the codes the module writes to the intermediate stream itself.
//
// The kernel writes its own codes for attributes, sizes, margins, centring,
// rulers and spaces; these are the module's. The backslash opens every escape,
// so a literal backslash always goes out doubled. The codes' bytes are the
// stream's vocabulary (stream/codes.h), which the kernel and the reader share.
#ifndef PLUMAR_FRAME_OUTPUT_CODES_H
#define PLUMAR_FRAME_OUTPUT_CODES_H

#include "frame/byte_io.h"
#include "stream/codes.h"

inline void write_paragraph_end(FILE *out) { write_byte(CODE_PARAGRAPH_END, out); }
inline void write_line_end(FILE *out) { write_byte(CODE_LINE_END, out); }
inline void write_page_break(FILE *out) { write_byte(CODE_PAGE_BREAK, out); }
inline void write_tab(FILE *out) { write_byte(CODE_TAB, out); }
inline void write_hyphen(FILE *out) { write_byte(CODE_HYPHEN, out); }

inline void write_escaped_backslash(FILE *out) {
    write_byte(CODE_ESCAPE, out);
    write_byte(ESCAPE_BACKSLASH, out);
}

inline void write_wide_char(int hi, int lo, FILE *out) {
    write_byte(CODE_ESCAPE, out);
    write_byte(ESCAPE_WIDE_CHAR, out);
    write_byte(hi, out);
    write_byte(lo, out);
}

inline void write_escape(int code, FILE *out) {
    write_byte(CODE_ESCAPE, out);
    write_byte(code, out);
}

inline void write_colon_escape(FILE *out) { write_escape(ESCAPE_COLON, out); }
inline void write_escape_3(FILE *out) { write_escape(ESCAPE_THREE, out); }
inline void write_escape_4(FILE *out) { write_escape(ESCAPE_FOUR, out); }

// The column goes out as one byte: callers hand only columns 0 to 255.
inline void write_tab_mark_set(int column, FILE *out) {
    write_escape(ESCAPE_TAB_MARK_SET, out);
    write_byte(TAB_MARK_SET_MARK, out);
    write_byte(column, out);
}

inline void write_tab_mark_clear(int32_t mark, int column, FILE *out) {
    write_escape(ESCAPE_TAB_MARK_CLEAR, out);
    write_byte((unsigned char)mark, out);
    write_byte(column, out);
}

#endif
