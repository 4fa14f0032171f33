// document_model.h - the stream as a word processor sees it: paragraphs with
// their properties, and runs of text with theirs.
//
// The reader hands over codes that say what changes and when; a word
// processor's document wants each paragraph to say, once, how it is laid out,
// and each run of text which attributes and size it has. The model stands
// between the two: it keeps what is in force as the codes leave it and hands
// a document_sink one paragraph at a time, as the stream goes, so that its
// memory is the same whatever the document's size.
//
// Paragraphs. A paragraph's layout (margins, secondary margin, centring, tab
// stops) is fixed when its first line begins. A layout code within a
// paragraph takes effect at the start of the next line, where the paragraph
// goes on as a new one holding continuation lines only; since every line end
// in the stream is explicit, no line is split between two layouts. A page
// break ends the paragraph it falls in, and the next paragraph starts on a
// new page; a line end just before a page break is taken by the break, so
// that a document's text reads the same as its text form once each form feed
// is read as a line end. A page break with no paragraph to start the new page
// (at the start, at the end, or after another break) starts it with an empty
// paragraph, so that a document has one page more than it has page breaks.
//
// Runs. Text, tabs and line ends come with the attributes and size in force
// when they came, except the blanks around words: spaces and tabs stand
// outside an attribute that starts after them or ends before them. A version
// 4 document hands its spaces to the kernel just before the next text byte,
// so the stream says "underline on, space, word"; the space is handed over
// with the attributes that the text before it and the text after it share
// (and their size where it is the same, else the default one), so that an
// underline starts and ends under the words in every form.
//
// Own lines. A paragraph that holds a line end by the time it is handed over
// (at the end of its first line) is one whose lines the document breaks
// itself: a writer keeps them as they are and does not wrap them again at
// the right margin. One without (as versions 5 and 6 write them) wraps.
//
// Blocks. The HTML page has its own rules, and the model follows them when
// read_document is asked for blocks: a secondary margin code on a first
// line is not held for that paragraph's hanging indent but, like any layout
// code, takes effect at the next line in a block of its own; only a layout
// change starts a new block (a tab stop change does not: tabs are written
// as spaces); line ends go out as they come, a line end before a page
// break included; a page break closes the block it falls in and is handed
// over itself, with no empty paragraph around it; and paragraph_end says
// what is in force there, for the spaces that wait before it.
//
// Columns. Margins and tab stops stay in the stream's columns: each writer
// turns them into lengths with the width of the monospace font's character
// at the document's size (COLUMN_TWIPS, and writers/font_metrics.h), so that
// a 65-column line is a 65-column line.
#ifndef PLUMAR_WRITERS_DOCUMENT_MODEL_H
#define PLUMAR_WRITERS_DOCUMENT_MODEL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "reader/stream_reader.h"
#include "writers/columns.h"
#include "writers/font_metrics.h"

namespace document {

const int32_t DEFAULT_SIZE = 12; // points: the size in force when a conversion starts
// Where a column stands, for indents and tab stops: the whole twips just
// under the default font's advance at 12 points (144 of its 144.49), so that
// text which reaches a stop's column has passed the stop, as the stream
// counts a tab, and 255 columns stay within a column of the text. Where a
// line ends, the right margin, counts the advance itself, rounded up
// (edges_of): a line as long as its margin fits on one line.
const int32_t COLUMN_TWIPS = static_cast<int32_t>(font_metrics::width_twips_down(1, DEFAULT_SIZE));
static_assert(COLUMN_TWIPS == 144, "DejaVu Sans Mono at 12 points: 144.49 twips");

struct paragraph_props {
    int32_t left = 0;                              // the column the first line starts at
    int32_t right = columns::DEFAULT_RIGHT_MARGIN; // the column lines end at
    int32_t hanging = 0;   // continuation lines start this many columns right of `left`
    bool centred = false;
    bool page_break_before = false;
    bool own_lines = false; // the document breaks the paragraph's lines itself: see above
    columns::tab_stops stops; // the stops in force, in the stream's columns from the line's start
    // As the layout codes left it when the paragraph began, and whether the
    // paragraph holds the stream paragraph's first line.
    columns::layout layout;
    bool first_line = true;
};

struct run_props {
    bool on[stream::ATTRIBUTE_COUNT] = {}; // by stream::attribute
    int32_t size = DEFAULT_SIZE;           // points; never 0 (shown in the default size)

    bool has(stream::attribute a) const { return on[static_cast<int>(a)]; }
    bool operator==(const run_props &o) const;
    bool operator!=(const run_props &o) const { return !(*this == o); }
};

bool same_paragraph(const paragraph_props &a, const paragraph_props &b);

// What blanks between runs `before` and `after` are shown with: the
// attributes both have, and their size where it is the same.
run_props shared_run(const run_props &before, const run_props &after);

// The tab stops of a paragraph as a word processor lists them: the marks and
// the ruler's default stops, in increasing columns, each once, up to
// `last_column`. Returns how many were put in `out` (at most `room`).
int tab_stop_columns(const columns::tab_stops &stops, int32_t last_column, int32_t *out, int room);

// What a writer does with a document. Calls come in this order: per
// paragraph, paragraph_begin, then text, tab and line_break in any number,
// then paragraph_end; in blocks, page_break between paragraphs.
class document_sink {
public:
    virtual void paragraph_begin(const paragraph_props &p) = 0;
    virtual void text(const run_props &r, const char *utf8, size_t n) = 0;
    // `columns`: how many columns the tab takes on its line, to its stop.
    virtual void tab(const run_props &r, int64_t columns) = 0;
    virtual void line_break(const run_props &r) = 0;
    virtual void paragraph_end(const run_props &in_force) = 0;
    virtual void page_break() {} // in blocks only
    virtual bool failed() = 0;   // a write error: the model stops reading

protected:
    ~document_sink() = default;
};

enum class grouping { paragraphs, blocks };

// Reads the stream from `in` into `sink`, and ends the last paragraph.
stream::read_result read_document(FILE *in, document_sink &sink, grouping g = grouping::paragraphs);

} // namespace document

#endif
