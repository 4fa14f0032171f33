// refusing_kernel.cpp - a kernel that refuses every conversion.
//
// Built as a second libledra.so.0 in a folder of its own. Put first on the
// library path, it is the kernel that the module binds when it is loaded, and
// every conversion ends at init_format's -2: proof that the module takes the
// kernel from the dynamic linker and carries none of its own.
//
// With PLUMAR_TEST_KERNEL_STOPS set, a document whose first byte is 'X' ends
// the whole process at once, as a kernel that crashes would: the host's
// workers are tested against that. With PLUMAR_TEST_KERNEL_WAITS=GATE, a
// document whose first byte is 'W' is converted (by operations that do
// nothing), but only once the file GATE exists; first its process adds its
// number to GATE.waiting, a line each, so that a test knows who is waiting
// and can choose when the conversion goes on.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <plumar/ledra.h>

uint16_t ASC2INT[256];

namespace {

int wait_at_the_gate(const char *gate) {
#if defined(_WIN32)
    (void)gate; // the host's workers, which these tests are for, are POSIX's
    return -2;
#else
    char waiting[4096];
    snprintf(waiting, sizeof waiting, "%s.waiting", gate);
    FILE *list = fopen(waiting, "a");
    if (list == nullptr || fprintf(list, "%ld\n", static_cast<long>(getpid())) < 0 || fclose(list) != 0) _exit(98);
    while (access(gate, F_OK) != 0) usleep(5000);
    return 0;
#endif
}

} // namespace

extern "C" {

int32_t init_format(FILE *in, attr_record *, para_record *, int32_t *) {
    const char *gate = getenv("PLUMAR_TEST_KERNEL_WAITS");
    if (getenv("PLUMAR_TEST_KERNEL_STOPS") != nullptr || gate != nullptr) {
        int first = getc(in);
        if (first == 'X') _exit(99);
        if (first != EOF) ungetc(first, in);
        if (first == 'W' && gate != nullptr) return wait_at_the_gate(gate);
    }
    return -2;
}
int32_t traitement_espaces(int32_t *, int32_t column, int32_t, FILE *) { return column; }
int32_t fbouffe(int32_t, FILE *) { return 0; }
int32_t fbouffe_verif(int32_t, int32_t, FILE *) { return 0; }
int32_t passe_code(int32_t, FILE *) { return 0; }
// The rest: quiet_operations.cpp.

} // extern "C"
