// recording_kernel.cpp - the logging stand-in for the kernel.
#include "tests/support/recording_kernel.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string.h>

namespace {

// Stands in for the kernel's functions and writes their calls as text lines into the log of one
// global recorder, `rec`. convert() starts afresh with begin(), points `rec` at a memory stream,
// runs the converter and collects the log with end(); begin() or begin_on() and end() can also be
// used directly. Kernel functions log through call(), which first logs the bytes written since the
// last entry, so calls and output stand in the order they happened. As `rec` is shared, only one
// recording can run at a time.
struct recorder {
    FILE *out = nullptr;      // the memory stream the converter writes to
    char **buffer = nullptr;  // its contents, as of the last flush
    size_t *size = nullptr;
    size_t logged = 0;        // bytes already logged
    FILE *positions_of = nullptr; // a test's own output stream, whose position each call logs
    recording::setup setup;
    std::vector<std::string> log;
    int single_space_calls = 0;
};

recorder rec;

void take_output() {
    // Without a memory stream, as after begin() or begin_on(), output bytes are not logged.
    if (rec.out == nullptr) return;
    // open_memstream brings the buffer pointer and size up to date only on a flush or close. The
    // buffer may also move as it grows, so `rec` holds the addresses of both variables, not their
    // values.
    fflush(rec.out);
    if (*rec.size <= rec.logged) return;
    std::string line = "out";
    // With 2 bytes logged and 4 now there, the last two being 65 and 32, the entry is "out 65 32".
    for (size_t i = rec.logged; i < *rec.size; i++) {
        line += ' ';
        line += std::to_string(static_cast<unsigned char>((*rec.buffer)[i]));
    }
    rec.log.push_back(line);
    rec.logged = *rec.size;
}

void call(const char *name, std::initializer_list<int32_t> values = {}) {
    // Has to come first: these bytes were written before this call and belong ahead of it in the
    // log.
    take_output();
    std::string s = name;
    if (values.size() != 0) {
        s += '(';
        bool first = true;
        for (int32_t v : values) {
            if (!first) s += ',';
            s += std::to_string(v);
            first = false;
        }
        s += ')';
    }
    // Gives entries such as "pose_marge_g(5)@12". ftell counts bytes still waiting in the stream's
    // buffer, so the test's stream need not be flushed.
    if (rec.positions_of != nullptr) s += "@" + std::to_string(ftell(rec.positions_of));
    rec.log.push_back(s);
}

void set_bit(uint8_t &byte, uint8_t bit, bool on) {
    // The operators work on int, so the results are cast back to 8 bits. Clearing bit 4 in 6
    // leaves 2.
    byte = on ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

} // namespace

namespace recording {

std::vector<std::string> log_after(const run_result &r, const std::vector<std::string> &head) {
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. The size
    // test below then keeps std::equal from reading past a short log.
    EXPECT_GE(r.log.size(), head.size());
    if (r.log.size() < head.size()) return {};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), r.log.begin())) << "the set-up";
    return std::vector<std::string>(r.log.begin() + static_cast<long>(head.size()), r.log.end());
}

void expect_counters(const run_result &r, const line_counters &c) {
    EXPECT_EQ(r.counters.column, c.column) << "column";
    EXPECT_EQ(r.counters.pending_spaces, c.pending_spaces) << "pending_spaces";
    EXPECT_EQ(r.counters.soft_lines, c.soft_lines) << "soft_lines";
}

void begin(const setup &s) {
    // Drops everything from an earlier recording. The byte table is refilled too, so that entries
    // a test has changed do not carry over; each byte stands for itself but WIDE_BYTE.
    rec = recorder{};
    rec.setup = s;
    for (int b = 0; b < 256; b++) ASC2INT[b] = static_cast<uint16_t>(b);
    ASC2INT[recording::WIDE_BYTE] = recording::WIDE_ENTRY;
}

void begin_on(FILE *out, const setup &s) {
    begin(s);
    // Set after begin(), which would wipe it.
    rec.positions_of = out;
}

