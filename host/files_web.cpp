// files_web.cpp - what the web page has of files: their names, as the
// folder its downloads go to compares them.
//
// The browser saves a download in a folder of whatever file system the
// user has, often one that takes names in any case. Its own upper-casing
// (JavaScript's, Unicode's full mapping: "ß" is "SS") takes every two names
// such a disk takes for one for one too, and a few more besides, which costs
// only a longer name, never a lost one.
#include "host/files.h"

#include <emscripten.h>

// clang-format off
// The bytes `name` upper-cased takes in UTF-8, written into `into` when
// they fit in `room`.
EM_JS(int, plumar_upper_case, (const char *name, char *into, int room), {
    const upper = UTF8ToString(name).toUpperCase();
    const length = lengthBytesUTF8(upper);
    if (length < room) stringToUTF8(upper, into, room);
    return length;
});
// clang-format on

std::string folded_name(const std::string &name) {
    std::string folded(name.size() * 3 + 1, '\0');
    int length = plumar_upper_case(name.c_str(), &folded[0], static_cast<int>(folded.size()));
    if (length < 0) return name;
    if (static_cast<size_t>(length) >= folded.size()) {
        folded.assign(static_cast<size_t>(length) + 1, '\0');
        plumar_upper_case(name.c_str(), &folded[0], static_cast<int>(folded.size()));
    }
    folded.resize(static_cast<size_t>(length));
    return folded;
}
