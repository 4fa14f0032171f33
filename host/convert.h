// convert.h - converts one file, with every check that keeps a user's files safe.
//
// The source is opened in binary mode; one that cannot seek (a pipe, a
// terminal) is read as it comes, through a stream that keeps its head for
// the detection and for the version 4, 5 and 6 converters, which seek there.
// The kind is detected from the header unless it is forced.
// An output that is a regular file, or none yet, is written beside its target
// and renamed over it only when the conversion succeeded; any other output
// (standard output, a pipe, a device) is written directly. An -o that is a
// symbolic link is followed; in -d a link named like an output is replaced.
// A write-protected target is refused unless replace_protected. After the
// conversion both streams are checked for errors: a converter takes a read
// error for the end of its input and never looks at its writes, so only the
// host can tell that a file was cut short.
#ifndef PLUMAR_HOST_CONVERT_H
#define PLUMAR_HOST_CONVERT_H

#include <set>
#include <string>
#include <vector>

#include "host/identify.h"
#include "host/kinds.h"
#include "host/module.h"
#include "host/writers.h"

enum class output_mode {
    standard_output, // the one file goes to standard output
    file,            // -o: the one file goes to `output`
    folder           // -d: each file goes into the folder `output`
};

struct conversion_plan {
    const kind_info *forced_kind = nullptr; // null: by the header
    output_mode mode = output_mode::standard_output;
    std::string output;
    const output_writer *writer = &stream_writer;
    bool replace_protected = false; // --force
    bool in_folder = false; // `output` is a file placed in a -d folder: a link there is not followed
    std::string html_lang; // --html-lang; empty for the default
    bool layout = false;   // --layout
    bool crlf = false;     // --crlf
    const std::vector<catalogue_row> *rows = nullptr;
    bool strict = false;      // --strict: unlikely documents and warnings are refused
    bool pick = false;        // -r: what is not a Plumar document, or unlikely, is skipped
    std::string input_name;   // --name: standard input's name, for the detection
    bool hash = false;        // the manifest wants each source's SHA-256
};

// What became of one source, for the manifest and the summary.
struct conversion_record {
    bool examined = false;  // `source` holds what was found
    examined_source source;
    bool skipped = false;   // not a Plumar document (or unlikely), with -r
    std::string output;     // the output file; empty for standard output
    bool output_written = false;
    uint64_t output_size = 0;
};

// The output file for `source` in `folder`: the source's name with its
// extension replaced by the writer's.
std::string output_in_folder(const std::string &source, const std::string &folder,
                             const output_writer &writer);

// Converts one source and returns its exit status. `outputs` holds the output
// files written so far in this run, so that two sources of the same name in
// one folder do not overwrite each other.
int convert_file(const std::string &source, const conversion_plan &plan, std::set<std::string> *outputs,
                 conversion_record *record = nullptr);

// Reads `source` and says which kind it is taken for, how surely and why.
// `name` stands for standard input's name. Returns an exit status; `found`
// is set when it is 0.
int identify_file(const std::string &source, const std::string &name, examined_source *found);

#endif
