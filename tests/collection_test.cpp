// The host on whole collections: what it takes a file for and how surely,
// folder trees mirrored with -r, worker processes, the manifest, and the
// friendlier defaults (option values in any case, the raw stream kept off a
// terminal).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "formats/kinds.h"
#include "tests/support/command_fixture.h"
#include "tests/support/samples.h"

namespace {

using command::bytes;
using command::on_a_terminal;
using command::plumar;
using command::run_result;
using command::shell_quoted;
namespace fs = std::filesystem;

struct collection_fixture : command::command_fixture {
    // A sample's bytes.
    static std::string sample(int i) { return samples::read_file(samples::path(samples::all[i])); }

    // Every file below `folder`, by its path relative to it, with its bytes.
    std::map<std::string, std::string> tree(const std::string &folder) const {
        std::map<std::string, std::string> found;
        for (const auto &e : fs::recursive_directory_iterator(at(folder))) {
            if (e.is_regular_file()) found[e.path().lexically_relative(at(folder)).string()] = samples::read_file(e.path());
        }
        return found;
    }

    // A manifest with the time each run started blanked out, for comparing
    // the records of two runs.
    static std::string without_start_times(std::string manifest) {
        const std::string field = "\"started\":\"";
        for (size_t at = manifest.find(field); at != std::string::npos; at = manifest.find(field, at + 1)) {
            size_t value = at + field.size();
            manifest.erase(value, manifest.find('"', value) - value);
        }
        return manifest;
    }

    // Every entry below the test's folder: a file by its bytes, a link by
    // where it points, a folder by its name alone.
    std::map<std::string, std::string> everything() const {
        std::map<std::string, std::string> found;
        for (const auto &e : fs::recursive_directory_iterator(dir)) {
            std::string name = e.path().lexically_relative(dir).string();
            if (e.is_symlink()) {
                found[name] = "-> " + fs::read_symlink(e.path()).string();
            } else if (e.is_regular_file()) {
                found[name] = samples::read_file(e.path());
            } else {
                found[name] = "(folder)";
            }
        }
        return found;
    }

    // Each record's source and output, from a manifest whose names are UTF-8.
    static std::map<std::string, std::string> outputs_of(const std::string &manifest) {
        std::map<std::string, std::string> found;
        std::istringstream lines(manifest);
        const std::regex record("\"path\":\"([^\"]*)\".*\"output\":(null|\"([^\"]*)\")");
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_search(line, m, record)) found[m[1]] = m[3];
        }
        return found;
    }
};

// A version 2/3 document of a few paragraphs, with CR LF line ends as a DOS
// text file has them, and a word in bold: without any code it would be plain
// text (identification_test.cpp).
const std::string LETTER = "Dear Sir,\r\n\r\n\x1B(Thank you\x1B) for your letter.\r\n\x1A";

// ---------------------------------------------------------------------------
// Identification

using Identification = collection_fixture;

// Other formats under Plumar's names: identify says what they look like,
// auto refuses them and writes nothing, --kind still forces.
TEST_F(Identification, OtherFormatsAreNotPlumarDocuments) {
    const struct {
        std::string bytes;
        const char *looks_like;
    } cases[] = {
        {bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0}), "a Word 97 or later document"},
        {bytes({0x31, 0xBE, 0, 0, 0, 0xAB, 0, 0}), "a Word for DOS or Windows Write document"},
        {"{\\rtf1\\ansi Hello}", "an RTF document"},
        {"%PDF-1.4\n", "a PDF document"},
        {bytes({'P', 'K', 3, 4, 20, 0}), "a ZIP archive (a DOCX or ODT document"},
        {bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0}), "a PNG image"},
        {"GIF89a..", "a GIF image"},
        {bytes({0xFF, 0xD8, 0xFF, 0xE0}), "a JPEG image"},
        {"MZ\x90", "a DOS or Windows program"},
        {"\x7F" "ELF\x01", "an ELF program"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.looks_like);
        write("OTHER.DOC", c.bytes);
        run_result id = host({"identify", at("OTHER.DOC")});
        EXPECT_EQ(id.status, 0);
        EXPECT_EQ(id.out.rfind(at("OTHER.DOC") + ": not a Plumar document: looks like " + c.looks_like, 0), 0u)
            << id.out;
        run_result refused = host({"convert", at("OTHER.DOC"), "-o", at("out")});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("OTHER.DOC: not converted: not a Plumar document"), std::string::npos)
            << refused.err;
        EXPECT_FALSE(fs::exists(at("out")));
        run_result forced = host({"convert", "--kind", "v23", at("OTHER.DOC"), "-o", at("out")});
        EXPECT_EQ(forced.status, 0) << forced.err;
        EXPECT_TRUE(fs::exists(at("out")));
        fs::remove(at("out"));
    }
}

