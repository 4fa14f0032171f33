// kernel_promises.h - what the kernel the module is bound to promises beyond
// the kernel interface, asked of that kernel alone.
//
// A kernel may promise what its traitement_espaces does with one space
// (ledra_plain_single_space, plumar/ledra.h), and the fast loop for text then
// writes that space itself. The promise is worth only as much as the kernel
// whose traitement_espaces the module actually calls: a host may load another
// kernel ahead of ours in the global scope (LD_PRELOAD, or a stand-in opened
// RTLD_GLOBAL before the module), so that the module's calls go to it while
// our library, loaded as the module's dependency, still exports our promise.
// So the promise is looked up in the one object that holds the
// traitement_espaces the module's own reference is bound to, found from that
// address, and nowhere else (binding/bound_object.h says how, on each
// system); the web build links our kernel into the program, whose promise is
// ours.
// Anything that cannot be told for sure counts as no promise.
//
// The module's imports are bound once, when it is loaded, and never change:
// the question is asked once then, while the module is being loaded, and the
// answer kept. Nothing is looked up during a conversion.
#ifndef PLUMAR_FRAME_KERNEL_PROMISES_H
#define PLUMAR_FRAME_KERNEL_PROMISES_H

struct kernel_promises {
    // traitement_espaces(tab_marks, column, 1, out) is the byte 32 written as
    // putc writes it, and column + 1 held at INT32_MAX.
    bool plain_single_space;
};

// What the kernel that supplies the module's traitement_espaces promises.
kernel_promises ask_kernel_promises();

// Its answer, asked when the module is loaded. With nothing promised, every
// space goes to the kernel: the way that is right with any kernel, which the
// tests and the fuzz targets also take with ours, setting this aside, to hold
// both ways to the converters' reference entries.
extern kernel_promises kernel_promised;

#endif
