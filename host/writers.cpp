// writers.cpp - the output writers.
#include "host/writers.h"

#include <errno.h>
#include <string.h>

#include "host/files.h"
#include "writers/readable.h"

namespace {

int32_t write_stream(const writer_job &job, std::string *) { return job.convert(job.in, job.out); }

// The stream goes to a temporary file first: the readable writers read a
// whole stream, and the converter writes one as it reads the source.
int32_t write_readable_form(const writer_job &job, output_kind kind, std::string *error) {
    std::string why;
    FILE *stream = open_anonymous_temporary(&why);
    if (stream == nullptr) {
        *error = "cannot make a temporary file for its stream: " + why;
        return PLUMAR_CONVERTED;
    }
    setvbuf(stream, nullptr, _IOFBF, STREAM_BUFFER);
    int32_t result = job.convert(job.in, stream);
    // A conversion that failed, or that met a read error (the host reports
    // it), has no document to write.
    if (result == PLUMAR_CONVERTED && ferror(job.in) == 0) {
        if (fflush(stream) != 0 || ferror(stream) != 0 || fseek(stream, 0, SEEK_SET) != 0) {
            *error = std::string("cannot write its stream to a temporary file: ") + strerror(errno);
        } else {
            switch (write_readable(stream, job.out, kind, job.title)) {
            case READABLE_WRITTEN:
            case READABLE_WRITE_ERROR: break; // left on job.out
            case READABLE_READ_ERROR:
                *error = std::string("cannot read its stream back from a temporary file: ") + strerror(errno);
                break;
            case READABLE_NO_MEMORY: *error = "out of memory"; break;
            default: *error = "the readable writer failed"; break;
            }
        }
    }
    int kept = errno; // the host reads the reason of a failed write after this
    fclose(stream);
    errno = kept;
    return result;
}

int32_t write_text(const writer_job &job, std::string *error) {
    return write_readable_form(job, output_kind::text, error);
}
int32_t write_html(const writer_job &job, std::string *error) {
    return write_readable_form(job, output_kind::html, error);
}
int32_t write_codes(const writer_job &job, std::string *error) {
    return write_readable_form(job, output_kind::codes, error);
}

const output_writer text_writer = {"text", ".txt", write_text};
const output_writer html_writer = {"html", ".html", write_html};
const output_writer codes_writer = {"codes", ".codes", write_codes};

const output_writer *const all_writers[] = {&stream_writer, &text_writer, &html_writer, &codes_writer};

} // namespace

const output_writer stream_writer = {"raw", ".stream", write_stream};

const output_writer *writer_named(const std::string &name) {
    for (const output_writer *w : all_writers) {
        if (name == w->name) return w;
    }
    return nullptr;
}

std::string writer_names() {
    std::string names;
    const size_t count = sizeof all_writers / sizeof all_writers[0];
    for (size_t i = 0; i < count; i++) {
        if (i > 0) names += i + 1 < count ? ", " : " or ";
        names += all_writers[i]->name;
    }
    return names;
}