// A version 2/3 document has no header: its content says how likely it is.
TEST_F(Identification, HowLikelyAVersion23DocumentIs) {
    std::string noise;
    for (int i = 0; i < 4000; i++) noise += static_cast<char>((i * 7919 + 13) % 251);
    std::string unix_text; // a line feed alone is a control byte a single file does not use
    for (int i = 0; i < 40; i++) unix_text += "\x1B(a line of text\x1B) that ends in a line feed\n";
    std::string one_paragraph = "\x1B(" + std::string(5999, 'x'); // the escape code and 5999 more
    const struct {
        const char *name;
        std::string bytes;
        const char *certainty;
        const char *reason; // in the reason given
    } cases[] = {
        {"letter.doc", LETTER, "likely", "3 paragraph ends, the end code 26"},
        {"sample.bat", sample(3), "likely", "the end code 26"},
        {"sample.lig", sample(4), "likely", "the end code 26"},
        {"noise.doc", noise, "unlikely", "are control bytes a version 2/3 document does not use"},
        {"readme.doc", unix_text, "unlikely", "are control bytes a version 2/3 document does not use"},
        {"long.doc", one_paragraph, "unlikely", "no paragraph end in 6000 bytes"},
        {"empty.doc", "", "unlikely", "nothing to weigh"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.bytes);
        run_result r = host({"identify", at(c.name)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("), ") + c.certainty + ": "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
    }
    // An unlikely one is converted with a warning, or refused with --strict.
    run_result warned = host({"convert", at("noise.doc"), "-o", at("out")});
    EXPECT_EQ(warned.status, 0);
    EXPECT_NE(warned.err.find("noise.doc: warning: unlikely to be a Plumar 2/3 single file document"),
              std::string::npos)
        << warned.err;
    EXPECT_TRUE(fs::exists(at("out")));
    fs::remove(at("out"));
    run_result strict = host({"convert", "--strict", at("noise.doc"), "-o", at("out")});
    EXPECT_EQ(strict.status, 1);
    EXPECT_NE(strict.err.find("noise.doc: not converted (--strict): unlikely"), std::string::npos) << strict.err;
    EXPECT_FALSE(fs::exists(at("out")));
    run_result likely = host({"convert", "--strict", at("letter.doc"), "-o", at("out")});
    EXPECT_EQ(likely.status, 0) << likely.err;
    EXPECT_EQ(likely.err, "");
}

// Signs of a file cut short: a warning, status unchanged; errors with --strict.
TEST_F(Identification, WarningsAndStrict) {
    std::string v6 = sample(0);
    const struct {
        const char *name;
        std::string bytes;
        const char *warning;
    } cases[] = {
        {"cut.doc", v6.substr(0, v6.size() - 3), "no end block: the version 5/6 document may be cut short"},
        {"bare.doc", bytes({1, 4, 0, 0, 0, 0, 2, 0, 0, 0}), "the document's body is empty"},
        {"cut.bat", LETTER.substr(0, LETTER.size() - 1), "no end code 26: the version 2/3 document may be cut short"},
        {"nothing.bat", "\x1A", "the document's body is empty"},
        {"short.doc", bytes({1, 20, 0, 0, 0, 0, 0}), "the document's body is empty: it starts at byte 140"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.bytes);
        const std::string warning = "plumar: " + at(c.name) + ": warning: " + c.warning + "\n";
        run_result id = host({"identify", at(c.name)});
        EXPECT_EQ(id.status, 0);
        EXPECT_NE(id.err.find(warning), std::string::npos) << id.err;
        run_result converted = host({"convert", at(c.name), "-o", at("out")});
        EXPECT_EQ(converted.status, 0);
        EXPECT_NE(converted.err.find(warning), std::string::npos) << converted.err;
        EXPECT_TRUE(fs::exists(at("out")));
        fs::remove(at("out"));
        run_result strict = host({"convert", "--strict", at(c.name), "-o", at("out")});
        EXPECT_EQ(strict.status, 1);
        EXPECT_NE(strict.err.find(at(c.name) + ": not converted (--strict): " + c.warning), std::string::npos)
            << strict.err;
        EXPECT_FALSE(fs::exists(at("out")));
    }
    // A document that is whole has no warning, however long.
    std::string whole;
    for (int i = 0; i < 20000; i++) whole += "A paragraph.\r\n";
    write("long.bat", whole + "\x1A");
    write("long-cut.bat", whole);
    run_result long_whole = host({"identify", at("long.bat")});
    EXPECT_EQ(long_whole.err, "");
    run_result long_cut = host({"identify", at("long-cut.bat")});
    EXPECT_EQ(long_cut.err, "plumar: " + at("long-cut.bat") +
                                ": warning: no end code 26: the version 2/3 document may be cut short\n");
    // The samples are whole.
    for (const samples::sample &s : samples::all) {
        run_result r = host({"convert", "--strict", samples::path(s), "-o", at("out")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
}

// One JSON object a line, which a script can read; checked by Python's parser.
TEST_F(Identification, JsonForScripts) {
    write("other.doc", "%PDF-1.4");
    std::vector<std::string> args = {"identify", "--json"};
    for (const samples::sample &s : samples::all) args.push_back(samples::path(s));
    args.push_back(at("other.doc"));
    std::string line = shell_quoted(plumar);
    for (const std::string &a : args) line += " " + shell_quoted(a);
    run_result r = shell(line + " | python3 -c " +
                         shell_quoted("import json, sys\n"
                                      "for line in sys.stdin:\n"
                                      "    o = json.loads(line)\n"
                                      "    print(o['name'].split('/')[-1], o['kind'], o['certainty'], o['size'],\n"
                                      "          len(o['sha256']), bool(o['reason']), o['warnings'])\n"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "report-v6.doc v6 certain 511 64 True []\n"
              "memo-v5.doc v5 certain 183 64 True []\n"
              "letter-v4.doc v4 likely 542 64 True []\n"
              "notes-v23.bat v23 likely " + std::to_string(sample(3).size()) + " 64 True []\n"
              "chapters-v23.lig lig likely " + std::to_string(sample(4).size()) + " 64 True []\n"
              "other.doc None none 8 64 True []\n");
}

// The digests against the standard's vectors, at the block boundaries too
// (checked against coreutils' sha256sum there).
TEST_F(Identification, Sha256OfTheSources) {
    write("empty", "");
    write("abc", "abc");
    write("two-blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    write("million", std::string(1000000, 'a'));
    const struct {
        const char *name;
        const char *digest;
    } known[] = {
        {"empty", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two-blocks", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"million", "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &k : known) {
        run_result r = host({"identify", "--json", at(k.name)});
        EXPECT_NE(r.out.find(std::string("\"sha256\":\"") + k.digest + "\""), std::string::npos) << k.name;
    }
    for (size_t size : {55, 56, 63, 64, 65, 119, 120, 128}) {
        SCOPED_TRACE(size);
        std::string name = "size-" + std::to_string(size);
        std::string content;
        for (size_t i = 0; i < size; i++) content += static_cast<char>(i * 31 + 7);
        write(name, content);
        run_result ours = host({"identify", "--json", at(name)});
        run_result theirs = shell("sha256sum < " + shell_quoted(at(name)));
        ASSERT_EQ(theirs.status, 0);
        EXPECT_NE(ours.out.find("\"sha256\":\"" + theirs.out.substr(0, 64) + "\""), std::string::npos) << ours.out;
    }
}

// Standard input has no name: --name gives it one, so a container file from
// a pipe is found as such.
TEST_F(Identification, TheNameOfStandardInput) {
    const samples::sample &lig = samples::all[4];
    std::string from = "cat " + shell_quoted(samples::path(lig)) + " | " + shell_quoted(plumar);
    run_result unnamed = shell(from + " identify -");
    EXPECT_EQ(unnamed.out.rfind("standard input: v23 (", 0), 0u) << unnamed.out;
    run_result named = shell(from + " identify --name CHAP.LIG -");
    EXPECT_EQ(named.out.rfind("standard input: lig (", 0), 0u) << named.out;
    run_result converted = shell(from + " convert --name chap.lig -");
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.out, samples::read_file(samples::expected_path(lig)));
}

// ---------------------------------------------------------------------------
// Trees, workers and the manifest

using Collection = collection_fixture;

// A small collection: documents of each kind in folders, names in any case,
// two sources that would share one output, and files of other kinds.
void make_collection(const collection_fixture &f) {
    fs::create_directories(f.at("disks/floppy1/LETTERS"));
    fs::create_directories(f.at("disks/floppy2/deep/er"));
    for (int i = 0; i < 5; i++) {
        f.write("disks/floppy1/" + std::string(samples::all[i].file), collection_fixture::sample(i));
    }
    f.write("disks/floppy1/LETTERS/CHAP.DOC", collection_fixture::sample(0));
    f.write("disks/floppy1/LETTERS/CHAP.LIG", collection_fixture::sample(4));
    f.write("disks/floppy1/LETTERS/Chap.Lig", collection_fixture::sample(4)); // CHAP.LIG again, on a disk that knows case
    f.write("disks/floppy1/LETTERS/WORD97.DOC", bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0}));
    f.write("disks/floppy2/deep/er/OLD.BAT", LETTER);
    f.write("disks/floppy2/photo.jpg", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 16}));
}

TEST_F(Collection, ATreeIsMirroredAndWhatIsNotPlumarIsSkipped) {
    make_collection(*this);
    run_result r = host({"convert", "-r", at("disks"), "-d", at("out"), "--to", "text"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> out = tree("out");
    std::vector<std::string> names;
    for (const auto &o : out) names.push_back(o.first);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "floppy1/LETTERS/CHAP.DOC.txt", // three sources want CHAP.txt: each keeps its extension,
                         "floppy1/LETTERS/CHAP.LIG.txt", // and the one whose name is still taken (in any case)
                         "floppy1/LETTERS/Chap.Lig-2.txt", // gets a number
                         "floppy1/chapters-v23.txt", "floppy1/letter-v4.txt", "floppy1/memo-v5.txt",
                         "floppy1/notes-v23.txt", "floppy1/report-v6.txt", "floppy2/deep/er/OLD.txt"}));
    EXPECT_EQ(out["floppy1/LETTERS/CHAP.DOC.txt"], samples::read_file(samples::expected_path(samples::all[0], ".txt")));
    EXPECT_EQ(out["floppy1/LETTERS/CHAP.LIG.txt"], samples::read_file(samples::expected_path(samples::all[4], ".txt")));
    EXPECT_EQ(out["floppy1/LETTERS/Chap.Lig-2.txt"], out["floppy1/LETTERS/CHAP.LIG.txt"]);
    EXPECT_EQ(out["floppy1/chapters-v23.txt"], out["floppy1/LETTERS/CHAP.LIG.txt"]); // by its name, .lig
    EXPECT_NE(r.err.find("WORD97.DOC: skipped: not a Plumar document: looks like a Word 97"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("photo.jpg: skipped: not a Plumar document: looks like a JPEG image"), std::string::npos)
        << r.err;
    // Run again with the outputs inside the tree: they are not taken for sources.
    run_result again = host({"convert", "-r", at("disks"), "-d", at("disks/out"), "--to", "text"});
    EXPECT_EQ(again.status, 0) << again.err;
    run_result twice = host({"convert", "-r", at("disks"), "-d", at("disks/out"), "--to", "text"});
    EXPECT_EQ(twice.err, again.err + "plumar: " + at("disks/out") + ": skipped: the folder of this run's outputs, not walked\n");
    EXPECT_EQ(tree("disks/out"), out);
}

// The files a command writes, its outputs and its manifest, are set against
// its sources and against each other before anything is written: the same
// file, by its device and number where it exists and by its name where
// links lead otherwise, stops the run with nothing written.
TEST_F(Collection, TheFilesARunWritesAreNeitherItsSourcesNorEachOther) {
    fs::create_directories(at("m"));
    fs::create_directories(at("t6"));
    fs::create_directories(at("o7"));
    write("m/c.doc", sample(0));
    write("m/c.stream", "a stream named as a source");
    write("t6/a.doc", sample(1));
    write("t6/b.doc", sample(2));
    write("a.doc", sample(0));
    fs::create_symlink("t6/b.doc", at("b-link"));
    fs::create_symlink("o7", at("o7-link"));
    fs::create_symlink("x", at("x-link")); // to a file not there yet
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{at("m/c.doc"), "-o", at("m/c.stream"), "--manifest", at("m/c.doc")},
         "--manifest " + at("m/c.doc") + " is the source " + at("m/c.doc")},
        {{"-r", at("t6"), "-d", at("out"), "--manifest", at("t6/b.doc")},
         "--manifest " + at("t6/b.doc") + " is the source " + at("t6/b.doc")},
        {{"-r", "-j", "3", at("t6"), "-d", at("out"), "--manifest", at("b-link")},
         "--manifest " + at("b-link") + " is the source " + at("t6/b.doc")},
        {{"-d", at("o7"), at("a.doc"), "--manifest", at("o7/a.stream")},
         "--manifest " + at("o7/a.stream") + " is the output of " + at("a.doc")},
        {{"-d", at("o7"), at("a.doc"), "--manifest", at("o7-link/a.stream")},
         "--manifest " + at("o7-link/a.stream") + " is the output of " + at("a.doc")},
        {{at("a.doc"), "-o", at("x-link"), "--manifest", at("x")},
         "--manifest " + at("x") + " is the output of " + at("a.doc")},
        {{"-d", at("m"), at("m/c.doc"), at("m/c.stream")},
         at("m/c.stream") + ": the output of " + at("m/c.doc") + " would replace " + at("m/c.stream") +
             ", a source of this run"},
    };
    const std::map<std::string, std::string> before = everything();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result r = host(args);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, "plumar: " + c.message + "; nothing converted\n");
        EXPECT_EQ(everything(), before) << "nothing is written";
    }
}

