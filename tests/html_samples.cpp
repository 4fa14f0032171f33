// html_samples - writes HTML pages for check_html.py, a real HTML parser's
// test of the HTML writer.
//
//   html_samples FOLDER     (made if it is not there)
//
// The pages come from streams built here (every code, attributes that span
// paragraph ends, escaping, wide characters, arbitrary bytes) and from
// version 6 and version 2/3 documents that our kernel converts through the
// frame.
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include <plumar/plumar.h>

#include "converters/converters.h"
#include "tests/support/stream_bytes.h"
#include "writers/readable.h"

namespace {

using test_stream::bytes_of;

// One page to write: the name becomes both the file name and the start of the title, and the
// stream is the writer's raw input, so it may hold zero bytes and unfinished codes.
struct sample {
    std::string name;
    std::string stream;
};

// A version 6 document: the header, one text block with this run, the end block.
std::string v6_document(const std::string &run) {
    return bytes_of({{1, 4, 0, 0, 0, 0, 2, 10, 0, 0}}) + run + bytes_of({{0, 0, 0, 0}});
}

// Runs the converter from a file holding the document into memory and returns the stream it wrote,
// so that a converted document becomes a sample like the hand-made ones.
std::string converted(const std::string &document, converter_fn convert = convert_v6) {
    FILE *in = test_stream::file_holding(document);
    test_stream::memory_output m;
    if (convert(in, m.out) != 0) fprintf(stderr, "html_samples: a document did not convert\n");
    fclose(in);
    return m.take();
}

std::vector<sample> samples() {
    std::vector<sample> s;
    // Codes start with 92, and an attribute's capital letter switches on what its small letter
    // switches off. Numbers take two bytes, high byte first, so 92 'S' 0 18 is size 18. Near the
    // end, 92 32 carries two-byte wide characters: 0x263A, the surrogate pair 0xD83D 0xDE00, then
    // 0xDC00 with no high half before it. The stream stops on a bare 92 with no code byte after
    // it.
    s.push_back({"every_code",
                 bytes_of({{92, 'T', 0, 5, 0, 5, 0, 65}, "Title", {13, 92, 'A', 'B'}, "bold <&> \"q\" 'a' ",
                           {92, 'A', 'I', 92, 'A', 'U', 92, 'A', 'H'}, "sup", {92, 'a', 'H', 92, 'A', 'L'}, "sub",
                           {92, 'a', 'L', 92, 'A', 'C'}, "up", {92, 'A', 'K'}, "caps", {92, 'A', 'R'}, "relief",
                           {92, 'A', 'W'}, "shadow", {92, 'S', 0, 18}, "big", {10}, "line", {9}, "tab", {12},
                           "after page", {92, 'a', 'B', 92, 'a', 'I', 13, 92, 'C'}, "centred",
                           {92, 'c', 13, 92, 'L', 0, 4, 92, 'R', 0, 50, 92, 'M', 0, 3}, "hanging", {10},
                           "second line", {92, 'm', 13, 92, 128, 1, 20, 92, 129, 1, 20, 92, 58, 92, 51, 92, 52},
                           "host codes", {92, 92, 92, 32, 0x26, 0x3A, 92, 32, 0xD8, 0x3D, 92, 32, 0xDE, 0, 92, 32,
                                          0xDC, 0, 92, 32, 0, 1, 127, 0x81, 0x80, 13, 1, 92, 'Z', 92}})});
    // Bold opens before italic and also closes before it, so the spans overlap, while HTML
    // elements must nest. Each attribute stays on over at least one 13, and underline ends only
    // after two of them in a row.
    s.push_back({"attributes_across_paragraphs",
                 bytes_of({{92, 'A', 'B'}, "one", {92, 'A', 'I', 13}, "two", {92, 'a', 'B', 10, 92, 'A', 'U'},
                           "three", {12, 92, 'a', 'I'}, "four", {13, 13, 92, 'a', 'U'}})});
    // Margin and centring codes come here after a line end or in running text, not at a
    // paragraph's start. The last paragraph sets a left margin of 60 and a right one of 10, so the
    // two cross.
    s.push_back({"layout_inside_paragraphs",
                 bytes_of({"first", {10, 92, 'M', 0, 5}, "second", {10}, "third", {92, 'C', 10}, "centred",
                           {92, 'm', 92, 'c', 13, 92, 'L', 0, 60, 92, 'R', 0, 10}, "narrow", {13}})});
    // The seed is fixed and the C++ standard defines this generator's sequence, so each run makes
    // the same bytes. Plain remainders keep that true, where a library distribution could differ
    // between implementations.
    std::mt19937 random(42);
    // 92 stands twice to double its share, since it opens the codes and the letters after it mean
    // little without it.
    const int interesting[] = {92, 92, 'A', 'a', 'B', 'I', 'U', 'S', 'T', 'M', 'C', 'c', 'm', 9, 10, 12, 13,
                               '<', '&', 0xD8, 0xDC, 0, 127};
    for (int i = 0; i < 20; i++) {
        std::string bytes;
        for (int j = 0; j < 2000; j++) {
            // About two bytes in three come from the list and the rest from all 256 values, so
            // codes are frequent but often cut short or given odd operands.
            int b = random() % 3 != 0 ? interesting[random() % (sizeof interesting / sizeof interesting[0])]
                                      : static_cast<int>(random() % 256);
            bytes += static_cast<char>(static_cast<unsigned char>(b));
        }
        s.push_back({"arbitrary_" + std::to_string(i), bytes});
    }

    // Version 6 documents, through the frame and our kernel.
    s.push_back({"v6_letter",
                 converted(v6_document(bytes_of({{25, 2, 27, 40}, "Dear \\friend\\,", {27, 41, 10, 10, 27, 53},
                                                 "Caf\x82 cr\x8Ame ", {170}, " na\x8Bve ", {169, 27, 48, 27, 51},
                                                 "2", {27, 52, 27, 49, 10, 27, 55}, "Capitals", {27, 56, 27, 57},
                                                 " stay on ", {12, 27, 35, 27, 42}, "shadow relief", {27, 33, 27,
                                                 43, 159, 255, 196, 205, 10, 27, 54}})))});
    // Bytes 1 to 255, each followed by its 'A', make a run of 510 bytes.
    std::string every_byte;
    for (int b = 1; b < 256; b++) {
        every_byte += static_cast<char>(b);
        every_byte += 'A'; // an operand for the codes that take one
    }
    s.push_back({"v6_every_byte", converted(v6_document(every_byte))});

    // A version 2/3 single file: ruler lines, tab stops, margins, and a
    // hanging paragraph from its soft line ends.
    s.push_back({"v23_ruler_and_hanging_paragraph",
                 converted(bytes_of({{2, 0, 0}, "G----!----!----!----D", {13, 0, 0}, "Dear  ", {27, 40}, "friend",
                                     {27, 41}, ", <this>", {141, 0, 0}, "   line hangs", {141, 0, 0}, "  and this",
                                     {13, 0}, "Tab", {27, 56}, "stop", {13, 0, 2, 0, 0}, "-----G----------------D",
                                     {13, 0, 0}, "Moved in", {27, 'A'}, "after the page", {13, 0, 26}}),
                           convert_v23_single)});
    return s;
}

} // namespace

