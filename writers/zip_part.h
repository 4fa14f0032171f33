// zip_part.h - the ZIP archive of an ODT or DOCX document.
//
// A document's small parts are strings; its large ones are staged
// (staged_part) as the stream goes. An entry of the archive is a sequence of
// pieces, strings and staged parts, so that a part made of several staged
// ones is never copied into one more. write_archive makes the archive with
// libzip, in the order of the entries (an ODT's `mimetype` first, stored
// without compression), and copies it to `out`, which may be a pipe. It
// takes the staged parts over, closing them, whatever happens.
//
// Where the C library lets a stream be made of our own functions (glibc),
// a part asked for `deflated` is deflated as it is written, and every entry
// that is not stored is deflated by us, its pieces one after the other; the
// archive takes those bytes as they are. A part larger than 256 KiB is
// deflated on a thread of its own, beside the writing of its XML. A part's
// deflated bytes, and the
// archive, stay in memory up to 64 KiB, so that a small document needs no
// file at all; past that they go to a temporary file. Elsewhere a staged
// part is a temporary file of the part itself, which libzip deflates.
//
// Every temporary file is in TMPDIR (/tmp without it) and has no name: on
// Linux it never had one (O_TMPFILE); elsewhere, and on a file system without
// such files, its name is removed as soon as it is made. Nothing is left
// behind whatever ends the program.
#ifndef PLUMAR_WRITERS_ZIP_PART_H
#define PLUMAR_WRITERS_ZIP_PART_H

#include <stddef.h>
#include <stdio.h>

namespace document {

// A string, or a staged file from its start to its end.
struct archive_piece {
    const char *data;
    FILE *staged;
};

struct archive_entry {
    const char *name;
    const archive_piece *pieces;
    int count;
    bool stored; // without compression
};

// A temporary file for a staged part, or null (errno says why). A part
// staged `deflated` is deflated as it is written, where the build can (the
// C library's own streams, fopencookie), so that what is staged is a few
// percent of the part; an entry holds such parts with strings, or none.
FILE *staged_part(bool deflated = false);

// False when the archive could not be made (errno says why); a write error on
// `out` is left on `out`.
bool write_archive(const archive_entry *entries, int count, FILE *out);

} // namespace document

#endif
