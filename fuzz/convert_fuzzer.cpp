// Fuzz target: one converter with our kernel on arbitrary bytes.
//
// Built once per converter (CONVERTER names the entry). Whatever the bytes,
// the converter must return 0 or -1, read no byte outside the source, write
// nothing outside its records and tab marks, and end.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "converters/converters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // fmemopen wants a buffer it may treat as writable; the input is const.
    void *copy = malloc(size + 1);
    if (copy == nullptr) return 0;
    if (size != 0) memcpy(copy, data, size);
    FILE *in = fmemopen(copy, size, "rb");
    char *text = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&text, &length);
    if (in != nullptr && out != nullptr) {
        int32_t result = CONVERTER(in, out);
        if (result != 0 && result != -1) abort();
        if (ftell(in) > static_cast<long>(size)) abort();
    }
    if (in != nullptr) fclose(in);
    if (out != nullptr) fclose(out);
    free(text);
    free(copy);
    return 0;
}
