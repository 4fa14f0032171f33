// marking_kernel.cpp - a stand-in kernel that marks every space it is handed.
//
// A host may load a kernel of its own ahead of ours (LD_PRELOAD, or opened
// RTLD_GLOBAL before the module), so that the module's calls go to it while
// our kernel is loaded too, as the module's dependency. This one writes each
// space it is handed as '_', so that the output shows which kernel wrote
// every space, and promises nothing. It is linked to our kernel, as a kernel
// built on ours might be: looking the promise up by name from its handle
// would find ours among its dependencies.
//
// Every byte stands for itself. The rest of the interface consumes the
// source bytes the module relies on it consuming, and writes nothing
// (quiet_operations.cpp).
#include <stdio.h>
#include <string.h>

#include <plumar/ledra.h>

uint16_t ASC2INT[256];

namespace {

struct identity_table {
    identity_table() {
        for (int b = 0; b < 256; b++) ASC2INT[b] = (uint16_t)b;
    }
};
identity_table loaded;

} // namespace

extern "C" {

int32_t init_format(FILE *, attr_record *attr, para_record *para, int32_t *) {
    memset(attr, 0, sizeof *attr);
    memset(para, 0, sizeof *para);
    para->right_margin = 65;
    return 0;
}

int32_t traitement_espaces(int32_t *, int32_t column, int32_t pending_spaces, FILE *out) {
    if (pending_spaces <= 0) return column;
    for (int32_t i = 0; i < pending_spaces; i++) putc('_', out);
    return column > INT32_MAX - pending_spaces ? INT32_MAX : column + pending_spaces;
}

int32_t fbouffe(int32_t n, FILE *in) {
    int32_t i = 0;
    while (i < n && getc(in) != EOF) i++;
    return i;
}

int32_t passe_code(int32_t t, FILE *in) {
    int32_t i = 0;
    for (int c = getc(in); c != EOF; c = getc(in)) {
        i++;
        if (c == t) break;
    }
    return i;
}

int32_t fbouffe_verif(int32_t, int32_t byte, FILE *in) {
    int32_t i = 0;
    int c;
    while ((c = getc(in)) == byte) i++;
    if (c != EOF) ungetc(c, in);
    return i;
}

// The rest: quiet_operations.cpp.

} // extern "C"
