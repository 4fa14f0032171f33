// kinds.cpp - the names --kind takes.
#include "host/host.h"

#include <stdlib.h>

#include <plumar/plumar.h>

static_assert(KIND_V6 == PLUMAR_ROW_V6 && KIND_V5 == PLUMAR_ROW_V5 && KIND_V4 == PLUMAR_ROW_V4 &&
                  KIND_V23 == PLUMAR_ROW_V23_SINGLE && KIND_LIG == PLUMAR_ROW_V23_CONTAINER &&
                  KIND_COUNT == PLUMAR_ROWS,
              "the kinds stand in the order of the module's catalogue");

// The comparison is exact, so a caller that takes any case folds the name first, as main does.
const kind_info *kind_by_name(const std::string &name) {
    for (const kind_info &k : kinds) {
        if (name == k.short_name) return &k;
    }
    char *end = nullptr;
    long row = strtol(name.c_str(), &end, 10);
    // The number must fill the whole name: 2x is refused. Numbers count from 1 and rows from 0, so
    // 2 is row 1.
    if (!name.empty() && *end == '\0' && row >= 1 && row <= kind_count) {
        return kind_of_row(static_cast<int>(row - 1));
    }
    return nullptr;
}
