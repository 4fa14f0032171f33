// kinds.h - the document kinds, and how a document's first bytes and its
// name tell them apart.
//
// Each kind is one row of the module's catalogue. A document's kind comes
// from its first bytes and its name alone, before any converter runs, and
// the detection can say which of them decided:
//
//   1. first block of type 1 (byte 0 is 1) whose version word (bytes 5 and 6,
//      signed, low byte first) is 512 or more: version 6;
//   2. the same with a version word of 113 or more: version 5;
//   3. byte 0 is 1, or byte 1 is 20: version 4;
//   4. otherwise version 2/3: a container file when the name ends in .LIG,
//      in any case, a single file otherwise.
//
// A version 5 or 6 document also has byte 0 at 1, so those are tested first.
// Each kind's header test here is the one its converter makes: a document
// the detection takes for version 4, 5 or 6 is one that kind's converter
// accepts (the tests and the fuzz target for the walks hold them together).
#ifndef PLUMAR_FORMATS_KINDS_H
#define PLUMAR_FORMATS_KINDS_H

#include <stddef.h>
#include <stdint.h>

#include "formats/byte_tables.h"
#include "formats/v23_bytes.h"
#include "formats/v4_bytes.h"
#include "formats/v5_v6_bytes.h"

// The kinds, in the order of the module's catalogue rows (PLUMAR_ROW_V6 to
// PLUMAR_ROW_V23_CONTAINER, which the host holds them to where it sees the
// module's header).
enum source_kind : int { KIND_V6, KIND_V5, KIND_V4, KIND_V23, KIND_LIG, KIND_COUNT };

struct kind_info {
    const char *short_name; // v6, v5, v4, v23, lig
    int row;                // the catalogue row, from 0
    const char *title;      // "Plumar 6", "Plumar 2/3 single file"
    source_kind id;
    const byte_table *body; // what each byte of its body (a version 5/6 text run) is
};

extern const kind_info kinds[KIND_COUNT];
const int kind_count = KIND_COUNT;

// The kind of a catalogue row, or null when there is no such row.
const kind_info *kind_of_row(int row);

// A container file's name ends so, in any case.
const char LIG_NAME_END[] = ".LIG";
bool is_container_name(const char *name);

// The header tests of versions 5 and 6 (with the lowest version word of
// each) and of version 4, on the first `length` bytes of a document.
int32_t v56_version_word(const unsigned char *head); // needs V56_HEADER_BYTES
bool v56_header_taken(const unsigned char *head, size_t length, int32_t lowest_version);
bool v4_header_taken(const unsigned char *head, size_t length);

// The bytes the detection looks at.
const size_t DETECTION_BYTES = V56_HEADER_BYTES;

struct detection {
    const kind_info *kind;
    char reason[160]; // which header fields decided, and the name
};

// `head` holds the first `length` bytes of the document (fewer than
// DETECTION_BYTES when it is shorter); `name` is its file name, empty for
// standard input.
detection detect_kind(const unsigned char *head, size_t length, const char *name);

static_assert(V56_TEXT_RUN.role(92) == ROLE_CODE && V4_BODY.role(92) == ROLE_CODE &&
                  V23_SINGLE.role(92) == ROLE_CODE && V23_CONTAINER.role(92) == ROLE_CODE,
              "a backslash is a code in every kind: the stream's escapes open with it");
static_assert(V4_FIRST_MARK == V56_FIRST_BLOCK_TYPE, "version 4's first mark is a version 5/6 first block's type");

#endif
