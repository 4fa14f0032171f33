// identify.cpp - signatures of other formats, the weighing of version 2/3
// content, and the walk that finds a version 5/6 end block.
#include "host/identify.h"

#include <errno.h>
#include <string.h>

#include <vector>

#include "host/sha256.h"

namespace {

// Formats found beside Plumar documents, often under the same extensions.
struct signature {
    const char *bytes;
    size_t length;
    const char *looks_like;
};

#define SIG(literal) literal, sizeof(literal) - 1
const signature SIGNATURES[] = {
    {SIG("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), "a Word 97 or later document, or another OLE2 compound file"},
    {SIG("\x31\xBE\x00\x00\x00\xAB"), "a Word for DOS or Windows Write document"},
    {SIG("\x32\xBE\x00\x00\x00\xAB"), "a Windows Write document"},
    {SIG("\xDB\xA5\x2D\x00"), "a Word for Windows 2 document"},
    {SIG("\x9B\xA5\x21\x00"), "a Word for Windows 1 document"},
    {SIG("\xFFWPC"), "a WordPerfect document"},
    {SIG("{\\rtf"), "an RTF document"},
    {SIG("%PDF-"), "a PDF document"},
    {SIG("PK\x03\x04"), "a ZIP archive (a DOCX or ODT document, or another)"},
    {SIG("PK\x05\x06"), "an empty ZIP archive"},
    {SIG("\x89PNG\r\n\x1A\n"), "a PNG image"},
    {SIG("GIF87a"), "a GIF image"},
    {SIG("GIF89a"), "a GIF image"},
    {SIG("\xFF\xD8\xFF"), "a JPEG image"},
    {SIG("\x1F\x8B"), "a gzip-compressed file"},
    {SIG("\x7F" "ELF"), "an ELF program or library"},
    {SIG("MZ"), "a DOS or Windows program"},
};
#undef SIG

const unsigned char END_CODE = 26;
const size_t V4_BODY_START = 140;

// The share of control bytes a version 2/3 document does not use, above
// which it is unlikely to be one: its text holds almost none, while binary
// data has one byte in eight or so, and a text file whose lines end in a
// line feed alone one in fifty or so.
const int MOST_PERCENT_UNUSED = 1;
// A version 2/3 document is paragraphs: this many bytes without a paragraph
// end is not one.
const size_t LONGEST_WITHOUT_PARAGRAPH_END = 4096;
// The content weighed: the start of the document says enough.
const size_t WEIGHED_BYTES = 64 * 1024;

const char *signature_of(const unsigned char *data, size_t length) {
    for (const signature &s : SIGNATURES) {
        if (length >= s.length && memcmp(data, s.bytes, s.length) == 0) return s.looks_like;
    }
    return nullptr;
}

// Control bytes that both version 2/3 kinds drop as meaningless; 10 is one
// for single files only (a container file's line break).
bool unused_control(unsigned char b, bool container) {
    if (b >= 32) return false;
    switch (b) {
    case 2: case 13: case 25: case 26: case 27: return false;
    case 10: return !container;
    default: return true;
    }
}

struct weighing {
    size_t weighed = 0; // bytes looked at, operands left out
    size_t unused = 0;
    size_t paragraph_ends = 0;
    size_t longest_without_end = 0;
    bool end_code = false;
    size_t body = 0; // bytes before the end code
};

// Walks the document as its converter does, far enough to tell the codes
// from their operands, up to the first end code.
weighing weigh_v23(const unsigned char *data, size_t length, bool container) {
    weighing w;
    size_t since_end = 0;
    size_t i = 0;
    while (i < length) {
        unsigned char b = data[i++];
        if (b == END_CODE) {
            w.end_code = true;
            w.body = i - 1;
            break;
        }
        if (i <= WEIGHED_BYTES) {
            w.weighed++;
            if (unused_control(b, container)) w.unused++;
            since_end++;
            if (since_end > w.longest_without_end) w.longest_without_end = since_end;
        }
        switch (b) {
        case 13:
            w.paragraph_ends++;
            since_end = 0;
            i += container ? 2 : 1;
            break;
        case 10: if (container) i += 1; break; // a line break and the byte after it
        case 27: i += 1; break;
        case 141: if (!container) i += 2; break;
        case 169: if (container) i += 2; break;
        case 35: // an embedded code, to the next 35
            while (i < length && data[i] != 35) i++;
            i++;
            break;
        case 2: // a ruler line: two bytes, its characters to a 13, two bytes
            if (container) {
                if (i >= length || data[i] != 39) break;
                i++;
            }
            i += 2;
            while (i < length && data[i] != 13) i++;
            i += 3;
            break;
        default: break;
        }
    }
    if (!w.end_code) w.body = length;
    return w;
}

std::string percent(size_t part, size_t whole) {
    return std::to_string(whole == 0 ? 0 : (part * 100 + whole / 2) / whole) + "%";
}

void weigh_plausibility(const unsigned char *data, size_t length, uint64_t size, bool container,
                        identification *id) {
    weighing w = weigh_v23(data, length, container);
    std::string ends = std::to_string(w.paragraph_ends) + (w.paragraph_ends == 1 ? " paragraph end" : " paragraph ends");
    std::string end_code = w.end_code ? "the end code 26" : "no end code 26";
    if (size == 0) {
        id->how = certainty::unlikely;
        id->reason = "nothing to weigh";
    } else if (w.weighed > 0 && w.unused * 100 > w.weighed * MOST_PERCENT_UNUSED) {
        id->how = certainty::unlikely;
        id->reason = percent(w.unused, w.weighed) + " of the bytes weighed are control bytes a version 2/3 "
                     "document does not use (" + ends + ", " + end_code + ")";
    } else if (w.longest_without_end > LONGEST_WITHOUT_PARAGRAPH_END) {
        id->how = certainty::unlikely;
        id->reason = "no paragraph end in " + std::to_string(w.longest_without_end) + " bytes";
    } else {
        id->how = certainty::likely;
        id->reason = percent(w.weighed - w.unused, w.weighed) + " of the bytes weighed are text or version 2/3 "
                     "codes, " + ends + ", " + end_code;
    }
    // Past EXAMINED_BYTES the end code may still come.
    if (!w.end_code && length == size && size > 0) {
        id->warnings.push_back("no end code 26: the version 2/3 document may be cut short");
    }
    if (w.body == 0) id->warnings.push_back("the document's body is empty");
}

// The block walk of a version 5/6 document: whether an end block closes it
// and whether a text block holds anything.
void walk_v5_v6(const unsigned char *data, size_t length, uint64_t size, identification *id) {
    if (length < 7 || length != size) return; // refused at its header, or too long to walk
    size_t i = 3 + (static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8);
    bool end_block = false, text = false;
    while (i < length) {
        unsigned char type = data[i++];
        if (i + 2 > length) break; // end of input inside a block length
        size_t n = static_cast<size_t>(data[i]) | static_cast<size_t>(data[i + 1]) << 8;
        i += 2;
        if (type == 0) {
            end_block = true;
            break;
        }
        if (type == 10) {
            while (i < length) {
                unsigned char b = data[i++];
                if (b == 0) break;
                text = true;
                switch (b) {
                case 6: case 11: case 14: case 23: case 25: case 27: i += 1; break;
                case 24: case 28: i += 2; break;
                case 29: i += 3; break;
                case 30: i += 4; break;
                case 16: i += 6; break;
                default: break;
                }
            }
        } else if (type <= 15) {
            i += n;
        }
    }
    if (!end_block) id->warnings.push_back("no end block: the version 5/6 document may be cut short");
    if (!text) id->warnings.push_back("the document's body is empty");
}

} // namespace

const char *certainty_name(certainty how) {
    switch (how) {
    case certainty::certain: return "certain";
    case certainty::likely: return "likely";
    case certainty::unlikely: return "unlikely";
    case certainty::forced: return "forced";
    case certainty::none: break;
    }
    return "none";
}

identification identify_bytes(const unsigned char *data, size_t length, uint64_t size, const std::string &name,
                              const kind_info *forced) {
    identification id;
    detection by_header = detect_kind(data, length < DETECTION_BYTES ? length : DETECTION_BYTES, name);
    if (forced != nullptr) {
        id.kind = forced;
        id.how = certainty::forced;
        id.reason = "--kind " + std::string(forced->short_name);
    } else {
        id.kind = by_header.kind;
        id.reason = by_header.reason;
        bool marked = id.kind->row != kinds[3].row && id.kind->row != kinds[4].row;
        if (!marked) {
            if (const char *other = signature_of(data, length)) {
                id.kind = nullptr;
                id.how = certainty::none;
                id.reason = std::string("not a Plumar document: looks like ") + other;
                return id;
            }
        }
        id.how = id.kind == &kinds[2] ? certainty::likely : certainty::certain;
    }

    if (id.kind == &kinds[0] || id.kind == &kinds[1]) {
        walk_v5_v6(data, length, size, &id);
    } else if (id.kind == &kinds[2]) {
        if (size <= V4_BODY_START) id.warnings.push_back("the document's body is empty: it starts at byte 140");
    } else {
        identification weighed;
        weigh_plausibility(data, length, size, id.kind == &kinds[4], &weighed);
        id.warnings = weighed.warnings;
        if (forced == nullptr) {
            id.how = weighed.how;
            id.reason += "; " + weighed.reason;
        }
    }
    return id;
}

bool examine_stream(FILE *in, const std::string &name, const kind_info *forced, bool hash, examined_source *result,
                    int *error) {
    sha256_state digest;
    sha256_start(&digest);
    std::vector<unsigned char> kept;
    unsigned char chunk[64 * 1024];
    uint64_t size = 0;
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) {
        if (hash) sha256_add(&digest, chunk, n);
        if (kept.size() < EXAMINED_BYTES) {
            size_t keep = n < EXAMINED_BYTES - kept.size() ? n : EXAMINED_BYTES - kept.size();
            kept.insert(kept.end(), chunk, chunk + keep);
        }
        size += n;
    }
    if (ferror(in)) {
        *error = errno;
        return false;
    }
    result->size = size;
    if (hash) result->sha256 = sha256_finish(&digest);
    result->found = identify_bytes(kept.data(), kept.size(), size, name, forced);
    return true;
}
