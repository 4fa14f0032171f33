// Our kernel, libledra.so: what it consumes, what it keeps, the codes it writes.
#include <gtest/gtest.h>

#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include <string>
#include <vector>

#include <plumar/ledra.h>
#include "frame/kernel_promises.h"
#include "ledra/charsets.h"
#include "tests/support/host_streams.h"
#include "tests/support/stream_bytes.h"

namespace {

using bytes = std::vector<int>;

// The text ends at its first zero byte, because fputs stops there. The rewind is needed between
// writing and reading the same stream, and it puts the position at 0. The caller closes the file,
// which also deletes it.
FILE *source(const std::string &text) {
    FILE *f = tmpfile();
    fputs(text.c_str(), f);
    rewind(f);
    return f;
}

// Takes everything from the current position to the end, which shows exactly how far an earlier
// call read.
std::string rest(FILE *f) {
    std::string s;
    for (int c = getc(f); c != EOF; c = getc(f)) s += static_cast<char>(c);
    return s;
}

using test_stream::memory_output;

// Each test starts from records that init_format has set up, with an empty memory output. The
// stream given to init_format can be closed at once, as the tests work on the records alone. If
// the set-up fails, the test body does not run.
struct kernel_fixture : ::testing::Test {
    attr_record attr{};
    para_record para{};
    int32_t tab_marks[LEDRA_TAB_MARKS] = {};
    memory_output m;
    void SetUp() override {
        FILE *in = source("");
        ASSERT_EQ(init_format(in, &attr, &para, tab_marks), 0);
        fclose(in);
    }
};

TEST(LedraInit, ReadsNothingAndSetsTheDefaultPage) {
    attr_record attr;
    para_record para;
    int32_t marks[LEDRA_TAB_MARKS];
    // Filling the records with 0xFF first means that a field init_format forgot would not pass for
    // the 0 or 65 expected below.
    memset(&attr, 0xFF, sizeof attr);
    memset(&para, 0xFF, sizeof para);
    FILE *in = source("AB");
    EXPECT_EQ(init_format(in, &attr, &para, marks), 0);
    // The source holds two bytes, so any read that was not undone would have moved the position
    // off 0.
    EXPECT_EQ(ftell(in), 0);
    EXPECT_EQ(para.left_margin, 0);
    EXPECT_EQ(para.right_margin, 65);
    EXPECT_EQ(para.second_margin, 0);
    EXPECT_EQ(para.indent_flag, 0);
    EXPECT_EQ(attr.script_case, 0);
    EXPECT_EQ(attr.capitals, 0);
    fclose(in);
    // A null stream is refused with -2.
    EXPECT_EQ(init_format(nullptr, &attr, &para, marks), -2);
}

TEST(LedraConsumption, SkippingOperations) {
    struct skip_case {
        const char *name;
        int32_t (*skip)(FILE *);
        std::string input;
        std::string left;
    };
    // Each case gives the input and what must be left of it after the skip: three bytes off
    // "abcde" leave "de". A closing byte is consumed with what precedes it, while the first byte
    // that is not a space stays unread. Reaching the end early just leaves nothing. The literal
    // with \x1e is split because the escape would otherwise take the letters c and d as hex
    // digits.
    const skip_case cases[] = {
        {"fbouffe 3", [](FILE *f) { return fbouffe(3, f); }, "abcde", "de"},
        {"fbouffe past the end", [](FILE *f) { return fbouffe(10, f); }, "abc", ""},
        {"fbouffe 0", [](FILE *f) { return fbouffe(0, f); }, "abc", "abc"},
        {"fbouffe -1 (a missing count)", [](FILE *f) { return fbouffe(-1, f); }, "abc", "abc"},
        {"passe_code through the closing byte", [](FILE *f) { return passe_code('#', f); }, "ab#cd#", "cd#"},
        {"passe_code without one", [](FILE *f) { return passe_code('#', f); }, "abcd", ""},
        {"passe_code 30", [](FILE *f) { return passe_code(30, f); }, "ab\x1e" "cd", "cd"},
        {"fbouffe_verif spaces", [](FILE *f) { return fbouffe_verif(0, 32, f); }, "   A ", "A "},
        {"fbouffe_verif none", [](FILE *f) { return fbouffe_verif(0, 32, f); }, "A", "A"},
        {"fbouffe_verif to the end", [](FILE *f) { return fbouffe_verif(0, 32, f); }, "   ", ""},
    };
    // Locked by the library or by its caller (whose skips inside the buffer
    // take a step of their own), and with a buffer of three bytes, one of
    // them read before the skip, which runs past the other two.
    struct stream_case {
        const char *name;
        bool by_caller;
        size_t buffer;
    };
    const stream_case streams[] = {{"locked by the library", false, 0}, {"locked by its caller", true, 0},
                                   {"locked by its caller, a buffer of 3", true, 3}};
    // The stream uses this buffer until it is closed, so it must outlive the stream. One array
    // serves all cases because each closes its file before the next opens.
    static char small[3];
    for (const stream_case &st : streams) {
        for (const skip_case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + st.name);
            FILE *in = tmpfile();
            ASSERT_NE(in, nullptr);
            // setvbuf has to come before any other operation on the stream, hence before the text
            // is written.
            if (st.buffer != 0) setvbuf(in, small, _IOFBF, st.buffer);
            if (st.by_caller) __fsetlocking(in, FSETLOCKING_BYCALLER);
            fputs(("x" + c.input).c_str(), in);
            rewind(in);
            // Reading the x fills the buffer, so the skip starts in the middle of it. With three
            // bytes and "xabcde", the buffer holds x, a and b: skipping 3 takes a and b from it
            // and c after a refill.
            ASSERT_EQ(getc(in), 'x');
            c.skip(in);
            EXPECT_EQ(rest(in), c.left);
            fclose(in);
        }
    }
}

