// Version 5 and 6 documents, with the recording kernel.
#include <gtest/gtest.h>

#include "tests/support/recording_kernel.h"

namespace {

using log_lines = std::vector<std::string>;

// A header with first block length 4 and version word 512, then the body.
std::vector<int> document(std::vector<int> body) {
    std::vector<int> bytes = {1, 4, 0, 0, 0, 0, 2};
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// A document holding one text block with this run, then an end block.
std::vector<int> with_run(std::vector<int> run) {
    std::vector<int> body = {10, 0, 0};
    body.insert(body.end(), run.begin(), run.end());
    body.insert(body.end(), {0, 0, 0, 0});
    return document(body);
}

// The log after the set-up and the first ruler.
log_lines body_log(const recording::run_result &r) {
    return recording::log_after(r, {"init_format", "pose_regle(5,5,65,1)"});
}

struct header_case {
    std::vector<int> source;
    int32_t v5;
    int32_t v6;
};

TEST(V5V6Header, VersionWordAndMarks) {
    const header_case cases[] = {
        {{1, 4, 0, 0, 0, 113, 0, 0, 0, 0}, 0, -1},  // 113: version 5 only
        {{1, 4, 0, 0, 0, 112, 0, 0, 0, 0}, -1, -1}, // 112: neither
        {{1, 4, 0, 0, 0, 255, 1, 0, 0, 0}, 0, -1},  // 511
        {{1, 4, 0, 0, 0, 0, 2, 0, 0, 0}, 0, 0},     // 512
        {{1, 4, 0, 0, 0, 255, 127, 0, 0, 0}, 0, 0}, // 32767
        {{1, 4, 0, 0, 0, 0, 128, 0, 0, 0}, -1, -1}, // -32768
        {{1, 4, 0, 0, 0, 255, 255, 0, 0, 0}, -1, -1}, // -1
        {{2, 4, 0, 0, 0, 0, 2, 0, 0, 0}, -1, -1},   // first block not of type 1
        {{}, -1, -1},                               // empty
        {{1}, -1, -1},                              // ends before the length
        {{1, 4, 0, 0}, -1, -1},                     // ends before the version word
        {{1, 4, 0, 0, 0, 0}, -1, -1},               // ends inside the version word
        {{1, 4, 0, 0, 0, 0, 2}, 0, 0},              // a header alone: end of input is the end
    };
    for (const header_case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.source));
        recording::run_result v5 = recording::convert(convert_v5, c.source);
        recording::run_result v6 = recording::convert(convert_v6, c.source);
        EXPECT_EQ(v5.result, c.v5);
        EXPECT_EQ(v6.result, c.v6);
        // The ruler is laid before the header is read, and nothing else is written.
        EXPECT_EQ(v6.log, (log_lines{"init_format", "pose_regle(5,5,65,1)"}));
    }
}

TEST(V5V6Header, RefusalReadsAndWritesNothing) {
    recording::setup refuse;
    refuse.init_result = -2;
    std::vector<int> source = document({0, 0, 0});
    recording::run_result r = recording::convert(convert_v6, source, refuse);
    EXPECT_EQ(r.result, -2);
    EXPECT_EQ(r.log, (log_lines{"init_format"}));
    EXPECT_EQ(r.source_left, static_cast<long>(source.size()));
}

TEST(V5V6Header, SeekIsAbsoluteFromTheFirstBlockLength) {
    // Length 0: the body starts at offset 3, inside the header. There the
    // bytes 10, 0, 0 read as a text block whose length is the version word.
    recording::run_result r = recording::convert(convert_v6, {1, 0, 0, 10, 0, 0, 2, 65, 0});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(body_log(r), (log_lines{"out 65"}));
    // Length 9: two bytes of the first block after the version word are skipped.
    r = recording::convert(convert_v6, {1, 9, 0, 0, 0, 0, 2, 7, 7, 7, 7, 7, 10, 0, 0, 66, 0});
    EXPECT_EQ(body_log(r), (log_lines{"out 66"}));
}

struct body_case {
    const char *name;
    std::vector<int> body;
    log_lines log;
    long left = 0; // source bytes after the end
};

