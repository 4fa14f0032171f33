// writers.h - what an output file holds: the form a conversion is written in.
//
// A writer is chosen per conversion. It runs the converter on the source and
// makes the bytes of the output file from what the converter writes; the
// host opens, checks and closes both streams around it. The stream writer
// hands the output stream to the converter as it is.
#ifndef PLUMAR_HOST_WRITERS_H
#define PLUMAR_HOST_WRITERS_H

#include <stdint.h>
#include <stdio.h>

#include "module/plumar.h"

struct output_writer {
    const char *name;      // how a user names the form
    const char *extension; // of the output files with -d, the dot included
    // Converts `in` with `convert`, writing to `out`; returns the
    // converter's result (0, -1 or -2).
    int32_t (*run)(converter_fn convert, FILE *in, FILE *out);
};

// The intermediate stream, byte for byte as the converter and the kernel wrote it.
extern const output_writer stream_writer;

#endif
