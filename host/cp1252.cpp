// cp1252.cpp - Windows-1252 to Unicode and UTF-8, as the reader decodes the
// stream's text (stream/text.h).
#include "host/host.h"

#include "stream/text.h"

uint32_t cp1252_to_unicode(unsigned char b) { return windows_1252_char(b); }

void append_utf8(std::string &text, uint32_t c) {
    char bytes[4];
    text.append(bytes, put_utf8(c, bytes));
}

std::string cp1252_to_utf8(const std::string &text) {
    std::string utf8;
    for (char c : text) append_utf8(utf8, cp1252_to_unicode(static_cast<unsigned char>(c)));
    return utf8;
}
