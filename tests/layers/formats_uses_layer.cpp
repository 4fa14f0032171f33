// What the source formats may include.
#include "formats/kinds.h"
#include "formats/walks.h"
