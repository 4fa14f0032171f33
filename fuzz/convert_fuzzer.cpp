// Fuzz target: one converter with our kernel on arbitrary bytes, held against
// its reference entry, and the text and HTML writers on what it wrote.
//
// Built once per converter (CONVERTER names the entry, REFERENCE its byte by
// byte reference). Whatever the bytes, the converter must return 0 or -1,
// read no byte outside the source, write nothing outside its records and tab
// marks, and end; on file streams, whose buffers the fast loop for text
// copies between, it must write what the reference writes on memory streams
// and leave the source at the same place, both with our kernel's promise of
// the single space taken (the loop writes those spaces) and set aside (they
// go to the kernel); the writers must take its stream apart and write their
// whole form.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include <plumar/plumar.h>

#include "converters/converters.h"
#include "frame/kernel_promises.h"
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
// its start, with a buffer of `buffer` bytes (0: the C library's).
FILE *file_stream(int fd, const void *data, size_t size, const char *mode, size_t buffer) {
    if (ftruncate(fd, 0) != 0 || (size != 0 && pwrite(fd, data, size, 0) != (ssize_t)size)) abort();
    lseek(fd, 0, SEEK_SET);
    FILE *f = fdopen(dup(fd), mode);
    if (f == nullptr) abort();
    if (buffer != 0) setvbuf(f, nullptr, _IOFBF, buffer);
    return f;
}

// Converts `data` on file streams with the given entry: its result, its
// output and where it left the source.
struct file_run {
    int32_t result;
    long source_position;
    std::vector<char> written;
};

file_run run_on_files(converter_fn convert, const uint8_t *data, size_t size, size_t in_buffer,
                      size_t out_buffer) {
    static int in_fd = memfd_create("fuzz-source", 0);
    static int out_fd = memfd_create("fuzz-output", 0);
    FILE *in = file_stream(in_fd, data, size, "rb", in_buffer);
    FILE *out = file_stream(out_fd, nullptr, 0, "w+b", out_buffer);
    file_run r;
    r.result = convert(in, out);
    r.source_position = ftell(in);
    fflush(out);
    r.written.resize((size_t)lseek(out_fd, 0, SEEK_END));
    if (!r.written.empty() && pread(out_fd, r.written.data(), r.written.size(), 0) != (ssize_t)r.written.size())
        abort();
    fclose(in);
    fclose(out);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    void *copy = nullptr;
    FILE *in = open_copy(data, size, &copy);
    char *stream = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&stream, &length);
    if (in != nullptr && out != nullptr) {
        // On memory streams, which cannot seek past their end: nothing outside
        // the source is read.
        int32_t result = CONVERTER(in, out);
        if (result != 0 && result != -1) abort();
        if (ftell(in) > static_cast<long>(size)) abort();
        fflush(out);

        // On file streams, the reference and the fast loop for text, some
        // inputs with small buffers so that the text runs cross their ends.
        file_run reference = run_on_files(REFERENCE, data, size, 0, 0);
        size_t buffer = size % 3 == 0 ? 1 + size % 17 : 0;
        const kernel_promises ours = kernel_promised;
        if (!ours.plain_single_space) abort(); // our kernel's promise was not taken
        for (bool promised : {true, false}) {
            kernel_promised.plain_single_space = promised;
            file_run fast = run_on_files(CONVERTER, data, size, buffer, buffer == 0 ? 0 : 1 + size % 11);
            if (fast.result != reference.result || fast.source_position != reference.source_position ||
                fast.written != reference.written)
                abort();
        }
        kernel_promised = ours;

        write_out(stream, length, output_kind::text);
        write_out(stream, length, output_kind::html);
    }
    if (in != nullptr) fclose(in);
    if (out != nullptr) fclose(out);
    free(stream);
    free(copy);
    return 0;
}
