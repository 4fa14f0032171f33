// document.h - Plumar documents built from a readable description.
//
// A description (docs/description.md) is read line by line into the bytes of
// one document: a head that comes once (the version 4, 5 and 6 headers), a
// body that may be repeated to make a large document, and a tail that comes
// once (the version 5/6 end block, the version 2/3 end byte 26).
#ifndef PLUMAR_TOOLS_PLUMAR_WRITE_DOCUMENT_H
#define PLUMAR_TOOLS_PLUMAR_WRITE_DOCUMENT_H

#include <stdint.h>

#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/kinds.h"

// "v6", "v5", "v4", "v23", "lig" (the kinds' short names); false for any
// other name.
bool kind_from_name(const std::string &name, source_kind *kind);

using byte_string = std::vector<unsigned char>;

struct document {
    source_kind kind = KIND_V6;
    int32_t version = 0; // versions 5 and 6: the header's version word
    byte_string body;
};

byte_string document_head(const document &doc);
byte_string document_tail(const document &doc);

// What is wrong with a description, and on which line (from 1).
struct description_error : std::runtime_error {
    int line;
    description_error(int at, const std::string &what) : std::runtime_error(what), line(at) {}
};

// Reads a whole description. A kind given here wins over the description's
// own .kind line; without either, the description is refused.
document read_description(std::istream &in, const source_kind *kind_given);

#endif
