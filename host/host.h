// host.h - the conversion host's library: what the command line, the
// benchmark, the tools and the web page call.
//
// The host uses the converter module the way any document-conversion host
// does: it loads the module's file, asks _DLL_enum for the catalogue, and
// reaches every converter only through a row's address, never linking the
// converters itself. Around that it knows what a file is and how surely
// (identification, on the walks of formats/), turns the stream into the
// forms of writers/forms.h, keeps a user's files safe (an output replaces
// its target only once complete, never a source), and runs whole
// collections in source order, with worker processes where the platform
// has them. Everything the platform does differently (its loader, its file
// system, its processes) stays behind this header, in the library's own
// files: loader_posix.cpp, loader_win32.cpp and, for the web page, where
// the module is linked in, loader_web.cpp; files_posix.cpp and
// files_win32.cpp; workers_posix.cpp and workers_win32.cpp.
//
// Names are UTF-8 on every platform. Messages go to standard error as
// "plumar: ...", and every call that can fail says so once, there, and
// returns one of the exit statuses below; with several files the worst of
// them stands.
//
// The web page's build has the parts that need no file system: the module
// and its catalogue, the kinds, identification and what a conversion says
// of it, the outputs' names, the text. The rest is for programs that open
// files.
#ifndef PLUMAR_HOST_HOST_H
#define PLUMAR_HOST_HOST_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "formats/kinds.h"
#include "writers/forms.h"
#include <plumar/ledra_charset.h>
#include <plumar/plumar.h>

// --- Statuses and messages ------------------------------------------------

// The documented exit statuses; with several files, the worst of them.
enum exit_status {
    STATUS_CONVERTED = 0,     // every file converted
    STATUS_NOT_CONVERTED = 1, // a document not of its kind, or refused by the kernel
    STATUS_USAGE = 2,         // a usage error: nothing was done
    STATUS_IO = 3             // an input or output error
};

inline int worst(int a, int b) { return a > b ? a : b; }

// Writes "plumar: <message>" on a line of its own on standard error.
void report(const std::string &message);

// --- The process and its streams ------------------------------------------

// Every stream the host opens is binary and gets a buffer of this many
// bytes (stream_buffer): a converter reads and writes one byte at a time.
const size_t STREAM_BUFFER = 256 * 1024;

// The program's arguments in UTF-8: on Windows the wide command line, on
// POSIX argv as it is.
std::vector<std::string> command_line(int argc, char **argv);

// What the process inherited of its standard streams, checked before
// anything is opened.
struct standard_streams {
    bool input_closed = false;
    bool output_closed = false;
    bool error_closed = false;
};

// Called first in main. A closed descriptor 0, 1 or 2 is opened on the null
// device, so that no file the host opens later takes its place and is read
// or written as a standard stream; what was closed is returned, for the host
// to refuse the stream it needs. A write past the file-size limit fails with
// an error (SIGXFSZ ignored) rather than ending the program. On Windows the
// console shows UTF-8, the encoding of every name and message.
standard_streams prepare_process();

// Standard input and output carry bytes, not text (a no-op on POSIX).
void set_binary_mode(FILE *stream);

bool is_terminal(FILE *stream);

// A stream's buffer of STREAM_BUFFER bytes, held by what holds the stream
// and released after the stream is closed. The C library is not asked to
// allocate it: glibc takes setvbuf's size only with a buffer of the caller's,
// and gives a stream without one its file's block size (4 KiB). A stream that
// lives as long as the process (standard input and output) takes a buffer of
// static storage instead, which outlasts the C library's last flush.
struct stream_buffer {
    std::unique_ptr<char[]> bytes;
    void give(FILE *stream) {
        bytes.reset(new (std::nothrow) char[STREAM_BUFFER]);
        if (bytes != nullptr) setvbuf(stream, bytes.get(), _IOFBF, STREAM_BUFFER);
    }
};

// The host uses each of its streams from one thread at a time and hands a
// stream to another thread only across a start or a join, so the C library
// need not lock a stream on each call: after this it does not (where the
// library lets the caller say so; elsewhere it does nothing). Then the
// converters' and the kernel's byte calls cost no lock.
void lock_by_caller(FILE *stream);

enum class file_type { missing, regular, directory, other, link };

// What a path is, its symbolic links followed; `other` is a pipe, a device,
// a socket.
file_type type_of_path(const std::string &path);

// The converters of versions 4, 5 and 6 seek, but only within the first
// SEEKABLE_HEAD bytes: version 4 to its body at 140, versions 5 and 6 past
// their first block, whose length word is at most 65,535, with its three
// bytes of type and length. A source that cannot seek keeps that much of
// itself in memory for them.
const size_t SEEKABLE_HEAD = 65535 + 3;

