// promise_probe.cpp - the frame's question of its kernel's promise, on Windows.
//
// Built with the frame's kernel_promises.cpp and bound to whichever ledra.dll
// the Windows loader finds beside it: ours promises what its single space
// does, the stand-in that refuses every conversion does not. Prints which.
#include <stdio.h>

#include "frame/kernel_promises.h"

int main() {
    printf("%s\n", kernel_promised.plain_single_space ? "promised" : "no promise");
    return 0;
}
