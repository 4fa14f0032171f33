// loader_posix.cpp - the dynamic loader on Linux and other POSIX systems.
#include "host/loader.h"

#include "binding/bound_object.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

const char *const module_file_name = "libplumar.so";

loaded_library *load_library(const std::string &path, std::string *error) {
    // RTLD_NOW: the module binds the kernel's functions and ASC2INT when it
    // is loaded, not at the first call. RTLD_LOCAL: its symbols stay its own.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        *error = why != nullptr ? why : "the library cannot be loaded";
        return nullptr;
    }
    return static_cast<loaded_library *>(handle);
}

library_function find_function(loaded_library *library, const char *name, std::string *error) {
    dlerror();
    void *address = dlsym(library, name);
    if (address == nullptr) {
        const char *why = dlerror();
        *error = why != nullptr ? why : std::string("no ") + name;
        return nullptr;
    }
    // dlsym hands back an object pointer; POSIX guarantees it converts to a
    // function pointer of the same size.
    library_function function;
    static_assert(sizeof function == sizeof address, "function and object pointers differ in size");
    memcpy(&function, &address, sizeof function);
    return function;
}


library_function find_kernel_function(loaded_library *module, const char *name) {
    // The character table the module reads is the ASC2INT the dynamic
    // linker bound it to: the global scope's first (the program, LD_PRELOAD,
    // what was opened RTLD_GLOBAL), then the module's own dependencies. The
    // kernel's extensions are asked of the object that holds it alone, so
    // that a kernel loaded ahead of ours is never taken for ours, whose
    // table no conversion would read.
    void *table = dlsym(RTLD_DEFAULT, "ASC2INT");
    if (table == nullptr) table = dlsym(module, "ASC2INT");
    if (table == nullptr) return nullptr;
    void *entry = entry_beside(table, name);
    library_function function = nullptr;
    static_assert(sizeof function == sizeof entry, "function and object pointers differ in size");
    memcpy(&function, &entry, sizeof function);
    return function;
}

void unload_library(loaded_library *library) {
    if (library != nullptr) dlclose(library);
}

std::string executable_path() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = '\0';
    return path;
}
