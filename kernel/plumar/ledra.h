/*
 * ledra.h - the conversion kernel as the Plumar converter module sees it.
 *
 * The module converts Plumar documents into a host's intermediate stream. It
 * writes text and a few codes itself and leaves everything with state to a
 * separate library, the conversion kernel `ledra`: character attributes and
 * sizes, centring, margins, rulers, runs of spaces and the skipping of source
 * bytes. The module imports the kernel by name and binds these functions and
 * `ASC2INT` when it is loaded, so any library with the same exports can stand
 * in for ours.
 *
 * For a kernel author:
 *  - Every function has C linkage and the default C calling convention (cdecl
 *    on 32-bit Windows). Every number is a signed 32-bit int32_t; streams are
 *    C FILE objects shared with the host and the module.
 *  - The records belong to one conversion. The module never writes them; it
 *    reads only the fields named below, which the kernel must keep equal to
 *    what is in force. Every other byte is the kernel's own.
 *  - The module looks only at the results of init_format (-2 refuses the
 *    conversion) and traitement_espaces (the new output column).
 *  - What the module relies on the kernel doing with the source stream:
 *      init_format     reads nothing;
 *      fbouffe(n)      consumes n bytes, fewer at end of input, none if n <= 0;
 *      passe_code(t)   consumes up to and including the next byte t, or to
 *                      the end of input;
 *      fbouffe_verif(0, 32)
 *                      consumes the spaces that follow and leaves the first
 *                      other byte unread (one push-back).
 *  - ASC2INT[b] is the character that source byte b stands for: the low byte
 *    is the byte to write, and a nonzero high byte makes the module write it
 *    as a wide-character escape (92, 32, high, low). No entry may be a single
 *    byte below 32 or the byte 92: in the stream those are codes.
 */
#ifndef PLUMAR_KERNEL_LEDRA_H
#define PLUMAR_KERNEL_LEDRA_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(LEDRA_BUILDING)
#define LEDRA_API __declspec(dllexport)
#elif defined(_WIN32)
#define LEDRA_API __declspec(dllimport)
#else
#define LEDRA_API __attribute__((visibility("default")))
#endif

/* One tab mark per column, from 0 to 256. 0 is no mark; the module sets 1. */
#define LEDRA_TAB_MARKS 257

#define LEDRA_ATTR_RECORD_SIZE 16
#define LEDRA_PARA_RECORD_SIZE 136

/* Bits of attr_record that the module tests. */
#define LEDRA_SUBSCRIPT_BIT   0x04 /* in script_case (byte 13) */
#define LEDRA_SUPERSCRIPT_BIT 0x08 /* in script_case (byte 13) */
#define LEDRA_UPPER_CASE_BIT  0x80 /* in script_case (byte 13) */
#define LEDRA_SMALL_CAPS_BIT  0x08 /* in capitals (byte 14) */

/* The character attributes of one conversion. */
typedef struct attr_record {
    uint8_t kernel_head[13]; /* bytes 0 to 12: the kernel's own */
    uint8_t script_case;     /* byte 13: subscript, superscript, upper case */
    uint8_t capitals;        /* byte 14: small capitals */
    uint8_t kernel_tail[1];  /* byte 15: the kernel's own */
} attr_record;

/* The paragraph layout of one conversion. Columns count from 0. */
typedef struct para_record {
    uint8_t kernel_head[20]; /* bytes 0 to 19: the kernel's own */
    int32_t left_margin;     /* byte 20 */
    int32_t right_margin;    /* byte 24 */
    int32_t second_margin;   /* byte 28: secondary left margin, 0 when none */
    uint8_t kernel_mid[24];  /* bytes 32 to 55: the kernel's own */
    int32_t indent_flag;     /* byte 56: nonzero while continuation lines are indented */
    uint8_t kernel_tail[76]; /* bytes 60 to 135: the kernel's own */
} para_record;

/* The step that recul hands the indentation to: the kernel's avance_marge2. */
typedef int32_t (*margin_step)(para_record *para, FILE *out);

LEDRA_API int32_t init_format(FILE *in, attr_record *attr, para_record *para, int32_t *tab_marks);
LEDRA_API int32_t pose_regle(int32_t *tab_marks, FILE *out, int32_t first, int32_t second,
                             int32_t right_margin, int32_t flag);
LEDRA_API int32_t traitement_espaces(int32_t *tab_marks, int32_t column, int32_t pending_spaces,
                                     FILE *out);

LEDRA_API int32_t fbouffe(int32_t n, FILE *in);
LEDRA_API int32_t fbouffe_verif(int32_t zero, int32_t byte, FILE *in);
LEDRA_API int32_t passe_code(int32_t t, FILE *in);

