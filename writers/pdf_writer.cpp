// pdf_writer.cpp - the document as PDF pages, drawn with cairo and pango.
//
// The pages are the document's: each line is the document's own line, never
// broken or joined, and each character stands at its column, a column being
// the advance of the document's font at 12 points as pango measures it. A
// line starts at its margin (a paragraph's continuation lines at the margin
// and the hanging indent), a tab reaches its stop, and a centred line is
// centred between its margins as in the text form's layout. A page break
// starts a new page; a page longer than the sheet goes on on the next one.
// The lines follow each other at the height of the font at the largest size
// on the line.
//
// Each run is drawn in its attributes and size: bold, italic,
// underline, superscript and subscript (raised or lowered, smaller), upper
// case and small capitals as capitals (small ones smaller), which a reader
// copies as they stand; shadow and relief are drawn as the glyphs' outlines
// behind the text, which is on the page once. pango chooses each run's
// font; a run whose every character that font has is drawn straight from
// the font's glyphs, one a character, with its text beside them, and any
// other (a character only another font has, small capitals) is laid out by
// pango.
//
// cairo's PDF surface writes each page when it ends, and the fonts, subset
// and embedded, at the end: memory holds a page and the glyphs used, whatever
// the document's length. The title is the source's name, the creator the
// program, and the creation date SOURCE_DATE_EPOCH when it is set, so that
// two conversions of the same document give the same bytes.
//
// This file is the library libplumar-pdf.so (writers/form_plugin.h), which
// the host loads only when a conversion asks for PDF.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include "stream/text.h"
#include "writers/document_model.h"
#include "writers/document_writers.h"
#include "writers/form_plugin.h"
#include "writers/form_writers.h"
#include "writers/readable.h"

