// The document model and the RTF, ODT and DOCX writers on small streams.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/stream_bytes.h"
#include "writers/document_model.h"
#include "writers/document_writers.h"
#include "writers/readable.h"

#if PLUMAR_HAVE_LIBZIP
#include <zip.h>

#include "writers/zip_part.h"
#endif

namespace {

using test_stream::bytes_of;
using test_stream::file_holding;

// The model's calls as a line: [P left hanging right c(entred) b(reak)] text <t> <br> [/P].
// In blocks, also: a continuation block's "+", a tab's width, what is in
// force at a paragraph's end, and [F] for a page break.
class trace_sink : public document::document_sink {
public:
    explicit trace_sink(bool blocks = false) : blocks_(blocks) {}
    std::string trace;
    void paragraph_begin(const document::paragraph_props &p) override {
        trace += "[P " + std::to_string(p.left) + " " + std::to_string(p.hanging) + " " + std::to_string(p.right) +
                 (p.centred ? " c" : "") + (p.page_break_before ? " b" : "") +
                 (blocks_ && !p.first_line ? " +" : "") + "]";
    }
    void text(const document::run_props &r, const char *s, size_t n) override {
        trace += props(r) + std::string(s, n);
    }
    void tab(const document::run_props &r, int64_t columns) override {
        trace += props(r) + (blocks_ ? "<t" + std::to_string(columns) + ">" : "<t>");
    }
    void line_break(const document::run_props &r) override { trace += props(r) + "<br>"; }
    void paragraph_end(const document::run_props &r) override { trace += (blocks_ ? props(r) : "") + "[/P]"; }
    void page_break() override { trace += "[F]"; }
    bool failed() override { return false; }

private:
    bool blocks_;
    std::string props(const document::run_props &r) {
        std::string s;
        const char letters[] = "BIUHLCKRW";
        for (int a = 0; a < stream::ATTRIBUTE_COUNT; a++) {
            if (r.on[a]) s += letters[a];
        }
        if (r.size != document::DEFAULT_SIZE) s += std::to_string(r.size);
        return s.empty() ? "" : "{" + s + "}";
    }
};

std::string traced(const std::string &bytes, document::grouping g = document::grouping::paragraphs) {
    trace_sink sink(g == document::grouping::blocks);
    FILE *in = file_holding(bytes);
    EXPECT_EQ(document::read_document(in, sink, g), stream::read_result::finished);
    fclose(in);
    return sink.trace;
}

TEST(DocumentModel, ParagraphsLinesAndPageBreaks) {
    // A page break ends its paragraph and the next one starts the new page;
    // a line end just before it goes with it; a page with nothing else on
    // it gets an empty paragraph, so that pages = page breaks + 1.
    const struct {
        std::string stream, trace;
    } cases[] = {
        {"a\rb\r", "[P 0 0 65]a[/P][P 0 0 65]b[/P]"},
        {"", "[P 0 0 65][/P]"},
        {"\r\r", "[P 0 0 65][/P][P 0 0 65][/P]"},
        {"a\n\r", "[P 0 0 65]a<br>[/P]"},
        {"a\n\nb", "[P 0 0 65]a<br><br>b[/P]"},
        {"a\fb\r", "[P 0 0 65]a[/P][P 0 0 65 b]b[/P]"},
        {"a\n\fb\r", "[P 0 0 65]a[/P][P 0 0 65 b]b[/P]"},
        {"a\r\fb\r", "[P 0 0 65]a[/P][P 0 0 65 b]b[/P]"},
        {"a\r\f\fb\r", "[P 0 0 65]a[/P][P 0 0 65 b][/P][P 0 0 65 b]b[/P]"},
        {"\fb\r", "[P 0 0 65][/P][P 0 0 65 b]b[/P]"},
        {"a\r\f", "[P 0 0 65]a[/P][P 0 0 65 b][/P]"},
        {"a\f\rb\r", "[P 0 0 65]a[/P][P 0 0 65 b][/P][P 0 0 65]b[/P]"},
    };
    for (const auto &c : cases) EXPECT_EQ(traced(c.stream), c.trace) << testing::PrintToString(c.stream);
}

TEST(DocumentModel, LayoutOfParagraphs) {
    // A hanging paragraph: left margin 4, "1." and a tab to the stop at 8,
    // then the secondary margin at the stream's column 3, shown at column 8.
    EXPECT_EQ(traced(bytes_of({{92, 'T', 0, 8, 0, 8, 0, 60}, {92, 'L', 0, 4}, "1.", {9}, {92, 'M', 0, 3},
                               "text", {10}, "more", {13}})),
              "[P 4 4 60]1.<t>text<br>more[/P]");
    // A layout code within a paragraph starts a new one at the next line,
    // of continuation lines; the line end between them is the paragraph end.
    // The secondary margin holds until its end code.
    EXPECT_EQ(traced(bytes_of({{92, 'M', 0, 2}, "ab", {10}, {92, 'L', 0, 10}, "cd", {10}, "ef", {13}, "g", {13}})),
              "[P 0 2 65]ab[/P][P 12 0 65]cd<br>ef[/P][P 10 2 65]g[/P]");
    // Centring is the paragraph's as its line begins.
    EXPECT_EQ(traced(bytes_of({{92, 'C'}, "mid", {92, 'c'}, {13}, "left", {13}})),
              "[P 0 0 65 c]mid[/P][P 0 0 65]left[/P]");
}

TEST(DocumentModel, BlocksAsTheHtmlPageHasThem) {
    const auto blocks = document::grouping::blocks;
    const struct {
        std::string stream, trace;
    } cases[] = {
        // No paragraph of its own for an empty document or a page break.
        {"", ""},
        {"\fa\r\f", "[F][P 0 0 65 b]a[/P][F]"},
        // A line end before a page break stays; the paragraph goes on
        // after the break in a continuation block.
        {"a\n\fb\r", "[P 0 0 65]a<br>[/P][F][P 0 0 65 b +]b[/P]"},
        {"a\f\r", "[P 0 0 65]a[/P][F]"},
        // A paragraph end says what is in force, for the spaces before it.
        {bytes_of({{92, 'A', 'B'}, "a ", {92, 'a', 'B', 13}}), "[P 0 0 65]{B}a [/P]"},
        // A tab stop set within a paragraph does not start a block.
        {bytes_of({"a", {9, 10}, {92, 128, 1, 3}, {9}, "b", {13}}), "[P 0 0 65]a<t1><br><t3>b[/P]"},
    };
    for (const auto &c : cases) EXPECT_EQ(traced(c.stream, blocks), c.trace) << testing::PrintToString(c.stream);
    // The secondary margin code on a first line is not its paragraph's
    // hanging indent: the next line starts a block at the new margin (the
    // stream's column 3 mapped through the tab, to the stop at 8).
    EXPECT_EQ(traced(bytes_of({{92, 'T', 0, 8, 0, 8, 0, 60}, {92, 'L', 0, 4}, "1.", {9}, {92, 'M', 0, 3}, "text",
                               {10}, "more", {13}}),
                     blocks),
              "[P 4 0 60]1.<t2>text<br>[/P][P 8 0 60 +]more[/P]");
}

TEST(DocumentModel, RunsCarryTheirAttributesAndSize) {
    EXPECT_EQ(traced(bytes_of({"a", {92, 'A', 'B'}, "b", {92, 'A', 'H'}, "c", {92, 'a', 'B'}, {9}, {92, 'S', 0, 20},
                               "d", {92, 'S', 0, 0}, "e", {92, 'a', 'H'}, {92, 'A', '?'}, "f", {13}})),
              "[P 0 0 65]a{B}b{BH}c{H}<t>{H20}d{H}e" "f[/P]");
}

TEST(DocumentModel, ALongFirstLineGoesOutWhenTheRoomIsFull) {
    // More than the model holds of a first line: the paragraph goes out
    // without the hanging indent that comes too late, and no text is lost.
    std::string line(40000, 'x');
    std::string t = traced(bytes_of({line, {92, 'M', 0, 5}, "y", {13}}));
    EXPECT_EQ(t.rfind("[P 0 0 65]", 0), 0u);
    EXPECT_EQ(t.size(), std::string("[P 0 0 65][/P]").size() + line.size() + 1);
}

// A version 4 document hands its spaces over just before the next word, so
// the stream says "underline on, space, word": blanks go with what the words
// on both sides share, and an underline starts and ends under the words.
TEST(DocumentModel, BlanksStandOutsideTheAttributesBesideThem) {
    const struct {
        const char *what;
        std::string bytes, trace;
    } cases[] = {
        {"a space before an underlined word", bytes_of({"Madame", {92, 'A', 'U'}, " Beno", {92, 'a', 'U'}, ", x", {13}}),
         "[P 0 0 65]Madame {U}Beno, x[/P]"},
        {"a space after one", bytes_of({{92, 'A', 'U'}, "a  ", {92, 'a', 'U'}, "b", {13}}), "[P 0 0 65]{U}a  b[/P]"},
        {"spaces inside one", bytes_of({{92, 'A', 'U'}, "a", " ", "b", {92, 'a', 'U'}, {13}}), "[P 0 0 65]{U}a b[/P]"},
        {"a tab before one", bytes_of({{92, 'A', 'B'}, "a", {92, 'A', 'U'}, {9}, "b", {13}}), "[P 0 0 65]{B}a{B}<t>{BU}b[/P]"},
        {"sizes that differ", bytes_of({{92, 'S', 0, 20}, "a ", {92, 'S', 0, 18}, "b", {13}}), "[P 0 0 65]{20}a {18}b[/P]"},
        {"blanks at a line's end", bytes_of({{92, 'A', 'U'}, "a ", {10}, "b", {13}}), "[P 0 0 65]{U}a{U} {U}<br>{U}b[/P]"},
        {"blanks that start a paragraph", bytes_of({{92, 'A', 'U'}, "  a", {13}}), "[P 0 0 65]  {U}a[/P]"},
    };
    for (const auto &c : cases) EXPECT_EQ(traced(c.bytes), c.trace) << c.what;
}

// Where paragraphs stand on an A4 page (a text width of 9638 twips): indents
// and stops at 144 twips a column, under the font's 144.49, so that text
// reaching a stop's column has passed it; the right edge at the advance
// rounded up and half a column to spare, so that a line as long as its
// margin fits; lines the document breaks reach the paper's edge.
TEST(DocumentWriters, EdgesOfParagraphs) {
    const document::page_geometry a4 = {11906, 16838, 1134};
    const struct {
        const char *what;
        int32_t left, hanging, right;
        bool centred, own_lines;
        int64_t e_left, e_first, e_right;
        int32_t last_stop;
    } cases[] = {
        {"65 columns", 0, 0, 65, false, false, 0, 0, 9638 - 9392 - 72, 65},
        {"hanging", 4, 4, 60, false, false, 1152, -576, 9638 - 8670 - 72, 60},
        {"own lines", 0, 0, 65, false, true, 0, 0, -1134, 65},
        {"own lines past the paper", 0, 0, 90, false, true, 0, 0, 9638 - 13005 - 72, 90},
        {"own lines, centred", 0, 0, 65, true, true, 0, 0, 174, 65},
        {"a right margin that bounds nothing", 10, 0, 10, false, false, 1440, 0, 0, columns::LAST_COLUMN},
    };
    for (const auto &c : cases) {
        document::paragraph_props p;
        p.left = c.left;
        p.hanging = c.hanging;
        p.right = c.right;
        p.centred = c.centred;
        p.own_lines = c.own_lines;
        document::paragraph_edges e = document::edges_of(p, a4);
        EXPECT_EQ(e.left, c.e_left) << c.what;
        EXPECT_EQ(e.first, c.e_first) << c.what;
        EXPECT_EQ(e.right, c.e_right) << c.what;
        EXPECT_EQ(e.last_stop, c.last_stop) << c.what;
    }
}

TEST(DocumentModel, TabStopColumns) {
    columns::tab_stops s;
    int32_t out[300];
    EXPECT_EQ(document::tab_stop_columns(s, 255, out, 300), 0);
    s.ruled = true;
    s.first = 6;
    s.every = 5;
    s.marks[0] = 1u << 8 | 1u << 11; // 11 is a default stop too: once
    int n = document::tab_stop_columns(s, 20, out, 300);
    EXPECT_EQ(std::vector<int32_t>(out, out + n), (std::vector<int32_t>{6, 8, 11, 16}));
    s.every = 0;
    n = document::tab_stop_columns(s, 255, out, 300);
    EXPECT_EQ(std::vector<int32_t>(out, out + n), (std::vector<int32_t>{6, 8, 11}));
    EXPECT_EQ(document::tab_stop_columns(s, 255, out, 2), 2); // the room
}

std::string written(const std::string &bytes, output_kind kind, conversion_options o = conversion_options()) {
    o.form = &form_of(kind);
    test_stream::memory_output m;
    FILE *in = file_holding(bytes);
    EXPECT_EQ(write_readable(in, m.out, o, nullptr), READABLE_WRITTEN);
    fclose(in);
    return m.take();
}

bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

TEST(RtfWriter, TextEscapesAndUnicode) {
    // é is 233 in the stream's code page; U+1F600 comes as two wide characters.
    // A reader that skips each \u word's one fallback (\uc1) keeps the next
    // letter, and one without Unicode shows the Windows-1252 letter, where
    // there is one: é, € (128 there), not Ā.
    std::string r = written(bytes_of({"a\\\\{}", {233}, "e", {92, 32, 0x20, 0xAC}, {92, 32, 0x01, 0x00}, {92, 32, 0xD8, 0x3D},
                                      {92, 32, 0xDE, 0x00}, "   b", {13}}),
                            output_kind::rtf);
    EXPECT_TRUE(has(r, "\\ri174 {a\\\\\\{\\}\\u233\\'e9e\\u8364\\'80\\u256?\\u-10179?\\u-8704? { }{ }b}\\par\n")) << r;
    EXPECT_EQ(r.rfind("{\\rtf1", 0), 0u);
    EXPECT_EQ(r.substr(r.size() - 2), "}\n");
}

TEST(RtfWriter, ParagraphsAndRuns) {
    std::string r = written(bytes_of({{92, 'T', 0, 6, 0, 5, 0, 20}, {92, 'A', 'B'}, {92, 'S', 0, 20}, "big", {92, 'a', 'B'},
                                      {12}, {92, 'C'}, {92, 'A', 'R'}, {92, 'A', 'W'}, "x", {10}, "y", {13}}),
                            output_kind::rtf);
    EXPECT_TRUE(has(r, "\\pard\\li0\\ri6676\\tx864\\tx1584\\tx2304 {\\b\\fs40 big}\\par\n")) << r;
    EXPECT_TRUE(has(r, "\\pard\\pagebb\\li0\\ri6676\\qc\\tx864\\tx1584\\tx2304 {\\embo\\shad\\fs40 x\\line y}\\par\n")) << r;
    conversion_options o;
    o.page = page_size::letter;
    o.font = "Courier {New}";
    r = written("a\r", output_kind::rtf, o);
    EXPECT_TRUE(has(r, "\\fcharset0 Courier \\{New\\};}")) << r;
    EXPECT_TRUE(has(r, "\\paperw12240\\paperh15840")) << r;
}

TEST(RtfWriter, AFullDiskIsAWriteError) {
    FILE *full = fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    FILE *in = file_holding(std::string(100000, 'a') + "\r");
    EXPECT_EQ(write_readable(in, full, output_kind::rtf, nullptr), READABLE_WRITE_ERROR);
    fclose(in);
    fclose(full);
}

#if PLUMAR_HAVE_LIBZIP

// The entries of an archive, in order, and the text of one.
struct archive {
    std::vector<std::string> names;
    std::string part;
};

archive opened(const std::string &bytes, const char *part) {
    archive a;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t *z = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (z == nullptr) {
        ADD_FAILURE() << "not a ZIP archive";
        return a;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); i++) a.names.push_back(zip_get_name(z, static_cast<zip_uint64_t>(i), 0));
    zip_file_t *f = zip_fopen(z, part, 0);
    if (f != nullptr) {
        char chunk[4096];
        zip_int64_t n;
        while ((n = zip_fread(f, chunk, sizeof chunk)) > 0) a.part.append(chunk, static_cast<size_t>(n));
        zip_fclose(f);
    } else {
        ADD_FAILURE() << "no " << part;
    }
    zip_discard(z);
    return a;
}

