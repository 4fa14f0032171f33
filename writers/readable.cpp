// readable.cpp - write_readable: the one entry of the readable writers.
#include "writers/readable.h"

#include <string.h>

#include "writers/writers.h"

namespace {

#if defined(_WIN32)
void lock_output(FILE *out) { _lock_file(out); }
void unlock_output(FILE *out) { _unlock_file(out); }
#else
void lock_output(FILE *out) { flockfile(out); }
void unlock_output(FILE *out) { funlockfile(out); }
#endif

} // namespace

int write_readable(FILE *in, FILE *out, output_kind kind, const char *title) {
    stream::read_result r = stream::read_result::finished;
    lock_output(out);
    switch (kind) {
    case output_kind::text: r = write_text(in, out); break;
    case output_kind::html: r = write_html(in, out, title); break;
    case output_kind::codes: r = write_codes(in, out); break;
    }
    unlock_output(out);
    if (fflush(out) != 0 || ferror(out)) return READABLE_WRITE_ERROR;
    switch (r) {
    case stream::read_result::finished: return READABLE_WRITTEN;
    case stream::read_result::read_error: return READABLE_READ_ERROR;
    case stream::read_result::no_memory: return READABLE_NO_MEMORY;
    case stream::read_result::stopped: return READABLE_WRITE_ERROR; // the writers stop on a write error only
    }
    return READABLE_WRITE_ERROR;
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
