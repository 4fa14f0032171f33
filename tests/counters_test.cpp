// The line counters of a document far longer than any real one: they stop at
// the limit instead of overflowing, and everything below it is unchanged.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>

#include <plumar/plumar.h>

#include "tests/support/recording_kernel.h"

namespace {

struct limit_case {
    const char *name;
    converter_fn converter;
    std::vector<int> source;
};

std::vector<int> version_4(std::vector<int> body) {
    std::vector<int> bytes(140, 1);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

TEST(Counters, ColumnStopsAtTheLimit) {
    // The kernel answers a run of spaces with a column just below the limit;
    // three more characters follow on the same line.
    recording::setup near_limit;
    near_limit.column_after_spaces = INT32_MAX - 1;
    const limit_case cases[] = {
        {"version 4", convert_v4, version_4({65, 32, 66, 67, 68})},
        {"version 2/3 single", convert_v23_single, {65, 32, 66, 27, 56, 67}},
        {"version 2/3 container", convert_v23_container, {65, 32, 66, 27, 57, 67, 2, 68}},
    };
    for (const limit_case &c : cases) {
        SCOPED_TRACE(c.name);
        recording::run_result r = recording::convert(c.converter, c.source, near_limit);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.counters.column, INT32_MAX);
    }
}

// A source of `head`, then more spaces than a count holds, then `tail`.
// Made as it is read, so nothing of its size is ever stored.
struct long_spaces {
    std::vector<char> head;
    uint64_t spaces;
    std::vector<char> tail;
    uint64_t at = 0;
};

ssize_t read_long_spaces(void *cookie, char *buf, size_t n) {
    long_spaces *l = static_cast<long_spaces *>(cookie);
    const uint64_t spaces_at = l->head.size(), tail_at = spaces_at + l->spaces;
    size_t i = 0;
    for (; i < n && l->at < spaces_at; i++, l->at++) buf[i] = l->head[l->at];
    if (i < n && l->at < tail_at) {
        size_t k = static_cast<size_t>(std::min<uint64_t>(n - i, tail_at - l->at));
        memset(buf + i, ' ', k);
        i += k;
        l->at += k;
    }
    for (; i < n && l->at - tail_at < l->tail.size(); i++, l->at++) buf[i] = l->tail[l->at - tail_at];
    return static_cast<ssize_t>(i);
}

// Every space of a run longer than a count holds reaches the kernel: the
// full count first, then the rest before the next text byte. The fast loop
// for text counts the version 2/3 spaces here, the converter's own table
// those of version 4.
TEST(Counters, NoSpaceOfARunLongerThanACountIsLost) {
    const uint64_t spaces = static_cast<uint64_t>(INT32_MAX) + 5;
    struct spaces_case {
        const char *name;
        converter_fn converter;
        std::vector<char> head;
    } cases[] = {
        {"version 2/3 single, text runs", convert_v23_single, {'A'}},
        {"version 4, byte by byte", convert_v4_reference, [] {
             std::vector<char> h(140, 1);
             h.push_back('A');
             return h;
         }()},
    };
    for (const spaces_case &c : cases) {
        SCOPED_TRACE(c.name);
        long_spaces l{c.head, spaces, {'B'}};
        cookie_io_functions_t io{};
        io.read = read_long_spaces;
        FILE *in = fopencookie(&l, "r", io);
        ASSERT_NE(in, nullptr);
        static char in_buffer[1 << 16];
        setvbuf(in, in_buffer, _IOFBF, sizeof in_buffer);
        FILE *out = fopen("/dev/null", "wb");
        recording::begin();
        EXPECT_EQ(c.converter(in, out), 0);
        std::vector<std::string> log = recording::end();
        std::vector<std::string> spaces_calls;
        for (const std::string &line : log) {
            if (line.rfind("traitement_espaces", 0) == 0) spaces_calls.push_back(line);
        }
        EXPECT_EQ(spaces_calls, (std::vector<std::string>{"traitement_espaces(1,2147483647)",
                                                          "traitement_espaces(2147483647,5)"}));
        fclose(in);
        fclose(out);
    }
}

} // namespace
