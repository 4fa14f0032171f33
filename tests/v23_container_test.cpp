// Version 2/3 container files, with the recording kernel.
#include <gtest/gtest.h>

#include "tests/support/recording_kernel.h"

namespace {

using log_lines = std::vector<std::string>;
using bytes = std::vector<int>;

const int X = 'X'; // a byte that must be dropped: text if it were read as such

// The log after the converter's set-up.
log_lines after_setup(const recording::run_result &r) { return recording::log_after(r, {"init_format"}); }

using recording::expect_counters;

// Starts a case with a second margin the kernel already holds. The value comes back as the first
// argument of pose_marge2_g, and a nonzero one makes a paragraph end call fin_marge2.
recording::setup second_margin(int32_t margin) {
    recording::setup s;
    s.second_margin = margin;
    return s;
}

// Rows fill these fields by position, so reordering them changes what the rows mean. A row that
// needs a setup must write out left first, as in 0, second_margin(4).
struct container_case {
    const char *name;
    bytes source;
    // Consecutive output bytes share one "out" entry and a kernel call starts a new one, so the
    // order of bytes and calls is checked too.
    log_lines log;
    // For 65, 32, 169, X, X, 32, 66 the 65 makes the column 1 and the first space stays pending
    // across the 169. The second space is swallowed at the line start. The 66 then flushes one
    // space (column 2) and is written (column 3), which gives {3, 0, 0}.
    line_counters counters; // column, pending_spaces, soft_lines afterwards
    long left = 0;          // source bytes after the end
    recording::setup setup = {};
};

TEST(V23Container, Conversion) {
    // Sets the flag without a second margin, to show that the margin decides whether a container
    // paragraph end calls fin_marge2. In single files the same flag does lead to that call.
    recording::setup indented;
    indented.indent_flag = 1;
    // The byte after a 2 decides its meaning: 39 opens a ruler line, and another byte makes the 2
    // a margin mark and is read back as ordinary input. So 2, 2, 39 is one mark followed by a
    // ruler line, and 2, 26 is a mark followed by the end of the document.
    const container_case cases[] = {
        {"empty", {}, {}, {0, 0, 0}},
        {"26 ends the document", {65, 26, 66}, {"out 65"}, {1, 0, 0}, 1},

        // 2: ruler lines and secondary-margin marks.
        {"ruler line", {2, 39, X, X, '!', 13, X, X, 66}, {"out 92 128 1 0 66"}, {1, 0, 0}},
        {"spaces go to the kernel before a ruler line", {65, 32, 2, 39, X, X, 13, X, X},
         {"out 65", "traitement_espaces(1,1)"}, {2, 0, 0}},
        {"mark at the column the spaces lead to", {65, 32, 2, 66},
         {"out 65", "traitement_espaces(1,1)", "pose_marge2_g(0,2)", "out 66"}, {3, 0, 0}},
        {"mark hands the second margin the kernel holds", {65, 2, 66},
         {"out 65", "pose_marge2_g(4,1)", "out 66"}, {2, 0, 0}, 0, second_margin(4)},
        {"a second mark meets the margin of the first", {65, 2, 66, 2},
         {"out 65", "pose_marge2_g(0,1)", "out 66", "pose_marge2_g(1,2)"}, {2, 0, 0}},
        {"a 26 after a 2 is read back and ends the document", {2, 26, 66}, {"pose_marge2_g(0,0)"},
         {0, 0, 0}, 1},
        {"2 at the end of input", {65, 2}, {"out 65", "pose_marge2_g(0,1)"}, {1, 0, 0}},
        {"a 2 read back opens a ruler line with its 39", {2, 2, 39, X, X, '!', 13, X, X},
         {"pose_marge2_g(0,0)", "out 92 128 1 0"}, {0, 0, 0}},
        {"a 230 read back stands for 40", {2, 230}, {"pose_marge2_g(0,0)", "out 40"}, {1, 0, 0}},

        // 13: paragraph ends.
        {"paragraph end drops the spaces and two bytes", {65, 32, 13, 26, 26, 66}, {"out 65 13 66"},
         {1, 0, 0}},
        {"paragraph end ends a mark's margin", {65, 2, 13, X, X, 66, 13, X, X},
         {"out 65", "pose_marge2_g(0,1)", "fin_marge2", "out 13 66 13"}, {0, 0, 0}},
        {"paragraph end ends the kernel's margin", {13, X, X, 66}, {"fin_marge2", "out 13 66"},
         {1, 0, 0}, 0, second_margin(3)},
        {"indent_flag alone ends nothing", {13, X, X, 66}, {"out 13 66"}, {1, 0, 0}, 0, indented},
        {"13 at the end of input", {65, 13, X}, {"out 65 13"}, {0, 0, 0}},

        // 10: line breaks.
        {"line break", {65, 32, 10, X, 32, 32, 66}, {"out 65 10", "fbouffe_verif(0,32)", "out 66"},
         {1, 0, 0}},
        {"a 26 after 10 is dropped", {10, 26, 66}, {"out 10", "fbouffe_verif(0,32)", "out 66"},
         {1, 0, 0}},
        {"10 at the end of input", {65, 10}, {"out 65 10", "fbouffe_verif(0,32)"}, {0, 0, 0}},
        {"line ends keep the second margin", {10, X, 66, 169, X, X, 67},
         {"out 10", "fbouffe_verif(0,32)", "out 66 92 58 10", "fbouffe_verif(0,32)", "out 67"},
         {2, 0, 0}, 0, second_margin(3)},

        // 169: colon escape and line end, the counters untouched.
        {"169 keeps the column and the pending spaces", {65, 32, 169, X, X, 32, 66},
         {"out 65 92 58 10", "fbouffe_verif(0,32)", "traitement_espaces(1,1)", "out 66"}, {3, 0, 0}},
        {"26s after 169 are dropped", {169, 26, 26, 66},
         {"out 92 58 10", "fbouffe_verif(0,32)", "out 66"}, {1, 0, 0}},

        // Bytes that stand for others or are text here.
        {"230 stands for 40", {32, 230}, {"traitement_espaces(0,1)", "out 40"}, {2, 0, 0}},
        {"230 as an escape's code byte is dropped", {27, 230, 65}, {"out 65"}, {1, 0, 0}},
        {"141 is text", {141, 66}, {"out 141 66"}, {2, 0, 0}},

        // As in single files.
        {"page break drops the spaces", {65, 32, 25, 66}, {"out 65 12 66"}, {2, 0, 0}},
        {"backslash before the pending space", {32, 92, 66},
         {"out 92 92", "traitement_espaces(0,1)", "out 66"}, {2, 0, 0}},
        {"embedded code", {32, 35, 65, 13, 26, 35, 66},
         {"passe_code(35)", "traitement_espaces(0,1)", "out 66"}, {2, 0, 0}},
        {"27, 13 and 27, 26 are dropped", {27, 13, 27, 26, 65}, {"out 65"}, {1, 0, 0}},
    };
    for (const container_case &c : cases) {
        SCOPED_TRACE(c.name);
        recording::run_result r = recording::convert(convert_v23_container, c.source, c.setup);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(after_setup(r), c.log);
        expect_counters(r, c.counters);
        // The end of input and a 26 both return 0, and the log can be the same. The bytes left
        // tell them apart: 65, 26, 66 must leave the 66 unread.
        EXPECT_EQ(r.source_left, c.left);
    }
}

} // namespace
