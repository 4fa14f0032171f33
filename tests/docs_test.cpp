// The documents held to what they describe: the table of Debian packages in
// docs/testing.md to the lists that ./run-tests and ./convert-samples
// install, the README's table of forms to the form table, and every relative link of the Markdown documents to a file that
// exists, and to a heading of it where the link names one.
#include <gtest/gtest.h>

#include <ctype.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "writers/forms.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines_of(const fs::path &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The packages a script asks scripts/install-packages for: the words after
// `scripts/install-packages CALLER`, over the lines its backslashes join.
std::vector<std::string> packages_of_script(const std::string &script) {
    const std::string call = "scripts/install-packages " + script + " ";
    std::string joined;
    bool in_call = false;
    for (const std::string &line : lines_of(fs::path(PLUMAR_SOURCE_DIR) / script)) {
        if (!in_call && line.rfind(call, 0) != 0) continue;
        in_call = true;
        bool continued = !line.empty() && line.back() == '\\';
        joined += " " + (continued ? line.substr(0, line.size() - 1) : line);
        if (!continued) break;
    }
    std::stringstream words(joined.substr(joined.find(call) + call.size()));
    std::vector<std::string> packages;
    for (std::string w; words >> w;) packages.push_back(w);
    return packages;
}

struct package_row {
    std::string name;
    bool for_samples; // marked as needed by ./convert-samples too
};

// The rows of the table under "## Packages" in docs/testing.md.
std::vector<package_row> package_table() {
    std::vector<package_row> rows;
    bool in_section = false;
    const std::regex row("^\\| `([^`]+)` \\| ([^|]*) \\|.*");
    for (const std::string &line : lines_of(fs::path(PLUMAR_SOURCE_DIR) / "docs" / "testing.md")) {
        if (line.rfind("## ", 0) == 0) in_section = line == "## Packages";
        std::smatch m;
        if (in_section && std::regex_match(line, m, row)) {
            rows.push_back({m[1], m[2].str().find("`./convert-samples`") != std::string::npos});
        }
    }
    return rows;
}

TEST(DocsPackages, TheTableIsTheScriptsLists) {
    std::vector<std::string> all, samples;
    for (const package_row &r : package_table()) {
        all.push_back(r.name);
        if (r.for_samples) samples.push_back(r.name);
    }
    const std::vector<std::string> run_tests = packages_of_script("run-tests");
    ASSERT_FALSE(run_tests.empty());
    EXPECT_EQ(all, run_tests) << "docs/testing.md's packages, in the order ./run-tests lists them";
    EXPECT_EQ(samples, packages_of_script("convert-samples")) << "the rows marked for ./convert-samples";
}

// The README's table of forms: a row per form, in the table's order, with
// its name, the extension -d gives and its summary.
TEST(DocsForms, TheReadmeTableIsTheFormTable) {
    std::vector<std::string> rows, table;
    const std::regex row("^\\| `([a-z]+)` \\| `(\\.[a-z]+)` \\| (.*) \\|$");
    for (const std::string &line : lines_of(fs::path(PLUMAR_SOURCE_DIR) / "README.md")) {
        std::smatch m;
        if (std::regex_match(line, m, row)) rows.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
    }
    for (const output_form &f : OUTPUT_FORMS) table.push_back(std::string(f.name) + " " + f.extensions[0] + " " + f.summary);
    EXPECT_EQ(rows, table);
}

// A heading as a link names it: in lower case, its letters, digits, hyphens
// and underscores kept, each space a hyphen, the rest dropped.
std::string anchor_of(const std::string &heading) {
    std::string a;
    for (char c : heading) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == ' ') {
            a += '-';
        } else if (isalnum(u) || c == '-' || c == '_' || u >= 0x80) {
            a += static_cast<char>(tolower(u));
        }
    }
    return a;
}

std::set<std::string> anchors_of(const fs::path &document) {
    std::set<std::string> anchors;
    bool fenced = false;
    for (const std::string &line : lines_of(document)) {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        if (fenced || line.empty() || line[0] != '#') continue;
        size_t text = line.find_first_not_of('#');
        if (text == std::string::npos || line[text] != ' ') continue;
        anchors.insert(anchor_of(line.substr(text + 1)));
    }
    return anchors;
}

std::vector<fs::path> markdown_documents() {
    const fs::path root(PLUMAR_SOURCE_DIR);
    std::vector<fs::path> documents = {root / "README.md"};
    for (const char *folder : {"docs", "fuzz", "samples"}) {
        for (const auto &e : fs::directory_iterator(root / folder)) {
            if (e.path().extension() == ".md") documents.push_back(e.path());
        }
    }
    return documents;
}

TEST(DocsLinks, EveryRelativeLinkLeadsSomewhere) {
    const std::regex link("\\]\\(([^)\\s]+)\\)");
    const std::regex other_scheme("^[a-z][a-z0-9+.-]*:");
    size_t followed = 0;
    for (const fs::path &document : markdown_documents()) {
        bool fenced = false;
        for (const std::string &line : lines_of(document)) {
            if (line.rfind("```", 0) == 0) fenced = !fenced;
            if (fenced) continue;
            for (std::sregex_iterator m(line.begin(), line.end(), link), end; m != end; ++m) {
                const std::string target = (*m)[1];
                if (std::regex_search(target, other_scheme)) continue;
                followed++;
                const size_t hash = target.find('#');
                const std::string file = target.substr(0, hash);
                const fs::path to = file.empty() ? document : document.parent_path() / file;
                SCOPED_TRACE(document.string() + ": " + target);
                if (!fs::exists(to)) {
                    ADD_FAILURE() << "no such file";
                    continue;
                }
                if (hash == std::string::npos) continue;
                EXPECT_EQ(anchors_of(to).count(target.substr(hash + 1)), 1u) << "no such heading";
            }
        }
    }
    EXPECT_GT(followed, 0u);
}

} // namespace