namespace {

using document::paragraph_props;
using document::run_props;
using stream::attribute;

const double TWIPS_PER_POINT = 20;
const double SCRIPT_SCALE = 0.7;     // superscript and subscript, of the run's size
const double SMALL_CAPS_SCALE = 0.78; // a small capital, of its run's size
const double SUPERSCRIPT_RISE = 0.4; // of the run's size
const double SUBSCRIPT_DROP = 0.15;
const double SHADOW_OFFSET = 0.08; // of the run's size: down and right
const double RELIEF_OFFSET = 0.05;
const double MIN_EDGE = 72 / 2.54; // points: a centimetre between any text and the sheet's edge

cairo_status_t write_out(void *closure, const unsigned char *data, unsigned int length) {
    FILE *out = static_cast<FILE *>(closure);
    put_bytes(reinterpret_cast<const char *>(data), length, out);
    return output_failed(out) ? CAIRO_STATUS_WRITE_ERROR : CAIRO_STATUS_SUCCESS;
}

size_t characters_of(const char *s, size_t n) {
    size_t c = 0;
    for (size_t i = 0; i < n; i++) c += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    return c;
}

// A name as PDF metadata holds it: its well-formed UTF-8 characters that a
// text may hold, the others left out.
std::string text_of_name(const char *name) {
    std::string kept;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
    while (*p != 0) {
        utf8_char c = read_utf8(p);
        if (c.valid && text_may_hold(c.u)) kept.append(reinterpret_cast<const char *>(p), c.used);
        p += c.used;
    }
    return kept;
}

// SOURCE_DATE_EPOCH as cairo takes a date ("2026-12-18T23:40:04Z"); empty
// when it is not set or is not a number of seconds.
std::string source_date() {
    const char *epoch = getenv("SOURCE_DATE_EPOCH");
    if (epoch == nullptr || *epoch == '\0') return "";
    char *end = nullptr;
    errno = 0;
    long long seconds = strtoll(epoch, &end, 10);
    if (errno != 0 || *end != '\0' || seconds < 0) return "";
    time_t t = static_cast<time_t>(seconds);
    struct tm utc;
    if (gmtime_r(&t, &utc) == nullptr) return "";
    char date[40];
    if (strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) return "";
    return date;
}

class pdf_sink final : public document::document_sink {
public:
    pdf_sink(cairo_t *cr, const document::page_geometry &page, const char *font, FILE *out)
        : cr_(cr), out_(out), width_(page.width / TWIPS_PER_POINT), height_(page.height / TWIPS_PER_POINT),
          margin_(page.margin / TWIPS_PER_POINT) {
        layout_ = pango_cairo_create_layout(cr_);
        cairo_font_options_t *options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        PangoContext *context = pango_layout_get_context(layout_);
        pango_cairo_context_set_font_options(context, options);
        pango_cairo_context_set_resolution(context, 72); // a point is a unit of the page
        // The fonts' own advances, not rounded to whole points: a column is
        // the font's real advance.
        pango_context_set_round_glyph_positions(context, FALSE);
        cairo_font_options_destroy(options);
        pango_layout_context_changed(layout_);

        base_ = pango_font_description_new();
        pango_font_description_set_family(base_, font);
        pango_font_description_set_size(base_, document::DEFAULT_SIZE * PANGO_SCALE);
        pango_layout_set_font_description(layout_, base_);
        pango_layout_set_text(layout_, "0", 1);
        PangoRectangle logical;
        pango_layout_get_extents(layout_, nullptr, &logical);
        column_ = logical.width > 0 ? static_cast<double>(logical.width) / PANGO_SCALE : 0.6 * document::DEFAULT_SIZE;
        PangoFontMetrics *m = pango_context_get_metrics(pango_layout_get_context(layout_), base_, nullptr);
        ascent_ = static_cast<double>(pango_font_metrics_get_ascent(m)) / PANGO_SCALE / document::DEFAULT_SIZE;
        descent_ = static_cast<double>(pango_font_metrics_get_descent(m)) / PANGO_SCALE / document::DEFAULT_SIZE;
        pango_font_metrics_unref(m);
        if (ascent_ + descent_ <= 0) {
            ascent_ = 0.93;
            descent_ = 0.24;
        }
        y_ = margin_;
    }
    ~pdf_sink() {
        if (shown_ != nullptr) pango_font_description_free(shown_);
        pango_font_description_free(base_);
        g_object_unref(layout_);
    }
    pdf_sink(const pdf_sink &) = delete;
    pdf_sink &operator=(const pdf_sink &) = delete;

    void paragraph_begin(const paragraph_props &p) override {
        // The first paragraph starts the first page; the model starts none
        // with a page break.
        if (p.page_break_before && anything_) new_page();
        anything_ = true;
        para_ = p;
        first_line_ = true;
        begin_line();
    }
    void text(const run_props &r, const char *s, size_t n) override {
        if (n > sizeof held_text_ - held_bytes_ || held_count_ == HELD_RUNS) put_lines(sheet_limit(), false);
        if (n > sizeof held_text_ - held_bytes_) {
            // A run longer than the room: in pieces of whole characters, each
            // of which finds room once the lines before it are drawn.
            while (n > 0) {
                size_t piece = RUN_PIECE;
                if (piece >= n) {
                    piece = n;
                } else {
                    while ((static_cast<unsigned char>(s[piece]) & 0xC0) == 0x80) piece--; // at most 3 back
                }
                text(r, s, piece);
                s += piece;
                n -= piece;
            }
            return;
        }
        memcpy(held_text_ + held_bytes_, s, n);
        held_[held_count_++] = {r, at_, static_cast<uint32_t>(held_bytes_), static_cast<uint32_t>(n)};
        held_bytes_ += n;
        at_ += static_cast<int64_t>(characters_of(s, n));
    }
    void tab(const run_props &r, int64_t columns) override {
        at_ += columns;
        if (r.size > tab_size_) tab_size_ = r.size;
    }
    void line_break(const run_props &r) override {
        end_line(r, sheet_limit());
        first_line_ = false;
        begin_line();
    }
    void paragraph_end(const run_props &in_force) override { end_line(in_force, sheet_limit()); }
    bool failed() override { return cairo_status(cr_) != CAIRO_STATUS_SUCCESS || output_failed(out_); }

private:
    struct held_run {
        run_props run;
        int64_t column;
        uint32_t at, length;
    };
    static const int HELD_RUNS = 512;
    static const size_t RUN_PIECE = 4096; // bytes: far less than the held text, far more than a line

