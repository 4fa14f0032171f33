// Our kernel's choice of code page, ledra_charset.h: directly, in a
// conversion, and found the way a host finds it, through the loaded module.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string.h>

#include <set>
#include <string>

#include "converters/converters.h"
#include <plumar/ledra.h>
#include <plumar/ledra_charset.h>
#include "tests/support/stream_bytes.h"

namespace {

struct charset_fixture : ::testing::Test {
    void TearDown() override { ledra_use_charset("850"); }
};

struct entry_case {
    int byte;
    uint16_t cp850, cp437, cp1252;
};

// Bytes where the three differ, and where they agree.
const entry_case ENTRIES[] = {
    {0x41, 0x41, 0x41, 0x41},       // ASCII
    {0x80, 0xC7, 0xC7, 0x80},       // Ç in the DOS pages, € in Windows-1252
    {0x9B, 0xF8, 0xA2, 0x9B},       // ø, ¢, ›
    {0x9D, 0xD8, 0xA5, 0xFFFD},     // Ø, ¥, undefined in Windows-1252
    {0xC4, 0x2500, 0x2500, 0xC4},   // ─ in both DOS pages, Ä
    {0xD5, 0x0131, 0x2552, 0xD5},   // ı, ╒, Õ
    {0xE1, 0xDF, 0xDF, 0xE1},       // ß, ß, á
    {0x14, 0xB6, 0xB6, 0xB6},       // ¶ shown for 20 in every page
    {0x7F, 0x2302, 0x2302, 0x2302}, // ⌂
};

TEST_F(charset_fixture, EachNameFillsTheTable) {
    for (const entry_case &c : ENTRIES) EXPECT_EQ(ASC2INT[c.byte], c.cp850) << "default, byte " << c.byte;
    const struct {
        const char *name;
        uint16_t entry_case::*entry;
    } pages[] = {{"437", &entry_case::cp437}, {"1252", &entry_case::cp1252}, {"850", &entry_case::cp850}};
    for (const auto &page : pages) {
        SCOPED_TRACE(page.name);
        EXPECT_EQ(ledra_use_charset(page.name), 0);
        for (const entry_case &c : ENTRIES) EXPECT_EQ(ASC2INT[c.byte], c.*page.entry) << c.byte;
    }
}

// The other DOS pages of Western and Central Europe: a byte where each
// departs from 850 (858 differs from it only in the euro).
TEST_F(charset_fixture, TheOtherDosPages) {
    const struct {
        const char *name;
        int byte;
        uint16_t entry;
    } cases[] = {
        {"852", 0x85, 0x016F}, // ů, no Windows-1252 byte: a wide character
        {"858", 0xD5, 0x80},   // €, Windows-1252's 0x80, where 850 has ı
        {"860", 0x84, 0xE3},   // ã
        {"863", 0x84, 0xC2},   // Â
        {"865", 0xAF, 0xA4},   // ¤, where 850 has »
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ledra_use_charset(c.name), 0);
        EXPECT_EQ(ASC2INT[c.byte], c.entry);
        EXPECT_EQ(ASC2INT[0x14], 0xB6); // the DOS graphic characters, as in every page
        EXPECT_EQ(ASC2INT[0x41], 0x41);
    }
}

TEST_F(charset_fixture, UnknownNamesChangeNothing) {
    ASSERT_EQ(ledra_use_charset("437"), 0);
    for (const char *name : {"", "cp437", "CP850", "8500", "85", "utf-8", " 850"}) {
        EXPECT_EQ(ledra_use_charset(name), -1) << name;
    }
    EXPECT_EQ(ledra_use_charset(nullptr), -1);
    EXPECT_EQ(ASC2INT[0x9B], 0xA2); // still 437
}

TEST(CharsetList, NamesTitlesAndTheDefaultFirst) {
    std::set<std::string> names;
    const char *name = nullptr;
    const char *title = nullptr;
    int32_t i = 0;
    for (; ledra_charset_entry(i, &name, &title) == 0; i++) {
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_GT(strlen(title), 0u);
        if (i == 0) {
            EXPECT_STREQ(name, "850");
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"850", "437", "1252", "852", "858", "860", "863", "865"}));
    name = "kept";
    EXPECT_EQ(ledra_charset_entry(-1, &name, &title), -1);
    EXPECT_EQ(ledra_charset_entry(i, &name, &title), -1);
    EXPECT_STREQ(name, "kept");
}

// A version 6 document holding the bytes 0x9B and 0xC4: the converter takes
// whatever table is chosen when it starts.
std::string converted_v6() {
    FILE *in = test_stream::file_holding(test_stream::bytes_of({{1, 4, 0, 0, 0, 0, 2, 10, 0, 0, 0x9B, 0xC4, 0, 0, 0, 0}}));
    test_stream::memory_output m;
    EXPECT_EQ(convert_v6(in, m.out), 0);
    fclose(in);
    std::string out = m.take();
    const std::string ruler = test_stream::bytes_of({{92, 'T', 0, 5, 0, 5, 0, 65}});
    EXPECT_EQ(out.compare(0, ruler.size(), ruler), 0);
    return out.substr(ruler.size());
}

TEST_F(charset_fixture, AConversionReadsInTheChosenPage) {
    EXPECT_EQ(converted_v6(), test_stream::bytes_of({{0xF8, 92, 32, 0x25, 0x00}}));
    ASSERT_EQ(ledra_use_charset("1252"), 0);
    EXPECT_EQ(converted_v6(), test_stream::bytes_of({{0x9B, 0xC4}}));
}

// A host loads the module and finds the extension through the module's
// handle: the loader searches the module's dependencies, our kernel among them.
TEST_F(charset_fixture, FoundThroughTheLoadedModule) {
    void *module = dlopen(PLUMAR_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    void *use = dlsym(module, "ledra_use_charset");
    void *entry = dlsym(module, "ledra_charset_entry");
    ASSERT_NE(use, nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(use, reinterpret_cast<void *>(&ledra_use_charset)); // the one kernel of the process
    ledra_use_charset_fn use_charset;
    memcpy(&use_charset, &use, sizeof use_charset);
    EXPECT_EQ(use_charset("437"), 0);
    EXPECT_EQ(ASC2INT[0x9B], 0xA2);
    EXPECT_EQ(use_charset("nonesuch"), -1);
    dlclose(module);
}

} // namespace
