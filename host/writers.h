// writers.h - what an output file holds: the form a conversion is written in.
//
// A writer is chosen per conversion (--to). It runs the converter on the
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

// One conversion as its writer sees it.
struct writer_job {
    converter_fn convert;
    FILE *in;
    FILE *out;
    const char *title; // the source's file name, for a form that shows one; null for standard input
    const char *lang = nullptr; // html: the language the page declares; null for the default
    bool layout = false;        // text: as it stood on screen (--layout)
    bool crlf = false;          // text: CR LF line ends (--crlf)
    const char *font = nullptr; // rtf, odt, docx: the font (--font); null for the default
    bool letter = false;        // rtf, odt, docx: a US Letter page (--page letter)
};

struct output_writer {
    const char *name;      // how a user names the form
    const char *extension; // of the output files with -d, the dot included
    // Converts job.in with job.convert, writing the form to job.out, and
    // returns the converter's result (0, -1 or -2). A write error on
    // job.out is left on that stream, with errno, for the host to find; a
    // failure of the writer's own (its temporary file, memory) is said in
    // `error`, which stays empty otherwise.
    int32_t (*run)(const writer_job &job, std::string *error);
    bool in_build = true; // false: a form this build cannot write (odt and docx without libzip)
};

// The intermediate stream, byte for byte as the converter and the kernel wrote it.
extern const output_writer stream_writer;

// The writer that --to names ("raw", "text", "html", "codes", "rtf", "odt",
// "docx"), or null.
const output_writer *writer_named(const std::string &name);

// The names writer_named takes, for messages: "raw, text, html, codes, rtf, odt or docx".
std::string writer_names();

#endif