    void new_page() {
        cairo_show_page(cr_);
        y_ = margin_;
    }

    void begin_line() {
        start_ = int64_t{para_.left} + (first_line_ ? 0 : para_.hanging);
        at_ = start_;
        tab_size_ = 0;
    }

    // The column no character may reach: the sheet's edge less a centimetre.
    // The document's own lines run into the right margin as they are; only
    // a line that would leave the sheet is wrapped, after its last space
    // that fits.
    int64_t sheet_limit() const {
        double room = (width_ - margin_ - MIN_EDGE) / column_;
        return room > 1 ? static_cast<int64_t>(room) : 1;
    }
    // The line ends: what is held goes onto the page, wrapped at `limit`.
    void end_line(const run_props &r, int64_t limit) {
        put_lines(limit, true);
        if (!drawn_) {
            // A line with nothing but tabs, or nothing: its height is the size in force.
            int32_t size = tab_size_ > 0 ? tab_size_ : r.size;
            place(size, at_ - start_);
            y_ += pitch(size);
        }
        drawn_ = false;
    }

    double pitch(int32_t size) const { return (ascent_ + descent_) * size; }

    // A line's place: on the next sheet when it would reach the bottom
    // margin (unless it stands first on its sheet, which no line can leave).
    // A centred line moves right by half the room it leaves.
    void place(int32_t size, int64_t width) {
        if (y_ + pitch(size) > height_ - margin_ && y_ > margin_) new_page();
        baseline_ = y_ + ascent_ * size;
        shift_ = 0;
        if (para_.centred) {
            int64_t room = int64_t{para_.right} - start_;
            shift_ = room > width ? (room - width) / 2 : 0;
        }
    }

    // Draws what is held as lines of at most `limit` columns, each broken
    // after its last space that fits (or, in a word longer than the line,
    // at the limit). At the line's end (`last`) everything goes; otherwise
    // what is left after the last whole line stays held, moved to the start
    // of the buffer.
    void put_lines(int64_t limit, bool last) {
        for (;;) {
            if (at_ <= limit || held_count_ == 0) {
                if (!last) return;
                draw_line(held_count_, 0, at_);
                held_count_ = 0;
                held_bytes_ = 0;
                return;
            }
            // The break: the last space at a column up to the limit, past the line's start.
            int item = -1;
            size_t offset = 0;
            int64_t column = 0;
            for (int i = 0; i < held_count_; i++) {
                const held_run &h = held_[i];
                int64_t c = h.column;
                for (uint32_t k = 0; k < h.length && c <= limit; k++) {
                    unsigned char b = static_cast<unsigned char>(held_text_[h.at + k]);
                    if ((b & 0xC0) == 0x80) continue;
                    if (b == ' ' && c > start_) {
                        item = i;
                        offset = k;
                        column = c;
                    }
                    c++;
                }
            }
            if (item < 0) { // no space to break at: the word is cut at the limit
                for (int i = 0; i < held_count_ && item < 0; i++) {
                    const held_run &h = held_[i];
                    int64_t c = h.column;
                    for (uint32_t k = 0; k < h.length; k++) {
                        unsigned char b = static_cast<unsigned char>(held_text_[h.at + k]);
                        if ((b & 0xC0) == 0x80) continue;
                        if (c >= limit && c > start_) {
                            item = i;
                            offset = k;
                            column = c;
                            break;
                        }
                        c++;
                    }
                }
                if (item < 0) { // what passes the limit is tabs alone
                    draw_line(held_count_, 0, at_);
                    held_count_ = 0;
                    held_bytes_ = 0;
                    at_ = start_;
                    continue;
                }
            }
            draw_line(item, offset, column);
            // The rest, without the spaces at the break, starts the next line.
            int i = item;
            uint32_t k = static_cast<uint32_t>(offset);
            while (i < held_count_) {
                const held_run &h = held_[i];
                while (k < h.length && held_text_[h.at + k] == ' ') k++;
                if (k < h.length) break;
                i++;
                k = 0;
            }
            int64_t next_start = int64_t{para_.left} + para_.hanging;
            int kept = 0;
            if (i < held_count_) {
                held_run &first = held_[i];
                first.column += static_cast<int64_t>(characters_of(held_text_ + first.at, k));
                first.at += k;
                first.length -= k;
                int64_t delta = next_start - first.column;
                for (; i < held_count_; i++) {
                    held_run moved = held_[i];
                    moved.column += delta;
                    held_[kept++] = moved;
                }
                at_ += delta;
            } else {
                at_ = next_start;
            }
            held_count_ = kept;
            start_ = next_start;
            first_line_ = false;
            compact();
        }
    }

