// bound_object.h - what else the object that holds a bound symbol exports.
//
// The module and the host both ask the kernel the module is bound to for
// entries of its own beyond the kernel interface (its promise of the single
// space, its choice of code page). A host may load another kernel ahead of
// ours in the global scope (LD_PRELOAD, or a stand-in opened RTLD_GLOBAL
// before the module), so that the module's kernel calls go to it while our
// library, the module's dependency, is loaded too and still exports ours. An
// entry is therefore looked up in the one object that holds the address the
// module is bound to, and nowhere else:
//   - Linux and the other POSIX systems: dladdr of the address, dlopen
//     RTLD_NOLOAD of that object's file (the main program by dlopen's null
//     name) and dlsym on it; dlsym on a handle searches the object's
//     dependencies too, so what it finds must lie in that same object
//     (dladdr again);
//   - Windows: GetModuleHandleExW from the address and GetProcAddress on that
//     module, whose answer must lie in the module (an export may be forwarded
//     to another).
// The web build links our kernel into the program and asks nothing.
#ifndef PLUMAR_BINDING_BOUND_OBJECT_H
#define PLUMAR_BINDING_BOUND_OBJECT_H

// The entry `name` of the object that holds `defined`, or null when it has
// none or when that cannot be told for sure.
void *entry_beside(const void *defined, const char *name);

#endif
