// codes_writer.cpp - a listing of the stream, one code per line.
//
// Each line is the offset of the code's first byte, its name and its
// operands; text runs are quoted, with `"` and `\` escaped, however many
// events the reader handed them in. Everything shows, the host's codes
// without a meaning here and what no conversion writes included. The last
// line says what is still in force at the end, so a stream whose attributes
// or centring never end stands out.
#include "writers/form_writers.h"

#include <inttypes.h>

namespace {

using stream::attribute;
using stream::event;
using stream::event_kind;

// Turns the reader's events into lines as they come, holding no text back. A code's line is opened
// by line(), given its operands and closed by end_line(); a text run instead stays open over
// several events until the next code or finish() closes its quote. Alongside, the class keeps
// which attributes and centring are on, for the last line.
class codes_writer : public stream::event_handler {
public:
    explicit codes_writer(FILE *out) : out_(out) {}

    bool on_event(const event &e) override;

    // Called once, after the last event. The first item found is introduced by the long separator
    // and later ones by a space; with only centring on, the line reads "end, still in force:
    // centring", and with nothing on just "end".
    void finish() {
        end_text();
        put("end", out_);
        const char *sep = ", still in force: ";
        for (int i = 0; i < stream::ATTRIBUTE_COUNT; i++) {
            if (!attribute_on_[i]) continue;
            fprintf(out_, "%s%s", sep, stream::attribute_name(static_cast<attribute>(i)));
            sep = " ";
        }
        if (centred_) fprintf(out_, "%scentring", sep);
        put_char('\n', out_);
    }

private:
    // Starts each line but the last, so a text run still open is closed here, before the new
    // offset is written. The line is left without its newline for the operands to follow.
    void line(uint64_t offset, const char *name) {
        end_text();
        fprintf(out_, "%8" PRIu64 "  %s", offset, name);
    }
    void end_line() { put_char('\n', out_); }
    // An empty label leaves a single space before the number: number("", 12) writes " 12" and
    // number("mark", 3) writes " mark 3".
    void number(const char *label, int32_t n) { fprintf(out_, " %s%s%ld", label, *label ? " " : "", static_cast<long>(n)); }
    void byte(int32_t b) { fprintf(out_, " 0x%02lX", static_cast<unsigned long>(b)); }
    void attribute_code(const event &e, bool on);
    void text(const event &e);
    // Does nothing when no run is open, so callers need not check first.
    void end_text() {
        if (!in_text_) return;
        put("\"\n", out_);
        in_text_ = false;
    }

    FILE *out_;
    bool in_text_ = false; // a quoted run is open
    // Indexed by the attribute's number; holds what the last code for each one said, not a depth.
    bool attribute_on_[stream::ATTRIBUTE_COUNT] = {};
    bool centred_ = false;
};

// Returns false once the output has failed. The switch has no default, so an event kind without a
// case here would leave no trace in the listing.
bool codes_writer::on_event(const event &e) {
    switch (e.kind) {
    case event_kind::text: text(e); break;
    case event_kind::paragraph_end: line(e.offset, "paragraph-end"); end_line(); break;
    case event_kind::line_end: line(e.offset, "line-end"); end_line(); break;
    case event_kind::page_break: line(e.offset, "page-break"); end_line(); break;
    case event_kind::tab: line(e.offset, "tab"); end_line(); break;
    case event_kind::tab_mark_set:
        line(e.offset, "tab-mark-set");
        number("mark", e.a);
        number("column", e.b);
        end_line();
        break;
    case event_kind::tab_mark_clear:
        line(e.offset, "tab-mark-clear");
        number("mark", e.a);
        number("column", e.b);
        end_line();
        break;
    case event_kind::attribute_on: attribute_code(e, true); break;
    case event_kind::attribute_off: attribute_code(e, false); break;
    case event_kind::size: line(e.offset, "size"); number("", e.a); end_line(); break;
    case event_kind::centring_on: line(e.offset, "centring-on"); end_line(); centred_ = true; break;
    case event_kind::centring_off: line(e.offset, "centring-off"); end_line(); centred_ = false; break;
    case event_kind::left_margin: line(e.offset, "left-margin"); number("", e.a); end_line(); break;
    case event_kind::right_margin: line(e.offset, "right-margin"); number("", e.a); end_line(); break;
    case event_kind::secondary_margin: line(e.offset, "secondary-margin"); number("", e.a); end_line(); break;
    case event_kind::secondary_margin_end: line(e.offset, "secondary-margin-end"); end_line(); break;
    case event_kind::ruler:
        line(e.offset, "ruler");
        number("first", e.a);
        number("every", e.b);
        number("right", e.c);
        end_line();
        break;
    case event_kind::colon_escape: line(e.offset, "colon-escape"); end_line(); break;
    case event_kind::escape_3: line(e.offset, "escape-3"); end_line(); break;
    case event_kind::escape_4: line(e.offset, "escape-4"); end_line(); break;
    case event_kind::unknown_escape: line(e.offset, "unknown-escape"); byte(e.a); end_line(); break;
    case event_kind::truncated_escape:
        line(e.offset, "truncated-escape");
        // A negative `a` means that no byte followed the backslash. Otherwise `a` is the byte that
        // did, and `b` counts the operand bytes read before the input ended.
        if (e.a < 0) {
            put(" (the input ends after the backslash)", out_);
        } else {
            byte(e.a);
            fprintf(out_, " (the input ends after %ld of its operand bytes)", static_cast<long>(e.b));
        }
        end_line();
        break;
    case event_kind::stray_byte: line(e.offset, "stray-byte"); byte(e.a); end_line(); break;
    }
    return !output_failed(out_);
}

// A letter that names no attribute is listed as a byte and changes nothing in force.
void codes_writer::attribute_code(const event &e, bool on) {
    line(e.offset, on ? "attribute-on" : "attribute-off");
    attribute a;
    if (stream::attribute_of_letter(e.a, &a)) {
        fprintf(out_, " %s (%c)", stream::attribute_name(a), static_cast<char>(e.a));
        // One off ends any number of ons before it, since the codes set a flag and do not nest.
        attribute_on_[static_cast<int>(a)] = on;
    } else {
        byte(e.a);
        put(" (no attribute)", out_);
    }
    end_line();
}

// Only the first event of a run writes an offset and the opening quote; those after it carry on
// the same line.
void codes_writer::text(const event &e) {
    if (!in_text_) {
        line(e.offset, "text \"");
        in_text_ = true;
    }
    size_t from = 0;
    for (size_t i = 0; i < e.length; i++) {
        if (e.text[i] != '"' && e.text[i] != '\\') continue;
        put_bytes(e.text + from, i - from, out_);
        put_char('\\', out_);
        // `from` stays on the escaped character itself, so it goes out with the next piece, after
        // its backslash. For a"b the pieces are a, then \, then "b.
        from = i;
    }
    put_bytes(e.text + from, e.length - from, out_);
}

} // namespace

stream::read_result write_codes(FILE *in, FILE *out) {
    codes_writer w(out);
    stream::read_result r = stream::read_stream(in, w);
    // A stopped read gets no last line, so a listing without "end" is one that was cut short; with
    // any other result the line is written.
    if (r != stream::read_result::stopped) w.finish();
    return r;
}
