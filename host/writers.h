// writers.h - what an output file holds: the form a conversion is written in.
//
// The form is chosen per conversion (--to, writers/forms.h). Its writer runs the converter on the
// source and makes the bytes of the output file from what the converter
// writes; the host opens, checks and closes both streams around it. The raw
// writer hands the output stream to the converter as it is. The readable
// writers (text, HTML, a listing of the codes) run the converter on a second
// thread writing the stream into a pipe, and read it from the other end
// through write_readable (writers/readable.h) into the output as it comes.
// Like the raw writer, they leave on the output what was written before a
// conversion failed: the host removes a staged output file then, and an
// output written directly keeps it. On Windows they still go through a
// temporary file holding the whole stream, and write nothing of a failed
// conversion.
#ifndef PLUMAR_HOST_WRITERS_H
#define PLUMAR_HOST_WRITERS_H

#include <stdint.h>
#include <stdio.h>

#include <string>

#include <plumar/plumar.h>

#include "writers/form_plugin.h"
#include "writers/forms.h"

// One conversion as its writer sees it.
struct writer_job {
    converter_fn convert;
    FILE *in;
    FILE *out;
    const char *title; // the source's file name, for a form that shows one; null for standard input
    const conversion_options &options; // the form and its options
};

// Converts job.in with job.convert, writing the form of job.options to
// job.out, and returns the converter's result (0, -1 or -2). A write error
// on job.out is left on that stream, with errno, for the host to find; a
// failure of the writer's own (its temporary file, memory) is said in
// `error`, which stays empty otherwise.
int32_t run_form(const writer_job &job, std::string *error);

// The writer of a form that is a library of its own (its `plugin`), loaded
// the first time it is asked for and kept; null, with why in `why`, when it
// cannot be loaded, and for every other form.
plumar_form_writer_fn form_writer_of(const output_form &form, std::string *why);

#endif
