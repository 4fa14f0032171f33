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
#include <sys/ioctl.h>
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
using command::start_plumar;
using command::shell_quoted;
using HostFaults = command::command_fixture;
namespace fs = std::filesystem;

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

// Root may read and write any file: what an ordinary user meets is tried as
// one. The start of a command line that runs the rest as uid 65534 when the
// test runs as root (empty otherwise); false, with the reason, when it cannot.
bool as_ordinary_user(std::string *prefix, std::string *why) {
    prefix->clear();
    if (geteuid() != 0) return true;
    if (system("command -v setpriv >/dev/null") != 0) {
        *why = "as root, and no setpriv to drop it";
        return false;
    }
    *prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    return true;
}

// Gives the folder and everything below it to uid 65534 when the test runs as root.
void give_to_ordinary_user(const fs::path &folder) {
    if (geteuid() != 0) return;
    ASSERT_EQ(lchown(folder.c_str(), 65534, 65534), 0);
    for (const auto &e : fs::recursive_directory_iterator(folder)) ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0);
}

// A file its user may not write is refused as cp refuses it, unless --force.
// Root may write any file, and cp replaces it for root: the host is run as
// an ordinary user for this.
TEST_F(HostFaults, AWriteProtectedTargetIsRefused) {
    std::string as_user, why;
    if (!as_ordinary_user(&as_user, &why)) GTEST_SKIP() << why;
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
        give_to_ordinary_user(dir);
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

// A folder its user may not read is one entry of the walk, listed as skipped
// with the reason and an error (status 3), and the walk goes on past it:
// every other file is converted and in the manifest, in source order,
// whatever the folder's place and the number of workers.
TEST_F(HostFaults, AnUnreadableFolderIsPassedBy) {
    std::string as_user, why;
    if (!as_ordinary_user(&as_user, &why)) GTEST_SKIP() << why;
    const struct {
        const char *locked;
        std::vector<std::string> converted;
    } cases[] = {
        {"dd", {"0/y.doc", "a.doc", "z.doc"}},
        {"0", {"a.doc", "dd/x.doc", "z.doc"}}, // first in the walk
    };
    for (const auto &c : cases) {
        for (const char *workers : {"1", "3"}) {
            SCOPED_TRACE(std::string(c.locked) + " locked, -j " + workers);
            fs::remove_all(at("t2"));
            fs::remove_all(at("out"));
            fs::create_directories(at("t2/dd"));
            fs::create_directories(at("t2/0"));
            for (const char *name : {"a.doc", "dd/x.doc", "0/y.doc", "z.doc"}) {
                write(std::string("t2/") + name, samples::read_file(samples::path(samples::all[0])));
            }
            give_to_ordinary_user(dir);
            ASSERT_EQ(chmod(at(std::string("t2/") + c.locked).c_str(), 0), 0);
            run_result r = shell(as_user + shell_quoted(plumar) + " convert -r -j " + workers + " " +
                                 shell_quoted(at("t2")) + " -d " + shell_quoted(at("out")) + " --manifest " +
                                 shell_quoted(at("m.jsonl")));
            EXPECT_EQ(r.status, 3);
            const std::string locked = at(std::string("t2/") + c.locked);
            EXPECT_EQ(r.err, "plumar: " + locked + ": skipped: a folder that cannot be read: Permission denied\n");
            std::string records;
            for (const std::string &name : c.converted) {
                std::string stream = at("out/" + name.substr(0, name.size() - 4) + ".stream");
                EXPECT_EQ(samples::read_file(stream), samples::read_file(samples::expected_path(samples::all[0])))
                    << stream;
            }
            const std::string manifest = samples::read_file(at("m.jsonl"));
            size_t lines = 0;
            for (char ch : manifest) lines += ch == '\n';
            EXPECT_EQ(lines, c.converted.size() + 1) << manifest;
            EXPECT_NE(manifest.find("{\"path\":\"" + locked + "\",\"path_bytes\":null,\"size\":null"),
                      std::string::npos)
                << manifest;
            EXPECT_NE(manifest.find("\"reason\":\"a folder that cannot be read: Permission denied\""),
                      std::string::npos)
                << manifest;
            EXPECT_NE(manifest.find("\"status\":3,\"outcome\":\"skipped\""), std::string::npos) << manifest;
        }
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

// The files a process has open, as the system names them: a file without a
// name ends in " (deleted)".
std::vector<std::string> open_files(pid_t pid) {
    std::vector<std::string> names;
    std::error_code gone;
    for (const auto &fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
        std::error_code unreadable;
        fs::path to = fs::read_symlink(fd.path(), unreadable);
        if (!unreadable) names.push_back(to.string());
    }
    return names;
}

// An ODT or DOCX document is staged, XML and archive, in nameless files in
// TMPDIR: none is seen there while it is written, and none is left by an
// interrupt or SIGKILL, whether it comes while the document is read (from a
// pipe the test holds open) or while its archive goes out (to a FIFO the
// test does not read).
TEST_F(HostFaults, WordProcessorFormsStageNamelessFilesInTmpdir) {
    // Words of letters drawn at random, so that even compressed the archive
    // is larger than a FIFO holds.
    std::string document;
    for (uint32_t x = 1, words = 0; document.size() < 2 * 1024 * 1024; words++) {
        x = x * 1103515245u + 12345u;
        for (uint32_t letters = 1 + (x >> 28) % 9; letters > 0; letters--) {
            x = x * 1103515245u + 12345u;
            document += static_cast<char>('a' + (x >> 24) % 26);
        }
        document += words % 60 == 59 ? "\r\n" : " ";
    }
    document += "\x1A";
    write("big.bat", document);
    fs::create_directories(at("tmp"));
    fs::create_directories(at("out"));
    const struct {
        const char *form;
        bool archiving; // stopped while the archive goes out; otherwise while the document is read
        int signal;
    } cases[] = {
        {"odt", false, SIGINT},  {"docx", false, SIGTERM}, {"odt", false, SIGHUP}, {"docx", false, SIGKILL},
        {"docx", true, SIGINT},  {"odt", true, SIGTERM},   {"docx", true, SIGHUP}, {"odt", true, SIGKILL},
    };
    const std::vector<std::string> tmpdir = {"TMPDIR=" + at("tmp")};
    signal(SIGPIPE, SIG_IGN);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.form) + (c.archiving ? ", its archive going out, " : ", read, ") + strsignal(c.signal));
        int held[2] = {-1, -1}; // the source's pipe, or the output's FIFO
        pid_t child;
        if (c.archiving) {
            ASSERT_EQ(mkfifo(at("out/fifo").c_str(), 0600), 0);
            held[0] = open(at("out/fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
            child = start_plumar({"convert", "--to", c.form, at("big.bat"), "-o", at("out/fifo")}, input, at("err"), {},
                                 tmpdir);
            close(input);
            // The FIFO full: the host waits to write the rest of the archive.
            int room = fcntl(held[0], F_GETPIPE_SZ);
            int queued = 0;
            for (int waited = 0; waited < 10000 && queued < room; waited++) {
                usleep(1000);
                ASSERT_EQ(ioctl(held[0], FIONREAD, &queued), 0);
            }
            EXPECT_EQ(queued, room) << "the archive never filled the FIFO";
        } else {
            ASSERT_EQ(pipe2(held, O_CLOEXEC), 0);
            child = start_plumar({"convert", "--kind", "v23", "--to", c.form, "-", "-o", at("out/doc")}, held[0],
                                 at("err"), {}, tmpdir);
            close(held[0]);
            ASSERT_TRUE(write_all(held[1], document.substr(0, document.size() / 2)));
            // The staged part is open once the writer has begun.
            std::vector<std::string> staged;
            for (int waited = 0; waited < 10000 && staged.empty(); waited++) {
                usleep(1000);
                for (const std::string &f : open_files(child)) {
                    bool beside_output = f.rfind(at("out") + "/", 0) == 0;
                    if (!beside_output && f.size() > 10 && f.compare(f.size() - 10, 10, " (deleted)") == 0) staged.push_back(f);
                }
            }
            ASSERT_FALSE(staged.empty()) << "no staged part seen";
            for (const std::string &f : staged) EXPECT_EQ(f.rfind(at("tmp") + "/", 0), 0u) << f << " is not in TMPDIR";
        }
        EXPECT_TRUE(fs::is_empty(at("tmp"))) << "a staged file has a name";
        kill(child, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(c.archiving ? held[0] : held[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << samples::read_file(at("err"));
        EXPECT_TRUE(fs::is_empty(at("tmp"))) << "a staged file is left";
        fs::remove(at("out/fifo"));
        EXPECT_TRUE(fs::is_empty(at("out"))) << "no output and no temporary file";
    }
    signal(SIGPIPE, SIG_DFL);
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

// A target that is not a regular file is written directly, whatever name
// leads to it: the names of standard output (links the system makes to a
// pipe of its own), and a FIFO.
TEST_F(HostFaults, TargetsThatAreNotFilesAreWrittenDirectly) {
    const samples::sample &v6 = samples::all[0];
    const std::string converted = samples::read_file(samples::expected_path(v6));
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    const struct {
        std::string target;
        std::string around; // how the test reads what is written
    } cases[] = {
        {"/dev/stdout", "| cat"},
        {"/dev/fd/1", "| cat"},
        {"/proc/self/fd/1", "| cat"},
        {at("fifo"), "& cat " + shell_quoted(at("fifo")) + "; wait $!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        run_result r = shell(shell_quoted(plumar) + " convert " + shell_quoted(samples::path(v6)) + " -o " +
                             shell_quoted(c.target) + " " + c.around);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, converted);
    }
    EXPECT_EQ(files(), std::vector<std::string>{"fifo"}) << "nothing is staged beside them";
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
