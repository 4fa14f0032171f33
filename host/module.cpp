// module.cpp - loads the module and reads its catalogue through _DLL_enum.
#include "host/host.h"

#include <string.h>

#include <filesystem>

#include "host/loader.h"

namespace {

// Room for more rows than this module has, so that a later module with a
// longer catalogue cannot write past the buffer.
const int32_t ROOM_FOR_ROWS = 64;

// Copies up to the first zero byte, or the whole field when there is none, so text that fills its
// field needs no terminator.
std::string text_field(const unsigned char *field, size_t size) {
    size_t n = 0;
    while (n < size && field[n] != 0) n++;
    return std::string(reinterpret_cast<const char *>(field), n);
}

// The number in a code page's usual names: 850, cp850, IBM850, ibm-850,
// windows-1252; the name as it is otherwise.
std::string code_page_number(const std::string &name) {
    std::string n = name;
    for (char &c : n) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // Each longer prefix comes before the shorter one it contains: with "ibm" tried first,
    // "ibm-850" would give "-850". The length test keeps a bare prefix such as "cp" from turning
    // into an empty name.
    for (const char *prefix : {"windows-", "ibm-", "ibm", "cp-", "cp"}) {
        size_t length = strlen(prefix);
        if (n.compare(0, length, prefix) == 0 && n.size() > length) return n.substr(length);
    }
    // With no prefix to strip, the name still comes back in lower case: "UTF-8" gives "utf-8".
    return n;
}

} // namespace

std::vector<std::string> library_paths(const std::string &file_name) {
    std::vector<std::string> paths;
    std::string exe = executable_path();
    // With no program path there is nothing to build on; load_module then names the program's own
    // folder in its message.
    if (exe.empty()) return paths;
    std::filesystem::path folder = std::filesystem::u8path(exe).parent_path(); // UTF-8 on every system
    // Folds any ".." in the text of the path without consulting the disk, so messages show the
    // short form.
    paths.push_back((folder / PLUMAR_MODULE_FROM_BINDIR / file_name).lexically_normal().u8string());
    paths.push_back((folder / file_name).u8string());
    return paths;
}

bool load_module(const std::string &path, loaded_module *module, std::string *error) {
    std::string chosen = path;
    if (chosen.empty()) {
        std::vector<std::string> candidates = library_paths(module_file_name);
        for (const std::string &c : candidates) {
            // The overload taking an error code returns false where the other would throw, so a
            // candidate that cannot be examined is passed over. Existence alone decides: if the
            // first file found then fails to load, the second is not tried.
            std::error_code ignored;
            if (std::filesystem::exists(std::filesystem::u8path(c), ignored)) {
                chosen = c;
                break;
            }
        }
        if (chosen.empty()) {
            std::string looked;
            for (const std::string &c : candidates) looked += (looked.empty() ? "" : ", ") + c;
            *error = std::string("cannot find the module ") + module_file_name + " (looked for " +
                     (looked.empty() ? "the program's own folder" : looked) + "); name it with --module";
            return false;
        }
    }
    std::string why;
    loaded_library *library = load_library(chosen, &why);
    if (library == nullptr) {
        *error = "cannot load the module: " + why;
        return false;
    }
    // The library is open from here on, so a failure has to unload it. Nothing is written to
    // *module until this lookup has succeeded, and a failed load leaves the caller's record as it
    // was.
    library_function enumerate = find_function(library, "_DLL_enum", &why);
    if (enumerate == nullptr) {
        unload_library(library);
        *error = chosen + " is not a converter module: " + why;
        return false;
    }
    module->library = library;
    module->path = chosen;
    module->enumerate = reinterpret_cast<int32_t (*)(void *, int32_t, int32_t)>(enumerate);
    // These two may be null without failing the load; choose_code_page and code_pages test for
    // that before calling them.
    module->use_charset = reinterpret_cast<ledra_use_charset_fn>(find_kernel_function(library, "ledra_use_charset"));
    module->charset_entry =
        reinterpret_cast<ledra_charset_entry_fn>(find_kernel_function(library, "ledra_charset_entry"));
    return true;
}

code_page_choice choose_code_page(const loaded_module &module, const std::string &name) {
    if (module.use_charset == nullptr) return code_page_choice::no_choice;
    // Zero means the kernel took the name. The name goes in as given first, and only a refusal
    // leads to the reduced form: "cp850", then "850".
    if (module.use_charset(name.c_str()) != 0 && module.use_charset(code_page_number(name).c_str()) != 0) {
        return code_page_choice::unknown;
    }
    return code_page_choice::chosen;
}

std::vector<code_page> code_pages(const loaded_module &module) {
    std::vector<code_page> pages;
    if (module.charset_entry == nullptr) return pages;
    // The kernel's list is short; the bound keeps a faulty one from running on.
    const int32_t ROOM_FOR_PAGES = 256;
    for (int32_t i = 0; i < ROOM_FOR_PAGES; i++) {
        const char *name = nullptr;
        const char *title = nullptr;
        // A nonzero result marks the end of the list, so the number of pages need not be known
        // beforehand.
        if (module.charset_entry(i, &name, &title) != 0) break;
        pages.push_back({name != nullptr ? name : "", title != nullptr ? title : ""});
    }
    return pages;
}

void unload_module(loaded_module *module) {
    // The function pointers in the record lead into this library, so the whole record is reset
    // once it is unloaded.
    unload_library(module->library);
    *module = loaded_module{};
}

bool read_catalogue(const loaded_module &module, int32_t language, std::vector<catalogue_row> *rows,
                    std::string *error) {
    std::vector<unsigned char> buffer(static_cast<size_t>(ROOM_FOR_ROWS) * PLUMAR_ROW_SIZE, 0);
    int32_t count = module.enumerate(buffer.data(), 0, language);
    if (count < 0 || count > ROOM_FOR_ROWS) {
        *error = module.path + ": the module reports " + std::to_string(count) + " rows";
        return false;
    }
    // Cleared only after the count is accepted, so a failure leaves the caller's rows alone. A
    // count of 0 succeeds with an empty list.
    rows->clear();
    for (int32_t i = 0; i < count; i++) {
        const unsigned char *at = buffer.data() + static_cast<size_t>(i) * PLUMAR_ROW_SIZE;
        catalogue_row row;
        row.display_name = text_field(at, PLUMAR_DISPLAY_NAME_SIZE);
        row.short_text = text_field(at + PLUMAR_DISPLAY_NAME_SIZE, PLUMAR_SHORT_TEXT_SIZE);
        memcpy(&row.convert, at + PLUMAR_ROW_CONVERTER_AT, sizeof row.convert); // not aligned
        memcpy(&row.flag, at + PLUMAR_ROW_FLAG_AT, sizeof row.flag);
        rows->push_back(row);
    }
    return true;
}
