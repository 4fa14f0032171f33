// loader_win32.cpp - the Windows loader.
#include "host/loader.h"
#include "host/win32_text.h"

#include <windows.h>

#include <string.h>

#include <vector>

const char *const module_file_name = "plumar.dll";

namespace {

std::wstring full_path(const std::string &path) {
    std::wstring given = wide(path);
    DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (n == 0) return given;
    std::vector<wchar_t> full(n);
    DWORD m = GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
    return m != 0 && m < n ? std::wstring(full.data(), m) : given;
}

} // namespace

loaded_library *load_library(const std::string &path, std::string *error) {
    // Windows binds every import of the module, the kernel's functions and
    // ASC2INT, when it loads it. With the altered search path the DLLs the
    // module imports (ledra.dll) are looked for in the module's own folder
    // first, wherever that is; it needs a full path.
    HMODULE handle = LoadLibraryExW(full_path(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (handle == nullptr) {
        *error = path + ": " + system_message(GetLastError(), error_code_shown::after_words);
        return nullptr;
    }
    return reinterpret_cast<loaded_library *>(handle);
}

library_function find_function(loaded_library *library, const char *name, std::string *error) {
    FARPROC address = GetProcAddress(reinterpret_cast<HMODULE>(library), name);
    if (address == nullptr) {
        *error = std::string("no ") + name;
        return nullptr;
    }
    library_function function;
    static_assert(sizeof function == sizeof address, "FARPROC and function pointers differ in size");
    memcpy(&function, &address, sizeof function);
    return function;
}

library_function find_kernel_function(loaded_library *module, const char *name) {
    (void)module;
    // The module imports its kernel by the name ledra.dll, so the kernel it
    // bound is the one loaded under that name.
    HMODULE kernel = GetModuleHandleA("ledra.dll");
    if (kernel == nullptr) return nullptr;
    std::string ignored; // a kernel without the function is not an error
    return find_function(reinterpret_cast<loaded_library *>(kernel), name, &ignored);
}

void unload_library(loaded_library *library) {
    if (library != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(library));
}

std::string executable_path() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return "";
        if (n < path.size()) return utf8(path.data(), n);
        path.resize(path.size() * 2); // cut short: try again with more room
    }
}