TEST(OdtWriter, ContentAndStyles) {
    std::string bytes = bytes_of({"  a   b&<", {9}, "c", {10}, {92, 'A', 'B'}, "d ", {92, 'a', 'B'}, " e", {13},
                                  {92, 'A', 'B'}, "f", {13}});
    std::string odt = written(bytes, output_kind::odt);
    // The mimetype first, stored: its bytes stand at the start of the file.
    EXPECT_EQ(odt.substr(30, 8 + 39), "mimetypeapplication/vnd.oasis.opendocument.text");
    archive a = opened(odt, "content.xml");
    EXPECT_EQ(a.names, (std::vector<std::string>{"mimetype", "META-INF/manifest.xml", "styles.xml", "settings.xml",
                                                 "content.xml"}));
    // Spaces a reader would fold are <text:s/>; one style for both bold runs.
    EXPECT_TRUE(has(a.part, "<text:p text:style-name=\"P1\"><text:s text:c=\"2\"/>a <text:s text:c=\"2\"/>b&amp;&lt;"
                            "<text:tab/>c<text:line-break/><text:span text:style-name=\"T1\">d</text:span> <text:s/>e</text:p>"))
        << a.part;
    // The first paragraph's lines are its own (it has a line end), the second's wrap.
    EXPECT_TRUE(has(a.part, "<text:p text:style-name=\"P2\"><text:span text:style-name=\"T1\">f</text:span></text:p>"));
    EXPECT_FALSE(has(a.part, "\"T2\""));
    EXPECT_TRUE(has(a.part, "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/>"));
    conversion_options o;
    o.page = page_size::letter;
    EXPECT_TRUE(has(opened(written("x\r", output_kind::odt, o), "styles.xml").part, "fo:page-width=\"612pt\""));
}