TEST(V5V6Blocks, Walk) {
    const body_case cases[] = {
        {"end block only", {0, 0, 0}, {}},
        {"text block", {10, 5, 0, 65, 32, 66, 10, 0, 0, 0, 0}, {"out 65 32 66 13"}},
        {"text block length not used", {10, 0, 0, 65, 0, 0, 0, 0}, {"out 65"}},
        {"skipped block", {3, 4, 0, 10, 65, 0, 0, 0, 0, 0}, {"fbouffe(4)"}},
        {"every skipped type", {1, 0, 0, 9, 0, 0, 11, 1, 0, 9, 15, 0, 0, 0, 0, 0},
         {"fbouffe(0)", "fbouffe(0)", "fbouffe(1)", "fbouffe(0)"}},
        {"block 20 is type and length only", {20, 3, 0, 0, 0, 0}, {}},
        {"block 255 likewise", {255, 1, 0, 10, 0, 0, 67, 0, 0, 0, 0}, {"out 67"}},
        {"nothing after the end block is read", {0, 0, 0, 10, 0, 0, 65, 0}, {}, 5},
        {"end of input for a type", {}, {}},
        {"end of input in a length", {10, 5}, {}},
        {"end of input in a run", {10, 5, 0, 65, 66}, {"out 65 66"}},
        {"two blocks", {10, 0, 0, 65, 0, 10, 0, 0, 66, 0, 0, 0, 0}, {"out 65 66"}},
    };
    for (const body_case &c : cases) {
        SCOPED_TRACE(c.name);
        recording::run_result r = recording::convert(convert_v6, document(c.body));
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(body_log(r), c.log);
        EXPECT_EQ(r.source_left, c.left);
    }
}

TEST(V5V6Runs, Codes) {
    const body_case cases[] = {
        {"paragraph end is 13", {10}, {"out 13"}},
        {"page break", {12}, {"out 12"}},
        {"escaped backslash", {92}, {"out 92 92"}},
        {"159 is a fixed wide character", {159}, {"out 92 32 4 6"}},
        {"colon escape", {169}, {"out 92 58"}},
        {"hyphen", {170}, {"out 45"}},
        {"escape 4", {255}, {"out 92 52"}},
        {"wide character from the table", {recording::WIDE_BYTE}, {"out 92 32 37 84"}},
        {"operand 0 of 6 does not end the run", {6, 0, 65}, {"out 65"}},
        {"operand of 11", {11, 0, 65}, {"out 65"}},
        {"operand of 14", {14, 10, 65}, {"out 65"}},
        {"operand of 23", {23, 92, 65}, {"out 65"}},
        {"operands of 24", {24, 0, 0, 65}, {"out 65"}},
        {"16 skips six", {16, 0, 0, 0, 0, 0, 0, 65}, {"fbouffe(6)", "out 65"}},
        {"28 skips two", {28, 0, 0, 65}, {"fbouffe(2)", "out 65"}},
        {"29 skips three", {29, 0, 0, 0, 65}, {"fbouffe(3)", "out 65"}},
        {"30 skips four", {30, 0, 0, 0, 0, 65}, {"fbouffe(4)", "out 65"}},
        {"27 with an unknown code", {27, 0, 27, 34, 27, 36, 27, 39, 27, 44, 27, 47, 27, 58, 65}, {"out 65"}},
        {"ignored bytes", {1, 2, 3, 4, 5, 7, 8, 9, 13, 15, 17, 18, 19, 20, 21, 22, 26, 31}, {}},
    };
    for (const body_case &c : cases) {
        SCOPED_TRACE(c.name);
        recording::run_result r = recording::convert(convert_v6, with_run(c.body));
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(body_log(r), c.log);
        EXPECT_EQ(r.source_left, 0);
    }
}

