// The source formats, which the host reads: reaching up into it must not
// compile.
#include "formats/walks.h"
#include "host/host.h"
