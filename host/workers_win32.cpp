// workers_win32.cpp - the Windows build converts in its own process only.
#include <signal.h>
#include <stdlib.h>

#include "host/collection.h"
#include "host/report.h"

const bool workers_available = false;

// Converts nothing and never calls the result callback; false means, as in the POSIX build, that
// no worker started.
bool run_in_workers(const std::vector<conversion_job> &, const conversion_plan &, int,
                    void (*)(size_t, const job_result &, void *), void *, int *interrupted) {
    *interrupted = 0;
    report("this build converts in one process only: -j takes 1");
    return false;
}

void end_by_signal(int signal_number) {
    raise(signal_number);
    // Reached when raise returns, as it does for an ignored signal; SIGINT (2) then ends with
    // status 130.
    _exit(128 + signal_number);
}
