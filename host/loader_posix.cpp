// loader_posix.cpp - the dynamic loader on Linux and other POSIX systems.
#include "host/loader.h"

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