TEST(DocxWriter, ParagraphsAndRuns) {
    std::string bytes = bytes_of({{92, 'L', 0, 2}, {92, 'A', 'U'}, {92, 'A', 'L'}, "a&", {9}, {12}, "b", {13}});
    std::string docx = written(bytes, output_kind::docx);
    archive a = opened(docx, "word/document.xml");
    EXPECT_EQ(a.names.back(), "word/document.xml");
    // Paragraphs and runs name their styles, each written once; the text and
    // the tab with the same properties are one run.
    EXPECT_TRUE(has(a.part, "<w:p><w:pPr><w:pStyle w:val=\"P1\"/></w:pPr>"
                            "<w:r><w:rPr><w:rStyle w:val=\"T1\"/></w:rPr><w:t>a&amp;</w:t>"
                            "<w:tab/></w:r></w:p>"))
        << a.part;
    EXPECT_TRUE(has(a.part, "<w:p><w:pPr><w:pStyle w:val=\"P2\"/></w:pPr><w:r><w:rPr><w:rStyle w:val=\"T1\"/></w:rPr>"
                            "<w:t>b</w:t>"));
    std::string styles = opened(docx, "word/styles.xml").part;
    EXPECT_TRUE(has(styles, "w:styleId=\"P1\"><w:name w:val=\"P1\"/><w:pPr><w:ind w:left=\"288\" w:right=\"174\"/>"))
        << styles;
    EXPECT_TRUE(has(styles, "w:styleId=\"P2\"><w:name w:val=\"P2\"/><w:pPr><w:pageBreakBefore/><w:ind w:left=\"288\" "
                            "w:right=\"174\"/>"));
    EXPECT_TRUE(has(styles, "w:styleId=\"T1\"><w:name w:val=\"T1\"/><w:rPr><w:u w:val=\"single\"/>"
                            "<w:vertAlign w:val=\"subscript\"/></w:rPr></w:style>"));
    EXPECT_FALSE(has(styles, "\"T2\""));
    EXPECT_TRUE(has(opened(docx, "word/settings.xml").part, "<w:defaultTabStop w:val=\"144\"/>"));
    EXPECT_TRUE(has(a.part, "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"));
}

