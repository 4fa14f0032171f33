// kinds.cpp - the kind table and the detection by header.
#include "host/kinds.h"

#include <stdint.h>
#include <stdlib.h>

#include <plumar/plumar.h>

const kind_info kinds[] = {
    {"v6", PLUMAR_ROW_V6, "Plumar 6"},
    {"v5", PLUMAR_ROW_V5, "Plumar 5"},
    {"v4", PLUMAR_ROW_V4, "Plumar 4"},
    {"v23", PLUMAR_ROW_V23_SINGLE, "Plumar 2/3 single file"},
    {"lig", PLUMAR_ROW_V23_CONTAINER, "Plumar 2/3 container file"},
};
const int kind_count = sizeof kinds / sizeof kinds[0];

namespace {

const int32_t LOWEST_VERSION_V6 = 512;
const int32_t LOWEST_VERSION_V5 = 113;
const int FIRST_BLOCK_TYPE = 1; // byte 0: also version 4's first mark
const int V4_SECOND_MARK = 20;  // byte 1

bool ends_in_lig(const std::string &name) {
    if (name.size() < 4) return false;
    std::string end = name.substr(name.size() - 4);
    for (char &c : end) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return end == ".LIG";
}

} // namespace

const kind_info *kind_of_row(int row) {
    for (const kind_info &k : kinds) {
        if (k.row == row) return &k;
    }
    return nullptr;
}

const kind_info *kind_by_name(const std::string &name) {
    for (const kind_info &k : kinds) {
        if (name == k.short_name) return &k;
    }
    char *end = nullptr;
    long row = strtol(name.c_str(), &end, 10);
    if (!name.empty() && *end == '\0' && row >= 1 && row <= kind_count) {
        return kind_of_row(static_cast<int>(row - 1));
    }
    return nullptr;
}

detection detect_kind(const unsigned char *head, size_t length, const std::string &name) {
    const kind_info &v6 = kinds[0], &v5 = kinds[1], &v4 = kinds[2], &v23 = kinds[3], &lig = kinds[4];
    bool first_mark = length >= 1 && head[0] == FIRST_BLOCK_TYPE;
    bool second_mark = length >= 2 && head[1] == V4_SECOND_MARK;
    std::string no_version_word = "the file ends before a version word";
    if (first_mark && length >= DETECTION_BYTES) {
        // The version word is signed: 32768 to 65535 read as below zero.
        int32_t version = static_cast<int16_t>(static_cast<uint16_t>(head[5] | (head[6] << 8)));
        std::string word = "first block of type 1, version word " + std::to_string(version);
        if (version >= LOWEST_VERSION_V6) return {&v6, word + " (512 or more)"};
        if (version >= LOWEST_VERSION_V5) return {&v5, word + " (113 to 511)"};
        no_version_word = "bytes 5 and 6 give " + std::to_string(version) + ", below 113 for a version word";
    }
    if (first_mark || second_mark) {
        std::string marks = first_mark && second_mark ? "byte 0 is 1 and byte 1 is 20"
                            : first_mark             ? "byte 0 is 1"
                                                     : "byte 1 is 20";
        return {&v4, first_mark ? marks + "; " + no_version_word : marks};
    }

    std::string marks = length == 0   ? "the file is empty"
                        : length == 1 ? "byte 0 is " + std::to_string(head[0]) + ", no byte 1"
                                      : "byte 0 is " + std::to_string(head[0]) + ", byte 1 is " +
                                            std::to_string(head[1]);
    marks = "no version 4, 5 or 6 marks (" + marks + ")";
    if (ends_in_lig(name)) return {&lig, marks + "; the name ends in .LIG"};
    return {&v23, marks + "; the name does not end in .LIG"};
}
