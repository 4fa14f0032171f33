// codes.h - the intermediate stream's vocabulary: every code's bytes and
// operands, the kernel's attribute letters, and what is in force when a
// conversion starts.
//
// The frame writes the module's codes from here, our kernel its own, and the
// reader takes a stream apart with the same table, so a code cannot mean one
// thing to the writer and another to the reader. docs/stream.md is the page a
// person reads; a test holds it and this header to the same codes.
//
// Numbers inside codes are two bytes, high byte first.
#ifndef PLUMAR_STREAM_CODES_H
#define PLUMAR_STREAM_CODES_H

#include <stdint.h>

// The single bytes that are codes; every other byte from 32 up but the
// backslash is text.
enum stream_byte : int {
    CODE_TAB = 9,
    CODE_LINE_END = 10,
    CODE_PAGE_BREAK = 12,
    CODE_PARAGRAPH_END = 13,
    CODE_HYPHEN = 45, // written as text
    CODE_ESCAPE = 92, // opens every escape
};

// The byte after the backslash. The module's escapes, then the kernel's: a
// letter that none of the module's uses.
enum escape_code : int {
    ESCAPE_BACKSLASH = 92,       // 92 92: a backslash character
    ESCAPE_WIDE_CHAR = 32,       // 92 32 hi lo: a UTF-16 character
    ESCAPE_COLON = 58,           // 92 58
    ESCAPE_THREE = 51,           // 92 51
    ESCAPE_FOUR = 52,            // 92 52
    ESCAPE_TAB_MARK_SET = 128,   // 92 128 1 column
    ESCAPE_TAB_MARK_CLEAR = 129, // 92 129 mark column
    KCODE_ATTR_ON = 'A',         // A k
    KCODE_ATTR_OFF = 'a',        // a k
    KCODE_SIZE = 'S',            // S n n
    KCODE_CENTRE_ON = 'C',       // C
    KCODE_CENTRE_OFF = 'c',      // c
    KCODE_LEFT_MARGIN = 'L',     // L n n
    KCODE_RIGHT_MARGIN = 'R',    // R n n
    KCODE_SECOND_MARGIN = 'M',   // M n n
    KCODE_SECOND_END = 'm',      // m
    KCODE_RULER = 'T',           // T first first interval interval right right
};

// The mark a tab-mark set code carries.
const int TAB_MARK_SET_MARK = 1;

// Every code, as docs/stream.md names it. `second` is -1 for a single-byte
// code; `operands` counts the bytes after the code's first one or two.
struct stream_code {
    const char *name;
    int first;
    int second;
    int operands;
    bool kernel; // written by the kernel, not the module
};

constexpr stream_code STREAM_CODES[] = {
    {"tab", CODE_TAB, -1, 0, false},
    {"line end", CODE_LINE_END, -1, 0, false},
    {"page break", CODE_PAGE_BREAK, -1, 0, false},
    {"paragraph end", CODE_PARAGRAPH_END, -1, 0, false},
    {"hyphen", CODE_HYPHEN, -1, 0, false},
    {"escaped backslash", CODE_ESCAPE, ESCAPE_BACKSLASH, 0, false},
    {"wide character", CODE_ESCAPE, ESCAPE_WIDE_CHAR, 2, false},
    {"colon escape", CODE_ESCAPE, ESCAPE_COLON, 0, false},
    {"escape 3", CODE_ESCAPE, ESCAPE_THREE, 0, false},
    {"escape 4", CODE_ESCAPE, ESCAPE_FOUR, 0, false},
    {"tab-mark set", CODE_ESCAPE, ESCAPE_TAB_MARK_SET, 2, false},
    {"tab-mark clear", CODE_ESCAPE, ESCAPE_TAB_MARK_CLEAR, 2, false},
    {"attribute on", CODE_ESCAPE, KCODE_ATTR_ON, 1, true},
    {"attribute off", CODE_ESCAPE, KCODE_ATTR_OFF, 1, true},
    {"size", CODE_ESCAPE, KCODE_SIZE, 2, true},
    {"centring on", CODE_ESCAPE, KCODE_CENTRE_ON, 0, true},
    {"centring off", CODE_ESCAPE, KCODE_CENTRE_OFF, 0, true},
    {"left margin", CODE_ESCAPE, KCODE_LEFT_MARGIN, 2, true},
    {"right margin", CODE_ESCAPE, KCODE_RIGHT_MARGIN, 2, true},
    {"secondary margin", CODE_ESCAPE, KCODE_SECOND_MARGIN, 2, true},
    {"secondary margin end", CODE_ESCAPE, KCODE_SECOND_END, 0, true},
    {"ruler", CODE_ESCAPE, KCODE_RULER, 6, true},
};

// The operand bytes of the escape whose second byte is `second`; -1 for a
// byte that opens no escape.
constexpr int escape_operands(int second) {
    for (const stream_code &c : STREAM_CODES)
        if (c.first == CODE_ESCAPE && c.second == second) return c.operands;
    return -1;
}

// The attribute letters of the kernel's attribute codes, in the order of
// the stream's table; `name` is how the writers call the attribute.
struct attribute_letter {
    char letter;
    const char *name;
};

const attribute_letter ATTRIBUTE_LETTERS[] = {
    {'B', "bold"},        {'I', "italic"},     {'U', "underline"},
    {'H', "superscript"}, {'L', "subscript"},  {'C', "upper-case"},
    {'K', "small-caps"},  {'R', "relief"},     {'W', "shadow"},
};
const int ATTRIBUTE_LETTER_COUNT = sizeof ATTRIBUTE_LETTERS / sizeof ATTRIBUTE_LETTERS[0];

constexpr char ATTR_BOLD = 'B';
constexpr char ATTR_ITALIC = 'I';
constexpr char ATTR_UNDERLINE = 'U';
constexpr char ATTR_SUPERSCRIPT = 'H';
constexpr char ATTR_SUBSCRIPT = 'L';
constexpr char ATTR_UPPER_CASE = 'C';
constexpr char ATTR_SMALL_CAPS = 'K';
constexpr char ATTR_RELIEF = 'R';
constexpr char ATTR_SHADOW = 'W';

// What is in force when a conversion starts: no attribute, no centring, no
// secondary margin, no tab stops, and these. As macros too, for the HTML
// page's style sheet, a string.
#define STREAM_START_SIZE 12
#define STREAM_START_LEFT_MARGIN 0
#define STREAM_START_RIGHT_MARGIN 65 // a 65-column line: 6.5 inches at ten characters an inch
#define STREAM_TAB_INTERVAL 5       // a hanging paragraph's continuation lines move in by one
#define STREAM_TEXT_OF(n) STREAM_TEXT_OF_(n)
#define STREAM_TEXT_OF_(n) #n

const int32_t START_SIZE = STREAM_START_SIZE;
const int32_t START_LEFT_MARGIN = STREAM_START_LEFT_MARGIN;
const int32_t START_RIGHT_MARGIN = STREAM_START_RIGHT_MARGIN;
const int32_t START_TAB_INTERVAL = STREAM_TAB_INTERVAL;

#endif
