// workers_posix.cpp - worker processes forked from the host.
//
// Each worker is a copy of this process, the module and its choice of code
// page loaded already. The workers take the next job from a counter they
// share, and write back through a pipe of their own a frame when they take
// a job and one with its result; the parent puts the results back in source
// order. A job whose worker stops before its result gets a failed one, as do
// the jobs left when every worker has stopped.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "host/collection.h"
#include "host/report.h"

const bool workers_available = true;

namespace {

const char TAKEN = 'T', RESULT = 'R';

void put_number(std::string *frame, uint32_t n) {
    for (int i = 0; i < 4; i++) *frame += static_cast<char>((n >> (8 * i)) & 0xFF);
}

void put_text(std::string *frame, const std::string &s) {
    put_number(frame, static_cast<uint32_t>(s.size()));
    *frame += s;
}

bool write_all(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads frames out of what a worker sent so far.
struct frame_reader {
    std::string pending;
    size_t at = 0;

    bool number(uint32_t *n) {
        if (pending.size() - at < 4) return false;
        *n = 0;
        for (size_t i = 0; i < 4; i++) *n |= static_cast<uint32_t>(static_cast<unsigned char>(pending[at + i])) << (8 * i);
        at += 4;
        return true;
    }
    bool text(std::string *s) {
        uint32_t n;
        if (!number(&n) || pending.size() - at < n) return false;
        s->assign(pending, at, n);
        at += n;
        return true;
    }
};

// Jobs are taken a run of consecutive ones at a time: those are mostly in one
// folder, and workers that write into different folders do not wait on each
// other's creations and renames there.
[[noreturn]] void work(const std::vector<conversion_job> &jobs, const conversion_plan &plan,
                       std::atomic<uint32_t> *next, uint32_t run, int to_parent) {
    signal(SIGPIPE, SIG_IGN);
    uint32_t i = 0, end = 0;
    for (;; i++) {
        if (i >= end) {
            i = next->fetch_add(run);
            end = i + run;
        }
        if (i >= jobs.size()) break;
        std::string taken(1, TAKEN);
        put_number(&taken, i);
        if (!write_all(to_parent, taken)) _exit(3);
        job_result r = run_job(jobs[i], plan);
        std::string frame(1, RESULT);
        put_number(&frame, i);
        put_number(&frame, static_cast<uint32_t>(r.status));
        frame += r.outcome;
        put_text(&frame, r.messages);
        put_text(&frame, r.manifest);
        put_text(&frame, r.verbose);
        if (!write_all(to_parent, frame)) _exit(3);
    }
    _exit(0);
}

struct worker {
    pid_t pid = -1;
    int from = -1;
    frame_reader frames;
    long in_hand = -1; // the job it took and has not finished
};

// Takes the complete frames of one worker; false on a frame that makes no sense.
bool take_frames(worker *w, std::vector<bool> *done, std::map<size_t, job_result> *waiting, size_t jobs) {
    frame_reader &f = w->frames;
    for (;;) {
        size_t start = f.at;
        if (f.at >= f.pending.size()) break;
        char kind = f.pending[f.at++];
        uint32_t index, status;
        if (!f.number(&index)) {
            f.at = start;
            break;
        }
        if (index >= jobs) return false;
        if (kind == TAKEN) {
            w->in_hand = index;
            continue;
        }
        job_result r;
        if (kind != RESULT) return false;
        if (!f.number(&status) || f.at >= f.pending.size()) {
            f.at = start;
            break;
        }
        r.status = static_cast<int>(status);
        r.outcome = f.pending[f.at++];
        if (!f.text(&r.messages) || !f.text(&r.manifest) || !f.text(&r.verbose)) {
            f.at = start;
            break;
        }
        w->in_hand = -1;
        (*done)[index] = true;
        (*waiting)[index] = r;
    }
    f.pending.erase(0, f.at);
    f.at = 0;
    return true;
}

} // namespace

bool run_in_workers(const std::vector<conversion_job> &jobs, const conversion_plan &plan, int workers,
                    void (*take)(size_t index, const job_result &result, void *context), void *context) {
    void *shared = mmap(nullptr, sizeof(std::atomic<uint32_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                        -1, 0);
    if (shared == MAP_FAILED) {
        report(std::string("cannot share the jobs among workers: ") + strerror(errno));
        return false;
    }
    std::atomic<uint32_t> *next = new (shared) std::atomic<uint32_t>(0);
    fflush(stdout);
    fflush(stderr);
    // Runs short enough that the last ones still spread over every worker.
    size_t per_worker = jobs.size() / (static_cast<size_t>(workers) * 8);
    uint32_t run = static_cast<uint32_t>(per_worker < 1 ? 1 : per_worker > 32 ? 32 : per_worker);
    std::vector<worker> pool;
    for (int k = 0; k < workers; k++) {
        int ends[2];
        if (pipe(ends) != 0) {
            report(std::string("cannot start a worker: ") + strerror(errno));
            break;
        }
        pid_t pid = fork();
        if (pid < 0) {
            report(std::string("cannot start a worker: ") + strerror(errno));
            close(ends[0]);
            close(ends[1]);
            break;
        }
        if (pid == 0) {
            close(ends[0]);
            for (const worker &other : pool) close(other.from);
            work(jobs, plan, next, run, ends[1]);
        }
        close(ends[1]);
        worker w;
        w.pid = pid;
        w.from = ends[0];
        pool.push_back(w);
    }
    bool started = !pool.empty();

    std::vector<bool> done(jobs.size(), false);
    std::map<size_t, job_result> waiting;
    size_t given = 0; // results handed to `take`
    auto hand_over = [&]() {
        for (auto it = waiting.find(given); it != waiting.end(); it = waiting.find(given)) {
            take(given, it->second, context);
            waiting.erase(it);
            given++;
        }
    };
    size_t open = pool.size();
    while (open > 0) {
        std::vector<pollfd> watched;
        std::vector<worker *> owners;
        for (worker &w : pool) {
            if (w.from < 0) continue;
            watched.push_back({w.from, POLLIN, 0});
            owners.push_back(&w);
        }
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            report(std::string("cannot hear from the workers: ") + strerror(errno));
            break;
        }
        for (size_t k = 0; k < watched.size(); k++) {
            if (watched[k].revents == 0) continue;
            worker &w = *owners[k];
            char chunk[64 * 1024];
            ssize_t n = read(w.from, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) w.frames.pending.append(chunk, static_cast<size_t>(n));
            bool sound = take_frames(&w, &done, &waiting, jobs.size());
            if (n <= 0 || !sound) {
                close(w.from);
                w.from = -1;
                open--;
            }
        }
        hand_over();
    }

    // What a worker took and never finished.
    for (worker &w : pool) {
        int raw = 0;
        while (waitpid(w.pid, &raw, 0) < 0 && errno == EINTR) {
        }
        if (w.in_hand >= 0 && !done[static_cast<size_t>(w.in_hand)]) {
            std::string why = WIFSIGNALED(raw) ? "signal " + std::to_string(WTERMSIG(raw))
                                               : "status " + std::to_string(WEXITSTATUS(raw));
            const conversion_job &job = jobs[static_cast<size_t>(w.in_hand)];
            job_result r = job_failed(job, plan, job.source + ": not converted: the worker converting it stopped (" + why + ")");
            done[static_cast<size_t>(w.in_hand)] = true;
            waiting[static_cast<size_t>(w.in_hand)] = r;
        }
    }
    // Jobs no worker reached: every worker stopped. They are not run here,
    // where what stopped the workers would stop the run.
    for (size_t i = 0; i < jobs.size(); i++) {
        if (!done[i]) {
            waiting[i] = job_failed(jobs[i], plan, jobs[i].source + ": not converted: no worker was left to convert it");
        }
    }
    hand_over();
    munmap(shared, sizeof(std::atomic<uint32_t>));
    return started;
}
