// v4.cpp - Plumar version 4 documents.
//
// A document opens with a 140-byte header of which two bytes say what it is:
// byte 0 is 1, or else byte 1 is 20. The body runs from offset 140 to the end
// of the file; no byte ends it (26, the end of a version 2/3 document, is
// text here). It is text bytes and codes, each code followed directly by its
// operand bytes, which may hold any value, codes included.
//
// Spaces are only counted, and the run reaches the kernel just before the
// next text byte: attribute, centring, tab, backslash and escape-4 codes read
// after the spaces therefore act before them. A paragraph ends with the two
// bytes 10, 0; a soft line end (30) breaks the line only when it holds text.
// The marks, the body's start, which bytes are text and how many bytes each
// code takes are the kind's facts (formats/v4_bytes.h).
#include "converters/converters.h"
#include "formats/v4_bytes.h"
#include "frame/frame.h"
#include "frame/text_runs.h"

namespace {

// The bytes the table below writes as text (its default), and the space it
// counts: the run of them is written by text_run.
constexpr byte_classes classes = classes_of(V4_BODY);

// The operand bytes after code b.
constexpr int operands(int b) { return V4_BODY.operands(b); }
static_assert(operands(10) == 1 && operands(27) == 1 && V4_BODY.of[12].shape == OPERANDS_COUNTED,
              "the codes read below as one byte, or a count and its bytes");

// The byte after a 2: centring on, an embedded region, or a code of its own
// that the 2 only stands in front of.
void code_after_2(conv_context *ctx, int s, FILE *in, FILE *out) {
    switch (s) {
    case 2: debut_centre(&ctx->para, 1, out); break;
    case 8:                       // an embedded region: through the next soft line end and its operands
        passe_code(V4_REGION_END, in);
        fbouffe(operands(V4_REGION_END), in);
        break;
    case 10: case 24: case 27: case 29:
        unread_byte(s, in);       // a code of its own, read again by the main loop; the 2 is dropped
        break;
    default: break;               // dropped with the 2, end of input included
    }
}

// The byte after a 27; any other value is dropped with the 27.
void code_after_27(conv_context *ctx, int a, FILE *out) {
    switch (a) {
    case 34: debut_centre(&ctx->para, 1, out); break; // '"' centring on
    case 39: fin_centre(&ctx->para, out); break;      // ''' centring off
    case 40: debut_gras(&ctx->attr, 1, out); break;   // '(' bold on
    case 41: fin_gras(&ctx->attr, out); break;        // ')' bold off
    case 48: debut_soul(&ctx->attr, 1, out); break;   // '0' underline on
    case 49: fin_soul(&ctx->attr, out); break;        // '1' underline off
    case 50: debut_ind(&ctx->attr, 1, out); break;    // '2' subscript on
    case 51: debut_exp(&ctx->attr, 1, out); break;    // '3' superscript on
    case 52:                                          // '4' raised and lowered text off:
        fin_exp(&ctx->attr, out);                     // this kind has no code of its own
        fin_ind(&ctx->attr, out);                     // for subscript off
        break;
    case 53: debut_ital(&ctx->attr, 1, out); break;   // '5' italic on
    case 54: fin_ital(&ctx->attr, out); break;        // '6' italic off
    default: break;
    }
}

// The bytes 10, 0. Centring never outlasts its paragraph, so it is ended
// whether it is on or not; the spaces still pending are dropped.
void paragraph_end(conv_context *ctx, FILE *out) {
    fin_centre(&ctx->para, out);
    write_paragraph_end(out);
    line_state = line_counters{};
}

// Code 30, after its four operand bytes. On a line without text it breaks
// nothing, and the spaces counted so far stay pending for the next text.
void soft_line_end(FILE *out) {
    if (line_state.column == 0) return;
    line_state.pending_spaces = 0;
    line_state.column = 0;
    line_state.soft_lines = saturating_increment(line_state.soft_lines);
    write_line_end(out);
}

template <run_mode mode>
int32_t convert(FILE *in, FILE *out) {
    conv_context ctx;
    if (!common_setup(&ctx, in)) return REFUSED;
    text_run_table run_table;
    if (mode == TEXT_RUNS) prepare_text_run(&run_table, classes, ctx.char_table);
    pose_regle(ctx.tab_marks, out, 6, 5, ctx.para.right_margin, 1);

    int first_mark = read_byte(in);
    int second_mark = read_byte(in);
    if (first_mark != V4_FIRST_MARK && second_mark != V4_SECOND_MARK) return WRONG_VERSION;
    seek_to(V4_BODY_START, in);

    int b = read_byte(in);
    for (;;) {
        switch (b) {
        case EOF: return CONVERTED;
        case 0: case 1: break;
        case 2: code_after_2(&ctx, read_byte(in), in, out); break;
        case 3: case 4: break;
        case 5: fin_centre(&ctx.para, out); break;
        case 9: write_tab(out); break;
        case 10:                                     // its operand: 0 for a paragraph end
            if (read_byte(in) == 0) paragraph_end(&ctx, out); // any other byte is dropped with the 10
            break;
        case 11: fbouffe(operands(11), in); break;
        case 12: fbouffe(read_byte(in), in); break;  // a count byte; at the end of input -1, nothing
        case 16: fbouffe(operands(16), in); break;
        case 17: break;
        case 23: drop_bytes(operands(23), in); break;
        case 24: drop_bytes(operands(24), in); break;
        case 25: drop_bytes(operands(25), in); break;
        case 27: code_after_27(&ctx, read_byte(in), out); break; // its operand is the code
        case 28: drop_bytes(operands(28), in); break;
        case 29: fbouffe(operands(29), in); break;
        case 30:
            fbouffe(operands(30), in);
            soft_line_end(out);
            break;
        case 32: count_space(&ctx, out); break;
        case 35: passe_code(V4_BODY.closing(35), in); break; // '#' an embedded code, through its closing '#'
        case 92: write_escaped_backslash(out); break;
        case 254: write_escape_4(out); break;
        default: // 6 to 8, 13 to 15, 18 to 22, 26, 31, 33, 34, 36 to 91, 93 to 253, 255: emit_text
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

extern "C" int32_t convert_v4(FILE *in, FILE *out) { return convert_locked(convert<TEXT_RUNS>, in, out); }

int32_t convert_v4_reference(FILE *in, FILE *out) { return convert_locked(convert<BYTE_BY_BYTE>, in, out); }
