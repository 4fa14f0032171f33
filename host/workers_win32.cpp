// workers_win32.cpp - the Windows build converts in its own process only.
#include "host/collection.h"
#include "host/report.h"

const bool workers_available = false;

bool run_in_workers(const std::vector<conversion_job> &, const conversion_plan &, int,
                    void (*)(size_t, const job_result &, void *), void *) {
    report("this build converts in one process only: -j takes 1");
    return false;
}