    // The held runs' text moved to the start of the buffer.
    void compact() {
        size_t used = 0;
        for (int i = 0; i < held_count_; i++) {
            held_run &h = held_[i];
            memmove(held_text_ + used, held_text_ + h.at, h.length);
            h.at = static_cast<uint32_t>(used);
            used += h.length;
        }
        held_bytes_ = used;
    }

    // One line on the page: the held runs before run `end`, and `offset`
    // bytes of that one, ending at column `end_column`.
    void draw_line(int end, size_t offset, int64_t end_column) {
        int32_t size = tab_size_;
        for (int i = 0; i < end || (i == end && offset > 0 && i < held_count_); i++) {
            if (held_[i].run.size > size) size = held_[i].run.size;
        }
        if (size == 0) size = document::DEFAULT_SIZE;
        place(size, end_column - start_);
        for (int i = 0; i < end; i++) draw(held_[i], held_[i].length);
        if (offset > 0 && end < held_count_) draw(held_[end], offset);
        y_ += pitch(size);
        drawn_ = true;
        tab_size_ = 0;
    }

    void show(const run_props &r) {
        if (shown_ok_ && r == shown_run_) return;
        shown_ok_ = true;
        if (shown_ == nullptr) shown_ = pango_font_description_new();
        pango_font_description_merge(shown_, base_, true);
        bool script = r.has(attribute::superscript) || r.has(attribute::subscript);
        double size = r.size * (script ? SCRIPT_SCALE : 1.0);
        pango_font_description_set_size(shown_, static_cast<int>(size * PANGO_SCALE));
        pango_font_description_set_weight(shown_, r.has(attribute::bold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_style(shown_, r.has(attribute::italic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        pango_layout_set_font_description(layout_, shown_);
        PangoAttrList *list = pango_attr_list_new();
        if (r.has(attribute::underline)) pango_attr_list_insert(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        int rise = 0;
        if (r.has(attribute::superscript)) rise = static_cast<int>(r.size * SUPERSCRIPT_RISE * PANGO_SCALE);
        if (r.has(attribute::subscript)) rise = -static_cast<int>(r.size * SUBSCRIPT_DROP * PANGO_SCALE);
        if (rise != 0) pango_attr_list_insert(list, pango_attr_rise_new(rise));
        pango_layout_set_attributes(layout_, list);
        pango_attr_list_unref(list);
        shown_run_ = r;
        shown_size_ = size;
        shown_small_ = false;
    }

    // Upper case and small capitals are the capitals themselves, so that a
    // reader's copy is what the page shows (one glyph is one character in
    // the fonts' subsets), each character for one: the columns stay. Small
    // capitals are the capitals of small letters in a smaller size.
    const char *cased(const held_run &h, size_t *length) {
        bool small = h.run.has(attribute::small_caps);
        if (!small && !h.run.has(attribute::upper_case)) return held_text_ + h.at;
        const char *s = held_text_ + h.at;
        const char *end = s + *length;
        size_t used = 0;
        PangoAttrList *list = small ? pango_attr_list_copy(pango_layout_get_attributes(layout_)) : nullptr;
        if (small && list == nullptr) list = pango_attr_list_new();
        while (s < end && used + 6 < sizeof cased_) {
            gunichar c = g_utf8_get_char_validated(s, end - s);
            if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) break; // never: the reader's text is UTF-8
            gunichar u = g_unichar_toupper(c);
            size_t at = used;
            used += static_cast<size_t>(g_unichar_to_utf8(u, cased_ + used));
            if (small && u != c) {
                PangoAttribute *a = pango_attr_size_new(static_cast<int>(shown_size_ * SMALL_CAPS_SCALE * PANGO_SCALE));
                a->start_index = static_cast<guint>(at);
                a->end_index = static_cast<guint>(used);
                pango_attr_list_insert(list, a);
            }
            s += g_utf8_skip[static_cast<unsigned char>(*s)];
        }
        if (small) {
            pango_layout_set_attributes(layout_, list);
            pango_attr_list_unref(list);
            shown_small_ = true;
        }
        *length = used;
        return cased_;
    }

    void draw(const held_run &h, size_t length) {
        if (length == 0) return;
        double x = margin_ + static_cast<double>(h.column + shift_) * column_;
        if (!h.run.has(attribute::small_caps)) {
            size_t n = length;
            const char *text = cased(h, &n);
            if (draw_glyphs(h.run, text, n, x)) return;
        }
        if (shown_small_) shown_ok_ = false;
        show(h.run);
        const char *text = cased(h, &length);
        pango_layout_set_text(layout_, text, static_cast<int>(length));
        PangoLayoutLine *line = pango_layout_get_line_readonly(layout_, 0);
        if (line == nullptr) return;
        if (h.run.has(attribute::shadow)) outline(line, x, SHADOW_OFFSET * h.run.size, 0.6);
        if (h.run.has(attribute::relief)) {
            outline(line, x, -RELIEF_OFFSET * h.run.size, 0.8);
            outline(line, x, RELIEF_OFFSET * h.run.size, 0.35);
            cairo_set_source_rgb(cr_, 0.55, 0.55, 0.55);
        }
        cairo_move_to(cr_, x, baseline_);
        pango_cairo_show_layout_line(cr_, line);
        cairo_set_source_rgb(cr_, 0, 0, 0);
    }

    // A font as a run uses it: pango's choice for the run's face and size,
    // its scaled font for cairo, where its underline goes, and the glyph and
    // advance of each character asked of it so far.
    struct face {
        bool bold = false, italic = false;
        double size = 0; // points
        PangoFont *font = nullptr;
        cairo_scaled_font_t *scaled = nullptr;
        hb_font_t *hb = nullptr;
        double underline_position = 0, underline_thickness = 0; // points, the position above the baseline
        struct glyph {
            uint32_t index = 0; // 0: the font lacks the character
            double advance = 0; // points
            bool known = false;
        };
        glyph low[0x300]; // characters below U+0300
        std::unordered_map<uint32_t, glyph> high;
        ~face() {
            if (font != nullptr) g_object_unref(font);
        }
    };
    static const int FACES = 16;

    face *face_of(const run_props &r, double size) {
        bool bold = r.has(attribute::bold), italic = r.has(attribute::italic);
        for (auto &f : faces_) {
            if (f && f->bold == bold && f->italic == italic && f->size == size) return f.get();
        }
        std::unique_ptr<face> made(new face);
        made->bold = bold;
        made->italic = italic;
        made->size = size;
        PangoFontDescription *d = pango_font_description_copy(base_);
        pango_font_description_set_size(d, static_cast<int>(size * PANGO_SCALE));
        pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_style(d, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        PangoContext *context = pango_layout_get_context(layout_);
        made->font = pango_context_load_font(context, d);
        if (made->font != nullptr && PANGO_IS_CAIRO_FONT(made->font)) {
            made->scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(made->font));
            made->hb = pango_font_get_hb_font(made->font);
            PangoFontMetrics *m = pango_font_get_metrics(made->font, nullptr);
            made->underline_position = static_cast<double>(pango_font_metrics_get_underline_position(m)) / PANGO_SCALE;
            made->underline_thickness = static_cast<double>(pango_font_metrics_get_underline_thickness(m)) / PANGO_SCALE;
            pango_font_metrics_unref(m);
        }
        pango_font_description_free(d);
        size_t slot = next_face_++ % FACES;
        faces_[slot] = std::move(made);
        return faces_[slot].get();
    }

    face::glyph glyph_of(face *f, uint32_t c) {
        face::glyph *g;
        if (c < 0x300) {
            g = &f->low[c];
        } else {
            if (f->high.size() > 4096) f->high.clear(); // a table that stays small
            g = &f->high[c];
        }
        if (!g->known) {
            g->known = true;
            hb_codepoint_t index = 0;
            if (hb_font_get_nominal_glyph(f->hb, c, &index) && index != 0) {
                PangoRectangle logical;
                pango_font_get_glyph_extents(f->font, index, nullptr, &logical);
                g->index = index;
                g->advance = static_cast<double>(logical.width) / PANGO_SCALE;
            }
        }
        return *g;
    }

    // Draws the run from its font's glyphs, one a character, with the text
    // they stand for; false, having drawn nothing, when its font lacks one
    // of them (pango then finds another font for it).
    bool draw_glyphs(const run_props &r, const char *text, size_t length, double x) {
        bool script = r.has(attribute::superscript) || r.has(attribute::subscript);
        face *f = face_of(r, r.size * (script ? SCRIPT_SCALE : 1.0));
        if (f->scaled == nullptr || f->hb == nullptr) return false;
        double y = baseline_;
        if (r.has(attribute::superscript)) y -= r.size * SUPERSCRIPT_RISE;
        if (r.has(attribute::subscript)) y += r.size * SUBSCRIPT_DROP;
        int n = 0;
        double at = x;
        for (const char *s = text, *end = text + length; s < end; n++) {
            if (n == GLYPH_ROOM) return false;
            gunichar c = g_utf8_get_char_validated(s, end - s);
            if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
            face::glyph g = glyph_of(f, c);
            if (g.index == 0) return false;
            int bytes = g_utf8_skip[static_cast<unsigned char>(*s)];
            glyphs_[n] = {g.index, at, y};
            clusters_[n] = {bytes, 1};
            at += g.advance;
            s += bytes;
        }
        cairo_set_scaled_font(cr_, f->scaled);
        if (r.has(attribute::shadow)) glyph_outline(n, SHADOW_OFFSET * r.size, 0.6);
        if (r.has(attribute::relief)) {
            glyph_outline(n, -RELIEF_OFFSET * r.size, 0.8);
            glyph_outline(n, RELIEF_OFFSET * r.size, 0.35);
            cairo_set_source_rgb(cr_, 0.55, 0.55, 0.55);
        }
        cairo_show_text_glyphs(cr_, text, static_cast<int>(length), glyphs_, n, clusters_, n,
                               static_cast<cairo_text_cluster_flags_t>(0));
        if (r.has(attribute::underline)) {
            cairo_rectangle(cr_, x, y - f->underline_position, at - x, f->underline_thickness);
            cairo_fill(cr_);
        }
        cairo_set_source_rgb(cr_, 0, 0, 0);
        return true;
    }

    // The glyphs drawn last as shapes, moved by `offset` down and right, in grey.
    void glyph_outline(int n, double offset, double grey) {
        cairo_save(cr_);
        cairo_translate(cr_, offset, offset);
        cairo_new_path(cr_);
        cairo_glyph_path(cr_, glyphs_, n);
        cairo_set_source_rgb(cr_, grey, grey, grey);
        cairo_fill(cr_);
        cairo_restore(cr_);
    }

    // The line's glyphs as shapes, moved by `offset` down and right, in grey.
    void outline(PangoLayoutLine *line, double x, double offset, double grey) {
        cairo_new_path(cr_);
        cairo_move_to(cr_, x + offset, baseline_ + offset);
        pango_cairo_layout_line_path(cr_, line);
        cairo_set_source_rgb(cr_, grey, grey, grey);
        cairo_fill(cr_);
    }

    cairo_t *cr_;
    FILE *out_;
    PangoLayout *layout_;
    PangoFontDescription *base_;
    PangoFontDescription *shown_ = nullptr; // of shown_run_
    run_props shown_run_;
    bool shown_ok_ = false;    // the layout's font and attributes are shown_run_'s
    double shown_size_ = 0;    // points, of shown_run_
    bool shown_small_ = false; // small capitals' sizes are in the layout's attributes
    char cased_[4 * 16 * 1024 + 8];
    static const int GLYPH_ROOM = 16 * 1024; // a held run's characters at most
    cairo_glyph_t glyphs_[GLYPH_ROOM];
    cairo_text_cluster_t clusters_[GLYPH_ROOM];
    std::unique_ptr<face> faces_[FACES];
    size_t next_face_ = 0;
    double width_, height_, margin_; // points
    double column_;                  // a column's width, points
    double ascent_, descent_;        // of the font, per point of its size
    double y_;                       // the top of the next line
    double baseline_ = 0;            // of the line being drawn

    bool anything_ = false; // a paragraph has begun
    paragraph_props para_;
    bool first_line_ = true;
    int64_t start_ = 0, at_ = 0; // the line's first column, and the next character's
    int32_t tab_size_ = 0;       // the largest size of the line's tabs so far
    bool drawn_ = false;         // some of the line is on the page: it has wrapped
    int64_t shift_ = 0;          // the columns a centred line moves right
    held_run held_[HELD_RUNS];
    int held_count_ = 0;
    char held_text_[16 * 1024];
    size_t held_bytes_ = 0;
};

int write_pdf(const plumar_form_job &job) {
    conversion_options options = options_of_job(job);
    document::page_geometry page = document::page_of(options);
    FILE *out = job.out;

    lock_output(out);
    cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(write_out, out, page.width / TWIPS_PER_POINT,
                                                                   page.height / TWIPS_PER_POINT);
    if (job.title != nullptr) {
        std::string title = text_of_name(job.title);
        if (!title.empty()) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    }
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "plumar " PLUMAR_VERSION);
    std::string date = source_date();
    if (!date.empty()) {
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, date.c_str());
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_MOD_DATE, date.c_str());
    }
    cairo_t *cr = cairo_create(surface);
    stream::read_result r;
    {
        // On the heap: the sink holds a line's glyphs, too many for a thread's stack.
        std::unique_ptr<pdf_sink> sink(new pdf_sink(cr, page, document::font_of(options, false), out));
        r = document::read_document(job.in, *sink);
        if (!sink->failed()) cairo_show_page(cr);
    }
    cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_status_t finished = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    unlock_output(out);

    if (fflush(out) != 0 || ferror(out)) return READABLE_WRITE_ERROR;
    if (drawn == CAIRO_STATUS_NO_MEMORY || finished == CAIRO_STATUS_NO_MEMORY) return READABLE_NO_MEMORY;
    if (drawn != CAIRO_STATUS_SUCCESS || finished != CAIRO_STATUS_SUCCESS) {
        errno = EIO; // what cairo could not do beyond writing, which the output's error says
        return drawn == CAIRO_STATUS_WRITE_ERROR || finished == CAIRO_STATUS_WRITE_ERROR ? READABLE_WRITE_ERROR
                                                                                          : READABLE_STAGING_ERROR;
    }
    return readable_result(r);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int plumar_write_form(const plumar_form_job *job) {
    if (job == nullptr || job->form == nullptr || strcmp(job->form, "pdf") != 0) return READABLE_NO_WRITER;
    try {
        return write_pdf(*job);
    } catch (const std::bad_alloc &) {
        return READABLE_NO_MEMORY;
    } catch (...) {
        return READABLE_NO_WRITER;
    }
}
