// collection.cpp - folder trees, output names, the run in source order, the
// manifest and the summary.
#include "host/collection.h"
#include "host/convert.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_set>
#include <utility>

#include "host/files.h"
#include "host/report.h"
#include "writers/readable.h"

namespace fs = std::filesystem;

namespace {

const char SEPARATOR = PATH_SEPARATOR;

// In a run with worker processes, messages are kept by the workers and
// printed here, in source order.
bool workers_printed_elsewhere = false;

struct tree_file {
    std::string source;
    std::string relative; // below its root
    std::string passed;   // as in conversion_job
    bool unreadable = false;
};

std::string shown(const std::string &source) { return source == "-" ? "standard input" : source; }

std::string json_number_or_null(bool known, uint64_t n) { return known ? std::to_string(n) : "null"; }

// A time as ISO 8601 writes it in UTC, in quotes: "2024-05-01T12:00:00Z".
std::string json_time(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    const struct tm *utc = gmtime(&t);
    char text[32];
    if (utc == nullptr || strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc) == 0) return "null";
    return std::string("\"") + text + "\"";
}

// The fields of one source's record.
std::string manifest_record(const conversion_job &job, const conversion_plan &plan, const conversion_record &r,
                            const job_result &result) {
    const examined_source &e = r.source;
    const identification &id = e.found;
    std::string warnings = "[";
    for (size_t i = 0; i < id.warnings.size(); i++) warnings += (i > 0 ? "," : "") + json_string(id.warnings[i]);
    warnings += "]";
    const char *outcome = result.outcome == 'c' ? "converted" : result.outcome == 's' ? "skipped" : "failed";
    std::string reason = !job.passed.empty() ? json_string(job.passed) : r.examined ? json_string(id.reason) : "null";
    std::string line = json_name("path", job.source);
    line += ",\"size\":" + json_number_or_null(r.examined && e.size != UINT64_MAX, e.size); // a pipe's is not known
    line += ",\"modified\":" + (e.modified_known ? json_time(e.modified) : "null");
    line += ",\"sha256\":" + (r.examined && !e.sha256.empty() ? json_string(e.sha256) : "null");
    line += ",\"kind\":" + (r.examined && id.kind != nullptr ? json_string(id.kind->short_name) : "null");
    line += ",\"certainty\":" + (r.examined ? json_string(certainty_name(id.how)) : "null");
    line += ",\"reason\":" + reason;
    line += ",\"warnings\":" + (r.examined ? warnings : "[]");
    line += "," + (r.output_written ? json_name("output", r.output) : "\"output\":null,\"output_bytes\":null");
    line += ",\"form\":" + json_string(plan.options.form->name);
    line += ",\"output_size\":" + json_number_or_null(r.output_written, r.output_size);
    line += ",\"output_sha256\":" + (r.output_written && !r.output_sha256.empty() ? json_string(r.output_sha256) : "null");
    line += ",\"status\":" + std::to_string(result.status);
    line += ",\"outcome\":" + json_string(outcome);
    line += ",\"message\":" + (result.messages.empty() ? "null" : json_string(result.messages));
    return line;
}

std::string json_or_null(const std::string &s) { return s.empty() ? "null" : json_string(s); }

// The fields every record of a run ends with: the program, when the run
// began, and the options that shaped its outputs, as they were in force: a
// form's option at its default when not given, null for one its form does
// not take; the code page given, or the kernel's own.
std::string run_fields(const conversion_plan &plan, const run_options &options, int64_t started) {
    const conversion_options &o = plan.options;
    auto taken = [&o](unsigned option, const std::string &value) {
        return (o.form->options & option) != 0 ? json_string(value) : std::string("null");
    };
    std::string fields = ",\"program\":" + json_or_null(options.program) + ",\"started\":" + json_time(started);
    fields += ",\"options\":{\"kind\":" + json_string(o.kind != nullptr ? o.kind->short_name : "auto");
    fields += ",\"charset\":" + json_or_null(o.charset.empty() ? options.kernel_charset : o.charset);
    fields += std::string(",\"strict\":") + (o.strict ? "true" : "false");
    fields += std::string(",\"layout\":") + (o.layout ? "true" : "false");
    fields += std::string(",\"crlf\":") + (o.crlf ? "true" : "false");
    fields += ",\"html_lang\":" + taken(TAKES_HTML_LANG, o.html_lang.empty() ? READABLE_DEFAULT_LANG : o.html_lang);
    fields += ",\"font\":" + taken(TAKES_FONT, o.font.empty() ? READABLE_DEFAULT_FONT : o.font);
    fields += ",\"page\":" + taken(TAKES_PAGE, page_size_name(o.page)) + "}";
    return fields;
}

