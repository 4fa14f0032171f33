// writers.cpp - the output writers.
#include "host/writers.h"

namespace {

int32_t write_stream(converter_fn convert, FILE *in, FILE *out) { return convert(in, out); }

} // namespace

const output_writer stream_writer = {"stream", ".stream", write_stream};
