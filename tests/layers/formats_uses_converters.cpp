// The source formats, which the converters read: reaching up into them must
// not compile.
#include "formats/kinds.h"
#include "converters/converters.h"
