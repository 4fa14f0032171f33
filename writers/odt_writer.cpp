// odt_writer.cpp - the document as OpenDocument text.
//
// content.xml wants its automatic styles before its body, and a paragraph's
// style is known only when the paragraph comes. So the body goes to one
// staged file and the styles, as they are first needed, to another; the
// archive reads the part from a third holding its head, then the styles, then
// the body, so that nothing is staged twice. Paragraphs (and runs) with the
// same properties share a style (document::style_memory).
//
// Tab stops are positioned from the page's text margin (the document's
// settings say so), as the stream counts them.
#include <errno.h>
#include <string.h>

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#endif

#include <initializer_list>
#include <new>

#include "writers/document_model.h"
#include "writers/document_writers.h"
#include "writers/form_writers.h"
#include "writers/zip_part.h"

namespace {

using document::paragraph_props;
using document::run_props;
using stream::attribute;

// Goes straight after the root element's name in both content.xml and styles.xml, hence the
// leading space and the version attribute at its end. SETTINGS declares the few it needs by
// itself.
const char NAMESPACES[] =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\""
    " office:version=\"1.3\"";

// The same type stands in the manifest's entry for "/", so the two must change together. It has no
// newline, since the whole entry must be exactly this string.
const char MIMETYPE[] = "application/vnd.oasis.opendocument.text";

// The paths here must match the names in the entry table of write_odt: a part added there needs a
// line here too.
const char MANIFEST[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">\n"
    " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
    "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>\n"
    " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
    " <manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>\n"
    " <manifest:file-entry manifest:full-path=\"settings.xml\" manifest:media-type=\"text/xml\"/>\n"
    "</manifest:manifest>\n";

// With this setting false, a stop at column 10 in a paragraph indented by 5 stays at column 10.
// Counted from the indent it would land at 15, and the positions that paragraph_style writes would
// be wrong.
const char SETTINGS[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-settings"
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\" office:version=\"1.3\">\n"
    "<office:settings><config:config-item-set config:name=\"ooo:configuration-settings\">"
    "<config:config-item config:name=\"TabsRelativeToIndent\" config:type=\"boolean\">false</config:config-item>"
    "</config:config-item-set></office:settings>\n"
    "</office:document-settings>\n";

void put_points(int64_t twips, FILE *out) {
    char s[40];
    document::format_points(twips, s, sizeof s);
    put(s, out);
}

// 24 bytes hold any int64_t, whose longest form is 20 characters with the sign. The length comes
// from format_int, so no terminator is needed.
void put_int(int64_t n, FILE *out) {
    char s[24];
    put_bytes(s, document::format_int(n, s), out);
}

// The family is quoted inside the attribute so that a name with spaces reads as one family. The
// name is escaped because it depends on the options. Both content.xml and styles.xml carry this
// declaration.
void put_font_face(const char *font, FILE *out) {
    put("<office:font-face-decls><style:font-face style:name=\"", out);
    document::put_xml(out, font, strlen(font));
    put("\" svg:font-family=\"&apos;", out);
    document::put_xml(out, font, strlen(font));
    put("&apos;\" style:font-family-generic=\"modern\" style:font-pitch=\"fixed\"/></office:font-face-decls>\n", out);
}

bool same_run(const run_props &a, const run_props &b) { return a == b; }

// Where the first two spaces in a row from `from` end (the second's place),
// or n: sixteen pairs at a time where the processor can.
size_t after_two_spaces(const char *s, size_t from, size_t n) {
    size_t i = from;
#if defined(__SSE2__) && defined(__GNUC__)
    const __m128i space = _mm_set1_epi8(' ');
    // The second load reads one byte further than the first, up to s[i + 16], so 17 bytes must
    // remain. With n = 17 the loop runs once, at 0; with n = 16 all is left to the loop below.
    for (; i + 17 <= n; i += 16) {
        __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, space), _mm_cmpeq_epi8(next, space))));
        // Bit k is set when s[i + k] and s[i + k + 1] are both spaces, so the lowest set bit is
        // the first pair. For "ab  c" at the start of a block, bit 2 is set and the result is 3,
        // the place of the second space.
        if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask)) + 1;
    }
#endif
    // Takes the tail too short for a block, or the whole text where the block loop is not compiled
    // in. Both give the same answer.
    for (; i + 1 < n; i++) {
        if (s[i] == ' ' && s[i + 1] == ' ') return i + 1;
    }
    return n;
}

