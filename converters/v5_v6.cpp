// v5_v6.cpp - Plumar version 5 and version 6 documents.
//
// A document is a sequence of blocks: a type byte, a 16-bit little-endian
// length, then content. The first block (type 1) is the header; its content
// holds the version word at content bytes 2 and 3, and the body starts right
// after it, at offset length + 3. In the body, blocks of types 1 to 9 and 11
// to 15 are skipped by their length, a text block (10) holds one text run
// closed by 0 (its length is not used), the end block (0) ends the document,
// and a block of any other type is only its type and length.
//
// A text run is text bytes and codes, each code followed by its operand
// bytes. Spaces are text here: this kind hands no runs of spaces to the
// kernel, and sets no margins, centring or line ends of its own.
//
// The two versions differ only in the lowest version word they accept. The
// header's layout, the version words, which bytes of a run are text and how
// many bytes each code takes are the kind's facts (formats/v5_v6_bytes.h).
#include "converters/converters.h"
#include "formats/v5_v6_bytes.h"
#include "frame/frame.h"
#include "frame/text_runs.h"

namespace {

// The bytes a text run's table below writes as text, spaces among them: the
// run of them is written by text_run.
constexpr byte_classes classes = classes_of(V56_TEXT_RUN);

// The operand bytes after code b of a text run.
constexpr int operands(int b) { return V56_TEXT_RUN.operands(b); }

// The character size that the operand of a size code (25) stands for.
int32_t size_after_25(int s) {
    switch (s) {
    case 1: return 12;
    case 2: return 10;
    case 3: return 8;
    case 4: return 7;
    case 5: return 6;
    default: return s; // 0, and 6 to 255: the size itself
    }
}

// The attribute code after a 27; any other value is dropped with the 27.
void attribute_after_27(attr_record *attr, int a, FILE *out) {
    switch (a) {
    case 33: fin_ombre(attr, out); break;        // '!' shadow off
    case 35: debut_ombre(attr, 1, out); break;   // '#' shadow on
    case 40: debut_gras(attr, 1, out); break;    // '(' bold on
    case 41: fin_gras(attr, out); break;         // ')' bold off
    case 42: debut_relief(attr, 1, out); break;  // '*' relief on
    case 43: fin_relief(attr, out); break;       // '+' relief off
    case 48: debut_soul(attr, 1, out); break;    // '0' underline on
    case 49: fin_soul(attr, out); break;         // '1' underline off
    case 50: debut_ind(attr, 1, out); break;     // '2' subscript on
    case 51: debut_exp(attr, 1, out); break;     // '3' superscript on
    case 52:                                     // '4' raised or lowered text off
        if (attr->script_case & LEDRA_SUPERSCRIPT_BIT) {
            fin_exp(attr, out);
        } else if (attr->script_case & LEDRA_SUBSCRIPT_BIT) {
            fin_ind(attr, out);
        }
        break;
    case 53: debut_ital(attr, 1, out); break;    // '5' italic on
    case 54: fin_ital(attr, out); break;         // '6' italic off
    case 55: debut_cap(attr, 1, out); break;     // '7' small capitals on
    case 56: debut_maj(attr, 1, out); break;     // '8' upper case on
    case 57:                                     // '9' capitals off
        if (attr->capitals & LEDRA_SMALL_CAPS_BIT) {
            fin_cap(attr, out);
        } else if (attr->script_case & LEDRA_UPPER_CASE_BIT) {
            fin_maj(attr, out);
        }
        break;
    default: break;
    }
}

// Converts one text run through its closing 0.
template <run_mode mode>
void decode_text_run(conv_context *ctx, const text_run_table &run_table, FILE *in, FILE *out) {
    attr_record *attr = &ctx->attr;
    int b = read_byte(in);
    for (;;) {
        switch (b) {
        case EOF: return;
        case V56_RUN_END: return;
        case 1: case 2: case 3: case 4: case 5: break; // ignored
        case 6: drop_bytes(operands(6), in); break;   // operand bytes, dropped
        case 7: case 8: case 9: break;
        case 10: write_paragraph_end(out); break;
        case 11: drop_bytes(operands(11), in); break;
        case 12: write_page_break(out); break;
        case 13: break;
        case 14: drop_bytes(operands(14), in); break;
        case 15: break;
        case 16: fbouffe(operands(16), in); break;
        case 17: case 18: case 19: case 20: case 21: case 22: break;
        case 23: drop_bytes(operands(23), in); break;
        case 24: drop_bytes(operands(24), in); break;
        case 25: {                                    // size code: its operand is the size
            int s = read_byte(in);
            if (s == EOF) return;
            change_corps(attr, size_after_25(s), out);
            break;
        }
        case 26: break;
        case 27: attribute_after_27(attr, read_byte(in), out); break; // its operand is the code
        case 28: fbouffe(operands(28), in); break;
        case 29: fbouffe(operands(29), in); break;
        case 30: fbouffe(operands(30), in); break;
        case 31: break;
        case 92: write_escaped_backslash(out); break;
        case 159: write_wide_char(4, 6, out); break;  // 0x9F, not taken from the table
        case 169: write_colon_escape(out); break;     // 0xA9
        case 170: write_hyphen(out); break;           // 0xAA
        case 255: write_escape_4(out); break;
        default: // 32 to 91, 93 to 158, 160 to 168, 171 to 254: emit_char
            if (mode == BYTE_BY_BYTE) {
                emit_char(ctx->char_table, b, out);
                break;
            }
            b = text_run<false>(nullptr, run_table, b, in, out); // and the text after it
            continue;
        }
        b = read_byte(in);
    }
}

template <run_mode mode>
int32_t convert_v5_v6(FILE *in, FILE *out, int32_t min_version) {
    conv_context ctx;
    if (!common_setup(&ctx, in)) return REFUSED;
    text_run_table run_table;
    if (mode == TEXT_RUNS) prepare_text_run(&run_table, classes, ctx.char_table);
    pose_regle(ctx.tab_marks, out, 5, 5, ctx.para.right_margin, 1);

    // Header: type 1, length L, two bytes not looked at, version word V.
    static_assert(V56_VERSION_WORD_AT == 5, "the version word follows the first block's length and two bytes");
    if (read_byte(in) != V56_FIRST_BLOCK_TYPE) return WRONG_VERSION;
    int32_t first_length = read_word(in);
    if (first_length == EOF) return WRONG_VERSION;
    if (read_word(in) == EOF) return WRONG_VERSION;
    int32_t version = read_word(in);
    if (version == EOF) return WRONG_VERSION;
    if ((int16_t)(uint16_t)version < min_version) return WRONG_VERSION; // 32768 up are negative
    seek_to(first_length + V56_BLOCK_HEAD_BYTES, in);

    for (;;) {
        int t = read_byte(in);
        if (t == EOF) return CONVERTED;
        int32_t length = read_word(in);
        if (length == EOF) return CONVERTED;
        switch (t) {
        case V56_END_BLOCK: return CONVERTED;
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
            fbouffe(length, in);
            break;
        case V56_TEXT_BLOCK:
            decode_text_run<mode>(&ctx, run_table, in, out);
            break;
        case 11: case 12: case 13: case 14: case 15:
            fbouffe(length, in);
            break;
        default: break; // 16 to 255: the type and the length are the whole block
        }
    }
}

int32_t convert_v6_text_runs(FILE *in, FILE *out) { return convert_v5_v6<TEXT_RUNS>(in, out, V6_LOWEST_VERSION); }
int32_t convert_v5_text_runs(FILE *in, FILE *out) { return convert_v5_v6<TEXT_RUNS>(in, out, V5_LOWEST_VERSION); }
int32_t convert_v6_bytes(FILE *in, FILE *out) { return convert_v5_v6<BYTE_BY_BYTE>(in, out, V6_LOWEST_VERSION); }
int32_t convert_v5_bytes(FILE *in, FILE *out) { return convert_v5_v6<BYTE_BY_BYTE>(in, out, V5_LOWEST_VERSION); }

} // namespace

extern "C" int32_t convert_v6(FILE *in, FILE *out) { return convert_locked(convert_v6_text_runs, in, out); }
extern "C" int32_t convert_v5(FILE *in, FILE *out) { return convert_locked(convert_v5_text_runs, in, out); }

int32_t convert_v6_reference(FILE *in, FILE *out) { return convert_locked(convert_v6_bytes, in, out); }
int32_t convert_v5_reference(FILE *in, FILE *out) { return convert_locked(convert_v5_bytes, in, out); }
