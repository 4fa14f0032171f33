// walks.cpp - the walks of version 2/3 and version 5/6 documents.
#include "formats/walks.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "formats/v23_bytes.h"
#include "formats/v5_v6_bytes.h"

static_assert(!uses_shape(V23_SINGLE, OPERANDS_SUB_CODE) && !uses_shape(V23_CONTAINER, OPERANDS_SUB_CODE),
              "the version 2/3 walk knows no sub-codes");
static_assert(!uses_shape(V56_TEXT_RUN, OPERANDS_COUNTED) && !uses_shape(V56_TEXT_RUN, OPERANDS_THROUGH) &&
                  !uses_shape(V56_TEXT_RUN, OPERANDS_RULER_LINE) && !uses_shape(V56_TEXT_RUN, OPERANDS_RULER_IF) &&
                  !uses_shape(V56_TEXT_RUN, OPERANDS_SUB_CODE),
              "a text run's codes take a fixed number of bytes");

namespace {

// The bytes a walk or a weighing must look at are control bytes, and at
// most two others in each kind: sixteen bytes at a time, those that may be
// such a byte are picked out with a few comparisons, and the table says of
// each whether it is.
struct wide_scan {
    bool usable;            // at most two bytes from 32 up to look at
    unsigned char other[2]; // those bytes; 0 (a control byte) where there are fewer
};

constexpr wide_scan wide_scan_of(const byte_table &t) {
    wide_scan w{true, {0, 0}};
    int n = 0;
    for (int b = 32; b < 256; b++) {
        if (t.alone[b] && t.kept_alone[b]) continue;
        if (n == 2) return wide_scan{false, {0, 0}};
        w.other[n++] = static_cast<unsigned char>(b);
    }
    return w;
}

constexpr wide_scan SCANS[] = {wide_scan_of(V23_SINGLE), wide_scan_of(V23_CONTAINER), wide_scan_of(V56_TEXT_RUN)};
static_assert(SCANS[0].usable && SCANS[1].usable && SCANS[2].usable, "each kind's scan takes sixteen bytes at a time");

const wide_scan &scan_for(const byte_table &t) {
    static const wide_scan none{false, {0, 0}};
    return &t == &V23_SINGLE ? SCANS[0] : &t == &V23_CONTAINER ? SCANS[1] : &t == &V56_TEXT_RUN ? SCANS[2] : none;
}

// `passes` is the table's alone or kept_alone.
inline size_t scan_bytes(const bool *passes, const unsigned char *data, size_t k, size_t length) {
    while (k < length && passes[data[k]]) k++;
    return k;
}

inline size_t scan(const wide_scan &w, const bool *passes, const unsigned char *data, size_t k, size_t length) {
#if defined(__SSE2__)
    if (w.usable) {
        const __m128i control = _mm_set1_epi8(31);
        const __m128i other0 = _mm_set1_epi8(static_cast<char>(w.other[0]));
        const __m128i other1 = _mm_set1_epi8(static_cast<char>(w.other[1]));
        while (length - k >= 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + k));
            __m128i maybe = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, control), x), // below 32
                                         _mm_or_si128(_mm_cmpeq_epi8(x, other0), _mm_cmpeq_epi8(x, other1)));
            for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(maybe)); bits != 0; bits &= bits - 1) {
                size_t at = k + static_cast<unsigned>(__builtin_ctz(bits));
                if (!passes[data[at]]) return at;
            }
            k += 16;
        }
    }
#else
    (void)w;
#endif
    return scan_bytes(passes, data, k, length);
}

} // namespace

void v23_walk::feed(const unsigned char *data, size_t length) {
    const byte_table &t = container ? V23_CONTAINER : V23_SINGLE;
    const wide_scan &w = scan_for(t);
    for (size_t k = 0; k < length && !done; k++) {
        if (phase == NORMAL && skip == 0) {
            if (weighing && position >= weighed_limit) weighing = false;
            // Weighed, once the bytes are not plain text: a run of text,
            // spaces and codes that take nothing after them counts as text,
            // up to the end of the weighing.
            if (weighing && !plain && !byte_by_byte) {
                uint64_t left = weighed_limit - position;
                size_t end = left < length - k ? k + static_cast<size_t>(left) : length;
                size_t run = scan(w, t.kept_alone, data, k, end) - k;
                weighed += run;
                since_end += run;
                if (since_end > longest_without_end) longest_without_end = since_end;
                position += run;
                k += run;
                if (k == length) return;
                if (position >= weighed_limit) weighing = false;
            }
            // Past the weighing, once the bytes are not plain text, only the
            // codes that take bytes after them or end the document matter,
            // and those that take a fixed number are passed over here.
            if (!weighing && !plain && !byte_by_byte) {
                size_t from = k;
                for (;;) {
                    k = scan(w, t.alone, data, k, length);
                    if (k == length) break;
                    const byte_meaning &m = t.of[data[k]];
                    if (m.role == ROLE_END || m.shape != OPERANDS_FIXED) break;
                    size_t end = k + 1 + m.n;
                    if (end > length) {
                        skip = end - length;
                        k = length;
                        break;
                    }
                    k = end;
                }
                position += k - from;
                if (k == length) return;
            }
        }
        if ((phase == RULER || phase == THROUGH) && skip == 0 && !plain && !byte_by_byte) { // to the byte that ends it
            const void *end = memchr(data + k, phase == RULER ? RULER_LINE_END : closing, length - k);
            size_t at = end == nullptr ? length : static_cast<size_t>(static_cast<const unsigned char *>(end) - data);
            position += at - k;
            k = at;
            if (k == length) return;
        }
        if (skip > 0 && !plain && !byte_by_byte) { // a code's bytes, as many as the chunk holds
            size_t take = length - k < skip ? length - k : static_cast<size_t>(skip);
            k += take - 1;
            position += take;
            skip -= take;
            continue;
        }
        unsigned char b = data[k];
        position++;
        if (plain) see_plain(t, b);
        if (skip > 0) {
            skip--;
            continue;
        }
        switch (phase) {
        case NORMAL: break;
        case COUNT:
            skip = b;
            phase = NORMAL;
            continue;
        case THROUGH: // the embedded code's bytes, through the closing one
            if (b == closing) phase = NORMAL;
            continue;
        case RULER: // its characters up to the end, then its tail
            if (b == RULER_LINE_END) {
                skip = RULER_LINE_TAIL;
                phase = NORMAL;
            }
            continue;
        case RULER_OPEN: // a ruler line when this byte opens one; else a code of its own
            phase = NORMAL;
            if (b == closing) {
                skip = RULER_LINE_LEAD;
                phase = RULER;
                continue;
            }
            break;
        }
        code(t, b);
    }
}

