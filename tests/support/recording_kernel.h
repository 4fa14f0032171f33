// recording_kernel.h - a stand-in for the kernel that logs what the module asks of it.
//
// It has the kernel's exports, so the converters bind to it instead of ours.
// Each call is logged with its arguments, and the bytes the module wrote to
// the output since the previous call are logged before it as one "out ..."
// line, so a test states what a source does as the calls and bytes it gives.
// It consumes source bytes as any kernel must, keeps the record fields the
// module reads, and writes nothing itself.
//
// Built with RECORDING_PLAIN_SINGLE_SPACE, it promises what its single space
// does (ledra_plain_single_space) and keeps the promise: handed one space, it
// writes the byte 32 and answers the next column. Such a call is not logged,
// since the module may make it or write the space itself; it is counted.
#ifndef PLUMAR_TESTS_RECORDING_KERNEL_H
#define PLUMAR_TESTS_RECORDING_KERNEL_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <plumar/plumar.h>

#include "converters/converters.h"
#include "frame/frame.h"

namespace recording {

// The character table maps every byte to itself, but for one byte whose
// character is written as a wide-character escape.
const int WIDE_BYTE = 200;
const uint16_t WIDE_ENTRY = 0x2554;

#if defined(RECORDING_PLAIN_SINGLE_SPACE)
const bool promises_plain_single_space = true;
#else
const bool promises_plain_single_space = false;
#endif

// The calls of traitement_espaces with one space since begin, logged or not.
int single_space_calls();

struct setup {
    int32_t init_result = 0;
    int32_t left_margin = 0;
    int32_t right_margin = 65;
    int32_t second_margin = 0;
    int32_t indent_flag = 0;
    int32_t column_after_spaces = 0; // when nonzero, what traitement_espaces answers
};

struct run_result {
    int32_t result = 0;
    std::vector<std::string> log; // calls, and "out ..." lines of module bytes
    long source_left = 0;         // source bytes not consumed
    line_counters counters{};     // line_state after the conversion
};

// Converts `source` with the recording kernel.
run_result convert(converter_fn converter, const std::vector<int> &source, const setup &s = {});

// The log of a run after its set-up, which must be `head`: the calls of
// init_format and of the first ruler, where the kind lays one.
std::vector<std::string> log_after(const run_result &r, const std::vector<std::string> &head);

// Checks the three line counters after a run.
void expect_counters(const run_result &r, const line_counters &c);

// Records the kernel calls made between begin and end, for tests that call
// the frame's steps directly; the output is not watched.
void begin(const setup &s = {});
std::vector<std::string> end();

// Records the kernel calls of a conversion onto the test's own output stream:
// each call is logged with the output's position at that moment,
// "name(args)@position", and the output is read back by the test.
void begin_on(FILE *out, const setup &s = {});

// A source stream holding the given bytes, standing at its start.
FILE *source_stream(const std::vector<int> &bytes);

} // namespace recording

#endif
