// collection.h - many sources in one run: folder trees, the names of their
// outputs, worker processes, the manifest and the summary.
//
// A run is a list of jobs in source order. Each job converts one source with
// convert_file and yields a result: its status, its messages, its manifest
// record. With several workers the jobs are shared out among processes
// (the module's line counters are the module's, so one process converts one
// document at a time), and the results are taken back in source order: the
// outputs, the messages, the statuses and the manifest are those of one
// worker.
#ifndef PLUMAR_HOST_COLLECTION_H
#define PLUMAR_HOST_COLLECTION_H

#include <string>
#include <vector>

#include "host/convert.h"

struct conversion_job {
    std::string source;
    std::string target;  // the output file; empty: as the plan says
    std::string refusal; // when set, the job is not run: this is its message (status 3)
};

enum class verbosity { quiet, normal, verbose };

struct run_options {
    int workers = 1;
    std::string manifest; // the manifest's path; empty for none
    verbosity talk = verbosity::normal;
    int part = 1, parts = 1; // --part K/N: the Kth of N runs, each with a consecutive share of the jobs
};

// What became of one job, as a worker hands it back.
struct job_result {
    int status = 0;
    char outcome = 'f';    // 'c' converted, 's' skipped, 'f' failed
    std::string messages;  // one a line, without "plumar: "
    std::string manifest;  // its manifest record, one JSON line without its newline
    std::string verbose;   // its line for -v
};

// The jobs for the trees `roots` mirrored below `folder`, in source order
// (the roots in their order, each tree's files sorted by path), and the
// folders to create for them. The output of each source is the source's
// name with its extension replaced by the form's, at the same place below
// `folder` as below its root; when several sources would get one output name
// (in any case), each keeps its own extension before the form's (CHAP.DOC
// gives CHAP.DOC.txt, CHAP.LIG gives CHAP.LIG.txt), and a name that is still
// taken gets -2, -3... before the form's extension. A folder that cannot be
// read is reported, and makes the status 3.
int gather_trees(const std::vector<std::string> &roots, const std::string &folder, const output_writer &writer,
                 std::vector<conversion_job> *jobs, std::vector<std::string> *folders);

// The jobs for a flat list of sources, each output as the plan says; with
// -d, a source whose output an earlier source of the same name already has
// is refused.
std::vector<conversion_job> flat_jobs(const std::vector<std::string> &sources, const conversion_plan &plan);

// The share of `jobs` that part `part` of `parts` converts: consecutive
// jobs, so that the manifests of the parts, one after the other, are the
// manifest of the whole run.
std::vector<conversion_job> part_of(const std::vector<conversion_job> &jobs, int part, int parts);

// Converts one job with the module already loaded.
job_result run_job(const conversion_job &job, const conversion_plan &plan);

// The result of a job that could not be run, with its message.
job_result job_failed(const conversion_job &job, const conversion_plan &plan, const std::string &message);

// Runs every job and returns the worst status.
int run_jobs(const std::vector<conversion_job> &jobs, const conversion_plan &plan, const run_options &options);

// Whether this build can run more than one worker process.
extern const bool workers_available;

// Runs the jobs in `workers` processes made from this one, calling `take`
// with each result in source order. False when the processes cannot be made
// (said through report); a job whose worker stopped, and a job no worker was
// left for, gets a failed result.
bool run_in_workers(const std::vector<conversion_job> &jobs, const conversion_plan &plan, int workers,
                    void (*take)(size_t index, const job_result &result, void *context), void *context);

// A string as JSON writes it, in quotes; bytes that are not UTF-8 become U+FFFD.
std::string json_string(const std::string &s);

#endif
