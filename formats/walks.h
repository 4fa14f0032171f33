// walks.h - how far a converter reads a document, found without converting
// it, and what the identification weighs on the way.
//
// A walk goes over a document's bytes as its kind's tables say, far enough
// to tell the codes from their operands, and stops where that kind's
// converter stops: at the end code (version 2/3), after the end block
// (versions 5 and 6), or at the end of the bytes. It is fed a chunk at a
// time, so that no document is held whole, and holds nothing but counters.
// Where a walk need not look at each byte (a run of text, the bytes a code
// takes, a ruler line) it passes over them at once, sixteen bytes at a time
// where the machine can; with byte_by_byte it takes each through the table,
// the reference the tests and the fuzz target hold the passes to.
//
// Version 4 needs no walk: no byte ends its body, so its converter reads to
// the end of the file, from V4_BODY_START.
#ifndef PLUMAR_FORMATS_WALKS_H
#define PLUMAR_FORMATS_WALKS_H

#include <stddef.h>
#include <stdint.h>

#include "formats/byte_tables.h"

// A version 2/3 document's start says enough for the weighing: past these
// bytes the walk goes on only to find where the document ends.
const size_t WEIGHED_BYTES = 16 * 1024;

struct v23_walk {
    bool container = false;               // set before the first feed
    uint64_t weighed_limit = WEIGHED_BYTES; // likewise
    bool byte_by_byte = false;            // likewise

    void feed(const unsigned char *data, size_t length);

    uint64_t position = 0; // the bytes read: where the converter stands after them
    bool done = false;     // the end code was read; nothing after it is
    bool end_code = false;
    uint64_t body = 0; // bytes before the end code, when there is one

    // What was weighed, at the start: codes and text bytes (not the bytes
    // that codes take after them, ruler lines and embedded codes), those of
    // them that mean nothing, the paragraph ends, and the longest stretch
    // without one.
    size_t weighed = 0;
    size_t unused = 0;
    size_t paragraph_ends = 0;
    size_t longest_without_end = 0;

    // Whether every byte read is plain text: characters of the kind, spaces,
    // tabs and backslashes in lines that end in CR LF or LF, and at most a
    // 26 as the last byte, with at least one character. Such a file holds no
    // code of the kind at all: no ruler line, no escape code, no soft line
    // end, no embedded code.
    bool plain_text() const { return plain && characters > 0; }

    // Where the walk stands in the document: its own.
    enum phase_kind { NORMAL, COUNT, THROUGH, RULER, RULER_OPEN };
    phase_kind phase = NORMAL;
    uint64_t skip = 0;   // bytes a code still takes after it
    int closing = 0;     // THROUGH: the byte that closes it; RULER_OPEN: the byte that opens a ruler line
    bool weighing = true;
    size_t since_end = 0;
    bool plain = true, after_cr = false, after_eof = false;
    size_t characters = 0;

  private:
    void code(const byte_table &t, unsigned char b);
    void see_plain(const byte_table &t, unsigned char b);
};

// The block walk of a version 5/6 document, from its first byte: whether an
// end block closes it and whether a text run holds anything.
struct v56_walk {
    bool byte_by_byte = false; // set before the first feed

    void feed(const unsigned char *data, size_t length);

    uint64_t position = 0;
    bool end_block = false; // read, with its length: nothing after it is
    bool any_text = false;  // a text run holds a byte other than its closing 0

    // Where the converter stands after the bytes fed: past them when the body
    // starts beyond them, since the converter seeks to the body's start.
    uint64_t stop_position() const {
        return phase == BEFORE_BODY && body_start > position ? body_start : position;
    }

    // Where the walk stands in the document: its own.
    enum phase_kind { HEADER, BEFORE_BODY, TYPE, LENGTH_LOW, LENGTH_HIGH, TEXT_RUN, FINISHED };
    phase_kind phase = HEADER;
    uint64_t body_start = 0;
    uint64_t skip = 0;
    int block = 0;
    size_t length = 0;

  private:
    void step(unsigned char b);
};

#endif
