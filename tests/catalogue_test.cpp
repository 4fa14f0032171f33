// The catalogue as a host sees it: the built libplumar.so, loaded by dlopen,
// _DLL_enum looked up by name, every converter reached through its row.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <plumar/plumar.h>
#include "tests/support/samples.h"

namespace {

using enum_fn = int32_t (*)(void *, int32_t, int32_t);

// The lambda runs on the first call only, so the tests share one load of the module. The handle is
// never closed here, which keeps this function and the converters found through it callable until
// the process ends. A failed load is remembered as null and not tried again.
enum_fn module_enum() {
    static enum_fn found = [] {
        void *module = dlopen(PLUMAR_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) ADD_FAILURE() << dlerror();
        void *symbol = module != nullptr ? dlsym(module, "_DLL_enum") : nullptr;
        enum_fn f = nullptr;
        // Copies the pointer's bytes, since C++ does not promise a cast from an object pointer to
        // a function pointer.
        memcpy(&f, &symbol, sizeof f);
        return f;
    }();
    return found;
}

// Room for one row more than the module reports, to see that it stops.
const size_t BUFFER = (PLUMAR_ROWS + 1) * PLUMAR_ROW_SIZE;
// Differs from a NUL and from the bytes of the expected names, so a stray write of either shows.
const unsigned char UNTOUCHED = 255;

// Rows count from 0 here. The field is copied out because its place in a byte buffer need not be
// aligned for a pointer.
converter_fn converter_at(const std::vector<unsigned char> &buffer, int row) {
    converter_fn f;
    memcpy(&f, buffer.data() + static_cast<size_t>(row) * PLUMAR_ROW_SIZE + PLUMAR_ROW_CONVERTER_AT, sizeof f);
    return f;
}

// Starts from a buffer filled with UNTOUCHED, so whatever differs afterwards was written by the
// module. Without the function the count is -99, which no test expects.
std::vector<unsigned char> enumerate(int32_t list, int32_t language, int32_t *count) {
    std::vector<unsigned char> buffer(BUFFER, UNTOUCHED);
    enum_fn e = module_enum();
    *count = e != nullptr ? e(buffer.data(), list, language) : -99;
    return buffer;
}

// Windows-1252 bytes: E9 is e acute. A hex escape runs on over following hex digits; here an m or
// an s ends it, but a name with a letter from a to f after the accent would need its literal
// split.
const char *const french[PLUMAR_ROWS] = {
    "Plumar 6 (d\xE9mo)",
    "Plumar 5 (d\xE9mo)",
    "Plumar 4 (d\xE9mo)",
    "Plumar 2/3 (fichiers isol\xE9s BAT) (d\xE9mo)",
    "Plumar 2/3 (fichiers conteneurs en .LIG) (d\xE9mo)",
};
// In the same row order as the French names, since one index serves both.
const char *const english[PLUMAR_ROWS] = {
    "Plumar 6 (demo)",
    "Plumar 5 (demo)",
    "Plumar 4 (demo)",
    "Plumar 2/3 (BAT single files) (demo)",
    "Plumar 2/3 (LIG container files) (demo)",
};

struct language_case {
    int32_t language;
    const char *const *names;
};

TEST(Catalogue, RowsAreCopiedFieldByField) {
    // Language -1 is expected to give the English names, as 1 does.
    const language_case cases[] = {{0, french}, {1, english}, {-1, english}};
    for (const language_case &c : cases) {
        SCOPED_TRACE("language " + std::to_string(c.language));
        int32_t count;
        std::vector<unsigned char> buffer = enumerate(0, c.language, &count);
        ASSERT_EQ(count, PLUMAR_ROWS);
        for (int i = 0; i < PLUMAR_ROWS; i++) {
            SCOPED_TRACE("row " + std::to_string(i + 1));
            const unsigned char *row = buffer.data() + static_cast<size_t>(i) * PLUMAR_ROW_SIZE;
            size_t length = strlen(c.names[i]);
            // The name and its NUL; the rest of the field as the caller left it.
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(row), length), c.names[i]);
            EXPECT_EQ(row[length], 0);
            // "Plumar 6 (demo)" has 15 characters: byte 15 is the NUL, and from byte 16 the field
            // must still hold 255.
            for (size_t b = length + 1; b < PLUMAR_DISPLAY_NAME_SIZE; b++) ASSERT_EQ(row[b], UNTOUCHED) << b;
            // An empty short text: its NUL only.
            EXPECT_EQ(row[PLUMAR_DISPLAY_NAME_SIZE], 0);
            for (size_t b = 1; b < PLUMAR_SHORT_TEXT_SIZE; b++) {
                EXPECT_EQ(row[PLUMAR_DISPLAY_NAME_SIZE + b], UNTOUCHED) << b;
            }
            EXPECT_NE(converter_at(buffer, i), nullptr);
            int32_t flag;
            memcpy(&flag, row + PLUMAR_ROW_FLAG_AT, sizeof flag);
            EXPECT_EQ(flag, 1);
        }
        // The spare row past the reported ones must be as it was.
        for (size_t b = PLUMAR_ROWS * PLUMAR_ROW_SIZE; b < BUFFER; b++) ASSERT_EQ(buffer[b], UNTOUCHED) << b;
    }
}

