// byte_tables.h - what each byte value of a document's body is, as a table.
//
// Every kind is read one byte at a time, and each byte value has one meaning
// in it: a character, a space that is counted, a code (and the operand bytes
// that follow it), a byte that means nothing, or the end code. A kind's table
// is written as its rows in byte order, each row a range of values with one
// meaning, so that it reads like the kind's table of codes; table_of() lays
// the rows out as 256 entries, and a table whose rows leave out a value or
// overlap is refused at compile time (byte_table::complete, checked beside
// each table).
//
// What a code does is its converter's (the switch in converters/); what is
// text and how many bytes a code takes is here, read by the converters'
// operand reads and their fast loop for text (frame/text_runs.h), by the
// identification walks (walks.h) and by plumar-write. The tests and the fuzz
// targets hold the two together: on any input, a walk stops where the
// converter's reference entry stops.
//
// Plain data and constant expressions only: nothing here allocates.
#ifndef PLUMAR_FORMATS_BYTE_TABLES_H
#define PLUMAR_FORMATS_BYTE_TABLES_H

#include <stddef.h>
#include <stdint.h>

enum byte_role : uint8_t {
    ROLE_TEXT,    // a character, written as the kernel's character table gives it
    ROLE_SPACE,   // a space, counted and handed to the kernel before the next text
    ROLE_CODE,    // a code: its converter's table says what it does
    ROLE_DROPPED, // means nothing: nothing is written, nothing changes
    ROLE_END,     // the end code: nothing after it is read
};

// The bytes that follow a code, by the shape the code gives them.
enum operand_shape : uint8_t {
    OPERANDS_FIXED,      // n bytes (none when n is 0)
    OPERANDS_COUNTED,    // a count byte, then as many bytes as it says
    OPERANDS_THROUGH,    // every byte up to and including the next byte n
    OPERANDS_RULER_LINE, // the rest of a version 2/3 ruler line
    OPERANDS_RULER_IF,   // the rest of a ruler line when the next byte is n;
                         // any other byte is not the code's, and is read again
    OPERANDS_SUB_CODE,   // a byte that says what follows (version 4's 2)
};

// One row of a kind's table: the values first to last, both included.
struct byte_rule {
    int first, last;
    byte_role role;
    operand_shape shape = OPERANDS_FIXED;
    int n = 0;
};

struct byte_meaning {
    byte_role role;
    operand_shape shape;
    uint8_t n;
};

struct byte_table {
    byte_meaning of[256];
    // Entry b: code b takes nothing after it and ends nothing, so that a walk
    // passes over it without looking at what follows.
    bool alone[256];
    // The same, and b means something (it is not dropped): what a weighing
    // counts as it counts text.
    bool kept_alone[256];
    bool complete; // every value in one row, the rows in byte order

    constexpr byte_role role(int b) const { return of[b].role; }
    // The operand bytes after code b, when they are a fixed number; -1 when
    // they are not.
    constexpr int operands(int b) const { return of[b].shape == OPERANDS_FIXED ? of[b].n : -1; }
    // The byte that closes what code b opens (OPERANDS_THROUGH), -1 otherwise.
    constexpr int closing(int b) const { return of[b].shape == OPERANDS_THROUGH ? of[b].n : -1; }
};

template <size_t N>
constexpr byte_table table_of(const byte_rule (&rules)[N]) {
    byte_table t{};
    t.complete = true;
    int next = 0;
    for (size_t i = 0; i < N; i++) {
        const byte_rule &r = rules[i];
        if (r.first != next || r.last < r.first || r.last > 255 || r.n < 0 || r.n > 255) {
            t.complete = false;
            return t;
        }
        for (int b = r.first; b <= r.last; b++) {
            t.of[b] = byte_meaning{r.role, r.shape, (uint8_t)r.n};
            t.alone[b] = r.role != ROLE_END && r.shape == OPERANDS_FIXED && r.n == 0;
            t.kept_alone[b] = t.alone[b] && r.role != ROLE_DROPPED;
        }
        next = r.last + 1;
    }
    t.complete = next == 256;
    return t;
}

// How many values of a table have a role: for the checks beside the tables.
constexpr int count_role(const byte_table &t, byte_role role) {
    int n = 0;
    for (int b = 0; b < 256; b++) n += t.of[b].role == role ? 1 : 0;
    return n;
}

constexpr bool uses_shape(const byte_table &t, operand_shape shape) {
    for (int b = 0; b < 256; b++) {
        if (t.of[b].shape == shape) return true;
    }
    return false;
}

#endif
