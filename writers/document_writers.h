// document_writers.h - the stream as a document that opens in a word
// processor: RTF, OpenDocument text (ODT), Office Open XML (DOCX).
//
// Each reads the stream through the document model (writers/document_model.h)
// and writes its form to `out`: the text in Unicode, paragraphs with their
// margins, hanging indent, centring, tab stops and page breaks, and runs with
// their attributes and sizes, in a monospace font on an A4 or Letter page
// with 2 cm margins. A column is the width of that font's character at
// 12 points (document::COLUMN_TWIPS), whichever font is chosen.
//
// RTF is written as it goes. ODT and DOCX are ZIP archives: each part is
// deflated as it is written (writers/zip_part.h), held in memory while it
// fits and staged past that in an anonymous temporary file, and the archive
// is made the same way, then copied to `out`, so memory stays the same
// whatever the document's size. `staged` is set false when a temporary file
// or the archive could not be made (errno says why); a write error on `out`
// is left on `out`.
#ifndef PLUMAR_WRITERS_DOCUMENT_WRITERS_H
#define PLUMAR_WRITERS_DOCUMENT_WRITERS_H

#include <stdint.h>
#include <stdio.h>

#include "reader/stream_reader.h"
#include "writers/form_writers.h"
#include "writers/forms.h"

extern const char DOCUMENT_DEFAULT_FONT[]; // "DejaVu Sans Mono"

// Whether this build makes ZIP archives, and so ODT and DOCX.
bool document_archives_built();

stream::read_result write_rtf(FILE *in, FILE *out, const conversion_options &options);
stream::read_result write_odt(FILE *in, FILE *out, const conversion_options &options, bool *staged);
stream::read_result write_docx(FILE *in, FILE *out, const conversion_options &options, bool *staged);

namespace document {

// The page, in twips.
struct page_geometry {
    int32_t width, height, margin;
    int32_t text_width() const { return width - 2 * margin; }
};
page_geometry page_of(const conversion_options &options);

// Where a paragraph's lines stand on the page, in twips from the text
// margins, and the last column whose tab stops the writer lists. A right
// margin at or left of where the lines start bounds nothing. Lines that the
// document breaks itself (paragraph_props::own_lines) are not wrapped again:
// unless centred, between the margins, the paragraph reaches the paper's
// edge, so that a line past the right margin stays one line as the document
// has it.
struct paragraph_edges {
    int64_t left;    // of the continuation lines
    int64_t first;   // the first line's indent from `left`: 0 or less
    int64_t right;   // the right indent, from the right text margin; less than 0 in the page's margin
    int32_t last_stop;
};
struct paragraph_props;
paragraph_edges edges_of(const paragraph_props &p, const page_geometry &page);

// The styles a writer has named, so that paragraphs (or runs) with the same
// properties name the same one: those of the last SIZE different ones are
// kept; past that a repeated one gets a style of its own again, which costs a
// few bytes and keeps memory fixed.
template <typename P> struct style_memory {
    static const int SIZE = 256;
    P kept[SIZE];
    int names[SIZE] = {};
    int count = 0, made = 0;

    // The style's number (from 1) for `p`; `*is_new` when it is to be written.
    int name_of(const P &p, bool (*same)(const P &, const P &), bool *is_new) {
        for (int i = 0; i < count; i++) {
            if (same(kept[i], p)) {
                *is_new = false;
                return names[i];
            }
        }
        int name = ++made;
        int slot = count < SIZE ? count++ : name % SIZE;
        kept[slot] = p;
        names[slot] = name;
        *is_new = true;
        return name;
    }
};

// Why `font` cannot be a document's font, or null when it can: every form
// holds a name of UTF-8 characters that a text may hold (stream/text.h), and
// an RTF font table ends a name at ';'.
const char *font_refusal(const char *font, bool rtf);

// The document's font: the one asked for, or DOCUMENT_DEFAULT_FONT when none
// is, or when the form cannot hold it (font_refusal).
const char *font_of(const conversion_options &options, bool rtf);

// A number in decimal, not NUL-terminated: its length (at most 20).
size_t format_int(int64_t n, char *out);

// What a paragraph's properties are written as, kept for the next
// paragraph with the same ones: most paragraphs are like the one before.
struct text_piece {
    char data[16 * 1024];
    size_t used = 0;
    void add(const char *s);
    void add_int(int64_t n);
};

// Lengths in points, from twips: "7.2pt", "-14.4pt".
void format_points(int64_t twips, char *out, size_t room);

// The characters that markup gives a meaning: & < > " and ', each with its
// entity (entity_of, null for any other), and how many bytes at s come
// before the first of them.
const char *entity_of(char c);
size_t plain_bytes(const char *s, size_t n);

// Text with those characters as entities.
void put_xml(FILE *out, const char *s, size_t n);
void put_xml(output_buffer &out, const char *s, size_t n);

} // namespace document

#endif
