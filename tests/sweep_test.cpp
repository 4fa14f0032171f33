// Every prefix of every sample through every converter, its own kind and the
// wrong ones, with our kernel: each conversion ends with 0 or -1 and nothing
// worse happens (the sanitizer build runs this too).
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <plumar/plumar.h>

#include "converters/converters.h"

namespace {

// A file that cannot be opened gives an empty vector, not an error; the tests that sweep lengths
// or buffers assert that it is not empty, so they cannot pass on nothing.
std::vector<unsigned char> read_sample(const std::string &name) {
    std::ifstream f(std::string(PLUMAR_SAMPLES_DIR) + "/" + name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct converter_entry {
    const char *name;
    converter_fn convert;
};

const converter_entry converters[] = {
    {"v6", convert_v6},
    {"v5", convert_v5},
    {"v4", convert_v4},
    {"v23 single", convert_v23_single},
    {"v23 container", convert_v23_container},
};

// Lengths run from 0 to the whole size inclusive, so a sample of N bytes makes N + 1 documents,
// each put through the five converters. One pair of streams serves them all.
TEST(Sweep, EveryPrefixOfEverySampleThroughEveryConverter) {
    const char *samples[] = {"report-v6.doc", "memo-v5.doc", "letter-v4.doc", "notes-v23.bat",
                             "chapters-v23.lig"};
    FILE *in = tmpfile();
    FILE *out = fopen("/dev/null", "wb");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    for (const char *sample : samples) {
        std::vector<unsigned char> bytes = read_sample(sample);
        ASSERT_FALSE(bytes.empty()) << sample;
        for (size_t length = 0; length <= bytes.size(); length++) {
            for (const converter_entry &c : converters) {
                // The file still holds the previous document, and the position is wherever the
                // last conversion stopped. Without the truncation a new sample's short prefixes
                // would be followed by old bytes; without the rewind the write would start in the
                // wrong place.
                ASSERT_EQ(ftruncate(fileno(in), 0), 0);
                rewind(in);
                fwrite(bytes.data(), 1, length, in);
                fflush(in);
                // C requires a reposition between writing a stream and reading it, and the
                // converter must begin at the first byte.
                rewind(in);
                int32_t result = c.convert(in, out);
                // A wrong kind may accept or refuse a prefix, so both results pass; the message
                // gives the sample, cut and converter needed to repeat a failure.
                ASSERT_TRUE(result == 0 || result == -1)
                    << sample << " cut at " << length << " through " << c.name << ": " << result;
            }
        }
    }
    fclose(in);
    fclose(out);
}

// Covers the kinds whose header can be refused; versions 2/3 have no such test to pass.
TEST(Sweep, EachSampleIsTakenByItsOwnKind) {
    const std::pair<const char *, converter_fn> own[] = {
        {"report-v6.doc", convert_v6}, {"memo-v5.doc", convert_v5}, {"letter-v4.doc", convert_v4}};
    for (auto [sample, convert] : own) {
        std::vector<unsigned char> bytes = read_sample(sample);
        FILE *in = tmpfile();
        FILE *out = tmpfile();
        fwrite(bytes.data(), 1, bytes.size(), in);
        rewind(in);
        EXPECT_EQ(convert(in, out), 0) << sample;
        // The output is not rewound, so its position shows whether anything was written; a result
        // of 0 alone would not.
        EXPECT_GT(ftell(out), 0) << sample;
        fclose(in);
        fclose(out);
    }
}

// The text runs copy straight between the streams' buffers while both have
// bytes or room: with buffers of a few bytes each, every run crosses their
// ends at every place, and the output is the same as with the usual ones.
std::vector<unsigned char> convert_with_buffers(converter_fn convert, const std::vector<unsigned char> &bytes,
                                                size_t in_size, size_t out_size) {
    FILE *in = tmpfile();
    FILE *out = tmpfile();
    // The streams use this memory until they are closed, so the vectors must outlive both fclose
    // calls.
    std::vector<char> in_buffer(in_size), out_buffer(out_size);
    // setvbuf has to come before any other operation on the stream. A size of 0 skips it and
    // leaves the C library's own buffer, which is how the expected output is made.
    if (in_size != 0) setvbuf(in, in_buffer.data(), _IOFBF, in_size);
    if (out_size != 0) setvbuf(out, out_buffer.data(), _IOFBF, out_size);
    fwrite(bytes.data(), 1, bytes.size(), in);
    rewind(in);
    convert(in, out);
    // Flushes what is still in the small buffer and turns the stream from writing to reading.
    rewind(out);
    std::vector<unsigned char> written;
    // The int keeps a byte 255 apart from EOF; the cast comes only after the test.
    for (int c = getc(out); c != EOF; c = getc(out)) written.push_back((unsigned char)c);
    fclose(in);
    fclose(out);
    return written;
}

TEST(Sweep, SmallBuffersGiveTheSameOutput) {
    const std::pair<const char *, converter_fn> own[] = {
        {"report-v6.doc", convert_v6}, {"memo-v5.doc", convert_v5}, {"letter-v4.doc", convert_v4},
        {"notes-v23.bat", convert_v23_single}, {"chapters-v23.lig", convert_v23_container}};
    for (auto [sample, convert] : own) {
        std::vector<unsigned char> bytes = read_sample(sample);
        std::vector<unsigned char> expected = convert_with_buffers(convert, bytes, 0, 0);
        ASSERT_FALSE(expected.empty()) << sample;
        // Tries 81 pairs of sizes for each sample. Varying the two separately makes the source run
        // dry and the output fill up at different points of the same run.
        for (size_t in_size = 1; in_size <= 9; in_size++) {
            for (size_t out_size = 1; out_size <= 9; out_size++) {
                // An EXPECT, so one failing pair does not hide the others: the pattern of failing
                // sizes helps to tell which side's edge is mishandled.
                EXPECT_EQ(convert_with_buffers(convert, bytes, in_size, out_size), expected)
                    << sample << ", buffers of " << in_size << " and " << out_size << " bytes";
            }
        }
    }
}

} // namespace
