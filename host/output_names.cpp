// output_names.cpp - the names the outputs of a collection get, on every
// face: the command line's -d and -r, and the web page's downloads.
#include "host/convert.h"
#include "host/files.h"

#include <unordered_map>
#include <unordered_set>

namespace {

// The source's name without its extension (".profile" has none).
std::string stem_of(const std::string &file_name) {
    size_t dot = file_name.find_last_of('.');
    return dot != std::string::npos && dot > 0 ? file_name.substr(0, dot) : file_name;
}

std::string in_place(const std::string &place, const std::string &name) {
    return place.empty() ? name : place + PATH_SEPARATOR + name;
}

} // namespace

std::string numbered_name(const std::string &path, int n) {
#if defined(_WIN32)
    size_t name = path.find_last_of("/\\:");
#else
    size_t name = path.find_last_of('/');
#endif
    name = name == std::string::npos ? 0 : name + 1;
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot <= name) dot = path.size(); // ".profile" has no extension
    return path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
}

std::vector<std::string> output_names(const std::vector<named_source> &sources, const output_form &form) {
    // Which plain names more than one source wants.
    std::unordered_map<std::string, int> wanted;
    for (const named_source &s : sources) wanted[folded_name(in_place(s.place, stem_of(s.file_name)))]++;
    std::unordered_set<std::string> taken;
    std::vector<std::string> names;
    names.reserve(sources.size());
    for (const named_source &s : sources) {
        std::string base = stem_of(s.file_name);
        if (wanted[folded_name(in_place(s.place, base))] > 1) base = s.file_name;
        const std::string plain = in_place(s.place, base + form.extensions[0]);
        std::string target = plain;
        for (int n = 2; !taken.insert(folded_name(target)).second; n++) target = numbered_name(plain, n);
        names.push_back(target);
    }
    return names;
}
