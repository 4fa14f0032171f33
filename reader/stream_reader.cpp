// stream_reader.cpp - the reader of the intermediate stream.
//
// One loop over the input: a text byte starts a run of text, which is decoded
// in a tight loop as far as the block and the run buffer allow; any other
// byte is a code, and `code` and `escape` are the stream's two tables, one
// case per code. The input is read a block at a time through `next_byte`, so
// an escape may straddle two blocks without the tables knowing.
//
// Text is gathered as UTF-8 in a run buffer and handed over as one event when
// a code comes, when the buffer is full, or at the end of input. A high
// surrogate from a wide-character escape waits (`pending_high`) for the next
// unit of the stream: a wide-character escape with a low surrogate completes
// it; anything else makes it U+FFFD, settled before that thing is handled.
#include "reader/stream_reader.h"

#include <array>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "stream/codes.h"
#include "stream/text.h"

namespace stream {

namespace {

const uint32_t REPLACEMENT = REPLACEMENT_CHARACTER;

// The operand bytes of an escape, from the stream's table, as a constant.
template <int second> constexpr int operands() {
    constexpr int count = escape_operands(second);
    static_assert(count > 0, "an escape with operands");
    return count;
}

static_assert(ATTRIBUTE_COUNT == ATTRIBUTE_LETTER_COUNT, "an attribute for every letter of the stream's table");

// A text byte as UTF-8; length 0 for the bytes that are codes.
struct utf8_char {
    uint8_t length;
    char bytes[3];
};

constexpr std::array<utf8_char, 256> make_text_table() {
    std::array<utf8_char, 256> table{};
    for (uint32_t b = 32; b < 256; b++) {
        if (b == CODE_ESCAPE) continue;
        uint32_t u = windows_1252_char(static_cast<unsigned char>(b));
        if (!text_may_hold(u)) u = REPLACEMENT;
        char out[4] = {};
        size_t n = put_utf8(u, out);
        table[b].length = static_cast<uint8_t>(n);
        for (size_t i = 0; i < 3; i++) table[b].bytes[i] = out[i];
    }
    return table;
}

constexpr std::array<utf8_char, 256> TEXT_BYTES = make_text_table();

class reader {
public:
    reader(FILE *in, event_handler &handler, text_reading how) : in_(in), handler_(handler), how_(how) {}
    read_result run();

private:
    // Byte access.
    bool refill();
    int next_byte() {
        if (pos_ == filled_ && !refill()) return EOF;
        return block_[pos_++];
    }
    uint64_t offset_here() const { return base_ + pos_; }

    // The two tables.
    void code(int b, uint64_t at);
    void escape(uint64_t at);

    // Steps the tables share.
    void take_text();
    static const unsigned char *copy_ascii(const unsigned char *p, const unsigned char *end, char **out,
                                           const char *full);
    void with_bytes(uint64_t at, event_kind kind, int second, int count);
    void with_numbers(uint64_t at, event_kind kind, int second, int count);
    void wide_char(uint64_t at);
    void append_char(uint32_t u, uint64_t at);
    void settle_surrogate();
    bool flush_text();
    void emit(event_kind kind, uint64_t at, int32_t a = 0, int32_t b = 0, int32_t c = 0);

    FILE *in_;
    event_handler &handler_;
    text_reading how_;
    bool stopped_ = false;
    bool read_failed_ = false;

    unsigned char block_[READER_BLOCK_BYTES];
    size_t pos_ = 0;    // next byte of block_
    size_t filled_ = 0; // bytes in block_
    uint64_t base_ = 0; // offset of block_[0] in the input

    char run_[READER_RUN_BYTES];
    size_t run_length_ = 0;
    size_t run_characters_ = 0;
    uint64_t run_offset_ = 0;

