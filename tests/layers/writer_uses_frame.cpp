// A writer that reaches into the frame, which it must know only through the
// stream: must not compile.
#include "reader/stream_reader.h"
#include "frame/output_codes.h"
