// The reader of the intermediate stream: every code, what no conversion
// writes, wide characters, long runs and blocks, and arbitrary bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "frame/output_codes.h"
#include <plumar/ledra.h>
#include "reader/stream_reader.h"
#include "tests/support/stream_bytes.h"

namespace {

using stream::event;
using stream::event_kind;
using test_stream::bytes_of;
using test_stream::file_holding;
using lines = std::vector<std::string>;

// The switch has no default, so a value outside these cases falls through to "?". The names start
// the lines of recorder::seen and the tests' expectations spell them out, so renaming one here
// breaks the rows that use it.
const char *kind_name(event_kind k) {
    switch (k) {
    case event_kind::text: return "text";
    case event_kind::paragraph_end: return "paragraph_end";
    case event_kind::line_end: return "line_end";
    case event_kind::page_break: return "page_break";
    case event_kind::tab: return "tab";
    case event_kind::tab_mark_set: return "tab_mark_set";
    case event_kind::tab_mark_clear: return "tab_mark_clear";
    case event_kind::attribute_on: return "attribute_on";
    case event_kind::attribute_off: return "attribute_off";
    case event_kind::size: return "size";
    case event_kind::centring_on: return "centring_on";
    case event_kind::centring_off: return "centring_off";
    case event_kind::left_margin: return "left_margin";
    case event_kind::right_margin: return "right_margin";
    case event_kind::secondary_margin: return "secondary_margin";
    case event_kind::secondary_margin_end: return "secondary_margin_end";
    case event_kind::ruler: return "ruler";
    case event_kind::colon_escape: return "colon_escape";
    case event_kind::escape_3: return "escape_3";
    case event_kind::escape_4: return "escape_4";
    case event_kind::unknown_escape: return "unknown_escape";
    case event_kind::truncated_escape: return "truncated_escape";
    case event_kind::stray_byte: return "stray_byte";
    }
    return "?";
}

// How many of a, b and c a line of recorder::seen shows. A kind under default prints its name
// alone, so an operand it carried would show only in recorder::exact.
int operand_count(event_kind k) {
    switch (k) {
    case event_kind::attribute_on:
    case event_kind::attribute_off:
    case event_kind::size:
    case event_kind::left_margin:
    case event_kind::right_margin:
    case event_kind::secondary_margin:
    case event_kind::unknown_escape:
    case event_kind::stray_byte: return 1;
    case event_kind::tab_mark_set:
    case event_kind::tab_mark_clear:
    // For a truncated escape the two are the byte after the backslash and the number of operand
    // bytes read before the end: 92 'S' 0 gives "83 1". A backslash that is the last byte gives
    // "-1 0".
    case event_kind::truncated_escape: return 2;
    case event_kind::ruler: return 3;
    default: return 0;
    }
}

// Every event as one line; the text of neighbouring text events as one.
struct recorder : stream::event_handler {
    // Joining neighbouring runs keeps the expectations independent of where the reader cuts long
    // text.
    lines seen;
    std::vector<event> events; // without their text
    std::string all_text;
    // Unlike `seen`, this keeps the cuts between runs, so two ways of reading compare equal only
    // if they cut text at the same places.
    lines exact; // every event as it came, its offset, operands and text
    // The default is never reached in practice, so the handler keeps asking for more unless a test
    // lowers it.
    size_t stop_after = SIZE_MAX;

