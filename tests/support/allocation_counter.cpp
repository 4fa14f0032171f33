// allocation_counter.cpp - the process's allocation functions, counted.
#include "tests/support/allocation_counter.h"

#include <stddef.h>

// Takes the place of the C library's allocation functions and passes each call on to glibc's
// __libc_ entry points. Requests are counted before they are made, so failed ones count too.
// Nothing here resets the total; a test clears it or takes a difference.
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);

namespace allocation_counter {
bool counting = false;
long allocations = 0;
} // namespace allocation_counter

using allocation_counter::allocations;
using allocation_counter::counting;

extern "C" void *malloc(size_t n) {
    if (counting) allocations++;
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t size) {
    if (counting) allocations++;
    return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t n) {
    if (counting) allocations++;
    return __libc_realloc(p, n);
}
extern "C" void free(void *p) { __libc_free(p); }
