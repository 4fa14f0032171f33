// host_streams.h - the streams a host may hand a converter.
//
// A host opens both streams itself, and each may be buffered in any way: the
// C library's own buffer, a small buffer of the host's (set with setvbuf),
// line-buffered or unbuffered, a memory stream or a cookie stream of the
// host's own, a source with a byte pushed back. Each kind here opens a stream
// of that sort holding given bytes, or taking a converter's output, and
// gives back what was written. A buffer of the host's own is followed by
// guard bytes that must stay as they were.
#ifndef PLUMAR_TESTS_HOST_STREAMS_H
#define PLUMAR_TESTS_HOST_STREAMS_H

#include <stddef.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

namespace host_streams {

enum class source_kind {
    file,                // tmpfile, the C library's buffer
    host_buffer_1,       // a host's one-byte buffer, fully buffered
    host_buffer_7,       // a host's seven-byte buffer, fully buffered
    host_buffer_64,      // a host's 64-byte buffer, fully buffered
    line_buffered,       // a host's 64-byte buffer, line-buffered
    unbuffered,          //
    memory,              // fmemopen
    cookie,              // fopencookie, read and seek
    pushed_back_same,    // the host read the first byte and pushed it back
    pushed_back_other,   // the host read another first byte and pushed this one back
};

enum class output_kind {
    file,                // tmpfile, the C library's buffer
    host_buffer_1,       // a host's one-byte buffer, fully buffered
    host_buffer_5,       // a host's five-byte buffer, fully buffered
    host_buffer_64,      // a host's 64-byte buffer, fully buffered
    line_buffered_64,    // a host's 64-byte buffer, line-buffered
    line_buffered,       // line-buffered, the C library's buffer
    unbuffered,          //
    memory_stream,       // open_memstream
    memory,              // fmemopen on a buffer of the host's
    cookie,              // fopencookie, write and seek
};

const char *name_of(source_kind k);
const char *name_of(output_kind k);

extern const source_kind every_source_kind[10];
extern const output_kind every_output_kind[10];

struct storage; // what a stream needs beside itself, and its guard bytes

struct source {
    FILE *f = nullptr;
    std::unique_ptr<storage> held;
    source(source_kind k, const std::vector<unsigned char> &bytes);
    ~source();
    source(const source &) = delete;
    source &operator=(const source &) = delete;
    bool guard_intact() const;
};

struct output {
    FILE *f = nullptr;
    std::unique_ptr<storage> held;
    output_kind kind;
    explicit output(output_kind k);
    ~output();
    output(const output &) = delete;
    output &operator=(const output &) = delete;
    // Flushes the stream and returns everything written to it.
    std::vector<unsigned char> bytes();
    bool guard_intact() const;
};

} // namespace host_streams

#endif