// A <w:t> keeps its spaces where a word processor would drop them: at its
// ends and two in a row; a text longer than what waits is kept whole.
TEST(DocxWriter, SpacesKeptWhereTheTextNeedsThem) {
    const std::string along(3000, 'x');
    const struct {
        std::string text, t;
    } cases[] = {
        {"a b", "<w:t>a b</w:t>"},
        {" a", "<w:t xml:space=\"preserve\"> a</w:t>"},
        {"a ", "<w:t xml:space=\"preserve\">a </w:t>"},
        {"a  b", "<w:t xml:space=\"preserve\">a  b</w:t>"},
        {along, "<w:t xml:space=\"preserve\">" + along + "</w:t>"},
    };
    for (const auto &c : cases) {
        std::string part = opened(written(bytes_of({c.text.c_str(), {13}}), output_kind::docx), "word/document.xml").part;
        EXPECT_TRUE(has(part, "<w:r>" + c.t + "</w:r></w:p>")) << part;
    }
}

// A font a form cannot hold is refused to the host and, given all the same,
// replaced by the default one: the document stays one its readers open.
TEST(DocumentWriters, FontsAFormCannotHold) {
    const struct {
        const char *font;
        output_kind kind;
        bool held;
    } cases[] = {
        {"Bad\x01" "Font", output_kind::odt, false}, {"\xFF\xFE", output_kind::docx, false},
        {"\xC0\xA0", output_kind::rtf, false}, // an overlong space
        {"\xEF\xBF\xBE", output_kind::odt, false}, // U+FFFE, no character
        {"A;B", output_kind::rtf, false},       {"A;B", output_kind::odt, true},
        {"A;B", output_kind::docx, true},       {"\xC3\xA9t\xC3\xA9", output_kind::rtf, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.font)) + " in " + std::to_string(static_cast<int>(c.kind)));
        EXPECT_EQ(readable_font_refusal(c.font, form_of(c.kind)) == nullptr, c.held);
        conversion_options o;
        o.font = c.font;
        std::string doc = written("a\r", c.kind, o);
        std::string named = c.held ? c.font : DOCUMENT_DEFAULT_FONT;
        if (c.kind == output_kind::rtf) {
            EXPECT_TRUE(has(doc, "\\fcharset0 " + std::string(c.held ? "\\u233\\'e9t\\u233\\'e9" : named) + ";}")) << doc;
        } else if (c.kind == output_kind::odt) {
            EXPECT_TRUE(has(opened(doc, "styles.xml").part, "<style:font-face style:name=\"" + named + "\""));
        } else {
            EXPECT_TRUE(has(opened(doc, "word/styles.xml").part, "w:ascii=\"" + named + "\""));
        }
    }
}

