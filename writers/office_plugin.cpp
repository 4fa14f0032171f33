// office_plugin.cpp - ODT and DOCX as the library libplumar-office.so
// (writers/form_plugin.h), which the host loads only when a conversion asks
// for one of them: the ZIP archives they are need libzip and zlib, which
// the program would otherwise load at every start.
//
// The library is the readable writers linked in whole; its one export writes
// the two archive forms through write_readable, the same bytes as where they
// are linked into a program (the tests, the web page).
#include <string.h>

#include <new>

#include "writers/form_plugin.h"
#include "writers/forms.h"
#include "writers/readable.h"

extern "C" __attribute__((visibility("default"))) int plumar_write_form(const plumar_form_job *job) {
    if (job == nullptr || job->form == nullptr) return READABLE_NO_WRITER;
    const output_form *form = form_named(job->form);
    if (form == nullptr || strcmp(form->name, job->form) != 0 ||
        (form->kind != output_kind::odt && form->kind != output_kind::docx)) {
        return READABLE_NO_WRITER;
    }
    try {
        conversion_options options = options_of_job(*job);
        options.form = form;
        return write_readable(job->in, job->out, options, job->title);
    } catch (const std::bad_alloc &) {
        return READABLE_NO_MEMORY;
    } catch (...) {
        return READABLE_NO_WRITER;
    }
}
