// rtf_writer.cpp - the document as RTF, written as it goes.
//
// Every paragraph starts from \pard and says its own layout; a run is a group
// whose control words say its attributes, so nothing leaks from one run to
// the next. Runs with the same attributes share a group. Text is 7-bit: every
// character beyond ASCII is a \u word (UTF-16, signed, a pair for those beyond
// U+FFFF) followed by the one character (\uc1) that a reader without Unicode
// shows instead: the character's byte in the document's code page,
// Windows-1252, as \'hh, or '?' where the code page has no such character.
#include <string.h>

#include "writers/document_model.h"
#include "writers/document_writers.h"
#include "writers/form_writers.h"
#include "stream/text.h"

namespace {

using document::run_props;
using stream::attribute;

void put_number(const char *word, int64_t n, FILE *out) {
    char s[24];
    put(word, out);
    put_bytes(s, document::format_int(n, s), out);
}

// The Windows-1252 byte of a character beyond ASCII, or 0 where it has none.
unsigned char windows_1252_byte(uint32_t c) {
    if (c >= 0xA0 && c <= 0xFF) return static_cast<unsigned char>(c);
    for (unsigned b = 0; b < 32; b++) {
        if (WINDOWS_1252_HIGH[b] != 0 && WINDOWS_1252_HIGH[b] == c) return static_cast<unsigned char>(128 + b);
    }
    return 0;
}

// A \u word and its fallback.
void put_unicode(uint32_t unit, unsigned char fallback, FILE *out) {
    put_number("\\u", static_cast<int16_t>(unit), out);
    if (fallback == 0) {
        put_char('?', out);
        return;
    }
    static const char HEX[] = "0123456789abcdef";
    const char escape[4] = {'\\', '\'', HEX[fallback >> 4], HEX[fallback & 15]};
    put_bytes(escape, sizeof escape, out);
}

// UTF-8 to RTF: ASCII as it is, with \, { and } escaped; the rest as \u. A
// space after a space is a group of its own, { }: LibreOffice reads spaces in
// a row, plain or as \'20, as spaces with narrow ones between them.
// `after_space` carries over from one call to the next.
void put_rtf_text(const char *s, size_t n, FILE *out, bool *after_space) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    size_t i = 0;
    while (i < n) {
        uint32_t c = p[i];
        if (c == ' ' && *after_space) {
            put("{ }", out);
            i++;
            continue;
        }
        *after_space = false;
        if (c < 0x80) {
            size_t start = i;
            while (i < n && p[i] < 0x80 && p[i] != '\\' && p[i] != '{' && p[i] != '}' && !(p[i] == ' ' && i > start && p[i - 1] == ' ')) i++;
            put_bytes(s + start, i - start, out);
            *after_space = i > start && p[i - 1] == ' ';
            if (i < n && (p[i] == '\\' || p[i] == '{' || p[i] == '}')) {
                put_char('\\', out);
                put_char(static_cast<char>(p[i]), out);
                i++;
                *after_space = false;
            }
            continue;
        }
        // The reader's text is well-formed UTF-8.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        c &= 0x3Fu >> more;
        for (size_t k = 1; k <= static_cast<size_t>(more) && i + k < n; k++) c = c << 6 | (p[i + k] & 0x3Fu);
        i += static_cast<size_t>(more) + 1;
        if (c > 0xFFFF) {
            uint32_t v = c - 0x10000;
            put_unicode(0xD800 + (v >> 10), 0, out);
            put_unicode(0xDC00 + (v & 0x3FF), 0, out);
            continue;
        }
        put_unicode(c, windows_1252_byte(c), out);
    }
}

class rtf_sink : public document::document_sink {
public:
    explicit rtf_sink(FILE *out) : out_(out) {}

