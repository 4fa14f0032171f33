// Worker processes under the blows a run takes: the parent killed, a worker
// killed. The documents go through the stand-in kernel, which holds each
// worker at a gate the test opens (PLUMAR_TEST_KERNEL_WAITS), so that the
// test knows that every worker is in the middle of a document when it
// strikes, and chooses when the conversions go on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command_fixture.h"
#include "tests/support/samples.h"

namespace {

using command::shell_quoted;
namespace fs = std::filesystem;

struct Workers : command::command_fixture {
    std::vector<pid_t> started; // every worker seen, ended by the test whatever happens

    void TearDown() override {
        for (pid_t p : started) kill(p, SIGKILL);
        command_fixture::TearDown();
    }

    // A tree of `count` documents, each held at the gate but the first
    // `refused`, which the stand-in kernel refuses at once. Each has a bold
    // word: plain text would be skipped as unlikely.
    void make_tree(int count, int refused = 0) const {
        fs::create_directories(at("tree"));
        for (int i = 0; i < count; i++) {
            write("tree/doc" + std::to_string(1000 + i) + ".bat",
                  i < refused ? "Refused \x1B(now\x1B).\r\n\x1A" : "Wait \x1B(here\x1B).\r\n\x1A");
        }
    }

    // plumar convert -r -j N on the tree, with the stand-in kernel.
    pid_t start(int workers) const {
        return command::start_plumar({"convert", "-r", "-j", std::to_string(workers), "-d", at("out"), "--manifest",
                                      at("m.jsonl"), at("tree")},
                                     0, at("err"), {},
                                     {"LD_LIBRARY_PATH=" + std::string(PLUMAR_REFUSING_KERNEL_DIR),
                                      "PLUMAR_TEST_KERNEL_WAITS=" + at("gate")});
    }

    // The workers waiting at the gate, once there are `count` of them.
    std::vector<pid_t> waiting(size_t count) {
        std::vector<pid_t> pids;
        for (int waited = 0; waited < 20000 && pids.size() < count; waited++) {
            usleep(1000);
            pids.clear();
            std::istringstream lines(samples::read_file(at("gate.waiting")));
            for (pid_t p; lines >> p;) pids.push_back(p);
        }
        started = pids;
        return pids;
    }

    void open_gate() const { write("gate", ""); }

    // The outputs written, by their names below out/.
    std::vector<std::string> outputs() const {
        std::vector<std::string> names;
        if (!fs::exists(at("out"))) return names;
        for (const auto &e : fs::recursive_directory_iterator(at("out"))) {
            if (!e.is_directory()) names.push_back(e.path().lexically_relative(at("out")).string());
        }
        return names;
    }
};

// Whether the process has ended (gone, or a zombie no one has reaped yet).
bool ended(pid_t pid) {
    std::string stat = samples::read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t name_end = stat.rfind(')');
    return stat == "<missing>" || (name_end != std::string::npos && stat.compare(name_end, 3, ") Z") == 0);
}

size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// A signal to the parent alone ends its workers too: an interrupt is passed
// on to them and waited for before the parent ends by it, with the records
// of what they finished in its manifest; SIGKILL, which the parent cannot
// see, ends them through the system. Nothing is written after the parent
// has gone.
TEST_F(Workers, EndWithTheirParent) {
    make_tree(18, 6);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(s));
        fs::remove_all(at("out"));
        fs::remove(at("gate"));
        fs::remove(at("gate.waiting"));
        pid_t parent = start(6);
        ASSERT_GT(parent, 0);
        std::vector<pid_t> workers = waiting(6);
        ASSERT_EQ(workers.size(), 6u) << samples::read_file(at("err"));
        kill(parent, s);
        int status = 0;
        ASSERT_EQ(waitpid(parent, &status, 0), parent);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == s) << samples::read_file(at("err"));
        for (pid_t w : workers) {
            // An interrupt's workers are gone before the parent; SIGKILL's soon after.
            for (int waited = 0; s == SIGKILL && waited < 10000 && !ended(w); waited++) usleep(1000);
            EXPECT_TRUE(ended(w)) << "worker " << w << " outlived its parent";
        }
        open_gate();
        for (pid_t w : workers) {
            while (!ended(w)) usleep(1000); // a worker that survived writes now
        }
        EXPECT_EQ(outputs(), std::vector<std::string>{});
        if (s != SIGKILL) {
            std::istringstream manifest(samples::read_file(at("m.jsonl")));
            std::vector<std::string> recorded;
            for (std::string line; std::getline(manifest, line);) {
                size_t name = line.find("/tree/doc");
                recorded.push_back(name == std::string::npos ? line : line.substr(name + 6, 7));
            }
            EXPECT_EQ(recorded, (std::vector<std::string>{"doc1000", "doc1001", "doc1002", "doc1003", "doc1004",
                                                           "doc1005"}));
        }
        for (pid_t w : workers) kill(w, SIGKILL);
    }
}

// Only the document a killed worker was converting fails; the rest of what
// it held goes to the others, which are still there. (A run of 150 documents
// gives each worker three consecutive ones at a time.)
TEST_F(Workers, AKilledWorkersDocumentsGoToTheOthers) {
    make_tree(150);
    pid_t parent = start(6);
    ASSERT_GT(parent, 0);
    std::vector<pid_t> workers = waiting(6);
    ASSERT_EQ(workers.size(), 6u) << samples::read_file(at("err"));
    kill(workers[0], SIGKILL);
    open_gate();
    int status = 0;
    ASSERT_EQ(waitpid(parent, &status, 0), parent);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    std::string err = samples::read_file(at("err"));
    EXPECT_EQ(count_of(err, "\n"), 1u) << err;
    EXPECT_NE(err.find(": not converted: the worker converting it stopped (signal 9)\n"), std::string::npos) << err;
    std::string manifest = samples::read_file(at("m.jsonl"));
    EXPECT_EQ(count_of(manifest, "\n"), 150u);
    EXPECT_EQ(count_of(manifest, "\"outcome\":\"converted\""), 149u);
    EXPECT_EQ(count_of(manifest, "\"outcome\":\"failed\""), 1u);
    EXPECT_EQ(outputs().size(), 149u);
}

} // namespace
