// The line counters of a document far longer than any real one: they stop at
// the limit instead of overflowing, and everything below it is unchanged.
#include <gtest/gtest.h>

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

} // namespace