std::vector<std::string> end() {
    // Picks up what was written after the last kernel call.
    take_output();
    std::vector<std::string> log = rec.log;
    // Also forgets the pointers to convert()'s local variables, which are about to go out of
    // scope.
    rec = recorder{};
    return log;
}

// Read it before end(), which sets the count back to 0; after convert() it is already 0.
int single_space_calls() { return rec.single_space_calls; }

FILE *source_stream(const std::vector<int> &bytes) {
    FILE *f = tmpfile();
    for (int b : bytes) fputc(b, f);
    // Writes out the buffered bytes and puts the converter at the first one.
    rewind(f);
    return f;
}

run_result convert(converter_fn converter, const std::vector<int> &source, const setup &s) {
    FILE *in = source_stream(source);
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    begin(s);
    rec.out = out;
    rec.buffer = &buffer;
    rec.size = &size;

    run_result r;
    r.result = converter(in, out);
    // Must run while the memory stream is open, because end() flushes it.
    r.log = end();
    r.counters = line_state;
    // Taken before the seek to the end: with 10 source bytes and the converter stopped at 7,
    // source_left is 3.
    long consumed = ftell(in);
    fseek(in, 0, SEEK_END);
    r.source_left = ftell(in) - consumed;
    fclose(in);
    fclose(out);
    // Freed only after fclose, which may still update the pointer.
    free(buffer);
    return r;
}

} // namespace recording

