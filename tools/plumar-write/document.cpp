// document.cpp - reads a description and writes the bytes of its document.
//
// Each document kind has its own codes for the same things: a paragraph end
// is 10 in a version 5/6 text run, 10 0 in version 4, 13 and a dropped byte
// in version 2/3. The description names the things; this file knows the
// codes. Where a kind has no code for a thing (no centring in version 6, no
// page break in version 4), the description is refused at that line, so that
// every document written converts to what its description says. The kinds'
// headers, end codes, text bytes and how many bytes follow each code are the
// source formats' (formats/).
//
// Text is UTF-8 in the description and code page 850 in the document, the
// code page our kernel reads documents in: a character goes in as the byte
// that the kernel's own table (ledra/charsets.cpp) gives it. A character
// whose byte is a code in the kind, not text, is refused.
#include "tools/plumar-write/document.h"

#include <stdlib.h>

#include <map>
#include <sstream>

#include "host/host.h"
#include "ledra/charsets.h"

namespace {

const int ESC = 27;

const int32_t DEFAULT_VERSION_V6 = 600;
const int32_t DEFAULT_VERSION_V5 = 500;
static_assert(DEFAULT_VERSION_V6 >= V6_LOWEST_VERSION && DEFAULT_VERSION_V5 >= V5_LOWEST_VERSION &&
                  DEFAULT_VERSION_V5 < V6_LOWEST_VERSION,
              "each default version word is one of its version");

// The bytes that are text in a kind, the space and the backslash apart
// (every kind takes those two as they are).
bool is_text(source_kind kind, int b) { return kinds[kind].body->role(b) == ROLE_TEXT; }

bool is_v5_v6(source_kind kind) { return kind == KIND_V6 || kind == KIND_V5; }
bool is_v23(source_kind kind) { return kind == KIND_V23 || kind == KIND_LIG; }

// A code followed by its operand bytes: `fill`, then 0 for the rest.
byte_string with_operands(source_kind kind, int code, const byte_string &fill) {
    byte_string bytes = {static_cast<unsigned char>(code)};
    int n = kinds[kind].body->operands(code);
    for (int i = 0; i < n; i++) bytes.push_back(static_cast<size_t>(i) < fill.size() ? fill[static_cast<size_t>(i)] : 0);
    return bytes;
}

// The source byte of each character, from the kernel's table: an entry is a
// Windows-1252 byte, or a UTF-16 code when its high byte is set.
const std::map<uint32_t, int> &byte_of_character() {
    static const std::map<uint32_t, int> table = [] {
        std::map<uint32_t, int> m;
        for (int b = 255; b >= 1; b--) {
            if (b == 92) continue; // the backslash is a code in every kind
            uint16_t entry = charset_850[b];
            uint32_t c = (entry >> 8) != 0 ? entry : cp1252_to_unicode(static_cast<unsigned char>(entry));
            m[c] = b; // the lowest byte wins where two share a character
        }
        m[' '] = ' ';
        m['\\'] = '\\';
        return m;
    }();
    return table;
}

// Codes in braces that stand for the same bytes wherever they are allowed.
// An empty list: the kind has no such code.
struct inline_code {
    const char *name;
    byte_string v5_v6, v4, v23, lig;
};

const inline_code inline_codes[] = {
    {"b", {ESC, '('}, {ESC, '('}, {ESC, '('}, {ESC, '('}},
    {"/b", {ESC, ')'}, {ESC, ')'}, {ESC, ')'}, {ESC, ')'}},
    {"i", {ESC, '5'}, {ESC, '5'}, {}, {}},
    {"/i", {ESC, '6'}, {ESC, '6'}, {}, {}},
    {"u", {ESC, '0'}, {ESC, '0'}, {ESC, '0'}, {ESC, '0'}},
    {"/u", {ESC, '1'}, {ESC, '1'}, {ESC, '1'}, {ESC, '1'}},
    {"sup", {ESC, '3'}, {ESC, '3'}, {}, {}},
    {"/sup", {ESC, '4'}, {ESC, '4'}, {}, {}},
    {"sub", {ESC, '2'}, {ESC, '2'}, {}, {}},
    {"/sub", {ESC, '4'}, {ESC, '4'}, {}, {}},
    {"caps", {ESC, '8'}, {}, {}, {}},
    {"/caps", {ESC, '9'}, {}, {}, {}},
    {"smallcaps", {ESC, '7'}, {}, {}, {}},
    {"/smallcaps", {ESC, '9'}, {}, {}, {}},
    {"relief", {ESC, '*'}, {}, {}, {}},
    {"/relief", {ESC, '+'}, {}, {}, {}},
    {"shadow", {ESC, '#'}, {}, {}, {}},
    {"/shadow", {ESC, '!'}, {}, {}, {}},
    {"center", {}, {ESC, '"'}, {}, {}},
    {"/center", {}, {ESC, '\''}, {}, {}},
    {"tab", {}, {9}, {ESC, '8'}, {ESC, '8'}},
    {"page", {12}, {}, {25}, {25}},
    {"hyphen", {170}, {}, {}, {}},
    {"margin2", {}, {}, {}, {2}},
};

const byte_string &bytes_in(const inline_code &code, source_kind kind) {
    switch (kind) {
    case KIND_V6:
    case KIND_V5: return code.v5_v6;
    case KIND_V4: return code.v4;
    case KIND_V23: return code.v23;
    case KIND_LIG: return code.lig;
    case KIND_COUNT: break;
    }
    return code.v4;
}

// The size code's operand: 1 to 5 stand for the common sizes, so those five
// sizes cannot be written as themselves.
int size_operand(int size) {
    switch (size) {
    case 12: return 1;
    case 10: return 2;
    case 8: return 3;
    case 7: return 4;
    case 6: return 5;
    default: return size >= 1 && size <= 5 ? -1 : size;
    }
}

bool parse_number(const std::string &text, long low, long high, long *value) {
    if (text.empty()) return false;
    char *end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < low || v > high) return false;
    *value = v;
    return true;
}

