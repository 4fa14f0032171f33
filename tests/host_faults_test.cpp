// Faults around the host: a source whose device fails part-way, a disk that
// fills up under a regular output file, a folder nothing can be written in,
// and what a hostile folder or an unlucky environment does: planted links,
// write-protected targets, inherited signals, closed standard streams,
// endless pipes, long names. Each gets a clear message and status 3, leaves
// no partial output, and an existing target as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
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
namespace fs = std::filesystem;

// plumar started by fork and exec, with `ignored` signals set to SIG_IGN as
// nohup or trap '' would leave them (a shell's background job has SIGINT
// ignored, so these tests do not go through one), standard input from
// `input` and standard error into `err`.
pid_t start_plumar(const std::vector<std::string> &args, int input, const std::string &err,
                   const std::vector<int> &ignored = {}) {
    std::vector<std::string> line = {plumar};
    line.insert(line.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : line) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        for (int s : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) signal(s, SIG_DFL);
        for (int s : ignored) signal(s, SIG_IGN);
        dup2(input, 0);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(e, 2);
        for (int fd = 3; fd < 1024; fd++) close(fd); // no end of the test's pipes or terminals
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

// Writes all of `bytes`; a write to a full pipe waits for the reader.
bool write_all(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A version 2/3 single file of about `size` bytes, made by the writer.
void make_document(const HostFaults &t, const std::string &name, const std::string &size) {
    t.write("big.txt", ".kind v23\nWords and more words, plain and plain, line after line.\n\n");
    run_result made = t.shell(shell_quoted(plumar_write) + " --size " + size + " " + shell_quoted(t.at("big.txt")) +
                              " -o " + shell_quoted(t.at(name)));
    ASSERT_EQ(made.status, 0) << made.err;
}

TEST_F(HostFaults, TheDiskFillsUnderARegularOutputFile) {
    make_document(*this, "big.bat", "256k");
    // The readable forms stream to the output as the conversion goes, so the
    // limit meets the output itself whatever the form.
    const struct {
        const char *form;
        std::string message;
    } cases[] = {
        {"raw", "plumar: " + at("target") + ": write error: File too large"},
        {"text", "plumar: " + at("target") + ": write error: File too large"},
        {"html", "plumar: " + at("target") + ": write error: File too large"},
        {"codes", "plumar: " + at("target") + ": write error: File too large"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.form);
        write("target", "the old content");
        // The file-size limit stands for a full disk: a write past it fails,
        // with EFBIG and not SIGXFSZ, which the host ignores.
        run_result r = shell("ulimit -f 64; exec " + shell_quoted(plumar) + " convert --to " + c.form +
                             " " + shell_quoted(at("big.bat")) + " -o " + shell_quoted(at("target")));
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(samples::read_file(at("target")), "the old content");
        EXPECT_EQ(files(), (std::vector<std::string>{"big.bat", "big.txt", "target"})) << "no temporary file is left";
    }
}

TEST_F(HostFaults, AFolderNothingCanBeWrittenIn) {
    run_result r = host({"convert", "-d", "/proc", samples::path(samples::all[0])});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("plumar: cannot write /proc/"), std::string::npos) << r.err;
}

// A terminal whose other side goes away fails every read after that: the
// host, which reads it as it comes, must say so and write nothing, however
// much it had read. As version 2/3 it reads the terminal itself; for the
// detection, through the stream that keeps the source's head.
TEST_F(HostFaults, ASourceThatFailsPartWay) {
    for (const char *kind : {"v23", "auto"}) {
        SCOPED_TRACE(kind);
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        struct termios raw;
        ASSERT_EQ(tcgetattr(slave, &raw), 0);
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
        write("target", "the old content");
        pid_t child = start_plumar({"convert", "--kind", kind, "-", "-o", at("target")}, slave, at("err"));
        ASSERT_GT(child, 0);
        close(slave);
        const char text[] = "Some words of a document that is never finished";
        ASSERT_EQ(::write(master, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
        usleep(100 * 1000);
        close(master);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 3);
        std::string message = samples::read_file(at("err"));
        EXPECT_NE(message.find("plumar: standard input: read error"), std::string::npos) << message;
        EXPECT_EQ(samples::read_file(at("target")), "the old content");
    }
}

// A link named like an output: followed when the user named it with -o, as
// the shell's > follows it, even when its target does not exist yet; never
// followed in a -d folder, where it is replaced by the output itself.
TEST_F(HostFaults, LinksAtTheOutput) {
    const samples::sample &v6 = samples::all[0];
    const std::string converted = samples::read_file(samples::expected_path(v6));
    const struct {
        const char *what;
        bool in_folder;                 // -d out, or -o out/report-v6.stream
        std::string link_to;            // what out/report-v6.stream points at
        const char *written;            // the file that must hold the output
        const char *untouched;          // a file that must keep "victim", or null
    } cases[] = {
        {"-d, a link to a file outside", true, "../elsewhere/victim", "out/report-v6.stream", "elsewhere/victim"},
        {"-d, a dangling link", true, "../elsewhere/new", "out/report-v6.stream", nullptr},
        {"-d, a link to a folder", true, "../elsewhere", "out/report-v6.stream", "elsewhere/victim"},
        {"-o, a link to a file", false, "../elsewhere/victim", "elsewhere/victim", nullptr},
        {"-o, a dangling link", false, "../elsewhere/new", "elsewhere/new", "elsewhere/victim"},
        {"-o, a chain of links, the last dangling", false, "link2", "elsewhere/new", "elsewhere/victim"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(at("out"));
        fs::remove_all(at("elsewhere"));
        fs::create_directories(at("out"));
        fs::create_directories(at("elsewhere"));
        write("elsewhere/victim", "victim");
        fs::create_symlink(c.link_to, at("out/report-v6.stream"));
        fs::create_symlink("../elsewhere/new", at("out/link2"));
        std::vector<std::string> args = {"convert", samples::path(v6)};
        if (c.in_folder) {
            args.insert(args.end(), {"-d", at("out")});
        } else {
            args.insert(args.end(), {"-o", at("out/report-v6.stream")});
        }
        run_result r = host(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(samples::read_file(at(c.written)), converted);
        if (c.untouched != nullptr) EXPECT_EQ(samples::read_file(at(c.untouched)), "victim");
        // The link itself stays a link where it was followed.
        EXPECT_EQ(fs::is_symlink(at("out/report-v6.stream")), !c.in_folder);
        if (c.in_folder) EXPECT_FALSE(fs::exists(at("elsewhere/new")));
    }
}

// A file its user may not write is refused as cp refuses it, unless --force.
// Root may write any file, and cp replaces it for root: the host is run as
// an ordinary user for this.
TEST_F(HostFaults, AWriteProtectedTargetIsRefused) {
    std::string as_user;
    if (geteuid() == 0) {
        if (system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "as root, and no setpriv to drop it";
        as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const std::string sample = samples::path(samples::all[0]);
    const std::string converted = samples::read_file(samples::expected_path(samples::all[0]));
    const struct {
        std::string options;
        const char *target;
        int status;
        bool replaced;
    } cases[] = {
        {"-o " + shell_quoted(at("out/target")), "out/target", 3, false},
        {"-d " + shell_quoted(at("out")), "out/report-v6.stream", 3, false},
        {"--force -o " + shell_quoted(at("out/target")), "out/target", 0, true},
        {"-f -d " + shell_quoted(at("out")), "out/report-v6.stream", 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        fs::remove_all(at("out"));
        fs::create_directories(at("out"));
        write(std::string("out/") + fs::path(c.target).filename().string(), "the old content");
        ASSERT_EQ(chmod(at(c.target).c_str(), 0444), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
            ASSERT_EQ(chown(at("out").c_str(), 65534, 65534), 0);
            ASSERT_EQ(chown(at(c.target).c_str(), 65534, 65534), 0);
        }
        run_result r = shell(as_user + shell_quoted(plumar) + " convert " + c.options + " " + shell_quoted(sample));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(samples::read_file(at(c.target)), c.replaced ? converted : "the old content");
        if (!c.replaced) {
            EXPECT_EQ(r.err, "plumar: cannot write " + at(c.target) +
                                 ": it is write-protected; not replaced (--force replaces it)\n");
        }
        struct stat st;
        ASSERT_EQ(stat(at(c.target).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u) << "a replaced file keeps its permissions";
        EXPECT_EQ(fs::directory_iterator(at("out"))->path().filename(), fs::path(c.target).filename())
            << "no temporary file is left";
    }
}

// A signal that the host was started with ignored (nohup, trap '') stays
// ignored: the conversion goes on to its end. One it was not started with
// ignored still ends it, and leaves nothing behind.
TEST_F(HostFaults, SignalsIgnoredAtTheStartStayIgnored) {
    const struct {
        int signal;
        bool ignored;
    } cases[] = {
        {SIGINT, true}, {SIGHUP, true}, {SIGINT, false}, {SIGHUP, false}, {SIGTERM, false},
    };
    {
        std::string line = "some words and more words, line after line";
        line += '\r';
        std::string document;
        while (document.size() < 64 * 1024 * 1024) document += line;
        write("big.bat", document);
    }
    int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.ignored ? ", ignored" : ""));
        fs::remove(at("out"));
        pid_t child = start_plumar({"convert", "--kind", "v23", at("big.bat"), "-o", at("out")}, input, at("err"),
                                   c.ignored ? std::vector<int>{c.signal} : std::vector<int>{});
        ASSERT_GT(child, 0);
        // Once the converter has read some megabytes, its output is open
        // and the host's handlers are in place.
        const std::string io = "/proc/" + std::to_string(child) + "/io";
        for (;;) {
            std::string counts = samples::read_file(io);
            size_t rchar = counts.find("rchar:");
            if (rchar == std::string::npos || strtoll(counts.c_str() + rchar + 6, nullptr, 10) > 4 * 1024 * 1024) break;
            usleep(200);
        }
        kill(child, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (c.ignored) {
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), 0) << samples::read_file(at("err"));
            EXPECT_TRUE(fs::exists(at("out")));
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.signal);
            EXPECT_FALSE(fs::exists(at("out")));
        }
        fs::remove(at("err"));
        const std::vector<std::string> left =
            c.ignored ? std::vector<std::string>{"big.bat", "out"} : std::vector<std::string>{"big.bat"};
        EXPECT_EQ(files(), left)
            << "no temporary file is left";
    }
    close(input);
}

// A version 6 document whose first block is as long as a block can be: the
// converter seeks to 65,538, the last byte a piped source keeps for it.
std::string longest_first_block() {
    std::string doc = command::bytes({1, 0xFF, 0xFF, 0, 0, 0x58, 0x02}); // version word 600
    doc.resize(65535 + 3, '\0');
    doc += command::bytes({10, 6, 0}) + "Hello, world" + command::bytes({0});
    doc += command::bytes({0, 0, 0}); // the end block
    return doc;
}

// A piped source is read as it comes, never copied to the temporary folder,
// even for the kinds that seek in their first bytes; with no temporary
// folder at all it converts the same as from its file.
TEST_F(HostFaults, APipedSourceNeedsNoTemporaryFolder) {
    write("long.doc", longest_first_block());
    struct piped_case {
        std::string file;
        const char *kind; // --kind, or null for the detection
    };
    std::vector<piped_case> all = {{at("long.doc"), nullptr}, {at("long.doc"), "v6"}};
    for (const samples::sample &s : samples::all) {
        all.push_back({samples::path(s), s.kind});
        if (std::string(s.kind) != "lig") all.push_back({samples::path(s), nullptr}); // lig is told by its name
    }
    for (const auto &c : all) {
        SCOPED_TRACE(c.file + (c.kind != nullptr ? std::string(" as ") + c.kind : ""));
        std::string kind = c.kind != nullptr ? std::string(" --kind ") + c.kind : "";
        run_result from_file = host({"convert", "-k", c.kind != nullptr ? c.kind : "auto", c.file});
        ASSERT_EQ(from_file.status, 0) << from_file.err;
        run_result piped = shell("cat " + shell_quoted(c.file) + " | TMPDIR=/nonexistent " + shell_quoted(plumar) +
                                 " convert" + kind + " -");
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.out, from_file.out);
    }
    run_result hello = host({"convert", "--to", "text", at("long.doc")});
    EXPECT_EQ(hello.out, "Hello, world\n");

    // The manifest tells a pipe's size and digest when its first chunk held
    // all of it; of a longer one, read once as it comes, neither is known.
    const struct {
        std::string file;
        std::string size, sha256;
    } manifests[] = {
        {samples::path(samples::all[0]), "\"size\":511,", "\"sha256\":\"70926b5d"},
        {at("long.doc"), "\"size\":null,", "\"sha256\":null,"},
    };
    for (const auto &m : manifests) {
        SCOPED_TRACE(m.file);
        run_result r = shell("cat " + shell_quoted(m.file) + " | " + shell_quoted(plumar) + " convert - -o " +
                             shell_quoted(at("out")) + " --manifest " + shell_quoted(at("manifest")));
        EXPECT_EQ(r.status, 0) << r.err;
        std::string line = samples::read_file(at("manifest"));
        EXPECT_NE(line.find(m.size), std::string::npos) << line;
        EXPECT_NE(line.find(m.sha256), std::string::npos) << line;
    }
}

// An endless source converts as it comes, in bounded memory, and an
// interrupt ends it with nothing left behind.
TEST_F(HostFaults, AnEndlessSourceConvertsAsItComes) {
    // A version 4 header, then words without end.
    const std::string endless =
        "(printf '\\001\\024'; head -c 138 /dev/zero; yes 'some words ') | TMPDIR=/nonexistent ";
    run_result r = shell(endless + shell_quoted(plumar) + " convert --kind v4 - | head -c 100000 | wc -c");
    EXPECT_EQ(r.out, "100000\n") << r.err;

    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0); // the host gets no copy of the writing end
    pid_t child = start_plumar({"convert", "--kind", "v4", "-", "-o", at("out")}, pipe_ends[0], at("err"));
    ASSERT_GT(child, 0);
    close(pipe_ends[0]);
    signal(SIGPIPE, SIG_IGN);
    std::string header = command::bytes({1, 20});
    header.resize(140, '\0');
    ASSERT_TRUE(write_all(pipe_ends[1], header));
    const std::string words = [] {
        std::string w;
        while (w.size() < 1024 * 1024) w += "some words ";
        return w;
    }();
    for (int i = 0; i < 128; i++) ASSERT_TRUE(write_all(pipe_ends[1], words)); // 128 MB, all read
    // Read from the process's own account while it runs.
    std::string status_file = samples::read_file("/proc/" + std::to_string(child) + "/status");
    kill(child, SIGINT);
    close(pipe_ends[1]);
    signal(SIGPIPE, SIG_DFL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    size_t at_peak = status_file.find("VmHWM:");
    ASSERT_NE(at_peak, std::string::npos);
    long peak_kb = strtol(status_file.c_str() + at_peak + 6, nullptr, 10);
    EXPECT_LT(peak_kb, 64 * 1024) << "the peak of its memory, in kB, after 128 MB read";
    fs::remove(at("err"));
    EXPECT_TRUE(files().empty()) << "no output and no temporary file";
}

// A standard stream the host was started without is reported as closed,
// with status 3, and no file opened later is taken for it.
TEST_F(HostFaults, ClosedStandardStreams) {
    const std::string sample = samples::path(samples::all[0]);
    const struct {
        std::vector<std::string> args;
        const char *redirection;
        const char *message; // null: standard error is the closed one
    } cases[] = {
        {{"convert", "-", "-o", at("out")}, "<&-", "plumar: standard input is closed; nothing done\n"},
        {{"identify", "-"}, "<&-", "plumar: standard input is closed; nothing done\n"},
        {{"convert", sample}, ">&-", "plumar: standard output is closed; nothing done\n"},
        {{"convert", sample, "-o", "-"}, ">&-", "plumar: standard output is closed; nothing done\n"},
        {{"list"}, ">&-", "plumar: standard output is closed; nothing done\n"},
        {{"identify", sample}, ">&-", "plumar: standard output is closed; nothing done\n"},
        {{"--help"}, ">&-", "plumar: standard output is closed; nothing done\n"},
        {{"convert", sample, "-o", at("out")}, "2>&-", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.redirection);
        run_result r = host(c.args, c.redirection);
        EXPECT_EQ(r.status, 3);
        if (c.message != nullptr) EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(fs::exists(at("out")));
    }
    // A stream that is not needed may be closed.
    run_result unused = host({"convert", sample, "-o", at("out")}, "<&- >&-");
    EXPECT_EQ(unused.status, 0) << unused.err;
    EXPECT_EQ(samples::read_file(at("out")), samples::read_file(samples::expected_path(samples::all[0])));
}

// A target's name may be as long as the file system allows: the temporary
// file beside it does not lengthen it.
TEST_F(HostFaults, TheLongestNames) {
    const std::string sample = samples::path(samples::all[0]);
    const std::string longest(255, 'n');
    fs::create_directories(at("out"));
    const std::string source_stem(255 - 7, 's'); // with .stream, 255 bytes
    fs::copy_file(sample, at(source_stem + ".doc"));
    const struct {
        std::vector<std::string> args;
        std::string written;
    } cases[] = {
        {{"convert", sample, "-o", at(longest)}, at(longest)},
        {{"convert", "-d", at("out"), at(source_stem + ".doc")}, at("out/" + source_stem + ".stream")},
    };
    for (const auto &c : cases) {
        run_result r = host(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(samples::read_file(c.written), samples::read_file(samples::expected_path(samples::all[0])));
    }
}

} // namespace
