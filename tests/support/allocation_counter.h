// allocation_counter.h - counts every heap allocation of the test program.
//
// The program that links allocation_counter.cpp has its malloc, calloc and
// realloc counted while `counting` is set; free is passed through. The
// sanitizers bring an allocator of their own, so these tests are left out of
// sanitizer builds.
#ifndef PLUMAR_TESTS_SUPPORT_ALLOCATION_COUNTER_H
#define PLUMAR_TESTS_SUPPORT_ALLOCATION_COUNTER_H

namespace allocation_counter {

extern bool counting;
extern long allocations;

} // namespace allocation_counter

#endif