    void begin(const conversion_options &o) {
        document::page_geometry g = document::page_of(o);
        page_ = g;
        put("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 ", out_);
        const char *font = document::font_of(o, true);
        bool after_space = false;
        put_rtf_text(font, strlen(font), out_, &after_space);
        put(";}}\n", out_);
        put_number("\\paperw", g.width, out_);
        put_number("\\paperh", g.height, out_);
        put_number("\\margl", g.margin, out_);
        put_number("\\margr", g.margin, out_);
        put_number("\\margt", g.margin, out_);
        put_number("\\margb", g.margin, out_);
        // Past its last stop, a tab moves to the next column, as the stream counts it.
        put_number("\\deftab", document::COLUMN_TWIPS, out_);
        put("\\f0\\fs24\n", out_);
    }

    void end() { put("}\n", out_); }

    void paragraph_begin(const document::paragraph_props &p) override {
        if (!cached_ || !document::same_paragraph(p, last_)) {
            document::text_piece &c = cache_;
            c.used = 0;
            c.add("\\pard");
            if (p.page_break_before) c.add("\\pagebb");
            document::paragraph_edges e = document::edges_of(p, page_);
            c.add("\\li");
            c.add_int(e.left);
            if (e.first != 0) {
                c.add("\\fi");
                c.add_int(e.first);
            }
            if (e.right != 0) {
                c.add("\\ri");
                c.add_int(e.right);
            }
            if (p.centred) c.add("\\qc");
            int32_t stops[columns::LAST_COLUMN + 1];
            int n = document::tab_stop_columns(p.stops, e.last_stop, stops, columns::LAST_COLUMN + 1);
            for (int i = 0; i < n; i++) {
                c.add("\\tx");
                c.add_int(int64_t{stops[i]} * document::COLUMN_TWIPS);
            }
            c.add(" ");
            last_ = p;
            cached_ = true;
        }
        put_bytes(cache_.data, cache_.used, out_);
    }

    void text(const run_props &r, const char *s, size_t n) override {
        run(r);
        put_rtf_text(s, n, out_, &after_space_);
    }
    void tab(const run_props &r, int64_t) override {
        run(r);
        put("\\tab ", out_);
        after_space_ = false;
    }
    void line_break(const run_props &r) override {
        run(r);
        put("\\line ", out_);
        after_space_ = false;
    }
    void paragraph_end(const run_props &) override {
        close_run();
        put("\\par\n", out_);
        after_space_ = false;
    }
    bool failed() override { return output_failed(out_); }

private:
    void run(const run_props &r) {
        if (run_open_ && r == open_) return;
        close_run();
        put("{", out_);
        bool words = false;
        static const char *const names[stream::ATTRIBUTE_COUNT] = {
            "\\b", "\\i", "\\ul", "\\super", "\\sub", "\\caps", "\\scaps", "\\embo", "\\shad"};
        for (int a = 0; a < stream::ATTRIBUTE_COUNT; a++) {
            // Raised wins over lowered: a character stands in one place.
            if (a == static_cast<int>(attribute::subscript) && r.has(attribute::superscript)) continue;
            if (r.on[a]) put(names[a], out_);
            words = words || r.on[a];
        }
        if (r.size != document::DEFAULT_SIZE) {
            put_number("\\fs", int64_t{r.size} * 2, out_);
            words = true;
        }
        if (words) put(" ", out_); // ends the last control word; after a brace, a space would be text
        run_open_ = true;
        open_ = r;
    }
    void close_run() {
        if (run_open_) put("}", out_);
        run_open_ = false;
    }

    FILE *out_;
    document::page_geometry page_ = {0, 0, 0};
    bool run_open_ = false;
    bool after_space_ = false;
    run_props open_;
    bool cached_ = false;
    document::paragraph_props last_;
    document::text_piece cache_;
};

} // namespace

stream::read_result write_rtf(FILE *in, FILE *out, const conversion_options &options) {
    rtf_sink sink(out);
    sink.begin(options);
    stream::read_result r = document::read_document(in, sink);
    if (r != stream::read_result::stopped) sink.end();
    return r;
}
