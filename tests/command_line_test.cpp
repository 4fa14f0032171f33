// The command line's one description and its short form held to the tables
// they describe: the man page (docs/plumar.1.in, its roff read as man reads
// its option entries) and --help name every option of COMMAND_OPTIONS and
// every form of the form table, and nothing else, and state the figures of
// the constants they stand for. And the command line read into commands.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "formats/walks.h"

namespace {

// What a roff line says once its font changes, quotes and escapes are gone:
// `.BI \-k " KIND" "\fR, \fP\-\-kind=" KIND` is `-k KIND, --kind= KIND`.
std::string plain(const std::string &roff) {
    std::string s = roff;
    if (!s.empty() && s[0] == '.') {
        size_t space = s.find(' ');
        s = space == std::string::npos ? "" : s.substr(space + 1);
    }
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '"') continue;
        if (s[i] == '\\' && i + 1 < s.size()) {
            if (s[i + 1] == 'f' && i + 2 < s.size()) {
                i += 2; // \fB, \fR, \fP, \fI
                continue;
            }
            if (s[i + 1] == '-') {
                out += '-';
                i++;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

struct option_entry {
    char letter = 0;
    std::string value; // the word after the name; empty for none
};

struct man_page {
    std::map<std::string, option_entry> options; // the entries of OPTIONS, by long name
    std::vector<std::string> forms;              // the entries of --to's list
    std::string text;                            // all of it, as plain
};

// The option entries of the OPTIONS section (a .TP at the outer level, its
// next line naming the option), and the forms in the list of --to's entry.
man_page read_man_page() {
    man_page page;
    std::ifstream in(PLUMAR_SOURCE_DIR "/docs/plumar.1.in");
    std::string line, section, last_option;
    int depth = 0;
    bool head_next = false;
    const std::regex long_name("--([a-z][a-z-]*)=? *([A-Z/]+)?"), letter("(^| )-([A-Za-z])( |,|$)");
    while (std::getline(in, line)) {
        page.text += plain(line) + "\n";
        if (line.rfind(".SH ", 0) == 0) {
            section = line.substr(4);
            continue;
        }
        if (section != "OPTIONS") continue;
        if (line.rfind(".RS", 0) == 0) depth++;
        if (line.rfind(".RE", 0) == 0) depth--;
        if (line.rfind(".TP", 0) == 0) {
            head_next = true;
            continue;
        }
        if (!head_next) continue;
        head_next = false;
        std::string head = plain(line);
        if (depth == 0) {
            std::smatch m;
            if (!std::regex_search(head, m, long_name)) continue;
            option_entry e;
            e.value = m[2];
            std::smatch l;
            if (std::regex_search(head, l, letter)) e.letter = l[2].str()[0];
            last_option = m[1];
            page.options[last_option] = e;
        } else if (depth == 1 && last_option == "to") {
            std::stringstream words(head);
            for (std::string w; std::getline(words, w, ',');) {
                w.erase(0, w.find_first_not_of(' '));
                w.erase(w.find_last_not_of(' ') + 1);
                page.forms.push_back(w);
            }
        }
    }
    return page;
}

std::string help_text() {
    char *text = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&text, &length);
    print_help(out);
    fclose(out);
    std::string help(text, length);
    free(text);
    return help;
}

std::vector<std::string> table_forms() {
    std::vector<std::string> names;
    for (const output_form &f : OUTPUT_FORMS) names.push_back(f.name);
    return names;
}

TEST(CommandLineDocs, TheManPageHasEveryOptionAndForm) {
    man_page page = read_man_page();
    std::set<std::string> table;
    for (size_t i = 0; i < COMMAND_OPTION_COUNT; i++) {
        const command_option &o = COMMAND_OPTIONS[i];
        table.insert(o.name);
        SCOPED_TRACE(o.name);
        auto found = page.options.find(o.name);
        ASSERT_NE(found, page.options.end()) << "no entry for --" << o.name;
        EXPECT_EQ(found->second.letter, o.letter());
        EXPECT_EQ(found->second.value, o.value != nullptr ? o.value : "");
    }
    for (const auto &entry : page.options) EXPECT_EQ(table.count(entry.first), 1u) << "--" << entry.first << " is no option";
    EXPECT_EQ(page.forms, table_forms());
    // Every other name --to takes, and every extension -o knows a form by.
    for (const output_form &f : OUTPUT_FORMS) {
        for (const char *a : f.aliases) {
            if (a != nullptr) EXPECT_NE(page.text.find("also\n" + std::string(a)), std::string::npos) << a;
        }
        for (const char *e : f.extensions) {
            if (e != nullptr) EXPECT_NE(page.text.find("\n" + std::string(e)), std::string::npos) << e;
        }
    }
}

TEST(CommandLineDocs, HelpHasEveryOptionAndForm) {
    std::string help = help_text();
    const std::regex head("^  (?:-([A-Za-z]), |    )--([a-z][a-z-]*)(?: ([A-Z/]+))? .*");
    const std::regex form("^ {25}([a-z]+) .*");
    std::map<std::string, option_entry> shown;
    std::vector<std::string> forms;
    std::stringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, head)) {
            option_entry e;
            e.letter = m[1].matched ? m[1].str()[0] : 0;
            e.value = m[3];
            shown[m[2]] = e;
        } else if (std::regex_match(line, m, form)) {
            forms.push_back(m[1]);
        }
    }
    ASSERT_EQ(shown.size(), COMMAND_OPTION_COUNT) << help;
    for (size_t i = 0; i < COMMAND_OPTION_COUNT; i++) {
        const command_option &o = COMMAND_OPTIONS[i];
        SCOPED_TRACE(o.name);
        ASSERT_EQ(shown.count(o.name), 1u);
        EXPECT_EQ(shown[o.name].letter, o.letter());
        EXPECT_EQ(shown[o.name].value, o.value != nullptr ? o.value : "");
    }
    EXPECT_EQ(forms, table_forms());
    for (const output_form &f : OUTPUT_FORMS) {
        for (const char *a : f.aliases) {
            if (a != nullptr) EXPECT_NE(help.find(std::string(a) + " for " + f.name), std::string::npos) << a;
        }
        EXPECT_NE(help.find(f.extensions[0]), std::string::npos) << f.extensions[0];
    }
}

