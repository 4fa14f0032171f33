// convert.cpp - one file from its source to its output.
#include "host/convert.h"
#include "host/writers.h"

#include <errno.h>
#include <string.h>

#include <filesystem>
#include <vector>

#include "host/files.h"
#include "host/report.h"
#include "host/sha256.h"

namespace {

// The source of one conversion: the stream opened on it, and a temporary
// copy when that stream cannot seek.
struct source_file {
    std::string shown; // the name in messages
    FILE *opened = nullptr;
    FILE *copy = nullptr;
    stream_buffer opened_buffer, copy_buffer; // released after the streams are closed
    file_identity identity;

    FILE *stream() const { return copy != nullptr ? copy : opened; }

    source_file() = default;
    source_file(const source_file &) = delete;
    source_file &operator=(const source_file &) = delete;
    ~source_file() {
        if (copy != nullptr) fclose(copy);
        if (opened != nullptr && opened != stdin) fclose(opened);
    }
};

// The output of one conversion.
struct output_file {
    std::string shown;
    FILE *stream = nullptr;
    bool opened = false; // opened here, written directly: closed here
    bool is_staged = false;
    staged_output staged;
    stream_buffer buffer; // released after the stream is closed

    output_file() = default;
    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;
    ~output_file() {
        if (is_staged) discard_output(&staged);
        if (opened && stream != nullptr) fclose(stream);
    }
};

std::string reason(int error) { return error != 0 ? strerror(error) : "unknown error"; }

std::string shown_name(const std::string &name) { return name == "-" ? "standard input" : name; }

// Opens the source for reading, in binary mode and with a large buffer.
// When `seekable` is asked for and the source cannot seek, it is read through
// a stream that can seek within its head. Returns 0, or the exit status after a message.
int open_source(const std::string &name, bool seekable, source_file *src) {
    static bool stdin_prepared = false;
    src->shown = shown_name(name);
    if (name == "-") {
        if (!stdin_prepared) {
            set_binary_mode(stdin);
            static char stdin_buffer[STREAM_BUFFER];
            setvbuf(stdin, stdin_buffer, _IOFBF, sizeof stdin_buffer);
            lock_by_caller(stdin);
            stdin_prepared = true;
        }
        src->opened = stdin;
    } else {
        src->opened = open_file(name, "rb");
        if (src->opened == nullptr) {
            report(src->shown + ": " + reason(errno));
            return STATUS_IO;
        }
        src->opened_buffer.give(src->opened);
        lock_by_caller(src->opened);
    }
    file_type type = type_of_stream(src->opened);
    if (type == file_type::directory) {
        report(src->shown + ": " + reason(EISDIR));
        return STATUS_IO;
    }
    if (type == file_type::regular) {
        src->identity = identity_of_stream(src->opened); // only a file can be overwritten
        return STATUS_CONVERTED;
    }
    if (!seekable) return STATUS_CONVERTED;

    std::string why;
    src->copy = open_seekable_head(src->opened, &why);
    if (src->copy == nullptr) {
        report(src->shown + ": " + why);
        return STATUS_IO;
    }
    src->copy_buffer.give(src->copy);
    lock_by_caller(src->copy);
    return STATUS_CONVERTED;
}

// Reads the whole source to identify and hash it, and puts the stream back
// at its start when it is to be converted.
int examine(const std::string &name, source_file *src, bool rewind_after, const kind_info *forced, bool hash,
            examined_source *found) {
    FILE *in = src->stream();
    int error = 0;
    if (!examine_stream(in, name, forced, hash, rewind_after, found, &error)) {
        report(src->shown + ": read error: " + reason(error));
        return STATUS_IO;
    }
    if (rewind_after && fseek(in, 0, SEEK_SET) != 0) {
        report(src->shown + ": cannot go back to the start: " + reason(errno));
        return STATUS_IO;
    }
    return STATUS_CONVERTED;
}

// Whether the document found is converted, after its warnings: STATUS_CONVERTED
// to go on, or the status that ends it (with `*skip` when -r passes it by).
int judge(const source_file &src, const conversion_plan &plan, const identification &found, bool *skip) {
    if (plan.pick && (found.kind == nullptr || found.how == certainty::unlikely)) {
        *skip = true;
        return STATUS_CONVERTED;
    }
    judgement j = judge_identification(found, plan.options.strict);
    if (!j.refusal.empty()) {
        report(src.shown + ": " + j.refusal);
        return STATUS_NOT_CONVERTED;
    }
    for (const std::string &warning : j.warnings) report(src.shown + ": warning: " + warning);
    return STATUS_CONVERTED;
}

// Opens the output for `source`; returns 0, or the exit status after a message.
int open_output(const std::string &source, const source_file &src, const conversion_plan &plan,
                std::set<std::string> *outputs, output_file *out) {
    if (plan.mode == output_mode::standard_output) {
        if (same_file(src.identity, identity_of_stream(stdout))) {
            report(src.shown + ": the standard output is this file itself; not converted");
            return STATUS_IO;
        }
        out->shown = "standard output";
        out->stream = stdout;
        return STATUS_CONVERTED;
    }

    std::string target =
        plan.mode == output_mode::file ? plan.output : output_in_folder(source, plan.output, *plan.options.form);
    out->shown = target;
    if (plan.mode == output_mode::folder &&
        !outputs->insert(std::filesystem::u8path(target).lexically_normal().u8string()).second) {
        report(src.shown + ": not converted: " + target + " is the output of an earlier file of the same name");
        return STATUS_IO;
    }
    // -o follows a link as the shell's > does; in -d a link named like the
    // output is replaced by the output, so that nothing is ever written
    // outside the folder.
    // What the target is comes from the system's own lookup, which follows
    // the links a path walk cannot: /dev/stdout leads to /proc/self/fd/1,
    // which names a pipe ("pipe:[N]") and no path.
    bool in_folder = plan.mode == output_mode::folder || plan.in_folder;
    file_type type = in_folder ? type_of_entry(target) : type_of_path(target);
    std::string place = in_folder || type == file_type::other ? target : resolve_links(target);
    if (type == file_type::directory) {
        report(target + ": " + reason(EISDIR));
        return STATUS_IO;
    }
    if (same_file(src.identity, identity_of_path(target))) {
        report(src.shown + ": not converted: the output " + target + " is this file itself");
        return STATUS_IO;
    }
    if (type == file_type::other) {
        // A device or a pipe: nothing to put in place, written as it goes.
        out->stream = open_file(target, "wb");
        if (out->stream == nullptr) {
            report(target + ": " + reason(errno));
            return STATUS_IO;
        }
        out->opened = true;
    } else {
        std::string why;
        if (!stage_output(place, plan.replace_protected, &out->staged, &why)) {
            report("cannot write " + target + ": " + why);
            return STATUS_IO;
        }
        out->is_staged = true;
        out->stream = out->staged.file;
    }
    out->buffer.give(out->stream);
    lock_by_caller(out->stream);
    return STATUS_CONVERTED;
}

} // namespace

