// module.h - the converter module as the host loads and lists it.
#ifndef PLUMAR_HOST_MODULE_H
#define PLUMAR_HOST_MODULE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/loader.h"
#include <plumar/ledra_charset.h>
#include <plumar/plumar.h>

const int32_t LANGUAGE_FRENCH = 0;
const int32_t LANGUAGE_ENGLISH = 1;

// One catalogue row, taken out of the module's packed layout.
struct catalogue_row {
    std::string display_name; // Windows-1252, as the module stores it
    std::string short_text;
    converter_fn convert = nullptr;
    int32_t flag = 0;
};

struct loaded_module {
    loaded_library *library = nullptr;
    std::string path;
    int32_t (*enumerate)(void *buffer, int32_t list, int32_t language) = nullptr;
    // Our kernel's choice of code page (include/plumar/ledra_charset.h), looked up in
    // the kernel the module bound; null when that kernel has none.
    ledra_use_charset_fn use_charset = nullptr;
    ledra_charset_entry_fn charset_entry = nullptr;
};

// A code page the kernel can read documents in.
struct code_page {
    std::string name;  // as --charset takes it: "850"
    std::string title; // "DOS Western European (the default)"
};

// Where the module is looked for when --module names none: in the library
// folder of an installation beside the host's own (bin/../lib), then in the
// host's own folder (the build tree).
std::vector<std::string> default_module_paths();

// Loads the module at `path`, or the first of default_module_paths() that
// exists when `path` is empty. False, with a message, when it cannot.
bool load_module(const std::string &path, loaded_module *module, std::string *error);

void unload_module(loaded_module *module);

// The kernel's code pages in its order, the default first; none when the
// kernel has no choice of code page.
std::vector<code_page> code_pages(const loaded_module &module);

// The rows of the catalogue in `language`, in order. False, with a message,
// when the module reports a count the host cannot take.
bool read_catalogue(const loaded_module &module, int32_t language, std::vector<catalogue_row> *rows,
                    std::string *error);

#endif