    bool on_event(const event &e) override {
        // The length is given to the string explicitly, and text and length are used for text
        // events alone; the other kinds leave the last field empty.
        exact.push_back(std::to_string((int)e.kind) + "@" + std::to_string(e.offset) + " " + std::to_string(e.a) +
                        " " + std::to_string(e.b) + " " + std::to_string(e.c) + " " +
                        std::to_string(e.characters) + " " +
                        (e.kind == event_kind::text ? std::string(e.text, e.length) : std::string()));
        // The three bytes E2 98 BA, for instance, hold one start and two continuation bytes, and
        // so must be reported as one character.
        if (e.kind == event_kind::text) { // every byte but a continuation byte (10xxxxxx) starts a character
            size_t starts = 0;
            for (size_t i = 0; i < e.length; i++) starts += (static_cast<unsigned char>(e.text[i]) & 0xC0) != 0x80;
            EXPECT_EQ(e.characters, starts) << std::string(e.text, e.length);
        }
        // The event is stored before the merge test below, which therefore finds the previous
        // event at size() - 2.
        events.push_back(e);
        // The bytes are used during this call only, so the stored copy gives up its pointer; its
        // offset, length and kind stay valid for the tests.
        events.back().text = nullptr;
        if (e.kind == event_kind::text) {
            std::string t(e.text, e.length);
            all_text += t;
            // Text joins the last line only when the event just before was text too. The size test
            // comes before the subtraction, which would wrap round on the first event.
            if (!seen.empty() && seen.back().rfind("text ", 0) == 0 && events.size() > 1 &&
                events[events.size() - 2].kind == event_kind::text) {
                seen.back() += t;
            } else {
                seen.push_back("text " + t);
            }
        } else {
            std::string line = kind_name(e.kind);
            const int32_t operand[3] = {e.a, e.b, e.c};
            for (int i = 0; i < operand_count(e.kind); i++) line += " " + std::to_string(operand[i]);
            seen.push_back(line);
        }
        // The count already includes this event: with stop_after at 2 the first event returns true
        // and the second false, so two are recorded.
        return events.size() < stop_after;
    }
};

// Read in blocks, and held to the same events read byte by byte.
recorder read_all(const std::string &bytes, stream::read_result expected = stream::read_result::finished) {
    // Two recorders, because each gathers state over a whole stream; each pass also opens its own
    // file, since reading uses one up.
    recorder r, reference;
    for (auto how : {stream::text_reading::in_blocks, stream::text_reading::byte_by_byte}) {
        FILE *in = file_holding(bytes);
        EXPECT_EQ(stream::read_stream(in, how == stream::text_reading::in_blocks ? r : reference, how), expected);
        fclose(in);
    }
    // The comparison covers offsets, all three operands, character counts and run boundaries, so
    // each test that calls read_all also checks block reading against the plain way.
    EXPECT_EQ(r.exact, reference.exact) << "in blocks and byte by byte";
    return r;
}

// A stream and the lines recorder::seen must hold after it, in order.
struct read_case {
    std::string bytes;
    lines events;
};

// The trace prints the bytes of the failing row, which has no name of its own.
void expect_cases(const std::vector<read_case> &cases) {
    for (const read_case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(read_all(c.bytes).seen, c.events);
    }
}

// U+FFFD in UTF-8, three bytes, which stands in the text for whatever has no character of its own.
const std::string REPLACEMENT = "\xEF\xBF\xBD";

TEST(Reader, EveryCode) {
    // Sizes, margins and ruler fields are two bytes, high one first and unsigned: 13, 10 is 13 *
    // 256 + 10 = 3338, and 255, 255 is 65535, not -1. Tab mark operands are single bytes. The
    // values 13, 10 and 92 inside an operand must not be taken for codes.
    expect_cases({
        // The module's codes.
        {bytes_of({{9}}), {"tab"}},
        {bytes_of({{10}}), {"line_end"}},
        {bytes_of({{12}}), {"page_break"}},
        {bytes_of({{13}}), {"paragraph_end"}},
        {bytes_of({"a-b"}), {"text a-b"}}, // the hyphen is text
        {bytes_of({{92, 92}}), {"text \\"}},
        {bytes_of({{92, 32, 0x26, 0x3A}}), {"text \xE2\x98\xBA"}}, // ☺
        {bytes_of({{92, 32, 4, 6}}), {"text \xD0\x86"}},           // І, version 5/6 byte 159
        {bytes_of({{92, 58}}), {"colon_escape"}},
        {bytes_of({{92, 51}}), {"escape_3"}},
        {bytes_of({{92, 52}}), {"escape_4"}},
        {bytes_of({{92, 128, 1, 20}}), {"tab_mark_set 1 20"}},
        {bytes_of({{92, 129, 1, 255}}), {"tab_mark_clear 1 255"}},
        // The kernel's codes.
        {bytes_of({{92, 'A', 'B'}}), {"attribute_on 66"}},
        {bytes_of({{92, 'a', 'W'}}), {"attribute_off 87"}},
        {bytes_of({{92, 'S', 0, 24}}), {"size 24"}},
        {bytes_of({{92, 'S', 1, 2}}), {"size 258"}}, // high byte first
        {bytes_of({{92, 'C'}}), {"centring_on"}},
        {bytes_of({{92, 'c'}}), {"centring_off"}},
        {bytes_of({{92, 'L', 0, 5}}), {"left_margin 5"}},
        {bytes_of({{92, 'R', 255, 255}}), {"right_margin 65535"}},
        {bytes_of({{92, 'M', 0, 5}}), {"secondary_margin 5"}},
        {bytes_of({{92, 'm'}}), {"secondary_margin_end"}},
        {bytes_of({{92, 'T', 0, 5, 0, 6, 0, 65}}), {"ruler 5 6 65"}},
        // Operands are numbers whatever their value.
        {bytes_of({{92, 'S', 13, 10}}), {"size 3338"}},
        {bytes_of({{92, 'A', 92}, "x"}), {"attribute_on 92", "text x"}},
        {bytes_of({{92, 128, 92, 92}}), {"tab_mark_set 92 92"}},
        // Codes between text end the run and start a new one.
        {bytes_of({"ab", {92, 'A', 'I'}, "cd", {13}, "e"}),
         {"text ab", "attribute_on 73", "text cd", "paragraph_end", "text e"}},
        {bytes_of({"a", {92, 92}, "b", {92, 32, 0x25, 0x50}, "c"}), {"text a\\b\xE2\x95\x90" "c"}},
    });
}

TEST(Reader, TextIsWindows1252) {
    // One space in an expected line parts the word "text" from the content, so the first row, a
    // space and a tilde, shows two.
    expect_cases({
        {bytes_of({{32, 126}}), {"text  ~"}},
        {bytes_of({{0x80, 0x8A, 0x9F}}), {"text \xE2\x82\xAC\xC5\xA0\xC5\xB8"}}, // € Š Ÿ
        {bytes_of({{0xA0, 0xE9, 0xFF}}), {"text \xC2\xA0\xC3\xA9\xC3\xBF"}},     // nbsp é ÿ
        // 127 and the bytes Windows-1252 leaves undefined.
        {bytes_of({{127, 0x81, 0x8D, 0x8F, 0x90, 0x9D}}), {"text " + REPLACEMENT + REPLACEMENT + REPLACEMENT +
                                                            REPLACEMENT + REPLACEMENT + REPLACEMENT}},
    });
}

TEST(Reader, WideCharacters) {
    // A wide character is a backslash, 32, then the high and low bytes of a UTF-16 unit. D83D and
    // DE00 join as 10000 + 3D * 400 + 200 = 1F600, all in hexadecimal. A high half has to wait for
    // the next code: a second high half turns the first into U+FFFD and may itself still find its
    // partner.
    expect_cases({
        {bytes_of({{92, 32, 0, 'A'}}), {"text A"}},
        {bytes_of({{92, 32, 0, 0xE9}}), {"text \xC3\xA9"}},         // a UTF-16 code, not Windows-1252
        {bytes_of({{92, 32, 0, 9}}), {"text " + REPLACEMENT}},      // a control character
        {bytes_of({{92, 32, 0, 0}}), {"text " + REPLACEMENT}},
        {bytes_of({{92, 32, 0, 0x85}}), {"text " + REPLACEMENT}},   // C1
        {bytes_of({{92, 32, 0xFF, 0xFE}}), {"text " + REPLACEMENT}}, // noncharacters
        {bytes_of({{92, 32, 0xFD, 0xD0}}), {"text " + REPLACEMENT}},
        {bytes_of({{92, 32, 0xFF, 0xFD}}), {"text " + REPLACEMENT}}, // U+FFFD itself
        // A pair of surrogates is one character; a lone one is U+FFFD.
        {bytes_of({{92, 32, 0xD8, 0x3D, 92, 32, 0xDE, 0x00}}), {"text \xF0\x9F\x98\x80"}},
        {bytes_of({{92, 32, 0xDB, 0xFF, 92, 32, 0xDF, 0xFD}}), {"text \xF4\x8F\xBF\xBD"}},
        {bytes_of({{92, 32, 0xDB, 0xFF, 92, 32, 0xDF, 0xFF}}), {"text " + REPLACEMENT}}, // a noncharacter
        {bytes_of({{92, 32, 0xD8, 0x3D}, "x"}), {"text " + REPLACEMENT + "x"}},
        {bytes_of({{92, 32, 0xD8, 0x3D}}), {"text " + REPLACEMENT}},
        {bytes_of({{92, 32, 0xDE, 0x00}}), {"text " + REPLACEMENT}},
        {bytes_of({{92, 32, 0xD8, 0x3D, 92, 32, 0xD8, 0x3D, 92, 32, 0xDE, 0x00}}),
         {"text " + REPLACEMENT + "\xF0\x9F\x98\x80"}},
        {bytes_of({{92, 32, 0xD8, 0x3D, 92, 92}}), {"text " + REPLACEMENT + "\\"}},
        // The lone half stays before the code that follows it.
        {bytes_of({{92, 32, 0xD8, 0x3D, 13}}), {"text " + REPLACEMENT, "paragraph_end"}},
        {bytes_of({{92, 32, 0xD8, 0x3D, 92, 32, 0xDE}}), {"text " + REPLACEMENT, "truncated_escape 32 1"}},
    });
}

TEST(Reader, WhatNoConversionWrites) {
    // An unknown escape uses up two bytes whatever the second is, so 92, 13 gives no paragraph
    // end. A cut escape still gives one event with what was read of it, and empty input gives none
    // at all.
    expect_cases({
        // The end of input inside an escape.
        {bytes_of({"a", {92}}), {"text a", "truncated_escape -1 0"}},
        {bytes_of({{92, 'A'}}), {"truncated_escape 65 0"}},
        {bytes_of({{92, 'S', 0}}), {"truncated_escape 83 1"}},
        {bytes_of({{92, 'T', 0, 5, 0, 6, 0}}), {"truncated_escape 84 5"}},
        {bytes_of({{92, 32}}), {"truncated_escape 32 0"}},
        {bytes_of({{92, 128, 1}}), {"truncated_escape 128 1"}},
        // A second byte that opens no escape goes with the backslash.
        {bytes_of({{92, 'Z'}, "x"}), {"unknown_escape 90", "text x"}},
        {bytes_of({{92, 13}, "x"}), {"unknown_escape 13", "text x"}},
        {bytes_of({{92, 0, 92, 255, 92, 130}}), {"unknown_escape 0", "unknown_escape 255", "unknown_escape 130"}},
        // Bytes below 32 that are no code.
        {bytes_of({"a", {0, 1, 11, 14, 26, 31}, "b"}),
         {"text a", "stray_byte 0", "stray_byte 1", "stray_byte 11", "stray_byte 14", "stray_byte 26",
          "stray_byte 31", "text b"}},
        {"", {}},
    });
}

// What the module and our kernel write, read back: the reader and the
// writers of the stream agree on every code.
TEST(Reader, ReadsWhatTheModuleAndTheKernelWrite) {
    test_stream::memory_output m;
    attr_record attr;
    para_record para;
    // The marks are shared: init_format sets them up, and pose_regle and traitement_espaces are
    // handed the same array later.
    int32_t tab_marks[LEDRA_TAB_MARKS];
    FILE *none = file_holding("");
    // An empty stream is enough here; the call must come first, as the kernel calls below work on
    // the records and marks passed to it.
    ASSERT_EQ(init_format(none, &attr, &para, tab_marks), 0);
    fclose(none);
    FILE *out = m.out;
    // From here on the order of the calls is the order of `expected`, so a call added or moved
    // needs its line moved with it.
    pose_regle(tab_marks, out, 5, 5, 65, 1);
    write_byte('x', out);
    write_tab(out);
    write_line_end(out);
    write_page_break(out);
    write_paragraph_end(out);
    write_hyphen(out);
    write_escaped_backslash(out);
    write_wide_char(0x26, 0x3A, out);
    write_colon_escape(out);
    write_escape_3(out);
    write_escape_4(out);
    // The set call takes the column alone, and the 1 before it in "tab_mark_set 1 20" comes from
    // the writer; the clear call is given both numbers.
    write_tab_mark_set(20, out);
    write_tab_mark_clear(1, 20, out);
    using attribute_on = int32_t (*)(attr_record *, int32_t, FILE *);
    using attribute_off = int32_t (*)(attr_record *, FILE *);
    // The order here, in `offs` and in `letters` below must agree, since the expected lines are
    // made by walking the letters.
    const attribute_on ons[] = {debut_gras, debut_ital, debut_soul, debut_exp, debut_ind,
                                debut_maj, debut_cap, debut_relief, debut_ombre};
    const attribute_off offs[] = {fin_gras, fin_ital, fin_soul, fin_exp, fin_ind,
                                  fin_maj, fin_cap, fin_relief, fin_ombre};
    for (attribute_on on : ons) on(&attr, 1, out);
    for (attribute_off off : offs) off(&attr, out);
    // 300 is 1 * 256 + 44, so both operand bytes matter and a swap of them would show.
    change_corps(&attr, 300, out);
    debut_centre(&para, 1, out);
    fin_centre(&para, out);
    pose_marge_g(&para, 4, out);
    pose_marge_d(&para, 70, out);
    // These three calls depend on each other through `para`: the margin is set to 3, the advance
    // moves it on to 8, and the last call ends it.
    pose_marge2_g(&para, 0, 3, out);
    avance_marge2(&para, out);
    fin_marge2(&para, out);
    // Two columns come out as two spaces of plain text, which join the y after them into one text
    // line.
    traitement_espaces(tab_marks, 0, 2, out);
    write_byte('y', out);

    // The hyphen, the escaped backslash and the wide character come from three calls but read back
    // as one line, as no other event lies between them.
    lines expected = {"ruler 5 5 65", "text x", "tab", "line_end", "page_break", "paragraph_end",
                      "text -\\\xE2\x98\xBA", "colon_escape", "escape_3", "escape_4",
                      "tab_mark_set 1 20", "tab_mark_clear 1 20"};
    const char letters[] = "BIUHLCKRW";
    // A char goes to to_string as an int, so B becomes "66", the form in which the recorder prints
    // operands.
    for (const char *l = letters; *l; l++) expected.push_back("attribute_on " + std::to_string(*l));
    for (const char *l = letters; *l; l++) expected.push_back("attribute_off " + std::to_string(*l));
    // The writers of documents need a meaning for each letter, so the reader's lookup must know
    // all that the kernel can write here.
    for (const char *l = letters; *l; l++) {
        stream::attribute a;
        EXPECT_TRUE(stream::attribute_of_letter(*l, &a)) << *l;
    }
    expected.insert(expected.end(), {"size 300", "centring_on", "centring_off", "left_margin 4",
                                     "right_margin 70", "secondary_margin 3", "secondary_margin 8",
                                     "secondary_margin_end", "text   y"});
    EXPECT_EQ(read_all(m.take()).seen, expected);
}

TEST(Reader, OffsetsAreThoseOfTheFirstByte) {
    recorder r = read_all(bytes_of({"ab", {92, 'A', 'B'}, "c", {92, 32, 0xD8, 0x3D, 92, 32, 0xDE, 0, 13}}));
    std::vector<uint64_t> offsets;
    for (const event &e : r.events) offsets.push_back(e.offset);
    // "ab" takes bytes 0 and 1, the attribute 2 to 4, c byte 5 and the pair 6 to 13, which leaves
    // 14 for the paragraph end. The c and the pair share one event, placed at the c.
    EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 2, 5, 14}));
}

