// kinds.h - the document kinds the host tells apart, and how it tells them.
//
// Each kind is one row of the module's catalogue. The host picks a document's
// kind from its first bytes and its name alone, before any converter runs,
// and can say which of them decided:
//
//   1. first block of type 1 (byte 0 is 1) whose version word (bytes 5 and 6,
//      signed, low byte first) is 512 or more: version 6;
//   2. the same with a version word of 113 or more: version 5;
//   3. byte 0 is 1, or byte 1 is 20: version 4;
//   4. otherwise version 2/3: a container file when the name ends in .LIG,
//      in any case, a single file otherwise.
//
// A version 5 or 6 document also has byte 0 at 1, so those are tested first.
#ifndef PLUMAR_HOST_KINDS_H
#define PLUMAR_HOST_KINDS_H

#include <stddef.h>

#include <string>

struct kind_info {
    const char *short_name; // v6, v5, v4, v23, lig
    int row;                // the catalogue row, from 0
    const char *title;      // "Plumar 6", "Plumar 2/3 single file"
};

extern const kind_info kinds[];
extern const int kind_count;

// The kind of a catalogue row, or null when the host knows no such row.
const kind_info *kind_of_row(int row);

// The kind that --kind names: a short name or a row number from 1. Null
// for anything else.
const kind_info *kind_by_name(const std::string &name);

// The bytes the detection looks at.
const size_t DETECTION_BYTES = 7;

struct detection {
    const kind_info *kind;
    std::string reason; // which header fields decided
};

// `head` holds the first `length` bytes of the document (fewer than
// DETECTION_BYTES when it is shorter); `name` is its file name, empty for
// standard input.
detection detect_kind(const unsigned char *head, size_t length, const std::string &name);

#endif
