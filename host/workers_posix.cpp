// workers_posix.cpp - worker processes forked from the host.
//
// Each worker is a copy of this process, the module and its choice of code
// page loaded already, joined to the parent by a socket pair of its own. The
// parent hands each worker a run of consecutive jobs at a time, and the
// worker answers with a frame when it takes a job and one with its result;
// the parent puts the results back in source order. Since the parent alone
// hands the jobs out, it knows at every moment what each worker holds: when
// a worker stops, the job it was converting fails, and the rest of what it
// held goes to the others. Only when no worker is left do the jobs left fail.
//
// Workers end with their parent. An interrupt of the parent (SIGINT,
// SIGTERM, SIGHUP, unless it was started with the signal ignored) is passed
// on to every worker, and the parent waits for them, hands over the results
// they finished and ends by the same signal. A parent that ends any other
// way takes its workers with it where the system can (Linux's
// PR_SET_PDEATHSIG); elsewhere a worker ends when it next hears from it.
// Nothing is written after the parent has gone.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "host/collection.h"
#include "host/report.h"

const bool workers_available = true;

namespace {

const char RUN = 'J', TAKEN = 'T', RESULT = 'R';

void put_number(std::string *frame, uint32_t n) {
    for (int i = 0; i < 4; i++) *frame += static_cast<char>((n >> (8 * i)) & 0xFF);
}

void put_text(std::string *frame, const std::string &s) {
    put_number(frame, static_cast<uint32_t>(s.size()));
    *frame += s;
}

uint32_t number_at(const char *bytes) {
    uint32_t n = 0;
    for (int i = 0; i < 4; i++) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return n;
}

// Sends all of `bytes`; a peer that has gone is a failure, never a SIGPIPE.
bool send_all(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly `size` bytes; false at the end of the stream or on an error.
bool read_all(int fd, char *into, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, into + done, size - done);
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
        *n = number_at(pending.data() + at);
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

// Consecutive jobs, from `next` to before `end`.
struct job_run {
    uint32_t next, end;
};

// A worker converts the runs its parent sends, until the parent has no more
// for it and closes its end (or is gone).
[[noreturn]] void work(const std::vector<conversion_job> &jobs, const conversion_plan &plan, int parent) {
    signal(SIGPIPE, SIG_IGN);
    for (;;) {
        char frame[9];
        if (!read_all(parent, frame, sizeof frame) || frame[0] != RUN) _exit(0);
        uint32_t end = number_at(frame + 5);
        for (uint32_t i = number_at(frame + 1); i < end && i < jobs.size(); i++) {
            std::string taken(1, TAKEN);
            put_number(&taken, i);
            if (!send_all(parent, taken)) _exit(3);
            job_result r = run_job(jobs[i], plan);
            std::string answer(1, RESULT);
            put_number(&answer, i);
            put_number(&answer, static_cast<uint32_t>(r.status));
            answer += r.outcome;
            put_text(&answer, r.messages);
            put_text(&answer, r.manifest);
            put_text(&answer, r.verbose);
            if (!send_all(parent, answer)) _exit(3);
        }
    }
}

struct worker {
    pid_t pid = -1;
    int channel = -1;         // the parent's end; -1 once the worker has stopped
    frame_reader frames;
    std::deque<job_run> held; // the runs handed to it, the one it converts first
    long in_hand = -1;        // the job it took and has not finished
    int stop_status = 0;      // as waitpid gives it, once stopped
};

// The jobs no worker holds: the ones never handed out, and before them the
// ones a stopped worker held.
struct job_pool {
    uint32_t next = 0, count = 0, run = 1;
    std::deque<job_run> returned;

    bool empty() const { return returned.empty() && next >= count; }
    job_run take() {
        if (!returned.empty()) {
            job_run r = returned.front();
            returned.pop_front();
            return r;
        }
        job_run r = {next, count - next < run ? count : next + run};
        next = r.end;
        return r;
    }
    void give_back(job_run r) {
        if (r.next < r.end) returned.push_back(r);
    }
};

// Hands the worker its next run; false when it can no longer take one.
bool hand_out(worker *w, job_pool *pool) {
    job_run r = pool->take();
    std::string frame(1, RUN);
    put_number(&frame, r.next);
    put_number(&frame, r.end);
    if (!send_all(w->channel, frame)) {
        pool->returned.push_front(r);
        return false;
    }
    w->held.push_back(r);
    return true;
}

// A worker holds the run it converts and the next one, so that it never
// waits for the parent between two runs.
bool wants_a_run(const worker &w) { return w.channel >= 0 && w.held.size() < 2; }

// Takes the complete frames of one worker; false on a frame that makes no sense.
bool take_frames(worker *w, std::map<size_t, job_result> *waiting, size_t jobs) {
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
        if (index >= jobs || w->held.empty() || index != w->held.front().next) return false;
        if (kind == TAKEN) {
            w->in_hand = index;
            continue;
        }
        job_result r;
        if (kind != RESULT || w->in_hand != static_cast<long>(index)) return false;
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
        if (++w->held.front().next == w->held.front().end) w->held.pop_front();
        (*waiting)[index] = r;
    }
    f.pending.erase(0, f.at);
    f.at = 0;
    return true;
}

// Closes a worker that has stopped (or that made no sense, which is ended
// first) and gives back what it held but the job it was converting.
void close_worker(worker *w, job_pool *pool, bool sound) {
    close(w->channel);
    w->channel = -1;
    if (!sound) kill(w->pid, SIGKILL);
    while (waitpid(w->pid, &w->stop_status, 0) < 0 && errno == EINTR) {
    }
    for (size_t i = 0; i < w->held.size(); i++) {
        job_run r = w->held[i];
        if (i == 0 && w->in_hand == static_cast<long>(r.next)) r.next++;
        pool->give_back(r);
    }
    w->held.clear();
}

std::string why_stopped(int raw) {
    return WIFSIGNALED(raw) ? "signal " + std::to_string(WTERMSIG(raw)) : "status " + std::to_string(WEXITSTATUS(raw));
}

const int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};
const int INTERRUPT_COUNT = sizeof INTERRUPTS / sizeof INTERRUPTS[0];

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : INTERRUPTS) sigaddset(&set, s);
    return set;
}