// --- Text -----------------------------------------------------------------

// The character that Windows-1252 byte b stands for; U+FFFD for the five
// bytes that Windows-1252 leaves unassigned (129, 141, 143, 144, 157). The
// catalogue's names are in Windows-1252.
uint32_t cp1252_to_unicode(unsigned char b);

void append_utf8(std::string &text, uint32_t code_point);

std::string cp1252_to_utf8(const std::string &text);

// --- Forms whose writer is a library of its own ----------------------------

// Why this installation cannot write `form`, whose writer is a library of
// its own (its `plugin`, writers/forms.h): the library cannot be found or
// loaded. Empty when it can, and for every other form. It loads the
// library, which the conversions to the form then use.
std::string form_writer_missing(const output_form &form);

// --- The module -----------------------------------------------------------

const int32_t LANGUAGE_FRENCH = 0;
const int32_t LANGUAGE_ENGLISH = 1;

// The file name of the module on this platform: libplumar.so, plumar.dll.
extern const char *const module_file_name;

// One catalogue row, taken out of the module's packed layout.
struct catalogue_row {
    std::string display_name; // Windows-1252, as the module stores it
    std::string short_text;
    converter_fn convert = nullptr;
    int32_t flag = 0;
};

struct loaded_library; // the platform loader's

struct loaded_module {
    loaded_library *library = nullptr;
    std::string path;
    int32_t (*enumerate)(void *buffer, int32_t list, int32_t language) = nullptr;
    // Our kernel's choice of code page (plumar/ledra_charset.h), looked up in
    // the kernel that the module's own calls go to; null when that kernel
    // has none.
    ledra_use_charset_fn use_charset = nullptr;
    ledra_charset_entry_fn charset_entry = nullptr;
};

// A code page the kernel can read documents in.
struct code_page {
    std::string name;  // as --charset takes it: "850"
    std::string title; // "DOS Western European (the default)"
};

// Loads the module at `path`, or, when `path` is empty, the one installed
// with the program: in the library folder of an installation beside the
// program's own (bin/../lib), then in the program's own folder (the build
// tree). False, with a message, when it cannot.
bool load_module(const std::string &path, loaded_module *module, std::string *error);

void unload_module(loaded_module *module);

// The kernel's code pages in its order, the default first; none when the
// kernel has no choice of code page.
std::vector<code_page> code_pages(const loaded_module &module);

// The rows of the catalogue in `language`, in order. False, with a message,
// when the module reports a count the host cannot take.
bool read_catalogue(const loaded_module &module, int32_t language, std::vector<catalogue_row> *rows,
                    std::string *error);

enum class code_page_choice { chosen, unknown, no_choice };

// Makes the kernel read every document after this in the code page `name`:
// by its name in code_pages, or by one of its usual names (cp850, IBM850,
// ibm-850, windows-1252), in any case. The code page is the kernel's state
// for every conversion of the process, chosen before the first.
code_page_choice choose_code_page(const loaded_module &module, const std::string &name);

// --- Kinds and identification ---------------------------------------------

// The kind that --kind names: a short name of formats/kinds.h or a row
// number from 1. Null for anything else.
const kind_info *kind_by_name(const std::string &name);

enum class certainty {
    certain,  // a first block with a version 5 or 6 word
    likely,   // version 4 marks, or a version 2/3 document by its content
    unlikely, // taken for version 2/3, but its content says otherwise
    forced,   // --kind said so
    none      // not a Plumar document
};

// "certain", "likely", "unlikely", "forced", "none".
const char *certainty_name(certainty how);

// How a version 2/3 document, which has no header, is weighed. It is likely
// when no more than this share of the bytes weighed (the first
// WEIGHED_BYTES, formats/walks.h) are control bytes its kind does not use:
// its text holds almost none, while binary data has one byte in eight or so,
// and a text file whose lines end in a line feed alone one in fifty or so.
const int MOST_PERCENT_UNUSED = 1;
// A version 2/3 document is paragraphs: this many bytes without a paragraph
// end is not one.
const size_t LONGEST_WITHOUT_PARAGRAPH_END = 4096;
// Files longer than this are weighed on their start only, and not walked to
// their end: it is more than a floppy disk of the time held, and a walk of a
// long file would cost its conversion a second reading.
const uint64_t LONGEST_WALKED = 2 * 1024 * 1024;
// The bytes read at a time; the first chunk is where other formats'
// signatures are, and all a source that cannot seek is identified by when it
// is longer and is to be converted too.
const size_t STREAM_CHUNK = 64 * 1024;