// Letters that deflate cannot make much smaller, a line end every 70: n of
// them are more than a part or the archive holds in memory.
std::string letters(int n) {
    std::string text;
    uint32_t seed = 1;
    for (int i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        text += static_cast<char>('a' + (seed >> 16) % 26);
        if (i % 70 == 69) text += '\r';
    }
    return text;
}

// Parts deflated as they are written make the entries that parts staged
// whole make (libzip deflating them): an entry of strings and parts, with
// parts empty, short, larger than memory holds, and of several chunks
// deflated on a thread of their own.
TEST(ArchiveWriters, DeflatedPartsHoldWhatWholeOnesDo) {
    for (const std::string &text : {std::string(), std::string("a<b> & \"c\""), letters(100000), letters(900000)}) {
        for (bool deflated : {false, true}) {
            FILE *first = document::staged_part(deflated);
            FILE *second = first != nullptr ? document::staged_part(deflated) : nullptr;
            ASSERT_NE(second, nullptr);
            fwrite(text.data(), 1, text.size(), first);
            fputs("second", second);
            const document::archive_piece pieces[] = {
                {"head ", nullptr}, {nullptr, first}, {" middle ", nullptr}, {nullptr, second}, {" tail", nullptr}};
            const document::archive_piece plain[] = {{"stored", nullptr}};
            const document::archive_entry entries[] = {{"stored", plain, 1, true}, {"entry.xml", pieces, 5, false},
                                                       {"strings.xml", plain, 1, false}};
            test_stream::memory_output m;
            ASSERT_TRUE(document::write_archive(entries, 3, m.out));
            std::string archive = m.take();
            EXPECT_EQ(opened(archive, "entry.xml").part, "head " + text + " middle second tail")
                << text.size() << (deflated ? " deflated" : " whole");
            EXPECT_EQ(opened(archive, "stored").part, "stored");
            EXPECT_EQ(opened(archive, "strings.xml").part, "stored");
        }
    }
}

