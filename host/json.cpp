// json.cpp - strings and names as JSON writes them, for the manifest,
// identify --json and the web page.
#include "host/host.h"

#include <stdio.h>

#include "stream/text.h"

namespace {

// The UTF-8 character at s[i]: a well-formed sequence, or the bytes that
// stand for one U+FFFD.
utf8_char utf8_at(const std::string &s, size_t i) {
    return read_utf8(reinterpret_cast<const unsigned char *>(s.data()) + i, s.size() - i);
}

// Goes character by character, each step as long as the decoder says, and stops at the first
// malformed one. An empty string passes.
bool is_utf8(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        utf8_char c = utf8_at(s, i);
        if (!c.valid) return false;
        i += c.used;
    }
    return true;
}

} // namespace

std::string json_string(const std::string &s) {
    std::string q = "\"";
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        utf8_char c = utf8_at(s, i);
        size_t n = c.used;
        // Malformed bytes cannot stand in JSON text as they are; each group the decoder reports
        // becomes one U+FFFD.
        if (!c.valid) {
            q += "\\ufffd";
            i += n;
            continue;
        }
        if (b == '"' || b == '\\') {
            q += '\\';
            q += static_cast<char>(b);
        } else if (b == '\n') {
            q += "\\n";
        } else if (b == '\t') {
            q += "\\t";
        } else if (b < 0x20 || b == 0x7F) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", b);
            q += escape;
        } else {
            q.append(s, i, n);
        }
        i += n;
    }
    return q + "\"";
}

std::string json_name(const std::string &key, const std::string &name) {
    std::string fields = json_string(key) + ":" + json_string(name) + "," + json_string(key + "_bytes") + ":";
    if (is_utf8(name)) return fields + "null";
    static const char HEX[] = "0123456789abcdef";
    std::string hex;
    for (char c : name) {
        unsigned char b = static_cast<unsigned char>(c);
        hex += HEX[b >> 4];
        hex += HEX[b & 15];
    }
    return fields + "\"" + hex + "\"";
}
