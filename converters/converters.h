// converters.h - the converter entries and the steps two of them share.
//
// Every converter has the shape of the module's converter_fn (plumar.h),
// which the catalogue hands a host: it takes the source and the
// output stream, both opened and owned by the host and standing at their
// start, and returns a convert_result. It reads the source only as its tables
// say and never ahead, so that when it returns the source stands right after
// the last byte its tables consumed.
#ifndef PLUMAR_CONVERTERS_CONVERTERS_H
#define PLUMAR_CONVERTERS_CONVERTERS_H

#include <stdint.h>
#include <stdio.h>

#include <plumar/ledra.h>

extern "C" {
int32_t convert_v6(FILE *in, FILE *out);
int32_t convert_v5(FILE *in, FILE *out);
int32_t convert_v4(FILE *in, FILE *out);
int32_t convert_v23_single(FILE *in, FILE *out);
int32_t convert_v23_container(FILE *in, FILE *out);
}

// The same conversions with every byte taken through the converter's own
// table, the text runs included: the reference that the fast loop for text
// (frame/text_runs.h) is held against in the tests and the fuzz targets.
// Not exported from the module.
int32_t convert_v6_reference(FILE *in, FILE *out);
int32_t convert_v5_reference(FILE *in, FILE *out);
int32_t convert_v4_reference(FILE *in, FILE *out);
int32_t convert_v23_single_reference(FILE *in, FILE *out);
int32_t convert_v23_container_reference(FILE *in, FILE *out);

// Version 2/3: reads the rest of a ruler line, from the byte after its opener.
void read_ruler_line(para_record *para, int32_t *tab_marks, FILE *in, FILE *out);

#endif
