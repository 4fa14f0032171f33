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
// The content weighed: the start of the document says enough. Past it only
// the end code is looked for, as a plain search: a 26 that an operand or an
// embedded code holds there is taken for the end too.
const size_t WEIGHED_BYTES = 16 * 1024;
// The bytes read at a time; the first chunk is where the signatures are.
const size_t STREAM_CHUNK = 64 * 1024;
// Files longer than this are weighed on their first chunk only, and not
// walked to their end: it is more than a floppy disk of the time held, and a
// walk of a long file would cost its conversion a second reading.
const uint64_t LONGEST_WALKED = 2 * 1024 * 1024;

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

// The walk of a version 2/3 document as its converter reads it, far enough to
// tell the codes from their operands, up to the first end code; fed a chunk
// at a time, so that no document is held whole.
struct v23_walk {
    bool container = false;
    enum { normal, embedded, ruler_open, ruler } phase = normal;
    size_t skip = 0; // operand bytes still to pass over
    uint64_t position = 0;
    bool done = false;
    // What was found:
    size_t weighed = 0; // bytes looked at (the first WEIGHED_BYTES), operands left out
    size_t unused = 0;
    size_t paragraph_ends = 0;
    size_t since_end = 0, longest_without_end = 0;
    bool end_code = false;
    uint64_t body = 0; // bytes before the end code, when there is one

    void feed(const unsigned char *data, size_t length) {
        for (size_t k = 0; k < length && !done; k++) {
            if (position >= WEIGHED_BYTES && skip == 0 && phase == normal) {
                const void *end = memchr(data + k, END_CODE, length - k);
                if (end == nullptr) {
                    position += length - k;
                    return;
                }
                size_t at = static_cast<size_t>(static_cast<const unsigned char *>(end) - data);
                position += at - k;
                body = position;
                end_code = true;
                done = true;
                return;
            }
            unsigned char b = data[k];
            position++;
            if (skip > 0) {
                skip--;
                continue;
            }
            if (phase == embedded) { // to the next 35
                if (b == 35) phase = normal;
                continue;
            }
            if (phase == ruler) { // its characters up to a 13, then two bytes
                if (b == 13) {
                    skip = 2;
                    phase = normal;
                }
                continue;
            }
            if (phase == ruler_open) { // a container file's 2: a ruler line when 39 follows
                phase = normal;
                if (b == 39) {
                    skip = 2;
                    phase = ruler;
                    continue;
                }
            }
            code(b);
        }
    }

    void code(unsigned char b) {
        if (b == END_CODE) {
            end_code = true;
            body = position - 1;
            done = true;
            return;
        }
        {
            weighed++;
            if (unused_control(b, container)) unused++;
            since_end++;
            if (since_end > longest_without_end) longest_without_end = since_end;
        }
        switch (b) {
        case 13:
            paragraph_ends++;
            since_end = 0;
            skip = container ? 2 : 1;
            break;
        case 10: if (container) skip = 1; break; // a line break and the byte after it
        case 27: skip = 1; break;
        case 141: if (!container) skip = 2; break;
        case 169: if (container) skip = 2; break;
        case 35: phase = embedded; break;
        case 2:
            if (container) {
                phase = ruler_open;
            } else {
                skip = 2;
                phase = ruler;
            }
            break;
        default: break;
        }
    }
};

// The block walk of a version 5/6 document, fed a chunk at a time: whether an
// end block closes it and whether a text block holds anything.
struct v56_walk {
    enum { header, before_body, type, length_low, length_high, text, finished } phase = header;
    uint64_t position = 0;
    uint64_t body_start = 0;
    uint64_t skip = 0;
    int block = 0;
    size_t length = 0;
    bool end_block = false, any_text = false;

    void feed(const unsigned char *data, size_t n) {
        for (size_t k = 0; k < n && phase != finished; k++) {
            unsigned char b = data[k];
            uint64_t at = position++;
            if (phase == header) {
                // The first block's length, at offsets 1 and 2; the body
                // starts right after that block, at an absolute offset.
                if (at == 1) length = b;
                if (at == 2) {
                    body_start = 3 + (length | static_cast<size_t>(b) << 8);
                    phase = before_body;
                }
                continue;
            }
            if (phase == before_body) {
                if (at + 1 < body_start) continue;
                if (at + 1 == body_start) {
                    phase = type;
                    continue;
                }
                phase = type; // a body that starts at offset 3 starts here
            }
            if (skip > 0) {
                skip--;
                continue;
            }
            step(b);
        }
    }

    void step(unsigned char b) {
        switch (phase) {
        case type: block = b; phase = length_low; break;
        case length_low: length = b; phase = length_high; break;
        case length_high:
            length |= static_cast<size_t>(b) << 8;
            if (block == 0) {
                end_block = true;
                phase = finished;
            } else if (block == 10) {
                phase = text;
            } else {
                if (block <= 15) skip = length;
                phase = type;
            }
            break;
        case text:
            if (b == 0) {
                phase = type;
                break;
            }
            any_text = true;
            switch (b) {
            case 6: case 11: case 14: case 23: case 25: case 27: skip = 1; break;
            case 24: case 28: skip = 2; break;
            case 29: skip = 3; break;
            case 30: skip = 4; break;
            case 16: skip = 6; break;
            default: break;
            }
            break;
        default: break;
        }
    }
};

std::string percent(size_t part, size_t whole) {
    return std::to_string(whole == 0 ? 0 : (part * 100 + whole / 2) / whole) + "%";
}

