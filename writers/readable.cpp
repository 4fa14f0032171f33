// readable.cpp - write_readable: the one entry of the readable writers.
#include "writers/readable.h"

#include <errno.h>
#include <string.h>

#include "writers/document_writers.h"
#include "writers/form_writers.h"

#ifndef PLUMAR_OFFICE_APART
// When nonzero, ODT and DOCX share the PDF case below and return READABLE_NO_WRITER; left at 0,
// their writers are called directly.
#define PLUMAR_OFFICE_APART 0
#endif

namespace {

// The raw form: the stream as it is.
stream::read_result copy_stream(FILE *in, FILE *out) {
    char chunk[16 * 1024];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) {
        put_bytes(chunk, n, out);
        // A failed output ends the copy at once, with the rest of the input unread.
        if (output_failed(out)) return stream::read_result::stopped;
    }
    // fread gives 0 both at the end and on an error; ferror tells them apart.
    return ferror(in) ? stream::read_result::read_error : stream::read_result::finished;
}

} // namespace

const char READABLE_DEFAULT_LANG[] = "en";
const char *const READABLE_DEFAULT_FONT = DOCUMENT_DEFAULT_FONT;

int write_readable(FILE *in, FILE *out, output_kind kind, const char *title) {
    conversion_options options;
    options.form = &form_of(kind);
    return write_readable(in, out, options, title);
}

int write_readable(FILE *in, FILE *out, const conversion_options &options, const char *title) {
    stream::read_result r = stream::read_result::finished;
    // Only the ODT and DOCX writers are handed this flag, so it stays true for the other forms.
    bool staged = true;
    const char *lang = readable_lang_valid(options.html_lang.c_str()) ? options.html_lang.c_str() : READABLE_DEFAULT_LANG;
    lock_output(out);
    switch (options.form->kind) {
    case output_kind::raw: r = copy_stream(in, out); break;
    case output_kind::text: r = write_text(in, out, options.layout, options.crlf); break;
    case output_kind::html: r = write_html(in, out, title, lang); break;
    case output_kind::codes: r = write_codes(in, out); break;
    case output_kind::rtf: r = write_rtf(in, out, options); break;
#if !PLUMAR_OFFICE_APART
    case output_kind::odt: r = write_odt(in, out, options, &staged); break;
    case output_kind::docx: r = write_docx(in, out, options, &staged); break;
#else // the program's own writers: ODT and DOCX are libplumar-office.so's
    case output_kind::odt:
    case output_kind::docx:
#endif
    // This case leaves before the shared unlock below, so it releases the lock itself.
    case output_kind::pdf: unlock_output(out); return READABLE_NO_WRITER;
    }
    // Saved first, since the unlock and the flush may change errno.
    int staging_error = errno;
    unlock_output(out);
    // Buffered bytes may fail only at this flush. Tested before the staging flag and r, so a write
    // error outranks both: a raw copy stopped by its output ends here.
    if (fflush(out) != 0 || ferror(out)) return READABLE_WRITE_ERROR;
    if (!staged) {
        errno = staging_error;
        return READABLE_STAGING_ERROR;
    }
    return readable_result(r);
}
