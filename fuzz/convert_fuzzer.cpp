// Fuzz target: one converter with our kernel on arbitrary bytes, and the text
// and HTML writers on what it wrote.
//
// Built once per converter (CONVERTER names the entry). Whatever the bytes,
// the converter must return 0 or -1, read no byte outside the source, write
// nothing outside its records and tab marks, and end; the writers must take
// its stream apart and write their whole form.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "converters/converters.h"
#include "writers/readable.h"

namespace {

// fmemopen wants a buffer it may treat as writable; the input is const.
FILE *open_copy(const void *data, size_t size, void **copy) {
    *copy = malloc(size + 1);
    if (*copy == nullptr) return nullptr;
    if (size != 0) memcpy(*copy, data, size);
    return fmemopen(*copy, size, "rb");
}

void write_out(const char *stream, size_t length, output_kind kind) {
    void *copy = nullptr;
    FILE *in = open_copy(stream, length, &copy);
    FILE *out = fopen("/dev/null", "wb");
    if (in != nullptr && out != nullptr && write_readable(in, out, kind, "fuzz") != READABLE_WRITTEN) abort();
    if (in != nullptr) fclose(in);
    if (out != nullptr) fclose(out);
    free(copy);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    void *copy = nullptr;
    FILE *in = open_copy(data, size, &copy);
    char *stream = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&stream, &length);
    if (in != nullptr && out != nullptr) {
        int32_t result = CONVERTER(in, out);
        if (result != 0 && result != -1) abort();
        if (ftell(in) > static_cast<long>(size)) abort();
        fflush(out);
        write_out(stream, length, output_kind::text);
        write_out(stream, length, output_kind::html);
    }
    if (in != nullptr) fclose(in);
    if (out != nullptr) fclose(out);
    free(stream);
    free(copy);
    return 0;
}
