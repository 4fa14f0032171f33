// document_samples - writes the formatting test's document in the three word
// processor forms, for read_back.py.
//
//   document_samples FOLDER    (made, with its parents, if it is not there): formatting.rtf, .odt, .docx
//
// The document comes from a stream built here: a ruler with stops every 8
// columns from column 8 and its right margin at 60, a tab mark at 20; a
// paragraph of bold, italic, underlined, sized, raised and lowered runs and
// a tab; a centred paragraph; a hanging paragraph at the left margin 4 whose
// continuation lines stand under the text after its tab (column 8).
#include <stdio.h>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/stream_bytes.h"
#include "writers/readable.h"

using test_stream::bytes_of;

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: document_samples FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        fprintf(stderr, "document_samples: %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    const std::string stream = bytes_of({
        {92, 'T', 0, 8, 0, 8, 0, 60}, {92, 128, 1, 20},
        "plain ", {92, 'A', 'B'}, "bold", {92, 'a', 'B'}, " ", {92, 'A', 'I'}, "italic", {92, 'a', 'I'}, " ",
        {92, 'A', 'U'}, "under", {92, 'a', 'U'}, " ", {92, 'S', 0, 18}, "big", {92, 'S', 0, 12}, " E=mc",
        {92, 'A', 'H'}, "2", {92, 'a', 'H'}, " H", {92, 'A', 'L'}, "2", {92, 'a', 'L'}, "O", {9}, "tabbed", {13},
        {92, 'C'}, "Centred", {92, 'c'}, {13},
        {92, 'L', 0, 4}, "1.", {9}, {92, 'M', 0, 3}, "Hanging text that goes on", {10}, "under the text.", {13},
        {92, 'm'}, {92, 'L', 0, 0}, "The end.", {13},
    });
    const struct {
        const char *name;
        output_kind kind;
    } forms[] = {{"formatting.rtf", output_kind::rtf}, {"formatting.odt", output_kind::odt},
                 {"formatting.docx", output_kind::docx}};
    for (const auto &form : forms) {
        std::string path = folder + "/" + form.name;
        FILE *in = test_stream::file_holding(stream);
        FILE *out = fopen(path.c_str(), "wb");
        if (out == nullptr) {
            perror(path.c_str());
            return 1;
        }
        int r = write_readable(in, out, form.kind, nullptr);
        fclose(in);
        if (fclose(out) != 0 || r != READABLE_WRITTEN) {
            fprintf(stderr, "document_samples: %s not written (%d)\n", path.c_str(), r);
            return 1;
        }
    }
    return 0;
}
