// The host end to end: the built `plumar` run as a user runs it, loading the
// built module through the dynamic loader, on the bundled samples and on
// files made for each case in a folder of the test's own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command_fixture.h"
#include "tests/support/samples.h"

namespace {

using command::bytes;
using command::on_a_terminal;
using command::plumar;
using command::plumar_write;
using command::run_result;
using command::shell_quoted;
using host_fixture = command::command_fixture;
namespace fs = std::filesystem;

using HostSamples = host_fixture;

// Each output form with -d, the extension it gives the output files, and
// that of the expected outputs.
struct form_case {
    const char *form; // --to; null for none
    const char *extension;
    const char *option = nullptr; // of the form's, or null
    const char *expected = nullptr; // null: as extension
};

const form_case FORMS[] = {
    {nullptr, ".stream"}, {"raw", ".stream"},  {"text", ".txt"}, {"text", ".txt", "--layout", ".layout.txt"},
    {"html", ".html"},    {"codes", ".codes"},
};

TEST_F(HostSamples, EachFormOfEachIsItsExpectedOutput) {
    for (const form_case &f : FORMS) {
        SCOPED_TRACE(f.form != nullptr ? f.form : "no --to");
        SCOPED_TRACE(f.option != nullptr ? f.option : "");
        fs::remove_all(at("out"));
        fs::create_directory(at("out"));
        std::vector<std::string> args = {"convert", "-d", at("out")};
        if (f.form != nullptr) args.insert(args.end(), {"--to", f.form});
        if (f.option != nullptr) args.push_back(f.option);
        for (const samples::sample &s : samples::all) args.push_back(samples::path(s));
        run_result r = host(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        for (const samples::sample &s : samples::all) {
            EXPECT_EQ(samples::read_file(at("out/" + std::string(s.stem) + f.extension)),
                      samples::read_file(samples::expected_path(s, f.expected != nullptr ? f.expected : f.extension)))
                << s.file;
        }
    }
}

// The word processor forms with -d, and their options.
TEST_F(HostSamples, WordProcessorForms) {
    const struct {
        const char *form, *extension, *start;
    } forms[] = {{"rtf", ".rtf", "{\\rtf1"}, {"odt", ".odt", "PK\3\4"}, {"docx", ".docx", "PK\3\4"}};
    for (const auto &f : forms) {
        SCOPED_TRACE(f.form);
        fs::remove_all(at("out"));
        fs::create_directory(at("out"));
        std::vector<std::string> args = {"convert", "-d", at("out"), "--to", f.form};
        for (const samples::sample &s : samples::all) args.push_back(samples::path(s));
        run_result r = host(args);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const samples::sample &s : samples::all) {
            EXPECT_EQ(samples::read_file(at("out/" + std::string(s.stem) + f.extension)).rfind(f.start, 0), 0u) << s.file;
        }
    }
    run_result r = host({"convert", "--to", "RTF", "--page", "Letter", "--font", "Courier New", samples::path(samples::all[0])});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\\paperw12240\\paperh15840"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" Courier New;}"), std::string::npos) << r.out;
}

// A font's name with characters that mean something in a form is written so
// that the form still holds it: the XML parts stay well-formed and name it
// (read back by Python's parser), and RTF escapes it in its font table.
TEST_F(HostSamples, FontNamesTheFormsMustEscape) {
    const std::string read_back =
        "import sys, zipfile, xml.dom.minidom\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "parts = {n: xml.dom.minidom.parseString(z.read(n)) for n in z.namelist() if n.endswith('.xml')}\n"
        "if 'styles.xml' in parts:\n"
        "    print(parts['styles.xml'].getElementsByTagName('style:font-face')[0].getAttribute('style:name'))\n"
        "else:\n"
        "    print(parts['word/styles.xml'].getElementsByTagName('w:rFonts')[0].getAttribute('w:ascii'))\n";
    const struct {
        std::string font;
        const char *in_rtf; // its font table's entry; null: RTF cannot hold it
    } cases[] = {
        {"O'Brien & <Co> \"Mono\"", "\\fcharset0 O'Brien & <Co> \"Mono\";}"},
        {"Courier {New}\\", "\\fcharset0 Courier \\{New\\}\\\\;}"},
        {"\xC3\x87" "a \xE3\x82\xB4", "\\fcharset0 \\u199\\'c7a \\u12468?;}"},
        {"Semi;Colon", nullptr},
    };
    const std::string sample = samples::path(samples::all[0]);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.font);
        for (const char *form : {"odt", "docx"}) {
            run_result r = host({"convert", "--to", form, "--font", c.font, sample, "-o", at("out")});
            ASSERT_EQ(r.status, 0) << r.err;
            run_result parsed = shell("python3 -c " + shell_quoted(read_back) + " " + shell_quoted(at("out")));
            EXPECT_EQ(parsed.status, 0) << form << ": " << parsed.err;
            EXPECT_EQ(parsed.out, c.font + "\n") << form;
        }
        if (c.in_rtf == nullptr) continue;
        run_result rtf = host({"convert", "--to", "rtf", "--font", c.font, sample});
        EXPECT_EQ(rtf.status, 0) << rtf.err;
        EXPECT_NE(rtf.out.find(c.in_rtf), std::string::npos) << rtf.out.substr(0, 120);
    }
}

