// collection.cpp - folder trees, output names, the run in source order, the
// manifest and the summary.
#include "host/collection.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "host/files.h"
#include "host/report.h"

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
const char SEPARATOR = '\\';
#else
const char SEPARATOR = '/';
#endif

// In a run with worker processes, messages are kept by the workers and
// printed here, in source order.
bool workers_printed_elsewhere = false;

std::string folded(const std::string &s) {
    std::string f = s;
    for (char &c : f) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return f;
}

// The source's name without its extension (".profile" has none).
std::string stem_of(const std::string &file_name) {
    size_t dot = file_name.find_last_of('.');
    return dot != std::string::npos && dot > 0 ? file_name.substr(0, dot) : file_name;
}

struct tree_file {
    std::string source;
    std::string relative; // below its root
};

std::string shown(const std::string &source) { return source == "-" ? "standard input" : source; }

// The length of the UTF-8 sequence at s[i], or 0 when it is not one.
size_t utf8_length(const std::string &s, size_t i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || (n == 2 && b < 0xC2) || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; k++) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    }
    return n;
}

std::string json_number_or_null(bool known, uint64_t n) { return known ? std::to_string(n) : "null"; }

std::string manifest_record(const conversion_job &job, const conversion_plan &plan, const conversion_record &r,
                            const job_result &result) {
    const examined_source &e = r.source;
    const identification &id = e.found;
    std::string warnings = "[";
    for (size_t i = 0; i < id.warnings.size(); i++) warnings += (i > 0 ? "," : "") + json_string(id.warnings[i]);
    warnings += "]";
    const char *outcome = result.outcome == 'c' ? "converted" : result.outcome == 's' ? "skipped" : "failed";
    std::string line = "{\"path\":" + json_string(job.source);
    line += ",\"size\":" + json_number_or_null(r.examined && e.size != UINT64_MAX, e.size); // a pipe's is not known
    line += ",\"sha256\":" + (r.examined && !e.sha256.empty() ? json_string(e.sha256) : "null");
    line += ",\"kind\":" + (r.examined && id.kind != nullptr ? json_string(id.kind->short_name) : "null");
    line += ",\"certainty\":" + (r.examined ? json_string(certainty_name(id.how)) : "null");
    line += ",\"reason\":" + (r.examined ? json_string(id.reason) : "null");
    line += ",\"warnings\":" + (r.examined ? warnings : "[]");
    line += ",\"output\":" + (r.output_written ? json_string(r.output) : "null");
    line += ",\"form\":" + json_string(plan.writer->name);
    line += ",\"output_size\":" + json_number_or_null(r.output_written, r.output_size);
    line += ",\"status\":" + std::to_string(result.status);
    line += ",\"outcome\":" + json_string(outcome);
    line += ",\"message\":" + (result.messages.empty() ? "null" : json_string(result.messages)) + "}";
    return line;
}

struct run_state {
    FILE *manifest = nullptr;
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
        if (fputs(result.manifest.c_str(), run.manifest) == EOF || fputc('\n', run.manifest) == EOF) {
            run.manifest_failed = true;
        }
    }
}

} // namespace

std::string json_string(const std::string &s) {
    std::string q = "\"";
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        size_t n = utf8_length(s, i);
        if (n == 0) {
            q += "\\ufffd";
            i++;
            continue;
        }
        if (b == '"' || b == '\\') {
            q += '\\';
            q += static_cast<char>(b);
        } else if (b == '\n') {
            q += "\\n";
        } else if (b == '\t') {
            q += "\\t";
        } else if (b < 0x20 || b == 0x7F) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", b);
            q += escape;
        } else {
            q.append(s, i, n);
        }
        i += n;
    }
    return q + "\"";
}

