// refusing_kernel.cpp - a kernel that refuses every conversion.
//
// Built as a second libledra.so.0 in a folder of its own. Put first on the
// library path, it is the kernel that the module binds when it is loaded, and
// every conversion ends at init_format's -2: proof that the module takes the
// kernel from the dynamic linker and carries none of its own.
//
// With PLUMAR_TEST_KERNEL_STOPS set, a document whose first byte is 'X' ends
// the whole process at once, as a kernel that crashes would: the host's
// workers are tested against that.
#include <stdlib.h>
#include <unistd.h>

#include <plumar/ledra.h>

uint16_t ASC2INT[256];

extern "C" {

int32_t init_format(FILE *in, attr_record *, para_record *, int32_t *) {
    if (getenv("PLUMAR_TEST_KERNEL_STOPS") != nullptr) {
        int first = getc(in);
        if (first == 'X') _exit(99);
        if (first != EOF) ungetc(first, in);
    }
    return -2;
}
int32_t pose_regle(int32_t *, FILE *, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t traitement_espaces(int32_t *, int32_t column, int32_t, FILE *) { return column; }
int32_t fbouffe(int32_t, FILE *) { return 0; }
int32_t fbouffe_verif(int32_t, int32_t, FILE *) { return 0; }
int32_t passe_code(int32_t, FILE *) { return 0; }
int32_t debut_gras(attr_record *, int32_t, FILE *) { return 0; }
int32_t debut_ital(attr_record *, int32_t, FILE *) { return 0; }
int32_t debut_soul(attr_record *, int32_t, FILE *) { return 0; }
int32_t debut_exp(attr_record *, int32_t, FILE *) { return 0; }
int32_t debut_ind(attr_record *, int32_t, FILE *) { return 0; }
int32_t debut_maj(attr_record *, int32_t, FILE *) { return 0; }
int32_t debut_cap(attr_record *, int32_t, FILE *) { return 0; }
int32_t debut_relief(attr_record *, int32_t, FILE *) { return 0; }
int32_t debut_ombre(attr_record *, int32_t, FILE *) { return 0; }
int32_t fin_gras(attr_record *, FILE *) { return 0; }
int32_t fin_ital(attr_record *, FILE *) { return 0; }
int32_t fin_soul(attr_record *, FILE *) { return 0; }
int32_t fin_exp(attr_record *, FILE *) { return 0; }
int32_t fin_ind(attr_record *, FILE *) { return 0; }
int32_t fin_maj(attr_record *, FILE *) { return 0; }
int32_t fin_cap(attr_record *, FILE *) { return 0; }
int32_t fin_relief(attr_record *, FILE *) { return 0; }
int32_t fin_ombre(attr_record *, FILE *) { return 0; }
int32_t change_corps(attr_record *, int32_t, FILE *) { return 0; }
int32_t debut_centre(para_record *, int32_t, FILE *) { return 0; }
int32_t fin_centre(para_record *, FILE *) { return 0; }
int32_t pose_marge_g(para_record *, int32_t, FILE *) { return 0; }
int32_t pose_marge_d(para_record *, int32_t, FILE *) { return 0; }
int32_t pose_marge2_g(para_record *, int32_t, int32_t, FILE *) { return 0; }
int32_t fin_marge2(para_record *, FILE *) { return 0; }
int32_t avance_marge2(para_record *, FILE *) { return 0; }
int32_t recul(para_record *, FILE *, const char *, margin_step, int32_t, int32_t) { return 0; }

} // extern "C"
