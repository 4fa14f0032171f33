// Loads the installed module by the path the CMake package gives, counts the
// catalogue's rows, and chooses a code page through the module's handle with
// the installed ledra_charset.h.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <plumar/ledra.h>
#include <plumar/ledra_charset.h>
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
    printf("%d rows", static_cast<int>(enumerate(rows, 0, 1)));
    void *use_symbol = dlsym(module, "ledra_use_charset");
    if (use_symbol == nullptr) {
        printf("; no ledra_use_charset\n");
        return 1;
    }
    ledra_use_charset_fn use;
    memcpy(&use, &use_symbol, sizeof use);
    printf(use("437") == 0 ? "; code page 437 chosen\n" : "; code page 437 refused\n");
    return 0;
}
