// What the host may include.
#include <plumar/plumar.h>

#include "host/convert.h"
#include "writers/readable.h"
