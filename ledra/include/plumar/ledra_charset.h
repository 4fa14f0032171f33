/*
 * ledra_charset.h - choosing the code page our kernel reads documents in.
 *
 * Source documents do not say which code page their text is in. Our kernel
 * reads them in code page 850 until told otherwise; this small extension of
 * ours tells it. It is not part of the kernel interface (plumar/ledra.h):
 * another kernel need not have it, so a host looks it up and goes without it
 * when it is missing.
 *
 * A host that loaded the module finds these functions with dlsym on the
 * module's handle (the dynamic loader searches the module's dependencies,
 * our kernel among them), or with GetProcAddress on the kernel's:
 *
 *   ledra_use_charset_fn use = (ledra_use_charset_fn)dlsym(module, "ledra_use_charset");
 *   if (use != NULL && use("437") != 0) { ... not a name the kernel knows ... }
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