// Every byte value alone in a run: text goes out as itself (the recording
// table is the identity) and counts one column; nothing else counts.
TEST(V5V6Runs, EveryByteValue) {
    auto is_text = [](int b) {
        return (b >= 32 && b <= 91) || (b >= 93 && b <= 158) || (b >= 160 && b <= 168) ||
               (b >= 171 && b <= 254);
    };
    for (int b = 1; b < 256; b++) {
        SCOPED_TRACE(b);
        // Enough zeros after b for any operand, then the run's end.
        recording::run_result r =
            recording::convert(convert_v6, with_run({b, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(r.result, 0);
        if (is_text(b)) {
            log_lines expected = {"out " + std::to_string(b)};
            if (b == recording::WIDE_BYTE) expected = {"out 92 32 37 84"};
            EXPECT_EQ(body_log(r), expected);
            EXPECT_EQ(r.counters.column, 1);
        } else {
            EXPECT_EQ(r.counters.column, 0);
        }
    }
}

TEST(V5V6Runs, Sizes) {
    const std::pair<int, int> sizes[] = {{0, 0}, {1, 12}, {2, 10}, {3, 8}, {4, 7},
                                         {5, 6}, {6, 6}, {14, 14}, {255, 255}};
    for (auto [s, size] : sizes) {
        SCOPED_TRACE(s);
        recording::run_result r = recording::convert(convert_v6, with_run({25, s}));
        EXPECT_EQ(body_log(r), (log_lines{"change_corps(" + std::to_string(size) + ")"}));
    }
}

TEST(V5V6Runs, AttributeCodes) {
    const body_case cases[] = {
        {"shadow", {27, 35, 27, 33}, {"debut_ombre(1)", "fin_ombre"}},
        {"bold", {27, 40, 27, 41}, {"debut_gras(1)", "fin_gras"}},
        {"relief", {27, 42, 27, 43}, {"debut_relief(1)", "fin_relief"}},
        {"underline", {27, 48, 27, 49}, {"debut_soul(1)", "fin_soul"}},
        {"italic", {27, 53, 27, 54}, {"debut_ital(1)", "fin_ital"}},
        {"subscript then off", {27, 50, 27, 52}, {"debut_ind(1)", "fin_ind"}},
        {"superscript first when both", {27, 51, 27, 50, 27, 52, 27, 52},
         {"debut_exp(1)", "debut_ind(1)", "fin_exp", "fin_ind"}},
        {"raised off with neither", {27, 52}, {}},
        {"small capitals first when both", {27, 55, 27, 56, 27, 57, 27, 57},
         {"debut_cap(1)", "debut_maj(1)", "fin_cap", "fin_maj"}},
        {"capitals off with neither", {27, 57}, {}},
    };
    for (const body_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body_log(recording::convert(convert_v6, with_run(c.body))), c.log);
    }
}

TEST(V5V6Runs, AttributesLastAcrossTextBlocks) {
    recording::run_result r =
        recording::convert(convert_v6, document({10, 0, 0, 27, 51, 0, 10, 0, 0, 27, 52, 0, 0, 0, 0}));
    EXPECT_EQ(body_log(r), (log_lines{"debut_exp(1)", "fin_exp"}));
}

TEST(V5V6Runs, EndOfInputAfterAnOperandCode) {
    const body_case cases[] = {
        {"after 25 no size is set", {10, 0, 0, 65, 25}, {"out 65"}},
        {"after 27", {10, 0, 0, 65, 27}, {"out 65"}},
        {"after 6", {10, 0, 0, 6}, {}},
        {"inside 24", {10, 0, 0, 24, 1}, {}},
        {"inside 30", {10, 0, 0, 30, 1}, {"fbouffe(4)"}},
    };
    for (const body_case &c : cases) {
        SCOPED_TRACE(c.name);
        recording::run_result r = recording::convert(convert_v6, document(c.body));
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(body_log(r), c.log);
    }
}

TEST(V5V6Runs, ColumnOnlyGrows) {
    // Paragraph ends, page breaks and the end of a run set nothing back.
    recording::run_result r = recording::convert(
        convert_v5, document({10, 0, 0, 65, 32, 10, 12, 66, 92, 169, 0, 10, 0, 0, 67, 0, 0, 0, 0}));
    EXPECT_EQ(r.counters.column, 4);
    EXPECT_EQ(r.counters.pending_spaces, 0);
    EXPECT_EQ(r.counters.soft_lines, 0);
}

} // namespace
