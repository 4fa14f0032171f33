// What stands on the host's library, reaching behind its one header into
// the platform's files: must not compile.
#include "host/host.h"
#include "host/files.h"
