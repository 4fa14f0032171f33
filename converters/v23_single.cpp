// v23_single.cpp - Plumar version 2/3 single files.
//
// A single file is a stream of text bytes and codes with no header, ended by
// a 26 or by the end of the file. Spaces are counted and reach the kernel
// just before the next text byte or escape code. A 2 opens a ruler line, a 27
// an escape code, a 35 an embedded code that the kernel skips. A 13 ends a
// paragraph; a 141 is a soft line end, and when the continuation line starts
// with spaces the spaces are dropped and, at the first soft line end of a
// paragraph that is not yet indented, the kernel indents the continuation
// lines (recul). Which bytes are text, how many bytes each code takes and the
// end code are the kind's facts (formats/v23_bytes.h).
#include "converters/converters.h"
#include "converters/v23.h"
#include "formats/v23_bytes.h"
#include "frame/frame.h"
#include "frame/text_runs.h"

namespace {

// The bytes the table below writes as text, and the space it counts: the
// run of them is written by text_run.
constexpr byte_classes classes = classes_of(V23_SINGLE);

// The operand bytes after code b.
constexpr int operands(int b) { return V23_SINGLE.operands(b); }
static_assert(operands(27) == 1, "an escape code's one byte is read by escape_code_v23");

// What recul is handed as the way back to the start of the line.
const char recul_text[] = {13, 0};

// 13: the paragraph's indentation ends with it, and one byte follows.
void paragraph_end(conv_context *ctx, FILE *in, FILE *out) {
    if (ctx->para.indent_flag != 0) fin_marge2(&ctx->para, out);
    write_paragraph_end(out);
    line_state = line_counters{}; // the pending spaces are dropped
    drop_bytes(operands(V23_PARAGRAPH_END), in);
}

// 141: two bytes follow; the spaces that begin the continuation line are
// never written.
void soft_line_end(conv_context *ctx, FILE *in, FILE *out) {
    line_state.soft_lines = saturating_increment(line_state.soft_lines);
    line_state.pending_spaces = 0;
    line_state.column = 0;
    drop_bytes(operands(141), in);
    write_line_end(out);
    int n = read_byte(in);
    if (n != 32) {
        unread_byte(n, in);
        return;
    }
    if (ctx->para.indent_flag == 0 && line_state.soft_lines == 1)
        recul(&ctx->para, out, recul_text, avance_marge2, 1, 0);
    fbouffe_verif(0, 32, in);
}

template <run_mode mode>
int32_t convert_single_file(FILE *in, FILE *out) {
    conv_context ctx;
    if (!common_setup(&ctx, in)) return REFUSED;
    text_run_table run_table;
    if (mode == TEXT_RUNS) prepare_text_run(&run_table, classes, ctx.char_table);

    int b = read_byte(in);
    for (;;) {
        switch (b) {
        case EOF: return CONVERTED;
        case 0: case 1: break;
        case 2: read_ruler_line(&ctx.para, ctx.tab_marks, in, out); break; // spaces stay pending
        case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: break;
        case V23_PARAGRAPH_END: paragraph_end(&ctx, in, out); break;
        case 14: case 15: case 16: case 17: case 18: case 19: case 20: case 21: case 22:
        case 23: case 24: break;
        case 25: page_break_v23(out); break;
        case V23_END_CODE: return CONVERTED; // the end of the document
        case 27: escape_code_v23(&ctx, in, out); break;
        case 28: case 29: case 30: case 31: break;
        case 32: count_space(&ctx, out); break;
        case 35: passe_code(V23_SINGLE.closing(35), in); break; // '#' embedded code
        case 92: write_escaped_backslash(out); break;     // spaces stay pending
        case 141: soft_line_end(&ctx, in, out); break;    // 0x8D
        case 169: write_colon_escape(out); break;         // 0xA9, spaces stay pending
        default: // 33, 34, 36 to 91, 93 to 140, 142 to 168, 170 to 255: emit_text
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

extern "C" int32_t convert_v23_single(FILE *in, FILE *out) {
    return convert_locked(convert_single_file<TEXT_RUNS>, in, out);
}

int32_t convert_v23_single_reference(FILE *in, FILE *out) {
    return convert_locked(convert_single_file<BYTE_BY_BYTE>, in, out);
}
