// readable.h - an intermediate stream written out for a person to read.
//
// write_readable reads an intermediate stream (docs/stream.md) from `in`, from
// where it stands to its end, and writes it to `out` in one of the forms of
// writers/forms.h:
//
//   raw    the stream itself, byte for byte.
//   text   UTF-8 plain text. Paragraph ends and line ends are newlines, tabs
//          stay tabs, page breaks are form feeds; a last line without its
//          newline gets one. Attributes, sizes and layout are dropped.
//          With `layout`, the text as it stood on screen (writers/columns.h):
//          tabs as spaces up to their stops, margins and secondary margins
//          as spaces, centred lines centred between their margins, and a
//          line that a page break cuts ended before its form feed. With
//          `crlf`, every newline is a carriage return and a line feed.
//   html   one standalone HTML5 document in UTF-8, titled `title` (any bytes:
//          read as UTF-8, escaped, cut at 70 characters; a null or empty
//          title gives a default) and declaring the language html_lang. A
//          paragraph per <p>, a <br> per line end, attributes as elements or
//          classes, sizes in points, margins, tab stops and centring in
//          character columns, page breaks as CSS page breaks, visible on
//          screen. Every element is closed and nested; no element has an
//          inline style, only custom properties that the page's own style
//          sheet reads.
//   codes  a listing of the stream, one code per line with its offset and
//          operands, text runs quoted: for looking inside a document.
//   rtf, odt, docx
//          a document for a word processor (writers/document_writers.h).
//          The program's own writers leave ODT and DOCX, which alone need
//          libzip, to a library of their own as PDF (writers/form_plugin.h):
//          there write_readable says READABLE_NO_WRITER for them too.
//   pdf    the document's pages, written by a library of its own
//          (writers/form_plugin.h) that the host loads: write_readable
//          writes none of it and says READABLE_NO_WRITER.
//
// The host's codes that have no meaning here (colon escape, escape 3 and
// escape 4), and whatever no conversion writes (stray bytes, unknown and
// truncated escapes), are shown in the listing only.
//
// The result is READABLE_WRITTEN, or the first failure: a write error on
// `out` (checked after a flush), then a read error on `in`. Nothing is
// closed; memory stays the same whatever the input's size.
#ifndef PLUMAR_WRITERS_READABLE_H
#define PLUMAR_WRITERS_READABLE_H

#include <stdio.h>

#include "writers/forms.h"

const int READABLE_WRITTEN = 0;
const int READABLE_WRITE_ERROR = 1;
const int READABLE_READ_ERROR = 2;
const int READABLE_NO_MEMORY = 3;
const int READABLE_STAGING_ERROR = 4; // odt, docx: a temporary file or the archive failed; errno says why
const int READABLE_NO_WRITER = 5;      // the form's writer is a library of its own (form_plugin.h)

// The font of an rtf, odt or docx document when none is given (a monospace one).
extern const char *const READABLE_DEFAULT_FONT;

// The language an HTML page declares when none is given.
extern const char READABLE_DEFAULT_LANG[]; // "en"

// Writes the stream in the form options.form names, with its options; the
// raw form is the stream byte for byte. `title` is the source's name, for
// a form that shows one; null for none.
int write_readable(FILE *in, FILE *out, const conversion_options &options, const char *title);
// The same in the form `kind`, with every option at its default.
int write_readable(FILE *in, FILE *out, output_kind kind, const char *title);

#endif
