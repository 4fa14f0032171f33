// zip_part.h - the ZIP archive of an ODT or DOCX document.
//
// A document's small parts are strings; its large part is an anonymous
// temporary file (staged_part) written as the stream goes. write_archive
// makes the archive with libzip in a temporary file, in the order of the
// entries (an ODT's `mimetype` first, stored without compression), and
// copies it to `out`. It takes the staged files over, closing them, whatever
// happens.
#ifndef PLUMAR_WRITERS_ZIP_PART_H
#define PLUMAR_WRITERS_ZIP_PART_H

#include <stddef.h>
#include <stdio.h>

namespace document {

struct archive_entry {
    const char *name;
    const char *data; // a string part, or null for a staged one
    FILE *staged;     // a staged part, from its start to its end
    bool stored;      // without compression
};

// An anonymous temporary file for a staged part, or null (errno says why).
FILE *staged_part();

// False when the archive could not be made (errno says why); a write error on
// `out` is left on `out`.
bool write_archive(const archive_entry *entries, int count, FILE *out);

} // namespace document

#endif
