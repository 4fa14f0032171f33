// Fuzz target: every kind's walk (formats/walks.h) against its converter's
// reference entry, with our kernel, on arbitrary bytes.
//
// Whatever the bytes, for each kind: the detection's header test takes them
// exactly when the kind's converter does, and where it does, the walk stops
// where the converter leaves the source and says as the converter does
// whether the document ended by its end code or end block. The walk is fed
// in chunks and weighs a start whose sizes come from the input, so that the
// chunks' ends and the end of the weighing fall anywhere. The kind the
// detection picks is one its converter takes, and no kind tested before it
// takes. The walks, which pass over what needs no look, find what they find
// taking each byte through the table.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "formats/kinds.h"
#include "formats/walks.h"
#include "tests/support/walk_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t chunk = 1 + size % 13;
    uint64_t weighed = size % 5 == 0 ? WEIGHED_BYTES : size % 29;
    walk_check::stop reference[KIND_COUNT];
    for (int k = 0; k < KIND_COUNT; k++) {
        source_kind kind = static_cast<source_kind>(k);
        reference[k] = walk_check::reference_stop(kind, data, size);
        if (!(walk_check::walk_stop(kind, data, size, chunk, weighed) == reference[k])) abort();
        if (!walk_check::walks_differ(kind, data, size, chunk, weighed).empty()) abort();
    }
    const kind_info *detected = detect_kind(data, size < DETECTION_BYTES ? size : DETECTION_BYTES, "").kind;
    for (int k = 0; k <= detected->id && k <= KIND_V4; k++) {
        if (reference[k].taken != (k == detected->id)) abort();
    }
    return 0;
}
