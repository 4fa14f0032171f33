// command_fixture.h - runs the built programs as a user runs them, in a
// folder of the test's own that is removed afterwards.
#ifndef PLUMAR_TESTS_SUPPORT_COMMAND_FIXTURE_H
#define PLUMAR_TESTS_SUPPORT_COMMAND_FIXTURE_H

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/samples.h"

namespace command {

namespace fs = std::filesystem;

const std::string plumar = PLUMAR_HOST;
const std::string plumar_write = PLUMAR_WRITE;

inline std::string shell_quoted(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

struct command_fixture : ::testing::Test {
    fs::path dir;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "plumar-host-test-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name.data();
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    std::string at(const std::string &name) const { return (dir / name).string(); }

    void write(const std::string &name, const std::string &bytes) const {
        std::ofstream(at(name), std::ios::binary) << bytes;
    }

    // Runs a shell command line, its standard output and error kept apart.
    run_result shell(const std::string &command) const {
        std::string out = at(".out"), err = at(".err");
        int raw = system(("(" + command + ") >" + shell_quoted(out) + " 2>" + shell_quoted(err)).c_str());
        run_result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = samples::read_file(out);
        r.err = samples::read_file(err);
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    // Runs plumar with these arguments.
    run_result host(const std::vector<std::string> &args, const std::string &after = "") const {
        std::string line = shell_quoted(plumar);
        for (const std::string &a : args) line += " " + shell_quoted(a);
        return shell(line + " " + after);
    }

    // The files of the test folder, to see that nothing was left behind.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// plumar started by fork and exec, with `ignored` signals set to SIG_IGN as
// nohup or trap '' would leave them (a shell's background job has SIGINT
// ignored, so these tests do not go through one), standard input from
// `input`, standard error into `err`, and `environment` ("NAME=value") added.
inline pid_t start_plumar(const std::vector<std::string> &args, int input, const std::string &err,
                   const std::vector<int> &ignored = {}, std::vector<std::string> environment = {}) {
    std::vector<std::string> line = {plumar};
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : line) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        for (int s : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) signal(s, SIG_DFL);
        for (int s : ignored) signal(s, SIG_IGN);
        for (std::string &e : environment) putenv(&e[0]);
        dup2(input, 0);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(e, 2);
        for (int fd = 3; fd < 1024; fd++) close(fd); // no end of the test's pipes or terminals
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

// Runs plumar with `args` on a terminal of its own (standard input, output
// and error all on it) and returns what the terminal was sent (its line ends
// \r\n) and the exit status. The terminal is read until the program has
// ended and nothing is left: a read that finds no data while the program
// still runs (an interrupted call, or a terminal whose other side seems
// closed for a moment) is tried again rather than taken for the end.
inline run_result on_a_terminal(std::vector<std::string> args) {
    args.insert(args.begin(), plumar);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    run_result r;
    int terminal;
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) return r;
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    char chunk[4096];
    int raw = 0;
    bool ended = false;
    for (;;) {
        ssize_t n = read(terminal, chunk, sizeof chunk);
        if (n > 0) {
            r.out.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (ended) break; // what the program left has been read
        if (waitpid(child, &raw, WNOHANG) == child) {
            ended = true; // one more read for what it wrote last
        } else {
            usleep(1000);
        }
    }
    close(terminal);
    if (ended && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    return r;
}

inline std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

} // namespace command

#endif
