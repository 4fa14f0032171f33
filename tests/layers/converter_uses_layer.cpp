// What a converter may include.
#include <plumar/ledra.h>

#include "converters/converters.h"
#include "formats/v23_bytes.h"
#include "frame/frame.h"
#include "stream/codes.h"
