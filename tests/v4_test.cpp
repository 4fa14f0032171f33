// Version 4 documents, with the recording kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/support/recording_kernel.h"

namespace {

using log_lines = std::vector<std::string>;

// The tests that accept a header compare the log exactly, so a body read from too early an offset
// would add 88 to an "out" entry and fail.
const int header_filler = 88; // 'X': text, so a header byte read as body would show

// The two marks, the 138 header bytes that are never read, then the body,
// which starts at offset 140.
std::vector<int> document(int first_mark, int second_mark, const std::vector<int> &body = {}) {
    std::vector<int> bytes = {first_mark, second_mark};
    bytes.insert(bytes.end(), 138, header_filler);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Marks 1 and 0 are accepted through the first one alone, so the cases built on this helper test
// the body and not the header.
recording::run_result convert_body(const std::vector<int> &body) {
    return recording::convert(convert_v4, document(1, 0, body));
}

// The 65 is the right margin these runs start with. A test that sets another margin has to spell
// out its own log, as RulerTakesTheKernelsRightMargin does with 72.
const log_lines head = {"init_format", "pose_regle(6,5,65,1)"};

// The log after the set-up and the first ruler.
log_lines body_log(const recording::run_result &r) { return recording::log_after(r, head); }

// The value comes first and the count second, the reverse of the vector constructor it calls:
// repeated(27, 25) is twenty-five bytes of 27. The parentheses matter, since braces would ask for
// a list holding the two numbers n and b.
std::vector<int> repeated(int b, size_t n) { return std::vector<int>(n, b); }

// Joins the parts in order. A braced part is a list of bytes and not a count with a value, so {12,
// 255} adds the two bytes 12 and 255.
std::vector<int> concat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const std::vector<int> &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Here source is the whole input, marks included, whereas body_case and counter_case hold only
// what follows offset 140.
struct header_case {
    const char *name;
    std::vector<int> source;
    int32_t result;
};

// A header is accepted when byte 0 is 1 or byte 1 is 20, and the other byte is then free. Position
// counts: 20 followed by 1 is refused. A source may also end early, so {1} alone is accepted,
// while {20} is refused because its 20 stands in the first place.
TEST(V4Header, EitherMarkAlone) {
    const header_case cases[] = {
        {"first mark", document(1, 0), 0},
        {"first mark, any second byte", document(1, 255), 0},
        {"second mark", document(0, 20), 0},
        {"second mark, any first byte", document(255, 20), 0},
        {"both marks", document(1, 20), 0},
        {"neither", document(0, 0), -1},
        {"marks swapped", document(20, 1), -1},
        {"near misses", document(2, 21), -1},
        {"empty source", {}, -1},
        {"first mark alone in the source", {1}, 0},
        {"one byte without the first mark", {20}, -1},
        {"two-byte source", {1, 0}, 0},
        {"two-byte source, second mark", {0, 20}, 0},
    };
    for (const header_case &c : cases) {
        // Adds the row's name to a failure message for the rest of this pass; the expectations
        // below are shared by the whole table and could not tell which row failed.
        SCOPED_TRACE(c.name);
        recording::run_result r = recording::convert(convert_v4, c.source);
        EXPECT_EQ(r.result, c.result);
        // The ruler is laid before the marks are read, and a refused header
        // writes nothing more; an accepted one has an empty body here.
        EXPECT_EQ(r.log, head);
    }
}

// A refused header keeps the log down to the set-up and the ruler, so the third argument, 72 here,
// is the only thing that differs from head.
TEST(V4Header, RulerTakesTheKernelsRightMargin) {
    recording::setup s;
    s.right_margin = 72;
    recording::run_result r = recording::convert(convert_v4, document(0, 0), s);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.log, (log_lines{"init_format", "pose_regle(6,5,72,1)"}));
}

TEST(V4Header, RefusalReadsAndWritesNothing) {
    recording::setup refuse;
    refuse.init_result = -2;
    // Good marks and a text byte follow, so only the set-up's answer can stop the conversion. The
    // 141 bytes must all be left at the end, and -2 must come back unchanged as the result.
    std::vector<int> source = document(1, 0, {65});
    recording::run_result r = recording::convert(convert_v4, source, refuse);
    EXPECT_EQ(r.result, -2);
    EXPECT_EQ(r.log, (log_lines{"init_format"}));
    EXPECT_EQ(r.source_left, static_cast<long>(source.size()));
}

TEST(V4Header, BodyStartsAtOffset140) {
    // An offset one too low would put 88 in front of 65, and one too high would lose the 65. Text
    // bytes written in succession share one "out" entry.
    recording::run_result r = convert_body({65, 66});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(body_log(r), (log_lines{"out 65 66"}));
    EXPECT_EQ(r.source_left, 0);
    // A source that ends inside the header has no body.
    r = recording::convert(convert_v4, {1, 0, 65, 66});
    EXPECT_EQ(r.result, 0);
    // The 65 and 66 stand at offsets 2 and 3, still inside the header, so they must not come out
    // as text even though the marks are accepted.
    EXPECT_EQ(body_log(r), log_lines{});
}

struct body_case {
    const char *name;
    std::vector<int> body;
    log_lines log;
};

// Requires the source to be read to its end, so a case whose log is right still fails if the
// conversion stops early.
void expect_body(const body_case &c) {
    SCOPED_TRACE(c.name);
    recording::run_result r = convert_body(c.body);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(body_log(r), c.log);
    EXPECT_EQ(r.source_left, 0);
}

struct counter_case {
    const char *name;
    std::vector<int> body;
    log_lines log;
    // The rows fill this by position: {1, 2, 0} is column 1, two spaces still pending and no soft
    // line.
    line_counters after; // column, pending_spaces, soft_lines
};

TEST(V4Lines, ParagraphAndSoftLineEnds) {
    // A paragraph end is 10 then 0, and sets the three counters to zero. A 30 skips four bytes,
    // then acts only if the column is above 0: it writes 10, counts a soft line and drops the
    // pending spaces. At column 0 the spaces stay, so two spaces, a 30 and a 66 give
    // traitement_espaces(0,2) and column 2 + 1 = 3. In {65, 32, 10, 10, 0, 66} the first 10 uses
    // up the second, the 0 is then ignored, and no paragraph ends.
    const counter_case cases[] = {
        {"paragraph end drops the pending spaces", {65, 32, 32, 10, 0},
         {"out 65", "fin_centre", "out 13"}, {0, 0, 0}},
        {"paragraph end clears the soft lines", {65, 30, 0, 0, 0, 0, 66, 10, 0},
         {"out 65", "fbouffe(4)", "out 10 66", "fin_centre", "out 13"}, {0, 0, 0}},
        {"paragraph end with centring on", {27, 34, 65, 10, 0},
         {"debut_centre(1)", "out 65", "fin_centre", "out 13"}, {0, 0, 0}},
        {"10 and another byte are dropped", {10, 65}, {}, {0, 0, 0}},
        {"a 10 after a 10 is the dropped byte", {65, 32, 10, 10, 0, 66},
         {"out 65", "traitement_espaces(1,1)", "out 66"}, {3, 0, 0}},
        {"soft line end on a line with text", {65, 32, 30, 0, 0, 0, 0, 66},
         {"out 65", "fbouffe(4)", "out 10 66"}, {1, 0, 1}},
        {"soft line end at column 0 keeps the spaces", {32, 32, 30, 0, 0, 0, 0, 66},
         {"fbouffe(4)", "traitement_espaces(0,2)", "out 66"}, {3, 0, 0}},
        {"soft line end right after a paragraph end", {65, 10, 0, 30, 0, 0, 0, 0},
         {"out 65", "fin_centre", "out 13", "fbouffe(4)"}, {0, 0, 0}},
        {"soft line ends count", {65, 30, 0, 0, 0, 0, 66, 30, 0, 0, 0, 0, 30, 0, 0, 0, 0},
         {"out 65", "fbouffe(4)", "out 10 66", "fbouffe(4)", "out 10", "fbouffe(4)"}, {0, 0, 2}},
        {"spaces alone do not make a line with text", {32, 30, 0, 0, 0, 0},
         {"fbouffe(4)"}, {0, 1, 0}},
        {"pending spaces at the end are never written", {65, 32, 32}, {"out 65"}, {1, 2, 0}},
    };
    for (const counter_case &c : cases) {
        SCOPED_TRACE(c.name);
        recording::run_result r = convert_body(c.body);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(body_log(r), c.log);
        EXPECT_EQ(r.counters.column, c.after.column);
        EXPECT_EQ(r.counters.pending_spaces, c.after.pending_spaces);
        EXPECT_EQ(r.counters.soft_lines, c.after.soft_lines);
    }
}

// Spaces reach the kernel only just before a text byte, so every code read
// after them acts first.
TEST(V4Spaces, HandedOverOnlyBeforeText) {
    // The arguments of traitement_espaces are the column before the spaces and their number. A tab
    // or an escape is written without moving the column, so {65, 32, 9, 66} still gives (1,1).
    // Spaces on both sides of a code add up: the two around 16 and its six operands arrive as
    // (0,2).
    const body_case cases[] = {
        {"attribute", {65, 32, 27, 40, 66},
         {"out 65", "debut_gras(1)", "traitement_espaces(1,1)", "out 66"}},
        {"tab leaves the column", {65, 32, 9, 66}, {"out 65 9", "traitement_espaces(1,1)", "out 66"}},
        {"backslash", {32, 92, 66}, {"out 92 92", "traitement_espaces(0,1)", "out 66"}},
        {"escape 4", {32, 254, 66}, {"out 92 52", "traitement_espaces(0,1)", "out 66"}},
        {"centring off", {32, 5, 66}, {"fin_centre", "traitement_espaces(0,1)", "out 66"}},
        {"centring on after 2", {32, 2, 2, 66}, {"debut_centre(1)", "traitement_espaces(0,1)", "out 66"}},
        {"centring codes after 27", {32, 27, 34, 32, 27, 39, 66},
         {"debut_centre(1)", "fin_centre", "traitement_espaces(0,2)", "out 66"}},
        {"raised and lowered text off", {32, 27, 52, 66},
         {"fin_exp", "fin_ind", "traitement_espaces(0,1)", "out 66"}},
        {"dropped attribute code", {32, 27, 65, 66}, {"traitement_espaces(0,1)", "out 66"}},
        {"embedded code", {32, 35, 65, 35, 66}, {"passe_code(35)", "traitement_espaces(0,1)", "out 66"}},
        {"skipped operands", {32, 16, 0, 0, 0, 0, 0, 0, 32, 23, 0, 66},
         {"fbouffe(6)", "traitement_espaces(0,2)", "out 66"}},
        {"a text byte below 32", {32, 26}, {"traitement_espaces(0,1)", "out 26"}},
    };
    for (const body_case &c : cases) expect_body(c);
}

TEST(V4Codes, After2) {
    // Being read again means the byte acts as a full code with its own operands: in {2, 24, 65,
    // 66, 67} the 24 takes 65 and 66, leaving 67 as text. A 30 gets no such treatment after 2; it
    // is dropped, and the four 1s behind it are then ignored one by one, which is why no
    // fbouffe(4) appears.
    const body_case cases[] = {
        {"2 is centring on", {2, 2}, {"debut_centre(1)"}},
        {"10 read again", {2, 10, 0}, {"fin_centre", "out 13"}},
        {"24 read again", {2, 24, 65, 66, 67}, {"out 67"}},
        {"27 read again", {2, 27, 40}, {"debut_gras(1)"}},
        {"29 read again", {2, 29, 65, 66, 67, 68}, {"fbouffe(3)", "out 68"}},
        {"any other byte is lost", {2, 65, 66}, {"out 66"}},
        {"30 is not read again", {65, 2, 30, 1, 1, 1, 1, 66}, {"out 65 66"}},
        {"a space is not counted", {2, 32, 66}, {"out 66"}},
        {"a backslash is lost", {2, 92, 66}, {"out 66"}},
        {"embedded region", {2, 8, 65, 30, 1, 1, 1, 1, 66}, {"passe_code(30)", "fbouffe(4)", "out 66"}},
    };
    for (const body_case &c : cases) expect_body(c);
}

TEST(V4Codes, After27) {
    // Code 52 ends both raised and lowered text without asking which is on, so two calls are
    // logged each time. The version 5 and 6 tests expect one call at most for the same code, so
    // the expectations are not interchangeable.
    const body_case cases[] = {
        {"centring", {27, 34, 27, 39}, {"debut_centre(1)", "fin_centre"}},
        {"bold", {27, 40, 27, 41}, {"debut_gras(1)", "fin_gras"}},
        {"underline", {27, 48, 27, 49}, {"debut_soul(1)", "fin_soul"}},
        {"subscript", {27, 50, 27, 52}, {"debut_ind(1)", "fin_exp", "fin_ind"}},
        {"superscript", {27, 51, 27, 52}, {"debut_exp(1)", "fin_exp", "fin_ind"}},
        {"both ended even when neither is on", {27, 52}, {"fin_exp", "fin_ind"}},
        {"italic", {27, 53, 27, 54}, {"debut_ital(1)", "fin_ital"}},
    };
    for (const body_case &c : cases) expect_body(c);
}

// A byte after 2 or 27 that has no meaning there is dropped with the code,
// whatever it would be elsewhere, and the byte after it is read afresh.
TEST(V4Codes, EveryOtherByteAfter2Or27IsDropped) {
    // Each list names the second bytes that do have a meaning after that code. A code given a new
    // meaning must be added here, or the loop below will expect it to be dropped.
    const std::pair<int, std::vector<int>> prefixes[] = {
        {2, {2, 8, 10, 24, 27, 29}},
        {27, {34, 39, 40, 41, 48, 49, 50, 51, 52, 53, 54}},
    };
    for (const auto &[code, handled] : prefixes) {
        for (int s = 0; s < 256; s++) {
            if (std::find(handled.begin(), handled.end(), s) != handled.end()) continue;
            SCOPED_TRACE(std::to_string(code) + ", " + std::to_string(s));
            // The 66 shows what became of s: had s been written, it would appear before 66; had it
            // been read as a code with operands, the 66 could be swallowed. For example, a 5 read
            // again after 2 would log fin_centre.
            recording::run_result r = convert_body({code, s, 66});
            EXPECT_EQ(body_log(r), (log_lines{"out 66"}));
            EXPECT_EQ(r.counters.column, 1);
        }
    }
}

// The bytes a code skips are never looked at, whatever they hold.
TEST(V4Codes, OperandsThatLookLikeCodes) {
    // The operands are chosen so that a short skip shows. After 11 come twenty-five bytes of 27;
    // if one were left over, it would take the 65 as its second byte and "out 65" would be
    // missing. The 255 bytes of 10 after the largest count work the same way. An embedded region
    // ends at its first 30, whose four bytes are skipped too, but no line end is written even at
    // column 1.
    const body_case cases[] = {
        {"12 with a count", {12, 3, 10, 0, 32, 65}, {"fbouffe(3)", "out 65"}},
        {"12 with a count of 0", {12, 0, 65}, {"fbouffe(0)", "out 65"}},
        {"12 with a count that is a code", {12, 10, 27, 40, 2, 2, 32, 92, 35, 10, 0, 254, 65},
         {"fbouffe(10)", "out 65"}},
        {"12 with the largest count", concat({{12, 255}, repeated(10, 255), {65}}),
         {"fbouffe(255)", "out 65"}},
        {"11", concat({{11}, repeated(27, 25), {65}}), {"fbouffe(25)", "out 65"}},
        {"16", {16, 10, 0, 27, 40, 2, 2, 65}, {"fbouffe(6)", "out 65"}},
        {"23", {23, 92, 65}, {"out 65"}},
        {"24", {24, 10, 0, 65}, {"out 65"}},
        {"25", {25, 32, 65}, {"out 65"}},
        {"28", {28, 27, 40, 65}, {"out 65"}},
        {"29", {29, 2, 2, 35, 65}, {"fbouffe(3)", "out 65"}},
        {"30", {30, 10, 0, 32, 92, 65}, {"fbouffe(4)", "out 65"}},
        {"embedded region through the first 30", {2, 8, 65, 10, 0, 27, 40, 30, 10, 0, 32, 92, 66},
         {"passe_code(30)", "fbouffe(4)", "out 66"}},
        {"a 30 in the region writes no line end", {65, 2, 8, 30, 0, 0, 0, 0, 66},
         {"out 65", "passe_code(30)", "fbouffe(4)", "out 66"}},
        {"embedded code", {35, 10, 0, 27, 40, 92, 35, 66}, {"passe_code(35)", "out 66"}},
    };
    for (const body_case &c : cases) expect_body(c);
}

TEST(V4Codes, EndOfInputAfterACodeWithOperands) {
    // Running out of input is not an error: the result stays 0 and a skip is still requested at
    // its full size, so {11, 1, 2} logs fbouffe(25). A missing count reaches fbouffe as -1. A 10
    // with nothing after it ends no paragraph, because the end of input does not pass for the 0,
    // yet a cut-off 30 on a line with text still writes its 10.
    const body_case cases[] = {
        {"2", {65, 2}, {"out 65"}},
        {"2, 8", {2, 8}, {"passe_code(30)", "fbouffe(4)"}},
        {"2, 8 in the region", {2, 8, 65}, {"passe_code(30)", "fbouffe(4)"}},
        {"2, 8 after the 30", {2, 8, 30, 1}, {"passe_code(30)", "fbouffe(4)"}},
        {"2, pushed-back 10", {2, 10}, {}},
        {"2, pushed-back 24", {2, 24, 1}, {}},
        {"2, pushed-back 27", {2, 27}, {}},
        {"2, pushed-back 29", {2, 29}, {"fbouffe(3)"}},
        {"10", {65, 10}, {"out 65"}},
        {"11", {11, 1, 2}, {"fbouffe(25)"}},
        {"12 without its count", {12}, {"fbouffe(-1)"}},
        {"12 inside its operands", {12, 5, 1}, {"fbouffe(5)"}},
        {"16", {16, 1}, {"fbouffe(6)"}},
        {"23", {23}, {}},
        {"24", {24}, {}},
        {"24 after one operand", {24, 1}, {}},
        {"25", {25}, {}},
        {"27", {65, 27}, {"out 65"}},
        {"28", {28}, {}},
        {"28 after one operand", {28, 1}, {}},
        {"29", {29}, {"fbouffe(3)"}},
        {"30 at column 0", {30, 1}, {"fbouffe(4)"}},
        {"30 on a line with text", {65, 30}, {"out 65", "fbouffe(4)", "out 10"}},
        {"35", {35, 65}, {"passe_code(35)"}},
    };
    for (const body_case &c : cases) expect_body(c);
}

TEST(V4Codes, NoByteEndsTheBody) {
    // The 67 is the proof: it comes out after both a 26, which is written as text, and a 0, which
    // is ignored.
    expect_body({"26 is text", {65, 26, 66, 0, 67}, {"out 65 26 66 67"}});
}

// Every byte value alone in the body, followed by zeros, which are ignored
// and serve as any operand. Text goes out as itself (the recording table is
// the identity) and counts one column; nothing else counts a column.
TEST(V4Body, EveryByteValue) {
    // Holds the bytes that are not plain text; a byte absent from it is expected to come out as
    // text. That includes 8, which has a meaning only after 2, and 34 or 40, which have theirs
    // only after 27.
    const std::map<int, log_lines> codes = {
        {0, {}},
        {1, {}},
        {2, {}},
        {3, {}},
        {4, {}},
        {5, {"fin_centre"}},
        {9, {"out 9"}},
        {10, {"fin_centre", "out 13"}},
        {11, {"fbouffe(25)"}},
        {12, {"fbouffe(0)"}},
        {16, {"fbouffe(6)"}},
        {17, {}},
        {23, {}},
        {24, {}},
        {25, {}},
        {27, {}},
        {28, {}},
        {29, {"fbouffe(3)"}},
        {30, {"fbouffe(4)"}},
        {32, {}},
        {35, {"passe_code(35)"}},
        {92, {"out 92 92"}},
        {254, {"out 92 52"}},
    };
    for (int b = 0; b < 256; b++) {
        SCOPED_TRACE(b);
        // Thirty zeros cover the longest operand run needed here, the 25 bytes after 11. They also
        // choose the outcome where the next byte matters: 10 becomes a paragraph end, 12 gets a
        // count of 0, and 2 and 27 drop the zero.
        recording::run_result r = convert_body(concat({{b}, repeated(0, 30)}));
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.source_left, 0);
        EXPECT_EQ(r.counters.pending_spaces, b == 32 ? 1 : 0);
        auto code = codes.find(b);
        if (code != codes.end()) {
            EXPECT_EQ(body_log(r), code->second);
            // Escapes such as 92 and 254 write two bytes but must leave the column at 0.
            EXPECT_EQ(r.counters.column, 0);
        } else {
            log_lines expected = {"out " + std::to_string(b)};
            // One source byte becomes four written bytes here, yet the column below must still be
            // 1: it counts characters of text and not bytes of output.
            if (b == recording::WIDE_BYTE) expected = {"out 92 32 37 84"};
            EXPECT_EQ(body_log(r), expected);
            EXPECT_EQ(r.counters.column, 1);
        }
    }
}

} // namespace
