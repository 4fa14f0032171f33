// quiet_operations.cpp - the kernel operations a stand-in kernel that writes
// no codes and keeps no state answers with 0: attributes, sizes, centring,
// margins and the first ruler. Linked into each such stand-in beside what it
// does of its own.
#include <plumar/ledra.h>

extern "C" {

int32_t pose_regle(int32_t *, FILE *, int32_t, int32_t, int32_t, int32_t) { return 0; }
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
