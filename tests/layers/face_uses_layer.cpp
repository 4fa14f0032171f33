// What stands on the host's library may include: its one header, and the
// layers below the host.
#include <plumar/plumar.h>

#include "formats/kinds.h"
#include "host/host.h"
#include "writers/forms.h"
