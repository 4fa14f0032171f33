/*
 * ledra_charset.h - choosing the code page our kernel reads documents in.
 *
 * Source documents do not say which code page their text is in. Our kernel
 * reads them in code page 850 until told otherwise; this small extension of
 * ours tells it. It is not part of the kernel interface (plumar/ledra.h):
 * another kernel need not have it, so a host looks it up and goes without it
 * when it is missing.
 *
 * Ask the kernel the module is bound to, and no other: a host may have
 * loaded another kernel ahead of ours (LD_PRELOAD, or one opened
 * RTLD_GLOBAL before the module), so that the module reads that kernel's
 * ASC2INT while ours is loaded too, as the module's dependency, and still
 * exports these functions. Choosing our table then would change nothing the
 * module reads. So look the functions up in the object that holds the
 * ASC2INT the module uses, and go without them when that object has none.
 * The dynamic linker binds the module to the first ASC2INT of the global
 * scope (the program, LD_PRELOAD, what was opened RTLD_GLOBAL), then of the
 * module's own dependencies:
 *
 *   const void *table = dlsym(RTLD_DEFAULT, "ASC2INT");
 *   if (table == NULL) table = dlsym(module, "ASC2INT");
 *   Dl_info info;
 *   if (table != NULL && dladdr(table, &info) != 0) {
 *       void *kernel = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
 *       ledra_use_charset_fn use = kernel == NULL ? NULL
 *           : (ledra_use_charset_fn)dlsym(kernel, "ledra_use_charset");
 *       // dlsym searches the kernel's own dependencies too: take `use` only
 *       // when dladdr of it names the same object (info.dli_fbase).
 *       if (use != NULL && use("437") != 0) { ... not a name the kernel knows ... }
 *   }
 *
 * On Windows, GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
 * of the table's address, then GetProcAddress on that module.
 *
 * ledra_use_charset fills ASC2INT from the built-in table of that name. The
 * table is the kernel's only state, shared by every conversion of the
 * process: choose before a conversion starts, never during one. The names
 * are the code page numbers ("850", "437", "1252"); entry 0 of the list is
 * the default.
 */
#ifndef PLUMAR_LEDRA_LEDRA_CHARSET_H
#define PLUMAR_LEDRA_LEDRA_CHARSET_H

#include <stdint.h>

#include <plumar/ledra.h> /* LEDRA_API */

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when the table is taken; -1, the table unchanged, for a name (or a null
   pointer) that names no built-in table. */
LEDRA_API int32_t ledra_use_charset(const char *name);

/* Entry `index` of the list, from 0: its name and title ("850", "DOS Western
   European (the default)"), static strings. 0 for an entry, -1 past the end
   (or for a negative index), and then *name and *title are left alone. */
LEDRA_API int32_t ledra_charset_entry(int32_t index, const char **name, const char **title);

typedef int32_t (*ledra_use_charset_fn)(const char *name);
typedef int32_t (*ledra_charset_entry_fn)(int32_t index, const char **name, const char **title);

#ifdef __cplusplus
}
#endif

#endif
