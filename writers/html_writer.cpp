// html_writer.cpp - the stream as one standalone HTML5 document.
//
// The stream says what changes and when; HTML wants elements that open and
// close in order. Between the two stands what is in force, as the stream's
// codes leave it (attributes, size, layout), and what is written so far (the
// open block, the open inline elements); text is written only once the
// written state has caught up with what is in force.
//
// Blocks. A paragraph is a <p>. The layout codes (margins, secondary margin,
// centring, ruler) may come anywhere in a paragraph, but a block's layout is
// fixed when it opens: so a change takes effect at the start of the next
// line, where the paragraph goes on in a new block with the new layout.
// Since every line end in the stream is explicit, no line is ever split
// between two layouts. A paragraph's first block indents its first line by
// the secondary margin less than the rest (a hanging paragraph); a
// continuation block holds continuation lines only. A page break closes the
// block and the paragraph goes on after it.
//
// Inline elements. The attributes in force, and a size other than the
// document's default, are open elements around the text. They open lazily,
// just before text, so nothing opens empty; when one must close that is not
// innermost, those inside it close with it and reopen. At the end of every
// block all of them close, and they reopen in the next block.
//
// Columns are `ch` units, in a monospace face: the documents count their
// margins and tab stops in character columns.
#include "writers/writers.h"

#include <stdint.h>
#include <string.h>

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#endif

namespace {

using stream::attribute;
using stream::event;
using stream::event_kind;

const int32_t DEFAULT_SIZE = 12;
const int32_t DEFAULT_RIGHT_MARGIN = 65;
const int32_t DEFAULT_TAB_SIZE = 5;

const char HEAD[] =
    "<!DOCTYPE html>\n"
    "<html>\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>";

const char STYLE[] =
    "</title>\n"
    "<style>\n"
    "body { font-family: \"DejaVu Sans Mono\", monospace; font-size: 12pt; }\n"
    "p { margin: 0; max-width: 65ch; white-space: pre-wrap; tab-size: 5; }\n"
    "p:empty::before { content: \"\\a0\"; }\n"
    ".centred { text-align: center; }\n"
    ".upper-case { text-transform: uppercase; }\n"
    ".small-caps { font-variant: small-caps; }\n"
    ".relief { text-shadow: -1px -1px 0 #fff, 1px 1px 0 #888; }\n"
    ".shadow { text-shadow: 2px 2px 2px #999; }\n"
    ".page-break { break-after: page; page-break-after: always; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n";

const char TAIL[] = "</body>\n</html>\n";

const char DEFAULT_TITLE[] = "Plumar document";

// The element each attribute is written as.
struct inline_element {
    const char *open;
    const char *close;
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

// What a block's layout is made of; all columns.
struct layout {
    int32_t left = 0;
    int32_t right = DEFAULT_RIGHT_MARGIN;
    int32_t second = 0; // continuation lines start this far right of `left`
    int32_t tab_size = DEFAULT_TAB_SIZE;
    bool centred = false;

    bool operator==(const layout &o) const {
        return left == o.left && right == o.right && second == o.second && tab_size == o.tab_size &&
               centred == o.centred;
    }
    bool operator!=(const layout &o) const { return !(*this == o); }
};

class html_writer : public stream::event_handler {
public:
    explicit html_writer(FILE *out) : out_(out) {}

    void begin(const char *title) {
        put_str(HEAD);
        put_title(title != nullptr && title[0] != '\0' ? title : DEFAULT_TITLE);
        put_str(STYLE);
    }

    bool on_event(const event &e) override;

    void finish() {
        if (block_open_) close_block();
        put_str(TAIL);
    }

private:
    void set_attribute(int32_t letter, bool on);
    void content();
    void line_end();
    void paragraph_end();
    void page_break();

    void open_block();
    void close_block();
    void catch_up_inline();
    void open_inline(int element);
    void close_inline_down_to(int depth);

    void put_text(const char *s, size_t n);
    void put_title(const char *title);
    void put_number(int64_t n) {
        char digits[24];
        int k = snprintf(digits, sizeof digits, "%lld", static_cast<long long>(n));
        put_span(digits, static_cast<size_t>(k));
    }

public:
    // What is written gathers here and goes to the output in large writes.
    void flush() {
        if (used_ != 0) put_bytes(buffer_, used_, out_);
        used_ = 0;
    }

private:
    void put_span(const char *s, size_t n) {
        if (n > sizeof buffer_ - used_) {
            flush();
            if (n > sizeof buffer_) {
                put_bytes(s, n, out_);
                return;
            }
        }
        memcpy(buffer_ + used_, s, n);
        used_ += n;
    }
    void put_str(const char *s) { put_span(s, strlen(s)); }
    void put_one(char c) {
        if (used_ == sizeof buffer_) flush();
        buffer_[used_++] = c;
    }

