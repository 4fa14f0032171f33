// samples.h - the bundled samples and what our kernel and the host make of them.
#ifndef PLUMAR_TESTS_SUPPORT_SAMPLES_H
#define PLUMAR_TESTS_SUPPORT_SAMPLES_H

#include <fstream>
#include <iterator>
#include <string>

#include <plumar/plumar.h>

namespace samples {

struct sample {
    const char *file; // in samples/
    const char *stem; // of its description in samples/src/ and its outputs in tests/expected/
    const char *kind; // as plumar --kind names it
    int row;          // of the catalogue, from 0
};

// One of each kind, named so that the header and the name tell the kind.
const sample all[] = {
    {"report-v6.doc", "report-v6", "v6", PLUMAR_ROW_V6},
    {"memo-v5.doc", "memo-v5", "v5", PLUMAR_ROW_V5},
    {"letter-v4.doc", "letter-v4", "v4", PLUMAR_ROW_V4},
    {"notes-v23.bat", "notes-v23", "v23", PLUMAR_ROW_V23_SINGLE},
    {"chapters-v23.lig", "chapters-v23", "lig", PLUMAR_ROW_V23_CONTAINER},
};

inline std::string path(const sample &s) { return std::string(PLUMAR_SAMPLES_DIR) + "/" + s.file; }

// The expected output of the sample with this extension: its stream
// (.stream), its text (.txt), its HTML page (.html), its code listing (.codes).
inline std::string expected_path(const sample &s, const std::string &extension = ".stream") {
    return std::string(PLUMAR_EXPECTED_DIR) + "/" + s.stem + extension;
}

inline std::string description_path(const sample &s) {
    return std::string(PLUMAR_SAMPLES_DIR) + "/src/" + s.stem + ".txt";
}

// The whole content of a file, or "<missing>" when it cannot be read.
inline std::string read_file(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace samples

#endif
