// docx_writer.cpp - the document as Office Open XML (WordprocessingML).
//
// document.xml is written in one pass into a staged file, and the styles
// that its paragraphs and runs name, as they are first needed, into another
// for styles.xml. Tab stops are positioned from the page's text margin, as
// the stream counts them.
#include <errno.h>
#include <string.h>

#include <new>
#include <string>

#include "writers/document_model.h"
#include "writers/document_writers.h"
#include "writers/form_writers.h"
#include "writers/zip_part.h"

namespace {

using document::paragraph_props;
using document::run_props;
using stream::attribute;

const char CONTENT_TYPES[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/word/settings.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
    "</Types>\n";

const char PACKAGE_RELS[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>\n";

const char DOCUMENT_RELS[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/><Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" "
    "Target=\"settings.xml\"/></Relationships>\n";

const char W_NAMESPACE[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// Past its last stop, a tab moves to the next column, as the stream counts it.
const char SETTINGS[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:settings "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:defaultTabStop w:val=\"144\"/></w:settings>\n";
static_assert(document::COLUMN_TWIPS == 144, "the default tab stop above is a column");

void put_int(int64_t n, FILE *out) {
    char s[24];
    put_bytes(s, document::format_int(n, s), out);
}

bool same_run(const run_props &a, const run_props &b) { return a == b; }

// Paragraphs name a paragraph style and runs a character style, each written
// into styles.xml when it is first needed (style_memory). A run stays open
// while what the model hands over has its properties: its text, tabs and
// line ends are one run, and its text between them one <w:t>. That text
// waits, up to HELD bytes, until its end is known: a word processor keeps
// the spaces at its ends, and two in a row, only where the <w:t> says
// xml:space="preserve", which most of a document's lines do not need.
class docx_sink final : public document::document_sink {
public:
    docx_sink(FILE *out, FILE *styles, const document::page_geometry &page) : out_(out), styles_(styles), page_(page) {}

    void paragraph_begin(const paragraph_props &p) override {
        bool is_new;
        int name = paragraphs_.name_of(p, document::same_paragraph, &is_new);
        if (is_new) describe(name, p);
        out_.put_str("<w:p><w:pPr><w:pStyle w:val=\"P");
        put_number(name);
        out_.put_str("\"/></w:pPr>");
    }
    void text(const run_props &r, const char *s, size_t n) override {
        run(r);
        if (text_open_) {
            document::put_xml(out_, s, n);
            return;
        }
        if (n <= HELD - held_) {
            memcpy(held_text_ + held_, s, n);
            held_ += n;
            return;
        }
        // Longer than what waits: written as it comes, its spaces kept.
        out_.put_str("<w:t xml:space=\"preserve\">");
        document::put_xml(out_, held_text_, held_);
        held_ = 0;
        text_open_ = true;
        document::put_xml(out_, s, n);
    }
    void tab(const run_props &r, int64_t) override {
        run(r);
        close_text();
        out_.put_str("<w:tab/>");
    }
    void line_break(const run_props &r) override {
        run(r);
        close_text();
        out_.put_str("<w:br/>");
    }
    void paragraph_end(const run_props &) override {
        close_run();
        out_.put_str("</w:p>\n");
    }
    bool failed() override { return output_failed(out_.out) || output_failed(styles_); }

    void flush() { out_.flush(); }

private:
    void describe(int name, const paragraph_props &p) {
        FILE *out = styles_;
        document::paragraph_edges e = document::edges_of(p, page_);
        put("<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"P", out);
        put_int(name, out);
        put("\"><w:name w:val=\"P", out);
        put_int(name, out);
        put("\"/><w:pPr>", out);
        if (p.page_break_before) put("<w:pageBreakBefore/>", out);
        int32_t stops[columns::LAST_COLUMN + 1];
        int n = document::tab_stop_columns(p.stops, e.last_stop, stops, columns::LAST_COLUMN + 1);
        if (n > 0) {
            put("<w:tabs>", out);
            for (int i = 0; i < n; i++) {
                put("<w:tab w:val=\"left\" w:pos=\"", out);
                put_int(int64_t{stops[i]} * document::COLUMN_TWIPS, out);
                put("\"/>", out);
            }
            put("</w:tabs>", out);
        }
        put("<w:ind w:left=\"", out);
        put_int(e.left, out);
        put("\" w:right=\"", out);
        put_int(e.right, out);
        put("\"", out);
        if (e.first != 0) {
            put(" w:hanging=\"", out);
            put_int(-e.first, out);
            put("\"", out);
        }
        put("/>", out);
        if (p.centred) put("<w:jc w:val=\"center\"/>", out);
        put("</w:pPr></w:style>\n", out);
    }

    // Opens a run for `r` unless it is the open one's, naming its style
    // where it has any property.
    void run(const run_props &r) {
        if (run_open_ && r == run_) return;
        close_run();
        run_open_ = true;
        run_ = r;
        out_.put_str("<w:r>");
        if (r == run_props()) return;
        bool is_new;
        int name = runs_.name_of(r, same_run, &is_new);
        if (is_new) describe_run(name, r);
        out_.put_str("<w:rPr><w:rStyle w:val=\"T");
        put_number(name);
        out_.put_str("\"/></w:rPr>");
    }
    void close_text() {
        if (held_ > 0) {
            const char *t = held_text_;
            bool keep = t[0] == ' ' || t[held_ - 1] == ' ';
            for (size_t i = 1; i < held_ && !keep; i++) keep = t[i] == ' ' && t[i - 1] == ' ';
            out_.put_str(keep ? "<w:t xml:space=\"preserve\">" : "<w:t>");
            document::put_xml(out_, t, held_);
            held_ = 0;
            text_open_ = true;
        }
        if (text_open_) out_.put_str("</w:t>");
        text_open_ = false;
    }
    void close_run() {
        if (!run_open_) return;
        close_text();
        out_.put_str("</w:r>");
        run_open_ = false;
    }
    void put_number(int64_t n) {
        char s[24];
        out_.put(s, document::format_int(n, s));
    }

    // A run's properties, in the order WordprocessingML wants them.
    void describe_run(int name, const run_props &r) {
        FILE *out = styles_;
        put("<w:style w:type=\"character\" w:customStyle=\"1\" w:styleId=\"T", out);
        put_int(name, out);
        put("\"><w:name w:val=\"T", out);
        put_int(name, out);
        put("\"/><w:rPr>", out);
        if (r.has(attribute::bold)) put("<w:b/>", out);
        if (r.has(attribute::italic)) put("<w:i/>", out);
        if (r.has(attribute::upper_case)) {
            put("<w:caps/>", out);
        } else if (r.has(attribute::small_caps)) {
            put("<w:smallCaps/>", out);
        }
        if (r.has(attribute::shadow)) put("<w:shadow/>", out);
        if (r.has(attribute::relief)) put("<w:emboss/>", out);
        if (r.size != document::DEFAULT_SIZE) {
            put("<w:sz w:val=\"", out);
            put_int(int64_t{r.size} * 2, out);
            put("\"/>", out);
        }
        if (r.has(attribute::underline)) put("<w:u w:val=\"single\"/>", out);
        if (r.has(attribute::superscript)) {
            put("<w:vertAlign w:val=\"superscript\"/>", out);
        } else if (r.has(attribute::subscript)) {
            put("<w:vertAlign w:val=\"subscript\"/>", out);
        }
        put("</w:rPr></w:style>\n", out);
    }

    output_buffer out_; // document.xml, staged
    FILE *styles_;
    document::page_geometry page_;
    bool run_open_ = false, text_open_ = false;
    static const size_t HELD = 1024;
    char held_text_[HELD]; // the open <w:t>'s text, not yet written
    size_t held_ = 0;
    run_props run_; // the open run's
    document::style_memory<paragraph_props> paragraphs_;
    document::style_memory<run_props> runs_;
};

// styles.xml up to the styles that the document names.
std::string styles_head(const char *font) {
    std::string f;
    for (const char *c = font; *c != 0; c++) {
        switch (*c) {
        case '&': f += "&amp;"; break;
        case '<': f += "&lt;"; break;
        case '>': f += "&gt;"; break;
        case '"': f += "&quot;"; break;
        default: f += *c;
        }
    }
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:styles ") + W_NAMESPACE +
           "><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"" + f + "\" w:hAnsi=\"" + f + "\" w:cs=\"" + f +
           "\" w:eastAsia=\"" + f +
           "\"/><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault>"
           "<w:pPrDefault><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/>"
           "</w:pPr></w:pPrDefault></w:docDefaults>\n";
}

} // namespace

stream::read_result write_docx(FILE *in, FILE *out, const conversion_options &options, bool *staged) {
    *staged = false;
    if (!document_archives_built()) {
        errno = ENOSYS;
        return stream::read_result::finished;
    }
    // document.xml and the styles, deflated as they are written.
    FILE *part = document::staged_part(true);
    FILE *styles = part != nullptr ? document::staged_part(true) : nullptr;
    if (styles == nullptr) {
        int kept = errno;
        if (part != nullptr) fclose(part);
        errno = kept;
        return stream::read_result::finished;
    }
    document::page_geometry g = document::page_of(options);
    put("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document ", part);
    put(W_NAMESPACE, part);
    put("><w:body>\n", part);
    // The sink's style memory is too large for a thread's stack.
    docx_sink *sink = new (std::nothrow) docx_sink(part, styles, g);
    if (sink == nullptr) {
        fclose(part);
        fclose(styles);
        return stream::read_result::no_memory;
    }
    stream::read_result r = document::read_document(in, *sink);
    sink->flush();
    delete sink;
    put("<w:sectPr><w:pgSz w:w=\"", part);
    put_int(g.width, part);
    put("\" w:h=\"", part);
    put_int(g.height, part);
    put("\"/><w:pgMar", part);
    const char *sides[] = {"top", "right", "bottom", "left"};
    for (const char *side : sides) {
        put(" w:", part);
        put(side, part);
        put("=\"", part);
        put_int(g.margin, part);
        put("\"", part);
    }
    put(" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>\n", part);
    if (r == stream::read_result::stopped || output_failed(part) || output_failed(styles)) {
        int kept = errno;
        fclose(part);
        fclose(styles);
        errno = kept;
        return stream::read_result::finished; // the staged part failed: said by *staged
    }
    std::string head = styles_head(document::font_of(options, false));
    const document::archive_piece types[] = {{CONTENT_TYPES, nullptr}};
    const document::archive_piece package_rels[] = {{PACKAGE_RELS, nullptr}};
    const document::archive_piece document_rels[] = {{DOCUMENT_RELS, nullptr}};
    const document::archive_piece styles_xml[] = {{head.c_str(), nullptr}, {nullptr, styles}, {"</w:styles>\n", nullptr}};
    const document::archive_piece settings[] = {{SETTINGS, nullptr}};
    const document::archive_piece document_xml[] = {{nullptr, part}};
    const document::archive_entry entries[] = {
        {"[Content_Types].xml", types, 1, false},
        {"_rels/.rels", package_rels, 1, false},
        {"word/_rels/document.xml.rels", document_rels, 1, false},
        {"word/styles.xml", styles_xml, 3, false},
        {"word/settings.xml", settings, 1, false},
        {"word/document.xml", document_xml, 1, false},
    };
    *staged = document::write_archive(entries, sizeof entries / sizeof entries[0], out);
    return r;
}
