// convert.cpp - one file from its source to its output.
#include "host/convert.h"

#include <errno.h>
#include <string.h>

#include <filesystem>

#include "host/files.h"
#include "host/report.h"

namespace {

// The source of one conversion: the stream opened on it, and a temporary
// copy when that stream cannot seek.
struct source_file {
    std::string shown; // the name in messages
    FILE *opened = nullptr;
    FILE *copy = nullptr;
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
            setvbuf(stdin, nullptr, _IOFBF, STREAM_BUFFER);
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
        setvbuf(src->opened, nullptr, _IOFBF, STREAM_BUFFER);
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
    setvbuf(src->copy, nullptr, _IOFBF, STREAM_BUFFER);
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
    if (found.kind == nullptr || found.how == certainty::unlikely) {
        if (plan.pick) {
            *skip = true;
            return STATUS_CONVERTED;
        }
        if (found.kind == nullptr) {
            report(src.shown + ": not converted: " + found.reason);
            return STATUS_NOT_CONVERTED;
        }
        std::string what = std::string("unlikely to be a ") + found.kind->title + " document: " + found.reason;
        if (plan.strict) {
            report(src.shown + ": not converted (--strict): " + what);
            return STATUS_NOT_CONVERTED;
        }
        report(src.shown + ": warning: " + what + "; converted all the same");
    }
    for (const std::string &warning : found.warnings) {
        if (plan.strict) {
            report(src.shown + ": not converted (--strict): " + warning);
            return STATUS_NOT_CONVERTED;
        }
        report(src.shown + ": warning: " + warning);
    }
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
        plan.mode == output_mode::file ? plan.output : output_in_folder(source, plan.output, *plan.writer);
    out->shown = target;
    if (plan.mode == output_mode::folder &&
        !outputs->insert(std::filesystem::u8path(target).lexically_normal().u8string()).second) {
        report(src.shown + ": not converted: " + target + " is the output of an earlier file of the same name");
        return STATUS_IO;
    }
    // -o follows a link as the shell's > does; in -d a link named like the
    // output is replaced by the output, so that nothing is ever written
    // outside the folder.
    bool in_folder = plan.mode == output_mode::folder || plan.in_folder;
    std::string place = in_folder ? target : resolve_links(target);
    file_type type = in_folder ? type_of_entry(target) : type_of_path(place);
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
    setvbuf(out->stream, nullptr, _IOFBF, STREAM_BUFFER);
    lock_by_caller(out->stream);
    return STATUS_CONVERTED;
}

} // namespace

std::string output_in_folder(const std::string &source, const std::string &folder,
                             const output_writer &writer) {
    std::string base = std::filesystem::u8path(source).filename().u8string();
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.erase(dot); // ".profile" has no extension
    return (std::filesystem::u8path(folder) / std::filesystem::u8path(base + writer.extension)).u8string();
}

namespace {

// The converter of the module's row for the kind; null, said, without one.
converter_fn converter_for(const source_file &src, const conversion_plan &plan, const kind_info *kind) {
    size_t row = static_cast<size_t>(kind->row);
    converter_fn convert = row < plan.rows->size() ? (*plan.rows)[row].convert : nullptr;
    if (convert == nullptr) report(src.shown + ": not converted: the module has no row for " + kind->title);
    return convert;
}

// Runs the plan's writer, with the converter, from the source into the output.
int32_t run_writer(const std::string &source, const source_file &src, const conversion_plan &plan,
                   converter_fn convert, const output_file &out, std::string *writer_error) {
    std::string title = std::filesystem::u8path(source).filename().u8string();
    writer_job job = {convert, src.stream(), out.stream, source == "-" ? nullptr : title.c_str()};
    job.lang = plan.html_lang.empty() ? nullptr : plan.html_lang.c_str();
    job.layout = plan.layout;
    job.crlf = plan.crlf;
    job.font = plan.font.empty() ? nullptr : plan.font.c_str();
    job.letter = plan.letter;
    return plan.writer->run(job, writer_error);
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
    if (result == PLUMAR_WRONG_KIND) {
        report(src.shown + ": not a " + kind->title + " document");
    } else if (result == PLUMAR_REFUSED) {
        report(src.shown + ": the kernel refused to convert it (as " + kind->title + ")");
    } else {
        report(src.shown + ": the " + kind->title + " converter returned " + std::to_string(result));
    }
    return STATUS_NOT_CONVERTED;
}

// A converted output: a staged one is put in place, and its size recorded.
int settle_output(output_file *out, conversion_record *record) {
    if (out->is_staged) {
        std::string why;
        out->is_staged = false;
        if (!commit_output(&out->staged, &why)) {
            report("cannot put " + out->shown + " in place: " + why);
            return STATUS_IO;
        }
    }
    if (!record->output.empty()) {
        std::error_code unknown;
        uintmax_t size = std::filesystem::file_size(record->output, unknown);
        record->output_written = !unknown;
        record->output_size = unknown ? 0 : size;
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

    examined_source &examined = record->source;
    status = examine(source == "-" ? plan.input_name : source, &src, true, plan.forced_kind, plan.hash, &examined);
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
    return settle_output(&out, record);
}

int identify_file(const std::string &source, const std::string &name, examined_source *found) {
    source_file src;
    int status = open_source(source, false, &src);
    if (status != STATUS_CONVERTED) return status;
    return examine(source == "-" ? name : source, &src, false, nullptr, true, found);
}
