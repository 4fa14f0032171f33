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
    model(document_sink &sink, grouping g) : sink_(sink), blocks_(g == grouping::blocks) {}

    bool on_event(const event &e) override {
        switch (e.kind) {
        case event_kind::text:
            content();
            words(e.text, e.length);
            line_.add_text(static_cast<int64_t>(e.characters));
            break;
        case event_kind::tab:
            content();
            wait_blank(true, line_.add_tab(force_.stops));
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
        put_blanks(run_);
        if (blocks_) {
            if (open_) close();
            return;
        }
        if (open_) {
            if (break_waits_) put_item(item_line_break, break_run_);
            close();
        }
        if (page_waits_ || !anything_) empty_paragraph();
    }

private:
    // The first thing of a line has come: its layout is fixed now.
    void start_line() {
        if (line_started_) return;
        line_started_ = true;
        if (open_ && (para_layout_ != force_.now || (!blocks_ && !same_stops(para_stops_, force_.stops)))) close();
        if (!open_) open();
        line_.begin(int64_t{para_layout_.left} + (first_line_ ? 0 : para_layout_.second));
    }

    // Something that stands on the line: a line end waiting before it goes out.
    void content() {
        start_line();
        if (break_waits_) {
            put_item(item_line_break, break_run_);
            break_waits_ = false;
        }
    }

    // The first line of a paragraph waits here, up to the room there is,
    // until it ends: a secondary margin code on it (a hanging paragraph's,
    // after its number and tab) is the paragraph's own hanging indent.
    enum item_kind : uint8_t { item_text, item_tab, item_line_break };
    struct item {
        item_kind kind;
        run_props run;
        uint32_t at, length; // text: in held_text_
        int64_t columns;     // tab: its width
    };
    static const size_t HELD_TEXT = 16 * 1024;
    static const int HELD_ITEMS = 256;

    void put_text(const run_props &r, const char *s, size_t n) {
        if (announced_) {
            sink_.text(r, s, n);
            return;
        }
        if (n > HELD_TEXT - held_bytes_ || held_count_ == HELD_ITEMS) announce();
        if (announced_) {
            sink_.text(r, s, n);
            return;
        }
        memcpy(held_text_ + held_bytes_, s, n);
        held_[held_count_++] = {item_text, r, static_cast<uint32_t>(held_bytes_), static_cast<uint32_t>(n), 0};
        held_bytes_ += n;
    }

    // Text: its words go out now, the spaces around them wait for what
    // follows (see document_model.h).
    void words(const char *s, size_t n) {
        size_t lead = 0;
        while (lead < n && s[lead] == ' ') lead++;
        if (lead > 0) wait_blank(false, static_cast<int64_t>(lead));
        if (lead == n) return;
        size_t end = n;
        while (s[end - 1] == ' ') end--;
        put_blanks(run_);
        put_text(run_, s + lead, end - lead);
        last_words_ = run_;
        if (end < n) wait_blank(false, static_cast<int64_t>(n - end));
    }

    // Spaces (a count) or a tab (its width), until what follows them comes.
    void wait_blank(bool tab, int64_t n) {
        if (!tab && blank_count_ > 0 && !blanks_[blank_count_ - 1].tab) {
            blanks_[blank_count_ - 1].n += n;
            return;
        }
        if (blank_count_ == BLANKS) put_blanks(run_);
        blanks_[blank_count_++] = {tab, n};
    }

    // The blanks waiting, between the last words and what is in force for `next`.
    void put_blanks(const run_props &next) {
        if (blank_count_ == 0) return;
        static const char SPACES[] = "                                                                "; // 64
        run_props r = shared_run(last_words_, next);
        for (int i = 0; i < blank_count_; i++) {
            if (blanks_[i].tab) {
                put_item(item_tab, r, blanks_[i].n);
                continue;
            }
            for (int64_t left = blanks_[i].n; left > 0; left -= 64) {
                put_text(r, SPACES, static_cast<size_t>(left < 64 ? left : 64));
            }
        }
        blank_count_ = 0;
    }

    void put_item(item_kind kind, const run_props &r, int64_t columns = 0) {
        if (!announced_ && held_count_ == HELD_ITEMS) announce();
        if (announced_) {
            if (kind == item_tab) {
                sink_.tab(r, columns);
            } else {
                sink_.line_break(r);
            }
            return;
        }
        held_[held_count_++] = {kind, r, 0, 0, columns};
    }

    // The paragraph's properties are known: it goes to the sink, with what
    // was held of it.
    void announce() {
        if (announced_) return;
        announced_ = true;
        if (first_line_) para_layout_.second = force_.now.second;
        sink_.paragraph_begin(props());
        for (int i = 0; i < held_count_; i++) {
            const item &h = held_[i];
            switch (h.kind) {
            case item_text: sink_.text(h.run, held_text_ + h.at, h.length); break;
            case item_tab: sink_.tab(h.run, h.columns); break;
            case item_line_break: sink_.line_break(h.run); break;
            }
        }
        held_count_ = 0;
        held_bytes_ = 0;
    }

    void open() {
        if (!in_paragraph_) {
            first_line_ = true;
            own_lines_ = false;
        }
        in_paragraph_ = true;
        last_words_ = run_props();
        open_ = true;
        anything_ = true;
        para_layout_ = force_.now;
        para_stops_ = force_.stops;
        para_first_line_ = first_line_;
        para_page_break_ = page_waits_;
        page_waits_ = false;
        announced_ = false;
        if (blocks_) announce(); // nothing is held
    }

    paragraph_props props() const {
        paragraph_props p;
        const columns::layout &l = para_layout_;
        p.left = para_first_line_ ? l.left : columns::clamped(int64_t{l.left} + l.second);
        p.hanging = para_first_line_ ? l.second : 0;
        p.right = l.right;
        p.centred = l.centred;
        p.page_break_before = para_page_break_;
        p.own_lines = own_lines_;
        p.stops = para_stops_;
        p.layout = para_layout_;
        p.first_line = para_first_line_;
        return p;
    }

    // A line end waiting here is the paragraph's end.
    void close() {
        break_waits_ = false;
        announce();
        sink_.paragraph_end(run_);
        open_ = false;
    }

    void empty_paragraph() {
        para_layout_ = force_.now;
        para_stops_ = force_.stops;
        para_first_line_ = true;
        para_page_break_ = page_waits_;
        own_lines_ = false;
        sink_.paragraph_begin(props());
        sink_.paragraph_end(run_);
        page_waits_ = false;
        anything_ = true;
    }

    void line_end() {
        content(); // a line end waiting is a line of its own
        put_blanks(run_);
        own_lines_ = true;
        announce();
        if (blocks_) {
            sink_.line_break(run_);
        } else {
            break_waits_ = true;
            break_run_ = run_;
        }
        line_started_ = false;
        first_line_ = false;
        line_.begin(0);
    }

    void paragraph_end() {
        if (blocks_ ? !in_paragraph_ : !open_) start_line(); // an empty paragraph
        put_blanks(run_);
        if (blocks_ && !open_) { // a page break closed the paragraph's last block
            in_paragraph_ = false;
            line_started_ = false;
            line_.begin(0);
            return;
        }
        if (break_waits_) {
            put_item(item_line_break, break_run_);
            break_waits_ = false;
        }
        close();
        in_paragraph_ = false;
        line_started_ = false;
        line_.begin(0);
    }

    void page_break() {
        put_blanks(run_);
        if (blocks_) {
            if (open_) close();
            sink_.page_break();
        } else if (open_) {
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
    const bool blocks_;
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
    bool para_first_line_ = false; // the open paragraph starts with the stream paragraph's first line
    bool para_page_break_ = false;
    bool own_lines_ = false;       // the stream's paragraph has had a line end
    bool announced_ = true;        // the open paragraph has gone to the sink
    item held_[HELD_ITEMS];
    int held_count_ = 0;
    char held_text_[HELD_TEXT];
    size_t held_bytes_ = 0;

    struct blank {
        bool tab;
        int64_t n; // spaces, or the tab's width
    };
    static const int BLANKS = 32; // beyond, those waiting go out with what is in force
    blank blanks_[BLANKS];
    int blank_count_ = 0;
    run_props last_words_; // those of the paragraph's last words
};

} // namespace

bool run_props::operator==(const run_props &o) const {
    return size == o.size && memcmp(on, o.on, sizeof on) == 0;
}

bool same_paragraph(const paragraph_props &a, const paragraph_props &b) {
    return a.left == b.left && a.right == b.right && a.hanging == b.hanging && a.centred == b.centred &&
           a.page_break_before == b.page_break_before && a.own_lines == b.own_lines && same_stops(a.stops, b.stops);
}

run_props shared_run(const run_props &before, const run_props &after) {
    run_props r;
    for (int a = 0; a < stream::ATTRIBUTE_COUNT; a++) r.on[a] = before.on[a] && after.on[a];
    r.size = before.size == after.size ? before.size : DEFAULT_SIZE;
    return r;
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

stream::read_result read_document(FILE *in, document_sink &sink, grouping g) {
    model m(sink, g);
    stream::read_result r = stream::read_stream(in, m);
    if (r != stream::read_result::stopped) m.finish();
    return r;
}

} // namespace document