// Text longer than a run and than a block, and codes that straddle two
// blocks: the same events as anywhere else.
TEST(Reader, LongRunsAndBlockEdges) {
    struct long_case {
        char byte;
        std::string utf8;
    };
    // One source byte each that becomes one, two and three bytes of UTF-8, so runs fill at
    // different rates.
    const long_case longs[] = {{'a', "a"}, {static_cast<char>(0xE9), "\xC3\xA9"}, {static_cast<char>(0x80), "\xE2\x82\xAC"}};
    for (const long_case &c : longs) {
        SCOPED_TRACE(c.utf8);
        // The extra 7 bytes make the text end inside a block rather than at its edge.
        std::string long_text(3 * stream::READER_BLOCK_BYTES + 7, c.byte);
        recorder r = read_all(long_text + "\r");
        std::string expected;
        for (size_t i = 0; i < long_text.size(); i++) expected += c.utf8;
        EXPECT_EQ(r.all_text, expected);
        uint64_t next_offset = 0;
        // The last event, the paragraph end, is left out and checked after the loop.
        for (size_t i = 0; i + 1 < r.events.size(); i++) {
            EXPECT_EQ(r.events[i].kind, event_kind::text);
            EXPECT_LE(r.events[i].length, stream::READER_RUN_BYTES);
            EXPECT_EQ(r.events[i].offset, next_offset);
            // Offsets count source bytes and lengths count UTF-8 bytes: a run of 300 bytes of the
            // euro sign moves the offset on by 100.
            next_offset += r.events[i].length / c.utf8.size();
        }
        EXPECT_EQ(r.seen.back(), "paragraph_end");
        EXPECT_EQ(r.events.back().offset, long_text.size());
    }

    const std::string ruler = bytes_of({{92, 'T', 0, 5, 0, 6, 0, 65}});
    const std::string pair = bytes_of({{92, 32, 0xD8, 0x3D, 92, 32, 0xDE, 0x00}});
    // Both codes are 8 bytes long. With 1 only the backslash lies in the first block, with 4 the
    // pair is split between its halves, and with 8 the code ends exactly at the edge.
    for (size_t before = 1; before <= 8; before++) {
        SCOPED_TRACE(before);
        std::string lead(stream::READER_BLOCK_BYTES - before, 'a');
        EXPECT_EQ(read_all(lead + ruler + "b").seen, (lines{"text " + lead, "ruler 5 6 65", "text b"}));
        EXPECT_EQ(read_all(lead + pair).seen, (lines{"text " + lead + "\xF0\x9F\x98\x80"}));
    }
}

