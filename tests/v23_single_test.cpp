// Version 2/3 single files, with the recording kernel; and the escape codes
// that single and container files share.
#include <gtest/gtest.h>

#include <plumar/plumar.h>

#include "tests/support/recording_kernel.h"

namespace {

using log_lines = std::vector<std::string>;
using bytes = std::vector<int>;

const int X = 'X'; // a byte that must be dropped: text if it were read as such

// The log after the converter's set-up.
log_lines after_setup(const recording::run_result &r) { return recording::log_after(r, {"init_format"}); }

using recording::expect_counters;

recording::setup indented() {
    recording::setup s;
    s.indent_flag = 1;
    return s;
}

struct single_case {
    const char *name;
    bytes source;
    log_lines log;
    line_counters counters; // column, pending_spaces, soft_lines afterwards
    long left = 0;          // source bytes after the end
    recording::setup setup = {};
};

TEST(V23Single, Conversion) {
    const single_case cases[] = {
        {"empty", {}, {}, {0, 0, 0}},
        {"26 ends the document", {65, 26, 66}, {"out 65"}, {1, 0, 0}, 1},
        {"wide character", {recording::WIDE_BYTE}, {"out 92 32 37 84"}, {1, 0, 0}},

        // Paragraph ends.
        {"paragraph end drops the spaces and one byte", {65, 32, 32, 13, 10, 66}, {"out 65 13 66"},
         {1, 0, 0}},
        {"a 26 after 13 is dropped", {13, 26, 66}, {"out 13 66"}, {1, 0, 0}},
        {"13 at the end of input", {65, 13}, {"out 65 13"}, {0, 0, 0}},
        {"indented paragraph: no recul, and fin_marge2 at its end", {141, X, X, 32, 66, 13, X},
         {"out 10", "fbouffe_verif(0,32)", "out 66", "fin_marge2", "out 13"}, {0, 0, 0}, 0,
         indented()},

        // Soft line ends.
        {"first indented continuation line", {65, 141, X, X, 32, 32, 32, 66},
         {"out 65 10", "recul(1,1,1,0)", "fbouffe_verif(0,32)", "out 66"}, {1, 0, 1}},
        {"recul once per paragraph", {65, 141, X, X, 32, 66, 141, X, X, 32, 67},
         {"out 65 10", "recul(1,1,1,0)", "fbouffe_verif(0,32)", "out 66 10", "fbouffe_verif(0,32)",
          "out 67"},
         {1, 0, 2}},
        {"recul only at the first soft line end", {65, 141, X, X, 66, 141, X, X, 32, 67},
         {"out 65 10 66 10", "fbouffe_verif(0,32)", "out 67"}, {1, 0, 2}},
        {"a new paragraph indents again", {141, X, X, 32, 65, 13, X, 141, X, X, 32, 66},
         {"out 10", "recul(1,1,1,0)", "fbouffe_verif(0,32)", "out 65", "fin_marge2", "out 13 10",
          "recul(1,1,1,0)", "fbouffe_verif(0,32)", "out 66"},
         {1, 0, 1}},
        {"soft line end then paragraph end", {141, X, X, 13, X}, {"out 10 13"}, {0, 0, 0}},
        {"soft line end drops the pending spaces", {65, 32, 141, X, X, 66}, {"out 65 10 66"},
         {1, 0, 1}},
        {"a 26 after the two bytes ends the document", {141, X, X, 26, 66}, {"out 10"}, {0, 0, 1}, 1},
        {"26s as the two bytes are dropped", {141, 26, 26, 66}, {"out 10 66"}, {1, 0, 1}},
        {"a 141 read back is a soft line end", {141, X, X, 141, X, X, 32, 65},
         {"out 10 10", "fbouffe_verif(0,32)", "out 65"}, {1, 0, 2}},
        {"141 at the end of input", {141, X}, {"out 10"}, {0, 0, 1}},

        // Codes that leave the pending spaces pending or drop them.
        {"backslash before the pending space", {32, 92, 66},
         {"out 92 92", "traitement_espaces(0,1)", "out 66"}, {2, 0, 0}},
        {"colon escape likewise", {32, 169, 66}, {"out 92 58", "traitement_espaces(0,1)", "out 66"},
         {2, 0, 0}},
        {"page break drops the spaces", {65, 32, 25, 66}, {"out 65 12 66"}, {2, 0, 0}},
        {"ruler line leaves the spaces pending", {32, 2, X, X, '!', 13, X, X, 66},
         {"out 92 128 1 0", "traitement_espaces(0,1)", "out 66"}, {2, 0, 0}},
        {"embedded code", {32, 35, 65, 13, 26, 35, 66},
         {"passe_code(35)", "traitement_espaces(0,1)", "out 66"}, {2, 0, 0}},
        {"escape code flushes first", {65, 32, 27, 40, 66},
         {"out 65", "traitement_espaces(1,1)", "debut_gras(1)", "out 66"}, {3, 0, 0}},
        {"escape code at the end of input", {32, 27}, {"traitement_espaces(0,1)"}, {1, 0, 0}},
        {"27, 13 and 27, 26 are dropped", {27, 13, 27, 26, 65}, {"out 65"}, {1, 0, 0}},
        {"135 is text outside an escape", {135}, {"out 135"}, {1, 0, 0}},
    };
    for (const single_case &c : cases) {
        SCOPED_TRACE(c.name);
        recording::run_result r = recording::convert(convert_v23_single, c.source, c.setup);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(after_setup(r), c.log);
        expect_counters(r, c.counters);
        EXPECT_EQ(r.source_left, c.left);
    }
}

// Every byte value between a space and an 'A', in both kinds of version 2/3
// file: text goes out as itself (the recording table is the identity) after
// the space; a dropped byte leaves the space pending for the 'A'; the codes
// each do their own, and the two kinds differ in a few.
TEST(V23, EveryByteValue) {
    struct byte_case {
        int byte;
        log_lines log;
        line_counters counters; // column, pending_spaces, soft_lines afterwards
        long left = 0;          // source bytes after the end
    };
    struct kind_cases {
        const char *name;
        converter_fn convert;
        std::vector<byte_case> cases; // the bytes that are not text or dropped
    };
    const std::vector<byte_case> shared = {
        {13, {"out 13"}, {0, 0, 0}},
        {25, {"out 12 65"}, {1, 0, 0}},
        {26, {}, {0, 1, 0}, 1},
        {27, {"traitement_espaces(0,1)", "out 12"}, {1, 0, 0}}, // 27, 'A'
        {32, {"traitement_espaces(0,2)", "out 65"}, {3, 0, 0}},
        {35, {"passe_code(35)"}, {0, 1, 0}},
        {92, {"out 92 92", "traitement_espaces(0,1)", "out 65"}, {2, 0, 0}},
    };
    kind_cases kinds[] = {
        {"single", convert_v23_single, {
            {2, {}, {0, 1, 0}}, // the 'A' is a skipped byte of the ruler line; the space still waits
            {141, {"out 10"}, {0, 0, 1}},
            {169, {"out 92 58", "traitement_espaces(0,1)", "out 65"}, {2, 0, 0}},
        }},
        {"container", convert_v23_container, {
            {2, {"traitement_espaces(0,1)", "pose_marge2_g(0,1)", "out 65"}, {2, 0, 0}},
            {10, {"out 10", "fbouffe_verif(0,32)"}, {0, 0, 0}},
            {169, {"out 92 58 10", "fbouffe_verif(0,32)"}, {0, 1, 0}},
            {230, {"traitement_espaces(0,1)", "out 40 65"}, {3, 0, 0}},
        }},
    };
    for (kind_cases &k : kinds) k.cases.insert(k.cases.end(), shared.begin(), shared.end());
    for (const kind_cases &k : kinds) {
        SCOPED_TRACE(k.name);
        for (int b = 0; b < 256; b++) {
            SCOPED_TRACE(b);
            byte_case expected = {b, {"traitement_espaces(0,1)", "out 65"}, {2, 0, 0}}; // a dropped byte
            if (b >= 32)
                expected = {b, {"traitement_espaces(0,1)",
                                b == recording::WIDE_BYTE ? "out 92 32 37 84 65" : "out " + std::to_string(b) + " 65"},
                            {3, 0, 0}};
            for (const byte_case &c : k.cases)
                if (c.byte == b) expected = c;
            recording::run_result r = recording::convert(k.convert, {32, b, 65});
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(after_setup(r), expected.log);
            expect_counters(r, expected.counters);
            EXPECT_EQ(r.source_left, expected.left);
        }
    }
}

// Every code byte after a 27, in both kinds of version 2/3 file.
TEST(V23EscapeCodes, EveryCodeByte) {
    const std::pair<const char *, converter_fn> kinds[] = {
        {"single", convert_v23_single},
        {"container", convert_v23_container},
    };
    for (auto [kind, converter] : kinds) {
        for (int code = 0; code < 256; code++) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(code));
            log_lines log = {"out 65", "traitement_espaces(1,1)"};
            std::string out = "out 66";
            int32_t column = 3;
            switch (code) {
            case 40: log.push_back("debut_gras(1)"); break;
            case 41: log.push_back("fin_gras"); break;
            case 48: log.push_back("debut_soul(1)"); break;
            case 49: log.push_back("fin_soul"); break;
            case 56: case 57: out = "out 9 66"; column = 4; break;
            case 65: out = "out 12 66"; break;
            case 135: out = "out 92 51 66"; break;
            default: break; // dropped with the 27
            }
            log.push_back(out);
            recording::run_result r = recording::convert(converter, {65, 32, 27, code, 66});
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(after_setup(r), log);
            EXPECT_EQ(r.counters.column, column);
            EXPECT_EQ(r.source_left, 0);
        }
    }
}

TEST(V23Refusal, BothKindsStopBeforeReading) {
    recording::setup refuse;
    refuse.init_result = -2;
    for (converter_fn converter : {convert_v23_single, convert_v23_container}) {
        recording::run_result r = recording::convert(converter, {65, 2, 39, 0, 0, 13, 0, 0}, refuse);
        EXPECT_EQ(r.result, -2);
        EXPECT_EQ(r.log, (log_lines{"init_format"}));
        EXPECT_EQ(r.source_left, 8);
    }
}

} // namespace
