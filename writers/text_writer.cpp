// text_writer.cpp - the stream as UTF-8 plain text.
//
// Plain, only the text and the breaks count: paragraph ends and line ends
// are newlines, tabs are tabs, page breaks are form feeds. Everything else
// is dropped. A file whose last line has no newline gets one, as a text
// file's last line does.
//
// With the layout, the text stands as it stood on the document's screen
// (writers/columns.h): each line starts with its margin as spaces, a tab is
// the spaces up to its stop, and a centred line is centred between the
// column it starts at and the right margin. A line's layout is what is in
// force when its first text or tab comes, as in the HTML writer. Lines are
// the document's own; none is broken or joined.
#include "writers/columns.h"
#include "writers/form_writers.h"

namespace {

using stream::event;
using stream::event_kind;

const char SPACES[] = "                                "; // 32

class text_writer : public stream::event_handler {
public:
    text_writer(FILE *out, bool layout, bool crlf) : o_(out), layout_(layout), crlf_(crlf) {}

    bool on_event(const event &e) override {
        if (layout_) return on_laid_out_event(e);
        switch (e.kind) {
        case event_kind::text: o_.put(e.text, e.length); last_ = e.text[e.length - 1]; break;
        case event_kind::paragraph_end: newline(); break;
        case event_kind::line_end: newline(); break;
        case event_kind::page_break: write_char('\f'); break;
        case event_kind::tab: write_char('\t'); break;
        default: break; // attributes, layout, the host's codes, what no conversion writes
        }
        return !output_failed(o_.out);
    }

    void finish() {
        if (layout_) {
            if (line_started_) end_line();
        } else if (last_ != 0 && last_ != '\n' && last_ != '\f') {
            newline();
        }
    }

    void flush() { o_.flush(); }

private:
    bool on_laid_out_event(const event &e) {
        switch (e.kind) {
        case event_kind::text:
            start_line();
            write(e.text, e.length);
            line_.add_text(static_cast<int64_t>(e.characters));
            break;
        case event_kind::tab:
            start_line();
            write_spaces(line_.add_tab(force_.stops));
            break;
        case event_kind::line_end:
            end_line();
            first_line_ = false;
            break;
        case event_kind::paragraph_end:
            end_line();
            in_paragraph_ = false;
            first_line_ = true;
            break;
        case event_kind::page_break:
            if (line_started_) end_line();
            if (in_paragraph_) first_line_ = false;
            write_char('\f');
            break;
        default: force_.take(e, line_); break; // layout and tab stops; the rest is dropped
        }
        return !output_failed(o_.out);
    }

    void start_line() {
        if (line_started_) return;
        line_started_ = true;
        in_paragraph_ = true;
        line_layout_ = force_.now;
        line_.begin(int64_t{line_layout_.left} + (first_line_ ? 0 : line_layout_.second));
        held_ = 0;
        holding_ = line_layout_.centred;
        if (!holding_) write_spaces(line_.start);
    }

    // Ends the line with a newline; a centred line is written now that its width is known.
    void end_line() {
        if (holding_) {
            int64_t width = line_.at - line_.start;
            int64_t room = line_layout_.right - line_.start;
            holding_ = false;
            write_spaces(line_.start + (room > width ? (room - width) / 2 : 0));
            o_.put(held_line_, held_);
        }
        line_started_ = false;
        line_.begin(0);
        newline();
    }

    // Text of the line: held while the line is centred, as long as it fits.
    void write(const char *s, size_t n) {
        if (holding_) {
            if (n <= sizeof held_line_ - held_) {
                memcpy(held_line_ + held_, s, n);
                held_ += n;
                return;
            }
            holding_ = false; // too long to centre: it starts at its margin
            write_spaces(line_.start);
            o_.put(held_line_, held_);
        }
        o_.put(s, n);
    }

    void write_spaces(int64_t n) {
        for (; n > 0; n -= n < 32 ? n : 32) write(SPACES, static_cast<size_t>(n < 32 ? n : 32));
    }

    void newline() {
        if (crlf_) o_.put('\r');
        write_char('\n');
    }

    void write_char(char c) {
        o_.put(c);
        last_ = c;
    }

    output_buffer o_; // what is written, gathered for large writes
    bool layout_, crlf_;
    char last_ = 0; // the last byte written, 0 before the first

    // The layout form only.
    columns::in_force force_;
    columns::layout line_layout_; // of the current line, fixed at its start
    columns::line line_;
    bool line_started_ = false;
    bool in_paragraph_ = false;
    bool first_line_ = true; // the line is its paragraph's first
    bool holding_ = false;   // the line is centred and held in held_line_
    char held_line_[8 * 1024];
    size_t held_ = 0;
};

} // namespace

stream::read_result write_text(FILE *in, FILE *out, bool layout, bool crlf) {
    text_writer w(out, layout, crlf);
    stream::read_result r = stream::read_stream(in, w);
    if (r != stream::read_result::stopped) w.finish();
    w.flush();
    return r;
}
