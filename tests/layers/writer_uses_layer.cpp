// What a writer may include.
#include "reader/stream_reader.h"
#include "stream/text.h"
#include "writers/columns.h"
