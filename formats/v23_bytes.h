// v23_bytes.h - Plumar version 2/3 documents, single files and container files,
// byte by byte.
//
// Neither kind has a header: a document is a stream of text bytes and codes
// from its first byte, ended by a 26 or by the end of the file. Spaces are
// counted and reach the kernel just before the next text byte. Both carry
// their margins and tab stops in ruler lines (a 2 opens one in a single
// file, a 2 and a 39 in a container file), switch bold and underline with
// escape codes (27 and a code byte) and hold embedded codes between two 35s.
// A container file is told from a single file by its name alone: it ends in
// .LIG (kinds.h).
#ifndef PLUMAR_FORMATS_V23_BYTES_H
#define PLUMAR_FORMATS_V23_BYTES_H

#include "formats/byte_tables.h"

const int V23_END_CODE = 26;
const int V23_PARAGRAPH_END = 13;

// A ruler line, after its opener: two bytes not looked at, one character per
// column, a 13, two bytes not looked at.
const int RULER_LINE_LEAD = 2;
const int RULER_LINE_END = 13;
const int RULER_LINE_TAIL = 2;
// In container files a ruler line opens with a 2 and this byte; a 2 before any
// other byte is a secondary-margin mark.
const int CONTAINER_RULER_OPENER = 39; // '\''

inline constexpr byte_rule V23_SINGLE_ROWS[] = {
    {0, 1, ROLE_DROPPED},
    {2, 2, ROLE_CODE, OPERANDS_RULER_LINE},    // a ruler line
    {3, 12, ROLE_DROPPED},
    {13, 13, ROLE_CODE, OPERANDS_FIXED, 1},    // paragraph end, and a byte dropped
    {14, 24, ROLE_DROPPED},
    {25, 25, ROLE_CODE},                       // page break
    {26, 26, ROLE_END},                        // the end of the document
    {27, 27, ROLE_CODE, OPERANDS_FIXED, 1},    // escape code: its code byte
    {28, 31, ROLE_DROPPED},
    {32, 32, ROLE_SPACE},
    {33, 34, ROLE_TEXT},
    {35, 35, ROLE_CODE, OPERANDS_THROUGH, 35}, // '#' an embedded code, through its closing '#'
    {36, 91, ROLE_TEXT},
    {92, 92, ROLE_CODE},                       // a backslash
    {93, 140, ROLE_TEXT},
    {141, 141, ROLE_CODE, OPERANDS_FIXED, 2},  // soft line end, two bytes dropped (then the spaces after it)
    {142, 168, ROLE_TEXT},
    {169, 169, ROLE_CODE},                     // colon escape
    {170, 255, ROLE_TEXT},
};
inline constexpr byte_table V23_SINGLE = table_of(V23_SINGLE_ROWS);

inline constexpr byte_rule V23_CONTAINER_ROWS[] = {
    {0, 1, ROLE_DROPPED},
    {2, 2, ROLE_CODE, OPERANDS_RULER_IF, CONTAINER_RULER_OPENER}, // a ruler line, or a secondary-margin mark
    {3, 9, ROLE_DROPPED},
    {10, 10, ROLE_CODE, OPERANDS_FIXED, 1},    // line break, a byte dropped (then the spaces after it)
    {11, 12, ROLE_DROPPED},
    {13, 13, ROLE_CODE, OPERANDS_FIXED, 2},    // paragraph end, and two bytes dropped
    {14, 24, ROLE_DROPPED},
    {25, 25, ROLE_CODE},                       // page break
    {26, 26, ROLE_END},                        // the end of the document
    {27, 27, ROLE_CODE, OPERANDS_FIXED, 1},    // escape code: its code byte
    {28, 31, ROLE_DROPPED},
    {32, 32, ROLE_SPACE},
    {33, 34, ROLE_TEXT},
    {35, 35, ROLE_CODE, OPERANDS_THROUGH, 35}, // '#' an embedded code, through its closing '#'
    {36, 91, ROLE_TEXT},
    {92, 92, ROLE_CODE},                       // a backslash
    {93, 168, ROLE_TEXT},
    {169, 169, ROLE_CODE, OPERANDS_FIXED, 2},  // colon escape and line end, two bytes dropped (then the spaces)
    {170, 229, ROLE_TEXT},
    {230, 230, ROLE_CODE},                     // stands for '('
    {231, 255, ROLE_TEXT},
};
inline constexpr byte_table V23_CONTAINER = table_of(V23_CONTAINER_ROWS);

static_assert(V23_SINGLE.complete && V23_CONTAINER.complete, "every byte of a version 2/3 document has one row");
static_assert(V23_SINGLE.role(V23_END_CODE) == ROLE_END && count_role(V23_SINGLE, ROLE_END) == 1 &&
                  V23_CONTAINER.role(V23_END_CODE) == ROLE_END && count_role(V23_CONTAINER, ROLE_END) == 1,
              "a version 2/3 document ends at its 26 alone");
static_assert(V23_SINGLE.role(32) == ROLE_SPACE && count_role(V23_SINGLE, ROLE_SPACE) == 1 &&
                  V23_CONTAINER.role(32) == ROLE_SPACE && count_role(V23_CONTAINER, ROLE_SPACE) == 1,
              "the space alone is counted");

#endif
