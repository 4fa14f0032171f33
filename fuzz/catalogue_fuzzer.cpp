// Fuzz target: _DLL_enum's copies into a guarded buffer.
//
// The input chooses the two selectors and what the caller's buffer held
// before the call. The rows must land inside room for the rows reported and
// leave every guard byte around it as it was; the bytes of a text field after
// its NUL, and the whole buffer for a list without rows, keep what they held.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <plumar/plumar.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int32_t list = 0;
    int32_t language = 0;
    if (size >= 4) memcpy(&list, data, 4);
    if (size >= 8) memcpy(&language, data + 4, 4);
    const size_t guard = 64;
    const size_t room = PLUMAR_ROWS * PLUMAR_ROW_SIZE;
    uint8_t *area = static_cast<uint8_t *>(malloc(guard + room + guard));
    uint8_t *before = static_cast<uint8_t *>(malloc(guard + room + guard));
    if (area == nullptr || before == nullptr) abort();
    for (size_t i = 0; i < guard + room + guard; i++) {
        area[i] = size > 8 ? data[8 + i % (size - 8)] : static_cast<uint8_t>(i);
    }
    memcpy(before, area, guard + room + guard);

    int32_t n = _DLL_enum(area + guard, list, language);
    if (list != 0 && n != 0) abort();
    if (list == 0 && n != PLUMAR_ROWS) abort();
    if (memcmp(area, before, guard) != 0) abort();
    if (memcmp(area + guard + room, before + guard + room, guard) != 0) abort();
    for (int32_t row = 0; row < n; row++) {
        const uint8_t *r = area + guard + static_cast<size_t>(row) * PLUMAR_ROW_SIZE;
        const uint8_t *was = before + guard + static_cast<size_t>(row) * PLUMAR_ROW_SIZE;
        size_t name = strlen(reinterpret_cast<const char *>(r));
        if (name >= PLUMAR_DISPLAY_NAME_SIZE) abort();
        if (memcmp(r + name + 1, was + name + 1, PLUMAR_DISPLAY_NAME_SIZE - name - 1) != 0) abort();
        if (r[64] != 0 || memcmp(r + 65, was + 65, PLUMAR_SHORT_TEXT_SIZE - 1) != 0) abort();
        int32_t flag;
        memcpy(&flag, r + PLUMAR_ROW_FLAG_AT, 4);
        if (flag != 1) abort();
    }
    if (n == 0 && memcmp(area, before, guard + room + guard) != 0) abort();
    free(area);
    free(before);
    return 0;
}