    FILE *out_;
    char buffer_[32 * 1024];
    size_t used_ = 0;

    // In force, as the stream's codes leave it.
    bool attribute_on_[stream::ATTRIBUTE_COUNT] = {};
    int32_t size_ = DEFAULT_SIZE;
    bool inline_changed_ = false; // an attribute or the size changed since the inline elements caught up
    layout layout_;

    // Written so far.
    bool in_paragraph_ = false; // a paragraph has begun and not ended
    bool block_open_ = false;
    bool first_block_ = false;  // the open block holds the paragraph's first line
    bool line_empty_ = true;    // nothing written on the open block's current line
    layout block_layout_;
    int open_[stream::ATTRIBUTE_COUNT + 1] = {}; // open inline elements, outermost first
    int depth_ = 0;
    int32_t open_size_ = DEFAULT_SIZE; // the size of the open size span
};

bool html_writer::on_event(const event &e) {
    switch (e.kind) {
    case event_kind::text:
        content();
        put_text(e.text, e.length);
        break;
    case event_kind::tab:
        content();
        put_one('\t');
        break;
    case event_kind::paragraph_end: paragraph_end(); break;
    case event_kind::line_end: line_end(); break;
    case event_kind::page_break: page_break(); break;
    case event_kind::attribute_on: set_attribute(e.a, true); break;
    case event_kind::attribute_off: set_attribute(e.a, false); break;
    case event_kind::size:
        size_ = e.a;
        inline_changed_ = true;
        break;
    case event_kind::centring_on: layout_.centred = true; break;
    case event_kind::centring_off: layout_.centred = false; break;
    case event_kind::left_margin: layout_.left = e.a; break;
    case event_kind::right_margin: layout_.right = e.a; break;
    case event_kind::secondary_margin: layout_.second = e.a; break;
    case event_kind::secondary_margin_end: layout_.second = 0; break;
    case event_kind::ruler:
        if (e.b > 0) layout_.tab_size = e.b; // the first stop has no CSS; the interval does
        layout_.right = e.c;
        break;
    case event_kind::tab_mark_set: break;   // tab stops of their own have no CSS
    case event_kind::tab_mark_clear: break;
    case event_kind::colon_escape: break;   // the host's codes without a meaning here
    case event_kind::escape_3: break;
    case event_kind::escape_4: break;
    case event_kind::unknown_escape: break; // what no conversion writes
    case event_kind::truncated_escape: break;
    case event_kind::stray_byte: break;
    }
    return !output_failed(out_);
}

void html_writer::set_attribute(int32_t letter, bool on) {
    attribute a;
    if (stream::attribute_of_letter(letter, &a)) {
        attribute_on_[static_cast<int>(a)] = on;
        inline_changed_ = true;
    }
}

// Text or a tab is about to be written: the block and the inline elements
// first. Within a line of an open block, nothing has to catch up unless an
// attribute or the size changed since the last text.
void html_writer::content() {
    if (block_open_ && !line_empty_ && !inline_changed_) return;
    inline_changed_ = false;
    if (block_open_ && line_empty_ && block_layout_ != layout_) close_block();
    if (!block_open_) open_block();
    catch_up_inline();
    line_empty_ = false;
}

void html_writer::line_end() {
    if (block_open_ && line_empty_ && block_layout_ != layout_) close_block();
    if (!block_open_) open_block();
    put_str("<br>");
    line_empty_ = true;
}

void html_writer::paragraph_end() {
    if (!in_paragraph_) open_block(); // an empty paragraph
    if (block_open_) close_block();
    in_paragraph_ = false;
}

void html_writer::page_break() {
    if (block_open_) close_block();
    put_str("<div class=\"page-break\"></div>\n");
}

void html_writer::open_block() {
    first_block_ = !in_paragraph_;
    in_paragraph_ = true;
    block_open_ = true;
    line_empty_ = true;
    block_layout_ = layout_;

    const layout &l = layout_;
    int64_t content_left = int64_t{l.left} + l.second; // where continuation lines start
    bool indent_first = first_block_ && l.second != 0;
    put_str("<p");
    if (l.centred) put_str(" class=\"centred\"");
    if (content_left != 0 || indent_first || l.right != DEFAULT_RIGHT_MARGIN || l.tab_size != DEFAULT_TAB_SIZE) {
        put_str(" style=\"");
        const char *sep = "";
        if (content_left != 0) {
            put_str("margin-left:");
            put_number(content_left);
            put_str("ch");
            sep = ";";
        }
        if (indent_first) {
            put_str(sep);
            put_str("text-indent:");
            put_number(-int64_t{l.second});
            put_str("ch");
            sep = ";";
        }
        if (l.right != DEFAULT_RIGHT_MARGIN || content_left != 0) {
            put_str(sep);
            if (l.right > content_left) {
                put_str("max-width:");
                put_number(l.right - content_left);
                put_str("ch");
            } else {
                put_str("max-width:none"); // a right margin left of the text: no limit
            }
            sep = ";";
        }
        if (l.tab_size != DEFAULT_TAB_SIZE) {
            put_str(sep);
            put_str("tab-size:");
            put_number(l.tab_size);
        }
        put_str("\"");
    }
    put_str(">");
}

void html_writer::close_block() {
    close_inline_down_to(0);
    put_str("</p>\n");
    block_open_ = false;
}

// Closes what is open and no longer in force, with everything inside it, and
// opens what is in force and not open, in the order of the table.
void html_writer::catch_up_inline() {
    bool size_wanted = size_ != DEFAULT_SIZE && size_ != 0; // size 0: shown in the default size
    for (int d = 0; d < depth_; d++) {
        int element = open_[d];
        bool wanted = element == SIZE_ELEMENT ? size_wanted && open_size_ == size_
                                              : attribute_on_[element];
        if (!wanted) {
            close_inline_down_to(d);
            break;
        }
    }
    bool is_open[stream::ATTRIBUTE_COUNT + 1] = {};
    for (int d = 0; d < depth_; d++) is_open[open_[d]] = true;
    for (int element = 0; element < stream::ATTRIBUTE_COUNT; element++) {
        if (attribute_on_[element] && !is_open[element]) open_inline(element);
    }
    if (size_wanted && !is_open[SIZE_ELEMENT]) open_inline(SIZE_ELEMENT);
}

void html_writer::open_inline(int element) {
    if (element == SIZE_ELEMENT) {
        put_str("<span style=\"font-size:");
        put_number(size_);
        put_str("pt\">");
        open_size_ = size_;
    } else {
        put_str(ATTRIBUTE_ELEMENTS[element].open);
    }
    open_[depth_++] = element;
}

void html_writer::close_inline_down_to(int depth) {
    while (depth_ > depth) {
        int element = open_[--depth_];
        put_str(element == SIZE_ELEMENT ? "</span>" : ATTRIBUTE_ELEMENTS[element].close);
    }
}

// The entity of a character that HTML gives a meaning, or null.
const char *entity_of(char c) {
    switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
    }
}

// How many of the n bytes at s come before the first that has an entity.
size_t plain_bytes(const char *s, size_t n) {
    size_t i = 0;
#if defined(__SSE2__) && defined(__GNUC__)
    const __m128i lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&');
    const __m128i quot = _mm_set1_epi8('"'), apos = _mm_set1_epi8('\'');
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)),
                                   _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, quot)),
                                                _mm_cmpeq_epi8(v, apos)));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
    }
