// readable.cpp - write_readable: the one entry of the readable writers.
#include "writers/readable.h"

#include <errno.h>
#include <string.h>

#include "writers/document_writers.h"
#include "writers/form_writers.h"

namespace {

document_options document_of(const readable_options &o) {
    document_options d;
    d.font = o.font;
    d.letter = o.letter;
    return d;
}

} // namespace

const char READABLE_DEFAULT_LANG[] = "en";
const char *const READABLE_DEFAULT_FONT = DOCUMENT_DEFAULT_FONT;

bool readable_archives_built() { return document_archives_built(); }

int write_readable(FILE *in, FILE *out, output_kind kind, const char *title) {
    readable_options options;
    options.title = title;
    return write_readable(in, out, kind, options);
}

int write_readable(FILE *in, FILE *out, output_kind kind, const readable_options &options) {
    stream::read_result r = stream::read_result::finished;
    bool staged = true;
    const char *lang = readable_lang_valid(options.lang) ? options.lang : READABLE_DEFAULT_LANG;
    lock_output(out);
    switch (kind) {
    case output_kind::text: r = write_text(in, out, options.layout, options.crlf); break;
    case output_kind::html: r = write_html(in, out, options.title, lang); break;
    case output_kind::codes: r = write_codes(in, out); break;
    case output_kind::rtf: r = write_rtf(in, out, document_of(options)); break;
    case output_kind::odt: r = write_odt(in, out, document_of(options), &staged); break;
    case output_kind::docx: r = write_docx(in, out, document_of(options), &staged); break;
    }
    int staging_error = errno;
    unlock_output(out);
    if (fflush(out) != 0 || ferror(out)) return READABLE_WRITE_ERROR;
    if (!staged) {
        errno = staging_error;
        return READABLE_STAGING_ERROR;
    }
    switch (r) {
    case stream::read_result::finished: return READABLE_WRITTEN;
    case stream::read_result::read_error: return READABLE_READ_ERROR;
    case stream::read_result::no_memory: return READABLE_NO_MEMORY;
    case stream::read_result::stopped: return READABLE_WRITE_ERROR; // the writers stop on a write error only
    }
    return READABLE_WRITE_ERROR;
}

bool readable_lang_valid(const char *tag) {
    if (tag == nullptr) return false;
    size_t n = 0;
    for (; tag[n] != 0; n++) {
        char c = tag[n];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = (c >= '0' && c <= '9') || c == '-';
        if (!letter && (n == 0 || !other)) return false;
        if (n == 35) return false;
    }
    return n > 0;
}

bool output_kind_named(const char *name, output_kind *kind) {
    struct named {
        const char *name;
        output_kind kind;
    };
    const named kinds[] = {{"text", output_kind::text}, {"html", output_kind::html}, {"codes", output_kind::codes}};
    if (name == nullptr) return false;
    for (const named &k : kinds) {
        if (strcmp(name, k.name) == 0) {
            *kind = k.kind;
            return true;
        }
    }
    return false;
}