// Writes the body and the style definitions side by side: a paragraph or run asks for its style's
// number, which adds the definition to styles_ if it is new, and the body only refers to it.
// Repeated spaces are held back in spaces_, so whatever writes to the body after them must call
// put_spaces first.
class odt_sink final : public document::document_sink {
public:
    // The sink does not close either file; write_odt keeps both, since it reads them back into the
    // archive after the sink is gone.
    odt_sink(FILE *body, FILE *styles, const document::page_geometry &page) : body_(body), styles_(styles), page_(page) {}

    void paragraph_begin(const paragraph_props &p) override {
        int name = paragraph_style(p);
        body_.put_str("<text:p text:style-name=\"P");
        put_number(name);
        body_.put_str("\">");
        // Spaces at the start of a paragraph would be dropped by a reader, so the first one
        // already counts as following a blank.
        blank_before_ = true;
    }
    void text(const run_props &r, const char *s, size_t n) override {
        run(r);
        // Spaces after a space, or at the start of a line, are <text:s/>:
        // an XML reader would take them as one. The text between goes out
        // whole, up to the next two spaces in a row.
        size_t i = 0;
        // For "a  b" after a letter, "a " goes out as it is, the second space is counted, and at
        // "b" it is written as <text:s/>. Spaces at the end of the text stay counted in spaces_,
        // so a row of them that continues in the next call becomes one element.
        while (i < n) {
            if (s[i] == ' ' && blank_before_) {
                spaces_++;
                i++;
                continue;
            }
            put_spaces();
            // The result is greater than i, even when s[i] starts a pair, so the loop advances and
            // s[end - 1] is a character just written.
            size_t end = after_two_spaces(s, i, n);
            document::put_xml(body_, s + i, end - i);
            blank_before_ = s[end - 1] == ' ';
            i = end;
        }
    }
    // The column count is not used: the tab stops in the paragraph's style place the tab.
    void tab(const run_props &r, int64_t) override {
        run(r);
        put_spaces();
        body_.put_str("<text:tab/>");
        blank_before_ = true;
    }
    void line_break(const run_props &r) override {
        run(r);
        put_spaces();
        body_.put_str("<text:line-break/>");
        blank_before_ = true;
    }
    // Waiting spaces go out first, so that they stay inside their span and do not carry over into
    // the next paragraph. The span must close before the paragraph for the elements to nest.
    void paragraph_end(const run_props &) override {
        put_spaces();
        close_span();
        body_.put_str("</text:p>\n");
    }
    // Covers both files, since a definition lost from styles_ spoils the document as much as lost
    // text. Bytes still gathered in body_ have not reached its file yet, so write_odt checks again
    // after the flush.
    bool failed() override { return output_failed(body_.out) || output_failed(styles_); }

    void flush() { body_.flush(); }

private:
    void put_number(int64_t n) {
        char s[24];
        body_.put(s, document::format_int(n, s));
    }

    // Three waiting spaces become <text:s text:c="3"/>. For a single one the count is left out, as
    // 1 is its default.
    void put_spaces() {
        if (spaces_ == 0) return;
        body_.put_str("<text:s");
        if (spaces_ > 1) {
            body_.put_str(" text:c=\"");
            put_number(spaces_);
            body_.put_str("\"");
        }
        body_.put_str("/>");
        spaces_ = 0;
    }

    // Makes r the properties of whatever is written next. The order matters: waiting spaces belong
    // to the old run and must go out before its span closes, and close_span resets span_props_, so
    // r is stored after it.
    void run(const run_props &r) {
        if (r == span_props_) return;
        put_spaces();
        close_span();
        span_props_ = r;
        // Text with default properties stands directly in the paragraph, with no span and no
        // style.
        if (r == run_props()) return;
        body_.put_str("<text:span text:style-name=\"T");
        // A new style may be written here, halfway through a tag of the body. That does no harm,
        // because the definition goes to styles_, a separate file.
        put_number(text_style(r));
        body_.put_str("\">");
        span_open_ = true;
    }
    // Resetting span_props_ keeps it in step with the body: with no span open it holds the
    // defaults, so the next run that differs from them opens a span again, in a new paragraph too.
    void close_span() {
        if (span_open_) body_.put_str("</text:span>");
        span_open_ = false;
        span_props_ = run_props();
    }

