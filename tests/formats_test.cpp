// The source formats against the converters' reference entries, with our
// kernel: each kind's walk stops where its converter stops and says as it
// does whether the document ended itself, and the detection by header takes
// for a kind what that kind's converter takes. And the desktop's MIME package
// (data/plumar-mime.xml) against the detection: its marks and version words
// are the formats'.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/kinds.h"
#include "formats/walks.h"
#include "tests/support/walk_check.h"

namespace {

using bytes = std::vector<unsigned char>;
using walk_check::reference_stop;
using walk_check::shown;
using walk_check::stop;
using walk_check::walk_stop;
using walk_check::walks_differ;

const source_kind every_kind[] = {KIND_V6, KIND_V5, KIND_V4, KIND_V23, KIND_LIG};

bytes read_sample(const std::string &name) {
    std::ifstream f(std::string(PLUMAR_SAMPLES_DIR) + "/" + name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The walk in whole, in chunks of 7 bytes and one byte at a time, weighing
// all, a start or nothing, against the reference entry, and against itself
// byte by byte.
void expect_walk_stops_as_converter(source_kind kind, const bytes &d, const std::string &what) {
    stop want = reference_stop(kind, d.data(), d.size());
    for (size_t chunk : {d.size(), size_t{7}, size_t{1}}) {
        for (uint64_t weighed : {uint64_t{WEIGHED_BYTES}, uint64_t{20}, uint64_t{0}}) {
            std::string where = what + " as " + kinds[kind].short_name + ", chunks of " + std::to_string(chunk) +
                                ", weighing " + std::to_string(weighed);
            stop got = walk_stop(kind, d.data(), d.size(), chunk, weighed);
            ASSERT_TRUE(got == want) << where << ": the walk " << shown(got) << ", the converter " << shown(want);
            ASSERT_EQ(walks_differ(kind, d.data(), d.size(), chunk, weighed), "") << where;
        }
    }
}

bytes v56_document(const bytes &body, int version) {
    bytes d = {1, 4, 0, 0, 0, static_cast<unsigned char>(version & 0xFF), static_cast<unsigned char>(version >> 8)};
    for (unsigned char b : body) d.push_back(b);
    return d;
}

TEST(Walks, EveryPrefixOfEverySampleStopsWhereItsConverterStops) {
    for (const char *sample : {"report-v6.doc", "memo-v5.doc", "letter-v4.doc", "notes-v23.bat", "chapters-v23.lig"}) {
        bytes whole = read_sample(sample);
        ASSERT_FALSE(whole.empty()) << sample;
        for (size_t length = 0; length <= whole.size(); length++) {
            bytes d(whole.begin(), whole.begin() + static_cast<long>(length));
            for (source_kind kind : every_kind) {
                expect_walk_stops_as_converter(kind, d, std::string(sample) + " cut at " + std::to_string(length));
            }
        }
    }
}

// Where a document's end hides: the end code or a 0 as a code's operand, in
// a ruler line or an embedded code, a body that starts beyond the file or
// inside the header.
TEST(Walks, EndCodesThatAreNotEndCodes) {
    const struct {
        source_kind kind;
        bytes d;
    } cases[] = {
        {KIND_V23, {'A', 13, 26, 'B'}},                      // the byte dropped after a paragraph end
        {KIND_V23, {'A', 13, 10, 26}},                       // a paragraph end, then the end
        {KIND_V23, {'A', 141, 26, 26, ' ', 'B', 26}},        // a soft line end's two bytes
        {KIND_V23, {27, 26, 'B'}},                           // an escape code's code byte
        {KIND_V23, {'#', 26, '#', 'B'}},                     // inside an embedded code
        {KIND_V23, {2, 26, 26, '!', 26, 13, 26, 26, 'B'}},   // inside a ruler line
        {KIND_LIG, {'A', 10, 26, 'B'}},                      // a line break's byte
        {KIND_LIG, {'A', 13, 10, 26, 'B'}},                  // a paragraph end's two bytes
        {KIND_LIG, {169, 26, 26, 'B', 26}},                  // a colon escape's two bytes
        {KIND_LIG, {2, 39, 26, 26, 26, 13, 26, 26, 'B'}},    // inside a ruler line
        {KIND_LIG, {2, 26, 'B'}},                            // a secondary-margin mark: the 26 is read again
        {KIND_V6, v56_document({10, 0, 0, 6, 0, 24, 0, 0, 27, 0, 'A', 0, 0, 0, 0}, 600)}, // operands 0 in a run
        {KIND_V6, v56_document({3, 2, 0, 0, 0, 0, 0, 0}, 600)},  // a skipped block holding 0s
        {KIND_V6, v56_document({20, 0, 0, 10, 0, 0, 'A', 0}, 600)}, // a block of type 20 is its type and length
        {KIND_V6, v56_document({0, 0}, 600)},                 // an end block without its whole length
        {KIND_V6, {1, 0, 0, 0, 0, 0, 2, 0, 0, 0}},            // first block length 0: the body starts at 3
        {KIND_V6, {1, 2, 1, 0, 0, 0, 2, 0, 0, 0}},            // the body starts beyond the file
        {KIND_V4, {1}},                                       // and the version 4 body too
    };
    for (const auto &c : cases) {
        std::string what;
        for (unsigned char b : c.d) what += std::to_string(b) + " ";
        expect_walk_stops_as_converter(c.kind, c.d, what);
    }
}

// Documents of the kinds' own codes, their operands and the end codes, in
// every order.
TEST(Walks, DocumentsOfCodesStopWhereTheirConvertersStop) {
    const unsigned char common[] = {0, 2, 10, 12, 13, 25, 26, 27, 30, 32, 35, 39, 92, 141, 169, 230, 'A', '!', 255};
    std::mt19937 random(2323);
    for (int i = 0; i < 4000; i++) {
        bytes body(random() % 64);
        for (unsigned char &b : body) b = random() % 4 == 0 ? static_cast<unsigned char>(random()) : common[random() % sizeof common];
        for (source_kind kind : every_kind) {
            bytes d = kind == KIND_V6 || kind == KIND_V5 ? v56_document(body, kind == KIND_V6 ? 600 : 500) : body;
            if (kind == KIND_V4) d.insert(d.begin(), {V4_FIRST_MARK, V4_SECOND_MARK});
            expect_walk_stops_as_converter(kind, d, "document " + std::to_string(i));
        }
    }
}

// Runs of text long enough for the walks to pass over them sixteen bytes at
// a time, with codes among them, text that is plain until it is not, and
// text runs closed within and across chunks.
TEST(Walks, TextThatTheWalksPassOver) {
    const unsigned char codes[] = {9, 10, 13, 2, 26, 27, 35, 141, 169, 230, 0, 6, 16, 30, 255};
    std::mt19937 random(16);
    for (int i = 0; i < 600; i++) {
        bytes body(random() % 300);
        for (unsigned char &b : body) {
            b = random() % 12 == 0 ? codes[random() % sizeof codes] : static_cast<unsigned char>('a' + random() % 26);
        }
        for (source_kind kind : every_kind) {
            bytes d = kind == KIND_V6 || kind == KIND_V5 ? v56_document({10, 0, 0}, 600) : bytes();
            for (unsigned char b : body) d.push_back(b);
            expect_walk_stops_as_converter(kind, d, "text " + std::to_string(i));
        }
    }
}

// The detection takes a document for version 6, 5 or 4 only when that
// kind's converter takes its header and no kind tested before it does, and
// leaves to version 2/3 only what none of the three takes.
TEST(Detection, TakesForAKindWhatItsConverterTakes) {
    std::vector<bytes> heads;
    for (int word : {0, 1, -1, V5_LOWEST_VERSION - 1, V5_LOWEST_VERSION, V6_LOWEST_VERSION - 1, V6_LOWEST_VERSION,
                     32767, -32768}) {
        for (int first : {0, V56_FIRST_BLOCK_TYPE, 7}) {
            for (int second : {0, 4, V4_SECOND_MARK}) {
                bytes h = {static_cast<unsigned char>(first), static_cast<unsigned char>(second), 0, 0, 0,
                           static_cast<unsigned char>(word & 0xFF), static_cast<unsigned char>((word >> 8) & 0xFF), 0};
                for (size_t length = 0; length <= h.size(); length++) heads.emplace_back(h.begin(), h.begin() + static_cast<long>(length));
            }
        }
    }
    std::mt19937 random(56);
    for (int i = 0; i < 500; i++) {
        bytes h(8);
        for (unsigned char &b : h) b = static_cast<unsigned char>(random());
        h[0] = random() % 2 == 0 ? 1 : h[0];
        heads.push_back(h);
    }
    for (const bytes &h : heads) {
        bool taken[KIND_COUNT] = {};
        for (source_kind kind : {KIND_V6, KIND_V5, KIND_V4}) {
            taken[kind] = reference_stop(kind, h.data(), h.size()).taken;
        }
        const kind_info *k = detect_kind(h.data(), h.size(), "").kind;
        std::string what = std::to_string(h.size()) + " bytes from " + std::to_string(h.empty() ? -1 : h[0]);
        switch (k->id) {
        case KIND_V6: EXPECT_TRUE(taken[KIND_V6]) << what; break;
        case KIND_V5: EXPECT_TRUE(taken[KIND_V5] && !taken[KIND_V6]) << what; break;
        case KIND_V4: EXPECT_TRUE(taken[KIND_V4] && !taken[KIND_V5] && !taken[KIND_V6]) << what; break;
        default: EXPECT_TRUE(!taken[KIND_V4] && !taken[KIND_V5] && !taken[KIND_V6]) << what; break;
        }
    }
}

// The shared MIME database's magic, as much of it as the package uses: a
// match of a byte or a little-endian 16-bit word at an offset, equal to a
// value under a mask, holding when one of its inner matches holds (or it has
// none); a magic block holds when one of its matches does, and the database
// takes the type of the block of highest priority that holds.
struct mime_match {
    std::string type;
    size_t offset = 0;
    unsigned value = 0, mask = 0xFFFF;
    std::vector<mime_match> inner;

    bool holds(const bytes &head) const {
        size_t width = type == "byte" ? 1 : 2;
        if (head.size() < offset + width) return false;
        unsigned got = width == 1 ? head[offset] : head[offset] | static_cast<unsigned>(head[offset + 1]) << 8;
        if ((got & mask) != (value & mask)) return false;
        for (const mime_match &m : inner) {
            if (m.holds(head)) return true;
        }
        return inner.empty();
    }
};

struct mime_magic {
    std::string mime_type;
    int priority;
    std::vector<mime_match> matches;
};

struct mime_package {
    std::vector<mime_magic> magic;
    std::vector<std::pair<std::string, std::string>> globs; // type, pattern
};

std::string attribute(const std::string &tag, const std::string &name) {
    std::smatch m;
    if (!std::regex_search(tag, m, std::regex(" " + name + "=\"([^\"]*)\""))) return "";
    return m[1];
}

mime_package read_mime_package() {
    std::ifstream f(std::string(PLUMAR_DATA_DIR) + "/plumar-mime.xml");
    std::string xml((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    xml = std::regex_replace(xml, std::regex("<!--[^]*?-->"), "");
    mime_package p;
    std::string type;
    std::vector<mime_match *> open; // the matches the next one stands inside
    const std::regex tag("<(/?)([a-z-]+)([^>]*?)(/?)>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::smatch &t = *it;
        std::string name = t[2], attributes = t[3];
        bool closing = t[1] == "/", empty = t[4] == "/";
        if (name == "mime-type" && !closing) type = attribute(attributes, "type");
        if (name == "glob") p.globs.emplace_back(type, attribute(attributes, "pattern"));
        if (name == "magic" && !closing) p.magic.push_back({type, atoi(attribute(attributes, "priority").c_str()), {}});
        if (name != "match") continue;
        if (closing) {
            open.pop_back();
            continue;
        }
        mime_match m;
        m.type = attribute(attributes, "type");
        m.offset = strtoul(attribute(attributes, "offset").c_str(), nullptr, 0);
        m.value = static_cast<unsigned>(strtoul(attribute(attributes, "value").c_str(), nullptr, 0));
        std::string mask = attribute(attributes, "mask");
        m.mask = mask.empty() ? 0xFFFFu : static_cast<unsigned>(strtoul(mask.c_str(), nullptr, 0));
        std::vector<mime_match> &into = open.empty() ? p.magic.back().matches : open.back()->inner;
        into.push_back(m);
        if (!empty) open.push_back(&into.back());
    }
    return p;
}

// The type the database gives a file starting with `head`: "" when no magic
// holds, "ambiguous" when two types hold at the highest priority.
std::string mime_type_of(const mime_package &p, const bytes &head) {
    std::string found;
    int best = -1;
    for (const mime_magic &m : p.magic) {
        bool holds = false;
        for (const mime_match &match : m.matches) holds = holds || match.holds(head);
        if (!holds || m.priority < best) continue;
        found = m.priority == best && found != m.mime_type ? "ambiguous" : m.mime_type;
        best = m.priority;
    }
    return found;
}

// Every version word after each mark the detection looks at: the database
// types a file as the detection takes it, and its container files by the
// name the detection knows them by.
TEST(DesktopFiles, TheMimePackageTypesAsTheDetectionTakes) {
    const mime_package package = read_mime_package();
    const char *types[KIND_COUNT] = {"application/x-plumar-6", "application/x-plumar-5", "application/x-plumar-4",
                                     "", ""}; // version 2/3 documents have no marks
    for (int first : {0, V4_FIRST_MARK, V4_SECOND_MARK, 255}) {
        for (int second : {0, 4, V4_SECOND_MARK, 255}) {
            for (unsigned word = 0; word <= 0xFFFF; word++) {
                bytes head = {static_cast<unsigned char>(first), static_cast<unsigned char>(second), 0, 0, 0,
                              static_cast<unsigned char>(word & 0xFF), static_cast<unsigned char>(word >> 8), 0};
                const kind_info *k = detect_kind(head.data(), head.size(), "LETTER.DOC").kind;
                ASSERT_EQ(mime_type_of(package, head), types[k->id])
                    << "bytes 0 and 1: " << first << ", " << second << "; version word " << word;
            }
        }
    }
    std::string lig = "*";
    for (const char *c = LIG_NAME_END; *c != '\0'; c++) lig += static_cast<char>(tolower(*c));
    EXPECT_NE(std::find(package.globs.begin(), package.globs.end(), std::make_pair(std::string("application/x-plumar-container"), lig)),
              package.globs.end());
}

// The desktop entry that opens the documents in LibreOffice, and the
// extension's document types, name the MIME package's types, each once.
TEST(DesktopFiles, LibreOfficeTakesTheMimePackagesTypes) {
    const mime_package package = read_mime_package();
    std::set<std::string> types;
    for (const mime_magic &m : package.magic) types.insert(m.mime_type);
    for (const auto &glob : package.globs) types.insert(glob.first);
    auto text_of = [](const std::string &path) {
        std::ifstream f(path);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    const std::string desktop = text_of(std::string(PLUMAR_DATA_DIR) + "/plumar-libreoffice.desktop");
    std::smatch line;
    ASSERT_TRUE(std::regex_search(desktop, line, std::regex("\nMimeType=([^\n]*)\n")));
    std::multiset<std::string> listed;
    std::stringstream entries(line[1]);
    for (std::string t; std::getline(entries, t, ';');) listed.insert(t);
    EXPECT_EQ(listed, std::multiset<std::string>(types.begin(), types.end()));

    const std::string xcu = text_of(PLUMAR_OFFICE_TYPES);
    std::multiset<std::string> typed;
    const std::regex media("\"MediaType\"><value>([^<]+)</value>");
    for (auto it = std::sregex_iterator(xcu.begin(), xcu.end(), media); it != std::sregex_iterator(); ++it)
        typed.insert((*it)[1]);
    EXPECT_EQ(typed, std::multiset<std::string>(types.begin(), types.end()));
}

} // namespace