struct run_state {
    FILE *manifest = nullptr;
    std::string run_fields;
    bool manifest_failed = false;
    verbosity talk = verbosity::normal;
    int status = STATUS_CONVERTED;
    size_t converted = 0, skipped = 0, failed = 0;
    progress_line *progress = nullptr;
    size_t total = 0;
    const std::vector<conversion_job> *jobs = nullptr;
};

// Takes one result, in source order.
void take_result(size_t index, const job_result &result, void *context) {
    run_state &run = *static_cast<run_state *>(context);
    if (run.progress != nullptr) run.progress->show(static_cast<int>(index + 1), (*run.jobs)[index].source);
    run.status = worst(run.status, result.status);
    (result.outcome == 'c' ? run.converted : result.outcome == 's' ? run.skipped : run.failed)++;
    // The messages of a job run here were printed as they came.
    if (!result.messages.empty() && workers_printed_elsewhere) {
        size_t start = 0;
        while (start <= result.messages.size()) {
            size_t end = result.messages.find('\n', start);
            if (end == std::string::npos) end = result.messages.size();
            report(result.messages.substr(start, end - start));
            start = end + 1;
        }
    }
    if (result.outcome == 's' ? run.talk != verbosity::quiet : run.talk == verbosity::verbose) {
        if (!result.verbose.empty()) report(result.verbose);
    }
    if (run.manifest != nullptr && !run.manifest_failed) {
        std::string line = "{" + result.manifest + run.run_fields + "}\n";
        if (fputs(line.c_str(), run.manifest) == EOF) run.manifest_failed = true;
    }
}

// What an entry that is neither a file nor a folder is, for the listing.
std::string what_is(fs::file_type type) {
    switch (type) {
    case fs::file_type::regular: return "a file";
    case fs::file_type::directory: return "a folder";
    case fs::file_type::fifo: return "a named pipe (FIFO)";
    case fs::file_type::character: return "a character device";
    case fs::file_type::block: return "a block device";
    case fs::file_type::socket: return "a socket";
    default: return "neither a file nor a folder";
    }
}

// What the walk does with one entry of a folder: a file (or a link to one)
// is a source, a folder is walked (`*walk`), and anything else is passed by
// with the reason. The entry's type comes with the folder's listing where
// the system gives it, without a call of its own.
tree_file take_entry(const fs::directory_entry &entry, const std::string &path, const std::string &relative,
                     const fs::path &out_folder, bool *walk) {
    std::error_code error;
    bool link = entry.is_symlink(error);
    if (!error && !link && entry.is_regular_file(error)) return {path, relative, "", false};
    if (!error && !link && entry.is_directory(error)) {
        // The outputs of this run are not among its sources.
        if (fs::weakly_canonical(entry.path(), error) == out_folder) {
            return {path, relative, "the folder of this run's outputs, not walked", false};
        }
        *walk = true;
        return {};
    }
    if (error) return {path, relative, "cannot be examined: " + error.message(), true};
    // A link to a file is read through; one to a folder is not followed
    // (it may lead back into the tree).
    fs::file_status what = entry.status(error);
    if (!link) {
        if (error) return {path, relative, "cannot be examined: " + error.message(), true};
        return {path, relative, what_is(what.type()) + ", not read", false};
    }
    if (error) {
        return {path, relative, error == std::errc::no_such_file_or_directory
                                    ? "a symbolic link to nothing (its target does not exist)"
                                    : "a symbolic link that cannot be followed: " + error.message(),
                false};
    }
    if (fs::is_regular_file(what)) return {path, relative, "", false};
    return {path, relative, "a symbolic link to " + what_is(what.type()) + ", not followed", false};
}