    // Returns the number that follows "P" in the style's name. The definition is written only when
    // name_of reports the properties as new; later paragraphs that match get the number alone.
    int paragraph_style(const paragraph_props &p) {
        bool is_new;
        int name = paragraphs_.name_of(p, document::same_paragraph, &is_new);
        if (!is_new) return name;

        FILE *out = styles_;
        document::paragraph_edges e = document::edges_of(p, page_);
        put("<style:style style:name=\"P", out);
        put_int(name, out);
        put("\" style:family=\"paragraph\" style:parent-style-name=\"Standard\"><style:paragraph-properties"
            " fo:margin-left=\"", out);
        put_points(e.left, out);
        put("\" fo:margin-right=\"", out);
        put_points(e.right, out);
        put("\" fo:text-indent=\"", out);
        put_points(e.first, out);
        put("\"", out);
        if (p.centred) put(" fo:text-align=\"center\"", out);
        // A page break is a property of the paragraph's style, not an element in the body.
        if (p.page_break_before) put(" fo:break-before=\"page\"", out);
        put(">", out);
        // One place for each column from 0 to LAST_COLUMN; the same bound is passed to
        // tab_stop_columns.
        int32_t stops[columns::LAST_COLUMN + 1];
        int n = document::tab_stop_columns(p.stops, e.last_stop, stops, columns::LAST_COLUMN + 1);
        if (n > 0) {
            put("<style:tab-stops>", out);
            for (int i = 0; i < n; i++) {
                put("<style:tab-stop style:position=\"", out);
                put_points(int64_t{stops[i]} * document::COLUMN_TWIPS, out);
                put("\"/>", out);
            }
            put("</style:tab-stops>", out);
        }
        put("</style:paragraph-properties></style:style>\n", out);
        return name;
    }

    // Works as paragraph_style does, with its own numbering after "T".
    int text_style(const run_props &r) {
        bool is_new;
        int name = texts_.name_of(r, same_run, &is_new);
        if (!is_new) return name;

        FILE *out = styles_;
        put("<style:style style:name=\"T", out);
        put_int(name, out);
        put("\" style:family=\"text\"><style:text-properties", out);
        if (r.has(attribute::bold)) put(" fo:font-weight=\"bold\"", out);
        if (r.has(attribute::italic)) put(" fo:font-style=\"italic\"", out);
        if (r.has(attribute::underline)) {
            put(" style:text-underline-style=\"solid\" style:text-underline-width=\"auto\""
                " style:text-underline-color=\"font-color\"", out);
        }
        // Both are values of one attribute, and an XML element may not carry the same attribute
        // twice. When both are in force, superscript wins.
        if (r.has(attribute::superscript)) {
            put(" style:text-position=\"super 58%\"", out);
        } else if (r.has(attribute::subscript)) {
            put(" style:text-position=\"sub 58%\"", out);
        }
        // Capitals written as such leave nothing for small capitals to do.
        if (r.has(attribute::upper_case)) {
            put(" fo:text-transform=\"uppercase\"", out);
        } else if (r.has(attribute::small_caps)) {
            put(" fo:font-variant=\"small-caps\"", out);
        }
        if (r.has(attribute::relief)) put(" style:font-relief=\"embossed\"", out);
        if (r.has(attribute::shadow)) put(" fo:text-shadow=\"1pt 1pt\"", out);
        // The default size is left to the default paragraph style in styles.xml.
        if (r.size != document::DEFAULT_SIZE) {
            put(" fo:font-size=\"", out);
            put_int(r.size, out);
            put("pt\"", out);
        }
        put("/></style:style>\n", out);
        return name;
    }

    output_buffer body_; // the body of content.xml, staged
    FILE *styles_;
    document::page_geometry page_;
    bool blank_before_ = true; // the last character written was a space, or none on the line
    int64_t spaces_ = 0;       // spaces waiting, as <text:s/>
    // False while text with default properties is written, when span_props_ equals run_props().
    bool span_open_ = false;
    run_props span_props_;

    document::style_memory<paragraph_props> paragraphs_;
    document::style_memory<run_props> texts_;
};