// --page reaches the ODT and DOCX writers, a library of their own that the
// program hands the options to: each form's page width, read back from its
// archive.
TEST_F(HostSamples, ArchiveFormsTakeThePage) {
    const std::string read_back =
        "import re, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "part = z.read('styles.xml' if 'styles.xml' in z.namelist() else 'word/document.xml').decode()\n"
        "print(re.search(r'fo:page-width=\"[^\"]*\"|<w:pgSz w:w=\"[0-9]*\"', part).group(0))\n";
    const struct {
        const char *form, *page, *width;
    } cases[] = {
        {"odt", "a4", "fo:page-width=\"595.3pt\""},
        {"odt", "letter", "fo:page-width=\"612pt\""},
        {"docx", "a4", "<w:pgSz w:w=\"11906\""},
        {"docx", "letter", "<w:pgSz w:w=\"12240\""},
    };
    const std::string sample = samples::path(samples::all[0]);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.form) + " " + c.page);
        run_result r = host({"convert", "--to", c.form, "--page", c.page, sample, "-o", at("out")});
        ASSERT_EQ(r.status, 0) << r.err;
        run_result parsed = shell("python3 -c " + shell_quoted(read_back) + " " + shell_quoted(at("out")));
        EXPECT_EQ(parsed.status, 0) << parsed.err;
        EXPECT_EQ(parsed.out, std::string(c.width) + "\n");
    }
}

// The options of the forms, through the host: --crlf on the text with and
// without --layout, --html-lang on the page.
TEST_F(HostSamples, TakeTheFormsOptions) {
    auto with_crlf = [](std::string text) {
        for (size_t i = 0; (i = text.find('\n', i)) != std::string::npos; i += 2) text.insert(i, "\r");
        return text;
    };
    const samples::sample &v4 = samples::all[2];
    run_result plain = host({"convert", "--to", "text", "--crlf", samples::path(v4)});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, with_crlf(samples::read_file(samples::expected_path(v4, ".txt"))));
    run_result laid = host({"convert", "--to", "text", "--layout", "--crlf", samples::path(v4)});
    EXPECT_EQ(laid.status, 0) << laid.err;
    EXPECT_EQ(laid.out, with_crlf(samples::read_file(samples::expected_path(v4, ".layout.txt"))));
    run_result page = host({"convert", "--to", "html", "--html-lang", "fr-CA", samples::path(v4)});
    EXPECT_EQ(page.status, 0) << page.err;
    std::string expected = samples::read_file(samples::expected_path(v4, ".html"));
    expected.replace(expected.find("<html lang=\"en\">"), 16, "<html lang=\"fr-CA\">");
    EXPECT_EQ(page.out, expected);
}

TEST_F(HostSamples, AreWhatTheWriterMakesOfTheirDescriptions) {
    for (const samples::sample &s : samples::all) {
        run_result r = shell(shell_quoted(plumar_write) + " " + shell_quoted(samples::description_path(s)) + " -o " +
                             shell_quoted(at(s.file)));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(samples::read_file(at(s.file)), samples::read_file(samples::path(s))) << s.file;
    }
}

using HostCharset = host_fixture;

// The code page changes what the same bytes read as: a sample written in
// code page 850, and bytes where 850 and 437 differ too.
TEST_F(HostCharset, ChangesTheTextOfTheSameBytes) {
    write("pages.bat", bytes({'c', 'a', 'f', 0x82, ' ', 0x9B, ' ', 0xD5, 13}));
    const struct {
        const char *charset; // null for none
        const char *in_report;
        const char *pages;
    } cases[] = {
        {nullptr, "in the caf\xC3\xA9 of", "caf\xC3\xA9 \xC3\xB8 \xC4\xB1\n"},      // é ø ı
        {"850", "in the caf\xC3\xA9 of", "caf\xC3\xA9 \xC3\xB8 \xC4\xB1\n"},
        {"437", "in the caf\xC3\xA9 of", "caf\xC3\xA9 \xC2\xA2 \xE2\x95\x92\n"},   // é ¢ ╒
        {"1252", "in the caf\xE2\x80\x9A of", "caf\xE2\x80\x9A \xE2\x80\xBA \xC3\x95\n"}, // ‚ › Õ
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.charset != nullptr ? c.charset : "no --charset");
        std::vector<std::string> args = {"convert", "--to", "text", "-d", dir.string(),
                                         samples::path(samples::all[0]), at("pages.bat")};
        if (c.charset != nullptr) args.insert(args.begin() + 1, {"--charset", c.charset});
        run_result r = host(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(samples::read_file(at("report-v6.txt")).find(c.in_report), std::string::npos);
        EXPECT_EQ(samples::read_file(at("pages.txt")), c.pages);
    }
    // The stream carries the choice too.
    run_result raw = host({"convert", "--charset", "1252", samples::path(samples::all[0])});
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_NE(raw.out, samples::read_file(samples::expected_path(samples::all[0])));
}

using HostDetection = host_fixture;

struct detection_case {
    std::string bytes;
    const char *name;
    const char *kind;
};