// Every entry of the tree below the folder `root`, in no order. Each folder
// is read on its own, so that one that cannot be read is one entry passed by
// and the walk goes on.
void walk_tree(const std::string &root, const fs::path &out_folder, std::vector<tree_file> *entries) {
    std::string prefix = root;
    if (prefix.empty() || prefix.back() != SEPARATOR) prefix += SEPARATOR;
    std::vector<std::string> folders = {""}; // below the root; "" is the root itself
    while (!folders.empty()) {
        std::string relative = folders.back();
        folders.pop_back();
        std::string folder = relative.empty() ? root : prefix + relative;
        std::error_code error;
        fs::directory_iterator entry(fs::u8path(folder), error), end;
        if (error) {
            entries->push_back({folder, relative, "a folder that cannot be read: " + error.message(), true});
            continue;
        }
        for (; entry != end && !error; entry.increment(error)) {
            std::string name = entry->path().filename().u8string();
            std::string below = relative.empty() ? name : relative + SEPARATOR + name;
            bool walk = false;
            tree_file taken = take_entry(*entry, prefix + below, below, out_folder, &walk);
            if (walk) {
                folders.push_back(below);
            } else {
                entries->push_back(taken);
            }
        }
        if (error) entries->push_back({folder, relative, "a folder that could not be read to its end: " +
                                                             error.message(), true});
    }
}

} // namespace

int gather_trees(const std::vector<std::string> &roots, const std::string &folder, const output_form &form,
                 std::vector<conversion_job> *jobs, std::vector<std::string> *folders) {
    int status = STATUS_CONVERTED;
    std::error_code error;
    fs::path out_folder = fs::weakly_canonical(fs::u8path(folder), error); // names are UTF-8 on every system
    std::vector<tree_file> found;
    for (const std::string &root : roots) {
        fs::file_status what = fs::status(fs::u8path(root), error);
        if (error) {
            report(root + ": " + error.message());
            status = worst(status, STATUS_IO);
            continue;
        }
        if (!fs::is_directory(what)) {
            found.push_back({root, fs::u8path(root).filename().u8string(), "", false});
            continue;
        }
        std::vector<tree_file> tree;
        walk_tree(root, out_folder, &tree);
        std::sort(tree.begin(), tree.end(),
                  [](const tree_file &a, const tree_file &b) { return a.relative < b.relative; });
        found.insert(found.end(), tree.begin(), tree.end());
    }

    // Paths as strings: a tree holds many files, and std::filesystem::path
    // costs much more than its text here.
    std::string base_folder = fs::u8path(folder).lexically_normal().u8string();
    if (base_folder.size() > 1 && base_folder.back() == SEPARATOR) base_folder.pop_back();
    std::vector<named_source> named;
    for (const tree_file &f : found) {
        if (!f.passed.empty()) continue;
        size_t slash = f.relative.find_last_of(SEPARATOR);
        if (slash == std::string::npos) {
            named.push_back({base_folder, f.relative});
        } else {
            named.push_back({base_folder + SEPARATOR + f.relative.substr(0, slash), f.relative.substr(slash + 1)});
        }
    }
    std::vector<std::string> targets = output_names(named, form);
    std::unordered_set<std::string> made;
    size_t next = 0;
    for (const tree_file &f : found) {
        if (!f.passed.empty()) {
            jobs->push_back({f.source, "", "", f.passed, f.unreadable});
            continue;
        }
        jobs->push_back({f.source, targets[next], "", "", false});
        if (made.insert(named[next].place).second) folders->push_back(named[next].place);
        next++;
    }
    return status;
}

std::vector<conversion_job> flat_jobs(const std::vector<std::string> &sources, const conversion_plan &plan) {
    std::vector<conversion_job> jobs;
    std::set<std::string> outputs;
    for (const std::string &source : sources) {
        conversion_job job{source, "", "", "", false};
        if (plan.mode == output_mode::folder) {
            job.target = output_in_folder(source, plan.output, *plan.options.form);
            if (!outputs.insert(fs::u8path(job.target).lexically_normal().u8string()).second) {
                job.refusal = shown(source) + ": not converted: " + job.target +
                              " is the output of an earlier file of the same name";
            }
        }
        jobs.push_back(job);
    }
    return jobs;
}

