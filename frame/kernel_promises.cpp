// kernel_promises.cpp - the kernel's promises, asked of the object that
// supplies the module's traitement_espaces (kernel_promises.h).
#include "frame/kernel_promises.h"

#include <plumar/ledra.h>

#include "binding/bound_object.h"

kernel_promises ask_kernel_promises() {
#if defined(__EMSCRIPTEN__)
    return {ledra_plain_single_space() == LEDRA_PLAIN_SINGLE_SPACE}; // our kernel, linked in
#else
    void *entry = entry_beside(reinterpret_cast<const void *>(&traitement_espaces), "ledra_plain_single_space");
    if (entry == nullptr) return {false};
    ledra_plain_single_space_fn promise = reinterpret_cast<ledra_plain_single_space_fn>(entry);
    return {promise() == LEDRA_PLAIN_SINGLE_SPACE};
#endif
}

kernel_promises kernel_promised = ask_kernel_promises();
