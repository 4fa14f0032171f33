/*
 * msvcrt-host.c - a Windows host that hands the module msvcrt.dll's streams.
 *
 * plumar.dll and ledra.dll read and write through msvcrt.dll's FILE objects.
 * A host built with a recent Visual C++ uses another C library (the Universal
 * CRT), whose FILE the module cannot use. Such a host, like this one, opens
 * the streams it gives the module with msvcrt.dll's own fopen and closes
 * them with its fclose, taken from msvcrt.dll at run time: the FILE pointers
 * stay opaque to the host, whatever C library it is built with.
 *
 *   msvcrt-host ROW SOURCE OUTPUT
 *
 * converts SOURCE with the converter of catalogue row ROW (1 to 5: version 6,
 * 5, 4, version 2/3 single files, version 2/3 container files) into OUTPUT.
 * Exits 0 when converted, 1 when the document is not of the row's kind or
 * the kernel refused it (OUTPUT is then deleted), 2 on a usage error, 3 when
 * a file cannot be opened or written.
 *
 * Build it with any Windows C compiler, plumar.h beside it:
 *   cl msvcrt-host.c                         (Visual C++)
 *   x86_64-w64-mingw32-gcc msvcrt-host.c -o msvcrt-host.exe
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plumar.h"

typedef FILE *(__cdecl *crt_fopen_fn)(const char *name, const char *mode);
typedef int(__cdecl *crt_fclose_fn)(FILE *stream);
typedef int(__cdecl *crt_ferror_fn)(FILE *stream);
typedef int32_t(__cdecl *dll_enum_fn)(void *buffer, int32_t list, int32_t language);

/* A function of a DLL, as the pointer type the caller gives. */
static int find_function(HMODULE dll, const char *name, void *function, size_t size) {
    FARPROC found = GetProcAddress(dll, name);
    if (found == NULL) return 0;
    memcpy(function, &found, size);
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 4 || atoi(argv[1]) < 1 || atoi(argv[1]) > PLUMAR_ROWS) {
        fprintf(stderr, "usage: msvcrt-host ROW SOURCE OUTPUT (ROW from 1 to %d)\n", PLUMAR_ROWS);
        return 2;
    }
    int row = atoi(argv[1]) - 1;
    const char *source = argv[2];
    const char *output = argv[3];

    /* msvcrt.dll's own fopen, fclose and ferror, for the streams the module uses. */
    HMODULE crt = LoadLibraryA("msvcrt.dll");
    crt_fopen_fn crt_fopen;
    crt_fclose_fn crt_fclose;
    crt_ferror_fn crt_ferror;
    if (crt == NULL || !find_function(crt, "fopen", &crt_fopen, sizeof crt_fopen) ||
        !find_function(crt, "fclose", &crt_fclose, sizeof crt_fclose) ||
        !find_function(crt, "ferror", &crt_ferror, sizeof crt_ferror)) {
        fprintf(stderr, "msvcrt-host: msvcrt.dll or its fopen, fclose and ferror not found\n");
        return 3;
    }

    HMODULE module = LoadLibraryA("plumar.dll");
    dll_enum_fn dll_enum;
    if (module == NULL || !find_function(module, "_DLL_enum", &dll_enum, sizeof dll_enum)) {
        fprintf(stderr, "msvcrt-host: plumar.dll (with ledra.dll beside it) not loaded, error %lu\n",
                (unsigned long)GetLastError());
        return 3;
    }
    /* Rows are PLUMAR_ROW_SIZE bytes apart; the converter is not aligned. */
    unsigned char rows[PLUMAR_ROWS * PLUMAR_ROW_SIZE];
    if (dll_enum(rows, 0, 1) != PLUMAR_ROWS) {
        fprintf(stderr, "msvcrt-host: the catalogue does not have %d rows\n", PLUMAR_ROWS);
        return 3;
    }
    converter_fn convert;
    memcpy(&convert, rows + (size_t)row * PLUMAR_ROW_SIZE + PLUMAR_ROW_CONVERTER_AT, sizeof convert);

    /* Binary mode: the module reads and writes bytes. */
    FILE *in = crt_fopen(source, "rb");
    if (in == NULL) {
        fprintf(stderr, "msvcrt-host: cannot open %s\n", source);
        return 3;
    }
    FILE *out = crt_fopen(output, "wb");
    if (out == NULL) {
        crt_fclose(in);
        fprintf(stderr, "msvcrt-host: cannot create %s\n", output);
        return 3;
    }
    int32_t result = convert(in, out);
    crt_fclose(in);
    /* A write that failed on the way, or the last one, at fclose. */
    int written = !crt_ferror(out);
    if (crt_fclose(out) != 0) written = 0;

    if (result != PLUMAR_CONVERTED || !written) {
        DeleteFileA(output);
        if (!written) {
            fprintf(stderr, "msvcrt-host: cannot write %s\n", output);
            return 3;
        }
        fprintf(stderr, "msvcrt-host: %s: %s\n", source,
                result == PLUMAR_WRONG_KIND ? "not a document of the row's kind" : "the kernel refused to convert it");
        return 1;
    }
    printf("%s: converted as \"%s\" into %s\n", source, (const char *)(rows + (size_t)row * PLUMAR_ROW_SIZE), output);
    return 0;
}