namespace {

// The file a job writes, or empty for none (standard output, a job not
// run); `follows` when it is taken where its links lead (-o).
std::string written_by(const conversion_job &job, const conversion_plan &plan, bool *follows) {
    *follows = false;
    if (!job.passed.empty() || !job.refusal.empty()) return "";
    if (!job.target.empty()) return job.target;
    *follows = plan.mode == output_mode::file;
    return *follows ? plan.output : "";
}

// A path's folder as the system names it, links followed, with its file name:
// two names of one place give one. Where links lead when `follows`.
std::string place_of(const std::string &path, bool follows) {
    fs::path p = fs::u8path(follows ? resolve_links(path) : path);
    std::error_code ignored;
    fs::path folder = fs::weakly_canonical(p.has_parent_path() ? p.parent_path() : fs::path("."), ignored);
    return (folder / p.filename()).u8string();
}

using identity_key = std::pair<uint64_t, uint64_t>;

identity_key key_of(const file_identity &id) { return {id.device, id.inode}; }

} // namespace

int check_written_files(const std::vector<conversion_job> &jobs, const conversion_plan &plan,
                        const std::string &manifest) {
    // The job of each source that exists, by its identity; only asked for
    // once something the run writes exists already (a first run writes into
    // nothing).
    std::map<identity_key, size_t> sources;
    bool sources_known = false;
    auto source_of = [&](const file_identity &id) -> const conversion_job * {
        if (!id.known) return nullptr;
        if (!sources_known) {
            for (size_t i = 0; i < jobs.size(); i++) {
                if (!jobs[i].passed.empty()) continue;
                file_identity s = jobs[i].source == "-" ? identity_of_stream(stdin) : identity_of_path(jobs[i].source);
                if (s.known) sources.emplace(key_of(s), i);
            }
            sources_known = true;
        }
        auto found = sources.find(key_of(id));
        return found == sources.end() ? nullptr : &jobs[found->second];
    };
    bool has_manifest = !manifest.empty() && manifest != "-";
    file_identity manifest_id;
    std::string manifest_place, manifest_name;
    if (has_manifest) {
        manifest_id = identity_of_path(manifest);
        if (const conversion_job *source = source_of(manifest_id)) {
            report("--manifest " + manifest + " is the source " + shown(source->source) + "; nothing converted");
            return STATUS_IO;
        }
        manifest_place = place_of(manifest, true);
        manifest_name = fs::u8path(manifest_place).filename().u8string();
    }
    for (const conversion_job &job : jobs) {
        bool follows;
        std::string output = written_by(job, plan, &follows);
        if (output.empty()) continue;
        file_identity id = follows ? identity_of_path(output) : identity_of_entry(output);
        if (const conversion_job *source = source_of(id)) {
            report(source == &job ? shown(job.source) + ": the output " + output + " is this file itself; nothing converted"
                                  : output + ": the output of " + shown(job.source) + " would replace " +
                                        shown(source->source) + ", a source of this run; nothing converted");
            return STATUS_IO;
        }
        if (!has_manifest) continue;
        bool same = same_file(id, manifest_id);
        if (!same && (follows || fs::u8path(output).filename().u8string() == manifest_name)) {
            same = place_of(output, follows) == manifest_place;
        }
        if (same) {
            report("--manifest " + manifest + " is the output of " + shown(job.source) + "; nothing converted");
            return STATUS_IO;
        }
    }
    return STATUS_CONVERTED;
}

std::vector<conversion_job> part_of(const std::vector<conversion_job> &jobs, int part, int parts) {
    size_t n = jobs.size();
    size_t first = n * static_cast<size_t>(part - 1) / static_cast<size_t>(parts);
    size_t end = n * static_cast<size_t>(part) / static_cast<size_t>(parts);
    return std::vector<conversion_job>(jobs.begin() + static_cast<long>(first), jobs.begin() + static_cast<long>(end));
}

// The result of a job the walk passed by: listed as skipped, and said as an
// error when it could not be read.
job_result passed_by(const conversion_job &job, const conversion_plan &plan) {
    job_result result;
    result.outcome = 's';
    std::string line = shown(job.source) + ": skipped: " + job.passed;
    if (job.unreadable) {
        capture_reports(&result.messages, !workers_printed_elsewhere);
        report(line);
        capture_reports(nullptr, true);
        result.status = STATUS_IO;
    } else {
        result.verbose = line;
    }
    result.manifest = manifest_record(job, plan, conversion_record(), result);
    return result;
}