extern "C" {

uint16_t ASC2INT[256];

int32_t init_format(FILE *, attr_record *attr, para_record *para, int32_t *tab_marks) {
    call("init_format");
    memset(attr, 0, sizeof *attr);
    // All other fields stay zero; only the four below come from the test's set-up.
    memset(para, 0, sizeof *para);
    para->left_margin = rec.setup.left_margin;
    para->right_margin = rec.setup.right_margin;
    para->second_margin = rec.setup.second_margin;
    para->indent_flag = rec.setup.indent_flag;
    for (int i = 0; i < LEDRA_TAB_MARKS; i++) tab_marks[i] = 7; // the module must clear them
    return rec.setup.init_result;
}

int32_t pose_regle(int32_t *, FILE *, int32_t first, int32_t second, int32_t right_margin, int32_t flag) {
    call("pose_regle", {first, second, right_margin, flag});
    return 0;
}

int32_t traitement_espaces(int32_t *, int32_t column, int32_t pending_spaces, FILE *out) {
    if (pending_spaces == 1) rec.single_space_calls++;
    // Under the promise the space is really written and the call is not logged. It shows up as 32
    // in an "out" entry, just as if the converter had written it itself.
    if (pending_spaces == 1 && recording::promises_plain_single_space) {
        putc_unlocked(' ', out);
        return column < INT32_MAX ? column + 1 : INT32_MAX;
    }
    // Here the spaces are only logged, none is written.
    call("traitement_espaces", {column, pending_spaces});
    // Lets a test force the column that comes back; 0 means no forced value.
    if (rec.setup.column_after_spaces != 0) return rec.setup.column_after_spaces;
    return column > INT32_MAX - pending_spaces ? INT32_MAX : column + pending_spaces; // held, as ours does
}

#if defined(RECORDING_PLAIN_SINGLE_SPACE)
// Defined only under the macro, so one source can build a kernel that has this function and one
// that lacks it.
int32_t ledra_plain_single_space(void) { return LEDRA_PLAIN_SINGLE_SPACE; }
#endif

int32_t fbouffe(int32_t n, FILE *in) {
    call("fbouffe", {n});
    // The count is tested before getc, so no byte beyond the n-th is consumed.
    for (int32_t i = 0; i < n && getc(in) != EOF; i++) {
    }
    return 0;
}

int32_t passe_code(int32_t t, FILE *in) {
    call("passe_code", {t});
    // The byte t is consumed as well: from 1 2 9 3 with t 9, only 3 is left.
    for (int c = getc(in); c != EOF && c != t; c = getc(in)) {
    }
    return 0;
}

int32_t fbouffe_verif(int32_t zero, int32_t byte, FILE *in) {
    call("fbouffe_verif", {zero, byte});
    int c;
    while ((c = getc(in)) == byte) {
    }
    // The first differing byte was read only to end the run, so it goes back for the converter. At
    // the end of the source there is nothing to return.
    if (c != EOF) ungetc(c, in);
    return 0;
}

// Each use defines an on and an off function that log their own names through #on_name and
// #off_name and leave the attribute record alone.
#define RECORDED_STYLE(on_name, off_name)                                                         \
    int32_t on_name(attr_record *, int32_t on, FILE *) {                                          \
        call(#on_name, {on});                                                                     \
        return 0;                                                                                 \
    }                                                                                             \
    int32_t off_name(attr_record *, FILE *) {                                                     \
        call(#off_name);                                                                          \
        return 0;                                                                                 \
    }
RECORDED_STYLE(debut_gras, fin_gras)
RECORDED_STYLE(debut_ital, fin_ital)
RECORDED_STYLE(debut_soul, fin_soul)
RECORDED_STYLE(debut_relief, fin_relief)
RECORDED_STYLE(debut_ombre, fin_ombre)
#undef RECORDED_STYLE

// The attributes the module tests keep their bits, as a kernel must.
#define RECORDED_BIT(on_name, off_name, field, bit)                                               \
    int32_t on_name(attr_record *attr, int32_t on, FILE *) {                                      \
        call(#on_name, {on});                                                                     \
        set_bit(attr->field, bit, true);                                                          \
        return 0;                                                                                 \
    }                                                                                             \
    int32_t off_name(attr_record *attr, FILE *) {                                                 \
        call(#off_name);                                                                          \
        set_bit(attr->field, bit, false);                                                         \
        return 0;                                                                                 \
    }
RECORDED_BIT(debut_exp, fin_exp, script_case, LEDRA_SUPERSCRIPT_BIT)
RECORDED_BIT(debut_ind, fin_ind, script_case, LEDRA_SUBSCRIPT_BIT)
RECORDED_BIT(debut_maj, fin_maj, script_case, LEDRA_UPPER_CASE_BIT)
RECORDED_BIT(debut_cap, fin_cap, capitals, LEDRA_SMALL_CAPS_BIT)
#undef RECORDED_BIT

int32_t change_corps(attr_record *, int32_t size, FILE *) {
    call("change_corps", {size});
    return 0;
}

int32_t debut_centre(para_record *, int32_t on, FILE *) {
    call("debut_centre", {on});
    return 0;
}

int32_t fin_centre(para_record *, FILE *) {
    call("fin_centre");
    return 0;
}

int32_t pose_marge_g(para_record *para, int32_t column, FILE *) {
    call("pose_marge_g", {column});
    // Kept in the record, so that a converter reading the margin back finds the value it set.
    para->left_margin = column;
    return 0;
}

int32_t pose_marge_d(para_record *para, int32_t column, FILE *) {
    call("pose_marge_d", {column});
    para->right_margin = column;
    return 0;
}

int32_t pose_marge2_g(para_record *para, int32_t second_margin, int32_t column, FILE *) {
    call("pose_marge2_g", {second_margin, column});
    // The record takes `column`; the argument named second_margin is only logged.
    para->second_margin = column;
    return 0;
}

int32_t fin_marge2(para_record *para, FILE *) {
    call("fin_marge2");
    // Undoes what pose_marge2_g() and recul() put into the record.
    para->second_margin = 0;
    para->indent_flag = 0;
    return 0;
}

int32_t avance_marge2(para_record *, FILE *) {
    call("avance_marge2");
    return 0;
}

// Logged as recul(text,step,a,b): text 1 when it is the one carriage return,
// step 1 when it is this kernel's own avance_marge2.
int32_t recul(para_record *para, FILE *, const char *text, margin_step step, int32_t a, int32_t b) {
    // The null test comes first so that text[0] can be read. Text "\r" with this kernel's step and
    // 3, 4 is logged as "recul(1,1,3,4)".
    bool text_ok = text != nullptr && text[0] == 13 && text[1] == 0;
    call("recul", {text_ok ? 1 : 0, step == &avance_marge2 ? 1 : 0, a, b});
    // Stays set until fin_marge2() clears it or init_format() fills the record again.
    para->indent_flag = 1;
    return 0;
}

} // extern "C"
