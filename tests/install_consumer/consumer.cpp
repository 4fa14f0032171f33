// Loads the installed module by the path the CMake package gives and counts
// the catalogue's rows.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <plumar/ledra.h>
#include <plumar/plumar.h>

static_assert(LEDRA_TAB_MARKS == 257, "the kernel header is the installed one");

int main() {
    void *module = dlopen(MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    void *symbol = dlsym(module, "_DLL_enum");
    int32_t (*enumerate)(void *, int32_t, int32_t);
    memcpy(&enumerate, &symbol, sizeof enumerate);
    unsigned char rows[PLUMAR_ROWS * PLUMAR_ROW_SIZE];
    printf("%d rows\n", static_cast<int>(enumerate(rows, 0, 1)));
    return 0;
}
