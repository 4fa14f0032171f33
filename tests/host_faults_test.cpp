// Faults around the host: a source whose device fails part-way, a disk that
// fills up under a regular output file, a folder nothing can be written in.
// Each gets a clear message and status 3, leaves no partial output, and an
// existing target as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/command_fixture.h"
#include "tests/support/samples.h"

namespace {

using command::plumar;
using command::plumar_write;
using command::run_result;
using command::shell_quoted;
using HostFaults = command::command_fixture;

// A version 2/3 single file of about `size` bytes, made by the writer.
void make_document(const HostFaults &t, const std::string &name, const std::string &size) {
    t.write("big.txt", ".kind v23\nWords and more words, plain and plain, line after line.\n\n");
    run_result made = t.shell(shell_quoted(plumar_write) + " --size " + size + " " + shell_quoted(t.at("big.txt")) +
                              " -o " + shell_quoted(t.at(name)));
    ASSERT_EQ(made.status, 0) << made.err;
}

TEST_F(HostFaults, TheDiskFillsUnderARegularOutputFile) {
    make_document(*this, "big.bat", "256k");
    write("target", "the old content");
    // The file-size limit stands for a full disk: a write past it fails.
    run_result r = shell("trap '' XFSZ; ulimit -f 64; exec " + shell_quoted(plumar) + " convert " +
                         shell_quoted(at("big.bat")) + " -o " + shell_quoted(at("target")));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("plumar: " + at("target") + ": write error"), std::string::npos) << r.err;
    EXPECT_EQ(samples::read_file(at("target")), "the old content");
    EXPECT_EQ(files(), (std::vector<std::string>{"big.bat", "big.txt", "target"})) << "no temporary file is left";
}

TEST_F(HostFaults, AFolderNothingCanBeWrittenIn) {
    run_result r = host({"convert", "-d", "/proc", samples::path(samples::all[0])});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("plumar: cannot write /proc/"), std::string::npos) << r.err;
}

// A terminal whose other side goes away fails every read after that: the
// host, which copies standard input to a file first, must say so and write
// nothing, however much it had read.
TEST_F(HostFaults, ASourceThatFailsPartWay) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct termios raw;
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
    write("target", "the old content");
    std::string err = at("err");

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(slave, 0);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(e, 2);
        close(master);
        close(slave);
        execl(plumar.c_str(), plumar.c_str(), "convert", "--kind", "v23", "-", "-o", at("target").c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(slave);
    const char text[] = "Some words of a document that is never finished";
    ASSERT_EQ(::write(master, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    usleep(100 * 1000);
    close(master);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    std::string message = samples::read_file(err);
    EXPECT_NE(message.find("plumar: standard input: read error"), std::string::npos) << message;
    EXPECT_EQ(samples::read_file(at("target")), "the old content");
}

} // namespace