// Every byte value at every place of the sixteen-byte copy, and a character
// of more than one byte at every place near the end of a run: read_all holds
// the events to those read byte by byte.
TEST(Reader, InBlocksEveryByteAtEveryPlace) {
    for (int b = 0; b < 256; b++) {
        // Places 0 to 33 cover two whole sixteen-byte steps and the start of a third; the 40 bytes
        // after keep the tested byte away from the end of input.
        for (size_t at = 0; at < 34; at++) {
            SCOPED_TRACE(std::to_string(b) + " after " + std::to_string(at));
            read_all(std::string(at, 'a') + static_cast<char>(b) + std::string(40, 'b'));
            // One failure is enough; the same fault would otherwise be reported for thousands of
            // combinations.
            if (HasFailure()) return;
        }
    }
    for (size_t before = 0; before < 40; before++) {
        SCOPED_TRACE(before);
        // E9 becomes two bytes and 80 three. With 4 bytes left in the run the first fits and the
        // second does not; with 1 left neither does. READER_RUN_BYTES must be at least 39 for the
        // subtraction to hold.
        read_all(std::string(stream::READER_RUN_BYTES - before, 'a') + "\xE9\x80" + std::string(40, 'a'));
    }
}

TEST(Reader, StopsWhenTheHandlerSays) {
    recorder r;
    // The recorder refuses more after the paragraph end, so the b and all after it must not be
    // delivered.
    r.stop_after = 2;
    FILE *in = file_holding(bytes_of({"a", {13}, "b", {13}, "c"}));
    EXPECT_EQ(stream::read_stream(in, r), stream::read_result::stopped);
    fclose(in);
    EXPECT_EQ(r.seen, (lines{"text a", "paragraph_end"}));
}