// The record remembers what is on, and a code goes out only when that changes: two starts give one
// 92 'A' letter, and an end with nothing on gives none. Each case leaves its attribute off, so the
// shared record suits the next one.
TEST_F(kernel_fixture, AttributesWriteOnlyChanges) {
    struct attr_case {
        int32_t (*on)(attr_record *, int32_t, FILE *);
        int32_t (*off)(attr_record *, FILE *);
        int letter;
    };
    const attr_case cases[] = {
        {debut_gras, fin_gras, 'B'},   {debut_ital, fin_ital, 'I'},   {debut_soul, fin_soul, 'U'},
        {debut_exp, fin_exp, 'H'},     {debut_ind, fin_ind, 'L'},     {debut_maj, fin_maj, 'C'},
        {debut_cap, fin_cap, 'K'},     {debut_relief, fin_relief, 'R'}, {debut_ombre, fin_ombre, 'W'},
    };
    for (const attr_case &c : cases) {
        SCOPED_TRACE(static_cast<char>(c.letter));
        c.off(&attr, m.out);
        EXPECT_EQ(m.take_new(), bytes{}); // off while off
        c.on(&attr, 1, m.out);
        c.on(&attr, 1, m.out);
        EXPECT_EQ(m.take_new(), (bytes{92, 'A', c.letter}));
        c.off(&attr, m.out);
        EXPECT_EQ(m.take_new(), (bytes{92, 'a', c.letter}));
    }
}

// Superscript, subscript and upper case share script_case as separate bits, so starting one leaves
// the others set, while small capitals have a field of their own.
TEST_F(kernel_fixture, AttributeBitsTheModuleTests) {
    debut_exp(&attr, 1, m.out);
    EXPECT_EQ(attr.script_case, LEDRA_SUPERSCRIPT_BIT);
    debut_ind(&attr, 1, m.out);
    debut_maj(&attr, 1, m.out);
    EXPECT_EQ(attr.script_case, LEDRA_SUPERSCRIPT_BIT | LEDRA_SUBSCRIPT_BIT | LEDRA_UPPER_CASE_BIT);
    debut_cap(&attr, 1, m.out);
    EXPECT_EQ(attr.capitals, LEDRA_SMALL_CAPS_BIT);
    // Bold is never switched off here, yet both fields must end at 0, which shows that it uses
    // neither.
    debut_gras(&attr, 1, m.out); // bold lives in the kernel's own bytes
    fin_exp(&attr, m.out);
    fin_ind(&attr, m.out);
    fin_maj(&attr, m.out);
    fin_cap(&attr, m.out);
    EXPECT_EQ(attr.script_case, 0);
    EXPECT_EQ(attr.capitals, 0);
}

