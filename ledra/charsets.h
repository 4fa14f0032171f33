// charsets.h - the code pages our kernel can read source documents in.
#ifndef PLUMAR_LEDRA_CHARSETS_H
#define PLUMAR_LEDRA_CHARSETS_H

#include <stdint.h>

struct ledra_charset {
    const char *name;  // as a user names it: "850"
    const char *title; // "DOS Western European"
    const uint16_t *table;
};

extern const uint16_t charset_850[256];
extern const uint16_t charset_437[256];
extern const uint16_t charset_1252[256];
extern const uint16_t charset_852[256];
extern const uint16_t charset_858[256];
extern const uint16_t charset_860[256];
extern const uint16_t charset_863[256];
extern const uint16_t charset_865[256];

extern const ledra_charset ledra_charsets[]; // 850 first: the default
extern const int ledra_charset_count;

#endif