// The parent's interrupts, while its workers run: the handler only notes the
// signal in a pipe, which the parent's loop watches with its workers.
int noted[2] = {-1, -1};

extern "C" void note_interrupt(int signal_number) {
    int kept = errno;
    unsigned char s = static_cast<unsigned char>(signal_number);
    ssize_t n = write(noted[1], &s, 1);
    (void)n;
    errno = kept;
}

struct interrupt_watch {
    struct sigaction before[INTERRUPT_COUNT];
    bool watched[INTERRUPT_COUNT] = {};

    bool start() {
        if (pipe2(noted, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        for (int i = 0; i < INTERRUPT_COUNT; i++) {
            // A signal the program was started with ignored (nohup, trap '')
            // stays ignored, for the parent and its workers alike.
            if (sigaction(INTERRUPTS[i], nullptr, &before[i]) != 0 || before[i].sa_handler == SIG_IGN) continue;
            struct sigaction note;
            memset(&note, 0, sizeof note);
            note.sa_handler = note_interrupt;
            sigemptyset(&note.sa_mask);
            watched[i] = sigaction(INTERRUPTS[i], &note, nullptr) == 0;
        }
        return true;
    }
    // The first interrupt noted so far, or 0.
    int take() const {
        unsigned char s = 0;
        return noted[0] >= 0 && read(noted[0], &s, 1) == 1 ? s : 0;
    }
    void stop() {
        for (int i = 0; i < INTERRUPT_COUNT; i++) {
            if (watched[i]) sigaction(INTERRUPTS[i], &before[i], nullptr);
        }
    }
    ~interrupt_watch() {
        for (int &fd : noted) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
};

// Starts the workers, each with the interrupts as they were when the
// program started; the parent's stay blocked until it watches them.
std::vector<worker> start_workers(const std::vector<conversion_job> &jobs, const conversion_plan &plan, int count,
                                  const sigset_t &unblocked) {
    std::vector<worker> pool;
    pid_t parent = getpid();
    for (int k = 0; k < count; k++) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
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
#if defined(__linux__)
            prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
            if (getppid() != parent) _exit(3); // it went before the line above was in place
            pthread_sigmask(SIG_SETMASK, &unblocked, nullptr);
            close(ends[0]);
            for (const worker &other : pool) close(other.channel);
            work(jobs, plan, ends[1]);
        }
        close(ends[1]);
        worker w;
        w.pid = pid;
        w.channel = ends[0];
        pool.push_back(w);
    }
    return pool;
}

} // namespace

