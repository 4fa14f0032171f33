// v5_v6_bytes.h - Plumar version 5 and 6 documents, byte by byte.
//
// A document is a sequence of blocks: a type byte, a 16-bit little-endian
// length, then content. The first block (type 1) is the header; its content
// holds the version word at content bytes 2 and 3, that is at bytes 5 and 6
// of the document, signed, and the body starts right after that block, at
// offset length + 3. In the body, blocks of types 1 to 9 and 11 to 15 are
// skipped by their length, a text block (10) holds one text run closed by 0
// (its length is not used), the end block (0) ends the document, and a block
// of any other type is only its type and length.
//
// The two versions differ only in the lowest version word they take.
#ifndef PLUMAR_FORMATS_V5_V6_BYTES_H
#define PLUMAR_FORMATS_V5_V6_BYTES_H

#include <stddef.h>
#include <stdint.h>

#include "formats/byte_tables.h"

const int V56_FIRST_BLOCK_TYPE = 1;   // byte 0
const int V56_BLOCK_HEAD_BYTES = 3;   // a block's type byte and 16-bit length
const size_t V56_VERSION_WORD_AT = 5; // bytes 5 and 6, signed, low byte first
const size_t V56_HEADER_BYTES = V56_VERSION_WORD_AT + 2;
const int32_t V6_LOWEST_VERSION = 512; // 0x200
const int32_t V5_LOWEST_VERSION = 113; // 0x71, not 112

static_assert(V5_LOWEST_VERSION < V6_LOWEST_VERSION, "a version 6 word would be taken for version 5");

// Block types.
const int V56_END_BLOCK = 0;
const int V56_TEXT_BLOCK = 10;
const int V56_LAST_SKIPPED_BLOCK = 15; // 1 to 15, the text block apart: skipped by their length

enum block_content {
    BLOCK_ENDS,     // the end block: the document ends after its length
    BLOCK_SKIPPED,  // its content, as long as its length says, is skipped
    BLOCK_TEXT_RUN, // a text run closed by 0 follows its length
    BLOCK_BARE,     // nothing follows its length
};

constexpr block_content v56_block(int type) {
    return type == V56_END_BLOCK                ? BLOCK_ENDS
           : type == V56_TEXT_BLOCK             ? BLOCK_TEXT_RUN
           : type <= V56_LAST_SKIPPED_BLOCK     ? BLOCK_SKIPPED
                                                : BLOCK_BARE;
}

// A text run: text bytes and codes, each code followed by its operand bytes,
// which may hold any value, 0 included. Spaces are text here: this kind hands
// no runs of spaces to the kernel.
inline constexpr byte_rule V56_TEXT_RUN_ROWS[] = {
    {0, 0, ROLE_END},                          // the end of the run
    {1, 5, ROLE_DROPPED},
    {6, 6, ROLE_DROPPED, OPERANDS_FIXED, 1},
    {7, 9, ROLE_DROPPED},
    {10, 10, ROLE_CODE},                       // paragraph end
    {11, 11, ROLE_DROPPED, OPERANDS_FIXED, 1},
    {12, 12, ROLE_CODE},                       // page break
    {13, 13, ROLE_DROPPED},
    {14, 14, ROLE_DROPPED, OPERANDS_FIXED, 1},
    {15, 15, ROLE_DROPPED},
    {16, 16, ROLE_DROPPED, OPERANDS_FIXED, 6},  // skipped by the kernel
    {17, 22, ROLE_DROPPED},
    {23, 23, ROLE_DROPPED, OPERANDS_FIXED, 1},
    {24, 24, ROLE_DROPPED, OPERANDS_FIXED, 2},
    {25, 25, ROLE_CODE, OPERANDS_FIXED, 1},     // size code: the size
    {26, 26, ROLE_DROPPED},
    {27, 27, ROLE_CODE, OPERANDS_FIXED, 1},     // an attribute code
    {28, 28, ROLE_DROPPED, OPERANDS_FIXED, 2},  // 28 to 30: skipped by the kernel
    {29, 29, ROLE_DROPPED, OPERANDS_FIXED, 3},
    {30, 30, ROLE_DROPPED, OPERANDS_FIXED, 4},
    {31, 31, ROLE_DROPPED},
    {32, 91, ROLE_TEXT},
    {92, 92, ROLE_CODE},                       // a backslash
    {93, 158, ROLE_TEXT},
    {159, 159, ROLE_CODE},                     // a wide character of its own
    {160, 168, ROLE_TEXT},
    {169, 169, ROLE_CODE},                     // colon escape
    {170, 170, ROLE_CODE},                     // hyphen
    {171, 254, ROLE_TEXT},
    {255, 255, ROLE_CODE},                     // escape 4
};
inline constexpr byte_table V56_TEXT_RUN = table_of(V56_TEXT_RUN_ROWS);
const int V56_RUN_END = 0;

static_assert(V56_TEXT_RUN.complete, "every byte of a text run has one row");
static_assert(V56_TEXT_RUN.role(V56_RUN_END) == ROLE_END && count_role(V56_TEXT_RUN, ROLE_END) == 1,
              "a text run ends at its 0 alone");
static_assert(count_role(V56_TEXT_RUN, ROLE_SPACE) == 0, "spaces are text in a text run");
static_assert(V56_TEXT_RUN.operands(25) == 1 && V56_TEXT_RUN.operands(27) == 1,
              "a size code and an attribute code take the one byte they act on");

#endif