// take_new gives what was written since the last take, so each check sees only the calls just
// before it. A size goes out as two bytes, high byte first: 300 is 1 * 256 + 44. A negative size
// is written as 0.
TEST_F(kernel_fixture, SizeCentringAndRuler) {
    change_corps(&attr, 12, m.out);
    EXPECT_EQ(m.take_new(), bytes{}); // 12 is in force at the start
    change_corps(&attr, 10, m.out);
    EXPECT_EQ(m.take_new(), (bytes{92, 'S', 0, 10}));
    change_corps(&attr, 300, m.out);
    EXPECT_EQ(m.take_new(), (bytes{92, 'S', 1, 44}));
    change_corps(&attr, -1, m.out);
    EXPECT_EQ(m.take_new(), (bytes{92, 'S', 0, 0}));

    fin_centre(&para, m.out);
    EXPECT_EQ(m.take_new(), bytes{});
    debut_centre(&para, 1, m.out);
    debut_centre(&para, 1, m.out);
    EXPECT_EQ(m.take_new(), (bytes{92, 'C'}));
    fin_centre(&para, m.out);
    EXPECT_EQ(m.take_new(), (bytes{92, 'c'}));

    // The ruler code carries the three numbers in the order given, two bytes each. The last
    // argument decides whether it is written: 1 writes it, 0 writes nothing.
    pose_regle(tab_marks, m.out, 6, 5, 65, 1);
    EXPECT_EQ(m.take_new(), (bytes{92, 'T', 0, 6, 0, 5, 0, 65}));
    pose_regle(tab_marks, m.out, 6, 5, 65, 0);
    EXPECT_EQ(m.take_new(), bytes{});
}

// The record must keep the true margin even where the code cannot: 70000 is over 65535, so the
// code says 255 255 while right_margin stays 70000. Comparing with the record is also what keeps a
// repeated margin silent.
TEST_F(kernel_fixture, MarginsKeepTheRecordTrue) {
    pose_marge_g(&para, 5, m.out);
    EXPECT_EQ(para.left_margin, 5);
    EXPECT_EQ(m.take_new(), (bytes{92, 'L', 0, 5}));
    pose_marge_d(&para, 70000, m.out); // held to two bytes in the code, kept whole
    EXPECT_EQ(para.right_margin, 70000);
    EXPECT_EQ(m.take_new(), (bytes{92, 'R', 255, 255}));
    pose_marge_g(&para, 5, m.out);
    EXPECT_EQ(m.take_new(), bytes{});

    pose_marge2_g(&para, 0, 7, m.out);
    EXPECT_EQ(para.second_margin, 7);
    EXPECT_EQ(m.take_new(), (bytes{92, 'M', 0, 7}));
    fin_marge2(&para, m.out);
    EXPECT_EQ(para.second_margin, 0);
    EXPECT_EQ(m.take_new(), (bytes{92, 'm'}));
    fin_marge2(&para, m.out);
    EXPECT_EQ(m.take_new(), bytes{});
}

// Besides the second margin, recul sets indent_flag, and fin_marge2 must clear both, or a later
// paragraph would still count as indented.
TEST_F(kernel_fixture, ReculIndentsTheContinuationLines) {
    const char text[] = {13, 0};
    recul(&para, m.out, text, avance_marge2, 1, 0);
    EXPECT_EQ(para.indent_flag, 1);
    EXPECT_EQ(para.second_margin, 5);
    EXPECT_EQ(m.take_new(), (bytes{92, 'M', 0, 5}));
    fin_marge2(&para, m.out);
    EXPECT_EQ(para.indent_flag, 0);
    EXPECT_EQ(m.take_new(), (bytes{92, 'm'}));
}

// The result is the column after the spaces: 3 and 2 give 5, and a count of 0 gives the column
// back unwritten. Near the limit the sum is held at INT32_MAX, since INT32_MAX - 1 + 3 would
// overflow.
TEST_F(kernel_fixture, SpacesAreWrittenAndCounted) {
    EXPECT_EQ(traitement_espaces(tab_marks, 3, 2, m.out), 5);
    EXPECT_EQ(m.take_new(), (bytes{32, 32}));
    EXPECT_EQ(traitement_espaces(tab_marks, 3, 0, m.out), 3);
    EXPECT_EQ(m.take_new(), bytes{});
    EXPECT_EQ(traitement_espaces(tab_marks, INT32_MAX - 1, 3, m.out), INT32_MAX);
}

// What ledra_plain_single_space promises of one space, held against the C
// library's own putc on a twin stream: every kind of output a host may hand
// over, locked by the library or by its caller, and a full disk; any tab
// marks, and the columns up to the limit. Enough calls to fill every buffer.
struct space_output {
    // Must stay declared before f, whose initialiser reads host->f, because members are
    // initialised in the order of declaration.
    std::unique_ptr<host_streams::output> host; // null: a full disk
    FILE *f;
    explicit space_output(const host_streams::output_kind *kind)
        : host(kind != nullptr ? new host_streams::output(*kind) : nullptr),
          f(kind != nullptr ? host->f : fopen("/dev/full", "wb")) {}
    // Closes only the full-disk stream, which this struct opened itself.
    ~space_output() {
        if (host == nullptr) fclose(f);
    }
};

