// columns.cpp - tab stops, margins and the columns of a line.
#include "writers/columns.h"

namespace columns {

using stream::event;
using stream::event_kind;

// Compares in 64 bits before narrowing, so a large sum cannot wrap: 300 gives 255 and -5 gives 0.
int32_t clamped(int64_t column) {
    return column < 0 ? 0 : column > LAST_COLUMN ? LAST_COLUMN : static_cast<int32_t>(column);
}

namespace {

int lowest_bit(uint32_t bits) { // bits is not 0
#if defined(__GNUC__)
    return __builtin_ctz(bits);
#else
    int i = 0;
    while ((bits & 1u) == 0) {
        bits >>= 1;
        i++;
    }
    return i;
#endif
}

} // namespace

// Takes the nearer of the next mark and the next ruler stop. From column 8, with a mark at 10 and
// a ruler of first 8, every 8, the ruler offers 16 and the mark wins with 10.
int64_t tab_stops::next_after(int64_t column) const {
    int64_t next = LAST_COLUMN + 1; // none yet
    int64_t from = column < 0 ? 0 : column + 1;
    if (from <= LAST_COLUMN) { // the marks, a word of 32 columns at a time
        int word = static_cast<int>(from / 32);
        // Drops the marks before `from` in its own word; the words after it are taken whole.
        uint32_t bits = marks[word] & (~0u << (from % 32));
        for (;;) {
            if (bits != 0) {
                next = int64_t{word} * 32 + lowest_bit(bits);
                break;
            }
            if (++word == (LAST_COLUMN + 1) / 32) break;
            bits = marks[word];
        }
    }
    if (ruled) {
        int64_t stop = first;
        // Without a positive interval the ruler has only its first stop, and the division is
        // avoided.
        if (column >= first) stop = every > 0 ? first + ((column - first) / every + 1) * int64_t{every} : next;
        if (stop < next) next = stop;
    }
    return next <= LAST_COLUMN ? next : column + 1;
}

void line::begin(int64_t start_column) {
    start = start_column;
    at = start_column;
    stream = 0;
    shift_count = 0;
}

// With start 0 and 3 characters written, a stop at 8 gives width 5; the stream is then at 4, the
// screen at 8, and the shift recorded is 4.
int64_t line::add_tab(const tab_stops &stops) {
    int64_t width = stops.next_after(at) - at;
    at += width;
    stream += 1;
    shift_at s = {stream, at - start - stream};
    if (shift_count < SHIFTS) {
        shifts[shift_count++] = s;
    } else {
        shifts[SHIFTS - 1] = s;
    }
    return width;
}

// The shifts lie in stream order, so the last one not past the column applies: after that tab,
// column 4 shows at 8 while column 2 stays at 2.
int64_t line::shown(int64_t stream_column) const {
    int64_t shift = 0;
    for (int i = 0; i < shift_count && shifts[i].stream <= stream_column; i++) shift = shifts[i].shift;
    return stream_column + shift;
}

bool in_force::take(const event &e, const line &current) {
    switch (e.kind) {
    case event_kind::centring_on: now.centred = true; return true;
    case event_kind::centring_off: now.centred = false; return true;
    case event_kind::left_margin: now.left = clamped(e.a); return true;
    case event_kind::right_margin: now.right = clamped(e.a); return true;
    case event_kind::secondary_margin: now.second = clamped(current.shown(e.a)); return true;
    case event_kind::secondary_margin_end: now.second = 0; return true;
    case event_kind::ruler:
        stops.ruled = true;
        stops.first = e.a; // a stop past LAST_COLUMN is none
        stops.every = e.b;
        now.right = clamped(e.c);
        return true;
    case event_kind::tab_mark_set:
    case event_kind::tab_mark_clear: {
        int32_t c = clamped(e.b); // the code's column is one byte: always in range
        uint32_t bit = 1u << (c % 32);
        if (e.kind == event_kind::tab_mark_set) {
            stops.marks[c / 32] |= bit;
        } else {
            stops.marks[c / 32] &= ~bit;
        }
        return true;
    }
    default: return false;
    }
}

} // namespace columns