void v23_walk::code(const byte_table &t, unsigned char b) {
    const byte_meaning &m = t.of[b];
    if (m.role == ROLE_END) {
        end_code = true;
        body = position - 1;
        done = true;
        return;
    }
    if (weighing) {
        weighed++;
        if (m.role == ROLE_DROPPED) unused++;
        since_end++;
        if (since_end > longest_without_end) longest_without_end = since_end;
        if (b == V23_PARAGRAPH_END) {
            paragraph_ends++;
            since_end = 0;
        }
    }
    switch (m.shape) {
    case OPERANDS_FIXED: skip = m.n; break;
    case OPERANDS_COUNTED: phase = COUNT; break;
    case OPERANDS_THROUGH:
        phase = THROUGH;
        closing = m.n;
        break;
    case OPERANDS_RULER_LINE:
        skip = RULER_LINE_LEAD;
        phase = RULER;
        break;
    case OPERANDS_RULER_IF:
        phase = RULER_OPEN;
        closing = m.n;
        break;
    case OPERANDS_SUB_CODE: break; // none in these kinds
    }
}

void v23_walk::see_plain(const byte_table &t, unsigned char b) {
    const int cr = 13, lf = 10, tab = 9, backslash = 92;
    if (after_eof) {
        plain = false; // something after the 26
    } else if (after_cr) {
        after_cr = false;
        if (b != lf) plain = false;
    } else if (b == cr) {
        after_cr = true;
    } else if (b == V23_END_CODE) {
        after_eof = true;
    } else if (t.of[b].role == ROLE_TEXT || b == backslash) {
        characters++;
    } else if (b != lf && b != tab && t.of[b].role != ROLE_SPACE) {
        plain = false;
    }
}

void v56_walk::feed(const unsigned char *data, size_t n) {
    const wide_scan &w = scan_for(V56_TEXT_RUN);
    for (size_t k = 0; k < n && phase != FINISHED; k++) {
        if (!byte_by_byte && skip > 0 && phase != HEADER && phase != BEFORE_BODY) { // a code's bytes, a block's
            size_t take = n - k < skip ? n - k : static_cast<size_t>(skip);
            k += take - 1;
            position += take;
            skip -= take;
            continue;
        }
        if (!byte_by_byte && phase == TEXT_RUN) { // its text, and its codes with the bytes they take
            size_t from = k;
            for (;;) {
                k = scan(w, V56_TEXT_RUN.alone, data, k, n);
                if (k == n || V56_TEXT_RUN.role(data[k]) == ROLE_END) break;
                size_t end = k + 1 + V56_TEXT_RUN.of[data[k]].n;
                if (end > n) {
                    skip = end - n;
                    k = n;
                    break;
                }
                k = end;
            }
            if (k > from) any_text = true;
            position += k - from;
            if (k == n) return;
        }
        unsigned char b = data[k];
        uint64_t at = position++;
        if (phase == HEADER) {
            // The first block's length, at offsets 1 and 2; the body starts
            // right after that block, at an absolute offset.
            if (at == 1) length = b;
            if (at == 2) {
                body_start = V56_BLOCK_HEAD_BYTES + (length | static_cast<size_t>(b) << 8);
                phase = BEFORE_BODY;
            }
            continue;
        }
        if (phase == BEFORE_BODY) {
            if (at + 1 < body_start) continue;
            if (at + 1 == body_start) {
                phase = TYPE;
                continue;
            }
            phase = TYPE; // a body that starts at offset 3 starts here
        }
        if (skip > 0) {
            skip--;
            continue;
        }
        step(b);
    }
}

void v56_walk::step(unsigned char b) {
    switch (phase) {
    case TYPE:
        block = b;
        phase = LENGTH_LOW;
        break;
    case LENGTH_LOW:
        length = b;
        phase = LENGTH_HIGH;
        break;
    case LENGTH_HIGH:
        length |= static_cast<size_t>(b) << 8;
        switch (v56_block(block)) {
        case BLOCK_ENDS:
            end_block = true;
            phase = FINISHED;
            break;
        case BLOCK_TEXT_RUN: phase = TEXT_RUN; break;
        case BLOCK_SKIPPED:
            skip = length;
            phase = TYPE;
            break;
        case BLOCK_BARE: phase = TYPE; break;
        }
        break;
    case TEXT_RUN:
        if (V56_TEXT_RUN.role(b) == ROLE_END) {
            phase = TYPE;
            break;
        }
        any_text = true;
        skip = static_cast<uint64_t>(V56_TEXT_RUN.operands(b));
        break;
    default: break;
    }
}