TEST(LedraPromise, TheSingleSpaceIsAPlainPutc) {
    EXPECT_EQ(ledra_plain_single_space(), LEDRA_PLAIN_SINGLE_SPACE);
    static int32_t no_marks[LEDRA_TAB_MARKS], every_mark[LEDRA_TAB_MARKS];
    for (int32_t &m : every_mark) m = 1;
    int32_t *const marks[] = {nullptr, no_marks, every_mark};
    const int32_t columns[] = {0, 1, 64, INT32_MAX - 1, INT32_MAX};
    // The null entry stands for the full disk, and space_output opens /dev/full for it, where
    // writing out the buffer fails.
    std::vector<const host_streams::output_kind *> kinds = {nullptr};
    for (const host_streams::output_kind &k : host_streams::every_output_kind) kinds.push_back(&k);
    for (const host_streams::output_kind *kind : kinds) {
        for (bool by_caller : {false, true}) {
            SCOPED_TRACE(std::string(kind != nullptr ? host_streams::name_of(*kind) : "a full disk") +
                         (by_caller ? ", locked by its caller" : ""));
            space_output kernel(kind), library(kind);
            ASSERT_NE(kernel.f, nullptr);
            for (FILE *f : {kernel.f, library.f}) {
                if (by_caller) __fsetlocking(f, FSETLOCKING_BYCALLER);
                // The unlocked calls below need the lock held, above all on the streams where the
                // library no longer takes it.
                flockfile(f); // as the module holds it
            }
            // Five columns and three sets of marks share no factor, so the 300 calls go through
            // all 15 pairs, 20 times each.
            for (int i = 0; i < 300; i++) {
                int32_t column = columns[i % 5];
                // At INT32_MAX the column stays where it is, and column + 1 is then not computed,
                // as it would overflow.
                ASSERT_EQ(traitement_espaces(marks[i % 3], column, 1, kernel.f), column == INT32_MAX ? INT32_MAX : column + 1);
                putc_unlocked(' ', library.f);
                // True at 63, 127, 191 and 255, so each stream gets four line ends among its 300
                // spaces.
                if (i % 64 == 63) { // a line end, which a line-buffered stream writes out
                    putc_unlocked('\n', kernel.f);
                    putc_unlocked('\n', library.f);
                }
            }
            // Both streams must agree on failure too: on the full disk the kernel may neither hide
            // an error that putc would leave nor raise one of its own.
            EXPECT_EQ(ferror_unlocked(kernel.f), ferror_unlocked(library.f));
            for (FILE *f : {kernel.f, library.f}) funlockfile(f);
            if (kind != nullptr) {
                EXPECT_EQ(kernel.host->bytes(), library.host->bytes());
                EXPECT_TRUE(kernel.host->guard_intact());
            }
        }
    }
    for (int32_t m : every_mark) EXPECT_EQ(m, 1); // the marks are not written
}

// The frame, bound to our kernel here, takes its promise.
TEST(LedraPromise, IsTakenByTheModuleBoundToOurKernel) { EXPECT_TRUE(kernel_promised.plain_single_space); }

TEST(LedraCharsets, NoEntryLooksLikeACode) {
    for (int i = 0; i < ledra_charset_count; i++) {
        SCOPED_TRACE(ledra_charsets[i].name);
        for (int b = 0; b < 256; b++) {
            uint16_t w = ledra_charsets[i].table[b];
            // An entry with a zero high byte is a single byte of text, so it must not be 92, which
            // opens a code, nor lie below 32, where 9, 10, 12 and 13 act as codes. Wide entries
            // such as 0x2500 have a high byte and are passed over.
            if ((w >> 8) == 0) {
                EXPECT_GE(w, 32) << b;
                EXPECT_NE(w, 92) << b;
            }
        }
    }
}

TEST(LedraCharsets, CodePage850IsTheDefault) {
    struct entry_case {
        int byte;
        uint16_t entry;
    };
    // A character that Windows-1252 has is entered as its byte there, not as its Unicode number: ƒ
    // is 0x0083 although Unicode has it at 0x0192. Others keep their Unicode value, which is above
    // 255 and so marks them as wide.
    const entry_case cases[] = {
        {65, 65},       // ASCII stays
        {130, 0x00E9},  // é, a Windows-1252 byte
        {159, 0x0083},  // ƒ, Windows-1252 0x83
        {196, 0x2500},  // ─, no Windows-1252 byte: a wide character
        {213, 0x0131},  // ı
        {20, 0x00B6},   // ¶ shown for 20
        {26, 0x2192},   // → shown for 26
        {127, 0x2302},  // ⌂
    };
    for (const entry_case &c : cases) {
        EXPECT_EQ(ASC2INT[c.byte], c.entry) << c.byte;
    }
}

} // namespace
