// columns.h - where text stands on a line, in character columns, as the
// documents showed it on their fixed-pitch screen.
//
// The stream counts its margins and tab stops in columns (docs/stream.md).
// The HTML writer and the text writer's --layout form put each character at
// the column it stood in:
//   - A tab moves to the next tab stop in force after the column it starts
//     at: a stop set by a tab-mark code, or one of the ruler's default stops
//     (column f and every i columns after it), whichever comes first. With
//     no stop after it, a tab is one column wide.
//   - A line starts at the left margin; a paragraph's continuation lines at
//     the left margin plus the secondary margin.
//   - The secondary margin code counts a tab as one column, as the stream
//     does; on screen its column is where that character stood once the
//     line's tabs are expanded.
//   - Columns go up to LAST_COLUMN, the last a tab mark can name. A margin
//     beyond it is taken at LAST_COLUMN and a stop beyond it is none, so
//     that no code can make a line start, or a tab reach, further right
//     than a ruler can hold.
#ifndef PLUMAR_WRITERS_COLUMNS_H
#define PLUMAR_WRITERS_COLUMNS_H

#include <stddef.h>
#include <stdint.h>

#include "reader/stream_reader.h"
#include "stream/codes.h"

namespace columns {

const int32_t LAST_COLUMN = 255;
const int32_t DEFAULT_RIGHT_MARGIN = START_RIGHT_MARGIN;

int32_t clamped(int64_t column); // to 0 .. LAST_COLUMN

// The tab stops in force.
struct tab_stops {
    uint32_t marks[(LAST_COLUMN + 1) / 32] = {}; // set by tab-mark codes, a bit per column
    bool ruled = false;                           // a ruler laid default stops
    int32_t first = 0, every = 0;

    // The column of the next stop after `column`, or column + 1 where there is none.
    int64_t next_after(int64_t column) const;
};

// What a line's layout is made of; all columns, clamped.
struct layout {
    int32_t left = 0;
    int32_t right = DEFAULT_RIGHT_MARGIN;
    int32_t second = 0; // continuation lines start this far right of `left`, on screen
    bool centred = false;

    bool operator==(const layout &o) const {
        return left == o.left && right == o.right && second == o.second && centred == o.centred;
    }
    bool operator!=(const layout &o) const { return !(*this == o); }
};

// One line as it is written: the screen column it has reached and the
// stream's column beside it.
struct line {
    int64_t start = 0;  // the screen column the line's text starts at
    int64_t at = 0;     // the screen column of the next character
    int64_t stream = 0; // characters and tabs so far, each one column

    // The screen column, counted from `start`, of the stream's column
    // `stream_column` on this line, from the shift of the last tab before it.
    int64_t shown(int64_t stream_column) const;

    void begin(int64_t start_column);
    void add_text(int64_t characters) {
        at += characters;
        stream += characters;
    }
    // Moves past a tab and returns its width on screen, one column or more.
    int64_t add_tab(const tab_stops &stops);

    struct shift_at {
        int64_t stream; // the stream's column just after a tab
        int64_t shift;  // how far the screen is ahead of the stream there
    };
    static const int SHIFTS = 64; // beyond, the last one is updated in place
    shift_at shifts[SHIFTS];
    int shift_count = 0;
};

// What is in force, as the layout codes leave it.
struct in_force {
    layout now;
    tab_stops stops;

    // Takes a layout code or a tab-mark code; `current` is the line it comes
    // on, for the secondary margin. False for any other event.
    bool take(const stream::event &e, const line &current);
};

} // namespace columns

#endif