    uint32_t pending_high_ = 0; // a high surrogate waiting for its low half, or 0
    uint64_t pending_at_ = 0;
};

bool reader::refill() {
    base_ += filled_;
    pos_ = 0;
    filled_ = fread(block_, 1, sizeof block_, in_);
    if (filled_ == 0 && ferror(in_)) read_failed_ = true;
    return filled_ != 0;
}

read_result reader::run() {
    while (!stopped_) {
        if (pos_ == filled_ && !refill()) break;
        if (TEXT_BYTES[block_[pos_]].length != 0) {
            take_text();
            continue;
        }
        uint64_t at = offset_here();
        code(block_[pos_++], at);
    }
    if (!stopped_) {
        settle_surrogate();
        flush_text();
    }
    if (stopped_) return read_result::stopped;
    return read_failed_ ? read_result::read_error : read_result::finished;
}

// The single bytes below 32, and the backslash.
void reader::code(int b, uint64_t at) {
    switch (b) {
    case CODE_TAB: emit(event_kind::tab, at); break;
    case CODE_LINE_END: emit(event_kind::line_end, at); break;
    case CODE_PAGE_BREAK: emit(event_kind::page_break, at); break;
    case CODE_PARAGRAPH_END: emit(event_kind::paragraph_end, at); break;
    case CODE_ESCAPE: escape(at); break;
    default: emit(event_kind::stray_byte, at, b); break; // below 32, and no code
    }
}

// The byte after a backslash, the module's escapes then the kernel's.
void reader::escape(uint64_t at) {
    int x = next_byte();
    switch (x) {
    case EOF: emit(event_kind::truncated_escape, at, -1, 0); break;
    case ESCAPE_BACKSLASH: append_char('\\', at); break;
    case ESCAPE_WIDE_CHAR: wide_char(at); break;
    case ESCAPE_COLON: emit(event_kind::colon_escape, at); break;
    case ESCAPE_THREE: emit(event_kind::escape_3, at); break;
    case ESCAPE_FOUR: emit(event_kind::escape_4, at); break;
    case ESCAPE_TAB_MARK_SET: // mark column
        with_bytes(at, event_kind::tab_mark_set, x, operands<ESCAPE_TAB_MARK_SET>());
        break;
    case ESCAPE_TAB_MARK_CLEAR: // mark column
        with_bytes(at, event_kind::tab_mark_clear, x, operands<ESCAPE_TAB_MARK_CLEAR>());
        break;
    case KCODE_ATTR_ON: // k
        with_bytes(at, event_kind::attribute_on, x, operands<KCODE_ATTR_ON>());
        break;
    case KCODE_ATTR_OFF: // k
        with_bytes(at, event_kind::attribute_off, x, operands<KCODE_ATTR_OFF>());
        break;
    case KCODE_SIZE:
        with_numbers(at, event_kind::size, x, operands<KCODE_SIZE>() / 2);
        break;
    case KCODE_CENTRE_ON: emit(event_kind::centring_on, at); break;
    case KCODE_CENTRE_OFF: emit(event_kind::centring_off, at); break;
    case KCODE_LEFT_MARGIN:
        with_numbers(at, event_kind::left_margin, x, operands<KCODE_LEFT_MARGIN>() / 2);
        break;
    case KCODE_RIGHT_MARGIN:
        with_numbers(at, event_kind::right_margin, x, operands<KCODE_RIGHT_MARGIN>() / 2);
        break;
    case KCODE_SECOND_MARGIN:
        with_numbers(at, event_kind::secondary_margin, x, operands<KCODE_SECOND_MARGIN>() / 2);
        break;
    case KCODE_SECOND_END: emit(event_kind::secondary_margin_end, at); break;
    case KCODE_RULER: // first, interval, right
        with_numbers(at, event_kind::ruler, x, operands<KCODE_RULER>() / 2);
        break;
    default: emit(event_kind::unknown_escape, at, x); break;
    }
}

// The printable ASCII bytes from p on but the backslash, which the table
// writes as they are, sixteen at a time while the block holds sixteen more
// and the run has room for them before `full`, where the step byte by byte
// hands the run over: it goes on from the first other byte, or from the last
// few, at the same place as it would have.
const unsigned char *reader::copy_ascii(const unsigned char *p, const unsigned char *end, char **out,
                                        const char *full) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(32), span = _mm_set1_epi8(126 - 32), backslash = _mm_set1_epi8(92);
    char *o = *out;
    while (end - p >= 16 && full - o >= 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), x);
        __m128i d = _mm_sub_epi8(x, space);
        __m128i ascii = _mm_andnot_si128(_mm_cmpeq_epi8(x, backslash), _mm_cmpeq_epi8(_mm_min_epu8(d, span), d));
        unsigned k = static_cast<unsigned>(__builtin_ctz(~static_cast<unsigned>(_mm_movemask_epi8(ascii))));
        p += k;
        o += k;
        if (k < 16) break;
    }
    *out = o;
#else
    (void)end;
    (void)out;
    (void)full;
#endif
    return p;
}