LEDRA_API int32_t debut_gras(attr_record *attr, int32_t on, FILE *out);   /* bold */
LEDRA_API int32_t debut_ital(attr_record *attr, int32_t on, FILE *out);   /* italic */
LEDRA_API int32_t debut_soul(attr_record *attr, int32_t on, FILE *out);   /* underline */
LEDRA_API int32_t debut_exp(attr_record *attr, int32_t on, FILE *out);    /* superscript */
LEDRA_API int32_t debut_ind(attr_record *attr, int32_t on, FILE *out);    /* subscript */
LEDRA_API int32_t debut_maj(attr_record *attr, int32_t on, FILE *out);    /* upper case */
LEDRA_API int32_t debut_cap(attr_record *attr, int32_t on, FILE *out);    /* small capitals */
LEDRA_API int32_t debut_relief(attr_record *attr, int32_t on, FILE *out); /* relief */
LEDRA_API int32_t debut_ombre(attr_record *attr, int32_t on, FILE *out);  /* shadow */
LEDRA_API int32_t fin_gras(attr_record *attr, FILE *out);
LEDRA_API int32_t fin_ital(attr_record *attr, FILE *out);
LEDRA_API int32_t fin_soul(attr_record *attr, FILE *out);
LEDRA_API int32_t fin_exp(attr_record *attr, FILE *out);
LEDRA_API int32_t fin_ind(attr_record *attr, FILE *out);
LEDRA_API int32_t fin_maj(attr_record *attr, FILE *out);
LEDRA_API int32_t fin_cap(attr_record *attr, FILE *out);
LEDRA_API int32_t fin_relief(attr_record *attr, FILE *out);
LEDRA_API int32_t fin_ombre(attr_record *attr, FILE *out);
LEDRA_API int32_t change_corps(attr_record *attr, int32_t size, FILE *out);

LEDRA_API int32_t debut_centre(para_record *para, int32_t on, FILE *out);
LEDRA_API int32_t fin_centre(para_record *para, FILE *out);
LEDRA_API int32_t pose_marge_g(para_record *para, int32_t column, FILE *out);
LEDRA_API int32_t pose_marge_d(para_record *para, int32_t column, FILE *out);
LEDRA_API int32_t pose_marge2_g(para_record *para, int32_t second_margin, int32_t column, FILE *out);
LEDRA_API int32_t fin_marge2(para_record *para, FILE *out);
LEDRA_API int32_t avance_marge2(para_record *para, FILE *out);
LEDRA_API int32_t recul(para_record *para, FILE *out, const char *text, margin_step step, int32_t a,
                        int32_t b);

/* The character table: entry b is what source byte b stands for. */
LEDRA_API extern uint16_t ASC2INT[256];

/*
 * Optional: the single space between two words.
 *
 * Nearly every word of running text costs the module a call of
 * traitement_espaces for the one space before it. A kernel whose answer to
 * that call is always the same may say so, and the module then writes that
 * space itself, without the call:
 *
 *   int32_t ledra_plain_single_space(void);   returns LEDRA_PLAIN_SINGLE_SPACE
 *
 * The promise: traitement_espaces(tab_marks, column, 1, out), for any
 * tab_marks (whatever its marks, even a null pointer: it is not read), any
 * column, and an output stream `out` whose lock the caller holds, does
 * exactly what the C library's unlocked putc of the byte 32 on `out` does
 * (the byte goes into the stream's buffer, a full buffer is written out, a
 * failed write leaves its error on the stream) and returns column + 1, or
 * INT32_MAX when column is INT32_MAX; nothing else: no other byte, no other
 * stream, no state of the kernel's own.
 *
 * Any other answer, or no such export, and every space goes to the kernel.
 * The module asks the one object that defines the traitement_espaces it is
 * bound to, and no other: a kernel's promise never stands for another
 * kernel's calls. It asks once, while it is being loaded, so the function
 * must only answer, with no other effect. A kernel author who cannot keep
 * the promise simply does not export the function.
 */
#define LEDRA_PLAIN_SINGLE_SPACE 1
LEDRA_API int32_t ledra_plain_single_space(void);
typedef int32_t (*ledra_plain_single_space_fn)(void);

#ifdef __cplusplus
}
#define LEDRA_STATIC_ASSERT static_assert
#else
#define LEDRA_STATIC_ASSERT _Static_assert
#endif

LEDRA_STATIC_ASSERT(sizeof(attr_record) == LEDRA_ATTR_RECORD_SIZE, "attr_record is 16 bytes");
LEDRA_STATIC_ASSERT(offsetof(attr_record, script_case) == 13, "script_case at byte 13");
LEDRA_STATIC_ASSERT(offsetof(attr_record, capitals) == 14, "capitals at byte 14");
LEDRA_STATIC_ASSERT(sizeof(para_record) == LEDRA_PARA_RECORD_SIZE, "para_record is 136 bytes");
LEDRA_STATIC_ASSERT(offsetof(para_record, left_margin) == 20, "left_margin at byte 20");
LEDRA_STATIC_ASSERT(offsetof(para_record, right_margin) == 24, "right_margin at byte 24");
LEDRA_STATIC_ASSERT(offsetof(para_record, second_margin) == 28, "second_margin at byte 28");
LEDRA_STATIC_ASSERT(offsetof(para_record, indent_flag) == 56, "indent_flag at byte 56");

#endif
