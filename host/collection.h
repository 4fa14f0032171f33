// collection.h - the jobs of a run as its worker processes hand them back
// (host.h: the run itself).
#ifndef PLUMAR_HOST_COLLECTION_H
#define PLUMAR_HOST_COLLECTION_H

#include <string>
#include <vector>

#include "host/host.h"

// What became of one job, as a worker hands it back.
struct job_result {
    int status = 0;
    char outcome = 'f';    // 'c' converted, 's' skipped, 'f' failed
    std::string messages;  // one a line, without "plumar: "
    std::string manifest;  // the fields of its manifest record, without the braces the run adds
    std::string verbose;   // its line for -v
};

// Converts one job with the module already loaded.
job_result run_job(const conversion_job &job, const conversion_plan &plan);

// The result of a job that could not be run, with its message.
job_result job_failed(const conversion_job &job, const conversion_plan &plan, const std::string &message);

// Runs the jobs in `workers` processes made from this one, calling `take`
// with each result in source order. False when the processes cannot be made
// (said through report). A job whose worker stopped gets a failed result, and
// what else that worker held goes to the others; a job no worker was left
// for fails too. An interrupt (SIGINT, SIGTERM, SIGHUP) is passed on to the
// workers, which are waited for, and set in `interrupted` (0 otherwise): the
// jobs they finished are handed over, in source order, the others are not,
// and the caller ends the program with end_by_signal once its manifest is
// closed.
bool run_in_workers(const std::vector<conversion_job> &jobs, const conversion_plan &plan, int workers,
                    void (*take)(size_t index, const job_result &result, void *context), void *context,
                    int *interrupted);

// Ends the program as the signal would have, had it not been caught.
[[noreturn]] void end_by_signal(int signal_number);

#endif
