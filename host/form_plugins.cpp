// form_plugins.cpp - the writers that are libraries of their own
// (writers/form_plugin.h), loaded the first time a conversion asks for
// their form.
//
// A form's library is looked for where the module is (library_paths) and,
// once loaded, kept until the program ends: every conversion to the form
// after the first calls the same function, from whichever thread. The
// Windows builds have no such form (its C runtime's threads have no
// std::mutex either): there none is loaded.
#include <string>
#if !defined(_WIN32)
#include <mutex>
#endif

#include "host/host.h"
#include "host/loader.h"
#include "host/writers.h"

#if !defined(_WIN32)

namespace {

struct loaded_writer {
    const char *plugin = nullptr;
    plumar_form_writer_fn write = nullptr;
    std::string missing; // why it cannot be loaded, once tried
};

std::mutex writers_lock;
loaded_writer writers[OUTPUT_FORM_COUNT]; // by the form's row, under writers_lock

std::string plugin_file_name(const char *plugin) { return std::string("lib") + plugin + ".so"; }

void load(const output_form &form, loaded_writer *w) {
    w->plugin = form.plugin;
    std::string file = plugin_file_name(form.plugin);
    std::string looked, why;
    for (const std::string &path : library_paths(file)) {
        looked += (looked.empty() ? "" : ", ") + path;
        loaded_library *library = load_library(path, &why);
        if (library == nullptr) continue;
        library_function f = find_function(library, PLUMAR_FORM_WRITER_SYMBOL, &why);
        if (f == nullptr) {
            unload_library(library);
            w->missing = path + " is not a form's writer: " + why;
            return;
        }
        w->write = reinterpret_cast<plumar_form_writer_fn>(f);
        return;
    }
    w->missing = "cannot load its writer " + file + " (looked for " +
                 (looked.empty() ? "the program's own folder" : looked) + ")" + (why.empty() ? "" : ": " + why);
}

} // namespace

plumar_form_writer_fn form_writer_of(const output_form &form, std::string *why) {
    if (form.plugin == nullptr) return nullptr;
    std::lock_guard<std::mutex> hold(writers_lock);
    loaded_writer &w = writers[static_cast<size_t>(form.kind)];
    if (w.plugin == nullptr) load(form, &w);
    if (w.write == nullptr && why != nullptr) *why = w.missing;
    return w.write;
}

#else

plumar_form_writer_fn form_writer_of(const output_form &form, std::string *why) {
    if (form.plugin != nullptr && why != nullptr) *why = "the Windows build loads no form's writer";
    return nullptr;
}

#endif

std::string form_writer_missing(const output_form &form) {
    std::string why;
    if (form.plugin == nullptr || form_writer_of(form, &why) != nullptr) return "";
    return why;
}
