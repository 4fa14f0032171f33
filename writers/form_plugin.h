// form_plugin.h - a form whose writer is a library of its own.
//
// Some forms need large libraries (PDF: cairo and pango; ODT and DOCX:
// libzip, with libcrypto, libbz2 and zlib behind it), and a program
// linked to them pays for loading them at every start, whatever it is asked
// to do. Such a form's writer is a shared object (lib<plugin>.so, the form
// table's `plugin`) where the host looks for the module by default, which
// the host loads the first time a conversion asks for the form, and never
// before. It exports one C
// function, PLUMAR_FORM_WRITER_SYMBOL, which writes any form the library
// holds: one job a call, the stream read from `in` to its end and the form
// written to `out`, with the result of write_readable (writers/readable.h).
// Nothing crosses the boundary but C types; no exception leaves it.
#ifndef PLUMAR_WRITERS_FORM_PLUGIN_H
#define PLUMAR_WRITERS_FORM_PLUGIN_H

#include <stdint.h>
#include <stdio.h>

#include "writers/forms.h"

extern "C" {

struct plumar_form_job {
    const char *form;  // the form's name in the table ("pdf")
    FILE *in;          // the stream, from where it stands
    FILE *out;         // the output; flushed, never closed
    const char *title; // the source's name, any bytes; null for none
    const char *font;  // the document's font; empty or null for the form's default
    int32_t page;      // page_size: 0 A4, 1 Letter
};

// A READABLE_ result; errno says why for READABLE_STAGING_ERROR.
typedef int (*plumar_form_writer_fn)(const plumar_form_job *job);

} // extern "C"

#define PLUMAR_FORM_WRITER_SYMBOL "plumar_write_form"

// The options of `job` as the writers take them (its form left to the caller).
inline conversion_options options_of_job(const plumar_form_job &job) {
    conversion_options options;
    options.font = job.font != nullptr ? job.font : "";
    options.page = job.page == static_cast<int32_t>(page_size::letter) ? page_size::letter : page_size::a4;
    return options;
}

#endif
