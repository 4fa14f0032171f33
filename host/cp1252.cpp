// cp1252.cpp - Windows-1252 to Unicode and UTF-8.
#include "host/cp1252.h"

namespace {

const uint32_t REPLACEMENT = 0xFFFD;

// 128 to 159, the only bytes where Windows-1252 is not Latin-1.
const uint32_t high_controls[32] = {
    0x20AC, REPLACEMENT, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 128
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, REPLACEMENT, 0x017D, REPLACEMENT, // 136
    REPLACEMENT, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 144
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, REPLACEMENT, 0x017E, 0x0178, // 152
};

} // namespace

uint32_t cp1252_to_unicode(unsigned char b) {
    if (b >= 128 && b < 160) return high_controls[b - 128];
    return b;
}

void append_utf8(std::string &text, uint32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = REPLACEMENT;
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string cp1252_to_utf8(const std::string &text) {
    std::string utf8;
    for (char c : text) append_utf8(utf8, cp1252_to_unicode(static_cast<unsigned char>(c)));
    return utf8;
}