// What the version 2/3 walk found: how likely, why, and the warnings.
void weigh_plausibility(const v23_walk &w, uint64_t size, identification *id) {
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
    if (size > LONGEST_WALKED) return; // its end was not looked for
    if (!w.end_code && size > 0) id->warnings.push_back("no end code 26: the version 2/3 document may be cut short");
    if ((w.end_code ? w.body : size) == 0) id->warnings.push_back("the document's body is empty");
}

// One file's identification as its bytes come: the kind from the first
// chunk, then the walk of that kind over all of them.
struct examination {
    identification id;
    bool walk_v23 = false, walk_v56 = false;
    v23_walk v23;
    v56_walk v56;
    uint64_t size = 0;

    // `head` is the file's first chunk: all of it when the file is shorter.
    void start(const unsigned char *head, size_t length, const std::string &name, const kind_info *forced) {
        detection by_header = detect_kind(head, length < DETECTION_BYTES ? length : DETECTION_BYTES, name);
        if (forced != nullptr) {
            id.kind = forced;
            id.how = certainty::forced;
            id.reason = "--kind " + std::string(forced->short_name);
        } else {
            id.kind = by_header.kind;
            id.reason = by_header.reason;
            bool marked = id.kind != &kinds[3] && id.kind != &kinds[4];
            if (!marked) {
                if (const char *other = signature_of(head, length)) {
                    id.kind = nullptr;
                    id.how = certainty::none;
                    id.reason = std::string("not a Plumar document: looks like ") + other;
                    return;
                }
            }
            id.how = id.kind == &kinds[2] ? certainty::likely : certainty::certain;
        }
        walk_v56 = id.kind == &kinds[0] || id.kind == &kinds[1];
        walk_v23 = id.kind == &kinds[3] || id.kind == &kinds[4];
        v23.container = id.kind == &kinds[4];
    }

    void feed(const unsigned char *data, size_t length) {
        size += length;
        if (walk_v23) v23.feed(data, length);
        if (walk_v56) v56.feed(data, length);
    }

    void finish(bool forced) {
        if (id.kind == nullptr) return;
        if (walk_v56 && size >= DETECTION_BYTES && size <= LONGEST_WALKED) { // shorter, it is refused at its header
            if (!v56.end_block) id.warnings.push_back("no end block: the version 5/6 document may be cut short");
            if (!v56.any_text) id.warnings.push_back("the document's body is empty");
        } else if (id.kind == &kinds[2]) {
            if (size <= V4_BODY_START) id.warnings.push_back("the document's body is empty: it starts at byte 140");
        } else if (walk_v23) {
            identification weighed;
            weigh_plausibility(v23, size, &weighed);
            id.warnings = weighed.warnings;
            if (!forced) {
                id.how = weighed.how;
                id.reason += "; " + weighed.reason;
            }
        }
    }
};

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

// The length of the file `in` reads, from where it stands; UINT64_MAX when
// it cannot tell (a pipe), which is then read to its end.
uint64_t length_of(FILE *in) {
    long here = ftell(in);
    if (here < 0 || fseek(in, 0, SEEK_END) != 0) return UINT64_MAX;
    long end = ftell(in);
    if (fseek(in, here, SEEK_SET) != 0) return UINT64_MAX;
    return end >= here ? static_cast<uint64_t>(end - here) : UINT64_MAX;
}

identification identify_bytes(const unsigned char *data, size_t length, const std::string &name,
                              const kind_info *forced) {
    examination e;
    e.start(data, length, name, forced);
    e.feed(data, length);
    e.finish(forced != nullptr);
    return e.id;
}

bool examine_stream(FILE *in, const std::string &name, const kind_info *forced, bool hash, bool read_again,
                    examined_source *result, int *error) {
    sha256_state digest;
    sha256_start(&digest);
    examination e;
    std::vector<unsigned char> chunk(STREAM_CHUNK);
    bool started = false;
    // A file too long to walk is read past its first chunk only for its digest.
    // A source whose length cannot be told (a pipe) that is to be read again
    // is read the second time by its converter, as it comes, and only its
    // head can be gone back over: past a first chunk that does not hold all
    // of it, it is neither walked nor hashed, and its size is not known.
    uint64_t length = length_of(in);
    bool unknown = length == UINT64_MAX && read_again;
    bool walked = length <= LONGEST_WALKED || length == UINT64_MAX;
    for (;;) {
        // The first chunk is read in full (or to the end), for the signatures.
        size_t n = 0, got;
        while (n < chunk.size() && (got = fread(chunk.data() + n, 1, chunk.size() - n, in)) > 0) {
            n += got;
            if (started) break;
        }
        if (ferror(in)) {
            *error = errno;
            return false;
        }
        if (!started) {
            if (unknown && n == chunk.size()) walked = false;
            e.start(chunk.data(), n, name, forced);
            if (!walked) e.walk_v56 = false; // only a version 2/3 document is weighed on its start
            started = true;
            if (!walked) {
                size_t weighed = n < WEIGHED_BYTES ? n : WEIGHED_BYTES;
                if (hash) sha256_add(&digest, chunk.data(), n);
                e.feed(chunk.data(), weighed);
                e.size += n - weighed;
                if (!hash || unknown) break;
                continue;
            }
        }
        if (n == 0) break;
        if (hash) sha256_add(&digest, chunk.data(), n);
        if (walked) {
            e.feed(chunk.data(), n);
        } else {
            e.size += n;
        }
    }
    if (!walked) e.size = length;
    e.finish(forced != nullptr);
    result->size = e.size;
    if (hash && (walked || !unknown)) result->sha256 = sha256_finish(&digest);
    result->found = e.id;
    return true;
}