bool run_in_workers(const std::vector<conversion_job> &jobs, const conversion_plan &plan, int workers,
                    void (*take)(size_t index, const job_result &result, void *context), void *context,
                    int *interrupted) {
    *interrupted = 0;
    fflush(stdout);
    fflush(stderr);
    job_pool pool;
    pool.count = static_cast<uint32_t>(jobs.size());
    // Runs short enough that the last ones still spread over every worker.
    size_t per_worker = jobs.size() / (static_cast<size_t>(workers) * 8);
    pool.run = static_cast<uint32_t>(per_worker < 1 ? 1 : per_worker > 32 ? 32 : per_worker);

    sigset_t interrupts = interrupt_set(), unblocked;
    pthread_sigmask(SIG_BLOCK, &interrupts, &unblocked);
    std::vector<worker> team = start_workers(jobs, plan, workers, unblocked);
    interrupt_watch watch;
    if (!watch.start()) report(std::string("cannot watch for interrupts: ") + strerror(errno));
    pthread_sigmask(SIG_SETMASK, &unblocked, nullptr);
    bool started = !team.empty();

    std::map<size_t, job_result> waiting;
    size_t given = 0; // results handed to `take`
    auto hand_over = [&]() {
        for (auto it = waiting.find(given); it != waiting.end(); it = waiting.find(given)) {
            take(given, it->second, context);
            waiting.erase(it);
            given++;
        }
    };
    size_t open = team.size();
    while (open > 0) {
        if (*interrupted == 0) {
            for (worker &w : team) {
                while (wants_a_run(w) && !pool.empty() && hand_out(&w, &pool)) {
                }
            }
        }
        // Every job has its result: the workers, all waiting, are let go.
        if (given == jobs.size()) {
            for (worker &w : team) {
                if (w.channel >= 0) close_worker(&w, &pool, true);
            }
            break;
        }
        std::vector<pollfd> watched;
        std::vector<worker *> owners;
        for (worker &w : team) {
            if (w.channel < 0) continue;
            watched.push_back({w.channel, POLLIN, 0});
            owners.push_back(&w);
        }
        watched.push_back({noted[0], POLLIN, 0});
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            report(std::string("cannot hear from the workers: ") + strerror(errno));
            break;
        }
        if (watched.back().revents != 0 && *interrupted == 0) {
            *interrupted = watch.take();
            for (worker &w : team) {
                if (w.channel >= 0) kill(w.pid, *interrupted);
            }
        }
        for (size_t k = 0; k < owners.size(); k++) {
            if (watched[k].revents == 0) continue;
            worker &w = *owners[k];
            char chunk[64 * 1024];
            ssize_t n = read(w.channel, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) w.frames.pending.append(chunk, static_cast<size_t>(n));
            bool sound = take_frames(&w, &waiting, jobs.size());
            if (n > 0 && sound) continue;
            long was_converting = w.in_hand;
            close_worker(&w, &pool, sound);
            open--;
            if (was_converting >= 0 && *interrupted == 0) {
                const conversion_job &job = jobs[static_cast<size_t>(was_converting)];
                waiting[static_cast<size_t>(was_converting)] =
                    job_failed(job, plan,
                               job.source + ": not converted: the worker converting it stopped (" +
                                   why_stopped(w.stop_status) + ")");
            }
        }
        hand_over();
    }
    watch.stop();
    if (*interrupted == 0) *interrupted = watch.take(); // one that came as the run ended

    if (*interrupted != 0) {
        // What the workers finished is handed over, in source order; what
        // they did not is not part of this run.
        for (const auto &r : waiting) take(r.first, r.second, context);
        return started;
    }
    // Jobs no worker was left for. They are not run here, where what
    // stopped the workers would stop the run.
    for (size_t i = given; i < jobs.size(); i++) {
        if (waiting.count(i) == 0) {
            waiting[i] = job_failed(jobs[i], plan, jobs[i].source + ": not converted: no worker was left to convert it");
        }
    }
    hand_over();
    return started;
}

void end_by_signal(int signal_number) {
    signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}