// The text bytes from pos_ on, as far as the block goes; the run is handed
// over each time it fills.
void reader::take_text() {
    settle_surrogate();
    if (run_length_ == 0) run_offset_ = offset_here();
    const unsigned char *p = block_ + pos_;
    const unsigned char *end = block_ + filled_;
    char *out = run_ + run_length_;
    char *const full = run_ + READER_RUN_BYTES - 2; // no room for three more bytes
    const unsigned char *counted = p; // each text byte is one character
    while (p < end) {
        if (how_ == text_reading::in_blocks) {
            p = copy_ascii(p, end, &out, full);
            if (p == end) break;
        }
        const utf8_char &u = TEXT_BYTES[*p];
        if (u.length == 0) break;
        if (out >= full) {
            run_length_ = static_cast<size_t>(out - run_);
            run_characters_ += static_cast<size_t>(p - counted);
            counted = p;
            pos_ = static_cast<size_t>(p - block_);
            if (!flush_text()) return;
            run_offset_ = offset_here();
            out = run_;
        }
        // Three bytes always, of which `length` count.
        out[0] = u.bytes[0];
        out[1] = u.bytes[1];
        out[2] = u.bytes[2];
        out += u.length;
        p++;
    }
    run_length_ = static_cast<size_t>(out - run_);
    run_characters_ += static_cast<size_t>(p - counted);
    pos_ = static_cast<size_t>(p - block_);
}

// An escape with `count` operand bytes, handed over as a, b.
void reader::with_bytes(uint64_t at, event_kind kind, int second, int count) {
    int32_t operand[2] = {0, 0};
    for (int i = 0; i < count; i++) {
        int v = next_byte();
        if (v == EOF) return emit(event_kind::truncated_escape, at, second, i);
        operand[i] = v;
    }
    emit(kind, at, operand[0], operand[1]);
}

// An escape with `count` two-byte numbers, high byte first, handed over as a, b, c.
void reader::with_numbers(uint64_t at, event_kind kind, int second, int count) {
    int32_t number[3] = {0, 0, 0};
    for (int i = 0; i < 2 * count; i++) {
        int v = next_byte();
        if (v == EOF) return emit(event_kind::truncated_escape, at, second, i);
        number[i / 2] = (number[i / 2] << 8) | v;
    }
    emit(kind, at, number[0], number[1], number[2]);
}

void reader::wide_char(uint64_t at) {
    int hi = next_byte();
    int lo = hi == EOF ? EOF : next_byte();
    if (lo == EOF) return emit(event_kind::truncated_escape, at, ESCAPE_WIDE_CHAR, hi == EOF ? 0 : 1);
    uint32_t u = static_cast<uint32_t>(hi << 8 | lo);
    if (u >= 0xDC00 && u <= 0xDFFF && pending_high_ != 0) {
        u = 0x10000 + ((pending_high_ - 0xD800) << 10) + (u - 0xDC00);
        at = pending_at_;
        pending_high_ = 0;
        return append_char(u, at);
    }
    settle_surrogate();
    if (u >= 0xD800 && u <= 0xDBFF) {
        pending_high_ = u;
        pending_at_ = at;
        return;
    }
    append_char(u, at);
}

// Adds one character to the run; `at` is the offset of its code.
void reader::append_char(uint32_t u, uint64_t at) {
    settle_surrogate();
    if (run_length_ > READER_RUN_BYTES - 4 && !flush_text()) return;
    if (run_length_ == 0) run_offset_ = at;
    run_length_ += put_utf8(text_may_hold(u) ? u : REPLACEMENT, run_ + run_length_);
    run_characters_++;
}

void reader::settle_surrogate() {
    if (pending_high_ == 0) return;
    pending_high_ = 0;
    append_char(REPLACEMENT, pending_at_);
}

bool reader::flush_text() {
    if (run_length_ == 0 || stopped_) return !stopped_;
    event e{event_kind::text, run_offset_, run_, run_length_, run_characters_, 0, 0, 0};
    run_length_ = 0;
    run_characters_ = 0;
    if (!handler_.on_event(e)) stopped_ = true;
    return !stopped_;
}

void reader::emit(event_kind kind, uint64_t at, int32_t a, int32_t b, int32_t c) {
    settle_surrogate();
    if (!flush_text()) return;
    event e{kind, at, nullptr, 0, 0, a, b, c};
    if (!handler_.on_event(e)) stopped_ = true;
}

} // namespace

bool attribute_of_letter(int32_t letter, attribute *a) {
    for (int i = 0; i < ATTRIBUTE_LETTER_COUNT; i++) {
        if (ATTRIBUTE_LETTERS[i].letter == letter) {
            *a = static_cast<attribute>(i);
            return true;
        }
    }
    return false;
}

const char *attribute_name(attribute a) { return ::ATTRIBUTE_LETTERS[static_cast<int>(a)].name; }

read_result read_stream(FILE *in, event_handler &handler, text_reading how) {
    reader *r = new (std::nothrow) reader(in, handler, how);
    if (r == nullptr) return read_result::no_memory;
    read_result result = r->run();
    delete r;
    return result;
}

} // namespace stream
