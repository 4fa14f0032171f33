// document_model.cpp - reader events to paragraphs and runs.
#include "writers/document_model.h"

#include <string.h>

namespace document {

namespace {

using stream::event;
using stream::event_kind;

bool same_stops(const columns::tab_stops &a, const columns::tab_stops &b) {
    return memcmp(a.marks, b.marks, sizeof a.marks) == 0 && a.ruled == b.ruled &&
           (!a.ruled || (a.first == b.first && a.every == b.every));
}

class model : public stream::event_handler {
public:
    explicit model(document_sink &sink) : sink_(sink) {}

    bool on_event(const event &e) override {
        switch (e.kind) {
        case event_kind::text:
            content();
            sink_.text(run_, e.text, e.length);
            line_.add_text(static_cast<int64_t>(columns::characters(e.text, e.length)));
            break;
        case event_kind::tab:
            content();
            sink_.tab(run_);
            line_.add_tab(force_.stops);
            break;
        case event_kind::line_end: line_end(); break;
        case event_kind::paragraph_end: paragraph_end(); break;
        case event_kind::page_break: page_break(); break;
        case event_kind::attribute_on:
        case event_kind::attribute_off: {
            stream::attribute a;
            if (stream::attribute_of_letter(e.a, &a)) run_.on[static_cast<int>(a)] = e.kind == event_kind::attribute_on;
            break;
        }
        case event_kind::size: run_.size = e.a != 0 ? e.a : DEFAULT_SIZE; break;
        case event_kind::colon_escape: // the host's codes without a meaning here
        case event_kind::escape_3:
        case event_kind::escape_4:
        case event_kind::unknown_escape: // what no conversion writes
        case event_kind::truncated_escape:
        case event_kind::stray_byte: break;
        default: force_.take(e, line_); break; // layout and tab stops
        }
        return !sink_.failed();
    }

    void finish() {
        if (open_) {
            if (break_waits_) sink_.line_break(break_run_);
            close();
        }
        if (page_waits_ || !anything_) empty_paragraph();
    }

private:
    // The first thing of a line has come: its layout is fixed now.
    void start_line() {
        if (line_started_) return;
        line_started_ = true;
        if (open_ && (para_layout_ != force_.now || !same_stops(para_stops_, force_.stops))) close();
        if (!open_) open();
        line_.begin(int64_t{para_layout_.left} + (first_line_ ? 0 : para_layout_.second));
    }

    // Something that stands on the line: a line end waiting before it goes out.
    void content() {
        start_line();
        if (break_waits_) {
            sink_.line_break(break_run_);
            break_waits_ = false;
        }
    }

    void open() {
        if (!in_paragraph_) first_line_ = true;
        in_paragraph_ = true;
        open_ = true;
        anything_ = true;
        para_layout_ = force_.now;
        para_stops_ = force_.stops;
        sink_.paragraph_begin(props(first_line_));
        page_waits_ = false;
    }

    paragraph_props props(bool first_line) const {
        paragraph_props p;
        const columns::layout &l = force_.now;
        p.left = first_line ? l.left : columns::clamped(int64_t{l.left} + l.second);
        p.hanging = first_line ? l.second : 0;
        p.right = l.right;
        p.centred = l.centred;
        p.page_break_before = page_waits_;
        p.stops = force_.stops;
        return p;
    }

    // A line end waiting here is the paragraph's end.
    void close() {
        break_waits_ = false;
        sink_.paragraph_end();
        open_ = false;
    }

    void empty_paragraph() {
        sink_.paragraph_begin(props(true));
        sink_.paragraph_end();
        page_waits_ = false;
        anything_ = true;
    }

    void line_end() {
        content(); // a line end waiting is a line of its own
        break_waits_ = true;
        break_run_ = run_;
        line_started_ = false;
        first_line_ = false;
        line_.begin(0);
    }

    void paragraph_end() {
        if (!open_) start_line(); // an empty paragraph
        if (break_waits_) {
            sink_.line_break(break_run_);
            break_waits_ = false;
        }
        close();
        in_paragraph_ = false;
        line_started_ = false;
        line_.begin(0);
    }

    void page_break() {
        if (open_) {
            close();
        } else if (page_waits_ || !anything_) {
            empty_paragraph(); // the page before holds nothing else
        }
        page_waits_ = true;
        line_started_ = false;
        first_line_ = false;
        line_.begin(0);
    }

    document_sink &sink_;
    columns::in_force force_;
    columns::line line_;
    run_props run_;

    bool in_paragraph_ = false; // the stream's paragraph has begun and not ended
    bool open_ = false;         // the sink's paragraph is open
    bool first_line_ = false;
    bool line_started_ = false;
    bool anything_ = false;     // a paragraph has been handed over
    bool page_waits_ = false;   // the next paragraph starts a new page
    bool break_waits_ = false;  // a line end, handed over with the next thing on the line
    run_props break_run_;
    columns::layout para_layout_;
    columns::tab_stops para_stops_;
};

} // namespace

bool run_props::operator==(const run_props &o) const {
    return size == o.size && memcmp(on, o.on, sizeof on) == 0;
}

int tab_stop_columns(const columns::tab_stops &stops, int32_t last_column, int32_t *out, int room) {
    int n = 0;
    if (last_column > columns::LAST_COLUMN) last_column = columns::LAST_COLUMN;
    for (int32_t c = 1; c <= last_column && n < room; c++) {
        bool mark = (stops.marks[c / 32] >> (c % 32) & 1u) != 0;
        bool ruled = stops.ruled && c >= stops.first &&
                     (stops.every > 0 ? (c - stops.first) % stops.every == 0 : c == stops.first);
        if (mark || ruled) out[n++] = c;
    }
    return n;
}

stream::read_result read_document(FILE *in, document_sink &sink) {
    model m(sink);
    stream::read_result r = stream::read_stream(in, m);
    if (r != stream::read_result::stopped) m.finish();
    return r;
}

} // namespace document
