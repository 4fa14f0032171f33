// charset_choice.cpp - ledra_use_charset and the list of code pages.
#include <string.h>

#include "ledra/charsets.h"
#include <plumar/ledra_charset.h>

extern "C" {

int32_t ledra_use_charset(const char *name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < ledra_charset_count; i++) {
        if (strcmp(name, ledra_charsets[i].name) == 0) {
            // Copies 512 bytes, 256 entries of two bytes, whatever the source's length, so every
            // listed table must have all 256 entries.
            memcpy(ASC2INT, ledra_charsets[i].table, sizeof ASC2INT);
            return 0;
        }
    }
    return -1;
}

int32_t ledra_charset_entry(int32_t index, const char **name, const char **title) {
    if (index < 0 || index >= ledra_charset_count) return -1;
    // Either pointer may be null, so a caller can ask for one text or just test the index.
    if (name != nullptr) *name = ledra_charsets[index].name;
    if (title != nullptr) *title = ledra_charsets[index].title;
    return 0;
}

} // extern "C"
