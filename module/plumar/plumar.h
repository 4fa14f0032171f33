/*
 * plumar.h - the Plumar converter module as a conversion host sees it.
 *
 * The module reads documents of the Plumar word processor and converts them
 * into the host's intermediate stream (docs/stream.md). It exports one
 * function, _DLL_enum, which copies the rows of its catalogue into a buffer
 * of the host's: each row names a document kind and gives the address of the
 * converter for it. To convert, the host opens the source and an output
 * stream and calls the converter of the row it chose.
 *
 *   format_row rows[PLUMAR_ROWS];
 *   int32_t n = _DLL_enum(rows, 0, 1);   // list 0, English names
 *   converter_fn convert;                // row i, from 0 to n - 1:
 *   memcpy(&convert, (char *)rows + i * PLUMAR_ROW_SIZE + PLUMAR_ROW_CONVERTER_AT, sizeof convert);
 *   int32_t result = convert(in, out);   // 0 done, -1 not of the kind, -2 refused
 *
 * Rows follow one another PLUMAR_ROW_SIZE bytes apart, packed: 77 bytes in a
 * 32-bit build, 81 in a 64-bit one, whose converter address takes 8 bytes.
 * The converter field is not aligned: copy it out with memcpy.
 *
 * A converter reads the source one byte at a time and never ahead; it seeks
 * (versions 4, 5 and 6), so the source must be a seekable stream. The module
 * keeps module-wide line counters: conversions must not overlap in one
 * process. Streams must be opened in binary mode.
 */
#ifndef PLUMAR_MODULE_PLUMAR_H
#define PLUMAR_MODULE_PLUMAR_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*converter_fn)(FILE *in, FILE *out);

#define PLUMAR_ROWS 5                /* rows in each language */

/* The rows in catalogue order, from 0, the same in both languages. */
#define PLUMAR_ROW_V6 0              /* version 6 documents: convert_v6 */
#define PLUMAR_ROW_V5 1              /* version 5: convert_v5 */
#define PLUMAR_ROW_V4 2              /* version 4: convert_v4 */
#define PLUMAR_ROW_V23_SINGLE 3      /* version 2/3 single files: convert_v23_single */
#define PLUMAR_ROW_V23_CONTAINER 4   /* version 2/3 container files (.LIG): convert_v23_container */
#define PLUMAR_DISPLAY_NAME_SIZE 64
#define PLUMAR_SHORT_TEXT_SIZE 5

#define PLUMAR_CONVERTED 0
#define PLUMAR_WRONG_KIND (-1)
#define PLUMAR_REFUSED (-2)

#pragma pack(push, 1)
typedef struct format_row {
    char display_name[PLUMAR_DISPLAY_NAME_SIZE]; /* NUL-terminated, Windows-1252 */
    char short_text[PLUMAR_SHORT_TEXT_SIZE];     /* NUL-terminated; empty */
    converter_fn converter;                      /* not aligned */
    int32_t flag;                                /* 1 */
} format_row;
#pragma pack(pop)

#define PLUMAR_ROW_CONVERTER_AT 69
#define PLUMAR_ROW_FLAG_AT (PLUMAR_ROW_CONVERTER_AT + sizeof(converter_fn))
#define PLUMAR_ROW_SIZE (PLUMAR_ROW_FLAG_AT + 4)

#if defined(_WIN32) && defined(PLUMAR_BUILDING)
#define PLUMAR_API __declspec(dllexport)
#elif defined(_WIN32)
#define PLUMAR_API __declspec(dllimport)
#else
#define PLUMAR_API __attribute__((visibility("default")))
#endif

/*
 * Copies the rows of list `list` (0: the catalogue; any other value: a list
 * with no rows) in the language `language` (0: French; any other value:
 * English) to `buffer` and returns how many it copied. The buffer must have
 * room for PLUMAR_ROWS rows; it is not checked. The names are copied as
 * strings, so the bytes of a field after its NUL keep what the caller left.
 */
PLUMAR_API int32_t _DLL_enum(void *buffer, int32_t list, int32_t language);

#ifdef __cplusplus
}
#define PLUMAR_STATIC_ASSERT static_assert
#else
#define PLUMAR_STATIC_ASSERT _Static_assert
#endif

PLUMAR_STATIC_ASSERT(offsetof(format_row, short_text) == 64, "short_text at byte 64");
PLUMAR_STATIC_ASSERT(offsetof(format_row, converter) == PLUMAR_ROW_CONVERTER_AT, "converter at byte 69");
PLUMAR_STATIC_ASSERT(offsetof(format_row, flag) == PLUMAR_ROW_FLAG_AT, "flag right after the converter");
PLUMAR_STATIC_ASSERT(sizeof(format_row) == PLUMAR_ROW_SIZE, "rows are packed");
PLUMAR_STATIC_ASSERT(sizeof(converter_fn) != 4 || PLUMAR_ROW_SIZE == 77, "a 32-bit row is 77 bytes");
PLUMAR_STATIC_ASSERT(sizeof(converter_fn) != 8 || PLUMAR_ROW_SIZE == 81, "a 64-bit row is 81 bytes");

#endif