int gather_trees(const std::vector<std::string> &roots, const std::string &folder, const output_writer &writer,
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
            found.push_back({root, fs::u8path(root).filename().u8string()});
            continue;
        }
        std::vector<tree_file> tree;
        std::string prefix = root;
        if (prefix.empty() || prefix.back() != SEPARATOR) prefix += SEPARATOR;
        fs::recursive_directory_iterator walk(fs::u8path(root), error), end;
        if (error) {
            report(root + ": " + error.message());
            status = worst(status, STATUS_IO);
            continue;
        }
        for (; walk != end; walk.increment(error)) {
            if (error) {
                report(walk->path().u8string() + ": " + error.message());
                status = worst(status, STATUS_IO);
                error.clear();
                continue;
            }
            const fs::directory_entry &entry = *walk;
            std::error_code ignored;
            if (entry.is_directory(ignored)) {
                // The outputs of this run are not among its sources, and a
                // link to a folder is not followed (it may lead back).
                if (entry.is_symlink(ignored) || fs::weakly_canonical(entry.path(), ignored) == out_folder) {
                    walk.disable_recursion_pending();
                }
                continue;
            }
            if (!entry.is_regular_file(ignored)) continue;
            // The iterator's paths are the root's followed by the rest.
            std::string path = entry.path().u8string();
            std::string rest = path.compare(0, prefix.size(), prefix) == 0
                                   ? path.substr(prefix.size())
                                   : entry.path().lexically_relative(fs::u8path(root)).u8string();
            tree.push_back({path, rest});
        }
        if (error) {
            report(root + ": " + error.message());
            status = worst(status, STATUS_IO);
        }
        std::sort(tree.begin(), tree.end(),
                  [](const tree_file &a, const tree_file &b) { return a.relative < b.relative; });
        found.insert(found.end(), tree.begin(), tree.end());
    }

    // The plain names, and which of them more than one source wants.
    // Paths as strings: a tree holds many files, and std::filesystem::path
    // costs much more than its text here.
    std::string base_folder = fs::u8path(folder).lexically_normal().u8string();
    if (base_folder.size() > 1 && base_folder.back() == SEPARATOR) base_folder.pop_back();
    std::vector<std::string> places(found.size()), file_names(found.size()), stems(found.size());
    std::unordered_map<std::string, int> wanted;
    for (size_t i = 0; i < found.size(); i++) {
        const std::string &rel = found[i].relative;
        size_t slash = rel.find_last_of(SEPARATOR);
        places[i] = slash == std::string::npos ? base_folder : base_folder + SEPARATOR + rel.substr(0, slash);
        file_names[i] = slash == std::string::npos ? rel : rel.substr(slash + 1);
        stems[i] = stem_of(file_names[i]);
        wanted[folded(places[i] + SEPARATOR + stems[i])]++;
    }
    std::unordered_set<std::string> taken, made;
    for (size_t i = 0; i < found.size(); i++) {
        std::string base = stems[i];
        if (wanted[folded(places[i] + SEPARATOR + base)] > 1) base = file_names[i];
        std::string target = places[i] + SEPARATOR + base + writer.extension;
        for (int n = 2; !taken.insert(folded(target)).second; n++) {
            target = places[i] + SEPARATOR + base + "-" + std::to_string(n) + writer.extension;
        }
        jobs->push_back({found[i].source, target, ""});
        if (made.insert(places[i]).second) folders->push_back(places[i]);
    }
    return status;
}

std::vector<conversion_job> flat_jobs(const std::vector<std::string> &sources, const conversion_plan &plan) {
    std::vector<conversion_job> jobs;
    std::set<std::string> outputs;
    for (const std::string &source : sources) {
        conversion_job job{source, "", ""};
        if (plan.mode == output_mode::folder) {
            job.target = output_in_folder(source, plan.output, *plan.writer);
            if (!outputs.insert(fs::u8path(job.target).lexically_normal().u8string()).second) {
                job.refusal = shown(source) + ": not converted: " + job.target +
                              " is the output of an earlier file of the same name";
            }
        }
        jobs.push_back(job);
    }
    return jobs;
}

std::vector<conversion_job> part_of(const std::vector<conversion_job> &jobs, int part, int parts) {
    size_t n = jobs.size();
    size_t first = n * static_cast<size_t>(part - 1) / static_cast<size_t>(parts);
    size_t end = n * static_cast<size_t>(part) / static_cast<size_t>(parts);
    return std::vector<conversion_job>(jobs.begin() + static_cast<long>(first), jobs.begin() + static_cast<long>(end));
}

job_result run_job(const conversion_job &job, const conversion_plan &plan) {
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
    if (!options.manifest.empty()) {
        run.manifest = options.manifest == "-" ? stdout : fopen(options.manifest.c_str(), "wb");
        if (run.manifest == nullptr) {
            report(options.manifest + ": " + strerror(errno));
            return STATUS_IO;
        }
    }
    progress_line progress(static_cast<int>(jobs.size()));
    run.progress = &progress;
    int workers = options.workers < static_cast<int>(jobs.size()) ? options.workers : static_cast<int>(jobs.size());
    if (workers > 1) {
        workers_printed_elsewhere = true;
        if (!run_in_workers(jobs, plan, workers, take_result, &run)) run.status = worst(run.status, STATUS_IO);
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
    bool summary = options.talk == verbosity::verbose || (options.talk == verbosity::normal && is_terminal(stderr));
    if (summary && jobs.size() > 1) {
        report(std::to_string(run.converted) + " converted, " + std::to_string(run.skipped) + " skipped, " +
               std::to_string(run.failed) + " failed");
    }
    return run.status;
}
