// The fast loop for text against each converter's own table, byte by byte,
// with the recording kernel: every byte value at every place of a run, under
// every kind of stream a host may hand over and every kind of character
// table a kernel may have, must give the same output, the same kernel calls
// at the same output positions, the same source position and the same line
// counters.
//
// Built twice: with the recording kernel that promises nothing, so that the
// loop hands every space to the kernel, and with the one that promises what
// its single space does (RECORDING_PLAIN_SINGLE_SPACE), so that the loop
// writes those spaces itself.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <plumar/plumar.h>

#include "frame/kernel_promises.h"
#include "ledra/charsets.h"
#include "tests/support/host_streams.h"
#include "tests/support/recording_kernel.h"

namespace {

using bytes = std::vector<unsigned char>;
using host_streams::output_kind;
using host_streams::source_kind;

// A text run's bytes put where each kind of document carries text.
bytes v6_document(const bytes &text) {
    bytes d = {1, 4, 0, 0, 0, 0x58, 0x02}; // the header block, version 600
    d.insert(d.end(), {10, 0, 0});         // a text block; its length is not used
    d.insert(d.end(), text.begin(), text.end());
    d.insert(d.end(), {0, 0, 0, 0});       // the run's closing 0, the end block
    return d;
}

bytes v5_document(const bytes &text) {
    bytes d = v6_document(text);
    d[5] = 0xF4; // version 500
    d[6] = 0x01;
    return d;
}

bytes v4_document(const bytes &text) {
    bytes d(140, 0);
    d[0] = 1;
    d.insert(d.end(), text.begin(), text.end());
    return d;
}

bytes v23_document(const bytes &text) { return text; }

struct kind_case {
    const char *name;
    converter_fn fast;
    converter_fn reference;
    bytes (*document)(const bytes &text);
    bool counts_spaces; // hands its spaces to the kernel
};

const kind_case kinds[] = {
    {"v6", convert_v6, convert_v6_reference, v6_document, false},
    {"v5", convert_v5, convert_v5_reference, v5_document, false},
    {"v4", convert_v4, convert_v4_reference, v4_document, true},
    {"v23 single", convert_v23_single, convert_v23_single_reference, v23_document, true},
    {"v23 container", convert_v23_container, convert_v23_container_reference, v23_document, true},
};

// Character tables a kernel may have. The recording kernel's own maps every
// byte to itself but one wide character; ours is code page 850; a host's may
// hold anything, single bytes 0, 92 and below 32 included.
enum class table_kind { recording, cp850, anything };

void load_table(table_kind k) {
    switch (k) {
    case table_kind::recording: break; // as recording::begin leaves it
    case table_kind::cp850: memcpy(ASC2INT, charset_850, sizeof ASC2INT); break;
    case table_kind::anything:
        for (int b = 0; b < 256; b++) {
            switch (b % 6) {
            case 0: ASC2INT[b] = (uint16_t)b; break;
            case 1: ASC2INT[b] = 0; break;
            case 2: ASC2INT[b] = 92; break;
            case 3: ASC2INT[b] = (uint16_t)(b % 32); break;
            case 4: ASC2INT[b] = (uint16_t)(0x2500 | b); break;
            default: ASC2INT[b] = (uint16_t)(0x0100 | (255 - b)); break;
            }
        }
        for (int b = 'a'; b <= 'z'; b++) ASC2INT[b] = (uint16_t)b; // words that copy themselves
        for (int b = 'A'; b <= 'Z'; b++) ASC2INT[b] = (uint16_t)b;
        break;
    }
}

struct outcome {
    int32_t result = 0;
    bytes written;
    std::vector<std::string> calls;
    long source_position = 0;
    line_counters counters{};
    bool guards_intact = true;
    int single_space_calls = 0;
};

outcome run(converter_fn convert, const bytes &document, table_kind table, source_kind s, output_kind o) {
    host_streams::source in(s, document);
    host_streams::output out(o);
    recording::begin_on(out.f);
    load_table(table);
    outcome r;
    r.result = convert(in.f, out.f);
    r.single_space_calls = recording::single_space_calls();
    r.calls = recording::end();
    r.counters = line_state;
    r.source_position = ftell(in.f);
    r.written = out.bytes();
    r.guards_intact = in.guard_intact() && out.guard_intact();
    return r;
}

void expect_same(const outcome &got, const outcome &want, const std::string &what) {
    EXPECT_EQ(got.result, want.result) << what;
    EXPECT_EQ(got.written, want.written) << what;
    EXPECT_EQ(got.calls, want.calls) << what;
    EXPECT_EQ(got.source_position, want.source_position) << what;
    EXPECT_EQ(got.counters.column, want.counters.column) << what;
    EXPECT_EQ(got.counters.pending_spaces, want.counters.pending_spaces) << what;
    EXPECT_EQ(got.counters.soft_lines, want.counters.soft_lines) << what;
    EXPECT_TRUE(got.guards_intact) << what << ": a host's buffer was written past";
}

// The stream pairs every text is converted under: every source kind with a
// file output, every output kind with a file source, and small buffers of
// the host's on both sides.
struct stream_pair {
    source_kind source;
    output_kind output;
};

std::vector<stream_pair> stream_pairs() {
    std::vector<stream_pair> pairs;
    for (source_kind s : host_streams::every_source_kind) pairs.push_back({s, output_kind::file});
    for (output_kind o : host_streams::every_output_kind) {
        if (o != output_kind::file) pairs.push_back({source_kind::file, o});
    }
    pairs.push_back({source_kind::host_buffer_7, output_kind::host_buffer_5});
    pairs.push_back({source_kind::host_buffer_64, output_kind::host_buffer_64});
    pairs.push_back({source_kind::pushed_back_other, output_kind::line_buffered_64});
    return pairs;
}

std::string describe(const kind_case &k, const bytes &text, const char *where, table_kind table,
                     const stream_pair &p) {
    std::string s = std::string(k.name) + ", " + where + ", text";
    for (unsigned char c : text) s += " " + std::to_string(c);
    s += ", table " + std::to_string((int)table) + ", source " + host_streams::name_of(p.source) +
         ", output " + host_streams::name_of(p.output);
    return s;
}

// Places of a byte x in a run of text: at its start, in its middle, at its
// end, twice, right after a space, and in the middle of a run long enough
// for the sixteen-byte copy.
struct place {
    const char *name;
    bytes (*text)(unsigned char x);
};

bytes long_run(const char *left, unsigned char x, const char *right) {
    bytes t(left, left + strlen(left));
    t.push_back(x);
    t.insert(t.end(), right, right + strlen(right));
    return t;
}

const place places[] = {
    {"start", [](unsigned char x) { return bytes{x, 'A', 'b'}; }},
    {"middle", [](unsigned char x) { return bytes{'A', x, 'b'}; }},
    {"end", [](unsigned char x) { return bytes{'A', 'b', x}; }},
    {"end, before a code", [](unsigned char x) { return bytes{'A', 'b', x, 1}; }},
    {"twice", [](unsigned char x) { return bytes{'A', x, x, 'b'}; }},
    {"after a space", [](unsigned char x) { return bytes{'A', ' ', x, 'b'}; }},
    {"after a space, first", [](unsigned char x) { return bytes{' ', x, 'A'}; }},
    {"middle of a long run", [](unsigned char x) { return long_run("Abcdefghijklmnopqrstu", x, "vwxyzabcdefghijklmnopq"); }},
    {"after a space in a long run", [](unsigned char x) { return long_run("Abcdefghij klmnopqrst ", x, "uvwxyz abcdefghijklmnopq"); }},
};

class TextRuns : public testing::TestWithParam<int> {};

TEST_P(TextRuns, EveryByteAtEveryPlaceGivesWhatTheTableGives) {
    const kind_case &k = kinds[GetParam()];
    std::vector<stream_pair> pairs = stream_pairs();
    const stream_pair files = {source_kind::file, output_kind::file};
    for (const place &p : places) {
        for (int x = 0; x < 256; x++) {
            bytes text = p.text((unsigned char)x);
            bytes document = k.document(text);
            for (table_kind table : {table_kind::recording, table_kind::cp850}) {
                outcome want = run(k.reference, document, table, files.source, files.output);
                outcome got = run(k.fast, document, table, files.source, files.output);
                expect_same(got, want, describe(k, text, p.name, table, files));
            }
            outcome want = run(k.reference, document, table_kind::anything, files.source, files.output);
            for (const stream_pair &pair : pairs) {
                outcome got = run(k.fast, document, table_kind::anything, pair.source, pair.output);
                expect_same(got, want, describe(k, text, p.name, table_kind::anything, pair));
            }
            if (HasFailure()) return; // one byte's report is enough to read
        }
    }
}

// Documents of random text, spaces and codes, long enough to cross the
// streams' buffers many times.
TEST_P(TextRuns, RandomDocumentsGiveWhatTheTableGives) {
    const kind_case &k = kinds[GetParam()];
    std::vector<stream_pair> pairs = stream_pairs();
    std::mt19937 random(1234u + (unsigned)GetParam());
    for (int n = 0; n < 40; n++) {
        bytes text;
        size_t length = 1 + random() % 3000;
        for (size_t i = 0; i < length; i++) {
            unsigned r = random() % 100;
            if (r < 60) text.push_back((unsigned char)('a' + random() % 26));
            else if (r < 80) text.push_back(' ');
            else text.push_back((unsigned char)(random() % 256));
        }
        if (!k.counts_spaces) { // a text run of versions 5 and 6 ends at its first 0
            for (unsigned char &c : text) c = c == 0 ? 'z' : c;
        }
        bytes document = k.document(text);
        for (table_kind table : {table_kind::recording, table_kind::cp850, table_kind::anything}) {
            outcome want = run(k.reference, document, table, source_kind::file, output_kind::file);
            for (const stream_pair &pair : pairs) {
                outcome got = run(k.fast, document, table, pair.source, pair.output);
                expect_same(got, want, std::string(k.name) + ", random document " + std::to_string(n) +
                                           ", table " + std::to_string((int)table) + ", source " +
                                           host_streams::name_of(pair.source) + ", output " +
                                           host_streams::name_of(pair.output));
            }
        }
        if (HasFailure()) return;
    }
}

std::string kind_name(const testing::TestParamInfo<int> &info) {
    const char *names[] = {"v6", "v5", "v4", "v23_single", "v23_container"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(EveryKind, TextRuns, testing::Range(0, 5), kind_name);

// A host's line-buffered output with a small buffer of its own: the text
// must reach the stream through the C library, never past the buffer's end.
TEST(TextRunStreams, LineBufferedOutputOfTheHostsOwnKeepsItsBounds) {
    bytes text;
    while (text.size() < 3000) {
        const char *words = "the members of the club met in the old station cafe ";
        text.insert(text.end(), words, words + strlen(words));
    }
    for (const kind_case &k : kinds) {
        bytes document = k.document(text);
        outcome want = run(k.reference, document, table_kind::cp850, source_kind::file, output_kind::file);
        outcome got = run(k.fast, document, table_kind::cp850, source_kind::file, output_kind::line_buffered_64);
        expect_same(got, want, std::string(k.name) + " into a host's line-buffered 64-byte buffer");
        got = run(k.fast, document, table_kind::cp850, source_kind::file, output_kind::line_buffered);
        expect_same(got, want, std::string(k.name) + " into a line-buffered stream");
    }
}

// The promise is that of the kernel the module is bound to, this program's
// recording kernel, which makes it only when built to.
TEST(TextRunKernel, ThePromiseTakenIsTheBoundKernels) {
    EXPECT_EQ(kernel_promised.plain_single_space, recording::promises_plain_single_space);
}

// Prose, words and single spaces: with the promise no space between two words
// reaches the kernel, and without it every one does, as in the reference.
TEST(TextRunKernel, TheSpacesOfProse) {
    bytes text;
    while (text.size() < 3000) {
        const char *words = "the members of the club met in the old station cafe and";
        if (!text.empty()) text.push_back(' ');
        text.insert(text.end(), words, words + strlen(words));
    }
    int spaces = (int)std::count(text.begin(), text.end(), ' ');
    const stream_pair files = {source_kind::file, output_kind::file};
    for (const kind_case &k : kinds) {
        if (!k.counts_spaces) continue;
        bytes document = k.document(text);
        outcome want = run(k.reference, document, table_kind::cp850, files.source, files.output);
        EXPECT_EQ(want.single_space_calls, spaces) << k.name;
        for (const stream_pair &pair : stream_pairs()) {
            outcome got = run(k.fast, document, table_kind::cp850, pair.source, pair.output);
            std::string what = describe(k, {}, "prose", table_kind::cp850, pair);
            expect_same(got, want, what);
            EXPECT_EQ(got.single_space_calls, recording::promises_plain_single_space ? 0 : spaces) << what;
        }
    }
}

// A kernel whose table gives the single byte 0 for a character: that byte is
// what goes out, in a run as alone.
TEST(TextRunStreams, TableEntryOfTheSingleByteZeroIsWrittenAsIt) {
    for (const kind_case &k : kinds) {
        host_streams::output out(output_kind::file);
        host_streams::source in(source_kind::file, k.document({'A', 'B', 'A', 'B', 'B'}));
        recording::begin_on(out.f);
        ASC2INT['B'] = 0;
        k.fast(in.f, out.f);
        recording::end();
        EXPECT_EQ(out.bytes(), (bytes{'A', 0, 'A', 0, 0})) << k.name;
    }
}

} // namespace
