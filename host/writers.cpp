// writers.cpp - the output writers.
#include "host/writers.h"

#include <errno.h>
#include <string.h>

#include "host/files.h"

#if PLUMAR_READABLE_THROUGH_PIPE
#include <system_error>
#include <thread>
#endif

#include "writers/readable.h"

namespace {

// write_readable, or the form's own library's writer.
int write_form(FILE *in, const writer_job &job) {
    const output_form &form = *job.options.form;
    if (form.plugin == nullptr) return write_readable(in, job.out, job.options, job.title);
    plumar_form_writer_fn write = form_writer_of(form, nullptr);
    if (write == nullptr) return READABLE_NO_WRITER;
    plumar_form_job plugin_job = {form.name, in, job.out, job.title, job.options.font.c_str(),
                                  static_cast<int32_t>(job.options.page)};
    return write(&plugin_job);
}

// What the writer's failure of its own is said as; empty for none.
std::string writer_failure(int written, int error) {
    switch (written) {
    case READABLE_WRITTEN:
    case READABLE_WRITE_ERROR: return ""; // left on job.out
    case READABLE_NO_MEMORY: return "out of memory";
    case READABLE_STAGING_ERROR: return std::string("cannot stage the document in a temporary file: ") + strerror(error);
    case READABLE_NO_WRITER: return "its form's writer cannot be loaded";
    default: return "the readable writer failed";
    }
}

#if PLUMAR_READABLE_THROUGH_PIPE

// What the conversion's thread leaves for the thread that started it.
struct background_conversion {
    int32_t result = PLUMAR_CONVERTED;
    int read_error = 0;      // errno after the conversion, for a read error on the source
    bool pipe_failed = false; // its stream did not all reach the pipe
    int pipe_error = 0;
};

// The conversion's thread: the converter writes the stream into the pipe,
// whose end is closed here whatever happens, so the reader always meets the
// end of the stream.
void convert_into_pipe(converter_fn convert, FILE *in, FILE *to, background_conversion *done) {
    keep_broken_pipes_from_stopping_this_thread();
    done->result = convert(in, to);
    done->read_error = errno;
    done->pipe_failed = fflush(to) != 0 || ferror(to) != 0;
    done->pipe_error = errno;
    fclose(to);
}

// Reads the rest of the stream and drops it, so that the converter, which
// writes its whole stream whatever becomes of it, is never left waiting on a
// full pipe. A read end that fails is closed: the converter's writes fail
// from then on and it runs to its end.
void drain(FILE **from) {
    char chunk[4096];
    while (fread(chunk, 1, sizeof chunk, *from) == sizeof chunk) {
    }
    if (ferror(*from)) {
        fclose(*from);
        *from = nullptr;
    }
}

// The converter runs on a thread of its own and writes the stream into a
// pipe; this thread reads it from the other end through the readable writer
// as it comes. The two overlap, and no file holds the whole stream. This is
// still one conversion at a time: only the writing runs beside it.
int32_t write_readable_form(const writer_job &job, std::string *error) {
    std::string why;
    FILE *from = nullptr, *to = nullptr;
    if (!open_pipe(&from, &to, &why)) {
        *error = "cannot make a pipe for its stream: " + why;
        return PLUMAR_CONVERTED;
    }
    // The converter writes a byte at a time into a large buffer; the reader
    // takes its blocks straight from the pipe, through no buffer of the C
    // library's as large as they are.
    stream_buffer to_buffer; // released after that end is closed, below
    to_buffer.give(to);
    lock_by_caller(from); // each end is used by one thread only
    lock_by_caller(to);

    background_conversion done;
    std::thread converter;
    try {
        converter = std::thread(convert_into_pipe, job.convert, job.in, to, &done);
    } catch (const std::system_error &e) {
        fclose(to);
        fclose(from);
        *error = std::string("cannot start its conversion: ") + e.what();
        return PLUMAR_CONVERTED;
    }
    int written = write_form(from, job);
    int kept = errno; // the host reads the reason of a failed write after this
    drain(&from); // after a failure; after the end of the stream it meets the end at once
    converter.join();
    if (from != nullptr) fclose(from);

    // A conversion that failed, or that met a read error (the host reports
    // it), is reported as such and not as a fault of its stream. What the
    // readable writer wrote of it stays on job.out.
    if (done.result == PLUMAR_CONVERTED && ferror(job.in) == 0) {
        if (written == READABLE_WRITTEN && done.pipe_failed) {
            *error = std::string("cannot write its stream to a pipe: ") + strerror(done.pipe_error);
        } else if (written == READABLE_READ_ERROR) {
            *error = std::string("cannot read its stream from a pipe: ") + strerror(kept);
        } else {
            *error = writer_failure(written, kept);
        }
    }
    errno = ferror(job.in) != 0 ? done.read_error : kept;
    return done.result;
}

#else

// The stream goes to a temporary file first: the readable writers read a
// whole stream, and the converter writes one as it reads the source.
int32_t write_readable_form(const writer_job &job, std::string *error) {
    std::string why;
    FILE *stream = open_anonymous_temporary(&why);
    if (stream == nullptr) {
        *error = "cannot make a temporary file for its stream: " + why;
        return PLUMAR_CONVERTED;
    }
    stream_buffer buffer; // released after the stream is closed, below
    buffer.give(stream);
    int32_t result = job.convert(job.in, stream);
    // A conversion that failed, or that met a read error (the host reports
    // it), has no document to write.
    if (result == PLUMAR_CONVERTED && ferror(job.in) == 0) {
        if (fflush(stream) != 0 || ferror(stream) != 0 || fseek(stream, 0, SEEK_SET) != 0) {
            *error = std::string("cannot write its stream to a temporary file: ") + strerror(errno);
        } else {
            int written = write_form(stream, job);
            if (written == READABLE_READ_ERROR) {
                *error = std::string("cannot read its stream back from a temporary file: ") + strerror(errno);
            } else {
                *error = writer_failure(written, errno);
            }
        }
    }
    int kept = errno; // the host reads the reason of a failed write after this
    fclose(stream);
    errno = kept;
    return result;
}

#endif

} // namespace

// The raw stream goes to the output as the converter writes it; every other
// form through its writer.
int32_t run_form(const writer_job &job, std::string *error) {
    if (job.options.form->kind == output_kind::raw) return job.convert(job.in, job.out);
    return write_readable_form(job, error);
}
