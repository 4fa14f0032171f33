// Fuzz target: the reader and the readable writers on arbitrary bytes, the
// text plain and laid out, and the word processor forms on the document
// model.
//
// Whatever the bytes, each writer must write its whole form and say so, a
// page must end as a page does, an RTF document close its group and an
// archive start as one (in a build with libzip).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "writers/readable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const struct {
        output_kind kind;
        bool layout;
    } forms[] = {{output_kind::text, false}, {output_kind::text, true}, {output_kind::html, false}, {output_kind::codes, false},
                  {output_kind::rtf, false},  {output_kind::odt, false},  {output_kind::docx, false}};
    for (const auto &form : forms) {
        output_kind kind = form.kind;
        readable_options options;
        options.title = "fuzz";
        options.layout = form.layout;
        options.crlf = form.layout;
        // fmemopen wants a buffer it may treat as writable; the input is const.
        void *copy = malloc(size + 1);
        if (copy == nullptr) return 0;
        if (size != 0) memcpy(copy, data, size);
        FILE *in = fmemopen(copy, size, "rb");
        char *text = nullptr;
        size_t length = 0;
        FILE *out = open_memstream(&text, &length);
        if (in != nullptr && out != nullptr) {
            int written = write_readable(in, out, kind, options);
            bool archive = kind == output_kind::odt || kind == output_kind::docx;
            if (archive && !readable_archives_built()) {
                if (written != READABLE_STAGING_ERROR) abort();
            } else if (written != READABLE_WRITTEN) {
                abort();
            }
            fflush(out);
            if (kind == output_kind::rtf && (length < 2 || memcmp(text + length - 2, "}\n", 2) != 0)) abort();
            if (archive && readable_archives_built() && (length < 4 || memcmp(text, "PK\3\4", 4) != 0)) abort();
            const char tail[] = "</body>\n</html>\n";
            if (kind == output_kind::html &&
                (length < sizeof tail - 1 || memcmp(text + length - (sizeof tail - 1), tail, sizeof tail - 1) != 0)) {
                abort();
            }
        }
        if (in != nullptr) fclose(in);
        if (out != nullptr) fclose(out);
        free(text);
        free(copy);
    }
    return 0;
}