// Exits with 2 for a wrong command line, 1 at the first page that cannot be written and 0 once all
// of them are.
int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: html_samples FOLDER\n");
        return 2;
    }
    // A folder left by an earlier run is fine, and its pages of the same names are overwritten.
    // Only the last part of the path is made, so its parent must exist.
    if (mkdir(argv[1], 0777) != 0 && errno != EEXIST) {
        perror(argv[1]);
        return 1;
    }
    for (const sample &s : samples()) {
        std::string path = std::string(argv[1]) + "/" + s.name + ".html";
        FILE *in = test_stream::file_holding(s.stream);
        FILE *out = fopen(path.c_str(), "wb");
        if (out == nullptr) {
            perror(path.c_str());
            return 1;
        }
        // The title carries the characters HTML must escape, so the escaping of the title is
        // tested on each page as well as that of the text.
        std::string title = s.name + " <&> \"'";
        int result = write_readable(in, out, output_kind::html, title.c_str());
        fclose(in);
        // Closing comes first in the condition so that it happens whatever the result was.
        // Buffered bytes may reach the disk only then, so a write error can first show here.
        if (fclose(out) != 0 || result != READABLE_WRITTEN) {
            fprintf(stderr, "html_samples: %s not written (%d)\n", path.c_str(), result);
            return 1;
        }
    }
    return 0;
}
