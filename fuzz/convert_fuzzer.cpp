// Fuzz target: one converter with our kernel on arbitrary bytes, held against
// its reference entry, and the text and HTML writers on what it wrote.
//
// Built once per converter (CONVERTER names the entry, REFERENCE its byte by
// byte reference). Whatever the bytes, the converter must return 0 or -1,
// read no byte outside the source, write nothing outside its records and tab
// marks, and end; on file streams, whose buffers the fast loop for text
// copies between, it must write what the reference writes on memory streams
// and leave the source at the same place; the writers must take its stream
// apart and write their whole form.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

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

// A file stream on a memory file of its own, holding `data`, standing at
// its start. Some inputs get small buffers, so that the text runs cross the
// buffers' ends.
FILE *file_stream(int fd, const void *data, size_t size, const char *mode, size_t buffer) {
    if (ftruncate(fd, 0) != 0 || (size != 0 && pwrite(fd, data, size, 0) != (ssize_t)size)) abort();
    lseek(fd, 0, SEEK_SET);
    FILE *f = fdopen(dup(fd), mode);
    if (f == nullptr) abort();
    if (buffer != 0) setvbuf(f, nullptr, _IOFBF, buffer);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    void *copy = nullptr;
    FILE *in = open_copy(data, size, &copy);
    char *stream = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&stream, &length);
    if (in != nullptr && out != nullptr) {
        int32_t result = REFERENCE(in, out);
        if (result != 0 && result != -1) abort();
        if (ftell(in) > static_cast<long>(size)) abort();
        fflush(out);

        static int in_fd = memfd_create("fuzz-source", 0);
        static int out_fd = memfd_create("fuzz-output", 0);
        size_t buffer = size % 3 == 0 ? 1 + size % 17 : 0;
        FILE *file_in = file_stream(in_fd, data, size, "rb", buffer);
        FILE *file_out = file_stream(out_fd, nullptr, 0, "w+b", buffer == 0 ? 0 : 1 + size % 11);
        if (CONVERTER(file_in, file_out) != result || ftell(file_in) != ftell(in)) abort();
        fflush(file_out);
        off_t written = lseek(out_fd, 0, SEEK_END);
        if (written != (off_t)length) abort();
        char *fast = static_cast<char *>(malloc(length + 1));
        if (length != 0 && pread(out_fd, fast, length, 0) != (ssize_t)length) abort();
        if (length != 0 && memcmp(fast, stream, length) != 0) abort();
        free(fast);
        fclose(file_in);
        fclose(file_out);

        write_out(stream, length, output_kind::text);
        write_out(stream, length, output_kind::html);
    }
    if (in != nullptr) fclose(in);
    if (out != nullptr) fclose(out);
    free(stream);
    free(copy);
    return 0;
}
