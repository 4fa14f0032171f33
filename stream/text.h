// text.h - the stream's text: Windows-1252 bytes, read as Unicode and
// written as UTF-8.
//
// The reader decodes the stream's text with these, the host its catalogue's
// names, and the HTML page's title is held to the same characters.
#ifndef PLUMAR_STREAM_TEXT_H
#define PLUMAR_STREAM_TEXT_H

#include <stddef.h>
#include <stdint.h>

const uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The characters of Windows-1252 from 128 to 159, the only bytes where it is
// not Latin-1; 0 for the five it leaves undefined (129, 141, 143, 144, 157).
constexpr uint16_t WINDOWS_1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 128
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,      // 136
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 144
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, // 152
};

// The character Windows-1252 byte b stands for; U+FFFD for the five bytes it
// leaves undefined.
constexpr uint32_t windows_1252_char(unsigned char b) {
    if (b < 128 || b >= 160) return b;
    uint32_t u = WINDOWS_1252_HIGH[b - 128];
    return u != 0 ? u : REPLACEMENT_CHARACTER;
}

// Whether a text (a text file, an HTML page) may hold the character: no
// control character, no noncharacter, no surrogate.
constexpr bool text_may_hold(uint32_t u) {
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) return false;
    if (u >= 0xD800 && u <= 0xDFFF) return false;
    if (u >= 0xFDD0 && u <= 0xFDEF) return false;
    if ((u & 0xFFFE) == 0xFFFE) return false;
    return u <= 0x10FFFF;
}

// The well-formed UTF-8 sequences, by their first byte: their length and the
// range of their second byte (every later one is 80 to BF). No other byte
// starts one: C0, C1 and F5 to FF never, E0 and F0 with a second byte that
// would make them overlong, ED with one that would make a surrogate, F4 with
// one past U+10FFFF.
struct utf8_sequence {
    unsigned char first, last;
    size_t length;
    unsigned char low, high;
};
constexpr utf8_sequence UTF8_SEQUENCES[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// One character of UTF-8 text: the character, the bytes it takes, and
// whether those bytes are a well-formed sequence. Bytes that are none take
// what stands for one U+FFFD: the start of a sequence as far as it goes
// right, or one byte (the practice Unicode recommends, which Python's and
// the browsers' decoders follow).
struct utf8_char {
    uint32_t u;
    size_t used;
    bool valid;
};

// The character at p, of the `room` bytes there; in a NUL-terminated string
// room may be larger than what is left, since a NUL ends every sequence.
constexpr utf8_char read_utf8(const unsigned char *p, size_t room = SIZE_MAX) {
    uint32_t u = p[0];
    if (u < 0x80) return {u, 1, true};
    for (const utf8_sequence &q : UTF8_SEQUENCES) {
        if (u < q.first || u > q.last) continue;
        u &= 0x3Fu >> (q.length - 1);
        for (size_t k = 1; k < q.length; k++) {
            unsigned char next = k < room ? p[k] : 0;
            unsigned char low = k == 1 ? q.low : 0x80, high = k == 1 ? q.high : 0xBF;
            if (next < low || next > high) return {REPLACEMENT_CHARACTER, k, false};
            u = u << 6 | (next & 0x3Fu);
        }
        return {u, q.length, true};
    }
    return {REPLACEMENT_CHARACTER, 1, false};
}

// Writes u as UTF-8 at out (room for 4 bytes) and returns the bytes written.
// A surrogate or a value beyond U+10FFFF is written as U+FFFD.
constexpr size_t put_utf8(uint32_t u, char *out) {
    if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) u = REPLACEMENT_CHARACTER;
    if (u < 0x80) {
        out[0] = static_cast<char>(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<char>(0xC0 | (u >> 6));
        out[1] = static_cast<char>(0x80 | (u & 0x3F));
        return 2;
    }
    if (u < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (u >> 12));
        out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (u & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (u >> 18));
    out[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (u & 0x3F));
    return 4;
}

#endif
