// loader_web.cpp - the loader of the web build, where nothing is loaded.
//
// A browser has no dynamic loader: the module and our kernel are linked into
// the one WebAssembly program with the page's glue. This stands in for the
// platform's loader behind the host's own code (host/module.cpp), so that the
// page finds _DLL_enum and the kernel's choice of code page by name and
// reaches every converter through a catalogue row, as the host does.
#include <string.h>

#include "host/loader.h"
#include <plumar/ledra_charset.h>
#include <plumar/plumar.h>

struct loaded_library {
    int unused;
};

namespace {

loaded_library linked_in = {0};

struct named_function {
    const char *name;
    library_function function;
};

// The module's one export, and what the kernel it binds exports beside its
// operations: the same names the host looks up.
const named_function module_exports[] = {
    {"_DLL_enum", reinterpret_cast<library_function>(&_DLL_enum)},
};
const named_function kernel_extensions[] = {
    {"ledra_use_charset", reinterpret_cast<library_function>(&ledra_use_charset)},
    {"ledra_charset_entry", reinterpret_cast<library_function>(&ledra_charset_entry)},
};

template <size_t N> library_function look_up(const named_function (&table)[N], const char *name) {
    for (const named_function &f : table) {
        if (strcmp(f.name, name) == 0) return f.function;
    }
    return nullptr;
}

} // namespace

const char *const module_file_name = "plumar.wasm";

loaded_library *load_library(const std::string &path, std::string *error) {
    if (path == module_file_name) return &linked_in;
    *error = path + ": only the module linked into the page can be used here";
    return nullptr;
}

library_function find_function(loaded_library *library, const char *name, std::string *error) {
    library_function f = library == &linked_in ? look_up(module_exports, name) : nullptr;
    if (f == nullptr) *error = std::string("no function ") + name;
    return f;
}

library_function find_kernel_function(loaded_library *module, const char *name) {
    return module == &linked_in ? look_up(kernel_extensions, name) : nullptr;
}

void unload_library(loaded_library *) {}

std::string executable_path() { return std::string(); }