#endif
    while (i < n && entity_of(s[i]) == nullptr) i++;
    return i;
}

// Text, with the characters that HTML gives a meaning escaped: the spans
// between them go out whole.
void html_writer::put_text(const char *s, size_t n) {
    for (;;) {
        size_t plain = plain_bytes(s, n);
        put_span(s, plain);
        if (plain == n) return;
        put_str(entity_of(s[plain]));
        s += plain + 1;
        n -= plain + 1;
    }
}

// The title is a file name, any bytes: read as UTF-8, with U+FFFD for what
// is not UTF-8 or not a character a text may hold.
void html_writer::put_title(const char *title) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(title);
    while (*p != 0) {
        uint32_t u = *p;
        int more = u < 0x80 ? 0 : u >= 0xC2 && u <= 0xDF ? 1 : u >= 0xE0 && u <= 0xEF ? 2 : u >= 0xF0 && u <= 0xF4 ? 3 : -1;
        size_t used = 1;
        bool valid = more >= 0;
        if (valid) {
            u &= 0x7Fu >> more;
            for (int i = 1; i <= more && valid; i++) {
                valid = (p[i] & 0xC0) == 0x80; // a NUL ends the sequence here too
                u = u << 6 | (p[i] & 0x3Fu);
                if (valid) used++;
            }
            const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
            valid = valid && u >= least[more]; // no overlong form
        }
        valid = valid && u >= 0x20 && !(u >= 0x7F && u <= 0x9F) && !(u >= 0xD800 && u <= 0xDFFF) &&
                !(u >= 0xFDD0 && u <= 0xFDEF) && (u & 0xFFFE) != 0xFFFE && u <= 0x10FFFF;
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

stream::read_result write_html(FILE *in, FILE *out, const char *title) {
    html_writer w(out);
    w.begin(title);
    stream::read_result r = stream::read_stream(in, w);
    if (r != stream::read_result::stopped) w.finish();
    w.flush();
    return r;
}