// An output never replaces a file that the same run wrote, whatever makes
// two names one file: here a folder of the outputs' tree is a link to
// another, so that the outputs of tree/a and tree/b are one file. The one
// put in place second takes the next numbered name, in whichever worker.
TEST_F(Collection, AnOutputNeverReplacesAFileThisRunWrote) {
    fs::create_directories(at("tree/a"));
    fs::create_directories(at("tree/b"));
    write("tree/a/x.doc", sample(0));
    write("tree/b/x.doc", sample(1));
    const std::map<std::string, std::string> expected = {
        {at("tree/a/x.doc"), samples::read_file(samples::expected_path(samples::all[0]))},
        {at("tree/b/x.doc"), samples::read_file(samples::expected_path(samples::all[1]))},
    };
    for (const char *workers : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + workers);
        fs::remove_all(at("out"));
        fs::create_directories(at("out/b"));
        fs::create_symlink("b", at("out/a"));
        run_result r = host({"convert", "-r", "-j", workers, at("tree"), "-d", at("out"), "--manifest", at("m.jsonl")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(" is a file this run wrote already; written to "), std::string::npos) << r.err;
        std::map<std::string, std::string> outputs = outputs_of(samples::read_file(at("m.jsonl")));
        ASSERT_EQ(outputs.size(), 2u);
        for (const auto &o : outputs) EXPECT_EQ(samples::read_file(o.second), expected.at(o.first)) << o.first;
        EXPECT_EQ(tree("out/b").size(), 2u);
    }
}

