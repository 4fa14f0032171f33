// document_common.cpp - what the RTF, ODT and DOCX writers share.
#include "writers/document_writers.h"

#include <string.h>

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#endif

#include "stream/text.h"
#include "writers/document_model.h"
#include "writers/form_writers.h"

const char DOCUMENT_DEFAULT_FONT[] = "DejaVu Sans Mono";

namespace document {

page_geometry page_of(const conversion_options &options) {
    // A4 is 210 x 297 mm, Letter 8.5 x 11 in; margins of 2 cm (1134 twips).
    if (options.page == page_size::letter) return {12240, 15840, 1134};
    return {11906, 16838, 1134};
}

// A word processor measures text at its own device's resolution and may
// round each character up: a line as long as its margin gets half a column
// to spare.
const int64_t RIGHT_SLACK = COLUMN_TWIPS / 2;

paragraph_edges edges_of(const paragraph_props &p, const page_geometry &page) {
    int64_t content_left = int64_t{p.left} + p.hanging;
    bool bounded = p.right > content_left;
    paragraph_edges e;
    e.left = content_left * COLUMN_TWIPS;
    e.first = -int64_t{p.hanging} * COLUMN_TWIPS;
    e.right = bounded ? page.text_width() - font_metrics::width_twips_up(p.right, DEFAULT_SIZE) - RIGHT_SLACK : 0;
    if (p.own_lines && !p.centred && e.right > -page.margin) e.right = -page.margin;
    e.last_stop = bounded ? p.right : columns::LAST_COLUMN;
    return e;
}

const char *font_refusal(const char *font, bool rtf) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(font);
    while (*p != 0) {
        utf8_char c = read_utf8(p);
        if (!c.valid || !text_may_hold(c.u)) return "a font's name is UTF-8 text without control characters";
        if (rtf && c.u == ';') return "an RTF font table ends a font's name at ';'";
        p += c.used;
    }
    return nullptr;
}

const char *font_of(const conversion_options &options, bool rtf) {
    const char *font = options.font.c_str();
    bool usable = font[0] != 0 && font_refusal(font, rtf) == nullptr;
    return usable ? font : DOCUMENT_DEFAULT_FONT;
}

size_t format_int(int64_t n, char *out) {
    char digits[20];
    size_t k = 0;
    uint64_t u = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    do {
        digits[k++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    size_t used = 0;
    if (n < 0) out[used++] = '-';
    while (k > 0) out[used++] = digits[--k];
    return used;
}

void text_piece::add(const char *s) {
    size_t n = strlen(s);
    if (n > sizeof data - used) n = sizeof data - used; // never: a paragraph's properties are far shorter
    memcpy(data + used, s, n);
    used += n;
}

void text_piece::add_int(int64_t n) {
    char s[24];
    size_t k = format_int(n, s);
    s[k] = 0;
    add(s);
}

void format_points(int64_t twips, char *out, size_t room) {
    const char *sign = twips < 0 ? "-" : "";
    int64_t t = twips < 0 ? -twips : twips;
    // Twips are twentieths of a point: two decimals at most.
    int64_t whole = t / 20, hundredths = t % 20 * 5;
    if (hundredths == 0) {
        snprintf(out, room, "%s%lldpt", sign, static_cast<long long>(whole));
    } else if (hundredths % 10 == 0) {
        snprintf(out, room, "%s%lld.%lldpt", sign, static_cast<long long>(whole), static_cast<long long>(hundredths / 10));
    } else {
        snprintf(out, room, "%s%lld.%02lldpt", sign, static_cast<long long>(whole), static_cast<long long>(hundredths));
    }
}

// The entity of a character that markup (HTML, XML) gives a meaning, or null.
const char *entity_of(char c) {
    switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
    }
}

// How many of the n bytes at s come before the first that has an entity:
// sixteen at a time, the last sixteen read again from where they start when
// n is not a multiple of sixteen, and a shorter text byte by byte.
size_t plain_bytes(const char *s, size_t n) {
#if defined(__SSE2__) && defined(__GNUC__)
    if (n >= 16) {
        // '&' and '\'' are the bytes that are 0x27 with bit 0 set, '<' and
        // '>' those that are 0x3E with bit 1 set; '"' is itself.
        const __m128i bit0 = _mm_set1_epi8(1), amp_apos = _mm_set1_epi8(0x27);
        const __m128i bit1 = _mm_set1_epi8(2), lt_gt = _mm_set1_epi8(0x3E), quot = _mm_set1_epi8('"');
        for (size_t i = 0;; i += 16) {
            size_t at = i + 16 <= n ? i : n - 16; // the last sixteen
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at));
            __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, bit0), amp_apos),
                                                    _mm_cmpeq_epi8(_mm_or_si128(v, bit1), lt_gt)),
                                       _mm_cmpeq_epi8(v, quot));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)) >> (i - at); // counted from i
            if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
            if (at + 16 == n) return n;
        }
    }
#endif
    size_t i = 0;
    while (i < n && entity_of(s[i]) == nullptr) i++;
    return i;
}

void put_xml(output_buffer &out, const char *s, size_t n) {
    for (;;) {
        size_t plain = plain_bytes(s, n);
        out.put(s, plain);
        if (plain == n) return;
        out.put_str(entity_of(s[plain]));
        s += plain + 1;
        n -= plain + 1;
    }
}

void put_xml(FILE *out, const char *s, size_t n) {
    for (;;) {
        size_t plain = plain_bytes(s, n);
        put_bytes(s, plain, out);
        if (plain == n) return;
        put(entity_of(s[plain]), out);
        s += plain + 1;
        n -= plain + 1;
    }
}

} // namespace document
