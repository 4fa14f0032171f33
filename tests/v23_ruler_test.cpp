// Version 2/3 ruler lines, with the recording kernel.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "tests/support/recording_kernel.h"

namespace {

using log_lines = std::vector<std::string>;
using bytes = std::vector<int>;

// One ruler line of a single file: the opener 2, two bytes the reader must
// skip ('!' and 'G', which would act at columns 0 and 1 if read as ruler
// characters), the characters, the closing 13 and two bytes it must drop ('A'
// and 'B', text if the converter read them).
bytes ruler(bytes characters) {
    bytes line = {2, '!', 'G'};
    line.insert(line.end(), characters.begin(), characters.end());
    line.insert(line.end(), {13, 'A', 'B'});
    return line;
}

// Puts several ruler lines and text bytes into one source, so that a case can show tab marks and
// margins carrying over from one line to the next.
bytes join(std::initializer_list<bytes> parts) {
    bytes all;
    for (const bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A '.' takes a column and does nothing else, so n of them put the next character at column n.
bytes fillers(int n) { return bytes(static_cast<size_t>(n), '.'); }

// The log after the converter's set-up.
log_lines after_setup(const recording::run_result &r) {
    EXPECT_FALSE(r.log.empty());
    // The check above does not stop the function, and front() on an empty vector is undefined, so
    // an empty log has to return here.
    if (r.log.empty()) return {};
    EXPECT_EQ(r.log.front(), "init_format");
    return log_lines(r.log.begin() + 1, r.log.end());
}

// The starting margins decide whether 'G' and 'D' reach the kernel: a 'G' at column 0 logs nothing
// when left is 0, but logs pose_marge_g(0) when left is 5.
recording::setup margins(int32_t left, int32_t right) {
    recording::setup s;
    s.left_margin = left;
    s.right_margin = right;
    return s;
}

struct ruler_case {
    const char *name;
    bytes source;
    log_lines log;
    recording::setup setup = {};
};

TEST(V23Ruler, Lines) {
    // "A second 'G'" starts with left margin 1: the 'G' at column 0 moves it to 0, so the one at
    // column 1 must call again, though it matches the starting value. In "past column 255" the '!'
    // at 255 is written and those at 256 and 300 are not, while margins still follow the column:
    // 'G' at 301, 'D' at 302 and, after 700 fillers, 'D' at 1003.
    const ruler_case cases[] = {
        {"no characters", ruler({}), {}},
        {"tab stop", ruler({'-', '-', '!'}), {"out 92 128 1 2"}},
        {"tab stop at column 0", ruler({'!'}), {"out 92 128 1 0"}},
        {"'-' where no mark is set", ruler({'-', '-'}), {}}, // the kernel left 7 in every mark
        {"a stop already set writes nothing", join({ruler({'-', '-', '!'}), ruler({'-', '-', '!'})}),
         {"out 92 128 1 2"}},
        {"cleared by a later line", join({ruler({'-', '-', '!'}), {65}, ruler({'-', '-', '-'})}),
         {"out 92 128 1 2 65 92 129 1 2"}},
        {"kept by a filler and by a shorter line",
         join({ruler({'-', '-', '!'}), {65}, ruler({'-', '-', '.'}), {66}, ruler({}), {67},
               ruler({'-', '-', '-'})}),
         {"out 92 128 1 2 65 66 67 92 129 1 2"}},
        {"every byte takes a column", ruler({'.', 'a', 26, 0, 2, 27, 141, 255, '!'}),
         {"out 92 128 1 8"}},
        {"codes in column order", ruler({'!', 'G', '!', 'D'}),
         {"out 92 128 1 0", "pose_marge_g(1)", "out 92 128 1 2", "pose_marge_d(3)"}},
        {"margins as the kernel holds them", ruler({'G', '-', '-', 'D'}), {}, margins(0, 3)},
        {"left margin moved", ruler({'G', '-', '-', 'D'}), {"pose_marge_g(0)"}, margins(5, 3)},
        {"a second 'G' meets the margin of the first", ruler({'G', 'G'}),
         {"pose_marge_g(0)", "pose_marge_g(1)"}, margins(1, 65)},
        {"a second 'D' likewise", ruler({'D', 'D'}), {"pose_marge_d(0)", "pose_marge_d(1)"},
         margins(0, 1)},
        {"margins kept across lines", join({ruler({'.', '.', 'G', 'D'}), ruler({'.', '.', 'G', 'D'})}),
         {"pose_marge_g(2)", "pose_marge_d(3)"}},
        {"13 among the skipped bytes", {2, 13, 13, '!', 13, 13, 13, 66}, {"out 92 128 1 0 66"}},
        {"past column 255",
         join({ruler(join({fillers(255), {'!', '!'}, fillers(43), {'!', 'G', 'D'}, fillers(700), {'D'}})),
               {65}, ruler(join({fillers(255), {'-', '-'}}))}),
         {"out 92 128 1 255", "pose_marge_g(301)", "pose_marge_d(302)", "pose_marge_d(1003)",
          "out 65 92 129 1 255"}},
        {"end of input in the characters", {2, '!', 'G', '!', '!'}, {"out 92 128 1 0 92 128 1 1"}},
        {"end of input after the opener", {2}, {}},
        {"end of input in the skipped bytes", {2, '!'}, {}},
        {"end of input after the 13", {2, 0, 0, '-', '!', 13, 65}, {"out 92 128 1 1"}},
    };
    for (const ruler_case &c : cases) {
        SCOPED_TRACE(c.name);
        recording::run_result r = recording::convert(convert_v23_single, c.source, c.setup);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(after_setup(r), c.log);
        // Holds for the truncated lines as well: they run to the end of input and still return 0.
        EXPECT_EQ(r.source_left, 0);
    }
}

// The reader called directly on tab marks that sit inside a larger area, so
// that a write before or after them lands in the guards.
struct V23RulerMarks : ::testing::Test {
    static const int guard = 64;
    int32_t area[guard + LEDRA_TAB_MARKS + guard];
    int32_t *marks = area + guard;
    para_record para{};
    char *buffer = nullptr;
    size_t size = 0;
    // Must stay declared after buffer and size. Members are initialised in declaration order, and
    // the stream keeps pointers to both and updates them on fflush and fclose.
    FILE *out = open_memstream(&buffer, &size);

    void SetUp() override {
        // Fills the whole area first, so that zeroing the marks next leaves the pattern in the
        // guards alone.
        for (int32_t &a : area) a = 0x5A5A;
        for (int i = 0; i < LEDRA_TAB_MARKS; i++) marks[i] = 0;
        para.right_margin = 65;
    }
    void TearDown() override {
        // The stream uses the buffer until it is closed; after that the caller has to free it.
        fclose(out);
        free(buffer);
    }

    // The bytes written, taken away.
    bytes read(const bytes &line) {
        FILE *in = recording::source_stream(line);
        recording::begin();
        read_ruler_line(&para, marks, in, out);
        recording::end();
        // The reader must have taken the two bytes after the 13 as well.
        EXPECT_EQ(getc(in), EOF);
        fclose(in);
        // buffer and size are current only after a flush.
        fflush(out);
        // Read as unsigned, so that 128, 129 and 255 compare as themselves and not as negative
        // values.
        bytes written(reinterpret_cast<unsigned char *>(buffer),
                      reinterpret_cast<unsigned char *>(buffer) + size);
        // The next call then writes from offset 0. Without this, a second read would return the
        // first one's bytes again in front of its own.
        rewind(out);
        return written;
    }

    void expect_guards_untouched() {
        for (int i = 0; i < guard; i++) {
            EXPECT_EQ(area[i], 0x5A5A) << i;
            EXPECT_EQ(marks[LEDRA_TAB_MARKS + i], 0x5A5A) << i;
        }
    }
};

// Runs far beyond column 255, so a reader that kept indexing the marks by column would show in
// marks[256] or the guards.
const int32_t ruler_width = 2000;

bytes whole_line(int mark) {
    bytes line = {0, 0};
    line.insert(line.end(), static_cast<size_t>(ruler_width), mark);
    line.insert(line.end(), {13, 0, 0});
    return line;
}

TEST_F(V23RulerMarks, ClearAndSetOnlyColumns0To255) {
    for (int i = 0; i < LEDRA_TAB_MARKS; i++) marks[i] = 1;
    bytes cleared = read(whole_line('-'));
    // Four bytes for each of 256 columns, 1024 in all. This is an ASSERT because the next line
    // steps back four from the end, which a shorter vector would not allow.
    ASSERT_EQ(cleared.size(), 256u * 4);
    EXPECT_EQ(bytes(cleared.end() - 4, cleared.end()), (bytes{92, 129, 1, 255}));
    for (int i = 0; i < 256; i++) EXPECT_EQ(marks[i], 0) << i;
    EXPECT_EQ(marks[256], 1);

    // Zeroed so that a stray set at 256 would show. The other marks were cleared by the first
    // read, which the second needs, since a stop already set writes nothing.
    marks[256] = 0;
    bytes set = read(whole_line('!'));
    ASSERT_EQ(set.size(), 256u * 4);
    EXPECT_EQ(bytes(set.begin(), set.begin() + 4), (bytes{92, 128, 1, 0}));
    for (int i = 0; i < 256; i++) EXPECT_EQ(marks[i], 1) << i;
    EXPECT_EQ(marks[256], 0);
    expect_guards_untouched();
}

TEST_F(V23RulerMarks, ClearCarriesTheMarkItFinds) {
    // A value other than 0 or 1 shows that the third byte written is the mark as found: 92 129 5
    // 3.
    marks[3] = 5;
    EXPECT_EQ(read({0, 0, '.', '.', '.', '-', 13, 0, 0}), (bytes{92, 129, 5, 3}));
    EXPECT_EQ(marks[3], 0);
}

// A source of one ruler line longer than the ruler column can count: the
// skipped bytes, `fillers` bytes '.', then "G", the 13 and two bytes. Made as
// it is read, so nothing of its size is ever stored.
struct long_line {
    uint64_t fillers;
    // Position in the made-up source, kept between calls so that the next read resumes there.
    uint64_t at = 0;
};

// Stream read callback: returns the number of bytes stored, at most n, and 0 once the tail is used
// up, which stdio takes as end of file. One call may cross from the fillers into the tail.
ssize_t read_long_line(void *cookie, char *buf, size_t n) {
    long_line *l = static_cast<long_line *>(cookie);
    const uint64_t tail_at = 2 + l->fillers;
    const char tail[] = {'G', 13, 0, 0};
    size_t i = 0;
    if (l->at < tail_at) {
        // Compared in 64 bits before narrowing, as the fillers left can exceed what an int32_t
        // holds.
        i = static_cast<size_t>(std::min<uint64_t>(n, tail_at - l->at));
        memset(buf, '.', i);
        l->at += i;
    }
    for (; i < n && l->at < tail_at + sizeof tail; i++, l->at++) buf[i] = tail[l->at - tail_at];
    return static_cast<ssize_t>(i);
}

TEST(V23Ruler, ColumnSaturatesOnALineLongerThanItCanCount) {
    // Widened before adding, since INT32_MAX + 100 would overflow an int. The 'G' sits at that
    // column, yet the margin expected below is INT32_MAX.
    long_line l{static_cast<uint64_t>(INT32_MAX) + 100};
    cookie_io_functions_t io{};
    io.read = read_long_line;
    FILE *in = fopencookie(&l, "r", io);
    ASSERT_NE(in, nullptr);
    // Over two billion bytes pass through, so a large buffer keeps the number of callbacks down.
    // It must outlive the stream and be set before the first read.
    static char in_buffer[1 << 16];
    setvbuf(in, in_buffer, _IOFBF, sizeof in_buffer);
    para_record para{};
    int32_t marks[LEDRA_TAB_MARKS] = {};
    FILE *out = tmpfile();
    recording::begin();
    read_ruler_line(&para, marks, in, out);
    EXPECT_EQ(recording::end(), (log_lines{"pose_marge_g(" + std::to_string(INT32_MAX) + ")"}));
    EXPECT_EQ(getc(in), EOF);
    fclose(in);
    fclose(out);
}

} // namespace
