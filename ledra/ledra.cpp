// ledra.cpp - our conversion kernel.
//
// The kernel keeps the attribute and paragraph state of one conversion in the
// two records the converter hands it, and writes a code to the output for
// every change of that state. Each of its codes is a backslash, a letter or a
// sign that no code of the module uses, and a fixed number of operand bytes,
// so a reader can take the whole stream apart without knowing which converter
// wrote it (docs/stream.md). Numbers in its codes are two bytes, high byte
// first, held to 0 to 65535. An operation that changes nothing writes nothing.
//
// Of the records, the fields the module reads are kept equal to what is in
// force; the rest of the bytes hold the kernel's own state:
//   attr_record byte 0-3  the size in force, byte 4 the style bits below
//   para_record byte 0-3  centring (0 or 1)
//               byte 4-7  the default tab interval of the first ruler
//
// The kernel keeps no state of its own between calls, apart from the
// character table.
#include <stdint.h>
#include <string.h>
#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif

#include <plumar/ledra.h>
#include "ledra/charsets.h"
#include "stream/codes.h"

uint16_t ASC2INT[256];

namespace {

// What each attribute is called in its code, and where the kernel keeps it.
struct attribute {
    char letter;
    int byte; // in attr_record
    uint8_t bit;
};

const attribute BOLD = {ATTR_BOLD, 4, 0x01};
const attribute ITALIC = {ATTR_ITALIC, 4, 0x02};
const attribute UNDERLINE = {ATTR_UNDERLINE, 4, 0x04};
const attribute RELIEF = {ATTR_RELIEF, 4, 0x08};
const attribute SHADOW = {ATTR_SHADOW, 4, 0x10};
const attribute SUPERSCRIPT = {ATTR_SUPERSCRIPT, 13, LEDRA_SUPERSCRIPT_BIT};
const attribute SUBSCRIPT = {ATTR_SUBSCRIPT, 13, LEDRA_SUBSCRIPT_BIT};
const attribute UPPER_CASE = {ATTR_UPPER_CASE, 13, LEDRA_UPPER_CASE_BIT};
const attribute SMALL_CAPS = {ATTR_SMALL_CAPS, 14, LEDRA_SMALL_CAPS_BIT};

const int32_t DEFAULT_SIZE = START_SIZE;
const int32_t DEFAULT_LEFT_MARGIN = START_LEFT_MARGIN;
const int32_t DEFAULT_RIGHT_MARGIN = START_RIGHT_MARGIN;
const int32_t DEFAULT_TAB_INTERVAL = START_TAB_INTERVAL;

const size_t ATTR_SIZE_AT = 0;
const size_t PARA_CENTRE_AT = 0;
const size_t PARA_TAB_INTERVAL_AT = 4;

int32_t get32(const uint8_t *area, size_t at) {
    int32_t v;
    memcpy(&v, area + at, sizeof v);
    return v;
}

void put32(uint8_t *area, size_t at, int32_t v) { memcpy(area + at, &v, sizeof v); }

uint8_t *attr_bytes(attr_record *attr) { return reinterpret_cast<uint8_t *>(attr); }

// Each entry that touches a stream takes its lock once (stream_lock) and then
// uses the C library's unlocked calls. The module calls the kernel while it
// holds both streams' locks for its whole conversion; the lock is recursive,
// so taking it again costs a counter, not a wait.
#if defined(_WIN32)
#define LEDRA_GETC(f) _getc_nolock(f)
#define LEDRA_PUTC(c, f) _putc_nolock((c), (f))
#define LEDRA_LOCK(f) _lock_file(f)
#define LEDRA_UNLOCK(f) _unlock_file(f)
#else
#define LEDRA_GETC(f) getc_unlocked(f)
#define LEDRA_PUTC(c, f) putc_unlocked((c), (f))
#define LEDRA_LOCK(f) flockfile(f)
#define LEDRA_UNLOCK(f) funlockfile(f)
#endif

// A stream whose user has told the C library that it does the locking itself
// (a host that uses each stream from one thread at a time) is not locked by
// the library's own calls, and not here either.
#if defined(__GLIBC__)
// The stream's own flag, as __fsetlocking (FSETLOCKING_QUERY) reads it, without
// a call into the C library on every entry.
inline bool locked_by_caller(FILE *f) { return (f->_flags & _IO_USER_LOCK) != 0; }
#else
inline bool locked_by_caller(FILE *) { return false; }
#endif

// Holds a stream's lock for the length of one kernel entry.
struct stream_lock {
    FILE *f;
    explicit stream_lock(FILE *stream) : f(locked_by_caller(stream) ? nullptr : stream) {
        if (f != nullptr) LEDRA_LOCK(f);
    }
    ~stream_lock() {
        if (f != nullptr) LEDRA_UNLOCK(f);
    }
    stream_lock(const stream_lock &) = delete;
    stream_lock &operator=(const stream_lock &) = delete;
};

// Under a stream_lock only.
void put(int b, FILE *out) { LEDRA_PUTC(b, out); }
int get(FILE *in) { return LEDRA_GETC(in); }

// Takes back the byte c just read. On a stream locked by its caller, the C
// library's own first step where the byte is still in the buffer (glibc's
// ungetc does no more then, without a lock); ungetc itself otherwise.
void unget(int c, FILE *in) {
#if defined(__GLIBC__)
    if (locked_by_caller(in) && in->_IO_read_ptr > in->_IO_read_base &&
        (unsigned char)in->_IO_read_ptr[-1] == (unsigned char)c) {
        in->_IO_read_ptr--;
        in->_flags &= ~_IO_EOF_SEEN;
        return;
    }
#endif
    ungetc(c, in);
}

void put_number(int32_t n, FILE *out) {
    int32_t held = n < 0 ? 0 : (n > 0xFFFF ? 0xFFFF : n);
    put(held >> 8, out);
    put(held & 0xFF, out);
}

void put_code(int code, FILE *out) {
    put(CODE_ESCAPE, out);
    put(code, out);
}

int32_t set_attribute(attr_record *attr, const attribute &a, bool on, FILE *out) {
    if (attr == nullptr || out == nullptr) return -1;
    uint8_t &byte = attr_bytes(attr)[a.byte];
    bool was_on = (byte & a.bit) != 0;
    if (was_on == on) return 0;
    byte = on ? (uint8_t)(byte | a.bit) : (uint8_t)(byte & ~a.bit);
    stream_lock held(out);
    put_code(on ? KCODE_ATTR_ON : KCODE_ATTR_OFF, out);
    put(a.letter, out);
    return 0;
}

int32_t set_margin(int32_t *field, int code, int32_t column, FILE *out) {
    if (*field == column) return 0;
    *field = column;
    stream_lock held(out);
    put_code(code, out);
    put_number(column, out);
    return 0;
}

// traitement_espaces for any run: apart, so that the single space between
// two words takes no stack frame.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
int32_t write_spaces(int32_t column, int32_t pending_spaces, FILE *out) {
    stream_lock held(out);
    for (int32_t i = 0; i < pending_spaces; i++) put(' ', out);
    return column > INT32_MAX - pending_spaces ? INT32_MAX : column + pending_spaces;
}

} // namespace

