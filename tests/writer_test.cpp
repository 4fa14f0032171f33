// plumar-write: what a description may say in each kind, and large documents
// that still convert.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/command_fixture.h"
#include "tests/support/samples.h"

namespace {

using command::plumar;
using command::plumar_write;
using command::run_result;
using command::shell_quoted;
using writer_fixture = command::command_fixture;
namespace fs = std::filesystem;

// One description that must be refused. The message starts with the number of the line at fault,
// counted from the first line of the description, so the .kind line is 1 and the first line of
// content is 2.
struct refused_case {
    const char *description;
    const char *message; // after "plumar-write: <file>:"
};

using Writer = writer_fixture;

TEST_F(Writer, RefusesWhatTheKindCannotHold) {
    // Where a character has no place in the kind, the expected message quotes it as the UTF-8 of
    // the description, not as the byte it would become in the document.
    const refused_case cases[] = {
        {"Text before any kind\n", "1: the kind comes first"},
        {".kind v7\n", "1: unknown kind 'v7'"},
        {".kind v6\nA {center}title\n", "2: {center}: v6 documents have no such code"},
        {".kind v4\nA\n.page\n", "3: .page: version 4 documents have no page break"},
        {".kind v4\n{size 10}A\n", "2: {size}: only version 5 and 6 documents have sizes"},
        {".kind v23\n{i}A\n", "2: {i}: v23 documents have no such code"},
        {".kind v6\n.ruler G----D\n", "2: .ruler: only version 2/3 documents have ruler lines"},
        {".kind v6\n{size 3}A\n", "2: {size N}: N from 6 to 255"},
        {".kind v23\nNumber # one\n", "2: '#' opens an embedded code in v23 documents"},
        {".kind v6\n\xC2\xAE\n", "2: '\xC2\xAE' is byte 169, a code in v6 documents"},     // ®
        {".kind lig\n\xC2\xB5m\n", "2: '\xC2\xB5' is byte 230, a code in lig documents"},    // µ
        {".kind v6\n\xE2\x82\xAC 5\n", "2: '\xE2\x82\xAC' is not in code page 850"},         // €
        {".kind lig\n{margin2}'quoted'\n", "2: a secondary margin mark followed by '"},
        {".kind v6\nA {b\n", "2: '{' without its '}'"},
        {".kind v6\nA {bold}\n", "2: unknown code {bold}"},
        {".kind v6\nA\n.kind v5\n", "3: .kind must come before the content"},
        {".kind v6\n\xC3(\n", "2: the line is not UTF-8"},
    };
    for (const refused_case &c : cases) {
        SCOPED_TRACE(c.description);
        write("in.txt", c.description);
        // All cases share in.txt and out.doc. The input is rewritten each time, but the output is
        // not removed, so a document written by one case would also fail the existence check of
        // the cases after it.
        run_result r = shell(shell_quoted(plumar_write) + " " + shell_quoted(at("in.txt")) + " -o " +
                             shell_quoted(at("out.doc")));
        EXPECT_EQ(r.status, 1);
        // Searched for rather than compared whole, so the message may go on after the part given
        // in the table.
        EXPECT_NE(r.err.find("plumar-write: " + at("in.txt") + ":" + c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(at("out.doc"))) << "nothing is written";
    }
}

TEST_F(Writer, TheCommandLineKindWinsOverTheDescriptions) {
    write("in.txt", ".kind v6\nA\n");
    run_result r = shell(shell_quoted(plumar_write) + " --kind v23 " + shell_quoted(at("in.txt")));
    EXPECT_EQ(r.status, 0);
    // Without -o the document comes on standard output. These four bytes have none of the leading
    // block that a v6 document starts with, so they show that v23 was used.
    EXPECT_EQ(r.out, command::bytes({'A', 13, 10, 26}));
}

// Every sample repeated up to a size: the document reaches the size without
// going past it by more than one body, and still converts as its kind.
TEST_F(Writer, SizeRepeatsTheBodyAndTheDocumentStillConverts) {
    // Must stay equal to the 256k passed to --size below: 262144 bytes.
    const unsigned long long size = 256 * 1024;
    for (const samples::sample &s : samples::all) {
        SCOPED_TRACE(s.file);
        std::string big = at(std::string("big-") + s.file);
        run_result w = shell(shell_quoted(plumar_write) + " --size 256k " +
                             shell_quoted(samples::description_path(s)) + " -o " + shell_quoted(big));
        // Stops the test here on failure, because file_size throws if the document is missing.
        ASSERT_EQ(w.status, 0) << w.err;
        unsigned long long written = fs::file_size(big);
        EXPECT_GE(written, size);
        // The sample's own document holds one body and whatever surrounds it, so its size is an
        // upper limit for one body too many.
        EXPECT_LT(written, size + fs::file_size(samples::path(s)));
        run_result c = shell(shell_quoted(plumar) + " convert " + shell_quoted(big) + " -o " +
                             shell_quoted(at("big.stream")));
        EXPECT_EQ(c.status, 0) << c.err;
        // Catches a conversion that succeeds but stops early. It holds only for samples small
        // enough to be repeated more than about a hundred times within the size.
        EXPECT_GT(fs::file_size(at("big.stream")), fs::file_size(samples::expected_path(s)) * 100);
    }
}

TEST_F(Writer, RepeatWritesTheBodyNTimesAndTheEndOnce) {
    write("in.txt", ".kind v6\nAB\n");
    run_result r = shell(shell_quoted(plumar_write) + " --repeat 3 " + shell_quoted(at("in.txt")));
    EXPECT_EQ(r.status, 0);
    std::string block = command::bytes({10, 4, 0, 'A', 'B', 10, 0});
    // 31 bytes: 7 leading ones, three blocks of 7 and 3 closing ones. An end written after each
    // body would make 37.
    EXPECT_EQ(r.out, command::bytes({1, 4, 0, 0, 0, 88, 2}) + block + block + block + command::bytes({0, 0, 0}));
}

} // namespace
