// readable.h - an intermediate stream written out for a person to read.
//
// write_readable reads an intermediate stream (docs/stream.md) from `in`, from
// where it stands to its end, and writes one of three readable forms to
// `out`:
//
//   text   UTF-8 plain text. Paragraph ends and line ends are newlines, tabs
//          stay tabs, page breaks are form feeds; a last line without its
//          newline gets one. Attributes, sizes and layout are dropped.
//   html   one standalone HTML5 document in UTF-8, titled `title` (any bytes:
//          read as UTF-8, escaped, and a null or empty title gives a default).
//          A paragraph per <p>, a <br> per line end, attributes as elements
//          or classes, sizes in points, margins and centring as styles, page
//          breaks as CSS page breaks. Every element is closed and nested.
//   codes  a listing of the stream, one code per line with its offset and
//          operands, text runs quoted: for looking inside a document.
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

enum class output_kind { text, html, codes };

const int READABLE_WRITTEN = 0;
const int READABLE_WRITE_ERROR = 1;
const int READABLE_READ_ERROR = 2;
const int READABLE_NO_MEMORY = 3;

int write_readable(FILE *in, FILE *out, output_kind kind, const char *title);

// The kind a user names ("text", "html", "codes"); false for any other name.
bool output_kind_named(const char *name, output_kind *kind);

#endif
