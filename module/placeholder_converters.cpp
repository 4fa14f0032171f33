// Temporary: stands for the version 2/3 converters until they are merged.
#include "converters/converters.h"
extern "C" int32_t convert_v23_single(FILE *, FILE *) { return 0; }
extern "C" int32_t convert_v23_container(FILE *, FILE *) { return 0; }
