// The page that says what the stream's codes are (docs/stream.md) against the
// header that the frame, the kernel and the reader build them from: a code
// changed in one and not the other fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "stream/codes.h"

namespace {

// Parses the page anew for each test into its whole text and its tables, then holds both against
// STREAM_CODES, ATTRIBUTE_LETTERS and the START_ constants. read_page() files rows under their
// heading, and the tests fetch them by that heading's exact words. For the codes, code_named()
// finds the header entry of a row and expect_bytes() compares its byte column. That goes from page
// to header; the count of matched rows covers the other direction.
struct page {
    std::map<std::string, std::vector<std::vector<std::string>>> tables; // by heading, rows of cells
    std::string text;
};

// Cuts spaces only; tabs stay. A blank cell returns early because substr would throw on npos.
std::string trimmed(const std::string &s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The rows of every table under each "## " heading, header and rule left out.
page read_page() {
    page p;
    // A page that cannot be opened yields no lines, so the tables stay empty and the first test
    // stops at its assertions.
    std::ifstream in(PLUMAR_SOURCE_DIR "/docs/stream.md");
    std::string line, heading;
    bool past_rule = false;
    while (std::getline(in, line)) {
        p.text += line + "\n";
        if (line.rfind("## ", 0) == 0) {
            heading = line.substr(3);
            continue;
        }
        if (line.empty() || line[0] != '|') {
            // Whatever is not a table line ends the table, so the next table's header row is
            // skipped until its own rule. Two tables under one heading share one list of rows.
            past_rule = false;
            continue;
        }
        if (line.rfind("|---", 0) == 0) {
            past_rule = true;
            continue;
        }
        if (!past_rule) continue;
        std::vector<std::string> cells;
        // Dropping the leading bar avoids an empty first cell: "| a | b |" gives a and b, and the
        // closing bar adds none.
        std::stringstream cut(line.substr(1));
        for (std::string cell; std::getline(cut, cell, '|');) cells.push_back(trimmed(cell));
        p.tables[heading].push_back(cells);
    }
    return p;
}

const stream_code *code_named(const std::string &name) {
    for (const stream_code &c : STREAM_CODES)
        if (name == c.name) return &c;
    return nullptr;
}

// "92 65 (`A`) k" -> 92, 65 and one operand; a name in brackets is the
// letter's, not a byte.
void expect_bytes(const std::string &bytes, const stream_code &c) {
    std::vector<std::string> tokens;
    std::stringstream cut(bytes);
    for (std::string t; cut >> t;)
        if (t[0] != '(') tokens.push_back(t);
    // An ASSERT leaves only this helper; the calling test goes on with its next row.
    ASSERT_FALSE(tokens.empty()) << c.name;
    EXPECT_EQ(std::to_string(c.first), tokens[0]) << c.name;
    size_t fixed = c.second < 0 ? 1 : 2;
    if (c.second >= 0) {
        // Also keeps the subtraction below from wrapping. For the example above, three tokens less
        // two fixed ones leave one operand.
        ASSERT_GE(tokens.size(), 2u) << c.name;
        EXPECT_EQ(std::to_string(c.second), tokens[1]) << c.name;
    }
    EXPECT_EQ(static_cast<size_t>(c.operands), tokens.size() - fixed) << c.name << ": " << bytes;
}

TEST(StreamPage, ListsEveryCodeAsTheHeaderHasIt) {
    page p = read_page();
    // A missing heading gives an empty list here, which the assertions below report. The first
    // reference survives the second lookup, since inserting into a map moves no entries.
    const auto &module_rows = p.tables["The module's codes"];
    const auto &kernel_rows = p.tables["The kernel's codes"];
    ASSERT_FALSE(module_rows.empty());
    ASSERT_FALSE(kernel_rows.empty());
    size_t listed = 0;
    for (const auto *rows : {&module_rows, &kernel_rows}) {
        bool kernel = rows == &kernel_rows;
        for (const auto &row : *rows) {
            if (row.size() < 4) continue; // the attribute letters' table

            const stream_code *c = code_named(row[0]);
            ASSERT_NE(nullptr, c) << "the page's code \"" << row[0] << "\" is not in stream/codes.h";
            EXPECT_EQ(kernel, c->kernel) << c->name;
            expect_bytes(row[1], *c);
            if (kernel) {
                EXPECT_EQ(std::to_string(c->operands), row[2]) << c->name;
            }
            listed++;
        }
    }
    EXPECT_EQ(sizeof STREAM_CODES / sizeof STREAM_CODES[0], listed) << "a code of stream/codes.h the page lacks";
    for (const stream_code &c : STREAM_CODES)
        if (c.second >= 0) {
            EXPECT_EQ(c.operands, escape_operands(c.second)) << c.name;
        }
    EXPECT_EQ(-1, escape_operands('Z'));
}

TEST(StreamPage, ListsTheAttributeLettersInTheHeadersOrder) {
    page p = read_page();
    const auto &rows = p.tables["The kernel's codes"];
    std::string page_letters, header_letters;
    // The letter is the middle of a three-character cell, a backtick on each side. Appending in
    // page order makes the comparison check the order too.
    for (const auto &row : rows)
        if (row.size() == 2 && row[0].size() == 3 && row[0][0] == '`') page_letters += row[0][1];
    for (const attribute_letter &a : ATTRIBUTE_LETTERS) header_letters += a.letter;
    EXPECT_EQ(header_letters, page_letters);
}

TEST(StreamPage, SaysTheStartingStateTheHeaderHas) {
    page p = read_page();
    // Looked for anywhere in the text, line ends included, so a phrase wrapped over two lines is
    // not found.
    for (const std::string &said : {"size " + std::to_string(START_SIZE), "left margin " + std::to_string(START_LEFT_MARGIN),
                                    "right margin " + std::to_string(START_RIGHT_MARGIN),
                                    "(" + std::to_string(START_TAB_INTERVAL) + " columns)"})
        EXPECT_NE(std::string::npos, p.text.find(said)) << said;
}

} // namespace
