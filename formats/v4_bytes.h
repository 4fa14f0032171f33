// v4_bytes.h - Plumar version 4 documents, byte by byte.
//
// A document opens with a 140-byte header of which two bytes say what it is:
// byte 0 is 1, or else byte 1 is 20. The body runs from offset 140 to the end
// of the file; no byte ends it (26, the end of a version 2/3 document, is
// text here). It is text bytes and codes, each code followed directly by its
// operand bytes, which may hold any value, codes included.
#ifndef PLUMAR_FORMATS_V4_BYTES_H
#define PLUMAR_FORMATS_V4_BYTES_H

#include <stddef.h>

#include "formats/byte_tables.h"

const int V4_FIRST_MARK = 1;   // byte 0; also the type of a version 5/6 first block
const int V4_SECOND_MARK = 20; // byte 1
const size_t V4_BODY_START = 140;

// The body. Spaces are counted and reach the kernel just before the next
// text byte.
inline constexpr byte_rule V4_BODY_ROWS[] = {
    {0, 1, ROLE_DROPPED},
    {2, 2, ROLE_CODE, OPERANDS_SUB_CODE},         // centring on, an embedded region, or a code of its own
    {3, 4, ROLE_DROPPED},
    {5, 5, ROLE_CODE},                            // centring off
    {6, 8, ROLE_TEXT},
    {9, 9, ROLE_CODE},                            // tab
    {10, 10, ROLE_CODE, OPERANDS_FIXED, 1},       // with a 0 after it, a paragraph end
    {11, 11, ROLE_DROPPED, OPERANDS_FIXED, 25},   // skipped by the kernel
    {12, 12, ROLE_DROPPED, OPERANDS_COUNTED},     // skipped by the kernel
    {13, 15, ROLE_TEXT},
    {16, 16, ROLE_DROPPED, OPERANDS_FIXED, 6},    // skipped by the kernel
    {17, 17, ROLE_DROPPED},
    {18, 22, ROLE_TEXT},
    {23, 23, ROLE_DROPPED, OPERANDS_FIXED, 1},
    {24, 24, ROLE_DROPPED, OPERANDS_FIXED, 2},
    {25, 25, ROLE_DROPPED, OPERANDS_FIXED, 1},
    {26, 26, ROLE_TEXT},
    {27, 27, ROLE_CODE, OPERANDS_FIXED, 1},       // an attribute or centring code
    {28, 28, ROLE_DROPPED, OPERANDS_FIXED, 2},
    {29, 29, ROLE_DROPPED, OPERANDS_FIXED, 3},    // skipped by the kernel
    {30, 30, ROLE_CODE, OPERANDS_FIXED, 4},       // soft line end, after the kernel skips its operands
    {31, 31, ROLE_TEXT},
    {32, 32, ROLE_SPACE},
    {33, 34, ROLE_TEXT},
    {35, 35, ROLE_CODE, OPERANDS_THROUGH, 35},    // '#' an embedded code, through its closing '#'
    {36, 91, ROLE_TEXT},
    {92, 92, ROLE_CODE},                          // a backslash
    {93, 253, ROLE_TEXT},
    {254, 254, ROLE_CODE},                        // escape 4
    {255, 255, ROLE_TEXT},
};
inline constexpr byte_table V4_BODY = table_of(V4_BODY_ROWS);

// An embedded region (2, 8) runs through the next soft line end and its
// operand bytes.
const int V4_REGION_END = 30;

static_assert(V4_BODY.complete, "every byte of a version 4 body has one row");
static_assert(count_role(V4_BODY, ROLE_END) == 0, "only the end of the file ends a version 4 body");
static_assert(V4_BODY.role(32) == ROLE_SPACE && count_role(V4_BODY, ROLE_SPACE) == 1, "the space alone is counted");

#endif
