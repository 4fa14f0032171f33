// text_writer.cpp - the stream as UTF-8 plain text.
//
// Only the text and the breaks count: paragraph ends and line ends are
// newlines, tabs are tabs, page breaks are form feeds. Everything else is
// dropped. A file whose last line has no newline gets one, as a text file's
// last line does.
#include "writers/writers.h"

namespace {

using stream::event;
using stream::event_kind;

class text_writer : public stream::event_handler {
public:
    explicit text_writer(FILE *out) : out_(out) {}

    bool on_event(const event &e) override {
        switch (e.kind) {
        case event_kind::text: put_bytes(e.text, e.length, out_); last_ = e.text[e.length - 1]; break;
        case event_kind::paragraph_end: write_char('\n'); break;
        case event_kind::line_end: write_char('\n'); break;
        case event_kind::page_break: write_char('\f'); break;
        case event_kind::tab: write_char('\t'); break;
        default: break; // attributes, layout, the host's codes, what no conversion writes
        }
        return !output_failed(out_);
    }

    void finish() {
        if (last_ != 0 && last_ != '\n' && last_ != '\f') write_char('\n');
    }

private:
    void write_char(char c) {
        put_char(c, out_);
        last_ = c;
    }

    FILE *out_;
    char last_ = 0; // the last byte written, 0 before the first
};

} // namespace

stream::read_result write_text(FILE *in, FILE *out) {
    text_writer w(out);
    stream::read_result r = stream::read_stream(in, w);
    if (r != stream::read_result::stopped) w.finish();
    return r;
}
