// A converter that reaches up into the host: must not compile.
#include "frame/frame.h"
#include "host/files.h"