// What a file is:
//   - a file without Plumar marks that starts with another format's
//     signature (a Word 97 compound file, RTF, PDF, ZIP, an image, a
//     program) is not a Plumar document at all;
//   - a version 2/3 document has no header, so its content is weighed: the
//     share of bytes that are text or codes of its kind, its paragraph ends,
//     its end code 26; a file of plain lines with no code of the kind is a
//     text file. It is likely or unlikely, with the reason;
//   - a version 5/6 document whose blocks run out without an end block, a
//     version 2/3 document without its end code, and a document with an
//     empty body are warned about: such files are often cut short.
struct identification {
    const kind_info *kind = nullptr; // null when not a Plumar document
    certainty how = certainty::none;
    std::string reason;
    std::vector<std::string> warnings;
};

// A source as the manifest records it.
struct examined_source {
    identification found;
    uint64_t size = 0;   // UINT64_MAX when not known (a pipe longer than a chunk)
    std::string sha256; // empty when not asked for, or not known
    bool modified_known = false; // a file's; a pipe has none
    int64_t modified = 0;        // when it was last modified, in seconds since 1970 (UTC)
};

// Reads `source` ("-": standard input) and says which kind it is taken for,
// how surely and why. `name` stands for standard input's name. Returns an
// exit status; `found` is set when it is 0.
int identify_file(const std::string &source, const std::string &name, examined_source *found);

// The identification of a stream as it is read, which identify_file and
// convert_file make of a file and the web page of a document in memory:
// reads `in` from where it stands to its end, `name` being its file name
// (empty for none); with `forced`, the kind is that one, and the warnings
// are those of that kind. It hashes all of it when `hash` is set (`sha256`
// stays empty otherwise). False, with errno's value in `error`, on a read
// error; the stream is not put back. With `read_again` (the caller goes
// back to the start to convert it), a stream whose length cannot be told
// and that is longer than one chunk is read no further than that chunk,
// within what a source that cannot seek keeps (SEEKABLE_HEAD): its size is
// UINT64_MAX and its `sha256` empty.
bool examine_stream(FILE *in, const std::string &name, const kind_info *forced, bool hash, bool read_again,
                    examined_source *result, int *error);

// What a conversion of a source identified as `found` says before it runs,
// in the words of every face: why it is not converted ("not converted: not
// a Plumar document: looks like ..."), empty when it is, and the warnings
// it is converted with, an unlikely kind's first ("unlikely to be a ...
// document: ...; converted all the same"). With `strict` an unlikely kind,
// or any warning, is the reason it is not converted.
struct judgement {
    std::string refusal;
    std::vector<std::string> warnings;
};
judgement judge_identification(const identification &found, bool strict);

// What a converter's result says of a conversion of `kind` whose source was
// read to its end, in words ("not a Plumar 4 document"); empty for
// PLUMAR_CONVERTED.
std::string conversion_failure(const kind_info &kind, int32_t result);

// --- Converting one file --------------------------------------------------

enum class output_mode {
    standard_output, // the files go to standard output, one after another
    file,            // -o: the one file goes to `output`
    folder           // -d: each file goes into the folder `output`
};

// The options of every conversion of a command, and what the host adds to
// them: where the outputs go, and the module's rows.
struct conversion_plan {
    conversion_options options; // the form, the kind, the code page, --strict and the forms' options
    output_mode mode = output_mode::standard_output;
    std::string output;
    bool replace_protected = false; // --force
    bool in_folder = false; // `output` is a file placed in a -d folder: a link there is not followed
    const std::vector<catalogue_row> *rows = nullptr;
    bool pick = false;        // -r: what is not a Plumar document, or unlikely, is skipped
    std::string input_name;   // --name: standard input's name, for the detection
    bool hash = false;        // the manifest wants the SHA-256 of each source and output
};

// What became of one source, for the manifest and the summary.
struct conversion_record {
    bool examined = false;  // `source` holds what was found
    examined_source source;
    bool skipped = false;   // not a Plumar document (or unlikely), with -r
    std::string output;     // the output file; empty for standard output
    bool output_written = false;
    uint64_t output_size = 0;
    std::string output_sha256; // when the plan asks for digests, of an output file
};

// Converts one source and returns its exit status, with every check that
// keeps a user's files safe. The source is opened in binary mode; one that
// cannot seek (a pipe, a terminal) is read as it comes, through a stream
// that keeps its head for the detection and for the version 4, 5 and 6
// converters, which seek there. The kind is identified unless the plan
// forces it. An output that is a regular file, or none yet, is written
// beside its target and renamed over it only when the conversion succeeded;
// any other output (standard output, a pipe, a device) is written directly.
// An -o that is a symbolic link is followed; in -d a link named like an
// output is replaced. A write-protected target is refused unless
// replace_protected. After the conversion both streams are checked for
// errors: a converter takes a read error for the end of its input and never
// looks at its writes, so only the host can tell that a file was cut short.
// `outputs` holds the output files written so far in this run, so that two
// sources of the same name in one folder do not overwrite each other.
int convert_file(const std::string &source, const conversion_plan &plan, std::set<std::string> *outputs,
                 conversion_record *record = nullptr);

