// html_writer.cpp - the stream as one standalone HTML5 document.
//
// The stream says what changes and when; HTML wants elements that open and
// close in order. The document model (writers/document_model.h), read in
// blocks, hands over each block with its layout and each run with what is in
// force for it; the writer keeps what is written so far (the open block, the
// open inline elements), and text is written only once the written state has
// caught up with the text's run.
//
// Blocks. A paragraph is a <p>. The layout codes (margins, secondary margin,
// centring, ruler) may come anywhere in a paragraph, but a block's layout is
// fixed when it opens: so a change takes effect at the start of the next
// line, where the paragraph goes on in a new block with the new layout.
// Since every line end in the stream is explicit, no line is ever split
// between two layouts. A paragraph's first block indents its first line by
// the secondary margin less than the rest (a hanging paragraph); a
// continuation block holds continuation lines only. A page break closes the
// block and the paragraph goes on after it. A paragraph that has a line end
// keeps its lines as the document broke them; one without wraps at its
// right margin.
//
// Inline elements. The attributes in force, and a size other than the
// document's default, are open elements around the text. They open lazily,
// just before text, so nothing opens empty; when one must close that is not
// innermost, those inside it close with it and reopen. At the end of every
// block all of them close, and they reopen in the next block. The model
// hands the blanks between words (spaces, tabs) apart from the words, with
// the attributes the words on both sides share: the elements that are not
// in force for them close first, and those that the next words want open
// only at those words, so that a blank stands outside an element that opens
// after it or closes before it.
//
// Columns. The documents count margins and tab stops in character columns
// of a fixed-pitch screen; the page is set in a monospace face and its
// columns are `ch` units, so each character stands where it stood on that
// screen (writers/columns.h). A tab is written as the spaces up to its stop.
// Superscript and subscript are smaller but keep a column's width.
#include "writers/form_writers.h"

#include <stdint.h>
#include <string.h>

#include <string_view>

#include "stream/codes.h"
#include "stream/text.h"
#include "writers/columns.h"
#include "writers/document_model.h"
#include "writers/document_writers.h"

