// The readable writers on small streams: text, HTML and the code listing,
// and write_readable's results.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/stream_bytes.h"
#include "writers/columns.h"
#include "writers/readable.h"

namespace {

using test_stream::bytes_of;
using test_stream::file_holding;

std::string written(const std::string &bytes, output_kind kind, conversion_options options) {
    options.form = &form_of(kind);
    test_stream::memory_output m;
    FILE *in = file_holding(bytes);
    EXPECT_EQ(write_readable(in, m.out, options, nullptr), READABLE_WRITTEN);
    fclose(in);
    return m.take();
}

std::string written(const std::string &bytes, output_kind kind, const char *title = "t") {
    test_stream::memory_output m;
    FILE *in = file_holding(bytes);
    EXPECT_EQ(write_readable(in, m.out, kind, title), READABLE_WRITTEN);
    fclose(in);
    return m.take();
}

std::string laid_out(const std::string &bytes, bool crlf = false) {
    conversion_options o;
    o.layout = true;
    o.crlf = crlf;
    return written(bytes, output_kind::text, o);
}

// The HTML between <body> and </body>.
std::string html_body(const std::string &bytes) {
    std::string page = written(bytes, output_kind::html);
    const std::string open = "<body>\n";
    const std::string close = "</body>\n</html>\n";
    size_t from = page.find(open);
    EXPECT_NE(from, std::string::npos);
    EXPECT_GE(page.size(), close.size());
    EXPECT_EQ(page.compare(page.size() - close.size(), close.size(), close), 0);
    if (from == std::string::npos || page.size() < from + open.size() + close.size()) return page;
    from += open.size();
    return page.substr(from, page.size() - close.size() - from);
}

struct write_case {
    std::string bytes;
    std::string expected;
};

const std::string REPLACEMENT = "\xEF\xBF\xBD";

TEST(TextWriter, BreaksAndText) {
    const write_case cases[] = {
        {bytes_of({"ab", {13}, "cd", {10}, "e", {9}, "f", {12}, "g"}), "ab\ncd\ne\tf\fg\n"},
        {bytes_of({"a", {13}}), "a\n"},      // a last newline only where it is missing
        {bytes_of({"a", {12}}), "a\f"},
        {"", ""},
        {bytes_of({{0x80}, "\xE9", {92, 92, 92, 32, 0x26, 0x3A}}), "\xE2\x82\xAC\xC3\xA9\\\xE2\x98\xBA\n"},
        // Attributes, sizes and layout are dropped.
        {bytes_of({{92, 'T', 0, 5, 0, 5, 0, 65, 92, 'A', 'B'}, "x", {92, 'a', 'B', 92, 'S', 0, 24, 92, 'C'},
                   "y", {92, 'L', 0, 4, 92, 'R', 0, 9, 92, 'M', 0, 2, 92, 'm', 92, 'c', 92, 128, 1, 5, 92, 129, 1, 5}}),
         "xy\n"},
        // So are the host's codes and what no conversion writes.
        {bytes_of({"a", {92, 58}, "b", {92, 51, 92, 52, 1, 92, 'Z'}, "c", {92, 'S', 0}}), "abc\n"},
    };
    for (const write_case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(written(c.bytes, output_kind::text), c.expected);
    }
}

// The text as it stood on screen.
TEST(TextWriter, LayoutAsOnScreen) {
    const write_case cases[] = {
        // Tabs to the stops: the version 4 ruler, and tab marks.
        {bytes_of({{92, 'T', 0, 6, 0, 5, 0, 65}, "Agenda:", {9}, "1.", {10, 9}, "2.", {13}}),
         "Agenda:    1.\n      2.\n"},
        {bytes_of({{92, 128, 1, 14, 92, 128, 1, 22}, "Item", {9}, "Qty", {9}, "Price", {13}}),
         "Item          Qty     Price\n"},
        // Margins as spaces; a hanging paragraph's continuation lines under its text.
        {bytes_of({{92, 'L', 0, 3}, "a", {10}, "b", {13, 13}}), "   a\n   b\n\n"},
        {bytes_of({{92, 128, 1, 8}, "1.", {9, 92, 'M', 0, 3}, "first", {10}, "second", {92, 'm', 13}, "next", {13}}),
         "1.      first\n        second\nnext\n"},
        {bytes_of({{92, 'L', 0, 2, 92, 'M', 0, 4}, "a", {10}, "b", {92, 'm', 13}}), "  a\n      b\n"},
        // Centred between the line's start and the right margin.
        {bytes_of({{92, 'R', 0, 10, 92, 'C'}, "abcd", {10}, "abc", {92, 'c', 13}, "x", {13}}),
         "   abcd\n   abc\nx\n"},
        {bytes_of({{92, 'L', 0, 4, 92, 'R', 0, 10, 92, 'C'}, "ab", {13}}), "      ab\n"},
        {bytes_of({{92, 'R', 0, 4, 92, 'C'}, "abcdefgh", {13}}), "abcdefgh\n"}, // wider than its margins
        // A page break ends the line it cuts.
        {bytes_of({"a", {12}, "b", {13, 12}, "c"}), "a\n\fb\n\fc\n"},
        {bytes_of({{92, 'M', 0, 2}, "a", {12}, "b", {13}}), "a\n\f  b\n"},
        // Attributes and the host's codes are dropped; lines are never broken.
        {bytes_of({{92, 'A', 'B'}, "x", {92, 'a', 'B', 92, 58}, std::string(100, 'y'), {13}}),
         "x" + std::string(100, 'y') + "\n"},
        {"", ""},
    };
    for (const write_case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(laid_out(c.bytes), c.expected);
    }

    // A centred line too long to hold is written from its margin, whole.
    std::string long_line(20000, 'z');
    EXPECT_EQ(laid_out(bytes_of({{92, 'L', 0, 1, 92, 'C'}, long_line, {13}})), " " + long_line + "\n");
}

TEST(TextWriter, CarriageReturnsWithCrlf) {
    conversion_options plain;
    plain.crlf = true;
    EXPECT_EQ(written(bytes_of({"a", {13}, "b", {10, 9}, "c", {12}, "d"}), output_kind::text, plain),
              "a\r\nb\r\n\tc\fd\r\n");
    EXPECT_EQ(laid_out(bytes_of({{92, 'C'}, "a", {92, 'c', 13}, "b", {12}}), true),
              std::string(32, ' ') + "a\r\nb\r\n\f");
}

TEST(HtmlWriter, DocumentAndTitle) {
    std::string page = written("x", output_kind::html, "a<b> & \"c\" 'd'.doc");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n", 0), 0u);
    EXPECT_NE(page.find("<title>a&lt;b&gt; &amp; &quot;c&quot; &#39;d&#39;.doc</title>"), std::string::npos);
    EXPECT_NE(page.find("<style>"), std::string::npos);
    EXPECT_EQ(page.substr(page.size() - 32), "<body>\n<p>x</p>\n</body>\n</html>\n");

    struct title_case {
        std::string title_bytes;
        std::string shown;
        bool null = false;
        const char *title() const { return null ? nullptr : title_bytes.c_str(); }
    };
    const title_case titles[] = {
        {"", "Plumar document", true},
        {"", "Plumar document"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},     // UTF-8 stays
        {"a\xE9z", "a" + REPLACEMENT + "z"},                                 // not UTF-8
        {"a\xC3", "a" + REPLACEMENT},                                        // cut short
        {"a\xC0\xAFz", "a" + REPLACEMENT + REPLACEMENT + "z"},               // overlong
        {"a\xED\xA0\x80z", "a" + REPLACEMENT + REPLACEMENT + REPLACEMENT + "z"}, // a surrogate, as browsers read it
        {"a\tb\x7F", "a" + REPLACEMENT + "b" + REPLACEMENT},                 // control characters
        // Seventy characters at most, the last an ellipsis where it is cut.
        {std::string(70, 'x'), std::string(70, 'x')},
        {std::string(69, 'x') + "\xC3\xA9\xC3\xA9", std::string(69, 'x') + "\xE2\x80\xA6"},
        {std::string(69, 'x') + "\xC3\xA9", std::string(69, 'x') + "\xC3\xA9"},
    };
    for (const title_case &t : titles) {
        SCOPED_TRACE(t.shown);
        EXPECT_NE(written("", output_kind::html, t.title()).find("<title>" + t.shown + "</title>"), std::string::npos);
    }

    // The page's language: given, or the default for none and for what is no language tag.
    const struct {
        const char *lang;
        const char *declared;
    } langs[] = {{"fr", "fr"}, {"en-GB", "en-GB"}, {nullptr, "en"}, {"", "en"}, {"x\"y", "en"}, {"-fr", "en"}};
    for (const auto &l : langs) {
        conversion_options o;
        o.html_lang = l.lang != nullptr ? l.lang : "";
        EXPECT_EQ(written("x", output_kind::html, o).find(std::string("<html lang=\"") + l.declared + "\">"), 16u)
            << l.declared;
    }
    EXPECT_EQ(written("x", output_kind::html, conversion_options()).find("style=\"font"), std::string::npos);
}

TEST(HtmlWriter, ParagraphsLinesAndEscaping) {
    const write_case cases[] = {
        {bytes_of({"Hello", {13}}), "<p>Hello</p>\n"},
        {bytes_of({"<a href=\"x\">&'", {13}}), "<p>&lt;a href=&quot;x&quot;&gt;&amp;&#39;</p>\n"},
        {bytes_of({"a", {10}, "b", {9}, "c", {13}}), "<p class=\"lines\">a<br>b c</p>\n"}, // no stops: one column
        {bytes_of({{13, 13}}), "<p></p>\n<p></p>\n"},
        {bytes_of({"a"}), "<p>a</p>\n"}, // the last paragraph without its end
        {bytes_of({{10}, "a", {13}}), "<p class=\"lines\"><br>a</p>\n"},
        {bytes_of({"a", {92, 58}, "b", {92, 51, 92, 52, 0, 92, 'Z'}, "c", {13}}), "<p>abc</p>\n"},
        {bytes_of({"a", {92, 32, 0xD8, 0x00}, "b", {13}}), "<p>a" + REPLACEMENT + "b</p>\n"},
        {bytes_of({{92, 32, 0xD8, 0x3D, 92, 32, 0xDE, 0x00, 13}}), "<p>\xF0\x9F\x98\x80</p>\n"},
        // Page breaks between paragraphs, and inside one.
        {bytes_of({"a", {13, 12}, "b", {13}}), "<p>a</p>\n<div class=\"page-break\"></div>\n<p>b</p>\n"},
        {bytes_of({"a", {12}, "b", {13}}), "<p>a</p>\n<div class=\"page-break\"></div>\n<p>b</p>\n"},
        {bytes_of({"a", {12, 13}, "b", {13}}), "<p>a</p>\n<div class=\"page-break\"></div>\n<p>b</p>\n"},
    };
    for (const write_case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(html_body(c.bytes), c.expected);
    }
}

// Text goes into the page sixteen bytes at a time: a character with an
// entity at every place of those steps, and a run long enough to fill the
// writer's buffer more than once.
TEST(HtmlWriter, EscapingAtEveryPlace) {
    const std::pair<char, std::string> escaped[] = {{'<', "&lt;"}, {'>', "&gt;"}, {'&', "&amp;"}, {'"', "&quot;"}, {'\'', "&#39;"}};
    for (const auto &e : escaped) {
        for (size_t at = 0; at < 40; at++) {
            SCOPED_TRACE(std::string(1, e.first) + " after " + std::to_string(at));
            std::string before(at, 'a'), after(at % 19, 'b');
            EXPECT_EQ(html_body(before + e.first + after + "\r"), "<p>" + before + e.second + after + "</p>\n");
        }
    }
    std::string text, page;
    while (text.size() < 70000) {
        text += "a < b & c ";
        page += "a &lt; b &amp; c ";
    }
    EXPECT_EQ(html_body(text + "x\r"), "<p>" + page + "x</p>\n");
    std::string ascii, escaped_ascii; // every other printable byte stays as it is
    for (char c = '!'; c <= '~'; c++) {
        if (c == '\\') continue; // a code in the stream
        ascii += c;
        const auto *e = std::find_if(std::begin(escaped), std::end(escaped), [c](const auto &p) { return p.first == c; });
        escaped_ascii += e != std::end(escaped) ? e->second : std::string(1, c);
    }
    EXPECT_EQ(html_body(ascii + ascii + "\r"), "<p>" + escaped_ascii + escaped_ascii + "</p>\n");
}

TEST(HtmlWriter, AttributesNest) {
    const write_case cases[] = {
        {bytes_of({{92, 'A', 'B'}, "b", {92, 'a', 'B'}, " n", {13}}), "<p><b>b</b> n</p>\n"},
        {bytes_of({{92, 'A', 'I', 92, 'A', 'U', 92, 'A', 'H'}, "x", {92, 'a', 'H', 92, 'A', 'L'}, "y", {13}}),
         "<p><i><u><sup>x</sup><sub>y</sub></u></i></p>\n"},
        {bytes_of({{92, 'A', 'C'}, "u", {92, 'a', 'C', 92, 'A', 'K'}, "k", {92, 'a', 'K', 92, 'A', 'R'}, "r",
                   {92, 'a', 'R', 92, 'A', 'W'}, "w", {13}}),
         "<p><span class=\"upper-case\">u</span><span class=\"small-caps\">k</span>"
         "<span class=\"relief\">r</span><span class=\"shadow\">w</span></p>\n"},
        // An attribute that ends while another inside it goes on: close down
        // to it and reopen the other.
        {bytes_of({{92, 'A', 'B'}, "b", {92, 'A', 'I'}, "bi", {92, 'a', 'B'}, "i", {92, 'a', 'I', 13}}),
         "<p><b>b<i>bi</i></b><i>i</i></p>\n"},
        // Attributes across a paragraph end close and reopen.
        {bytes_of({{92, 'A', 'U'}, "a", {13}, "b", {92, 'a', 'U'}, " c", {13}}),
         "<p><u>a</u></p>\n<p><u>b</u> c</p>\n"},
        {bytes_of({{92, 'A', 'B'}, "a", {10}, "b", {92, 'a', 'B', 13}}), "<p class=\"lines\"><b>a<br>b</b></p>\n"},
        // Nothing opens empty.
        {bytes_of({{92, 'A', 'B', 92, 'a', 'B'}, "x", {92, 'A', 'I', 13}}), "<p>x</p>\n"},
        {bytes_of({{92, 'A', 'Z'}, "x", {92, 'a', 'Q', 13}}), "<p>x</p>\n"}, // no such attribute
        // Sizes, in points; the default size and 0 open nothing.
        {bytes_of({{92, 'S', 0, 24}, "big", {92, 'S', 0, 12}, " n", {92, 'S', 0, 0}, "z", {13}}),
         "<p><span class=\"size\" style=\"--size:24\">big</span> nz</p>\n"},
        {bytes_of({{92, 'A', 'B', 92, 'S', 0, 8}, "a", {92, 'S', 0, 10}, "b", {13}}),
         "<p><b><span class=\"size\" style=\"--size:8\">a</span><span class=\"size\" style=\"--size:10\">b</span></b></p>\n"},
        {bytes_of({{92, 'S', 0, 20, 92, 'A', 'B'}, "a", {92, 'a', 'B'}, "b", {13}}),
         "<p><b><span class=\"size\" style=\"--size:20\">a</span></b><span class=\"size\" style=\"--size:20\">b</span></p>\n"},
    };
    for (const write_case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(html_body(c.bytes), c.expected);
    }
}

TEST(HtmlWriter, Layout) {
    const write_case cases[] = {
        {bytes_of({{92, 'C'}, "c", {92, 'c', 13}, "n", {13}}), "<p class=\"centred\">c</p>\n<p>n</p>\n"},
        {bytes_of({{92, 'L', 0, 5, 92, 'R', 0, 60}, "x", {13}}), "<p style=\"--left:5;--width:55\">x</p>\n"},
        {bytes_of({{92, 'R', 0, 40}, "x", {13}}), "<p style=\"--width:40\">x</p>\n"},
        {bytes_of({{92, 'L', 0, 50, 92, 'R', 0, 40}, "x", {13}}), "<p class=\"unbounded\" style=\"--left:50\">x</p>\n"},
        {bytes_of({{92, 'C', 92, 'R', 0, 0}, "x", {13}}), "<p class=\"centred unbounded\">x</p>\n"},
        {bytes_of({{92, 'T', 0, 6, 0, 4, 0, 50}, "x", {13}}), "<p style=\"--width:50\">x</p>\n"},
        // Columns past the last a ruler holds are taken at it.
        {bytes_of({{92, 'L', 1, 0, 92, 'R', 0xFF, 0xFF}, "x", {13}}), "<p class=\"unbounded\" style=\"--left:255\">x</p>\n"},
        // A secondary margin in force from the paragraph's start hangs it.
        {bytes_of({{92, 'M', 0, 5}, "a", {10}, "b", {92, 'm', 13}}),
         "<p class=\"lines\" style=\"--left:5;--indent:-5;--width:60\">a<br>b</p>\n"},
        // Set on the first line, it takes the next lines into a block of their own.
        {bytes_of({"a", {10, 92, 'M', 0, 5}, "b", {10}, "c", {92, 'm', 13}, "d", {13}}),
         "<p class=\"lines\">a<br></p>\n<p class=\"lines\" style=\"--left:5;--width:60\">b<br>c</p>\n<p>d</p>\n"},
        {bytes_of({"a", {92, 'M', 0, 5}, "b", {10}, "c", {13}}), "<p class=\"lines\">ab<br></p>\n<p class=\"lines\" style=\"--left:5;--width:60\">c</p>\n"},
        // The secondary margin counts a tab as one column; the continuation
        // lines go where the text after the tab stood: column 8 here.
        {bytes_of({{92, 128, 1, 8}, "1.", {9, 92, 'M', 0, 3}, "text", {10}, "more", {92, 'm', 13}}),
         "<p class=\"lines\">1.      text<br></p>\n<p class=\"lines\" style=\"--left:8;--width:57\">more</p>\n"},
        {bytes_of({{92, 'T', 0, 6, 0, 5, 0, 65}, "a", {9}, "b", {9, 92, 'M', 0, 4}, "c", {10}, "d", {13}}),
         "<p class=\"lines\">a     b    c<br></p>\n<p class=\"lines\" style=\"--left:11;--width:54\">d</p>\n"},
        // Centring that starts inside a paragraph takes effect at a line's start.
        {bytes_of({"a", {10, 92, 'C'}, "b", {13}}), "<p class=\"lines\">a<br></p>\n<p class=\"lines centred\">b</p>\n"},
        {bytes_of({"a", {92, 'C'}, "b", {10}, "c", {92, 'c', 13}}), "<p class=\"lines\">ab<br></p>\n<p class=\"lines centred\">c</p>\n"},
        // A change that is undone before the next line changes nothing.
        {bytes_of({"a", {92, 'C', 92, 'c', 10}, "b", {13}}), "<p class=\"lines\">a<br>b</p>\n"},
        // Spaces before the first text of a line count for its layout.
        {bytes_of({"a", {10}, " ", {92, 'C'}, "b", {13}}), "<p class=\"lines\">a<br> b</p>\n"},
    };
    for (const write_case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(html_body(c.bytes), c.expected);
    }
}

// A paragraph with a line end breaks its own lines: its blocks are not
// wrapped again at the right margin; one without is.
TEST(HtmlWriter, LinesTheDocumentBreaksAreItsOwn) {
    const write_case cases[] = {
        {bytes_of({"one long line", {13}}), "<p>one long line</p>\n"},
        {bytes_of({"a", {10}, "b", {13}, "c", {13}}), "<p class=\"lines\">a<br>b</p>\n<p>c</p>\n"},
        {bytes_of({{92, 'C', 92, 'L', 0, 9, 92, 'R', 0, 4}, "a", {10}, "b", {13}}),
         "<p class=\"lines centred unbounded\" style=\"--left:9\">a<br>b</p>\n"},
        {bytes_of({"a", {12}, "b", {10}, "c", {13}}),
         "<p>a</p>\n<div class=\"page-break\"></div>\n<p class=\"lines\">b<br>c</p>\n"},
    };
    for (const write_case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(html_body(c.bytes), c.expected);
    }
    // A first line longer than the writer holds is a paragraph to wrap.
    std::string long_line(40000, 'w');
    EXPECT_EQ(html_body(bytes_of({long_line, {10}, "b", {13}})), "<p>" + long_line + "<br>b</p>\n");
    EXPECT_EQ(html_body(bytes_of({std::string(1000, 'w'), {10}, "b", {13}})),
              "<p class=\"lines\">" + std::string(1000, 'w') + "<br>b</p>\n");
}

// A tab is the spaces up to the next stop after the column it starts at:
// a tab mark, or a stop of the ruler's (f, then every i), whichever is first.
TEST(HtmlWriter, TabsGoToTheStopsInForce) {
    const write_case cases[] = {
        // The first ruler of version 4: stops at 6, 11, 16...
        {bytes_of({{92, 'T', 0, 6, 0, 5, 0, 65}, "Agenda:", {9}, "1.", {10, 9}, "2.", {13}}),
         "<p class=\"lines\">Agenda:    1.<br>      2.</p>\n"},
        // Tab marks at 14, 22 and 34: a price list.
        {bytes_of({{92, 128, 1, 14, 92, 128, 1, 22, 92, 128, 1, 34}, "Item", {9}, "Qty", {9}, "Price", {9}, "x",
                   {10}, "Paper, A4", {9}, "500", {9}, "12.50", {13}}),
         "<p class=\"lines\">Item          Qty     Price       x<br>Paper, A4     500     12.50</p>\n"},
        // A tab at a stop goes to the next one; a cleared mark is no stop.
        {bytes_of({{92, 128, 1, 2, 92, 128, 1, 4, 92, 128, 1, 6, 92, 129, 1, 4}, "ab", {9}, "c", {13}}),
         "<p>ab    c</p>\n"},
        // Marks and the ruler's stops together: the nearer.
        {bytes_of({{92, 'T', 0, 10, 0, 10, 0, 65, 92, 128, 1, 3}, {9}, "a", {9}, "b", {9}, "c", {13}}),
         "<p>   a      b         c</p>\n"},
        // A ruler with no interval has its first stop only; past it, a tab is one column.
        {bytes_of({{92, 'T', 0, 4, 0, 0, 0, 65, 9}, "a", {9}, "b", {13}}), "<p>    a b</p>\n"},
        // No stop beyond the last column a ruler holds: one column.
        {bytes_of({{92, 'T', 0xFF, 0xFF, 0, 5, 0, 65, 9}, "a", {13}}), "<p> a</p>\n"},
        // Columns count from the line's start at the left margin, not from the text.
        {bytes_of({{92, 'L', 0, 4, 92, 128, 1, 8}, "ab", {9}, "c", {13}}), "<p style=\"--left:4;--width:61\">ab  c</p>\n"},
        // Every character is a column, however many bytes its UTF-8 takes.
        {bytes_of({{92, 128, 1, 4, 0xE9, 0x80, 9}, "x", {13}}), "<p>\xC3\xA9\xE2\x82\xAC  x</p>\n"},
        {bytes_of({{92, 128, 1, 24}, std::string(20, '\xE9'), {9}, "x", {13}}), "<p>" + [] {
             std::string e;
             for (int i = 0; i < 20; i++) e += "\xC3\xA9";
             return e;
         }() + "    x</p>\n"},
    };
    for (const write_case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(html_body(c.bytes), c.expected);
    }
}

// Spaces, and tabs, go outside the attributes that start after them and end
// before them, so that an underline starts and ends under the words.
TEST(HtmlWriter, SpacesStandOutsideTheAttributesBesideThem) {
    const write_case cases[] = {
        {bytes_of({"Dear", {92, 'A', 'U'}, " Mrs Martin", {92, 'a', 'U'}, ",", {13}}), "<p>Dear <u>Mrs Martin</u>,</p>\n"},
        {bytes_of({{92, 'A', 'U'}, "word  ", {92, 'a', 'U'}, "next", {13}}), "<p><u>word</u>  next</p>\n"},
        {bytes_of({{92, 'A', 'U'}, "a", {92, 'A', 'B'}, "  b", {92, 'a', 'B'}, " ", {92, 'a', 'U'}, "c", {13}}),
         "<p><u>a  <b>b</b></u> c</p>\n"},
        // Nested: the spaces go outside what changes only.
        {bytes_of({{92, 'A', 'B'}, "a", {92, 'A', 'I'}, "  b", {13}}), "<p><b>a  <i>b</i></b></p>\n"},
        {bytes_of({{92, 'A', 'B', 92, 'A', 'I'}, "a ", {92, 'a', 'I'}, "b", {13}}), "<p><b><i>a</i> b</b></p>\n"},
        // Between words under one attribute, they stay under it.
        {bytes_of({{92, 'A', 'U'}, "a ", "b", {92, 'a', 'U', 13}}), "<p><u>a b</u></p>\n"},
        // A tab is blank too.
        {bytes_of({{92, 128, 1, 4}, "a", {92, 'A', 'U', 9}, "b", {92, 'a', 'U', 13}}), "<p>a   <u>b</u></p>\n"},
        // A size too.
        {bytes_of({"a", {92, 'S', 0, 20}, " b", {92, 'S', 0, 12}, " c", {13}}),
         "<p>a <span class=\"size\" style=\"--size:20\">b</span> c</p>\n"},
        // Spaces at a line's end, and a line of spaces only, are kept.
        {bytes_of({{92, 'A', 'U'}, "a  ", {10}, "   ", {13}}), "<p class=\"lines\"><u>a  <br>   </u></p>\n"},
        {bytes_of({{92, 'A', 'U'}, "a  ", {92, 'a', 'U', 12}, "b", {13}}),
         "<p><u>a</u>  </p>\n<div class=\"page-break\"></div>\n<p>b</p>\n"},
    };
    for (const write_case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(html_body(c.bytes), c.expected);
    }
}

// Well-formedness of the writer's own HTML, for arbitrary streams: every
// element closes in order, no <p> inside a <p>, inline elements only inside
// a <p>. (The page's parse by a real HTML parser is a test of its own.)
std::string nesting_fault(const std::string &body) {
    std::vector<std::string> open;
    size_t i = 0;
    while ((i = body.find('<', i)) != std::string::npos) {
        size_t end = body.find('>', i);
        if (end == std::string::npos) return "a tag without its end";
        std::string tag = body.substr(i + 1, end - i - 1);
        i = end + 1;
        bool closing = !tag.empty() && tag[0] == '/';
        std::string name = tag.substr(closing ? 1 : 0, tag.find(' ') - (closing ? 1 : 0));
        if (name == "br") {
            if (open.empty() || open[0] != "p") return "<br> outside a paragraph";
            continue;
        }
        if (closing) {
            if (open.empty() || open.back() != name) return "</" + name + "> closes what is not open";
            open.pop_back();
            continue;
        }
        bool block = name == "p" || name == "div";
        if (block && !open.empty()) return "<" + name + "> inside <" + open[0] + ">";
        if (!block && (open.empty() || open[0] != "p")) return "<" + name + "> outside a paragraph";
        open.push_back(name);
    }
    return open.empty() ? "" : "<" + open.back() + "> never closes";
}

TEST(HtmlWriter, ArbitraryStreamsNestAndClose) {
    const int interesting[] = {92, 92, 92, 'A', 'A', 'a', 'a', 'B', 'I', 'U', 'H', 'L', 'C', 'K', 'R', 'W',
                               'S', 'M', 'm', 'T', 'c', 9, 10, 12, 13, 13, 0, 12, '<', '&', '"', 0xD8, 0xDC};
    std::mt19937 random(1218);
    for (int round = 0; round < 3000; round++) {
        size_t length = random() % 300;
        std::string bytes;
        for (size_t i = 0; i < length; i++) {
            int b = random() % 4 != 0 ? interesting[random() % (sizeof interesting / sizeof interesting[0])]
                                      : static_cast<int>(random() % 256);
            bytes += static_cast<char>(static_cast<unsigned char>(b));
        }
        SCOPED_TRACE(::testing::PrintToString(bytes));
        std::string body = html_body(bytes);
        EXPECT_EQ(nesting_fault(body), "") << body;
        written(bytes, output_kind::text);
        written(bytes, output_kind::codes);
        if (HasFailure()) break;
    }
}

TEST(CodesWriter, OneCodePerLine) {
    std::string bytes = bytes_of({{92, 'T', 0, 5, 0, 5, 0, 65}, "Say \"hi\" ", {92, 92, 92, 'A', 'B'}, "\xE9",
                                  {92, 'a', 'B', 92, 'A', 'Z', 92, 'S', 0, 24, 9, 10, 12, 13, 92, 'C', 92, 'c',
                                   92, 'L', 0, 4, 92, 'R', 0, 70, 92, 'M', 0, 3, 92, 'm', 92, 128, 1, 20, 92, 129, 1,
                                   20, 92, 58, 92, 51, 92, 52, 92, 'x', 1, 92, 'A', 'I', 92, 'C', 92, 'S', 0}});
    EXPECT_EQ(written(bytes, output_kind::codes),
              "       0  ruler first 5 every 5 right 65\n"
              "       8  text \"Say \\\"hi\\\" \\\\\"\n"
              "      19  attribute-on bold (B)\n"
              "      22  text \"\xC3\xA9\"\n"
              "      23  attribute-off bold (B)\n"
              "      26  attribute-on 0x5A (no attribute)\n"
              "      29  size 24\n"
              "      33  tab\n"
              "      34  line-end\n"
              "      35  page-break\n"
              "      36  paragraph-end\n"
              "      37  centring-on\n"
              "      39  centring-off\n"
              "      41  left-margin 4\n"
              "      45  right-margin 70\n"
              "      49  secondary-margin 3\n"
              "      53  secondary-margin-end\n"
              "      55  tab-mark-set mark 1 column 20\n"
              "      59  tab-mark-clear mark 1 column 20\n"
              "      63  colon-escape\n"
              "      65  escape-3\n"
              "      67  escape-4\n"
              "      69  unknown-escape 0x78\n"
              "      71  stray-byte 0x01\n"
              "      72  attribute-on italic (I)\n"
              "      75  centring-on\n"
              "      77  truncated-escape 0x53 (the input ends after 1 of its operand bytes)\n"
              "end, still in force: italic centring\n");
    EXPECT_EQ(written(bytes_of({"a", {92}}), output_kind::codes),
              "       0  text \"a\"\n"
              "       1  truncated-escape (the input ends after the backslash)\n"
              "end\n");
}

TEST(CodesWriter, ALongRunIsOneLine) {
    std::string run(40000, 'x');
    EXPECT_EQ(written(run, output_kind::codes), "       0  text \"" + run + "\"\nend\n");
}

TEST(WriteReadable, ErrorsAndNames) {
    for (output_kind kind : {output_kind::text, output_kind::html, output_kind::codes}) {
        FILE *in = file_holding(std::string(1 << 20, 'a') + "\r");
        FILE *full = fopen("/dev/full", "wb");
        ASSERT_NE(full, nullptr);
        EXPECT_EQ(write_readable(in, full, kind, "t"), READABLE_WRITE_ERROR);
        fclose(full);
        EXPECT_LT(ftell(in), 1 << 20); // it stopped reading at the failure
        fclose(in);

        FILE *directory = fopen("/", "rb");
        ASSERT_NE(directory, nullptr);
        test_stream::memory_output m;
        EXPECT_EQ(write_readable(directory, m.out, kind, "t"), READABLE_READ_ERROR);
        fclose(directory);
    }

}

// The forms by the names --to takes and by the extensions of -o's files.
TEST(FormTable, NamesAndExtensions) {
    const struct {
        const char *name;
        const char *form; // null: none
    } names[] = {
        {"text", "text"}, {"TXT", "text"}, {"Html", "html"}, {"htm", "html"}, {"raw", "raw"}, {"stream", "raw"},
        {"docx", "docx"}, {"tex", nullptr}, {"texts", nullptr}, {"", nullptr}, {".txt", nullptr},
    };
    for (const auto &n : names) {
        const output_form *f = form_named(n.name);
        EXPECT_STREQ(f != nullptr ? f->name : nullptr, n.form) << n.name;
    }
    const struct {
        const char *path;
        const char *form;
    } files[] = {
        {"x.odt", "odt"}, {"out/LETTER.TXT", "text"}, {"a.b/page.htm", "html"}, {"notes.text", "text"},
        {"x.stream", "raw"}, {"x.doc", nullptr}, {"x", nullptr}, {"dir.odt/x", nullptr}, {".txt", nullptr},
        {"x.odt.bak", nullptr},
    };
    for (const auto &f : files) {
        const output_form *found = form_of_file(f.path);
        EXPECT_STREQ(found != nullptr ? found->name : nullptr, f.form) << f.path;
    }
    // Every name and extension leads to its own row, and to no other.
    for (const output_form &f : OUTPUT_FORMS) {
        EXPECT_EQ(form_named(f.name), &f);
        for (const char *alias : f.aliases) {
            if (alias != nullptr) {
                EXPECT_EQ(form_named(alias), &f) << alias;
            }
        }
        for (const char *e : f.extensions) {
            if (e != nullptr) {
                EXPECT_EQ(form_of_file(std::string("x") + e), &f) << e;
            }
        }
    }
    EXPECT_EQ(forms_taking(TAKES_FONT), "rtf, odt, docx or pdf");
    EXPECT_EQ(forms_taking(TAKES_LAYOUT), "text");
    EXPECT_EQ(forms_taking(0), "raw, text, html, codes, rtf, odt, docx or pdf");
}

} // namespace
