// The host, which reaches the converters through the module it loads only:
// must not compile.
#include "host/convert.h"
#include "converters/converters.h"