TEST(Reader, ReadErrorEndsTheStream) {
    FILE *directory = fopen("/", "rb"); // opens, and every read fails
    ASSERT_NE(directory, nullptr);
    recorder r;
    // A failed read must not pass for the end of input, which would give `finished` and an empty
    // document.
    EXPECT_EQ(stream::read_stream(directory, r), stream::read_result::read_error);
    fclose(directory);
    EXPECT_TRUE(r.seen.empty());
}

// Whether `s` is UTF-8 of characters a text may hold.
bool holdable_utf8(const std::string &s) {
    // Unsigned bytes, since the range tests below would fail for values above 127 in a signed
    // char.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
    const unsigned char *end = p + s.size();
    while (p < end) {
        uint32_t u = *p;
        // The number of continuation bytes the first byte promises, or -1 where it can start no
        // character: a continuation byte, C0 and C1, and F5 upwards.
        int more = u < 0x80 ? 0 : u >= 0xC2 && u <= 0xDF ? 1 : u >= 0xE0 && u <= 0xEF ? 2 : u >= 0xF0 && u <= 0xF4 ? 3 : -1;
        // A character needs more + 1 bytes, so having only `more` left means it is cut short. This
        // also keeps p[i] below inside the string.
        if (more < 0 || end - p <= more) return false;
        // The mask is one bit wider than the payload, but that bit is the zero closing the length
        // prefix. E2 98 BA gives 2, then 98, then 263A in hexadecimal.
        u &= 0x7Fu >> more;
        for (int i = 1; i <= more; i++) {
            if ((p[i] & 0xC0) != 0x80) return false;
            u = u << 6 | (p[i] & 0x3Fu);
        }
        // The smallest value each length may carry; E0 80 80 passes the first-byte test but
        // decodes to 0, below 0x800, and is refused.
        const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
        if (u < least[more] || u > 0x10FFFF) return false;
        // Tab and the line and page codes are refused as well: the reader reports them as events,
        // so they have no place in text.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || (u >= 0xD800 && u <= 0xDFFF)) return false;
        // The mask catches the last two values of every plane, such as 1FFFE, and lets U+FFFD
        // through, which the reader itself puts in.
        if ((u >= 0xFDD0 && u <= 0xFDEF) || (u & 0xFFFE) == 0xFFFE) return false;
        p += more + 1;
    }
    return true;
}