TEST(Catalogue, BothLanguagesPointToTheSameFiveConverters) {
    int32_t n_fr, n_en;
    std::vector<unsigned char> fr = enumerate(0, 0, &n_fr), en = enumerate(0, 1, &n_en);
    ASSERT_EQ(n_fr, PLUMAR_ROWS);
    ASSERT_EQ(n_en, PLUMAR_ROWS);
    for (int i = 0; i < PLUMAR_ROWS; i++) {
        EXPECT_EQ(converter_at(fr, i), converter_at(en, i)) << "row " << i + 1;
        // Comparing with earlier rows takes each pair once. English alone is enough, as the line
        // above ties the French pointers to it.
        for (int j = 0; j < i; j++) EXPECT_NE(converter_at(en, i), converter_at(en, j)) << i + 1 << " " << j + 1;
    }
}

TEST(Catalogue, SecondListHasNoRowsAndWritesNothing) {
    const int32_t lists[] = {1, -1, 2, INT32_MIN};
    const int32_t languages[] = {0, 1};
    for (int32_t list : lists) {
        for (int32_t language : languages) {
            int32_t count;
            std::vector<unsigned char> buffer = enumerate(list, language, &count);
            EXPECT_EQ(count, 0) << list << " " << language;
            EXPECT_EQ(buffer, std::vector<unsigned char>(BUFFER, UNTOUCHED)) << list << " " << language;
        }
    }
}

// What a converter makes of a file, through its row.
struct converted {
    // What the converter returned, or -99 when the helper could not run it.
    int32_t result;
    std::string stream;
};

converted convert_through_row(int row, const std::string &file) {
    int32_t count;
    std::vector<unsigned char> buffer = enumerate(0, 1, &count);
    converter_fn convert = converter_at(buffer, row);
    FILE *in = fopen(file.c_str(), "rb");
    FILE *out = tmpfile();
    if (in == nullptr || out == nullptr || convert == nullptr) {
        ADD_FAILURE() << "cannot open " << file;
        return {-99, ""};
    }
    converted c;
    // The converter writes to a temporary file, which must be rewound before it is read back: C
    // requires a repositioning between writing and reading one stream.
    c.result = convert(in, out);
    rewind(out);
    // An int keeps the byte 255 apart from EOF.
    for (int b = getc(out); b != EOF; b = getc(out)) c.stream += static_cast<char>(b);
    fclose(in);
    fclose(out);
    return c;
}

TEST(Catalogue, EachRowConvertsItsKind) {
    for (const samples::sample &s : samples::all) {
        SCOPED_TRACE(s.file);
        converted c = convert_through_row(s.row, samples::path(s));
        EXPECT_EQ(c.result, 0);
        EXPECT_EQ(c.stream, samples::read_file(samples::expected_path(s)));
    }
}

TEST(Catalogue, RowsAreNotInterchangeable) {
    // These names rely on the order of the sample table, newest version first.
    const samples::sample &v6 = samples::all[0], &v5 = samples::all[1], &v4 = samples::all[2],
                          &single = samples::all[3], &container = samples::all[4];
    // Each header test refuses the kind of the row before it.
    EXPECT_EQ(convert_through_row(PLUMAR_ROW_V6, samples::path(v5)).result, -1);
    EXPECT_EQ(convert_through_row(PLUMAR_ROW_V5, samples::path(v4)).result, -1);
    EXPECT_EQ(convert_through_row(PLUMAR_ROW_V4, samples::path(single)).result, -1);
    // Version 5 takes a version 6 document, and gives the same stream.
    EXPECT_EQ(convert_through_row(PLUMAR_ROW_V5, samples::path(v6)).stream,
              samples::read_file(samples::expected_path(v6)));
    // The two version 2/3 rows read the same bytes differently.
    converted as_single = convert_through_row(PLUMAR_ROW_V23_SINGLE, samples::path(container));
    // A result of 0 shows that the container was read and not refused, so the difference below
    // lies in the reading.
    EXPECT_EQ(as_single.result, 0);
    EXPECT_NE(as_single.stream, samples::read_file(samples::expected_path(container)));
}

} // namespace