extern "C" {

int32_t init_format(FILE *in, attr_record *attr, para_record *para, int32_t *tab_marks) {
    if (in == nullptr || attr == nullptr || para == nullptr || tab_marks == nullptr) return -2;
    memset(attr, 0, sizeof *attr);
    memset(para, 0, sizeof *para);
    put32(attr->kernel_head, ATTR_SIZE_AT, DEFAULT_SIZE);
    para->left_margin = DEFAULT_LEFT_MARGIN;
    para->right_margin = DEFAULT_RIGHT_MARGIN;
    put32(para->kernel_head, PARA_TAB_INTERVAL_AT, DEFAULT_TAB_INTERVAL);
    return 0;
}

// The first ruler: default tab stops at `first` and every `second` columns
// after it, up to `right_margin`. With flag 0 it is laid without a code.
int32_t pose_regle(int32_t *tab_marks, FILE *out, int32_t first, int32_t second,
                   int32_t right_margin, int32_t flag) {
    (void)tab_marks; // the tab marks are the document's; the ruler's stops travel in its code
    if (out == nullptr || flag == 0) return 0;
    stream_lock held(out);
    put_code(KCODE_RULER, out);
    put_number(first, out);
    put_number(second, out);
    put_number(right_margin, out);
    return 0;
}

int32_t traitement_espaces(int32_t *tab_marks, int32_t column, int32_t pending_spaces, FILE *out) {
    (void)tab_marks;
    if (pending_spaces == 1 && out != nullptr && locked_by_caller(out)) { // the space between two words
#if defined(__GLIBC__)
        // putc_unlocked's own first step, with the column already in hand, so
        // that the usual case calls nothing and saves nothing
        if (out->_IO_write_ptr < out->_IO_write_end) {
            *out->_IO_write_ptr++ = ' ';
            return column < INT32_MAX ? column + 1 : INT32_MAX;
        }
#endif
        return write_spaces(column, 1, out);
    }
    if (pending_spaces <= 0 || out == nullptr) return column;
    return write_spaces(column, pending_spaces, out);
}

// What traitement_espaces above does with one space, for any tab marks
// (never read) and column, on a stream the module holds locked: the stream
// locked by its caller takes putc_unlocked's own first step, or putc_unlocked
// itself in write_spaces; any other takes its lock again, which only counts
// the lock held, around putc_unlocked. The column is held at INT32_MAX in
// both branches. Nothing else is touched.
int32_t ledra_plain_single_space(void) { return LEDRA_PLAIN_SINGLE_SPACE; }

int32_t fbouffe(int32_t n, FILE *in) {
    if (in == nullptr) return 0;
#if defined(__GLIBC__)
    // n calls of getc_unlocked that find their bytes in the buffer only step
    // its pointer: the usual case (a code's few operand bytes) in one step
    if (n > 0 && locked_by_caller(in) && in->_IO_read_end - in->_IO_read_ptr >= n) {
        in->_IO_read_ptr += n;
        return n;
    }
#endif
    int32_t consumed = 0;
    stream_lock held(in);
    while (consumed < n && get(in) != EOF) consumed++;
    return consumed;
}

int32_t passe_code(int32_t t, FILE *in) {
    if (in == nullptr) return 0;
    int32_t consumed = 0;
    stream_lock held(in);
    for (int c = get(in); c != EOF; c = get(in)) {
        consumed++;
        if (c == t) break;
    }
    return consumed;
}

int32_t fbouffe_verif(int32_t zero, int32_t byte, FILE *in) {
    (void)zero;
    if (in == nullptr) return 0;
    int32_t consumed = 0;
    int c;
    stream_lock held(in);
    while ((c = get(in)) == byte) consumed++;
    if (c != EOF) unget(c, in);
    return consumed;
}

int32_t debut_gras(attr_record *attr, int32_t on, FILE *out) { return set_attribute(attr, BOLD, on != 0, out); }
int32_t debut_ital(attr_record *attr, int32_t on, FILE *out) { return set_attribute(attr, ITALIC, on != 0, out); }
int32_t debut_soul(attr_record *attr, int32_t on, FILE *out) { return set_attribute(attr, UNDERLINE, on != 0, out); }
int32_t debut_exp(attr_record *attr, int32_t on, FILE *out) { return set_attribute(attr, SUPERSCRIPT, on != 0, out); }
int32_t debut_ind(attr_record *attr, int32_t on, FILE *out) { return set_attribute(attr, SUBSCRIPT, on != 0, out); }
int32_t debut_maj(attr_record *attr, int32_t on, FILE *out) { return set_attribute(attr, UPPER_CASE, on != 0, out); }
int32_t debut_cap(attr_record *attr, int32_t on, FILE *out) { return set_attribute(attr, SMALL_CAPS, on != 0, out); }
int32_t debut_relief(attr_record *attr, int32_t on, FILE *out) { return set_attribute(attr, RELIEF, on != 0, out); }
int32_t debut_ombre(attr_record *attr, int32_t on, FILE *out) { return set_attribute(attr, SHADOW, on != 0, out); }
int32_t fin_gras(attr_record *attr, FILE *out) { return set_attribute(attr, BOLD, false, out); }
int32_t fin_ital(attr_record *attr, FILE *out) { return set_attribute(attr, ITALIC, false, out); }
int32_t fin_soul(attr_record *attr, FILE *out) { return set_attribute(attr, UNDERLINE, false, out); }
int32_t fin_exp(attr_record *attr, FILE *out) { return set_attribute(attr, SUPERSCRIPT, false, out); }
int32_t fin_ind(attr_record *attr, FILE *out) { return set_attribute(attr, SUBSCRIPT, false, out); }
int32_t fin_maj(attr_record *attr, FILE *out) { return set_attribute(attr, UPPER_CASE, false, out); }
int32_t fin_cap(attr_record *attr, FILE *out) { return set_attribute(attr, SMALL_CAPS, false, out); }
int32_t fin_relief(attr_record *attr, FILE *out) { return set_attribute(attr, RELIEF, false, out); }
int32_t fin_ombre(attr_record *attr, FILE *out) { return set_attribute(attr, SHADOW, false, out); }

int32_t change_corps(attr_record *attr, int32_t size, FILE *out) {
    if (attr == nullptr || out == nullptr) return -1;
    if (get32(attr->kernel_head, ATTR_SIZE_AT) == size) return 0;
    put32(attr->kernel_head, ATTR_SIZE_AT, size);
    stream_lock held(out);
    put_code(KCODE_SIZE, out);
    put_number(size, out);
    return 0;
}

int32_t debut_centre(para_record *para, int32_t on, FILE *out) {
    if (para == nullptr || out == nullptr) return -1;
    if (on == 0) return fin_centre(para, out);
    if (get32(para->kernel_head, PARA_CENTRE_AT) != 0) return 0;
    put32(para->kernel_head, PARA_CENTRE_AT, 1);
    stream_lock held(out);
    put_code(KCODE_CENTRE_ON, out);
    return 0;
}

int32_t fin_centre(para_record *para, FILE *out) {
    if (para == nullptr || out == nullptr) return -1;
    if (get32(para->kernel_head, PARA_CENTRE_AT) == 0) return 0;
    put32(para->kernel_head, PARA_CENTRE_AT, 0);
    stream_lock held(out);
    put_code(KCODE_CENTRE_OFF, out);
    return 0;
}

int32_t pose_marge_g(para_record *para, int32_t column, FILE *out) {
    if (para == nullptr || out == nullptr) return -1;
    return set_margin(&para->left_margin, KCODE_LEFT_MARGIN, column, out);
}

int32_t pose_marge_d(para_record *para, int32_t column, FILE *out) {
    if (para == nullptr || out == nullptr) return -1;
    return set_margin(&para->right_margin, KCODE_RIGHT_MARGIN, column, out);
}

// The continuation lines of the paragraph start at `column` of the line in
// which the mark stands; the second argument is the margin the converter
// last saw, which the record already holds.
int32_t pose_marge2_g(para_record *para, int32_t second_margin, int32_t column, FILE *out) {
    (void)second_margin;
    if (para == nullptr || out == nullptr) return -1;
    return set_margin(&para->second_margin, KCODE_SECOND_MARGIN, column, out);
}

int32_t fin_marge2(para_record *para, FILE *out) {
    if (para == nullptr || out == nullptr) return -1;
    if (para->second_margin == 0 && para->indent_flag == 0) return 0;
    para->second_margin = 0;
    para->indent_flag = 0;
    stream_lock held(out);
    put_code(KCODE_SECOND_END, out);
    return 0;
}

// Moves the continuation lines' margin one tab interval further in.
int32_t avance_marge2(para_record *para, FILE *out) {
    if (para == nullptr || out == nullptr) return -1;
    int32_t interval = get32(para->kernel_head, PARA_TAB_INTERVAL_AT);
    if (interval <= 0) interval = DEFAULT_TAB_INTERVAL;
    int32_t margin = para->second_margin;
    int32_t next = margin > INT32_MAX - interval ? INT32_MAX : margin + interval;
    return set_margin(&para->second_margin, KCODE_SECOND_MARGIN, next, out);
}

// A paragraph whose continuation lines are indented: the indentation is in
// force until fin_marge2, and `step` moves it in `a` times. `text` is the
// line end a terminal kernel would send to go back to the line's start; this
// kernel's codes say the same, so it writes nothing of it. `b` has no meaning
// here.
int32_t recul(para_record *para, FILE *out, const char *text, margin_step step, int32_t a, int32_t b) {
    (void)text;
    (void)b;
    if (para == nullptr || out == nullptr) return -1;
    para->indent_flag = 1;
    const int32_t most_steps = 64; // a larger count can only come from a damaged caller
    for (int32_t i = 0; step != nullptr && i < a && i < most_steps; i++) step(para, out);
    return 0;
}

} // extern "C"

// The character table starts as code page 850 when the kernel is loaded.
namespace {
struct charset_loader {
    charset_loader() { memcpy(ASC2INT, charset_850, sizeof ASC2INT); }
};
charset_loader load_default_charset;
} // namespace
