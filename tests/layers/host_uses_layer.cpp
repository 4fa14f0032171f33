// What the host may include.
#include <plumar/plumar.h>

#include "formats/kinds.h"
#include "host/convert.h"
#include "writers/readable.h"