job_result run_job(const conversion_job &job, const conversion_plan &plan) {
    if (!job.passed.empty()) return passed_by(job, plan);
    job_result result;
    conversion_record record;
    capture_reports(&result.messages, !workers_printed_elsewhere);
    if (!job.refusal.empty()) {
        report(job.refusal);
        result.status = STATUS_IO;
    } else if (job.target.empty()) {
        result.status = convert_file(job.source, plan, nullptr, &record);
    } else {
        conversion_plan to_file = plan;
        to_file.mode = output_mode::file;
        to_file.output = job.target;
        to_file.in_folder = true; // a link there is replaced, never followed
        result.status = convert_file(job.source, to_file, nullptr, &record);
    }
    capture_reports(nullptr, true);
    result.outcome = result.status != STATUS_CONVERTED ? 'f' : record.skipped ? 's' : 'c';
    if (result.outcome == 's') {
        result.verbose = shown(job.source) + ": skipped: " +
                         (record.source.found.kind == nullptr
                              ? record.source.found.reason
                              : "unlikely to be a " + std::string(record.source.found.kind->title) +
                                    " document: " + record.source.found.reason);
    } else if (result.outcome == 'c') {
        const identification &id = record.source.found;
        result.verbose = shown(job.source) + ": converted as " + id.kind->short_name + " (" +
                         certainty_name(id.how) + ") to " +
                         (record.output.empty() ? std::string("standard output") : record.output);
    }
    result.manifest = manifest_record(job, plan, record, result);
    return result;
}

job_result job_failed(const conversion_job &job, const conversion_plan &plan, const std::string &message) {
    job_result result;
    result.status = STATUS_IO;
    result.outcome = 'f';
    result.messages = message;
    result.manifest = manifest_record(job, plan, conversion_record(), result);
    return result;
}

int run_jobs(const std::vector<conversion_job> &jobs, const conversion_plan &plan, const run_options &options) {
    run_state run;
    run.talk = options.talk;
    run.jobs = &jobs;
    run.total = jobs.size();
    run.run_fields = run_fields(plan, options, static_cast<int64_t>(time(nullptr)));
    std::string why;
    if (!open_run_record(jobs.size() + 1, &why)) {
        report("cannot keep a record of the files this run writes: " + why);
        return STATUS_IO;
    }
    if (!options.manifest.empty()) {
        run.manifest = options.manifest == "-" ? stdout : open_file(options.manifest, "wb");
        if (run.manifest == nullptr) {
            report(options.manifest + ": " + strerror(errno));
            return STATUS_IO;
        }
        if (run.manifest != stdout) record_written(identity_of_stream(run.manifest));
    }
    progress_line progress(options.progress ? static_cast<int>(jobs.size()) : 0);
    run.progress = &progress;
    int workers = options.workers < static_cast<int>(jobs.size()) ? options.workers : static_cast<int>(jobs.size());
    int interrupted = 0;
    if (workers > 1) {
        workers_printed_elsewhere = true;
        if (!run_in_workers(jobs, plan, workers, take_result, &run, &interrupted)) run.status = worst(run.status, STATUS_IO);
        workers_printed_elsewhere = false;
    } else {
        for (size_t i = 0; i < jobs.size(); i++) {
            progress.show(static_cast<int>(i + 1), jobs[i].source);
            run.progress = nullptr; // shown before the job, so that its messages come after
            take_result(i, run_job(jobs[i], plan), &run);
            run.progress = &progress;
        }
    }
    progress.clear();
    if (run.manifest != nullptr && run.manifest != stdout) {
        if (fclose(run.manifest) != 0) run.manifest_failed = true;
    } else if (run.manifest == stdout && fflush(stdout) != 0) {
        run.manifest_failed = true;
    }
    if (run.manifest_failed) {
        report(options.manifest + ": write error: " + strerror(errno));
        run.status = worst(run.status, STATUS_IO);
    }
    if (interrupted != 0) end_by_signal(interrupted);
    bool summary = options.talk == verbosity::verbose || (options.talk == verbosity::normal && is_terminal(stderr));
    if (summary && jobs.size() > 1) {
        report(std::to_string(run.converted) + " converted, " + std::to_string(run.skipped) + " skipped, " +
               std::to_string(run.failed) + " failed");
    }
    return run.status;
}
