// A conversion allocates no heap memory: the converters with our kernel, with
// every allocation of the process counted while they run.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <vector>

#include <plumar/plumar.h>

#include "converters/converters.h"
#include "tests/support/allocation_counter.h"

using allocation_counter::allocations;
using allocation_counter::counting;

namespace {

struct heap_case {
    const char *name;
    converter_fn converter;
    std::vector<int> source;
};

// Byte 0 to 255 once each after a prefix, so every row of a kind's table runs;
// the 26 that ends a version 2/3 document comes last.
std::vector<int> every_byte_after(std::vector<int> prefix) {
    for (int b = 0; b < 256; b++) {
        if (b != 26) prefix.push_back(b);
    }
    prefix.push_back(26);
    return prefix;
}

TEST(NoHeap, ConversionsAllocateNothing) {
    std::vector<int> v6 = {1, 4, 0, 0, 0, 0, 2, 10, 0, 0};
    for (int b = 1; b < 256; b++) {
        v6.push_back(b);
        v6.push_back(65); // an operand for the codes that take one
    }
    v6.insert(v6.end(), {0, 3, 2, 0, 7, 7, 0, 0, 0});
    const heap_case cases[] = {
        {"version 6", convert_v6, v6},
        {"version 5 with bytes after the header", convert_v5, every_byte_after({1, 4, 0, 0, 0, 0, 2})},
        {"version 4", convert_v4, every_byte_after(std::vector<int>(140, 1))},
        // A ruler line first, then every byte but 26, which would end the document.
        {"version 2/3 single", convert_v23_single,
         every_byte_after({2, 0, 0, '!', '-', 'G', '.', 'D', 13, 0, 0, 65, 141, 0, 0, 32, 32, 66})},
        {"version 2/3 container", convert_v23_container,
         every_byte_after({2, 39, 0, 0, '!', 'G', 'D', 13, 0, 0, 2, 65, 230, 10, 0, 32, 67})},
    };
    static char in_buffer[BUFSIZ];
    static char out_buffer[BUFSIZ];
    for (const heap_case &c : cases) {
        SCOPED_TRACE(c.name);
        FILE *in = tmpfile();
        FILE *out = tmpfile();
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
        setvbuf(in, in_buffer, _IOFBF, sizeof in_buffer);
        setvbuf(out, out_buffer, _IOFBF, sizeof out_buffer);
        for (int b : c.source) fputc(b, in);
        rewind(in);
        allocations = 0;
        counting = true;
        int32_t result = c.converter(in, out);
        counting = false;
        EXPECT_EQ(result, 0);
        EXPECT_EQ(allocations, 0);
        EXPECT_GT(ftell(out), 0);
        fclose(in);
        fclose(out);
    }
}

} // namespace