// Arbitrary bytes, weighted towards the bytes that open codes: the reader
// ends, its offsets rise inside the input, and its text is clean.
TEST(Reader, ArbitraryBytes) {
    // The backslash stands three times to be picked more often; with half of the bytes drawn from
    // this list, about one in seventeen opens an escape.
    const int interesting[] = {92, 92, 92, 32, 'A', 'a', 'S', 'T', 'M', 'C', 128, 129, 9, 10, 12, 13,
                               0, 1, 31, 0xD8, 0xDB, 0xDC, 0xDF, 0xFF, 0xFE, 0x81, 127};
    // A fixed seed gives the same streams on every run, so a failing round can be repeated.
    std::mt19937 random(20261218);
    for (int round = 0; round < 3000; round++) {
        // From 0 to 199 bytes, the empty stream included.
        size_t length = random() % 200;
        std::string bytes;
        for (size_t i = 0; i < length; i++) {
            bool pick = random() % 2 == 0;
            int b = pick ? interesting[random() % (sizeof interesting / sizeof interesting[0])]
                         : static_cast<int>(random() % 256);
            bytes += static_cast<char>(static_cast<unsigned char>(b));
        }
        SCOPED_TRACE(::testing::PrintToString(bytes));
        recorder r = read_all(bytes);
        uint64_t last = 0;
        for (const event &e : r.events) {
            // Equal offsets are accepted; only a step backwards fails.
            EXPECT_GE(e.offset, last);
            // Each event must start at a byte that exists, even one for an escape cut off by the
            // end: a lone backslash is reported at 0, not at 1.
            EXPECT_LT(e.offset, bytes.size());
            last = e.offset;
        }
        EXPECT_TRUE(holdable_utf8(r.all_text));
        if (HasFailure()) break;
    }
}

} // namespace
