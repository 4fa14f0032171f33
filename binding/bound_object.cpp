// bound_object.cpp - an entry of the object that holds a bound symbol
// (bound_object.h).
#include "binding/bound_object.h"

#if defined(_WIN32)
#include <windows.h>
#elif !defined(__EMSCRIPTEN__)
#include <dlfcn.h>
#endif

#if defined(_WIN32)

void *entry_beside(const void *defined, const char *name) {
    const DWORD by_address = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    HMODULE object = nullptr;
    if (!GetModuleHandleExW(by_address, static_cast<LPCWSTR>(defined), &object)) return nullptr;
    void *entry = reinterpret_cast<void *>(GetProcAddress(object, name));
    HMODULE holder = nullptr; // an export may be forwarded to another module
    if (entry == nullptr || !GetModuleHandleExW(by_address, static_cast<LPCWSTR>(entry), &holder)) return nullptr;
    return holder == object ? entry : nullptr;
}

#elif !defined(__EMSCRIPTEN__)

void *entry_beside(const void *defined, const char *name) {
    Dl_info where;
    if (dladdr(defined, &where) == 0 || where.dli_fbase == nullptr) return nullptr;
    // The main program cannot be opened by its file name; its handle is
    // dlopen's of no name, whose dlsym searches the global scope: the same
    // check as for a dependency keeps what lies elsewhere out.
    void *object = nullptr;
    if (where.dli_fname != nullptr && where.dli_fname[0] != '\0')
        object = dlopen(where.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (object == nullptr) object = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
    if (object == nullptr) return nullptr;
    void *entry = dlsym(object, name);
    Dl_info found;
    bool same_object = entry != nullptr && dladdr(entry, &found) != 0 && found.dli_fbase == where.dli_fbase;
    dlclose(object);
    return same_object ? entry : nullptr;
}

#endif
