// The frame's shared steps, with the recording kernel.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "tests/support/recording_kernel.h"
#include "tests/support/stream_bytes.h"

namespace {

using log_lines = std::vector<std::string>;

using test_stream::memory_output;

TEST(CommonSetup, ClearsCountersAndTabMarksAndTakesTheTable) {
    // Column, pending spaces and soft lines, in that order, start nonzero so that the zeros
    // checked below can only come from the setup.
    line_state = {3, 4, 5};
    recording::begin();
    conv_context ctx;
    FILE *in = recording::source_stream({65});
    EXPECT_TRUE(common_setup(&ctx, in));
    EXPECT_EQ(recording::end(), (log_lines{"init_format"}));
    EXPECT_EQ(line_state.column, 0);
    EXPECT_EQ(line_state.pending_spaces, 0);
    EXPECT_EQ(line_state.soft_lines, 0);
    for (int32_t mark : ctx.tab_marks) EXPECT_EQ(mark, 0); // the kernel left 7 in each
    EXPECT_EQ(ctx.char_table, ASC2INT);
    // The source is still at its first byte after the setup, so the conversion that follows misses
    // nothing.
    EXPECT_EQ(ftell(in), 0);
    fclose(in);
}

TEST(CommonSetup, RefusalStopsBeforeTheTabMarks) {
    recording::setup refuse;
    refuse.init_result = -2;
    recording::begin(refuse);
    conv_context ctx;
    FILE *in = recording::source_stream({65});
    EXPECT_FALSE(common_setup(&ctx, in));
    recording::end();
    // The 7 is the recording kernel's own fill: it survives because the tab marks are cleared only
    // after the kernel has accepted.
    EXPECT_EQ(ctx.tab_marks[0], 7);
    fclose(in);
}

TEST(FlushSpaces, NothingPendingCallsNothing) {
    memory_output m;
    recording::begin();
    conv_context ctx{};
    line_state = {4, 0, 0};
    flush_spaces(&ctx, m.out);
    EXPECT_EQ(recording::end(), log_lines{});
    EXPECT_EQ(line_state.column, 4);
}

TEST(FlushSpaces, HandsTheRunToTheKernelAndTakesItsColumn) {
    memory_output m;
    recording::begin();
    conv_context ctx{};
    line_state = {2, 3, 1};
    flush_spaces(&ctx, m.out);
    EXPECT_EQ(recording::end(), (log_lines{"traitement_espaces(2,3)"}));
    // The run starts at column 2 and is 3 wide, so the kernel answers 5; the soft line count is
    // not part of a flush and stays 1.
    EXPECT_EQ(line_state.column, 5);
    EXPECT_EQ(line_state.pending_spaces, 0);
    EXPECT_EQ(line_state.soft_lines, 1);
}

TEST(EmitChar, OneByteOrFourAndOneColumnEither) {
    struct emit_case {
        uint16_t entry;
        std::vector<int> bytes;
    };
    // An entry up to 0xFF goes out as that one byte. A larger one becomes 92, 32, then its high
    // and low bytes, so 0x2554 ends in 0x25, 0x54; 0x0100 is the smallest that takes this form.
    const emit_case cases[] = {
        {0x0041, {65}},
        {0x00E9, {233}},
        {0x2554, {92, 32, 0x25, 0x54}},
        {0x0100, {92, 32, 1, 0}},
    };
    for (const emit_case &c : cases) {
        memory_output m;
        uint16_t table[256] = {};
        table[130] = c.entry;
        line_state = {7, 0, 0};
        emit_char(table, 130, m.out);
        EXPECT_EQ(m.take_new(), c.bytes);
        EXPECT_EQ(line_state.column, 8);
    }
}

TEST(Counters, ColumnSaturatesAtTheLimit) {
    uint16_t table[256] = {};
    memory_output m;
    // One more column would overflow the signed counter, so it has to stay where it is.
    line_state = {INT32_MAX, 0, 0};
    emit_char(table, 65, m.out);
    EXPECT_EQ(line_state.column, INT32_MAX);
}

// A space that finds the count full hands the full count to the kernel
// first: no space is lost, however long the run.
TEST(Counters, FullSpaceCountGoesToTheKernel) {
    recording::begin();
    conv_context ctx;
    memory_output m;
    line_state = {5, INT32_MAX - 1, 0};
    // The first call fills the count to INT32_MAX without flushing; the second flushes it from
    // column 5, then counts its own space, which leaves 1 pending.
    count_space(&ctx, m.out);
    count_space(&ctx, m.out);
    EXPECT_EQ(recording::end(), (log_lines{"traitement_espaces(5,2147483647)"}));
    EXPECT_EQ(line_state.pending_spaces, 1);
    EXPECT_EQ(line_state.column, INT32_MAX); // what the recording kernel answers
}

} // namespace