// styles.xml: the font, the page, the default paragraph.
void put_styles_part(const conversion_options &o, FILE *out) {
    // The page comes from the same options as the one given to the sink, so the margins computed
    // for paragraphs fit the page declared here.
    document::page_geometry g = document::page_of(o);
    const char *font = document::font_of(o, false);
    put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles", out);
    put(NAMESPACES, out);
    put(">\n", out);
    put_font_face(font, out);
    // Past its last stop, a tab moves to the next column, as the stream counts it.
    put("<office:styles><style:default-style style:family=\"paragraph\"><style:paragraph-properties"
        " fo:margin-top=\"0pt\" fo:margin-bottom=\"0pt\" style:tab-stop-distance=\"", out);
    put_points(document::COLUMN_TWIPS, out);
    put("\"/><style:text-properties style:font-name=\"", out);
    document::put_xml(out, font, strlen(font));
    put("\" fo:font-size=\"12pt\"/></style:default-style>"
        "<style:style style:name=\"Standard\" style:family=\"paragraph\"/></office:styles>\n"
        "<office:automatic-styles><style:page-layout style:name=\"page\"><style:page-layout-properties"
        " fo:page-width=\"", out);
    put_points(g.width, out);
    put("\" fo:page-height=\"", out);
    put_points(g.height, out);
    const char *sides[] = {"top", "bottom", "left", "right"};
    // Each pass first closes the value before it, beginning with the page height; the text after
    // the loop closes the last margin.
    for (const char *side : sides) {
        put("\" fo:margin-", out);
        put(side, out);
        put("=\"", out);
        put_points(g.margin, out);
    }
    put("\"/></style:page-layout></office:automatic-styles>\n"
        "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"page\"/>"
        "</office:master-styles>\n</office:document-styles>\n", out);
}

} // namespace

// The result tells how the reading went, and *staged whether the archive was written: it stays
// false on every early return, so a caller must look at both. The document is read to its end
// before anything goes to out.
stream::read_result write_odt(FILE *in, FILE *out, const conversion_options &options, bool *staged) {
    *staged = false;
    if (!document_archives_built()) {
        errno = ENOSYS;
        return stream::read_result::finished;
    }
    // Every part is deflated as it is written.
    FILE *body = document::staged_part(true);
    // Each file is opened only if the one before it was, so testing the last one covers all four,
    // and those never opened are null.
    FILE *styles = body != nullptr ? document::staged_part(true) : nullptr;
    FILE *head = styles != nullptr ? document::staged_part(true) : nullptr;
    FILE *style_part = head != nullptr ? document::staged_part(true) : nullptr;
    if (style_part == nullptr) {
        // fclose may change errno, which must still name the first failure for the caller.
        int kept = errno;
        for (FILE *f : {body, styles, head}) {
            if (f != nullptr) fclose(f);
        }
        errno = kept;
        return stream::read_result::finished;
    }
    document::page_geometry g = document::page_of(options);
    // The sink's style memory is too large for a thread's stack.
    odt_sink *sink = new (std::nothrow) odt_sink(body, styles, g);
    if (sink == nullptr) {
        for (FILE *f : {body, styles, head, style_part}) fclose(f);
        return stream::read_result::no_memory;
    }
    stream::read_result r = document::read_document(in, *sink);
    // Must come before the sink is deleted and the files are checked: the end of the body may
    // still be in the buffer.
    sink->flush();
    delete sink;
    put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content", head);
    put(NAMESPACES, head);
    put(">\n", head);
    put_font_face(document::font_of(options, false), head);
    // Left open here on purpose: the staged styles follow, and the first literal piece of content
    // closes it.
    put("<office:automatic-styles>\n", head);
    put_styles_part(options, style_part);
    bool ok = true;
    // Stops testing at the first file that failed.
    for (FILE *f : {body, styles, head, style_part}) ok = ok && !output_failed(f);
    if (!ok || r == stream::read_result::stopped) {
        int kept = errno;
        for (FILE *f : {body, styles, head, style_part}) fclose(f);
        errno = kept;
        return stream::read_result::finished; // the staged parts failed: said by *staged
    }
    const document::archive_piece mimetype[] = {{MIMETYPE, nullptr}};
    const document::archive_piece manifest[] = {{MANIFEST, nullptr}};
    const document::archive_piece styles_xml[] = {{nullptr, style_part}};
    const document::archive_piece settings[] = {{SETTINGS, nullptr}};
    // The pieces are joined in this order to make one XML document, each either a literal or a
    // staged file. Their number is repeated by hand in the entry for content.xml below.
    const document::archive_piece content[] = {
        {nullptr, head},
        {nullptr, styles},
        {"</office:automatic-styles>\n<office:body><office:text>\n", nullptr},
        {nullptr, body},
        {"</office:text></office:body>\n</office:document-content>\n", nullptr},
    };
    // The mimetype entry must stay first: the OpenDocument package format wants it there, so that
    // the file's type can be told from its first bytes.
    const document::archive_entry entries[] = {
        {"mimetype", mimetype, 1, true},
        {"META-INF/manifest.xml", manifest, 1, false},
        {"styles.xml", styles_xml, 1, false},
        {"settings.xml", settings, 1, false},
        {"content.xml", content, 5, false},
    };
    *staged = document::write_archive(entries, sizeof entries / sizeof entries[0], out);
    return r;
}
