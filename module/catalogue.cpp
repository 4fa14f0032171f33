// catalogue.cpp - the module's catalogue and its one export, _DLL_enum.
//
// The catalogue is constant: five rows in each language, in the order of the
// PLUMAR_ROW_ numbers, the French and the English row of a number pointing to
// the same converter. Names are Windows-1252 (é is the byte 233). A host's
// buffer receives the rows field by field, the two texts as strings, so the
// bytes of a field after its NUL keep whatever the host left there.
#include <string.h>

#include "converters/converters.h"
#include <plumar/plumar.h>

namespace {

const int32_t ROW_FLAG = 1;

const format_row french_rows[PLUMAR_ROWS] = {
    {"Plumar 6 (d\xE9mo)", "", convert_v6, ROW_FLAG},
    {"Plumar 5 (d\xE9mo)", "", convert_v5, ROW_FLAG},
    {"Plumar 4 (d\xE9mo)", "", convert_v4, ROW_FLAG},
    {"Plumar 2/3 (fichiers isol\xE9s BAT) (d\xE9mo)", "", convert_v23_single, ROW_FLAG},
    {"Plumar 2/3 (fichiers conteneurs en .LIG) (d\xE9mo)", "", convert_v23_container, ROW_FLAG},
};

const format_row english_rows[PLUMAR_ROWS] = {
    {"Plumar 6 (demo)", "", convert_v6, ROW_FLAG},
    {"Plumar 5 (demo)", "", convert_v5, ROW_FLAG},
    {"Plumar 4 (demo)", "", convert_v4, ROW_FLAG},
    {"Plumar 2/3 (BAT single files) (demo)", "", convert_v23_single, ROW_FLAG},
    {"Plumar 2/3 (LIG container files) (demo)", "", convert_v23_container, ROW_FLAG},
};

// The second list: no rows, in either language.
const int32_t SECOND_LIST_ROWS = 0;

void copy_row(const format_row &row, unsigned char *to) {
    strcpy(reinterpret_cast<char *>(to), row.display_name);
    strcpy(reinterpret_cast<char *>(to + PLUMAR_DISPLAY_NAME_SIZE), row.short_text);
    converter_fn convert = row.converter; // the packed field may not be aligned
    memcpy(to + PLUMAR_ROW_CONVERTER_AT, &convert, sizeof convert);
    int32_t flag = row.flag;
    memcpy(to + PLUMAR_ROW_FLAG_AT, &flag, sizeof flag);
}

} // namespace

extern "C" PLUMAR_API int32_t _DLL_enum(void *buffer, int32_t list, int32_t language) {
    if (list != 0) return SECOND_LIST_ROWS; // and the buffer is not touched
    const format_row *rows = language == 0 ? french_rows : english_rows;
    unsigned char *to = static_cast<unsigned char *>(buffer);
    for (int32_t i = 0; i < PLUMAR_ROWS; i++) copy_row(rows[i], to + static_cast<size_t>(i) * PLUMAR_ROW_SIZE);
    return PLUMAR_ROWS;
}
