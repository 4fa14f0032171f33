// stream_reader.h - takes an intermediate stream apart into events.
//
// A conversion writes text and codes (docs/stream.md): single bytes 9, 10, 12
// and 13, text bytes from 32 to 255 in Windows-1252, and escapes, each a
// backslash (92), one byte saying which escape, and a fixed number of operand
// bytes. The reader walks such a stream and hands a handler one event per
// code, and the text between codes as runs of UTF-8. It knows the stream's
// two tables only, never which document kind or converter wrote the stream,
// so a writer built on it does not either.
//
// Every byte sequence reads. What no conversion writes comes out as an event
// of its own, which the text and HTML writers leave out and the code listing
// shows:
//   - a byte below 32 that is no code                       -> stray_byte;
//   - a backslash and a second byte that opens no escape    -> unknown_escape,
//     both bytes consumed: an escape is never shorter than two bytes;
//   - the end of input inside an escape                     -> truncated_escape,
//     and the escape's bytes present are consumed;
//   - operand bytes are taken as they stand, whatever their value: a 13 in
//     the operands of a ruler is a number, not a paragraph end.
// Text never holds a character that a text file or an HTML page cannot carry.
// U+FFFD stands in for the byte 127, the five bytes that Windows-1252 leaves
// undefined (129, 141, 143, 144, 157), and any wide-character escape that
// carries a control character, a noncharacter, or a surrogate that is not one
// half of a pair. A high surrogate followed at once by a wide-character escape
// with a low one is one character beyond U+FFFF.
//
// The reader streams: it reads its input in large blocks into a buffer of its
// own and hands text over in runs of at most READER_RUN_BYTES, so its memory
// is the same whatever the input's size, and it allocates once per stream.
// A run of text may come as several text events; nothing else is split.
//
// Nearly all text is printable ASCII, which is its own UTF-8. The reader
// copies it sixteen bytes at a time (in_blocks) where it can, a cache of the
// stream's table of text bytes, which it can also take byte by byte: the
// tests and the fuzz target hold the two to the same events.
#ifndef PLUMAR_READER_STREAM_READER_H
#define PLUMAR_READER_STREAM_READER_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

namespace stream {

const size_t READER_BLOCK_BYTES = 64 * 1024; // read from the input at a time
const size_t READER_RUN_BYTES = 16 * 1024;   // the most UTF-8 in one text event

enum class event_kind {
    text,                 // text, length: UTF-8
    paragraph_end,        // 13
    line_end,             // 10
    page_break,           // 12
    tab,                  // 9
    tab_mark_set,         // 92 128 mark column: a = mark, b = column
    tab_mark_clear,       // 92 129 mark column: a = mark, b = column
    attribute_on,         // 92 'A' k: a = k, the attribute letter
    attribute_off,        // 92 'a' k: a = k
    size,                 // 92 'S' n n: a = points
    centring_on,          // 92 'C'
    centring_off,         // 92 'c'
    left_margin,          // 92 'L' n n: a = column
    right_margin,         // 92 'R' n n: a = column
    secondary_margin,     // 92 'M' n n: a = column, counted from the left margin
    secondary_margin_end, // 92 'm'
    ruler,                // 92 'T' n n n n n n: a = first tab stop, b = interval, c = right margin
    colon_escape,         // 92 58: a host code without a defined meaning here
    escape_3,             // 92 51: likewise
    escape_4,             // 92 52: likewise
    unknown_escape,       // 92 x: a = x, the byte that opens no escape
    truncated_escape,     // a = the escape's second byte, or -1 when the input ends after the backslash;
                          // b = the operand bytes present
    stray_byte,           // a = the byte, below 32 and no code
};

struct event {
    event_kind kind;
    uint64_t offset;    // of the code's first byte; for text, of the run's first byte
    const char *text;   // text only; not NUL-terminated, valid during the call
    size_t length;      // text only, in bytes
    size_t characters;  // text only: the characters it holds, each a column on a line
    int32_t a, b, c;    // operands, as event_kind says; 0 where it says none
};

// The attributes of the kernel's attribute codes, in the order of the
// stream's table of letters.
enum class attribute {
    bold,        // B
    italic,      // I
    underline,   // U
    superscript, // H
    subscript,   // L
    upper_case,  // C
    small_caps,  // K
    relief,      // R
    shadow,      // W
};
const int ATTRIBUTE_COUNT = 9;

// The attribute an attribute letter stands for; false for a letter no
// attribute has.
bool attribute_of_letter(int32_t letter, attribute *a);
const char *attribute_name(attribute a); // "bold", "small-caps", ...

// What a writer does with events: return false to stop reading, after a
// write error for instance.
class event_handler {
public:
    virtual bool on_event(const event &e) = 0;

protected:
    ~event_handler() = default;
};

enum class read_result {
    finished,   // the end of input was reached
    read_error, // the input reported an error; what was read before it was handed over
    stopped,    // the handler asked to stop
    no_memory,  // the reader's buffers could not be had
};

enum class text_reading { in_blocks, byte_by_byte };

// Reads `in` from where it stands to its end. Locks nothing: the stream
// belongs to the caller.
read_result read_stream(FILE *in, event_handler &handler, text_reading how = text_reading::in_blocks);

} // namespace stream

#endif