// The figures the two state, each from its constant.
TEST(CommandLineDocs, FiguresAreTheConstants) {
    auto n = [](long long v) { return std::to_string(v); };
    const std::string head = n(static_cast<long long>(SEEKABLE_HEAD));
    const std::string head_shown = head.substr(0, head.size() - 3) + "," + head.substr(head.size() - 3);
    const std::vector<std::string> in_both = {
        "is " + n(V6_LOWEST_VERSION) + " or more",
        "of " + n(V5_LOWEST_VERSION) + " or more",
        "byte 1 is " + n(V4_SECOND_MARK),
        "first " + head_shown + " bytes",
        "at most " + n(MOST_PERCENT_UNUSED) + "% of its bytes",
        "end code " + n(V23_END_CODE),
        "more than " + n(static_cast<long long>(LONGEST_WITHOUT_PARAGRAPH_END)) + " bytes",
    };
    const std::vector<std::string> in_man_page = {
        "first " + n(static_cast<long long>(WEIGHED_BYTES / 1024)) + " KiB",
        "over " + n(static_cast<long long>(LONGEST_WALKED / (1024 * 1024))) + " MiB",
        "than " + n(static_cast<long long>(STREAM_CHUNK / 1024)) + " KiB",
        head_shown + "\nbytes in memory",
    };
    std::string man = read_man_page().text, help = help_text();
    // A figure may stand at a line's end in either: lines are joined for the search.
    auto joined = [](std::string s) {
        for (char &c : s) c = c == '\n' ? ' ' : c;
        std::string one;
        for (char c : s) {
            if (c == ' ' && !one.empty() && one.back() == ' ') continue;
            one += c;
        }
        return one;
    };
    std::string man_joined = joined(man), help_joined = joined(help);
    for (const std::string &said : in_both) {
        EXPECT_NE(man_joined.find(said), std::string::npos) << "man page: " << said;
        EXPECT_NE(help_joined.find(said), std::string::npos) << "help: " << said;
    }
    for (const std::string &said : in_man_page) EXPECT_NE(man_joined.find(joined(said)), std::string::npos) << said;
}

// The command line read into commands, with what the process was started
// with: the command, the form, where the outputs go.
TEST(CommandLine, ReadIntoCommands) {
    const struct {
        std::vector<std::string> args;
        bool terminal;
        int status;
        command_name what;
        const char *form;  // convert: its form
        output_mode mode;
        size_t files;
    } cases[] = {
        {{"a.doc"}, true, 0, command_name::convert, "text", output_mode::standard_output, 1},
        {{"a.doc", "b.doc"}, true, 0, command_name::convert, "text", output_mode::standard_output, 2},
        {{"./list"}, false, 0, command_name::convert, "text", output_mode::standard_output, 1},
        {{"list"}, false, 0, command_name::list, nullptr, output_mode::standard_output, 0},
        {{"convert", "list"}, false, 0, command_name::convert, "raw", output_mode::standard_output, 1},
        {{"convert", "-o", "x.ODT", "a.doc"}, false, 0, command_name::convert, "odt", output_mode::file, 1},
        {{"convert", "-o", "x.odt.bak", "a.doc"}, false, 0, command_name::convert, "raw", output_mode::file, 1},
        {{"-o", "x.bak", "a.doc"}, false, 0, command_name::convert, "text", output_mode::file, 1},
        {{"--to", "htm", "-d", "out", "a", "b"}, true, 0, command_name::convert, "html", output_mode::folder, 2},
        {{"--to", "text", "-o", "x.txt", "a"}, false, 0, command_name::convert, "text", output_mode::file, 1},
        {{"--to", "html", "-o", "x.odt", "a"}, false, 2, command_name::convert, nullptr, output_mode::file, 0},
        {{"convert", "a.doc"}, true, 2, command_name::convert, nullptr, output_mode::file, 0},       // raw to a terminal
        {{"--to", "docx", "a.doc"}, true, 2, command_name::convert, nullptr, output_mode::file, 0}, // binary too
        {{"--to", "docx", "a", "b"}, false, 2, command_name::convert, nullptr, output_mode::file, 0},
        {{"--page", "letter", "a"}, false, 2, command_name::convert, nullptr, output_mode::file, 0}, // not text's
        {{}, false, 2, command_name::convert, nullptr, output_mode::file, 0},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"plumar"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const std::string &a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        command read;
        process_facts facts;
        facts.output_is_terminal = c.terminal;
        ASSERT_EQ(read_command_line(args, facts, &read), c.status);
        if (c.status != 0) continue;
        EXPECT_EQ(read.what, c.what);
        EXPECT_EQ(read.files.size(), c.files);
        if (c.form == nullptr) continue;
        EXPECT_STREQ(read.plan.options.form->name, c.form);
        EXPECT_EQ(read.plan.mode, c.mode);
        // Outputs on standard output come one after another, in one process.
        if (c.mode == output_mode::standard_output) EXPECT_EQ(read.run.workers, 1);
    }
}

} // namespace
