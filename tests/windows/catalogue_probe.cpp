// catalogue_probe.cpp - the module's catalogue as a Windows host sees it.
//
// Loads plumar.dll with the Windows loader, looks up _DLL_enum by that name
// and checks the rows it copies, byte by byte, into a buffer filled with 255
// beforehand: 77 bytes a row in a 32-bit process, 81 in a 64-bit one, the
// name and its NUL with the buffer's bytes after it, an empty short text, a
// converter address (4 or 8 bytes) inside plumar.dll, the flag 1. Prints
// every row it reads; exits 1 at the first difference.
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

// The layout is written out here rather than taken from plumar.h, so that a
// change there shows up as a failure.
const int ADDRESS_SIZE = (int)sizeof(void *);
const int ROW = ADDRESS_SIZE == 8 ? 81 : 77;
const int NAME_SIZE = 64;
const int SHORT_TEXT_AT = 64;
const int CONVERTER_AT = 69;
const int FLAG_AT = ADDRESS_SIZE == 8 ? 77 : 73;
const int ROWS = 5;
const unsigned char UNTOUCHED = 255;

// The catalogue in Windows-1252, French first.
const char *const NAMES[2][ROWS] = {
    {"Plumar 6 (d\xE9mo)", "Plumar 5 (d\xE9mo)", "Plumar 4 (d\xE9mo)",
     "Plumar 2/3 (fichiers isol\xE9s BAT) (d\xE9mo)",
     "Plumar 2/3 (fichiers conteneurs en .LIG) (d\xE9mo)"},
    {"Plumar 6 (demo)", "Plumar 5 (demo)", "Plumar 4 (demo)", "Plumar 2/3 (BAT single files) (demo)",
     "Plumar 2/3 (LIG container files) (demo)"},
};

typedef int32_t(__cdecl *enum_fn)(void *buffer, int32_t list, int32_t language);

int failures = 0;

void fail(const char *what, int32_t language, int row, int at) {
    printf("FAIL language %d, row %d, byte %d: %s\n", (int)language, row + 1, at, what);
    failures++;
}

uint32_t le32(const unsigned char *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The converter address: little-endian, as wide as a pointer.
uintptr_t address_at(const unsigned char *p) {
    uint64_t value = 0;
    for (int i = ADDRESS_SIZE - 1; i >= 0; i--) value = value << 8 | p[i];
    return (uintptr_t)value;
}

void print_name(const unsigned char *p) {
    putchar('"');
    for (; *p != 0; p++) {
        if (*p >= 32 && *p < 127) putchar(*p);
        else printf("\\x%02X", *p);
    }
    putchar('"');
}

// Checks one language's rows; leaves their converter addresses in `converters`.
void check_rows(enum_fn dll_enum, HMODULE module, int32_t language, int names, uintptr_t *converters) {
    unsigned char buffer[(ROWS + 1) * ROW];
    memset(buffer, UNTOUCHED, sizeof buffer);
    int32_t n = dll_enum(buffer, 0, language);
    if (n != ROWS) {
        printf("FAIL language %d: %d rows, not %d\n", (int)language, (int)n, ROWS);
        failures++;
        return;
    }
    for (int r = 0; r < ROWS; r++) {
        const unsigned char *row = buffer + r * ROW;
        const char *name = NAMES[names][r];
        int len = (int)strlen(name);
        if (memcmp(row, name, (size_t)len + 1) != 0) fail("not the expected name and NUL", language, r, 0);
        for (int i = len + 1; i < NAME_SIZE; i++) {
            if (row[i] != UNTOUCHED) {
                fail("name field written after its NUL", language, r, i);
                break;
            }
        }
        if (row[SHORT_TEXT_AT] != 0) fail("short text not empty", language, r, SHORT_TEXT_AT);
        for (int i = SHORT_TEXT_AT + 1; i < CONVERTER_AT; i++) {
            if (row[i] != UNTOUCHED) {
                fail("short text field written after its NUL", language, r, i);
                break;
            }
        }
        uintptr_t converter = address_at(row + CONVERTER_AT);
        MEMORY_BASIC_INFORMATION where;
        if (VirtualQuery((const void *)converter, &where, sizeof where) == 0 ||
            where.AllocationBase != (void *)module)
            fail("converter not inside plumar.dll", language, r, CONVERTER_AT);
        converters[r] = converter;
        if (le32(row + FLAG_AT) != 1) fail("flag not 1", language, r, FLAG_AT);

        printf("language %d, row %d: ", (int)language, r + 1);
        print_name(row);
        printf(", converter plumar.dll+0x%lx, flag %lu\n",
               (unsigned long)(converter - (uintptr_t)module), (unsigned long)le32(row + FLAG_AT));
    }
    for (int i = ROWS * ROW; i < (int)sizeof buffer; i++) {
        if (buffer[i] != UNTOUCHED) {
            fail("written past the last row", language, ROWS, i - ROWS * ROW);
            break;
        }
    }
}

void check_no_rows(enum_fn dll_enum, int32_t list, int32_t language) {
    unsigned char buffer[ROW];
    memset(buffer, UNTOUCHED, sizeof buffer);
    int32_t n = dll_enum(buffer, list, language);
    if (n != 0) {
        printf("FAIL list %d, language %d: %d rows, not 0\n", (int)list, (int)language, (int)n);
        failures++;
    }
    for (int i = 0; i < ROW; i++) {
        if (buffer[i] != UNTOUCHED) {
            printf("FAIL list %d, language %d: byte %d of the buffer written\n", (int)list, (int)language, i);
            failures++;
            break;
        }
    }
}

} // namespace

int main() {
    HMODULE module = LoadLibraryA("plumar.dll");
    if (module == nullptr) {
        printf("FAIL plumar.dll not loaded (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    FARPROC found = GetProcAddress(module, "_DLL_enum");
    if (found == nullptr) {
        printf("FAIL plumar.dll has no _DLL_enum\n");
        return 1;
    }
    enum_fn dll_enum;
    memcpy(&dll_enum, &found, sizeof dll_enum);

    uintptr_t french[ROWS] = {}, english[ROWS] = {}, other[ROWS] = {};
    check_rows(dll_enum, module, 0, 0, french);
    check_rows(dll_enum, module, 1, 1, english);
    check_rows(dll_enum, module, -1, 1, other);
    for (int r = 0; r < ROWS; r++) {
        if (english[r] != french[r] || other[r] != french[r])
            fail("converter differs from the French row's", 1, r, CONVERTER_AT);
        for (int s = 0; s < r; s++) {
            if (french[s] == french[r]) fail("the same converter as an earlier row", 0, r, CONVERTER_AT);
        }
    }
    check_no_rows(dll_enum, 1, 0);
    check_no_rows(dll_enum, 1, 1);
    check_no_rows(dll_enum, -1, 0);

    FreeLibrary(module);
    if (failures != 0) return 1;
    printf("catalogue: %d rows of %d bytes in each language, as a %d-bit host reads them\n", ROWS, ROW,
           ADDRESS_SIZE * 8);
    return 0;
}