TEST(ArchiveWriters, FailuresAreSaid) {
    std::string large = letters(400000);
    for (output_kind kind : {output_kind::odt, output_kind::docx}) {
        // No temporary file can be made: a small document needs none, a
        // large one is refused and nothing is written.
        const char *was = getenv("TMPDIR");
        std::string kept = was != nullptr ? was : "";
        setenv("TMPDIR", "/nonexistent-plumar-folder", 1);
        test_stream::memory_output small;
        FILE *in = file_holding("a\r");
        EXPECT_EQ(write_readable(in, small.out, kind, nullptr), READABLE_WRITTEN);
        fclose(in);
        EXPECT_EQ(small.take().substr(0, 2), "PK");
        test_stream::memory_output m;
        in = file_holding(large);
        EXPECT_EQ(write_readable(in, m.out, kind, nullptr), READABLE_STAGING_ERROR);
        fclose(in);
        EXPECT_EQ(m.take(), "");
        if (was != nullptr) {
            setenv("TMPDIR", kept.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        // A full disk.
        FILE *full = fopen("/dev/full", "wb");
        ASSERT_NE(full, nullptr);
        in = file_holding("a\r");
        EXPECT_EQ(write_readable(in, full, kind, nullptr), READABLE_WRITE_ERROR);
        fclose(in);
        fclose(full);
    }
}

// The same document makes the same archive, whenever it is made: a second
// apart (ZIP times count two seconds), and at SOURCE_DATE_EPOCH's time,
// read in UTC, where it is set.
TEST(ArchiveWriters, SameBytesEveryTime) {
    std::string bytes = bytes_of({{92, 'A', 'B'}, "a", {92, 'a', 'B'}, " b", {10}, "c", {13}});
    unsetenv("SOURCE_DATE_EPOCH");
    for (output_kind kind : {output_kind::odt, output_kind::docx}) {
        std::string first = written(bytes, kind);
        sleep(2);
        EXPECT_EQ(written(bytes, kind), first) << form_of(kind).name;
        // The first entry's local header: its time and date at bytes 10 to 13.
        EXPECT_EQ(first.substr(10, 4), std::string("\0\0\x21\0", 4)) << "1980-01-01 00:00";
    }
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1); // 2023-11-14 22:13:20 UTC
    std::string dated = written(bytes, output_kind::odt);
    unsetenv("SOURCE_DATE_EPOCH");
    uint16_t time = static_cast<uint16_t>(22 << 11 | 13 << 5 | 20 / 2), date = static_cast<uint16_t>(43 << 9 | 11 << 5 | 14);
    const char expected[4] = {static_cast<char>(time & 0xFF), static_cast<char>(time >> 8), static_cast<char>(date & 0xFF),
                              static_cast<char>(date >> 8)};
    EXPECT_EQ(dated.substr(10, 4), std::string(expected, 4));
}

#endif

} // namespace
