// kinds.cpp - the kind table and the detection by header.
#include "formats/kinds.h"

#include <stdio.h>
#include <string.h>

// Maps a document's first bytes and file name to one row of this table, with a sentence saying
// what decided. The version 5/6 header test runs first, then the version 4 marks; the name counts
// only when both fail. The detection indexes the table by source_kind, so its rows must stay in
// enum order, while kind_of_row searches the row field.
const kind_info kinds[KIND_COUNT] = {
    {"v6", KIND_V6, "Plumar 6", KIND_V6, &V56_TEXT_RUN},
    {"v5", KIND_V5, "Plumar 5", KIND_V5, &V56_TEXT_RUN},
    {"v4", KIND_V4, "Plumar 4", KIND_V4, &V4_BODY},
    {"v23", KIND_V23, "Plumar 2/3 single file", KIND_V23, &V23_SINGLE},
    {"lig", KIND_LIG, "Plumar 2/3 container file", KIND_LIG, &V23_CONTAINER},
};

const kind_info *kind_of_row(int row) {
    for (const kind_info &k : kinds) {
        if (k.row == row) return &k;
    }
    return nullptr;
}

// Compares the last four characters, folding only ASCII a to z, so "a.lig" matches at index 1. The
// length test comes first because length - end is unsigned and would wrap for a shorter name, the
// empty one included.
bool is_container_name(const char *name) {
    const size_t end = sizeof LIG_NAME_END - 1;
    size_t length = strlen(name);
    if (length < end) return false;
    for (size_t i = 0; i < end; i++) {
        char c = name[length - end + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != LIG_NAME_END[i]) return false;
    }
    return true;
}

// Bytes 0 and 2 give 512, bytes 113 and 0 give 113; bytes 0 and 128 give -32768, which is below
// either lowest version.
int32_t v56_version_word(const unsigned char *head) {
    // Signed: the words 32768 to 65535 read as below zero.
    unsigned word = head[V56_VERSION_WORD_AT] | static_cast<unsigned>(head[V56_VERSION_WORD_AT + 1]) << 8;
    return static_cast<int16_t>(static_cast<uint16_t>(word));
}

// The length test must stay first: it keeps the version word from being read past a short head.
// There is no upper bound, so with version 5's lowest word this accepts version 6 too.
bool v56_header_taken(const unsigned char *head, size_t length, int32_t lowest_version) {
    return length >= V56_HEADER_BYTES && head[0] == V56_FIRST_BLOCK_TYPE && v56_version_word(head) >= lowest_version;
}

// A version 5/6 header passes this as well, since its byte 0 is 1, so detect_kind calls it only
// after v56_header_taken has failed.
bool v4_header_taken(const unsigned char *head, size_t length) {
    return (length >= 1 && head[0] == V4_FIRST_MARK) || (length >= 2 && head[1] == V4_SECOND_MARK);
}

detection detect_kind(const unsigned char *head, size_t length, const char *name) {
    detection d;
    char *r = d.reason;
    const size_t room = sizeof d.reason;
    bool first_mark = length >= 1 && head[0] == V4_FIRST_MARK;
    bool second_mark = length >= 2 && head[1] == V4_SECOND_MARK;
    if (v56_header_taken(head, length, V5_LOWEST_VERSION)) {
        int32_t version = v56_version_word(head);
        bool v6 = version >= V6_LOWEST_VERSION;
        d.kind = &kinds[v6 ? KIND_V6 : KIND_V5];
        if (v6) {
            snprintf(r, room, "first block of type %d, version word %d (%d or more)", V56_FIRST_BLOCK_TYPE,
                     static_cast<int>(version), static_cast<int>(V6_LOWEST_VERSION));
        } else {
            snprintf(r, room, "first block of type %d, version word %d (%d to %d)", V56_FIRST_BLOCK_TYPE,
                     static_cast<int>(version), static_cast<int>(V5_LOWEST_VERSION),
                     static_cast<int>(V6_LOWEST_VERSION - 1));
        }
        return d;
    }
    if (v4_header_taken(head, length)) {
        d.kind = &kinds[KIND_V4];
        int n = first_mark && second_mark
                    ? snprintf(r, room, "byte 0 is %d and byte 1 is %d", V4_FIRST_MARK, V4_SECOND_MARK)
                : first_mark ? snprintf(r, room, "byte 0 is %d", V4_FIRST_MARK)
                             : snprintf(r, room, "byte 1 is %d", V4_SECOND_MARK);
        if (!first_mark) return d;
        // Byte 0 is also a version 5/6 first block's type: why it is not one.
        size_t at = static_cast<size_t>(n);
        // A head of seven bytes or more gets here only with a word below 113, for example 112; a
        // shorter one has no complete word to print.
        if (length < V56_HEADER_BYTES) {
            snprintf(r + at, room - at, "; the file ends before a version word");
        } else {
            snprintf(r + at, room - at, "; bytes %d and %d give %d, below %d for a version word",
                     static_cast<int>(V56_VERSION_WORD_AT), static_cast<int>(V56_VERSION_WORD_AT + 1),
                     static_cast<int>(v56_version_word(head)), static_cast<int>(V5_LOWEST_VERSION));
        }
        return d;
    }
    int n = length == 0   ? snprintf(r, room, "no version 4, 5 or 6 marks (the file is empty)")
            : length == 1 ? snprintf(r, room, "no version 4, 5 or 6 marks (byte 0 is %d, no byte 1)", head[0])
                          : snprintf(r, room, "no version 4, 5 or 6 marks (byte 0 is %d, byte 1 is %d)", head[0],
                                     head[1]);
    // The second part overwrites the first's terminating null, so the first must fit in the
    // buffer: otherwise room - at would wrap.
    size_t at = static_cast<size_t>(n);
    bool container = is_container_name(name);
    d.kind = &kinds[container ? KIND_LIG : KIND_V23];
    snprintf(r + at, room - at, container ? "; the name ends in %s" : "; the name does not end in %s", LIG_NAME_END);
    return d;
}
