// identify.h - what a file is, how sure the host is of it, and what looks wrong.
//
// The kind comes from the first bytes and the name (kinds.h). Beyond that the
// host reads the whole file once, a chunk at a time, holding none of it:
//   - a file without Plumar marks that starts with another format's
//     signature (a Word 97 compound file, RTF, PDF, ZIP, an image, a
//     program) is not a Plumar document at all;
//   - a version 2/3 document has no header, so its content is weighed: the
//     share of bytes that are text or codes of its kind, its paragraph ends,
//     its end code 26. It is likely or unlikely, with the reason;
//   - a version 5/6 document whose blocks run out without an end block, a
//     version 2/3 document without its end code, and a document with an
//     empty body are warned about: such files are often cut short.
#ifndef PLUMAR_HOST_IDENTIFY_H
#define PLUMAR_HOST_IDENTIFY_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "host/kinds.h"

enum class certainty {
    certain,  // a first block with a version 5 or 6 word
    likely,   // version 4 marks, or a version 2/3 document by its content
    unlikely, // taken for version 2/3, but its content says otherwise
    forced,   // --kind said so
    none      // not a Plumar document
};

// "certain", "likely", "unlikely", "forced", "none".
const char *certainty_name(certainty how);

struct identification {
    const kind_info *kind = nullptr; // null when not a Plumar document
    certainty how = certainty::none;
    std::string reason;
    std::vector<std::string> warnings;
};

// The identification of a whole file held in `data`; `name` is its name,
// empty when it has none. With `forced`, the kind is that one, and the
// warnings are those of that kind.
identification identify_bytes(const unsigned char *data, size_t length, const std::string &name,
                              const kind_info *forced);

// A source as the manifest records it.
struct examined_source {
    identification found;
    uint64_t size = 0;   // UINT64_MAX when not known (a pipe longer than a chunk)
    std::string sha256; // empty when not asked for, or not known
};

// Reads `in` from where it stands to its end to identify it, hashing all of
// it when `hash` is set (`sha256` stays empty
// otherwise). False, with errno's value in `error`, on a read error; the
// stream is not put back. With `read_again` (the caller goes back to the
// start to convert it), a stream whose length cannot be told and that is
// longer than one chunk is read no further than that chunk, within what a
// source that cannot seek keeps (SEEKABLE_HEAD): its size is UINT64_MAX and
// its `sha256` empty.
bool examine_stream(FILE *in, const std::string &name, const kind_info *forced, bool hash, bool read_again,
                    examined_source *result, int *error);

#endif
