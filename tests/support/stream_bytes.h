// stream_bytes.h - streams for the reader's and the writers' tests.
#ifndef PLUMAR_TESTS_STREAM_BYTES_H
#define PLUMAR_TESTS_STREAM_BYTES_H

#include <stdio.h>
#include <stdlib.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace test_stream {

// Bytes given as numbers and strings, in order: {"ab", {92, 'S', 0, 24}, "c"}.
struct piece {
    std::string bytes;
    piece(const char *s) : bytes(s) {}
    piece(std::string s) : bytes(std::move(s)) {}
    piece(std::initializer_list<int> values) {
        for (int v : values) bytes += static_cast<char>(static_cast<unsigned char>(v));
    }
};

inline std::string bytes_of(std::initializer_list<piece> pieces) {
    std::string s;
    for (const piece &p : pieces) s += p.bytes;
    return s;
}

// A file standing at its start, holding `bytes`.
inline FILE *file_holding(const std::string &bytes) {
    FILE *f = tmpfile();
    if (f == nullptr) abort();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
}

// An output stream whose bytes `take` returns.
struct memory_output {
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    memory_output() = default;
    memory_output(const memory_output &) = delete;
    memory_output &operator=(const memory_output &) = delete;
    ~memory_output() {
        fclose(out);
        free(buffer);
    }
    std::string take() {
        fflush(out);
        return std::string(buffer, size);
    }
    // The bytes written since the last call, as numbers.
    std::vector<int> take_new() {
        fflush(out);
        std::vector<int> values(reinterpret_cast<unsigned char *>(buffer) + taken,
                                reinterpret_cast<unsigned char *>(buffer) + size);
        taken = size;
        return values;
    }

  private:
    size_t taken = 0;
};

} // namespace test_stream

#endif
