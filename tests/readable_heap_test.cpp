// The reader and the writers allocate the same whatever the stream's size:
// every allocation of the process is counted while they run.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "tests/support/stream_bytes.h"
#include "writers/readable.h"
#include "tests/support/allocation_counter.h"

using allocation_counter::allocations;
using allocation_counter::counting;

namespace {

// A paragraph with every kind of code in it, to repeat.
std::string paragraph() {
    return test_stream::bytes_of({{92, 'A', 'B'}, "Bold <&> ", {92, 'A', 'I', 92, 'S', 0, 20}, "big",
                                  {92, 'a', 'B', 92, 32, 0x26, 0x3A, 92, 32, 0xD8, 0x3D, 92, 32, 0xDE, 0, 92, 92,
                                   10, 92, 'C', 92, 'L', 0, 4, 92, 'M', 0, 2, 9},
                                  "\xE9\x80 text", {92, 58, 92, 'm', 92, 'c', 92, 'a', 'I', 92, 'S', 0, 12, 13, 12,
                                                    1, 92, 'Z', 92, 128, 1, 5, 92, 'T', 0, 5, 0, 5, 0, 65}});
}

long allocations_writing(const std::string &bytes, output_kind kind, bool layout = false) {
    FILE *in = test_stream::file_holding(bytes);
    FILE *out = tmpfile();
    // Both streams have done their first read and write, and have their buffers.
    getc(in);
    rewind(in);
    putc('x', out);
    allocations = 0;
    counting = true;
    conversion_options options;
    options.form = &form_of(kind);
    options.layout = layout;
    int result = write_readable(in, out, options, "title");
    counting = false;
    EXPECT_EQ(result, READABLE_WRITTEN);
    fclose(in);
    fclose(out);
    return allocations;
}

TEST(ReadableHeap, AllocationsDoNotGrowWithTheStream) {
    std::string small, large;
    for (int i = 0; i < 10; i++) small += paragraph();
    while (large.size() < (4u << 20)) large += paragraph();
    for (output_kind kind : {output_kind::text, output_kind::html, output_kind::codes}) {
        SCOPED_TRACE(static_cast<int>(kind));
        long for_small = allocations_writing(small, kind);
        EXPECT_EQ(allocations_writing(large, kind), for_small);
        EXPECT_LE(for_small, 1); // the reader's buffers
    }
    long laid_out = allocations_writing(small, output_kind::text, true);
    EXPECT_EQ(allocations_writing(large, output_kind::text, true), laid_out);
    EXPECT_LE(laid_out, 1);
}

} // namespace
