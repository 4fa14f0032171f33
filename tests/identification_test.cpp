// What the host takes a version 2/3 file for, run as a user runs it: plain
// text (a DOS machine's AUTOEXEC.BAT and CONFIG.SYS, a LISEZMOI.TXT of the
// word processor's floppy) is not a document, while the documents the word
// processor writes stay likely; and a document ends where its converter
// ends it, however far into the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/command_fixture.h"
#include "tests/support/samples.h"

namespace {

using command::plumar_write;
using command::run_result;
using command::shell_quoted;
namespace fs = std::filesystem;

const char PLAIN_TEXT[] = "plain text, no Plumar code";

const char *const plain_text_files[] = {"AUTOEXEC.BAT", "CONFIG.SYS", "LISEZMOI.TXT"};

std::string plain_text_file(const std::string &name) { return std::string(PLUMAR_PLAIN_TEXT_DIR) + "/" + name; }

struct Identified : command::command_fixture {
    // What `identify` says of a file: its kind, how sure, and why.
    std::string identified(const std::string &file) const {
        run_result r = host({"identify", file});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
};

using PlainText = Identified;

TEST_F(PlainText, IsNotADocument) {
    for (const char *name : plain_text_files) {
        std::string said = identified(plain_text_file(name));
        EXPECT_EQ(said.rfind(plain_text_file(name) + ": v23 (Plumar 2/3 single file, row 4), unlikely: ", 0), 0u) << said;
        EXPECT_NE(said.find(std::string("; ") + PLAIN_TEXT + "\n"), std::string::npos) << said;
    }
}

// A document of the word processor has a code of its own somewhere: a ruler
// line, an escape code, a soft line end, an embedded code.
TEST_F(PlainText, DocumentsStayLikely) {
    std::vector<std::string> documents = {samples::path(samples::all[3]), samples::path(samples::all[4])};
    const struct {
        const char *description;
        const char *name;
    } written[] = {
        {"bench/docs/prose-v23.txt", "PROSE.BAT"}, {"bench/docs/mix-v23.txt", "MIX.BAT"},
        {"bench/docs/prose-lig.txt", "PROSE.LIG"}, {"bench/docs/mix-lig.txt", "MIX.LIG"},
        {"tests/browser/pages/hanging.txt", "HANGING.LIG"}, {"tests/browser/pages/tab-table.txt", "TABLE.BAT"},
    };
    for (const auto &w : written) {
        run_result r = shell(shell_quoted(plumar_write) + " --size 64k " +
                             shell_quoted(std::string(PLUMAR_SOURCE_DIR) + "/" + w.description) + " -o " +
                             shell_quoted(at(w.name)));
        ASSERT_EQ(r.status, 0) << r.err;
        documents.push_back(at(w.name));
    }
    const struct {
        const char *name;
        std::string bytes;
    } small[] = {
        {"BOLD.BAT", "Dear Sir,\r\n\r\n\x1B(Thank you\x1B) for your letter.\r\n\x1A"},
        {"RULER.BAT", std::string("\x02\0\0G-----!-----D\r\n\0Dear Sir,\r\n\x1A", 26)},
        {"SOFT.BAT", std::string("Thank you for your letter\x8D\n\0 of Monday.\r\n\x1A", 43)},
        {"EMBED.BAT", "Dear Sir,\r\n#DATE#\r\n\x1A"},
    };
    for (const auto &s : small) {
        write(s.name, s.bytes);
        documents.push_back(at(s.name));
    }
    for (const std::string &d : documents) {
        std::string said = identified(d);
        EXPECT_NE(said.find("), likely: "), std::string::npos) << said;
    }
}

// Lines end in CR LF or LF, a DOS end of file may close them; a lone CR, or
// an embedded code's '#', is a code of the kind.
TEST_F(PlainText, LineEndsAndTheEndOfFile) {
    const struct {
        const char *name;
        std::string bytes;
        bool plain;
    } cases[] = {
        {"UNIX.TXT", "one line\nand another\n", true},
        {"DOS.TXT", "one line\r\nand another\r\n\x1A", true},
        {"TABS.TXT", "NAME\tTOWN\r\nAnne\tLyon\r\n", true},
        {"CHAP.LIG", "one line\r\nand another\r\n\x1A", true}, // the 26 as a byte a paragraph end drops
        {"MAC.TXT", "one line\rand another\r", false},
        {"HASH.TXT", "Item #1\r\nItem #2\r\n", false},
    };
    for (const auto &c : cases) {
        write(c.name, c.bytes);
        std::string said = identified(at(c.name));
        EXPECT_EQ(said.find(PLAIN_TEXT) != std::string::npos, c.plain) << said;
        if (c.plain) EXPECT_NE(said.find("), unlikely: "), std::string::npos) << said;
    }
}

// -r passes it by as it passes other unlikely files, and says so in the
// manifest; a file named on the command line is converted with a warning.
TEST_F(PlainText, SkippedInACollectionConvertedWithAWarning) {
    fs::create_directories(at("disk"));
    for (const char *name : plain_text_files) fs::copy_file(plain_text_file(name), at(std::string("disk/") + name));
    fs::copy_file(samples::path(samples::all[3]), at("disk/NOTES.BAT"));
    run_result r = host({"convert", "-r", at("disk"), "-d", at("out"), "--to", "text", "-v", "--manifest", at("m.jsonl")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> outputs;
    for (const auto &e : fs::directory_iterator(at("out"))) outputs.push_back(e.path().filename().string());
    EXPECT_EQ(outputs, std::vector<std::string>{"NOTES.txt"});
    EXPECT_NE(r.err.find("AUTOEXEC.BAT: skipped: unlikely to be a Plumar 2/3 single file document: "), std::string::npos)
        << r.err;
    const std::string check = "import json, sys\n"
                              "for line in open(sys.argv[1]):\n"
                              "    o = json.loads(line)\n"
                              "    print(o['path'].split('/')[-1], o['certainty'], o['outcome'], o['reason'].split('; ')[-1])\n";
    run_result manifest = shell("python3 -c " + shell_quoted(check) + " " + shell_quoted(at("m.jsonl")));
    EXPECT_EQ(manifest.out, "AUTOEXEC.BAT unlikely skipped plain text, no Plumar code\n"
                            "CONFIG.SYS unlikely skipped plain text, no Plumar code\n"
                            "LISEZMOI.TXT unlikely skipped plain text, no Plumar code\n"
                            "NOTES.BAT likely converted 100% of the bytes weighed are text or version 2/3 codes, "
                            "5 paragraph ends, the end code 26\n")
        << manifest.err;

    run_result flat = host({"convert", "--to", "text", plain_text_file("AUTOEXEC.BAT"), "-o", at("autoexec.txt")});
    EXPECT_EQ(flat.status, 0) << flat.err;
    EXPECT_NE(flat.err.find("AUTOEXEC.BAT: warning: unlikely to be a Plumar 2/3 single file document: "),
              std::string::npos)
        << flat.err;
    EXPECT_NE(flat.err.find(std::string(PLAIN_TEXT) + "; converted all the same"), std::string::npos) << flat.err;
    EXPECT_TRUE(fs::exists(at("autoexec.txt")));
}

using DocumentEnds = Identified;

// Past the start that is weighed, the document is still walked code by code:
// a 26 that a code takes after it (here the byte a paragraph end drops) is
// not the end code, and the document that lacks one is warned about.
TEST_F(DocumentEnds, AnEndCodeInsideACodeIsNotTheEnd) {
    std::string body = "\x1B(Minutes\x1B)\r\n";
    while (body.size() < 20000) body += "A paragraph of the minutes.\r\n";
    write("CUT.BAT", body + "The last one\r\x1A" + "and what follows it.\r\n");
    write("WHOLE.BAT", body + "The last one\r\n\x1A");
    run_result cut = host({"identify", at("CUT.BAT")});
    EXPECT_EQ(cut.err, "plumar: " + at("CUT.BAT") + ": warning: no end code 26: the version 2/3 document may be cut short\n");
    run_result whole = host({"identify", at("WHOLE.BAT")});
    EXPECT_EQ(whole.err, "");
}

} // namespace