// --- Collections ----------------------------------------------------------
//
// A run is a list of jobs in source order. Each job converts one source with
// convert_file and yields a result: its status, its messages, its manifest
// record. With several workers the jobs are shared out among processes
// (the module's line counters are the module's, so one process converts one
// document at a time), and the results are taken back in source order: the
// outputs, the messages, the statuses and the manifest are those of one
// worker.

struct conversion_job {
    std::string source;
    std::string target;  // the output file; empty: as the plan says
    std::string refusal; // when set, the job is not run: this is its message (status 3)
    // When set, the walk of a tree found here nothing it reads, and this says
    // what (a pipe, a device, a link it does not follow, a folder it cannot
    // read): the job is not run, and is listed as skipped.
    std::string passed;
    bool unreadable = false; // with `passed`: something that could not be read, an error (status 3)
};

enum class verbosity { quiet, normal, verbose };

struct run_options {
    int workers = 1;
    std::string manifest; // the manifest's path; empty for none
    verbosity talk = verbosity::normal;
    bool progress = true;    // a progress line on a terminal (not while the outputs go to standard output)
    int part = 1, parts = 1; // --part K/N: the Kth of N runs, each with a consecutive share of the jobs
    std::string program;     // the program and its version, for the manifest
    std::string kernel_charset; // the code page the kernel reads in without --charset; empty when not known
};

// One source of a collection, as its output is named: the folder its output
// goes in (empty for none: the web page's downloads) and its file name.
struct named_source {
    std::string place;
    std::string file_name;
};

// The output of each source in `form`, in their order: in its place, the
// source's name with its extension replaced by the form's; when several
// sources would get one output name (in any case), each keeps its own
// extension before the form's (CHAP.DOC gives CHAP.DOC.txt, CHAP.LIG gives
// CHAP.LIG.txt), and a name that is still taken gets -2, -3... before the
// form's extension; names are compared as the file systems that take names
// in any case compare them.
std::vector<std::string> output_names(const std::vector<named_source> &sources, const output_form &form);

// Whether this build can run more than one worker process.
extern const bool workers_available;

// The jobs for the trees `roots` mirrored below `folder`, in source order
// (the roots in their order, each tree's files sorted by path), and the
// folders to create for them. Each source's output stands at the same place
// below `folder` as the source below its root, named by output_names. Every entry of
// a tree is a job: what the walk does not read (a pipe, a device, a socket,
// a link to anything but a file, a folder that cannot be read) is one that
// is passed by, with the reason. A root that does not exist is reported, and
// makes the status 3.
int gather_trees(const std::vector<std::string> &roots, const std::string &folder, const output_form &form,
                 std::vector<conversion_job> *jobs, std::vector<std::string> *folders);

// The jobs for a flat list of sources, each output as the plan says; with
// -d, a source whose output an earlier source of the same name already has
// is refused.
std::vector<conversion_job> flat_jobs(const std::vector<std::string> &sources, const conversion_plan &plan);

// Sets the files a run writes (its outputs, its manifest) against its
// sources and against each other before anything is written: an output or
// the manifest that is a source, and a manifest that is an output, stop the
// run with a message and status 3. The same file by its device and number
// where it exists, by its name otherwise; an -o and the manifest are taken
// where their links lead, an output in a -d folder as its own entry.
int check_written_files(const std::vector<conversion_job> &jobs, const conversion_plan &plan,
                        const std::string &manifest);

// The share of `jobs` that part `part` of `parts` converts: consecutive
// jobs, so that the manifests of the parts, one after the other, are the
// manifest of the whole run.
std::vector<conversion_job> part_of(const std::vector<conversion_job> &jobs, int part, int parts);

// Runs every job, with the module already loaded and the plan's rows read,
// and returns the worst status. Writes the manifest, the list of skipped
// files, the progress line and the summary as the options say.
int run_jobs(const std::vector<conversion_job> &jobs, const conversion_plan &plan, const run_options &options);

// A string as JSON writes it, in quotes; what is not UTF-8 becomes U+FFFD.
std::string json_string(const std::string &s);

// A file's name as two JSON fields: "KEY", the name, with U+FFFD where it is
// not UTF-8, as json_string writes it, and "KEY_bytes", null when "KEY" is the name
// exactly, and otherwise every byte of the name in hexadecimal.
std::string json_name(const std::string &key, const std::string &name);

#endif
