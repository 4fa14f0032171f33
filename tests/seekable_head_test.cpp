// The stream the host reads a pipe through: seekable within its head, and
// forward beyond it, with the data of the source at every position.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "host/files.h"

namespace {

// The byte at `position` of the source: a pattern that tells positions apart.
int byte_at(uint64_t position) { return static_cast<int>((position * 7 + position / 251) & 0xFF); }

struct seek_step {
    long to;      // fseek SEEK_SET here; -1 to read on from where it stands
    bool allowed; // whether fseek succeeds
    size_t read;  // then reads this many bytes, checking each
};

// A source of `length` bytes written into a pipe from another thread, in
// small writes so that reads come back short, as from a real pipe.
void run_steps(uint64_t length, const std::vector<seek_step> &steps) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        std::vector<unsigned char> chunk(1000);
        for (uint64_t at = 0; at < length;) {
            size_t n = 0;
            while (n < chunk.size() && at + n < length) {
                chunk[n] = static_cast<unsigned char>(byte_at(at + n));
                n++;
            }
            if (::write(ends[1], chunk.data(), n) != static_cast<ssize_t>(n)) break;
            at += n;
        }
        close(ends[1]);
    });
    FILE *source = fdopen(ends[0], "rb");
    std::string error;
    FILE *in = open_seekable_head(source, &error);
    ASSERT_NE(in, nullptr) << error;
    setvbuf(in, nullptr, _IOFBF, STREAM_BUFFER);
    long position = 0;
    for (size_t i = 0; i < steps.size(); i++) {
        const seek_step &s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        if (s.to >= 0) {
            EXPECT_EQ(fseek(in, s.to, SEEK_SET) == 0, s.allowed);
            if (!s.allowed) break;
            position = s.to;
        }
        EXPECT_EQ(ftell(in), position);
        for (size_t k = 0; k < s.read; k++, position++) {
            int c = getc(in);
            int expected = static_cast<uint64_t>(position) < length ? byte_at(static_cast<uint64_t>(position)) : EOF;
            ASSERT_EQ(c, expected) << "at " << position;
        }
    }
    fclose(in);
    // Whatever the steps left unread, the writer must be able to finish.
    std::vector<char> rest(65536);
    while (fread(rest.data(), 1, rest.size(), source) > 0) {
    }
    fclose(source);
    writer.join();
}

TEST(SeekableHead, SeeksWithinTheHeadAndForwardBeyondIt) {
    const long head = static_cast<long>(SEEKABLE_HEAD);
    const struct {
        const char *what;
        uint64_t length;
        std::vector<seek_step> steps;
    } cases[] = {
        {"the detection, then version 4's body", 1000000, {{-1, true, 7}, {0, true, 2}, {140, true, 5000}}},
        {"past the longest first block", 1000000, {{-1, true, 7}, {0, true, 7}, {head, true, 300000}}},
        {"back and forth within the head", 200000, {{60000, true, 10}, {5, true, 10}, {head - 3, true, 10}}},
        {"forward beyond the head, skipping", 1000000, {{-1, true, 7}, {500000, true, 100}, {700000, true, 100}}},
        {"back into the head once past it", 1000000, {{-1, true, 200000}, {100, false, 0}}},
        {"back past the head", 1000000, {{-1, true, 300000}, {head + 10, false, 0}}},
        {"a source shorter than its head", 1000, {{0, true, 1200}, {500, true, 600}, {2000, true, 1}}},
        {"an empty source", 0, {{-1, true, 1}, {140, true, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run_steps(c.length, c.steps);
    }
}

} // namespace