namespace {


const int32_t DEFAULT_SIZE = START_SIZE;

const char HEAD[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"";

const char HEAD_TITLE[] =
    "\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>";

// Columns and sizes come from each element's custom properties (--left,
// --indent, --width, --size), so that the page holds no inline style. The web
// page lets this style sheet into its frame by its SHA-256, in the
// Content-Security-Policy of web/index.html; its browser test fails, naming
// the new hash, until that one follows a change here.
const char STYLE[] =
    "</title>\n"
    "<style>\n"
    "body { font-family: \"DejaVu Sans Mono\", monospace; font-size: " STREAM_TEXT_OF(STREAM_START_SIZE) "pt; }\n"
    "p { margin: 0 0 0 calc(var(--left, 0) * 1ch); text-indent: calc(var(--indent, 0) * 1ch);\n"
    "    max-width: calc(var(--width, " STREAM_TEXT_OF(STREAM_START_RIGHT_MARGIN) ") * 1ch); white-space: pre-wrap; }\n"
    "p:empty::before { content: \"\\a0\"; }\n"
    ".unbounded { max-width: none; }\n"
    ".lines { white-space: pre; }\n"
    ".centred { text-align: center; }\n"
    ".size { font-size: calc(var(--size) * 1pt); }\n"
    "sup, sub { font-size: 75%; letter-spacing: calc(1ch / 3); line-height: 0; }\n"
    ".upper-case { text-transform: uppercase; }\n"
    ".small-caps { font-variant: small-caps; }\n"
    ".relief { text-shadow: -1px -1px 0 #fff, 1px 1px 0 #888; }\n"
    ".shadow { text-shadow: 2px 2px 2px #999; }\n"
    ".page-break { break-after: page; }\n"
    "@media screen {\n"
    "  .page-break { border-top: 1px dashed #888; margin: 0.5em 0; }\n"
    "}\n"
    "@media print {\n"
    "  @page { margin: 2cm; }\n"
    "  body { margin: 0; }\n"
    "  p { orphans: 2; widows: 2; }\n"
    "}\n"
    "</style>\n"
    "</head>\n"
    "<body>\n";

const char TAIL[] = "</body>\n</html>\n";

const char DEFAULT_TITLE[] = "Plumar document";
const int TITLE_CHARACTERS = 70; // a longer title is cut, as page titles are

// The element each attribute is written as.
struct inline_element {
    std::string_view open;
    std::string_view close;
};

const inline_element ATTRIBUTE_ELEMENTS[stream::ATTRIBUTE_COUNT] = {
    {"<b>", "</b>"},                          // bold
    {"<i>", "</i>"},                          // italic
    {"<u>", "</u>"},                          // underline
    {"<sup>", "</sup>"},                      // superscript
    {"<sub>", "</sub>"},                      // subscript
    {"<span class=\"upper-case\">", "</span>"}, // upper case
    {"<span class=\"small-caps\">", "</span>"}, // small capitals
    {"<span class=\"relief\">", "</span>"},   // relief
    {"<span class=\"shadow\">", "</span>"},   // shadow
};

const int SIZE_ELEMENT = stream::ATTRIBUTE_COUNT; // the size span, on the open stack

const char SPACES[] = "                                "; // 32

using document::paragraph_props;
using document::run_props;

class html_writer final : public document::document_sink {
public:
    explicit html_writer(FILE *out) : o_(out) {}

    void begin(const char *title, const char *lang) {
        put_str(HEAD);
        put_text(lang, strlen(lang));
        put_str(HEAD_TITLE);
        put_title(title != nullptr && title[0] != '\0' ? title : DEFAULT_TITLE);
        put_str(STYLE);
    }

    void finish() { put_str(TAIL); }

    void paragraph_begin(const paragraph_props &p) override;
    void text(const run_props &r, const char *s, size_t n) override;
    void tab(const run_props &r, int64_t columns) override { put_blank(r, columns); }
    void line_break(const run_props &r) override;
    void paragraph_end(const run_props &in_force) override;
    void page_break() override { put_str("<div class=\"page-break\"></div>\n"); }
    bool failed() override { return output_failed(o_.out); }

    void flush() {
        o_.flush();
        tag_in_buffer_ = false;
    }

private:
    void content(const run_props &r);
    void put_blank(const run_props &r, int64_t spaces);
    void keep_own_lines();

    void close_unwanted_inline(const run_props &r);
    void open_wanted_inline(const run_props &r);
    void open_inline(int element, int32_t size);
    void close_inline_down_to(int depth);

    void put_text(const char *s, size_t n);
    void put_title(const char *title);
    void put_number(int64_t n) {
        char digits[24];
        put_span(digits, document::format_int(n, digits));
    }

    void put_span(const char *s, size_t n) {
        if (n > o_.room()) flush();
        o_.put(s, n);
    }
    void put_str(std::string_view s) { put_span(s.data(), s.size()); }

    output_buffer o_; // what is written, gathered for large writes

    // Written so far.
    bool own_lines_ = false;        // the paragraph has a line end: the document breaks its lines
    bool block_own_lines_ = false;  // the open block is laid out so
    bool tag_in_buffer_ = false;    // the open block's tag is still in buffer_, its class at class_at_
    bool tag_has_class_ = false;
    size_t class_at_ = 0;
    int open_[stream::ATTRIBUTE_COUNT + 1] = {}; // open inline elements, outermost first
    int depth_ = 0;
    unsigned open_set_ = 0; // the same, a bit each
    int32_t open_size_ = DEFAULT_SIZE; // the size of the open size span
    bool inline_known_ = false; // the open inline elements are those of written_
    run_props written_;
};

// Text: words, or the blanks between them, which the model hands apart
// (document_model.h).
void html_writer::text(const run_props &r, const char *s, size_t n) {
    if (n == 0) return;
    if (s[0] == ' ') {
        put_blank(r, static_cast<int64_t>(n));
        return;
    }
    content(r);
    put_text(s, n);
}

// Words are about to be written: the elements that ended close, those that
// began open.
void html_writer::content(const run_props &r) {
    if (inline_known_ && r == written_) return;
    if (open_set_ != 0) close_unwanted_inline(r);
    open_wanted_inline(r);
    written_ = r;
    inline_known_ = true;
}

// A blank, as spaces (a tab as those up to its stop): outside every element
// not in force for it, and before any that the next words open.
void html_writer::put_blank(const run_props &r, int64_t spaces) {
    if (!inline_known_ || r != written_) {
        if (open_set_ != 0) close_unwanted_inline(r);
        inline_known_ = false;
    }
    for (; spaces > 0; spaces -= spaces < 32 ? spaces : 32) {
        put_span(SPACES, static_cast<size_t>(spaces < 32 ? spaces : 32));
    }
}

// Lines that the document breaks itself are its own: a block that holds a
// line end is not wrapped again at the right margin (a paragraph without
// one, as versions 5 and 6 write them, is). A block learns it at its first
// line end, when its tag is still in the buffer unless the line before was
// longer than the buffer, and so surely a paragraph to wrap.
void html_writer::keep_own_lines() {
    own_lines_ = true;
    if (block_own_lines_ || !tag_in_buffer_) return;
    const char *added = tag_has_class_ ? "lines " : " class=\"lines\"";
    size_t n = strlen(added);
    if (n > o_.room()) return; // no room: the block wraps
    memmove(o_.bytes + class_at_ + n, o_.bytes + class_at_, o_.used - class_at_);
    memcpy(o_.bytes + class_at_, added, n);
    o_.used += n;
    block_own_lines_ = true;
}

void html_writer::line_break(const run_props &) {
    keep_own_lines();
    put_str("<br>");
}

void html_writer::paragraph_end(const run_props &) {
    close_inline_down_to(0);
    put_str("</p>\n");
}

void html_writer::paragraph_begin(const paragraph_props &p) {
    if (p.first_line) own_lines_ = false; // a new paragraph of the stream
    inline_known_ = false; // what is in force opens again inside the block

    const columns::layout &l = p.layout;
    int64_t content_left = int64_t{l.left} + l.second; // where continuation lines start
    bool indent_first = p.first_line && l.second != 0;
    bool bounded = l.right > content_left;
    block_own_lines_ = own_lines_;
    tag_has_class_ = l.centred || !bounded || own_lines_;
    put_str("<p");
    class_at_ = o_.used + (tag_has_class_ ? 8 : 0); // after <p, or after <p class="
    tag_in_buffer_ = true;
    if (tag_has_class_) {
        put_str(" class=\"");
        if (own_lines_) put_str("lines ");
        if (l.centred) put_str("centred ");
        if (!bounded) put_str("unbounded ");
        o_.used--; // the last space
        put_str("\"");
    }
    bool width_wanted = bounded && (l.right != columns::DEFAULT_RIGHT_MARGIN || content_left != 0);
    if (content_left != 0 || indent_first || width_wanted) {
        put_str(" style=\"");
        const char *sep = "";
        if (content_left != 0) {
            put_str("--left:");
            put_number(content_left);
            sep = ";";
        }
        if (indent_first) {
            put_str(sep);
            put_str("--indent:");
            put_number(-int64_t{l.second});
            sep = ";";
        }
        if (width_wanted) {
            put_str(sep);
            put_str("--width:");
            put_number(l.right - content_left);
        }
        put_str("\"");
    }
    put_str(">");
}

bool size_wanted(const run_props &r) { return r.size != DEFAULT_SIZE; }

// The inline elements in force for r, a bit each by its place in the table,
// the size span's last.
unsigned wanted_set(const run_props &r) {
    unsigned set = size_wanted(r) ? 1u << SIZE_ELEMENT : 0;
    for (int element = 0; element < stream::ATTRIBUTE_COUNT; element++) set |= unsigned{r.on[element]} << element;
    return set;
}

// Closes what is open and no longer in force, with everything inside it.
void html_writer::close_unwanted_inline(const run_props &r) {
    unsigned wanted = wanted_set(r);
    if (open_size_ != r.size) wanted &= ~(1u << SIZE_ELEMENT); // a span of another size
    if ((open_set_ & ~wanted) == 0) return;
    for (int d = 0; d < depth_; d++) {
        if ((wanted >> open_[d] & 1u) == 0) {
            close_inline_down_to(d);
            break;
        }
    }
}

// Opens what is in force and not open, in the order of the table.
void html_writer::open_wanted_inline(const run_props &r) {
    unsigned missing = wanted_set(r) & ~open_set_;
    for (int element = 0; missing != 0; element++) {
        if ((missing >> element & 1u) == 0) continue;
        open_inline(element, r.size);
        missing &= ~(1u << element);
    }
}

void html_writer::open_inline(int element, int32_t size) {
    if (element == SIZE_ELEMENT) {
        put_str("<span class=\"size\" style=\"--size:");
        put_number(size);
        put_str("\">");
        open_size_ = size;
    } else {
        put_str(ATTRIBUTE_ELEMENTS[element].open);
    }
    open_[depth_++] = element;
    open_set_ |= 1u << element;
}

void html_writer::close_inline_down_to(int depth) {
    while (depth_ > depth) {
        int element = open_[--depth_];
        put_str(element == SIZE_ELEMENT ? std::string_view("</span>") : ATTRIBUTE_ELEMENTS[element].close);
        open_set_ &= ~(1u << element);
    }
}

// Text, with the characters that HTML gives a meaning escaped: the spans
// between them go into the buffer whole.
void html_writer::put_text(const char *s, size_t n) {
    for (;;) {
        size_t plain = document::plain_bytes(s, n);
        put_span(s, plain);
        if (plain == n) return;
        put_str(document::entity_of(s[plain]));
        s += plain + 1;
        n -= plain + 1;
    }
}

// The title is a file name, any bytes: read as UTF-8, with U+FFFD for what
// is not UTF-8 or not a character a text may hold. Past TITLE_CHARACTERS it
// ends in an ellipsis.
void html_writer::put_title(const char *title) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(title);
    for (int shown = 1; *p != 0; shown++) {
        utf8_char read = read_utf8(p);
        uint32_t u = read.u;
        size_t used = read.used;
        bool valid = read.valid && text_may_hold(u);
        if (shown == TITLE_CHARACTERS && p[used] != 0) {
            put_str("\xE2\x80\xA6");
            return;
        }
        if (!valid) {
            put_str("\xEF\xBF\xBD");
        } else if (u < 0x80) {
            char c = static_cast<char>(u);
            put_text(&c, 1);
        } else {
            put_span(reinterpret_cast<const char *>(p), used);
        }
        p += used;
    }
}

} // namespace

stream::read_result write_html(FILE *in, FILE *out, const char *title, const char *lang) {
    html_writer w(out);
    w.begin(title, lang);
    stream::read_result r = document::read_document(in, w, document::grouping::blocks);
    if (r != stream::read_result::stopped) w.finish();
    w.flush();
    return r;
}
