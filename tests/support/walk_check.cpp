// walk_check.cpp - the walks and the reference entries, side by side.
#include "tests/support/walk_check.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <plumar/plumar.h>

#include "converters/converters.h"
#include "formats/walks.h"

namespace walk_check {

namespace {

// Has no default label, so a compiler that warns about unhandled enumerators can point here when a
// kind is added. KIND_COUNT, or a value outside the enum, reaches the abort after the switch.
converter_fn reference_of(source_kind kind) {
    switch (kind) {
    case KIND_V6: return convert_v6_reference;
    case KIND_V5: return convert_v5_reference;
    case KIND_V4: return convert_v4_reference;
    case KIND_V23: return convert_v23_single_reference;
    case KIND_LIG: return convert_v23_container_reference;
    case KIND_COUNT: break;
    }
    abort();
}

// Passes the bytes on in order, the last piece cut to what is left: 10 bytes in chunks of 4 go in
// as 4, 4 and 2. With a size of 0, feed is not called at all.
template <typename walk>
void feed_in_chunks(walk *w, const unsigned char *data, size_t size, size_t chunk) {
    // A chunk of 0 would leave `at` where it is and the loop would never end.
    if (chunk == 0) chunk = 1;
    for (size_t at = 0; at < size; at += chunk) w->feed(data + at, size - at < chunk ? size - at : chunk);
}

// Converts `size` bytes, and `extra` after them when it is not EOF; where the
// source stood after, or -1 when the header was refused.
long converted_to(converter_fn convert, const unsigned char *data, size_t size, int extra) {
    // Both streams are opened once and kept for later calls, so many documents cost no new files.
    // The calls share them and must not overlap. The output goes to /dev/null because only the
    // source position matters here.
    static FILE *in = tmpfile();
    static FILE *out = fopen("/dev/null", "wb");
    // Emptying the file keeps the tail of a longer earlier document from following this one.
    // ftruncate does not move the position, hence the rewind after it.
    if (in == nullptr || out == nullptr || ftruncate(fileno(in), 0) != 0) abort();
    rewind(in);
    if (size != 0 && fwrite(data, 1, size, in) != size) abort();
    if (extra != EOF) fputc(extra, in);
    fflush(in);
    // A stream that was just written must be repositioned before it is read, and the converter
    // starts at byte 0.
    rewind(in);
    int32_t result = convert(in, out);
    // The two results handled are 0, converted, and -1, header refused; with another one the
    // position would mean nothing, so the run stops here.
    if (result != 0 && result != -1) abort();
    return result == -1 ? -1 : ftell(in);
}

} // namespace

std::string shown(const stop &s) {
    if (!s.taken) return "header refused";
    return "stops at " + std::to_string(s.position) + (s.ended ? ", ended by its end code" : ", at the end of the bytes");
}

// The header test and the walk are separate steps for versions 5 and 6: the walk is fed even when
// the header is refused, and the comparison of two stops then ignores its position. The weighing
// limit matters to the version 2/3 kinds alone.
stop walk_stop(source_kind kind, const unsigned char *data, size_t size, size_t chunk, uint64_t weighed_limit) {
    stop s;
    switch (kind) {
    case KIND_V6:
    case KIND_V5: {
        s.taken = v56_header_taken(data, size, kind == KIND_V6 ? V6_LOWEST_VERSION : V5_LOWEST_VERSION);
        v56_walk w;
        feed_in_chunks(&w, data, size, chunk);
        s.position = w.stop_position();
        s.ended = w.end_block;
        break;
    }
    case KIND_V4: // no byte ends the body: the file is read to its end, from the body's start
        s.taken = v4_header_taken(data, size);
        // A file shorter than the body's start still gives that start, not its own size, to agree
        // with the converter's seek past the end.
        s.position = size > V4_BODY_START ? size : V4_BODY_START;
        break;
    case KIND_V23:
    case KIND_LIG: {
        s.taken = true;
        v23_walk w;
        w.container = kind == KIND_LIG;
        w.weighed_limit = weighed_limit;
        feed_in_chunks(&w, data, size, chunk);
        s.position = w.position;
        s.ended = w.end_code;
        break;
    }
    case KIND_COUNT: abort();
    }
    return s;
}

// Needs walks named `fast` and `each` in scope, and returns from the enclosing function at the
// first difference. The field may be a call, such as stop_position(). A bool is shown as a number:
// "end_code: 1 by the passes, 0 byte by byte".
#define DIFFERS(field)                                                                                              \
    if (fast.field != each.field) return #field ": " + std::to_string(fast.field) + " by the passes, " +        \
                                         std::to_string(each.field) + " byte by byte"

// Version 4 has no walk to compare, so it falls through to the empty string.
std::string walks_differ(source_kind kind, const unsigned char *data, size_t size, size_t chunk,
                         uint64_t weighed_limit) {
    if (kind == KIND_V6 || kind == KIND_V5) {
        v56_walk fast, each;
        each.byte_by_byte = true;
        feed_in_chunks(&fast, data, size, chunk);
        // Fed whole while the other walk gets chunks, so a state lost at a chunk's edge shows up
        // as a difference too.
        each.feed(data, size);
        DIFFERS(stop_position());
        DIFFERS(end_block);
        DIFFERS(any_text);
    } else if (kind == KIND_V23 || kind == KIND_LIG) {
        v23_walk fast, each;
        fast.container = each.container = kind == KIND_LIG;
        // Both walks need the same limit, or their weighing counts could differ with nothing wrong
        // in the passes.
        fast.weighed_limit = each.weighed_limit = weighed_limit;
        each.byte_by_byte = true;
        feed_in_chunks(&fast, data, size, chunk);
        each.feed(data, size);
        DIFFERS(position);
        DIFFERS(end_code);
        DIFFERS(body);
        DIFFERS(weighed);
        DIFFERS(unused);
        DIFFERS(paragraph_ends);
        DIFFERS(longest_without_end);
        DIFFERS(plain_text());
    }
    return "";
}

#undef DIFFERS

// Converts twice, since one run gives the position but cannot tell an end code on the last byte
// from running out of bytes.
stop reference_stop(source_kind kind, const unsigned char *data, size_t size) {
    converter_fn convert = reference_of(kind);
    stop s;
    long position = converted_to(convert, data, size, EOF);
    s.taken = position >= 0;
    if (!s.taken) return s;
    s.position = static_cast<uint64_t>(position);
    // One byte more: read only when the document did not end before it.
    long with_more = converted_to(convert, data, size, V23_END_CODE);
    // With 10 bytes, a document whose end code is the tenth stops at 10 both times, and 10 <= 10
    // means ended. One that runs on reads the added byte and stands at 11, so it is not ended.
    s.ended = with_more >= 0 && static_cast<uint64_t>(with_more) <= size;
    return s;
}

} // namespace walk_check