std::string output_in_folder(const std::string &source, const std::string &folder, const output_form &form) {
    std::string base = std::filesystem::u8path(source).filename().u8string();
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.erase(dot); // ".profile" has no extension
    return (std::filesystem::u8path(folder) / std::filesystem::u8path(base + form.extensions[0])).u8string();
}

namespace {

// The converter of the module's row for the kind; null, said, without one.
converter_fn converter_for(const source_file &src, const conversion_plan &plan, const kind_info *kind) {
    size_t row = static_cast<size_t>(kind->row);
    converter_fn convert = row < plan.rows->size() ? (*plan.rows)[row].convert : nullptr;
    if (convert == nullptr) report(src.shown + ": not converted: the module has no row for " + kind->title);
    return convert;
}

// Runs the plan's form, with the converter, from the source into the output.
int32_t run_writer(const std::string &source, const source_file &src, const conversion_plan &plan,
                   converter_fn convert, const output_file &out, std::string *writer_error) {
    std::string title = std::filesystem::u8path(source).filename().u8string();
    writer_job job = {convert, src.stream(), out.stream, source == "-" ? nullptr : title.c_str(), plan.options};
    return run_form(job, writer_error);
}

// The converter took a read error for the end of its input and did not look
// at its writes: both streams are checked here, and the output closed. Each
// failure is said; `read_failed` tells whether the source's was one.
int check_streams(const source_file &src, output_file *out, bool *read_failed) {
    int status = STATUS_CONVERTED;
    int read_error = errno;
    *read_failed = ferror(src.stream()) != 0;
    bool write_failed = fflush(out->stream) != 0 || ferror(out->stream) != 0;
    int write_error = errno;
    if (out->opened || out->is_staged) {
        FILE *f = out->stream;
        out->stream = nullptr;
        out->staged.file = nullptr;
        if (fclose(f) != 0 && !write_failed) {
            write_failed = true;
            write_error = errno;
        }
    }
    if (*read_failed) {
        report(src.shown + ": read error: " + reason(read_error));
        status = STATUS_IO;
    }
    if (write_failed) {
        report(out->shown + ": write error: " + reason(write_error));
        if (out->stream == stdout) clearerr(stdout);
        status = STATUS_IO;
    }
    return status;
}

// What the converter's result says, for a conversion whose source read to
// its end.
int judge_result(const source_file &src, const kind_info *kind, int32_t result) {
    if (result == PLUMAR_CONVERTED) return STATUS_CONVERTED;
    report(src.shown + ": " + conversion_failure(*kind, result));
    return STATUS_NOT_CONVERTED;
}

// Puts a staged output in place, as a file this run wrote: under its
// target's name, or, when that name stands for a file this run wrote
// already (the manifest, or another output whose name the file system takes
// for the same), under the first numbered name that does not. Where nothing
// has the name, the system puts it there in one step and nothing can be
// lost; a name that is taken is looked at, and what has it replaced when it
// is not this run's, under the run record's hold on its place, which the
// other workers wait for. The file is recorded by its own identity before
// it is in place, so that a worker that meets it under another name at once
// knows it for this run's, and by its name after, for a file system that
// numbers a file by its name.
int commit_as_written(const source_file &src, output_file *out, conversion_record *record) {
    std::string why;
    out->is_staged = false;
    const std::string wanted = out->staged.target;
    record_written(identity_of_staged(out->staged));
    bool committed = commit_new_output(&out->staged), failed = false;
    for (int n = 2; !committed && !failed; n++) {
        hold_run_record(out->staged.target);
        bool ours = written_in_this_run(out->staged.target);
        if (!ours) {
            committed = commit_output(&out->staged, &why);
            failed = !committed;
        }
        release_run_record();
        if (ours) {
            out->staged.target = numbered_name(wanted, n);
            committed = commit_new_output(&out->staged);
        }
    }
    if (failed) {
        report("cannot put " + out->shown + " in place: " + why);
        return STATUS_IO;
    }
    record_written(identity_of_entry(out->staged.target));
    if (out->staged.target != wanted) {
        report(src.shown + ": " + wanted + " is a file this run wrote already; written to " + out->staged.target);
        out->shown = out->staged.target;
        record->output = out->shown;
    }
    return STATUS_CONVERTED;
}

// The SHA-256 of the file at `path`, or empty when it cannot be read.
std::string sha256_of_file(const std::string &path) {
    FILE *f = open_file(path, "rb");
    if (f == nullptr) return "";
    sha256_state digest;
    sha256_start(&digest);
    std::vector<unsigned char> chunk(STREAM_BUFFER);
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), f)) > 0) sha256_add(&digest, chunk.data(), n);
    bool failed = ferror(f) != 0;
    fclose(f);
    return failed ? "" : sha256_finish(&digest);
}

