// v23_ruler.cpp - the ruler lines of Plumar version 2/3 documents.
//
// Single files and container files carry their margins and tab stops in
// ruler lines. After its opener a ruler line is two bytes not looked at, then
// one character per column from column 0: '!' a tab stop, '-' no tab stop,
// 'G' the left margin, 'D' the right margin, anything else a filler that only
// takes its column. A 13 ends the line, and two bytes not looked at follow it.
//
// The tab marks carry the stops of the earlier ruler lines of the same
// conversion, and the kernel holds the margins in force, so a ruler line
// writes only what it changes: a tab-mark code for each stop added or
// removed, a kernel call for each margin moved. Columns beyond the line's end
// keep their marks.
#include "converters/converters.h"
#include "formats/v23_bytes.h"
#include "frame/frame.h"

namespace {

// A tab-mark code carries its column in one byte, and tab_marks ends at 256:
// a '!' or '-' from this column on changes nothing and writes nothing.
const int32_t first_column_without_mark = 256;

// The tab stop at `column` is set: written before the entry changes.
void tab_stop(int32_t *tab_marks, int32_t column, FILE *out) {
    if (column >= first_column_without_mark || tab_marks[column] != 0) return;
    write_tab_mark_set(column, out);
    tab_marks[column] = 1;
}

// The tab stop at `column` is cleared; the code carries the mark it held.
void no_tab_stop(int32_t *tab_marks, int32_t column, FILE *out) {
    if (column >= first_column_without_mark || tab_marks[column] == 0) return;
    write_tab_mark_clear(tab_marks[column], column, out);
    tab_marks[column] = 0;
}

} // namespace

void read_ruler_line(para_record *para, int32_t *tab_marks, FILE *in, FILE *out) {
    drop_bytes(RULER_LINE_LEAD, in);
    // The ruler column saturates: a line of more than two thousand million
    // bytes leaves its later characters all at the last column.
    for (int32_t column = 0;; column = saturating_increment(column)) {
        int b = read_byte(in);
        switch (b) {
        case EOF: return; // the converter's next read finds the end too
        case RULER_LINE_END: // 13
            drop_bytes(RULER_LINE_TAIL, in);
            return;
        case 33: tab_stop(tab_marks, column, out); break;    // '!'
        case 45: no_tab_stop(tab_marks, column, out); break; // '-'
        case 68:                                             // 'D' right margin
            // The kernel's record, read at each mark: a second 'D' of the
            // line is compared with the margin the first one set.
            if (column != para->right_margin) pose_marge_d(para, column, out);
            break;
        case 71: // 'G' left margin
            if (column != para->left_margin) pose_marge_g(para, column, out);
            break;
        default: break; // a filler
        }
    }
}