TEST_F(HostDetection, KindFromTheHeaderAndTheName) {
    const detection_case cases[] = {
        {bytes({1, 4, 0, 0, 0, 0, 2}), "a.doc", "v6"},          // version word 512
        {bytes({1, 4, 0, 0, 0, 255, 127}), "b.doc", "v6"},      // 32767
        {bytes({1, 4, 0, 0, 0, 255, 1}), "c.doc", "v5"},        // 511
        {bytes({1, 4, 0, 0, 0, 113, 0}), "d.doc", "v5"},
        {bytes({1, 4, 0, 0, 0, 112, 0}), "e.doc", "v4"},        // byte 0 is 1, no version 5 word
        {bytes({1, 4, 0, 0, 0, 0, 128}), "f.doc", "v4"},        // the word is signed: -32768
        {bytes({1, 4, 0}), "g.doc", "v4"},                      // too short for a version word
        {bytes({0, 20, 0, 0, 0, 0, 2}), "h.doc", "v4"},         // byte 1 is 20
        {bytes({1, 20, 0, 0, 0, 0, 2}), "i.LIG", "v6"},         // the header wins over the name
        {"Dear Sir", "j.doc", "v23"},
        {"Dear Sir", "k.LIG", "lig"},
        {"Dear Sir", "l.lig", "lig"},
        {"Dear Sir", "m.Lig", "lig"},
        {"Dear Sir", "lig", "v23"},
        {"Dear Sir", "n.lig.bak", "v23"},
        {"", "o.doc", "v23"},
    };
    std::vector<std::string> args = {"identify"};
    for (const detection_case &c : cases) {
        write(c.name, c.bytes);
        args.push_back(at(c.name));
    }
    run_result r = host(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    for (const detection_case &c : cases) {
        ASSERT_TRUE(std::getline(lines, line)) << c.name;
        EXPECT_EQ(line.rfind(at(c.name) + ": " + c.kind + " (", 0), 0u) << line;
    }
}

TEST_F(HostDetection, IdentifySaysWhichBytesDecided) {
    write("v5.doc", bytes({1, 4, 0, 0, 0, 200, 0}));
    write("v4.doc", bytes({7, 20}));
    run_result r = host({"identify", at("v5.doc"), at("v4.doc")});
    EXPECT_NE(r.out.find("version word 200"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("byte 1 is 20"), std::string::npos) << r.out;
}

using HostConvert = host_fixture;

struct forced_case {
    int sample;          // in samples::all
    const char *kind;    // --kind
    int status;
    const char *message; // in standard error; empty for none
};

TEST_F(HostConvert, ForcedKinds) {
    const forced_case cases[] = {
        {2, "v6", 1, "letter-v4.doc: not a Plumar 6 document"},
        {1, "v6", 1, "memo-v5.doc: not a Plumar 6 document"},
        {3, "v5", 1, "notes-v23.bat: not a Plumar 5 document"},
        {3, "3", 1, "notes-v23.bat: not a Plumar 4 document"}, // row 3 is version 4
        {0, "v5", 0, ""},                                      // version 5 takes version 6 words
        {4, "v23", 0, ""},
        {3, "lig", 0, "notes-v23.bat: warning: no end code 26"}, // its 26 is read as an operand
        {0, "auto", 0, ""},
        {0, "6", 2, "unknown kind '6'"},
        {0, "v7", 2, "unknown kind 'v7'"},
    };
    for (const forced_case &c : cases) {
        const samples::sample &s = samples::all[c.sample];
        SCOPED_TRACE(std::string(s.file) + " as " + c.kind);
        run_result r = host({"convert", "--kind", c.kind, samples::path(s), "-o", at("out")});
        EXPECT_EQ(r.status, c.status);
        if (c.message[0] != '\0') {
            EXPECT_EQ(r.err.rfind("plumar: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        // A document refused as not of its kind leaves no output.
        EXPECT_EQ(fs::exists(at("out")), c.status == 0);
        fs::remove(at("out"));
    }
}

using HostErrors = host_fixture;

struct error_case {
    std::vector<std::string> args;
    int status;
    std::string message;
};

TEST_F(HostErrors, MessagesAndStatuses) {
    fs::create_directory(at("folder"));
    std::string sample = samples::path(samples::all[0]);
    const error_case cases[] = {
        {{"convert", at("missing.doc"), "-o", at("out")}, 3, at("missing.doc") + ": No such file or directory"},
        {{"convert", at("folder"), "-o", at("out")}, 3, at("folder") + ": Is a directory"},
        {{"convert", sample, "-o", at("folder")}, 3, at("folder") + ": Is a directory"},
        {{"convert", "--kind", "v4", "/proc/self/mem", "-o", at("out")}, 3, "/proc/self/mem: read error"},
        {{"identify", at("missing.doc")}, 3, at("missing.doc") + ": No such file or directory"},
        {{"convert", "-d", sample, sample}, 3, sample + ": not a directory"},
        {{"--module", at("missing.so"), "list"}, 3, "cannot load the module"},
        {{"--module", sample, "list"}, 3, "cannot load the module"},
        {{}, 2, "no command"},
        {{"convert"}, 2, "convert needs at least one file"},
        {{"convert", sample, sample}, 2, "use --directory for several"},
        {{"convert", sample, sample, "-o", at("out")}, 2, "--output takes one file"},
        {{"convert", sample, "-o", at("out"), "-d", dir.string()}, 2, "do not go together"},
        {{"convert", "-", "-o", ""}, 2, "--output needs a file's name"},
        {{"convert", "-d", "", sample}, 2, "--directory needs a folder's name"},
        {{"convert", "-d", dir.string(), "-"}, 2, "standard input has no name"},
        {{"convert", "--lang", "fr", sample}, 2, "--lang goes with list only"},
        {{"list", "--lang", "de"}, 2, "--lang is fr or en"},
        {{"list", "--kind", "v6"}, 2, "list takes no --kind"},
        {{"convert", "--frobnicate", sample}, 2, "unknown option --frobnicate"},
        {{"convert", sample, "-o"}, 2, "option -o needs a value"},
        {{"convert", "--to", "ps", sample}, 2, "unknown output form 'ps': raw, text, html, codes, rtf, odt, docx or pdf"},
        {{"convert", "--to", "html", sample, "-o", at("out.odt")}, 2,
         "--to html and -o " + at("out.odt") + " do not agree: .odt is the extension of odt"},
        {{"convert", "--to", "TXT", sample, "-o", at("out.Codes")}, 2, ".Codes is the extension of codes"},
        {{"convert", "--layout", sample, "-o", at("out.html")}, 2, "--layout goes with --to text"},
        {{"convert", "--to", "html", "--font", "Courier", sample, "-o", at("out")}, 2,
         "--font goes with --to rtf, odt, docx or pdf"},
        {{"convert", "--to", "rtf", "--font", "", sample, "-o", at("out")}, 2, "--font needs a font's name"},
        {{"convert", "--to", "odt", "--font", "Bad\x01Font", sample, "-o", at("out")}, 2,
         "--font: a font's name is UTF-8 text without control characters"},
        {{"convert", "--to", "docx", "--font", "\xff\xfe", sample, "-o", at("out")}, 2,
         "--font: a font's name is UTF-8 text without control characters"},
        {{"convert", "--to", "rtf", "--font", "Tab\tFont", sample, "-o", at("out")}, 2,
         "--font: a font's name is UTF-8 text without control characters"},
        {{"convert", "--to", "docx", "--font", "\xed\xa0\x80", sample, "-o", at("out")}, 2, // a surrogate
         "--font: a font's name is UTF-8 text without control characters"},
        {{"convert", "--to", "rtf", "--font", "A;B", sample, "-o", at("out")}, 2,
         "--font 'A;B': an RTF font table ends a font's name at ';'"},
        {{"convert", "--page", "letter", sample, "-o", at("out")}, 2, "--page goes with --to rtf, odt, docx or pdf"},
        {{"convert", "--to", "docx", "--page", "a5", sample, "-o", at("out")}, 2, "--page 'a5': a4 or letter"},
        {{"convert", "--charset", "cp999", sample, "-o", at("out")}, 2,
         "unknown code page 'cp999': 850, 437, 1252, 852, 858, 860, 863 or 865"},
        {{"convert", "--charset", "", sample}, 2, "--charset needs a code page's name"},
        {{"list", "--to", "text"}, 2, "list takes no --kind, --to, --charset"},
        {{"identify", "--charset", "437", sample}, 2, "identify takes no --kind, --to, --charset"},
        {{"convert", "--layout", sample, "-o", at("out")}, 2, "--layout goes with --to text"},
        {{"convert", "--to", "html", "--crlf", sample, "-o", at("out")}, 2, "--crlf goes with --to text"},
        {{"convert", "--to", "text", "--html-lang", "fr", sample, "-o", at("out")}, 2, "--html-lang goes with --to html"},
        {{"convert", "--to", "html", "--html-lang", "fr\"", sample, "-o", at("out")}, 2, "a language tag is letters"},
        {{"list", "--layout"}, 2, "list takes no"},
    };
    for (const error_case &c : cases) {
        std::string shown;
        for (const std::string &a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        run_result r = host(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.rfind("plumar: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(at("out")));
    }
}

TEST_F(HostErrors, UnreadableFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    write("secret.doc", samples::read_file(samples::path(samples::all[0])));
    chmod(at("secret.doc").c_str(), 0);
    run_result r = host({"convert", at("secret.doc"), "-o", at("out")});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("plumar: " + at("secret.doc") + ": Permission denied"), std::string::npos) << r.err;
}

TEST_F(HostErrors, TheOtherFilesAreStillConvertedAndTheWorstStatusWins) {
    const samples::sample &v6 = samples::all[0], &v4 = samples::all[2];
    struct {
        std::vector<std::string> sources;
        int status;
    } cases[] = {
        {{at("missing.doc"), samples::path(v6)}, 3},
        {{samples::path(v6), at("missing.doc")}, 3},
        {{samples::path(v4), samples::path(v6)}, 1}, // v4 refused as version 6 below
        {{samples::path(v4), at("missing.doc"), samples::path(v6)}, 3},
    };
    for (const auto &c : cases) {
        fs::remove_all(at("out"));
        fs::create_directory(at("out"));
        std::vector<std::string> args = {"convert", "--kind", "v6", "-d", at("out")};
        args.insert(args.end(), c.sources.begin(), c.sources.end());
        run_result r = host(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(samples::read_file(at("out/report-v6.stream")), samples::read_file(samples::expected_path(v6)));
        EXPECT_FALSE(fs::exists(at("out/letter-v4.stream")));
    }
}

using HostOutput = host_fixture;

TEST_F(HostOutput, AFailedConversionLeavesTheTargetAsItWas) {
    const samples::sample &v4 = samples::all[2];
    for (const form_case &f : FORMS) {
        if (f.form == nullptr) continue;
        SCOPED_TRACE(f.form);
        const std::vector<std::string> failing[] = {
            {"convert", "--kind", "v6", samples::path(v4), "-o", at("target")}, // not of the kind
            {"convert", "--kind", "v4", "/proc/self/mem", "-o", at("target")},  // a read error halfway
            {"convert", at("missing.doc"), "-o", at("target")},
        };
        for (const auto &args : failing) {
            write("target", "the old content");
            std::string line = shell_quoted(plumar) + " --to " + f.form;
            for (const std::string &a : args) line += " " + shell_quoted(a);
            run_result r = shell(line);
            EXPECT_NE(r.status, 0) << line;
            EXPECT_NE(r.err, "") << line;
            EXPECT_EQ(samples::read_file(at("target")), "the old content") << line;
            EXPECT_EQ(files(), std::vector<std::string>{"target"}) << "no temporary file is left";
        }
        // A conversion that succeeds replaces it, keeping its permissions.
        chmod(at("target").c_str(), 0640);
        run_result r = host({"convert", "--to", f.form, samples::path(v4), "-o", at("target")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(samples::read_file(at("target")), samples::read_file(samples::expected_path(v4, f.extension)));
        EXPECT_EQ(files(), std::vector<std::string>{"target"});
        struct stat st;
        ASSERT_EQ(stat(at("target").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        fs::remove(at("target"));
    }
}

// The readable forms stream from the conversion to the writer: no temporary
// file holds the document's stream on the way.
TEST_F(HostOutput, AReadableFormNeedsNoTemporaryFile) {
    const samples::sample &s = samples::all[0];
    run_result r = shell("TMPDIR=/nonexistent " + shell_quoted(plumar) + " convert --to html " +
                         shell_quoted(samples::path(s)));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, samples::read_file(samples::expected_path(s, ".html")));
}

TEST_F(HostOutput, AFullDiskIsReported) {
    std::string sample = samples::path(samples::all[0]);
    for (const char *form : {"raw", "text", "html", "codes"}) {
        SCOPED_TRACE(form);
        run_result to_device = host({"convert", "--to", form, sample, "-o", "/dev/full"});
        EXPECT_EQ(to_device.status, 3);
        EXPECT_NE(to_device.err.find("plumar: /dev/full: write error: No space left on device"), std::string::npos)
            << to_device.err;
        run_result to_stdout = host({"convert", "--to", form, sample}, "> /dev/full");
        EXPECT_EQ(to_stdout.status, 3);
        EXPECT_NE(to_stdout.err.find("plumar: standard output: write error"), std::string::npos) << to_stdout.err;
    }
    run_result list = host({"list"}, "> /dev/full");
    EXPECT_EQ(list.status, 3);
    EXPECT_NE(list.err.find("plumar: standard output: write error"), std::string::npos) << list.err;
}

// The host's streams have its large buffer, not the C library's default (on
// glibc 4 KiB, whatever size setvbuf was given without a buffer of its
// own): a document of 1 MiB goes out in a few writes, raw and through the
// readable writer's pipe.
TEST_F(HostOutput, WritesInLargePieces) {
    if (system("command -v strace >/dev/null") != 0) GTEST_SKIP() << "strace is missing (Debian's strace)";
    std::string text;
    while (text.size() < (1u << 20)) text += "the members of the club met in the cafe ";
    write("document", text);
    for (const char *form : {"raw", "text"}) {
        SCOPED_TRACE(form);
        // LeakSanitizer cannot stop a process that strace follows (the sanitizer build).
        run_result r = shell("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -qq -e trace=write -o " +
                             shell_quoted(at("calls")) + " " + shell_quoted(plumar) +
                             " convert -q --kind v23 --to " + form + " " + shell_quoted(at("document")) + " -o " +
                             shell_quoted(at("out")));
        ASSERT_EQ(r.status, 0) << r.err;
        std::string calls = samples::read_file(at("calls"));
        size_t writes = 0;
        for (size_t at = calls.find("write("); at != std::string::npos; at = calls.find("write(", at + 1)) writes++;
        EXPECT_LE(writes, 16u) << calls.substr(0, 2000);
    }
}

TEST_F(HostOutput, NeverWritesOverItsInput) {
    const std::string original = samples::read_file(samples::path(samples::all[0]));
    write("doc.stream", original);
    fs::create_symlink(at("doc.stream"), at("link"));
    struct {
        std::vector<std::string> args;
        std::string after;
    } cases[] = {
        {{"convert", at("doc.stream"), "-o", at("doc.stream")}, ""},
        {{"convert", at("doc.stream"), "-o", at("link")}, ""},
        {{"convert", "-d", dir.string(), at("doc.stream")}, ""}, // doc.stream becomes doc.stream
        {{"convert", "--to", "text", at("doc.stream"), "-o", at("link")}, ""},
        {{"convert", at("doc.stream")}, ">> " + shell_quoted(at("doc.stream"))},
    };
    for (const auto &c : cases) {
        run_result r = host(c.args, c.after);
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find("is this file itself"), std::string::npos) << r.err;
        EXPECT_EQ(samples::read_file(at("doc.stream")), original);
    }
}

// -o's extension names the form when --to does not, as the office suites
// and converters of documents choose it; an extension of no form keeps the
// command's own: the raw stream, or the text without a command.
TEST_F(HostOutput, TheFormOfTheOutputsExtension) {
    const samples::sample &v4 = samples::all[2];
    const struct {
        std::vector<std::string> before; // the command and its options
        const char *output;
        const char *expected; // the extension of the expected output; null for an ODT
    } cases[] = {
        {{"convert"}, "x.txt", ".txt"},          {{"convert"}, "x.TEXT", ".txt"},
        {{"convert"}, "x.htm", ".html"},         {{"convert"}, "x.codes", ".codes"},
        {{"convert"}, "x.stream", ".stream"},    {{"convert"}, "x.out", ".stream"},
        {{"convert"}, "x.odt", nullptr},         {{"convert", "--to", "txt"}, "x.text", ".txt"},
        {{"convert", "--to", "Text"}, "x", ".txt"}, {{}, "x.out", ".txt"},
        {{}, "x.html", ".html"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.before;
        args.insert(args.end(), {samples::path(v4), "-o", at(c.output)});
        std::string shown;
        for (const std::string &a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        run_result r = host(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string written = samples::read_file(at(c.output));
        if (c.expected == nullptr) {
            EXPECT_EQ(written.rfind("PK\3\4", 0), 0u);
            EXPECT_NE(written.find("application/vnd.oasis.opendocument.text"), std::string::npos);
        } else {
            EXPECT_EQ(written, samples::read_file(samples::expected_path(v4, c.expected)));
        }
        fs::remove(at(c.output));
    }
}

// -d makes its folder, with the folders above it, as -r does.
TEST_F(HostOutput, TheFolderOfTheOutputsIsMade) {
    const samples::sample &v6 = samples::all[0];
    run_result r = host({"convert", "--to", "text", "-d", at("new/and/deeper"), samples::path(v6)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(samples::read_file(at("new/and/deeper/report-v6.txt")), samples::read_file(samples::expected_path(v6, ".txt")));
}

TEST_F(HostOutput, TwoSourcesOfOneNameDoNotShareAnOutput) {
    fs::create_directories(at("a"));
    fs::create_directories(at("b"));
    fs::create_directories(at("out"));
    const samples::sample &v6 = samples::all[0], &v5 = samples::all[1];
    fs::copy_file(samples::path(v6), at("a/x.doc"));
    fs::copy_file(samples::path(v5), at("b/x.doc"));
    run_result r = host({"convert", "-d", at("out"), at("a/x.doc"), at("b/x.doc")});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(at("b/x.doc") + ": not converted"), std::string::npos) << r.err;
    EXPECT_EQ(samples::read_file(at("out/x.stream")), samples::read_file(samples::expected_path(v6)));
}

using HostInput = host_fixture;

TEST_F(HostInput, StandardInputFromAPipe) {
    for (const samples::sample &s : samples::all) {
        SCOPED_TRACE(s.file);
        // Through a pipe, which cannot seek: by kind detection, or forced
        // where only the name (which standard input lacks) tells the kind.
        bool by_name = std::string(s.kind) == "lig";
        std::string kind = by_name ? " --kind lig" : "";
        run_result r = shell("cat " + shell_quoted(samples::path(s)) + " | " + shell_quoted(plumar) + " convert" + kind + " -");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, samples::read_file(samples::expected_path(s)));
    }
}

// A readable form of a source that cannot seek: the source is read as it
// comes and the stream goes to the writer as it is made, neither through a
// temporary file. Standard input has no name to give the page, which takes
// the writer's own title.
TEST_F(HostInput, AReadableFormFromAPipe) {
    const samples::sample &v6 = samples::all[0];
    run_result r = shell("cat " + shell_quoted(samples::path(v6)) + " | TMPDIR=/nonexistent " + shell_quoted(plumar) +
                         " convert --to html -");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expected = samples::read_file(samples::expected_path(v6, ".html"));
    const std::string named = "<title>report-v6.doc</title>";
    ASSERT_NE(expected.find(named), std::string::npos);
    expected.replace(expected.find(named), named.size(), "<title>Plumar document</title>");
    EXPECT_EQ(r.out, expected);
}

using HostCommandLine = host_fixture;

// Without a command, plumar writes the text of each file to standard
// output, one after another, as antiword and catdoc do; so does convert in
// any readable form. A binary form takes one file only.
TEST_F(HostCommandLine, FilesWithoutACommandAreRead) {
    const samples::sample &v6 = samples::all[0], &v4 = samples::all[2];
    const struct {
        std::vector<std::string> args;
        const char *extension;
    } cases[] = {
        {{}, ".txt"},
        {{"--to", "html", "convert"}, ".html"}, // the command is the first argument that is not an option
        {{"convert", "--to", "codes"}, ".codes"},
        {{"--layout"}, ".layout.txt"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {samples::path(v6), samples::path(v4)});
        SCOPED_TRACE(c.extension);
        run_result r = host(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, samples::read_file(samples::expected_path(v6, c.extension)) +
                             samples::read_file(samples::expected_path(v4, c.extension)));
    }
    run_result raw = host({"convert", samples::path(v6), samples::path(v4)});
    EXPECT_EQ(raw.status, 2);
    EXPECT_NE(raw.err.find("use --directory for several"), std::string::npos) << raw.err;
    EXPECT_EQ(raw.out, "");

    // A file named like a command is read when the command is given, or by
    // another name; a first argument that names none is a file.
    fs::copy_file(samples::path(v4), at("list"));
    run_result named = shell("cd " + shell_quoted(dir.string()) + " && " + shell_quoted(plumar) +
                             " convert --to text list && " + shell_quoted(plumar) + " ./list");
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, samples::read_file(samples::expected_path(v4, ".txt")) +
                             samples::read_file(samples::expected_path(v4, ".txt")));
    run_result missing = host({"print", samples::path(v4)});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.err, "plumar: print: No such file or directory\n");
    EXPECT_EQ(missing.out, samples::read_file(samples::expected_path(v4, ".txt")));
}

using HostList = host_fixture;

TEST_F(HostList, NamesInBothLanguagesInUtf8) {
    run_result en = host({"list"});
    EXPECT_EQ(en.status, 0);
    EXPECT_EQ(en.out,
              "1  v6   Plumar 6 (demo)\n"
              "2  v5   Plumar 5 (demo)\n"
              "3  v4   Plumar 4 (demo)\n"
              "4  v23  Plumar 2/3 (BAT single files) (demo)\n"
              "5  lig  Plumar 2/3 (LIG container files) (demo)\n"
              "\n"
              "Code pages of the documents (--charset):\n"
              "850   DOS Western European (the default)\n"
              "437   DOS United States\n"
              "1252  Windows Western European\n"
              "852   DOS Central European\n"
              "858   DOS Western European with the euro\n"
              "860   DOS Portuguese\n"
              "863   DOS Canadian French\n"
              "865   DOS Nordic\n");
    run_result fr = host({"list", "--lang", "fr"});
    EXPECT_EQ(fr.status, 0);
    EXPECT_EQ(fr.out.substr(0, fr.out.find("\n\n") + 1),
              "1  v6   Plumar 6 (d\xC3\xA9mo)\n"
              "2  v5   Plumar 5 (d\xC3\xA9mo)\n"
              "3  v4   Plumar 4 (d\xC3\xA9mo)\n"
              "4  v23  Plumar 2/3 (fichiers isol\xC3\xA9s BAT) (d\xC3\xA9mo)\n"
              "5  lig  Plumar 2/3 (fichiers conteneurs en .LIG) (d\xC3\xA9mo)\n");
}

TEST_F(HostList, HelpAndVersionOnStandardOutput) {
    run_result help = host({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: plumar", 0), 0u);
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    EXPECT_NE(help.out.find("language the page declares,\n                       a language tag such as fr or en-GB; default en\n"),
              std::string::npos); // the page's default language, said where the option is
    run_result version = host({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("plumar ", 0), 0u);
}

// On a terminal, a line of progress for each file, erased before a message
// so that the message stands on a line of its own, and erased at the end.
TEST_F(HostOutput, ProgressOnATerminal) {
    fs::create_directory(at("out"));
    run_result r = on_a_terminal({"convert", "-d", at("out"), samples::path(samples::all[0]), at("missing.doc"),
                                  samples::path(samples::all[1])});
    const std::string &seen = r.out;
    EXPECT_EQ(r.status, 3);
    const std::string erase = "\r\033[K";
    EXPECT_EQ(seen.rfind("plumar: converting 1 of 3: ", 0), 0u) << seen;
    EXPECT_NE(seen.find(erase + "plumar: converting 2 of 3: " + at("missing.doc") + erase + "plumar: " +
                        at("missing.doc") + ": No such file or directory"),
              std::string::npos)
        << seen;
    EXPECT_NE(seen.find("plumar: converting 3 of 3: "), std::string::npos) << seen;
    // Then the summary, on a line of its own (the terminal's line ends are \r\n).
    const std::string summary = erase + "plumar: 2 converted, 0 skipped, 1 failed\r\n";
    ASSERT_GE(seen.size(), summary.size());
    EXPECT_EQ(seen.substr(seen.size() - summary.size()), summary) << seen;
    EXPECT_TRUE(fs::exists(at("out/memo-v5.stream")));
}

// Outputs on a terminal are not broken by a progress line: the texts one
// after another, then the summary.
TEST_F(HostOutput, NoProgressAmongOutputsOnATerminal) {
    const samples::sample &v6 = samples::all[0], &v4 = samples::all[2];
    run_result r = on_a_terminal({samples::path(v6), samples::path(v4)});
    EXPECT_EQ(r.status, 0);
    std::string texts = samples::read_file(samples::expected_path(v6, ".txt")) +
                        samples::read_file(samples::expected_path(v4, ".txt"));
    for (size_t i = 0; (i = texts.find('\n', i)) != std::string::npos; i += 2) texts.insert(i, "\r");
    EXPECT_EQ(r.out, texts + "plumar: 2 converted, 0 skipped, 0 failed\r\n");
}

// The module binds its kernel when it is loaded, from wherever the dynamic
// linker finds libledra.so.0 first: here a stand-in that refuses everything.
using StandInKernel = host_fixture;

TEST_F(StandInKernel, IsTheOneTheModuleBinds) {
    std::vector<std::string> args = {"convert", "-d", dir.string()};
    for (const samples::sample &s : samples::all) args.push_back(samples::path(s));
    std::string line = "LD_LIBRARY_PATH=" + shell_quoted(PLUMAR_REFUSING_KERNEL_DIR) + " " + shell_quoted(plumar);
    for (const std::string &a : args) line += " " + shell_quoted(a);
    run_result r = shell(line);
    EXPECT_EQ(r.status, 1);
    for (const samples::sample &s : samples::all) {
        EXPECT_NE(r.err.find(std::string(s.file) + ": the kernel refused to convert it"), std::string::npos)
            << r.err;
    }
    EXPECT_TRUE(files().empty()) << "a refused conversion writes nothing";
    // Nor in a readable form, whose writer has the stream as it comes.
    for (const char *form : {"text", "html", "codes"}) {
        SCOPED_TRACE(form);
        run_result readable = shell(line + " --to " + form);
        EXPECT_EQ(readable.status, 1);
        EXPECT_NE(readable.err.find("the kernel refused to convert it"), std::string::npos) << readable.err;
        EXPECT_TRUE(files().empty()) << "a refused conversion writes nothing";
    }
}

// A host that loads another kernel ahead of ours (here LD_PRELOAD) has the
// module's calls go to it, while ours is loaded too, as the module's
// dependency and the stand-in's own: every space is then the stand-in's,
// which marks it '_', and none the module's own on our kernel's promise.
TEST_F(StandInKernel, LoadedAheadOfOursHasEverySpace) {
    std::string text;
    while (text.size() < 5000) text += (text.empty() ? "" : " ") + std::string("the members of the club met in the cafe");
    std::string marked = text;
    std::replace(marked.begin(), marked.end(), ' ', '_');
    struct kind_case {
        const char *kind;
        std::string document;
    };
    const kind_case kinds[] = {{"v4", std::string(1, '\1') + std::string(139, '\0') + text}, {"v23", text}};
    // Both kernels define the interface's ASC2INT, which AddressSanitizer
    // would report in the sanitizer build: that is the case tested here.
    const std::string ahead = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_odr_violation=0 LD_PRELOAD=" +
                              shell_quoted(PLUMAR_MARKING_KERNEL) + " " + shell_quoted(plumar);
    for (const kind_case &k : kinds) {
        SCOPED_TRACE(k.kind);
        write("document", k.document);
        for (const char *form : {"raw", "text"}) {
            SCOPED_TRACE(form);
            std::string want = std::string(form) == "raw" ? marked : marked + "\n";
            run_result r = shell(ahead + " convert --kind " + k.kind + " --to " + form + " " +
                                 shell_quoted(at("document")) + " -o " + shell_quoted(at("out")));
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(samples::read_file(at("out")), want);
        }
        // Our own kernel, for the difference: the spaces are spaces.
        run_result ours = host({"convert", "--kind", k.kind, "--to", "text", at("document"), "-o", at("out")});
        ASSERT_EQ(ours.status, 0) << ours.err;
        EXPECT_EQ(samples::read_file(at("out")), text + "\n");
    }
}

// The host asks the kernel whose character table the module reads for its
// choice of code page, as the module asks the one whose spaces it writes
// for its promise: with a stand-in loaded ahead of ours, that is the
// stand-in for both, though ours, its dependency, has both. --charset then
// cannot be honoured (choosing in ours would change a table no conversion
// reads), and the spaces are the stand-in's.
TEST_F(StandInKernel, LoadedAheadOfOursIsTheOneAskedForItsExtensions) {
    const std::string ahead = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_odr_violation=0 LD_PRELOAD=" +
                              shell_quoted(PLUMAR_MARKING_KERNEL) + " " + shell_quoted(plumar);
    write("document.bat", "caf\x82 au lait\r\n\x1a");
    run_result list = shell(ahead + " list");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("\nThe kernel in use has no choice of code page (--charset).\n"), std::string::npos)
        << list.out;
    run_result chosen = shell(ahead + " convert --kind v23 --charset 437 --to text " + shell_quoted(at("document.bat")) + " -o " +
                              shell_quoted(at("out")));
    EXPECT_EQ(chosen.status, 3);
    EXPECT_EQ(chosen.err,
              "plumar: --charset 437: the kernel in use has no choice of code page (no ledra_use_charset); "
              "nothing converted\n");
    EXPECT_FALSE(fs::exists(at("out")));
    run_result spaces = shell(ahead + " convert --kind v23 --to text " + shell_quoted(at("document.bat")));
    EXPECT_EQ(spaces.status, 0) << spaces.err;
    // The stand-in's table, where 130 stands for itself: in the stream's
    // Windows-1252, a low quotation mark, where code page 850 has an é.
    EXPECT_EQ(spaces.out, "caf\xE2\x80\x9A_au_lait\n");
}

// A stand-in kernel has only the kernel interface, not our kernel's choice of
// code page: --charset cannot be honoured, and nothing is converted.
TEST_F(StandInKernel, HasNoChoiceOfCodePage) {
    std::string with = "LD_LIBRARY_PATH=" + shell_quoted(PLUMAR_REFUSING_KERNEL_DIR) + " " + shell_quoted(plumar);
    run_result convert = shell(with + " convert --charset 437 --to text -d " + shell_quoted(dir.string()) + " " +
                               shell_quoted(samples::path(samples::all[0])));
    EXPECT_EQ(convert.status, 3);
    EXPECT_EQ(convert.err,
              "plumar: --charset 437: the kernel in use has no choice of code page (no ledra_use_charset); "
              "nothing converted\n");
    EXPECT_TRUE(files().empty());
    run_result list = shell(with + " list");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("\nThe kernel in use has no choice of code page (--charset).\n"), std::string::npos)
        << list.out;
}

} // namespace
