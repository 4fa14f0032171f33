// docx_writer.cpp - the document as Office Open XML (WordprocessingML).
//
// Every paragraph and run carries its own properties, so document.xml is
// written in one pass into a staged file. Tab stops are positioned from the
// page's text margin, as the stream counts them.
#include <errno.h>
#include <string.h>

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
    "Target=\"styles.xml\"/></Relationships>\n";

const char W_NAMESPACE[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

void put_int(int64_t n, FILE *out) {
    char s[24];
    put_bytes(s, document::format_int(n, s), out);
}

class docx_sink : public document::document_sink {
public:
    docx_sink(FILE *out, int64_t text_width) : out_(out), text_width_(text_width) {}

    void paragraph_begin(const paragraph_props &p) override {
        if (!cached_ || !document::same_paragraph(p, last_)) {
            describe(p);
            last_ = p;
            cached_ = true;
        }
        put_bytes(cache_.data, cache_.used, out_);
    }
    void text(const run_props &r, const char *s, size_t n) override {
        run(r);
        put("<w:t xml:space=\"preserve\">", out_);
        document::put_xml(out_, s, n);
        put("</w:t></w:r>", out_);
    }
    void tab(const run_props &r, int64_t) override {
        run(r);
        put("<w:tab/></w:r>", out_);
    }
    void line_break(const run_props &r) override {
        run(r);
        put("<w:br/></w:r>", out_);
    }
    void paragraph_end(const run_props &) override { put("</w:p>\n", out_); }
    bool failed() override { return output_failed(out_); }

private:
    void describe(const paragraph_props &p) {
        document::text_piece &c = cache_;
        c.used = 0;
        int64_t content_left = int64_t{p.left} + p.hanging;
        bool bounded = p.right > content_left;
        c.add("<w:p><w:pPr>");
        if (p.page_break_before) c.add("<w:pageBreakBefore/>");
        int32_t stops[columns::LAST_COLUMN + 1];
        int n = document::tab_stop_columns(p.stops, bounded ? p.right : columns::LAST_COLUMN, stops,
                                           columns::LAST_COLUMN + 1);
        if (n > 0) {
            c.add("<w:tabs>");
            for (int i = 0; i < n; i++) {
                c.add("<w:tab w:val=\"left\" w:pos=\"");
                c.add_int(int64_t{stops[i]} * document::COLUMN_TWIPS);
                c.add("\"/>");
            }
            c.add("</w:tabs>");
        }
        c.add("<w:ind w:left=\"");
        c.add_int(content_left * document::COLUMN_TWIPS);
        c.add("\" w:right=\"");
        c.add_int(bounded ? text_width_ - int64_t{p.right} * document::COLUMN_TWIPS : 0);
        c.add("\"");
        if (p.hanging != 0) {
            c.add(" w:hanging=\"");
            c.add_int(int64_t{p.hanging} * document::COLUMN_TWIPS);
            c.add("\"");
        }
        c.add("/>");
        if (p.centred) c.add("<w:jc w:val=\"center\"/>");
        c.add("</w:pPr>");
    }

    // Opens a run with its properties, in the order WordprocessingML wants them.
    void run(const run_props &r) {
        FILE *out = out_;
        put("<w:r>", out);
        if (r == run_props()) return;
        put("<w:rPr>", out);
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
        put("</w:rPr>", out);
    }

    FILE *out_;
    int64_t text_width_;
    bool cached_ = false;
    paragraph_props last_;
    document::text_piece cache_;
};

std::string styles_part(const char *font) {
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
           "</w:pPr></w:pPrDefault></w:docDefaults></w:styles>\n";
}

} // namespace

stream::read_result write_docx(FILE *in, FILE *out, const conversion_options &options, bool *staged) {
    *staged = false;
    if (!document_archives_built()) {
        errno = ENOSYS;
        return stream::read_result::finished;
    }
    FILE *part = document::staged_part();
    if (part == nullptr) return stream::read_result::finished;
    document::page_geometry g = document::page_of(options);
    put("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document ", part);
    put(W_NAMESPACE, part);
    put("><w:body>\n", part);
    docx_sink sink(part, g.text_width());
    stream::read_result r = document::read_document(in, sink);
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
    if (r == stream::read_result::stopped || output_failed(part)) {
        int kept = errno;
        fclose(part);
        errno = kept;
        return stream::read_result::finished; // the staged part failed: said by *staged
    }
    std::string styles = styles_part(document::font_of(options, false));
    const document::archive_piece types[] = {{CONTENT_TYPES, nullptr}};
    const document::archive_piece package_rels[] = {{PACKAGE_RELS, nullptr}};
    const document::archive_piece document_rels[] = {{DOCUMENT_RELS, nullptr}};
    const document::archive_piece styles_xml[] = {{styles.c_str(), nullptr}};
    const document::archive_piece document_xml[] = {{nullptr, part}};
    const document::archive_entry entries[] = {
        {"[Content_Types].xml", types, 1, false},
        {"_rels/.rels", package_rels, 1, false},
        {"word/_rels/document.xml.rels", document_rels, 1, false},
        {"word/styles.xml", styles_xml, 1, false},
        {"word/document.xml", document_xml, 1, false},
    };
    *staged = document::write_archive(entries, sizeof entries / sizeof entries[0], out);
    return r;
}