std::string trim(const std::string &s) {
    size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

class builder {
  public:
    builder(const source_kind *kind_given) {
        if (kind_given != nullptr) {
            doc_.kind = *kind_given;
            kind_fixed_ = true;
            kind_known_ = true;
        }
    }

    void line(int number, std::string text) {
        line_ = number;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (trim(text).empty()) {
            end_paragraph();
        } else if (text[0] == '#') {
            // a comment
        } else if (text[0] == '.') {
            end_paragraph();
            directive(text.substr(1));
        } else {
            text_line(text);
        }
    }

    document finish() {
        end_paragraph();
        if (!kind_known_) fail("no kind: give a .kind line or --kind");
        if (doc_.version == 0 && !version_given_) {
            doc_.version = doc_.kind == KIND_V5 ? DEFAULT_VERSION_V5 : DEFAULT_VERSION_V6;
        }
        return doc_;
    }

  private:
    document doc_;
    bool kind_fixed_ = false; // given on the command line: .kind lines are ignored
    bool kind_known_ = false;
    bool version_given_ = false;
    bool content_ = false;
    bool in_paragraph_ = false;
    bool after_margin2_ = false;
    byte_string run_; // versions 5 and 6: the text run of the open paragraph
    int line_ = 0;

    [[noreturn]] void fail(const std::string &what) const { throw description_error(line_, what); }

    source_kind kind() {
        if (!kind_known_) fail("the kind comes first: a .kind line or --kind");
        content_ = true;
        return doc_.kind;
    }

    void emit(int b) {
        if (after_margin2_ && b == '\'') {
            fail("a secondary margin mark followed by ' would open a ruler line");
        }
        after_margin2_ = false;
        unsigned char byte = static_cast<unsigned char>(b);
        if (is_v5_v6(doc_.kind) && in_paragraph_) {
            run_.push_back(byte);
        } else {
            doc_.body.push_back(byte);
        }
    }

    void emit(const byte_string &bytes) {
        for (unsigned char b : bytes) emit(b);
    }

    // Versions 5 and 6: a text block holding one run, closed by 0. The
    // converters find the run's end by its 0, not by the block's length.
    void text_block(const byte_string &run) {
        size_t length = run.size() + 1;
        if (length > 0xFFFF) length = 0xFFFF;
        doc_.body.push_back(V56_TEXT_BLOCK);
        doc_.body.push_back(static_cast<unsigned char>(length & 0xFF));
        doc_.body.push_back(static_cast<unsigned char>(length >> 8));
        doc_.body.insert(doc_.body.end(), run.begin(), run.end());
        doc_.body.push_back(V56_RUN_END);
    }

    void start_paragraph() {
        in_paragraph_ = true;
        run_.clear();
    }

    void end_paragraph() {
        if (!in_paragraph_) return;
        switch (doc_.kind) {
        case KIND_V6:
        case KIND_V5:
            run_.push_back(10);
            text_block(run_);
            run_.clear();
            break;
        case KIND_V4: emit(with_operands(KIND_V4, 10, {0})); break;
        case KIND_V23: // 13 and the bytes dropped after it: a DOS line end
        case KIND_LIG: emit(with_operands(doc_.kind, V23_PARAGRAPH_END, {10})); break;
        case KIND_COUNT: break;
        }
        in_paragraph_ = false;
    }

    // The line end inside a paragraph, where the next line starts.
    void soft_line_end() {
        switch (doc_.kind) {
        case KIND_V6:
        case KIND_V5: emit(' '); break;                          // no line ends: the text runs on
        case KIND_V4: emit(with_operands(KIND_V4, 30, {})); break;
        case KIND_V23: emit(with_operands(KIND_V23, 141, {10})); break; // and the bytes dropped after it
        case KIND_LIG: emit(with_operands(KIND_LIG, 10, {})); break;     // a line break
        case KIND_COUNT: break;
        }
    }

    void directive(const std::string &text) {
        size_t space = text.find(' ');
        std::string name = text.substr(0, space);
        std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
        if (name == "kind") {
            source_kind k;
            if (!kind_from_name(trim(rest), &k)) fail("unknown kind '" + trim(rest) + "' (v6, v5, v4, v23 or lig)");
            if (kind_fixed_) return;
            if (content_) fail(".kind must come before the content");
            doc_.kind = k;
            kind_known_ = true;
        } else if (name == "version") {
            long v;
            if (!is_v5_v6(kind())) fail(".version: only version 5 and 6 documents have a version word");
            if (!parse_number(trim(rest), -32768, 65535, &v)) fail(".version: a number from -32768 to 65535");
            doc_.version = static_cast<int32_t>(v & 0xFFFF);
            version_given_ = true;
        } else if (name == "ruler") {
            ruler(rest);
        } else if (name == "page") {
            source_kind k = kind();
            if (k == KIND_V4) fail(".page: version 4 documents have no page break");
            if (is_v5_v6(k)) {
                text_block({12});
            } else {
                emit(25);
            }
        } else if (name == "block") {
            if (!is_v5_v6(kind())) fail(".block: only version 5 and 6 documents have blocks");
            std::istringstream fields(rest);
            std::string type_text, length_text;
            fields >> type_text >> length_text;
            long type, length;
            if (!parse_number(type_text, 1, 15, &type) || type == 10) {
                fail(".block: a type from 1 to 9 or 11 to 15 (blocks skipped by their length)");
            }
            if (!parse_number(length_text, 0, 0xFFFF, &length)) fail(".block: a length from 0 to 65535");
            emit(static_cast<int>(type));
            emit(static_cast<int>(length & 0xFF));
            emit(static_cast<int>(length >> 8));
            for (long i = 0; i < length; i++) emit(0);
        } else if (name == "bytes") {
            kind();
            std::istringstream fields(rest);
            std::string field;
            while (fields >> field) {
                long b;
                if (!parse_number(field, 0, 255, &b)) fail(".bytes: numbers from 0 to 255");
                emit(static_cast<int>(b));
            }
        } else {
            fail("unknown directive '." + name + "'");
        }
    }

    // A version 2/3 ruler line: one character per column.
    void ruler(const std::string &marks) {
        source_kind k = kind();
        if (!is_v23(k)) fail(".ruler: only version 2/3 documents have ruler lines");
        if (marks.empty()) fail(".ruler: the ruler characters, one per column");
        emit(2);
        if (k == KIND_LIG) emit(CONTAINER_RULER_OPENER);
        emit(byte_string(RULER_LINE_LEAD, 0)); // bytes the reader skips
        for (char c : marks) {
            unsigned char b = static_cast<unsigned char>(c);
            if (b < 32 || b > 126) fail(".ruler: ruler characters are ASCII, one per column");
            emit(b);
        }
        emit(RULER_LINE_END);
        byte_string tail(RULER_LINE_TAIL, 0); // bytes the reader skips: a DOS line end
        tail[0] = 10;
        emit(tail);
    }

    void text_line(const std::string &text) {
        kind();
        if (in_paragraph_) {
            soft_line_end();
        } else {
            start_paragraph();
        }
        size_t i = 0;
        while (i < text.size()) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '{') {
                if (i + 1 < text.size() && text[i + 1] == '{') {
                    character('{');
                    i += 2;
                    continue;
                }
                size_t close = text.find('}', i);
                if (close == std::string::npos) fail("'{' without its '}' (write {{ for a brace)");
                code(text.substr(i + 1, close - i - 1));
                i = close + 1;
            } else {
                character(next_code_point(text, &i));
            }
        }
    }

    uint32_t next_code_point(const std::string &text, size_t *at) {
        size_t i = *at;
        unsigned char c = static_cast<unsigned char>(text[i]);
        int follow = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (follow < 0 || i + static_cast<size_t>(follow) >= text.size()) fail("the line is not UTF-8");
        uint32_t cp = follow == 0 ? c : follow == 1 ? (c & 0x1Fu) : follow == 2 ? (c & 0x0Fu) : (c & 0x07u);
        for (int k = 1; k <= follow; k++) {
            unsigned char n = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((n & 0xC0) != 0x80) fail("the line is not UTF-8");
            cp = (cp << 6) | (n & 0x3Fu);
        }
        *at = i + 1 + static_cast<size_t>(follow);
        return cp;
    }

    std::string shown(uint32_t c) {
        std::string s;
        append_utf8(s, c);
        return s;
    }

    int byte_for(uint32_t c) {
        const std::map<uint32_t, int> &table = byte_of_character();
        auto found = table.find(c);
        if (found == table.end()) fail("'" + shown(c) + "' is not in code page 850");
        return found->second;
    }

    void character(uint32_t c) {
        if (c == '\t') {
            code("tab");
            return;
        }
        int b = byte_for(c);
        if (b != ' ' && b != '\\' && !is_text(doc_.kind, b)) {
            if (b == '#') fail("'#' opens an embedded code in " + std::string(kinds[doc_.kind].short_name) +
                               " documents: write {embed ...} for one");
            fail("'" + shown(c) + "' is byte " + std::to_string(b) + ", a code in " +
                 kinds[doc_.kind].short_name + " documents, not text");
        }
        emit(b);
    }

    void code(const std::string &inside) {
        source_kind k = doc_.kind;
        size_t space = inside.find(' ');
        std::string name = inside.substr(0, space);
        std::string arg = space == std::string::npos ? "" : inside.substr(space + 1);
        long n;
        if (inside.empty()) return; // {}: nothing, so that a line may start with '.' or '#'
        if (parse_number(inside, 0, 255, &n)) {
            emit(static_cast<int>(n)); // a byte as it stands
            return;
        }
        if (name == "size") {
            if (!is_v5_v6(k)) fail("{size}: only version 5 and 6 documents have sizes");
            long size;
            if (!parse_number(trim(arg), 0, 255, &size) || size_operand(static_cast<int>(size)) < 0) {
                fail("{size N}: N from 6 to 255, or 0 (1 to 5 cannot be written)");
            }
            emit(25);
            emit(size_operand(static_cast<int>(size)));
            return;
        }
        if (name == "embed") {
            if (is_v5_v6(k)) fail("{embed}: version 5 and 6 documents have no embedded codes");
            emit('#');
            size_t i = 0;
            while (i < arg.size()) {
                int b = byte_for(next_code_point(arg, &i));
                if (b == '#') fail("{embed}: an embedded code ends at its first '#'");
                emit(b);
            }
            emit('#');
            return;
        }
        for (const inline_code &c : inline_codes) {
            if (name != c.name || !arg.empty()) continue;
            const byte_string &bytes = bytes_in(c, k);
            if (bytes.empty()) fail("{" + name + "}: " + kinds[k].short_name + " documents have no such code");
            emit(bytes);
            after_margin2_ = name == "margin2";
            return;
        }
        fail("unknown code {" + inside + "}");
    }
};

} // namespace

