// loader.h - the platform's dynamic loader, as the host uses it.
//
// The host reaches the module only through the loader, the way a conversion
// host does: it loads the library file, looks up _DLL_enum, and from there
// reaches every converter through a catalogue row. loader_posix.cpp holds the
// dlopen form, loader_win32.cpp the LoadLibrary one.
#ifndef PLUMAR_HOST_LOADER_H
#define PLUMAR_HOST_LOADER_H

#include <string>
#include <vector>

#include "host/host.h"

using library_function = void (*)();

// Loads the library at `path`, binding all its symbols now, so that a
// library it needs (the kernel) that is missing or lacks an export is found
// out here. Null, with the loader's reason in `error`, when it cannot.
loaded_library *load_library(const std::string &path, std::string *error);

// The function that the library exports under `name`, or null.
library_function find_function(loaded_library *library, const char *name, std::string *error);

// The function that the kernel bound by the loaded `module` exports under
// `name`, or null when that kernel has no such function: for the kernel's
// optional extensions, which the module itself does not export. On POSIX the
// kernel is the object holding the character table (ASC2INT) the module's
// reference is bound to, which may be another than the module's own
// dependency; on Windows the module imports it as ledra.dll.
library_function find_kernel_function(loaded_library *module, const char *name);

void unload_library(loaded_library *library);

// Where a library of ours (the module, a form's writer) is looked for, in
// this order, when none is named: in the library folder of an installation
// beside the program's own (bin/../lib), then in the program's own folder
// (the build tree).
std::vector<std::string> library_paths(const std::string &file_name);

// The running program's own file, with every symbolic link resolved; empty
// when the platform cannot tell.
std::string executable_path();

#endif
