// v23_container.cpp - Plumar version 2/3 container files.
//
// A container file is read as one stream of text bytes and codes with no
// header, ended by a 26 or by the end of the file. It shares with single files
// the escape codes, the page break, the counting of spaces, the embedded code,
// the backslash and the ruler lines, and differs in these: a ruler line opens
// with 2 and 39; a 2 followed by anything else marks the secondary margin of
// the paragraph at the current column; 10 breaks the line; 13 ends the
// paragraph and its secondary margin, with two bytes after it; 169 is a colon
// escape and a line end; 230 stands for '('; 141 is text. Which bytes are
// text, how many bytes each code takes, the ruler line's opener and the end
// code are the kind's facts (formats/v23_bytes.h).
#include "converters/converters.h"
#include "converters/v23.h"
#include "formats/v23_bytes.h"
#include "frame/frame.h"
#include "frame/text_runs.h"

namespace {

// The bytes the table below writes as text, and the space it counts: the
// run of them is written by text_run.
constexpr byte_classes classes = classes_of(V23_CONTAINER);

// The operand bytes after code b.
constexpr int operands(int b) { return V23_CONTAINER.operands(b); }
static_assert(operands(27) == 1, "an escape code's one byte is read by escape_code_v23");
static_assert(V23_CONTAINER.of[2].shape == OPERANDS_RULER_IF, "a 2 opens a ruler line only with the byte after it");

// 2: a ruler line when 39 follows, otherwise a secondary-margin mark at the
// column the pending spaces lead to, whose next byte is read again.
void ruler_or_second_margin(conv_context *ctx, FILE *in, FILE *out) {
    flush_spaces(ctx, out);
    int n = read_byte(in);
    if (n == CONTAINER_RULER_OPENER) { // 39
        read_ruler_line(&ctx->para, ctx->tab_marks, in, out);
        return;
    }
    unread_byte(n, in);
    pose_marge2_g(&ctx->para, ctx->para.second_margin, line_state.column, out);
}

// 10: one byte follows; the spaces that begin the next line are never
// written, and neither are the ones pending before the break.
void line_break(FILE *in, FILE *out) {
    write_line_end(out);
    line_state.pending_spaces = 0;
    line_state.column = 0;
    drop_bytes(operands(10), in);
    fbouffe_verif(0, 32, in);
}

// 13: the secondary margin ends with the paragraph, and two bytes follow.
void paragraph_end(conv_context *ctx, FILE *in, FILE *out) {
    if (ctx->para.second_margin != 0) fin_marge2(&ctx->para, out);
    write_paragraph_end(out);
    line_state = line_counters{}; // the pending spaces are dropped
    drop_bytes(operands(V23_PARAGRAPH_END), in);
}

// 169: two bytes and the spaces of the next line follow. The line counters
// are left as they were, the spaces pending before the 169 included.
void colon_line_end(FILE *in, FILE *out) {
    write_colon_escape(out);
    write_line_end(out);
    drop_bytes(operands(169), in);
    fbouffe_verif(0, 32, in);
}

template <run_mode mode>
int32_t convert_container_file(FILE *in, FILE *out) {
    conv_context ctx;
    if (!common_setup(&ctx, in)) return REFUSED;
    text_run_table run_table;
    if (mode == TEXT_RUNS) prepare_text_run(&run_table, classes, ctx.char_table);

    int b = read_byte(in);
    for (;;) {
        switch (b) {
        case EOF: return CONVERTED;
        case 0: case 1: break;
        case 2: ruler_or_second_margin(&ctx, in, out); break;
        case 3: case 4: case 5: case 6: case 7: case 8: case 9: break;
        case 10: line_break(in, out); break;
        case 11: case 12: break;
        case V23_PARAGRAPH_END: paragraph_end(&ctx, in, out); break;
        case 14: case 15: case 16: case 17: case 18: case 19: case 20: case 21: case 22:
        case 23: case 24: break;
        case 25: page_break_v23(out); break;
        case V23_END_CODE: return CONVERTED; // the end of the document
        case 27: escape_code_v23(&ctx, in, out); break;
        case 28: case 29: case 30: case 31: break;
        case 32: count_space(&ctx, out); break;
        case 35: passe_code(V23_CONTAINER.closing(35), in); break; // '#' embedded code
        case 92: write_escaped_backslash(out); break; // spaces stay pending
        case 169: colon_line_end(in, out); break;     // 0xA9
        case 230: // 0xE6 stands for '(': the text byte 40
            // Taken at once rather than pushed back for the next read: a byte
            // pushed back that is not the one read costs the C library a heap
            // buffer, and a conversion allocates nothing.
            emit_text(&ctx, 40, out);
            break;
        default: // 33, 34, 36 to 91, 93 to 168, 170 to 229, 231 to 255: emit_text
            if (mode == BYTE_BY_BYTE) {
                emit_text(&ctx, b, out);
                break;
            }
            b = text_run<true>(&ctx, run_table, b, in, out); // and the text after it
            continue;
        }
        b = read_byte(in);
    }
}

} // namespace

extern "C" int32_t convert_v23_container(FILE *in, FILE *out) {
    return convert_locked(convert_container_file<TEXT_RUNS>, in, out);
}

int32_t convert_v23_container_reference(FILE *in, FILE *out) {
    return convert_locked(convert_container_file<BYTE_BY_BYTE>, in, out);
}
