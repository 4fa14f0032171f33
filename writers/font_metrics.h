// font_metrics.h - how wide the documents' font sets a character.
//
// The word processor forms set every document in a monospace font and count
// a column as one of its characters. The default font, DejaVu Sans Mono,
// advances 1233 of its 2048 units an em: at 12 points 144.49 twips (a twip is
// a twentieth of a point), a little more than the 0.6 em (144 twips) of a
// typewriter's pitch. A writer that can measure the font it sets reads the
// advance from the font; the others use this one.
#ifndef PLUMAR_WRITERS_FONT_METRICS_H
#define PLUMAR_WRITERS_FONT_METRICS_H

#include <stdint.h>

namespace font_metrics {

const int32_t DEFAULT_FONT_ADVANCE = 1233; // font units, of
const int32_t DEFAULT_FONT_UNITS_PER_EM = 2048;

// How wide `characters` of the default font are at `points`, in twips:
// rounded down, and rounded up.
constexpr int64_t width_twips_down(int64_t characters, int32_t points) {
    return characters * points * 20 * DEFAULT_FONT_ADVANCE / DEFAULT_FONT_UNITS_PER_EM;
}
constexpr int64_t width_twips_up(int64_t characters, int32_t points) {
    return (characters * points * 20 * DEFAULT_FONT_ADVANCE + DEFAULT_FONT_UNITS_PER_EM - 1) /
           DEFAULT_FONT_UNITS_PER_EM;
}

} // namespace font_metrics

#endif
