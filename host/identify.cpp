// identify.cpp - signatures of other formats, and the weighing of what the
// kinds' walks (formats/walks.h) find: how likely a version 2/3 document is,
// and the signs of a document cut short; and what a conversion says of them.
#include "host/host.h"

#include <errno.h>
#include <string.h>

#include <vector>

#include "formats/walks.h"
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

const char *signature_of(const unsigned char *data, size_t length) {
    for (const signature &s : SIGNATURES) {
        if (length >= s.length && memcmp(data, s.bytes, s.length) == 0) return s.looks_like;
    }
    return nullptr;
}

std::string percent(size_t part, size_t whole) {
    return std::to_string(whole == 0 ? 0 : (part * 100 + whole / 2) / whole) + "%";
}

// What the version 2/3 walk found: how likely, why, and the warnings.
void weigh_plausibility(const v23_walk &w, uint64_t size, identification *id) {
    std::string ends = std::to_string(w.paragraph_ends) + (w.paragraph_ends == 1 ? " paragraph end" : " paragraph ends");
    const std::string code = std::to_string(V23_END_CODE);
    std::string end_code = w.end_code ? "the end code " + code : "no end code " + code;
    if (size == 0) {
        id->how = certainty::unlikely;
        id->reason = "nothing to weigh";
    } else if (w.plain_text()) {
        // Lines of text and nothing else: a text file (AUTOEXEC.BAT, a
        // READ.ME) reads so, and a document of the word processor has some
        // code of its own, a ruler line, an escape code or a soft line end.
        id->how = certainty::unlikely;
        id->reason = "plain text, no Plumar code";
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
    if (!w.end_code && size > 0) id->warnings.push_back(end_code + ": the version 2/3 document may be cut short");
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
        detection by_header = detect_kind(head, length < DETECTION_BYTES ? length : DETECTION_BYTES, name.c_str());
        if (forced != nullptr) {
            id.kind = forced;
            id.how = certainty::forced;
            id.reason = "--kind " + std::string(forced->short_name);
        } else {
            id.kind = by_header.kind;
            id.reason = by_header.reason;
            bool marked = id.kind->id != KIND_V23 && id.kind->id != KIND_LIG;
            if (!marked) {
                if (const char *other = signature_of(head, length)) {
                    id.kind = nullptr;
                    id.how = certainty::none;
                    id.reason = std::string("not a Plumar document: looks like ") + other;
                    return;
                }
            }
            id.how = id.kind->id == KIND_V4 ? certainty::likely : certainty::certain;
        }
        walk_v56 = id.kind->id == KIND_V6 || id.kind->id == KIND_V5;
        walk_v23 = id.kind->id == KIND_V23 || id.kind->id == KIND_LIG;
        v23.container = id.kind->id == KIND_LIG;
    }

    void feed(const unsigned char *data, size_t length) {
        size += length;
        if (walk_v23) v23.feed(data, length);
        if (walk_v56) v56.feed(data, length);
    }

    void finish(bool forced) {
        if (id.kind == nullptr) return;
        if (walk_v56 && size >= V56_HEADER_BYTES && size <= LONGEST_WALKED) { // shorter, it is refused at its header
            if (!v56.end_block) id.warnings.push_back("no end block: the version 5/6 document may be cut short");
            if (!v56.any_text) id.warnings.push_back("the document's body is empty");
        } else if (id.kind->id == KIND_V4) {
            if (size <= V4_BODY_START) {
                id.warnings.push_back("the document's body is empty: it starts at byte " + std::to_string(V4_BODY_START));
            }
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

judgement judge_identification(const identification &found, bool strict) {
    judgement j;
    if (found.kind == nullptr) {
        j.refusal = "not converted: " + found.reason;
        return j;
    }
    if (found.how == certainty::unlikely) {
        std::string what = std::string("unlikely to be a ") + found.kind->title + " document: " + found.reason;
        if (strict) {
            j.refusal = "not converted (--strict): " + what;
            return j;
        }
        j.warnings.push_back(what + "; converted all the same");
    }
    for (const std::string &warning : found.warnings) {
        if (strict) {
            j.refusal = "not converted (--strict): " + warning;
            j.warnings.clear();
            return j;
        }
        j.warnings.push_back(warning);
    }
    return j;
}

std::string conversion_failure(const kind_info &kind, int32_t result) {
    switch (result) {
    case PLUMAR_CONVERTED: return "";
    case PLUMAR_WRONG_KIND: return std::string("not a ") + kind.title + " document";
    case PLUMAR_REFUSED: return std::string("the kernel refused to convert it (as ") + kind.title + ")";
    default: return std::string("the ") + kind.title + " converter returned " + std::to_string(result);
    }
}