bool kind_from_name(const std::string &name, source_kind *kind) {
    for (const kind_info &k : kinds) {
        if (name == k.short_name) {
            *kind = k.id;
            return true;
        }
    }
    return false;
}

byte_string document_head(const document &doc) {
    switch (doc.kind) {
    case KIND_V6:
    case KIND_V5: {
        // A first block whose 4 content bytes end with the version word.
        uint16_t v = static_cast<uint16_t>(doc.version);
        byte_string head = {V56_FIRST_BLOCK_TYPE, 4, 0, 0, 0};
        static_assert(V56_VERSION_WORD_AT == 5, "the version word closes that block");
        head.push_back(static_cast<unsigned char>(v & 0xFF));
        head.push_back(static_cast<unsigned char>(v >> 8));
        return head;
    }
    case KIND_V4: {
        byte_string head(V4_BODY_START, 0);
        head[0] = V4_FIRST_MARK; // both marks: either would do
        head[1] = V4_SECOND_MARK;
        return head;
    }
    case KIND_V23:
    case KIND_LIG:
    case KIND_COUNT: return {};
    }
    return {};
}

byte_string document_tail(const document &doc) {
    if (is_v5_v6(doc.kind)) return {V56_END_BLOCK, 0, 0}; // the end block, its length 0
    if (is_v23(doc.kind)) return {V23_END_CODE};
    return {};
}

document read_description(std::istream &in, const source_kind *kind_given) {
    builder b(kind_given);
    std::string text;
    int number = 0;
    while (std::getline(in, text)) b.line(++number, text);
    return b.finish();
}
