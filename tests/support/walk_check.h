// walk_check.h - a kind's walk (formats/walks.h) and its converter's
// reference entry on the same bytes, for the tests and the fuzz target that
// hold the two together.
//
// For each kind, what both say of a document: whether its header is taken
// (the detection's header test against the converter's), where the source
// stands when the converter stops, and whether the document ends by its own
// end code or end block rather than by the end of the bytes. The converter
// says the last by what it does with one byte more: a document that ends
// itself is read no further, one that runs to the end of the bytes reads on.
#ifndef PLUMAR_TESTS_SUPPORT_WALK_CHECK_H
#define PLUMAR_TESTS_SUPPORT_WALK_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "formats/kinds.h"

namespace walk_check {

struct stop {
    bool taken = false;    // the header is the kind's (always for version 2/3)
    uint64_t position = 0; // where the source stands when the conversion ends
    bool ended = false;    // by the end code or the end block
    bool operator==(const stop &o) const {
        return taken == o.taken && (!taken || (position == o.position && ended == o.ended));
    }
};

std::string shown(const stop &s);

// The walk, fed `chunk` bytes at a time, weighing the first `weighed_limit`.
stop walk_stop(source_kind kind, const unsigned char *data, size_t size, size_t chunk, uint64_t weighed_limit);

// The same walk taking each byte through the table (byte_by_byte), fed all
// the bytes at once, against it: "" when the two find the same (where the
// converter stops, how the document ends, what the weighing counts, whether
// it is plain text), what differs otherwise.
std::string walks_differ(source_kind kind, const unsigned char *data, size_t size, size_t chunk,
                         uint64_t weighed_limit);

// The converter's reference entry with the kernel linked in, on a file
// holding the bytes (a seek past its end stands there, as on a host's file).
stop reference_stop(source_kind kind, const unsigned char *data, size_t size);

} // namespace walk_check

#endif