// Every entry a walk meets is a record, in the list of skipped files and in
// the manifest, with what it is: a pipe is never opened (it would wait for a
// writer), a device never read, a link to a folder never followed (it may
// lead back into the tree); a link to a file is read through.
TEST_F(Collection, EveryEntryOfATreeIsAccountedFor) {
    fs::create_directories(at("t/folder"));
    write("t/a.doc", sample(0));
    write("t/folder/b.doc", sample(1));
    ASSERT_EQ(mkfifo(at("t/pipe").c_str(), 0600), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", at("t/socket").c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    close(sock);
    fs::create_symlink("a.doc", at("t/link-to-file"));
    fs::create_symlink("folder", at("t/link-to-folder"));
    fs::create_symlink("nowhere", at("t/dangling"));
    fs::create_symlink("/dev/null", at("t/link-to-device"));
    fs::create_symlink("pipe", at("t/link-to-pipe"));
    std::map<std::string, std::string> expected = {
        {"a.doc", "converted"},
        {"folder/b.doc", "converted"},
        {"link-to-file", "converted"},
        {"pipe", "skipped: a named pipe (FIFO), not read"},
        {"socket", "skipped: a socket, not read"},
        {"link-to-folder", "skipped: a symbolic link to a folder, not followed"},
        {"dangling", "skipped: a symbolic link to nothing (its target does not exist)"},
        {"link-to-device", "skipped: a symbolic link to a character device, not followed"},
        {"link-to-pipe", "skipped: a symbolic link to a named pipe (FIFO), not followed"},
    };
    if (mknod(at("t/device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) { // as root only
        expected["device"] = "skipped: a character device, not read";
    }
    run_result r = host({"convert", "-r", at("t"), "-d", at("out"), "--manifest", at("m.jsonl")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string listed;
    for (const auto &e : expected) {
        listed += e.first + " " + e.second + "\n";
        if (e.second != "converted") {
            EXPECT_NE(r.err.find("plumar: " + at("t/" + e.first) + ": " + e.second + "\n"), std::string::npos)
                << r.err;
        }
    }
    const std::string records =
        "import json, os, sys\n"
        "for line in open(sys.argv[1]):\n"
        "    o = json.loads(line)\n"
        "    print(os.path.relpath(o['path'], sys.argv[2]),\n"
        "          o['outcome'] + ('' if o['outcome'] == 'converted' else ': ' + o['reason']))\n";
    run_result parsed =
        shell("python3 -c " + shell_quoted(records) + " " + shell_quoted(at("m.jsonl")) + " " + shell_quoted(at("t")));
    EXPECT_EQ(parsed.out, listed) << parsed.err;
}

// Names that are not UTF-8: overlong sequences, surrogates, code points past
// U+10FFFF, bytes no sequence has, a sequence cut short. The manifest and
// identify --json stay valid UTF-8 JSON; each name is there with U+FFFD where
// it is not UTF-8, as a decoder shows it, and its bytes beside it, by which
// a script finds the file again.
TEST_F(Collection, NamesThatAreNotUtf8) {
    fs::create_directories(at("odd"));
    const char *names[] = {
        "overlong-\xC0\xAF",   "overlong-\xE0\x80\xAF", "overlong-\xF0\x80\x80\xAF", "surrogate-\xED\xA0\x80",
        "past-\xF4\x90\x80\x80", "past-\xF5\x80\x80\x80", "byte-\xFF",               "continuation-\x80",
        "cut-\xE2\x82",        "fine-\xC3\xA9",
    };
    std::string sources;
    for (const char *name : names) {
        write(std::string("odd/") + name + ".doc", LETTER);
        sources += " " + shell_quoted(at(std::string("odd/") + name + ".doc"));
    }
    run_result r = host({"convert", "-r", at("odd"), "-d", at("out"), "--manifest", at("m.jsonl")});
    EXPECT_EQ(r.status, 0) << r.err;
    run_result identified = shell(shell_quoted(plumar) + " identify --json" + sources + " > " + shell_quoted(at("id.jsonl")));
    EXPECT_EQ(identified.status, 0) << identified.err;
    const std::string check =
        "import hashlib, json, os, sys\n"
        "def name(o, key):\n"
        "    exact = bytes.fromhex(o[key + '_bytes']) if o[key + '_bytes'] is not None else os.fsencode(o[key])\n"
        "    assert o[key] == exact.decode('utf-8', 'replace'), o[key]\n"
        "    return exact\n"
        "def digest(path): return hashlib.sha256(open(path, 'rb').read()).hexdigest()\n"
        "found = set()\n"
        "for line in open(sys.argv[1], 'rb'):\n"
        "    o = json.loads(line.decode('utf-8'))\n"
        "    assert o['outcome'] == 'converted' and digest(name(o, 'path')) == o['sha256']\n"
        "    assert digest(name(o, 'output')) == o['output_sha256']\n"
        "    found.add(os.path.basename(name(o, 'path')))\n"
        "for line in open(sys.argv[2], 'rb'):\n"
        "    o = json.loads(line.decode('utf-8'))\n"
        "    assert digest(name(o, 'name')) == o['sha256']\n"
        "    assert os.path.basename(name(o, 'name')) in found\n"
        "assert found == set(os.listdir(os.fsencode(sys.argv[3]))), found\n"
        "print(len(found))\n";
    run_result parsed = shell("python3 -c " + shell_quoted(check) + " " + shell_quoted(at("m.jsonl")) + " " +
                              shell_quoted(at("id.jsonl")) + " " + shell_quoted(at("odd")));
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(parsed.out, std::to_string(sizeof names / sizeof names[0]) + "\n");
}

TEST_F(Collection, UsageOfRecursive) {
    make_collection(*this);
    const struct {
        std::vector<std::string> args;
        int status;
        const char *message;
    } cases[] = {
        {{"convert", "-r", at("disks")}, 2, "-r needs --directory"},
        {{"convert", "-r", "-", "-d", at("out")}, 2, "standard input has no name"},
        {{"convert", "-r", at("disks"), "-d", at("out"), "-j", "0"}, 2, "-j takes a number of workers from 1"},
        {{"convert", "-r", at("disks"), "-d", at("out"), "-j", "two"}, 2, "-j takes a number of workers from 1"},
        {{"convert", "-r", at("none"), "-d", at("out")}, 3, "none: No such file or directory"},
        {{"identify", "-r", at("disks")}, 2, "identify takes no"},
        {{"convert", "--json", at("disks/floppy1/memo-v5.doc")}, 2, "--json goes with identify only"},
        {{"convert", "--manifest", "-", at("disks/floppy1/memo-v5.doc")}, 2, "--manifest needs a file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        run_result r = host(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// The same run with one worker and with several: the same outputs, the same
// messages in the same order, the same status and the same manifest.
TEST_F(Collection, WorkersChangeNothingButTheTime) {
    make_collection(*this);
    std::string v6 = sample(0);
    write("disks/floppy2/CUT.DOC", v6.substr(0, v6.size() - 3)); // refused under --strict
    fs::create_directories(at("disks/many"));
    for (int i = 0; i < 30; i++) write("disks/many/doc" + std::to_string(i) + ".doc", sample(i % 3));
    std::map<std::string, std::string> first;
    std::string first_err, first_manifest;
    for (const char *workers : {"1", "2", "7"}) {
        SCOPED_TRACE(workers);
        std::string out = std::string("out-") + workers;
        run_result r = host({"convert", "--strict", "-r", at("disks"), "-d", at(out), "-j", workers, "--manifest",
                             at(out + ".jsonl")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("CUT.DOC: not converted (--strict): no end block"), std::string::npos) << r.err;
        std::string manifest = without_start_times(samples::read_file(at(out + ".jsonl")));
        // The records name the output folder; the rest is the same.
        for (size_t at_ = manifest.find(out); at_ != std::string::npos; at_ = manifest.find(out, at_)) {
            manifest.replace(at_, out.size(), "out");
        }
        if (first.empty()) {
            first = tree(out);
            first_err = r.err;
            first_manifest = manifest;
            EXPECT_EQ(first.size(), 39u);
            continue;
        }
        EXPECT_EQ(tree(out), first);
        EXPECT_EQ(r.err, first_err);
        EXPECT_EQ(manifest, first_manifest);
    }
}

// A worker that stops (here a stand-in kernel that ends its process on the
// documents starting with X) fails the document it had, and the others go on.
TEST_F(Collection, AWorkerThatStops) {
    fs::create_directories(at("tree"));
    for (int i = 0; i < 12; i++) write("tree/doc" + std::to_string(10 + i) + ".doc", sample(i % 3));
    // A likely document whose first byte, 'X', stops the test's kernel.
    const std::string crashes = "X\x1B(CRASH\x1B)\r\n\x1A";
    write("tree/doc13.doc", crashes);
    std::string with = "PLUMAR_TEST_KERNEL_STOPS=1 LD_LIBRARY_PATH=" + shell_quoted(PLUMAR_REFUSING_KERNEL_DIR) +
                       " " + shell_quoted(plumar) + " convert -r -j 3 -d " + shell_quoted(at("out")) +
                       " --manifest " + shell_quoted(at("m.jsonl")) + " " + shell_quoted(at("tree"));
    run_result r = shell(with);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(at("tree/doc13.doc") + ": not converted: the worker converting it stopped (status 99)"),
              std::string::npos)
        << r.err;
    std::string manifest = samples::read_file(at("m.jsonl"));
    size_t refused = 0;
    for (size_t p = manifest.find("the kernel refused"); p != std::string::npos; p = manifest.find("the kernel refused", p + 1)) {
        refused++;
    }
    EXPECT_EQ(refused, 11u) << manifest; // every other document reached a worker
    EXPECT_NE(manifest.find("\"path\":\"" + at("tree/doc13.doc") + "\",\"path_bytes\":null,\"size\":null"),
              std::string::npos);
    // When every worker stops, what is left fails, and the run still ends.
    for (int i = 0; i < 12; i++) write("tree/doc" + std::to_string(10 + i) + ".doc", crashes);
    run_result all = shell(with);
    EXPECT_EQ(all.status, 3);
    EXPECT_NE(all.err.find("not converted: no worker was left to convert it"), std::string::npos) << all.err;
}

// One record per source, in source order, each a JSON object; the digests and
// sizes are those of the files.
TEST_F(Collection, TheManifest) {
    make_collection(*this);
    run_result r = host({"convert", "-r", at("disks"), "-d", at("out"), "--to", "html", "--html-lang", "fr",
                         "--charset", "437", "--manifest", at("m.jsonl")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string program = host({"--version"}).out;
    program.pop_back();
    // Each record says what became of its source, and what run it was:
    // the program, when it started, the options that shape the outputs.
    const std::string check =
        "import calendar, hashlib, json, os, sys, time\n"
        "def digest(path): return hashlib.sha256(open(path, 'rb').read()).hexdigest()\n"
        "for line in open(sys.argv[1]):\n"
        "    o = json.loads(line)\n"
        "    assert o['sha256'] == digest(o['path'])\n"
        "    assert o['size'] == os.path.getsize(o['path'])\n"
        "    assert o['modified'] == time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(os.path.getmtime(o['path'])))\n"
        "    if o['output'] is not None:\n"
        "        assert o['output_size'] == os.path.getsize(o['output'])\n"
        "        assert o['output_sha256'] == digest(o['output'])\n"
        "    assert o['program'] == sys.argv[4]\n"
        "    assert abs(calendar.timegm(time.strptime(o['started'], '%Y-%m-%dT%H:%M:%SZ')) - time.time()) < 600\n"
        "    assert o['options'] == {'kind': 'auto', 'charset': '437', 'strict': False, 'layout': False,\n"
        "                            'crlf': False, 'html_lang': 'fr', 'font': None, 'page': None}, o['options']\n"
        "    print(os.path.relpath(o['path'], sys.argv[2]), o['kind'], o['certainty'], o['form'], o['status'],\n"
        "          o['outcome'], o['output'] and os.path.relpath(o['output'], sys.argv[3]), o['message'])\n";
    run_result parsed = shell("python3 -c " + shell_quoted(check) + " " + shell_quoted(at("m.jsonl")) + " " +
                              shell_quoted(at("disks")) + " " + shell_quoted(at("out")) + " " + shell_quoted(program));
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(parsed.out,
              "floppy1/LETTERS/CHAP.DOC v6 certain html 0 converted floppy1/LETTERS/CHAP.DOC.html None\n"
              "floppy1/LETTERS/CHAP.LIG lig likely html 0 converted floppy1/LETTERS/CHAP.LIG.html None\n"
              "floppy1/LETTERS/Chap.Lig lig likely html 0 converted floppy1/LETTERS/Chap.Lig-2.html None\n"
              "floppy1/LETTERS/WORD97.DOC None none html 0 skipped None None\n"
              "floppy1/chapters-v23.lig lig likely html 0 converted floppy1/chapters-v23.html None\n"
              "floppy1/letter-v4.doc v4 likely html 0 converted floppy1/letter-v4.html None\n"
              "floppy1/memo-v5.doc v5 certain html 0 converted floppy1/memo-v5.html None\n"
              "floppy1/notes-v23.bat v23 likely html 0 converted floppy1/notes-v23.html None\n"
              "floppy1/report-v6.doc v6 certain html 0 converted floppy1/report-v6.html None\n"
              "floppy2/deep/er/OLD.BAT v23 likely html 0 converted floppy2/deep/er/OLD.html None\n"
              "floppy2/photo.jpg None none html 0 skipped None None\n");
    // A flat list too; a failure carries its message.
    fs::create_directory(at("flat"));
    run_result retry = host({"convert", "-d", at("flat"), "--manifest", at("flat.jsonl"),
                             samples::path(samples::all[0]), at("missing.doc")});
    EXPECT_EQ(retry.status, 3);
    std::string manifest = samples::read_file(at("flat.jsonl"));
    EXPECT_NE(manifest.find("\"output_size\":" +
                            std::to_string(samples::read_file(samples::expected_path(samples::all[0])).size())),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("{\"path\":" + std::string("\"") + at("missing.doc") +
                            "\",\"path_bytes\":null,\"size\":null,\"modified\":null,\"sha256\":null,\"kind\":null"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("\"status\":3,\"outcome\":\"failed\",\"message\":\"" + at("missing.doc") +
                            ": No such file or directory\","),
              std::string::npos)
        << manifest;
    // The options are those in force: a form's at their defaults, the
    // kernel's own code page, null for what the form does not take.
    const struct {
        const char *form;
        const char *options;
    } in_force[] = {
        {"rtf", "\"options\":{\"kind\":\"auto\",\"charset\":\"850\",\"strict\":false,\"layout\":false,"
                "\"crlf\":false,\"html_lang\":null,\"font\":\"DejaVu Sans Mono\",\"page\":\"a4\"}"},
        {"html", "\"html_lang\":\"en\",\"font\":null,\"page\":null}"},
    };
    for (const auto &f : in_force) {
        run_result run = host({"convert", "--to", f.form, "-d", at("flat"), "--manifest", at("flat.jsonl"),
                               samples::path(samples::all[0])});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(samples::read_file(at("flat.jsonl")).find(f.options), std::string::npos)
            << samples::read_file(at("flat.jsonl"));
    }
    // A manifest that cannot be written stops the run before it starts.
    run_result unwritable = host({"convert", "-r", at("disks"), "-d", at("out2"), "--manifest", at("none/m.jsonl")});
    EXPECT_EQ(unwritable.status, 3);
    EXPECT_NE(unwritable.err.find(at("none/m.jsonl") + ": No such file or directory"), std::string::npos);
}

// Quiet for none of the lines a run adds, verbose for one a file and the summary.
TEST_F(Collection, QuietAndVerbose) {
    make_collection(*this);
    run_result normal = host({"convert", "-r", at("disks"), "-d", at("out")});
    EXPECT_EQ(normal.err.find("converted"), std::string::npos) << normal.err; // no summary off a terminal
    EXPECT_NE(normal.err.find("skipped"), std::string::npos) << normal.err;
    run_result quiet = host({"convert", "-q", "-r", at("disks"), "-d", at("out")});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    run_result verbose = host({"convert", "-v", "-j", "3", "-r", at("disks"), "-d", at("out")});
    EXPECT_NE(verbose.err.find("plumar: " + at("disks/floppy1/memo-v5.doc") + ": converted as v5 (certain) to " +
                               at("out/floppy1/memo-v5.stream") + "\n"),
              std::string::npos)
        << verbose.err;
    EXPECT_EQ(verbose.err.substr(verbose.err.rfind("plumar: ")), "plumar: 9 converted, 2 skipped, 0 failed\n");
}

// ---------------------------------------------------------------------------
// Friendlier defaults

using Defaults = collection_fixture;

TEST_F(Defaults, OptionValuesInAnyCaseAndCodePagesByTheirUsualNames) {
    const samples::sample &v4 = samples::all[2];
    std::string text = samples::read_file(samples::expected_path(v4, ".txt"));
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"--to", "TEXT"}, {"--to", "Text", "--kind", "V4"}, {"-t", "text", "-c", "CP850"},
             {"-t", "text", "-c", "IBM850"}, {"-t", "text", "-c", "ibm-850"}}) {
        std::vector<std::string> line = {"convert"};
        line.insert(line.end(), args.begin(), args.end());
        line.push_back(samples::path(v4));
        run_result r = host(line);
        EXPECT_EQ(r.status, 0) << args[1] << r.err;
        EXPECT_EQ(r.out, text) << args[1];
    }
    const char *pages[][3] = {{"1252", "windows-1252", "CP1252"}, {"437", "cp437", "IBM437"},
                              {"858", "cp858", "IBM858"}};
    for (const auto &names : pages) {
        run_result by_number = host({"convert", "-t", "text", "-c", names[0], samples::path(v4)});
        EXPECT_EQ(by_number.status, 0);
        for (int i = 1; i < 3; i++) {
            run_result r = host({"convert", "-t", "text", "-c", names[i], samples::path(v4)});
            EXPECT_EQ(r.status, 0) << names[i];
            EXPECT_EQ(r.out, by_number.out) << names[i];
        }
    }
    run_result french = host({"list", "--lang", "FR"});
    EXPECT_NE(french.out.find("fichiers isol"), std::string::npos);
}

// The raw stream is binary: not on a terminal, as a compressor would not.
TEST_F(Defaults, TheRawStreamIsKeptOffATerminal) {
    std::string sample_path = samples::path(samples::all[0]);
    run_result raw = on_a_terminal({"convert", sample_path});
    EXPECT_EQ(raw.status, 2);
    EXPECT_NE(raw.out.find("plumar: the raw stream is binary: not written to a terminal; use --to text"),
              std::string::npos)
        << raw.out;
    run_result text = on_a_terminal({"convert", "--to", "text", sample_path});
    EXPECT_EQ(text.status, 0) << text.out;
    run_result to_file = on_a_terminal({"convert", sample_path, "-o", at("out")});
    EXPECT_EQ(to_file.status, 0) << to_file.out;
    EXPECT_EQ(samples::read_file(at("out")), samples::read_file(samples::expected_path(samples::all[0])));
}

} // namespace

// ---------------------------------------------------------------------------
// Beyond one machine, and the desktop

bool have(const std::string &program) {
    return system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// ---------------------------------------------------------------------------
// A disk that takes names in any case

// An exFAT disk through FUSE on a loop device, mounted on `folder`: names
// there are compared in any case, as FAT, exFAT and NTFS compare them, and
// the FUSE driver gives a file a number of its own under each name.
// `missing` says why there is none when it cannot be made.
struct exfat_disk {
    std::string image, folder, loop, missing;

    exfat_disk(const std::string &image_, const std::string &folder_) : image(image_), folder(folder_) {
        std::string tools;
        for (const char *program : {"losetup", "mkfs.exfat", "mount.exfat-fuse"}) {
            if (!have(program)) tools += std::string(" ") + program;
        }
        if (geteuid() != 0) {
            missing = "not root: a loop device needs root";
        } else if (access("/dev/fuse", R_OK | W_OK) != 0) {
            missing = "no /dev/fuse";
        } else if (!tools.empty()) {
            missing = "missing:" + tools + " (Debian's exfatprogs, exfat-fuse)";
        } else if (system(("truncate -s 64M " + shell_quoted(image) + " && mkfs.exfat " + shell_quoted(image) +
                           " >/dev/null 2>&1").c_str()) != 0) {
            missing = "mkfs.exfat failed";
        } else {
            FILE *p = popen(("losetup -f --show " + shell_quoted(image) + " 2>/dev/null").c_str(), "r");
            char name[256] = "";
            if (p != nullptr && fgets(name, sizeof name, p) != nullptr) loop = std::string(name, strcspn(name, "\n"));
            if (p != nullptr) pclose(p);
            fs::create_directories(folder);
            if (loop.empty()) {
                missing = "no loop device";
            } else if (system(("mount.exfat-fuse " + loop + " " + shell_quoted(folder) + " >/dev/null 2>&1").c_str()) != 0) {
                missing = "mount.exfat-fuse failed";
            }
        }
    }

    ~exfat_disk() {
        if (loop.empty()) return;
        if (missing.empty()) system(("umount " + shell_quoted(folder)).c_str());
        system(("losetup -d " + loop).c_str());
    }
};

using CaseInsensitiveDisk = collection_fixture;

// On exFAT, names that differ in case only, ASCII or not, are one file:
// a tree's outputs are named so that none is lost there, and an output
// whose name the disk takes for a file this run wrote takes the next
// numbered name.
TEST_F(CaseInsensitiveDisk, NoOutputIsLostOnExfat) {
    exfat_disk disk(at("exfat.img"), at("disk"));
    if (!disk.missing.empty()) GTEST_SKIP() << disk.missing;
    // A tree's outputs: É and é, Σ and the final ς, are one name there.
    fs::create_directories(at("tree/d"));
    const char *names[] = {"tree/d/\xC3\x89T\xC3\x89.doc", "tree/d/\xC3\xA9t\xC3\xA9.doc", "tree/d/\xCE\xA3.doc",
                           "tree/d/\xCF\x82.doc"};
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 4; i++) {
        write(names[i], sample(i % 3));
        expected[at(names[i])] = samples::read_file(samples::expected_path(samples::all[i % 3]));
    }
    run_result r = host({"convert", "-r", at("tree"), "-d", at("disk/out"), "--manifest", at("m.jsonl")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> outputs = outputs_of(samples::read_file(at("m.jsonl")));
    EXPECT_EQ(outputs.size(), 4u);
    for (const auto &o : outputs) EXPECT_EQ(samples::read_file(o.second), expected[o.first]) << o.first;
    EXPECT_EQ(tree("disk/out/d").size(), 4u);

    // Two sources of a flat list whose outputs the planner takes for two.
    fs::create_directories(at("x"));
    fs::create_directories(at("y"));
    fs::create_directories(at("disk/flat"));
    write("x/\xC3\x89.doc", sample(0));
    write("y/\xC3\xA9.doc", sample(1));
    run_result flat = host({"convert", "-d", at("disk/flat"), at("x/\xC3\x89.doc"), at("y/\xC3\xA9.doc")});
    EXPECT_EQ(flat.status, 0) << flat.err;
    EXPECT_NE(flat.err.find(at("disk/flat/\xC3\xA9.stream") + " is a file this run wrote already; written to " +
                            at("disk/flat/\xC3\xA9-2.stream")),
              std::string::npos)
        << flat.err;
    EXPECT_EQ(samples::read_file(at("disk/flat/\xC3\x89.stream")), expected[at(names[0])]);
    EXPECT_EQ(samples::read_file(at("disk/flat/\xC3\xA9-2.stream")), expected[at(names[1])]);

    // A manifest named as an output in other case, beside workers.
    fs::create_directories(at("tree2"));
    write("tree2/x.doc", sample(0));
    write("tree2/y.doc", sample(1));
    fs::create_directories(at("disk/out2"));
    run_result manifest =
        host({"convert", "-r", "-j", "2", at("tree2"), "-d", at("disk/out2"), "--manifest", at("disk/out2/X.STREAM")});
    EXPECT_EQ(manifest.status, 0) << manifest.err;
    outputs = outputs_of(samples::read_file(at("disk/out2/X.STREAM")));
    ASSERT_EQ(outputs.size(), 2u) << samples::read_file(at("disk/out2/X.STREAM"));
    EXPECT_EQ(outputs[at("tree2/x.doc")], at("disk/out2/x-2.stream"));
    EXPECT_EQ(samples::read_file(at("disk/out2/x-2.stream")), expected[at(names[0])]);
}

using Spread = collection_fixture;

// The man page's recipe for --part, on this machine: GNU parallel runs the
// parts of one run (--part K/N), and their manifests one after the other are
// the manifest of the run with -j, as are the outputs.
TEST_F(Spread, GnuParallelGetsWhatWorkersGet) {
    if (!have("parallel")) GTEST_SKIP() << "GNU parallel is missing (Debian's parallel)";
    make_collection(*this);
    run_result workers = host({"convert", "-r", at("disks"), "-d", at("out"), "-j", "3", "--manifest", at("m.jsonl")});
    EXPECT_EQ(workers.status, 0) << workers.err;
    run_result spread = shell("parallel --will-cite -k " + shell_quoted(plumar) + " convert -r " +
                              shell_quoted(at("disks")) + " -d " + shell_quoted(at("out")) +
                              " --part {}/3 --manifest - ::: 1 2 3 > " + shell_quoted(at("parallel.jsonl")));
    EXPECT_EQ(spread.status, 0) << spread.err;
    EXPECT_EQ(without_start_times(samples::read_file(at("parallel.jsonl"))),
              without_start_times(samples::read_file(at("m.jsonl"))));
    std::map<std::string, std::string> by_workers = tree("out");
    fs::remove_all(at("out"));
    shell("parallel --will-cite -k " + shell_quoted(plumar) + " convert -r " + shell_quoted(at("disks")) + " -d " +
          shell_quoted(at("out")) + " --part {}/3 ::: 1 2 3");
    EXPECT_EQ(tree("out"), by_workers);
    run_result bad = host({"convert", "-r", at("disks"), "-d", at("out"), "--part", "4/3"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--part takes K/N"), std::string::npos) << bad.err;
}

using DesktopTypes = collection_fixture;

// Debian's file(1), with our fragment before its own database.
TEST_F(DesktopTypes, FileKnowsTheMarkedKinds) {
    if (!have("file")) GTEST_SKIP() << "file is missing (Debian's file)";
    const std::string magic = std::string(PLUMAR_DATA_DIR) + "/plumar.magic";
    const char *expected[] = {"application/x-plumar-6", "application/x-plumar-5", "application/x-plumar-4",
                              nullptr, nullptr}; // version 2/3 documents have no marks
    for (int i = 0; i < 5; i++) {
        const samples::sample &s = samples::all[i];
        run_result r = shell("file -b --mime-type -m " + shell_quoted(magic) + ":/usr/share/misc/magic.mgc " +
                             shell_quoted(samples::path(s)));
        EXPECT_EQ(r.status, 0) << r.err;
        if (expected[i] != nullptr) {
            EXPECT_EQ(r.out, std::string(expected[i]) + "\n") << s.file;
        } else {
            EXPECT_EQ(r.out.find("plumar"), std::string::npos) << s.file << ": " << r.out;
        }
    }
    // The version words at the edges of each kind, after the marks the
    // detection knows: file says what identify says; a program stays a program.
    const struct {
        int first, second, word;
    } edges[] = {
        {V56_FIRST_BLOCK_TYPE, 4, V6_LOWEST_VERSION},     {V56_FIRST_BLOCK_TYPE, 4, V6_LOWEST_VERSION - 1},
        {V56_FIRST_BLOCK_TYPE, 4, V5_LOWEST_VERSION},     {V56_FIRST_BLOCK_TYPE, 4, V5_LOWEST_VERSION - 1},
        {V56_FIRST_BLOCK_TYPE, 4, -32768},                {V56_FIRST_BLOCK_TYPE, 4, 32767},
        {V56_FIRST_BLOCK_TYPE, V4_SECOND_MARK, V6_LOWEST_VERSION}, {7, V4_SECOND_MARK, 0}, // byte 1 alone
    };
    for (const auto &e : edges) {
        const std::string head = bytes({e.first, e.second, 0, 0, 0, e.word & 0xFF, (e.word >> 8) & 0xFF, 0, 0, 0});
        write("edge", head);
        const kind_info *k = detect_kind(reinterpret_cast<const unsigned char *>(head.data()), head.size(), "").kind;
        run_result r = shell("file -b -m " + shell_quoted(magic) + ":/usr/share/misc/magic.mgc " + shell_quoted(at("edge")));
        EXPECT_EQ(r.out, std::string(k->title) + " document\n") << e.first << " " << e.second << " " << e.word;
    }
    run_result program = shell("file -b -m " + shell_quoted(magic) + ":/usr/share/misc/magic.mgc " + shell_quoted(plumar));
    EXPECT_EQ(program.out.rfind("ELF", 0), 0u) << program.out;
}

// The shared MIME package, installed in a data folder of the test's own as
// `xdg-mime install` would, read through xdg-mime.
TEST_F(DesktopTypes, TheDesktopKnowsThem) {
    std::string missing;
    for (const char *program : {"update-mime-database", "xdg-mime", "mimetype"}) {
        if (!have(program)) missing += std::string(" ") + program;
    }
    if (!missing.empty()) {
        GTEST_SKIP() << "missing:" << missing << " (Debian's shared-mime-info, xdg-utils, libfile-mimeinfo-perl)";
    }
    fs::create_directories(at("data/mime/packages"));
    fs::copy_file(std::string(PLUMAR_DATA_DIR) + "/plumar-mime.xml", at("data/mime/packages/plumar.xml"));
    run_result update = shell("update-mime-database " + shell_quoted(at("data/mime")));
    ASSERT_EQ(update.status, 0) << update.err;
    write("CHAP.LIG", sample(4));
    write("WORD.DOC", bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A first block 20 bytes long shows version 4's two marks too.
    write("LONG.DOC", bytes({V56_FIRST_BLOCK_TYPE, V4_SECOND_MARK, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             0, 0, 0, 0, 0, 0, 0}));
    const struct {
        std::string file;
        const char *type;
    } cases[] = {
        {samples::path(samples::all[0]), "application/x-plumar-6"},
        {samples::path(samples::all[1]), "application/x-plumar-5"},
        {samples::path(samples::all[2]), "application/x-plumar-4"},
        {samples::path(samples::all[4]), "application/x-plumar-container"},
        {at("CHAP.LIG"), "application/x-plumar-container"},
        {at("WORD.DOC"), "application/msword"}, // the other .doc stays what it was
        {at("LONG.DOC"), "application/x-plumar-6"},
    };
    for (const auto &c : cases) {
        run_result r = shell("XDG_DATA_HOME=" + shell_quoted(at("data")) + " XDG_DATA_DIRS=/usr/share xdg-mime query filetype " +
                             shell_quoted(c.file));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.type) + "\n") << c.file;
    }
}