// A converted output: a staged one is put in place, and its size recorded,
// with its digest when the plan asks for it.
int settle_output(const source_file &src, const conversion_plan &plan, output_file *out,
                  conversion_record *record) {
    if (out->is_staged) {
        int status = commit_as_written(src, out, record);
        if (status != STATUS_CONVERTED) return status;
    }
    if (!record->output.empty()) {
        std::error_code unknown;
        uintmax_t size = std::filesystem::file_size(std::filesystem::u8path(record->output), unknown);
        record->output_written = !unknown;
        record->output_size = unknown ? 0 : size;
        if (plan.hash && !unknown && type_of_path(record->output) == file_type::regular) {
            record->output_sha256 = sha256_of_file(record->output);
        }
    }
    return STATUS_CONVERTED;
}

} // namespace

// Examines the source and judges it, opens the output, converts, checks
// both streams, and puts the output in place.
int convert_file(const std::string &source, const conversion_plan &plan, std::set<std::string> *outputs,
                 conversion_record *record) {
    conversion_record unrecorded;
    if (record == nullptr) record = &unrecorded;
    source_file src;
    int status = open_source(source, true, &src); // examined first, then converted from its start
    if (status != STATUS_CONVERTED) return status;
    record->source.modified_known = modification_time_of_stream(src.opened, &record->source.modified);

    examined_source &examined = record->source;
    status = examine(source == "-" ? plan.input_name : source, &src, true, plan.options.kind, plan.hash, &examined);
    if (status != STATUS_CONVERTED) return status;
    record->examined = true;
    bool skip = false;
    status = judge(src, plan, examined.found, &skip);
    if (status != STATUS_CONVERTED || skip) {
        record->skipped = skip;
        return status;
    }
    const kind_info *kind = examined.found.kind;
    converter_fn convert = converter_for(src, plan, kind);
    if (convert == nullptr) return STATUS_IO;

    output_file out;
    status = open_output(source, src, plan, outputs, &out);
    if (status != STATUS_CONVERTED) return status;
    if (out.stream != stdout) record->output = out.shown;

    std::string writer_error;
    int32_t result = run_writer(source, src, plan, convert, out, &writer_error);
    bool read_failed = false;
    status = check_streams(src, &out, &read_failed);
    if (!writer_error.empty()) {
        report(src.shown + ": not converted: " + writer_error);
        status = STATUS_IO;
    }
    if (!read_failed) status = worst(status, judge_result(src, kind, result));
    if (status != STATUS_CONVERTED) return status; // a staged output that failed is removed with `out`
    return settle_output(src, plan, &out, record);
}

int identify_file(const std::string &source, const std::string &name, examined_source *found) {
    source_file src;
    int status = open_source(source, false, &src);
    if (status != STATUS_CONVERTED) return status;
    return examine(source == "-" ? name : source, &src, false, nullptr, true, found);
}
