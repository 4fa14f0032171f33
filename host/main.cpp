// plumar - the command-line conversion host.
//
// It uses the converter module the way a document-conversion host does: it
// loads libplumar.so (plumar.dll) at run time, asks _DLL_enum for the catalogue, and
// reaches every converter only through a row's address. It never links the
// converters itself, so what it runs is what any host would run.
#include <errno.h>
#include <getopt.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/collection.h"
#include "host/convert.h"
#include "host/cp1252.h"
#include "host/files.h"
#include "host/identify.h"
#include "host/kinds.h"
#include "host/module.h"
#include "host/report.h"
#include "writers/readable.h"

namespace {

void usage(FILE *to) {
    fprintf(to,
            "Usage: plumar [OPTION]... COMMAND [FILE]...\n"
            "Converts documents of the Plumar word processor into a conversion host's\n"
            "intermediate stream, through the converter module %s, and that\n"
            "stream into text, an HTML page or a listing of its codes.\n",
            module_file_name);
    // The two %s are filled in the order they stand in the text, the font before the language. An
    // option with a default of its own added between them needs its argument in the same place,
    // and a percent sign meant literally must be doubled.
    fprintf(to,
          "\n"
          "Commands:\n"
          "  list                 lists the document kinds the module reads, and the\n"
          "                       code pages of --charset\n"
          "  identify FILE...     says which kind each file is taken for, how surely,\n"
          "                       and why, or what it looks like when it is not a\n"
          "                       Plumar document\n"
          "  convert FILE...      converts each file; with -r, the Plumar documents of\n"
          "                       each FILE's folder tree\n"
          "\n"
          "Options:\n"
          "  -k, --kind KIND      (convert) the kind of every FILE: auto (the default),\n"
          "                       a row number of 'plumar list', or v6, v5, v4,\n"
          "                       v23 (version 2/3 single file), lig (container file)\n"
          "  -t, --to FORM        (convert) what each output holds:\n"
          "                         raw    the intermediate stream (the default)\n"
          "                         text   the text, in UTF-8\n"
          "                         html   an HTML page, titled with FILE's name\n"
          "                         codes  a listing of the stream, one code a line\n"
          "                         rtf    a document for a word processor, in RTF\n"
          "                         odt    the same, in OpenDocument text\n"
          "                         docx   the same, in Office Open XML\n"
          "      --font NAME      (convert --to rtf, odt or docx) the document's font;\n"
          "                       default %s, a monospace one\n"
          "      --page SIZE      (convert --to rtf, odt or docx) a4 (the default) or\n"
          "                       letter\n"
          "      --layout         (convert --to text) the text as it stood on screen:\n"
          "                       tabs as spaces up to their stops, margins as\n"
          "                       spaces, centred lines centred\n"
          "      --crlf           (convert --to text) CR LF line ends, for Windows\n"
          "      --html-lang TAG  (convert --to html) the language the page declares,\n"
          "                       a language tag such as fr or en-GB; default %s\n"
          "  -c, --charset NAME   (convert) the code page the documents' text is in:\n"
          "                       one that 'plumar list' names; without it, the\n"
          "                       kernel's default (850 for ours)\n"
          "  -o, --output OUT     (convert) writes the one FILE's output to OUT\n"
          "  -d, --directory DIR  (convert) writes each FILE's output into DIR, named\n"
          "                       as FILE with its extension replaced by the form's:\n"
          "                       .stream, .txt, .html, .codes, .rtf, .odt or .docx\n"
          "  -f, --force          (convert) replaces a write-protected output file too\n"
          "  -r, --recursive      (convert) walks the folder trees FILE... and mirrors\n"
          "                       them below DIR (-d, created if need be), converting\n"
          "                       the Plumar documents; the other files are listed as\n"
          "                       skipped, as are version 2/3 ones that are unlikely\n"
          "  -j, --jobs N         (convert) converts with N worker processes; the\n"
          "                       default is 1, or the machine's cores with -r\n"
          "      --manifest FILE  (convert) writes one JSON line per source to FILE\n"
          "                       (- for standard output): path, size, sha256, kind,\n"
          "                       certainty, reason, warnings, output, form,\n"
          "                       output_size, status, outcome, message\n"
          "      --part K/N       (convert) converts only the Kth of N consecutive\n"
          "                       shares of the files, for runs on several machines\n"
          "      --strict         (convert) refuses unlikely documents, and takes a\n"
          "                       warning for an error\n"
          "      --name NAME      the name of standard input, for its detection\n"
          "      --json           (identify) one JSON object per line: name, kind,\n"
          "                       certainty, reason, size, sha256, warnings\n"
          "  -q, --quiet          (convert) no summary and no list of skipped files\n"
          "  -v, --verbose        (convert) a line for each file, and the summary\n"
          "  -l, --lang LANG      (list) the names in fr (French) or en (English, the\n"
          "                       default)\n"
          "  -m, --module PATH    uses the module at PATH, not the one installed with\n"
          "                       plumar\n"
          "  -h, --help           shows this help and exits\n"
          "  -V, --version        shows the version and exits\n"
          "\n"
          "A FILE of - is standard input. Without -o or -d the output goes to standard\n"
          "output, for one FILE only, and only in a readable form when that is a\n"
          "terminal; an OUT of - is standard output too. An output file is replaced\n"
          "only when its conversion succeeded. Option values are taken in any case;\n"
          "code pages by their number or their usual names (cp850, IBM850,\n"
          "windows-1252). With several files, a summary ends the run on a terminal.\n"
          "\n"
          "With -r, two sources that would get one output name (in any case) each keep\n"
          "their own extension before the form's: CHAP.DOC and CHAP.LIG give\n"
          "CHAP.DOC.txt and CHAP.LIG.txt; a name still taken gets -2, -3... before\n"
          "the form's extension. The outputs, messages, statuses and manifest are the\n"
          "same whatever -j is.\n"
          "\n"
          "An OUT that is a symbolic link is followed, as the shell's > follows it:\n"
          "its target is replaced, or created when it does not exist. In DIR, a\n"
          "symbolic link named like an output is replaced by the output, as a link,\n"
          "and never followed: nothing is written outside DIR. An output file that\n"
          "you may not write (mode 444, say) is write-protected: it is not replaced\n"
          "(status 3) unless --force is given.\n"
          "\n"
          "A FILE that cannot seek (a pipe, a terminal, a device) is read as it comes:\n"
          "only its first 65,538 bytes are kept, in memory, for the kinds that go back\n"
          "in them, and nothing is copied to a temporary file, whatever its length\n"
          "(with glibc; elsewhere, Windows among them, it is copied whole first).\n"
          "\n"
          "The host's codes that have no meaning outside a conversion host (the colon\n"
          "escape, escape 3 and escape 4) are left out of text and html, and shown\n"
          "in codes.\n"
          "\n"
          "How auto takes a document's kind, from its first bytes and its name:\n"
          "  byte 0 is 1 (a first block of type 1) and the version word, bytes 5\n"
          "  and 6 (signed, low byte first), is 512 or more             v6\n"
          "  the same with a version word of 113 or more                  v5\n"
          "  byte 0 is 1, or byte 1 is 20                                 v4\n"
          "  another format's signature (Word 97 and later, Word for DOS,\n"
          "  Write, RTF, PDF, ZIP, images, programs)         not a Plumar document\n"
          "  anything else, with a name ending in .LIG (in any case)      lig\n"
          "  anything else                                                v23\n"
          "A version 5 or 6 document is certain, version 4 likely. A version 2/3\n"
          "document has no header: it is likely when nearly all its bytes are text\n"
          "or codes of its kind and it has paragraph ends, unlikely otherwise. Auto\n"
          "refuses what is not a Plumar document (--kind forces it). Warnings, on\n"
          "standard error, for a version 5/6 document without its end block, a version\n"
          "2/3 one without its end code 26, or an empty body: the file may be cut\n"
          "short. 'plumar identify' shows which bytes decided.\n"
          "\n"
          "Exit status:\n"
          "  0  every file converted\n"
          "  1  a document was not of its kind, not a Plumar document, refused by\n"
          "     --strict, or refused by the kernel\n"
          "  2  a usage error: nothing was done\n"
          "  3  an input or output error (a missing or unreadable file, a full disk),\n"
          "     or a module or kernel that cannot do what was asked (--charset with a\n"
          "     kernel that has no choice of code page)\n"
          "With several files, the worst of them; the other files are still converted.\n",
          READABLE_DEFAULT_FONT, READABLE_DEFAULT_LANG);
}

// Changes A to Z only, whatever the locale, so the bytes of a UTF-8 character beyond ASCII, all
// 0x80 or more, pass through unchanged.
std::string lower_case(const std::string &s) {
    std::string l = s;
    for (char &c : l) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return l;
}

int usage_error(const std::string &message) {
    report(message);
    fputs("Try 'plumar --help'.\n", stderr);
    return STATUS_USAGE;
}

// Standard output may be a full disk too: a command's last step.
int close_standard_output(int status) {
    // Output is held in a buffer, so a failed write may show only when fflush empties it; ferror
    // remembers a write that failed earlier, after which a last flush can still succeed. A worse
    // status already reached is kept.
    if (fflush(stdout) != 0 || ferror(stdout) != 0) {
        report(std::string("standard output: write error: ") + strerror(errno));
        return worst(status, STATUS_IO);
    }
    return status;
}

// Fills the module and the rows together. The second step reads through the module the first has
// loaded, so it runs only when that succeeded. Either failure is reported here, and callers only
// have to return their status.
bool open_catalogue(const std::string &module_path, int32_t language, loaded_module *module,
                    std::vector<catalogue_row> *rows) {
    std::string error;
    if (!load_module(module_path, module, &error) || !read_catalogue(*module, language, rows, &error)) {
        report(error);
        return false;
    }
    return true;
}

// "850, 437 or 1252".
std::string code_page_names(const std::vector<code_page> &pages) {
    std::string names;
    for (size_t i = 0; i < pages.size(); i++) {
        // The comma goes before a middle name and "or" before the last. With three names, i = 1
        // gives 2 < 3, a comma; i = 2 gives 3 < 3, false, so "or". Two names have no comma at all.
        if (i > 0) names += i + 1 < pages.size() ? ", " : " or ";
        names += pages[i].name;
    }
    return names;
}

int list(const std::string &module_path, int32_t language) {
    loaded_module module;
    std::vector<catalogue_row> rows;
    if (!open_catalogue(module_path, language, &module, &rows)) return STATUS_IO;
    for (size_t i = 0; i < rows.size(); i++) {
        const kind_info *kind = kind_of_row(static_cast<int>(i));
        // The number shown is the row plus 1, which is what kind_by_name takes for --kind. A row
        // the host has no kind for is still listed, with ? for its short name. The names come from
        // the module in code page 1252 and go out in UTF-8.
        printf("%zu  %-4s %s\n", i + 1, kind != nullptr ? kind->short_name : "?",
               cp1252_to_utf8(rows[i].display_name).c_str());
    }
    std::vector<code_page> pages = code_pages(module);
    if (pages.empty()) {
        printf("\nThe kernel in use has no choice of code page (--charset).\n");
    } else {
        printf("\nCode pages of the documents (--charset):\n");
        for (const code_page &page : pages) printf("%-5s %s\n", page.name.c_str(), page.title.c_str());
    }
    return STATUS_CONVERTED;
}

// Each file is examined on its own: one that fails adds its status to the worst so far and gets no
// result line, and the next is still read.
int identify(const std::vector<std::string> &files, const std::string &name, bool json) {
    int status = STATUS_CONVERTED;
    for (const std::string &file : files) {
        examined_source e;
        int s = identify_file(file, name, &e);
        status = worst(status, s);
        if (s != STATUS_CONVERTED) continue;
        const identification &id = e.found;
        std::string shown = file == "-" ? "standard input" : file;
        if (json) {
            std::string warnings;
            for (const std::string &w : id.warnings) warnings += (warnings.empty() ? "" : ",") + json_string(w);
            // The c_str() pointers belong to temporary strings, which last until the printf call
            // is over, even those made inside a conditional; kept in a variable before the call,
            // they would dangle. A null kind is written without quotes, as JSON's null.
            printf("{\"name\":%s,\"kind\":%s,\"certainty\":\"%s\",\"reason\":%s,\"size\":%llu,"
                   "\"sha256\":\"%s\",\"warnings\":[%s]}\n",
                   json_string(file == "-" && !name.empty() ? name : file).c_str(),
                   id.kind != nullptr ? json_string(id.kind->short_name).c_str() : "null", certainty_name(id.how),
                   json_string(id.reason).c_str(), static_cast<unsigned long long>(e.size), e.sha256.c_str(),
                   warnings.c_str());
            continue;
        }
        if (id.kind == nullptr) {
            printf("%s: %s\n", shown.c_str(), id.reason.c_str());
        } else {
            printf("%s: %s (%s, row %d), %s: %s\n", shown.c_str(), id.kind->short_name, id.kind->title,
                   id.kind->row + 1, certainty_name(id.how), id.reason.c_str());
        }
        for (const std::string &w : id.warnings) report(shown + ": warning: " + w);
    }
    return status;
}

// The code page is the kernel's state for every conversion of the process:
// chosen once, before the first.
// The number in a code page's usual names: 850, cp850, IBM850, ibm-850,
// windows-1252; the name as it is otherwise.
std::string code_page_number(const std::string &name) {
    std::string n = lower_case(name);
    // The order of the prefixes matters: the longer form comes first. Were ibm tried before ibm-,
    // ibm-850 would give -850 instead of 850. A name that is only a prefix, such as cp, is kept
    // whole, as nothing would be left. What follows the prefix is not checked to be a number.
    for (const char *prefix : {"windows-", "ibm-", "ibm", "cp-", "cp"}) {
        size_t length = strlen(prefix);
        if (n.compare(0, length, prefix) == 0 && n.size() > length) return n.substr(length);
    }
    return n;
}

int choose_code_page(const loaded_module &module, const std::string &name) {
    // A missing function is the kernel's limit, not a mistake in the command, so the status is
    // that of an input or output error and not of usage. Going on without it would convert the
    // documents in a code page that was not asked for.
    if (module.use_charset == nullptr) {
        report("--charset " + name + ": the kernel in use has no choice of code page (no ledra_use_charset); "
               "nothing converted");
        return STATUS_IO;
    }
    // The name is tried as given, then reduced to its number, so a kernel that knows the full name
    // gets it unchanged. Zero means accepted. For IBM850 the second try passes 850. When both
    // fail, the message lists the pages the kernel offers, if it names any.
    if (module.use_charset(name.c_str()) != 0 && module.use_charset(code_page_number(name).c_str()) != 0) {
        std::vector<code_page> pages = code_pages(module);
        return usage_error("unknown code page '" + name + "'" +
                           (pages.empty() ? std::string() : ": " + code_page_names(pages)));
    }
    return STATUS_CONVERTED;
}

// The order is fixed: the jobs are listed, the module loaded, the code page set, and only then the
// jobs run. The plan is a copy, so what is filled in here does not reach the caller.
int convert(const std::string &module_path, const std::vector<std::string> &files, const std::string &charset,
            conversion_plan plan, bool recursive, run_options options) {
    std::vector<conversion_job> jobs;
    int status = STATUS_CONVERTED;
    if (recursive) {
        std::vector<std::string> folders;
        // The status of the walk does not stop the run: it is joined to that of the conversions at
        // the end, and the worse of the two is returned.
        status = gather_trees(files, plan.output, *plan.writer, &jobs, &folders);
        for (const std::string &folder : folders) {
            std::error_code error;
            // With an error code as argument the call does not throw. A folder that exists already
            // is no error, and missing parents are made too. The path is UTF-8, and u8path turns
            // it into the platform's own form.
            std::filesystem::create_directories(std::filesystem::u8path(folder), error);
            if (error) {
                report("cannot make the folder " + folder + ": " + error.message());
                return STATUS_IO;
            }
        }
    } else {
        jobs = flat_jobs(files, plan);
    }

    loaded_module module;
    std::vector<catalogue_row> rows;
    if (!open_catalogue(module_path, LANGUAGE_ENGLISH, &module, &rows)) return STATUS_IO;
    // The plan only points at the rows, which live in this function, so this copy must not be used
    // once convert has returned.
    plan.rows = &rows;
    if (!charset.empty()) {
        int chosen = choose_code_page(module, charset);
        if (chosen != STATUS_CONVERTED) return chosen;
    }
    // The share is cut from the complete list of jobs, so with -r it counts the files gathered and
    // not the trees named. Each machine cuts its part from the list it builds itself, so the parts
    // fit together only when all of them see the same files.
    if (options.parts > 1) jobs = part_of(jobs, options.part, options.parts);
    return worst(status, run_jobs(jobs, plan, options));
}

// A standard stream the program was started without: what it would read or
// write is not there.
int closed_stream(const char *which) {
    report(std::string(which) + " is closed; nothing done");
    return STATUS_IO;
}

} // namespace

// The values start above 255, so what getopt_long returns for these long options cannot be taken
// for the letter of a short one, nor for the ? and : it returns on errors. A new option needs a
// number not yet used.
const int OPTION_MANIFEST = 256, OPTION_STRICT = 257, OPTION_JSON = 258, OPTION_NAME = 259, OPTION_PART = 260;
const int OPTION_LAYOUT = 261, OPTION_CRLF = 262, OPTION_HTML_LANG = 263, OPTION_FONT = 264, OPTION_PAGE = 265;

// Sets up the process and its arguments, collects the option values, checks them against the
// command, and fills the plan and the run's options for convert. These checks come before the
// module is loaded, so a mistake they find costs no work.
int main(int argc, char **argv) {
    // The closed streams are noted before anything is opened here. On POSIX a new file takes the
    // lowest free descriptor, so one opened later could stand where a missing standard stream was
    // and be taken for it.
    standard_streams inherited = prepare_process();
    if (inherited.error_closed) return STATUS_IO; // no message could say what went wrong
    std::vector<std::string> arguments = command_line(argc, argv);
    std::vector<char *> argument_pointers;
    // getopt_long wants pointers to writable characters, and option values kept below, such as
    // output and directory, point into these strings. The vector of arguments must therefore not
    // grow or change until main returns.
    for (std::string &a : arguments) argument_pointers.push_back(&a[0]);
    argument_pointers.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    argv = argument_pointers.data();

    // Where the platform tells text from binary, text mode would turn each LF into CR LF and spoil
    // the raw stream and the ZIP forms.
    set_binary_mode(stdout);
    // setvbuf has to come before the first output on the stream, so nothing above may print to it.
    // With full buffering the last bytes leave only when the stream is flushed, which
    // close_standard_output does.
    setvbuf(stdout, nullptr, _IOFBF, STREAM_BUFFER);
    lock_by_caller(stdout);

    // With a null third field getopt_long returns the fourth, so --kind and -k reach the same
    // case. A letter used here must also stand in the short option string of the loop.
    const option options[] = {
        {"kind", required_argument, nullptr, 'k'},   {"output", required_argument, nullptr, 'o'},
        {"directory", required_argument, nullptr, 'd'}, {"lang", required_argument, nullptr, 'l'},
        {"module", required_argument, nullptr, 'm'}, {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},      {"to", required_argument, nullptr, 't'},
        {"charset", required_argument, nullptr, 'c'}, {"recursive", no_argument, nullptr, 'r'},
        {"jobs", required_argument, nullptr, 'j'},    {"manifest", required_argument, nullptr, OPTION_MANIFEST},
        {"quiet", no_argument, nullptr, 'q'},         {"verbose", no_argument, nullptr, 'v'},
        {"strict", no_argument, nullptr, OPTION_STRICT}, {"json", no_argument, nullptr, OPTION_JSON},
        {"name", required_argument, nullptr, OPTION_NAME}, {"part", required_argument, nullptr, OPTION_PART},
        {"layout", no_argument, nullptr, OPTION_LAYOUT}, {"crlf", no_argument, nullptr, OPTION_CRLF},
        {"html-lang", required_argument, nullptr, OPTION_HTML_LANG}, {"force", no_argument, nullptr, 'f'},
        {"font", required_argument, nullptr, OPTION_FONT}, {"page", required_argument, nullptr, OPTION_PAGE},
        {nullptr, 0, nullptr, 0},
    };
    std::string kind_name = "auto", lang, module_path, form_name, charset;
    const char *output = nullptr, *directory = nullptr;
    // These flags record that an option was given, which its value alone cannot tell: --kind auto
    // equals the default, yet list and identify must refuse it. For the options kept as pointers,
    // null means not given.
    bool kind_given = false, form_given = false, charset_given = false, layout = false, crlf = false;
    bool force = false;
    bool recursive = false, strict = false, json = false, name_given = false;
    const char *jobs = nullptr, *part = nullptr, *html_lang = nullptr, *font = nullptr, *page = nullptr;
    std::string manifest, input_name;
    verbosity talk = verbosity::normal;
    opterr = 0; // the messages below say it in the host's own words
    int c;
    // The colon that opens the string makes a missing value come back as : and not as ?, so that
    // the two errors get different messages. A letter followed by a colon takes a value.
    while ((c = getopt_long(argc, argv, ":k:o:d:l:m:t:c:j:rqvfhV", options, nullptr)) != -1) {
        switch (c) {
        case 'k': kind_name = optarg; kind_given = true; break;
        case 'o': output = optarg; break;
        case 'd': directory = optarg; break;
        case 'l': lang = optarg; break;
        case 'm': module_path = optarg; break;
        case 't': form_name = optarg; form_given = true; break;
        case 'c': charset = optarg; charset_given = true; break;
        case 'r': recursive = true; break;
        case 'j': jobs = optarg; break;
        case 'q': talk = verbosity::quiet; break;
        case 'v': talk = verbosity::verbose; break;
        case 'f': force = true; break;
        case OPTION_MANIFEST: manifest = optarg; break;
        case OPTION_STRICT: strict = true; break;
        case OPTION_JSON: json = true; break;
        case OPTION_NAME: input_name = optarg; name_given = true; break;
        case OPTION_PART: part = optarg; break;
        case OPTION_LAYOUT: layout = true; break;
        case OPTION_CRLF: crlf = true; break;
        case OPTION_HTML_LANG: html_lang = optarg; break;
        case OPTION_FONT: font = optarg; break;
        case OPTION_PAGE: page = optarg; break;
        // Help acts as soon as it is met: what follows it on the command line is not looked at and
        // no command is needed, but an error in an option before it has already ended the run.
        case 'h':
            if (inherited.output_closed) return closed_stream("standard output");
            usage(stdout);
            return close_standard_output(STATUS_CONVERTED);
        case 'V':
            if (inherited.output_closed) return closed_stream("standard output");
            printf("plumar %s\n", PLUMAR_VERSION);
            return close_standard_output(STATUS_CONVERTED);
        case ':': return usage_error(std::string("option ") + argv[optind - 1] + " needs a value");
        default:
            // optopt holds the letter of an unknown short option. For an unknown long one glibc
            // leaves it at 0, and the whole word is taken from argv.
            return usage_error(optopt != 0 ? std::string("unknown option -") + static_cast<char>(optopt)
                                           : std::string("unknown option ") + argv[optind - 1]);
        }
    }
    // GNU getopt_long moves the other words behind the options, so options may follow the command
    // or the files. For convert A.DOC -t text, optind ends at convert and files holds A.DOC.
    if (optind >= argc) return usage_error("no command: list, identify or convert");
    std::string command = argv[optind];
    std::vector<std::string> files(argv + optind + 1, argv + argc);

    // This group and the next are what list and identify refuse. A new option of convert has to be
    // added to one of them, or those commands would accept it and ignore it.
    bool convert_options = kind_given || form_given || charset_given || force || output != nullptr ||
                           directory != nullptr || layout || crlf || html_lang != nullptr || font != nullptr ||
                           page != nullptr;
    bool collection_options = recursive || jobs != nullptr || part != nullptr || !manifest.empty() || talk != verbosity::normal || strict;
    bool reads_standard_input = false;
    for (const std::string &f : files) reads_standard_input = reads_standard_input || f == "-";
    kind_name = lower_case(kind_name);
    lang = lower_case(lang);
    if (command == "list") {
        if (convert_options || collection_options || json || name_given) {
            return usage_error("list takes no --kind, --to, --charset, --force, --output or --directory, nor options of convert");
        }
        if (!files.empty()) return usage_error("list takes no files");
        if (!lang.empty() && lang != "fr" && lang != "en") return usage_error("--lang is fr or en");
        if (inherited.output_closed) return closed_stream("standard output");
        return close_standard_output(list(module_path, lang == "fr" ? LANGUAGE_FRENCH : LANGUAGE_ENGLISH));
    }
    if (!lang.empty()) return usage_error("--lang goes with list only");
    if (command == "identify") {
        if (convert_options || collection_options) {
            return usage_error("identify takes no --kind, --to, --charset, --force, --output or --directory, nor options of convert");
        }
        if (files.empty()) return usage_error("identify needs at least one file");
        if (inherited.output_closed) return closed_stream("standard output");
        if (reads_standard_input && inherited.input_closed) return closed_stream("standard input");
        return close_standard_output(identify(files, input_name, json));
    }
    if (command != "convert") return usage_error("unknown command '" + command + "': list, identify or convert");

    if (json) return usage_error("--json goes with identify only");
    conversion_plan plan;
    plan.strict = strict;
    plan.input_name = input_name;
    plan.pick = recursive;
    plan.hash = !manifest.empty();
    run_options run;
    run.manifest = manifest;
    run.talk = talk;
    if (jobs != nullptr) {
        char *end = nullptr;
        long n = strtol(jobs, &end, 10);
        // The whole value must be a number: 4x leaves end at the x. One too large for a long comes
        // back as the largest long and fails the upper limit, which also lets the cast to int
        // below keep the value.
        if (*jobs == '\0' || *end != '\0' || n < 1 || n > 1024) return usage_error("-j takes a number of workers from 1");
        if (n > 1 && !workers_available) {
            return usage_error("this build converts in one process only: -j takes 1");
        }
        run.workers = static_cast<int>(n);
    } else if (recursive && workers_available) {
        // The library may answer 0 when it cannot tell the number of cores; one worker is used
        // then. Without -r and -j, the default in run_options stays.
        unsigned cores = std::thread::hardware_concurrency();
        run.workers = cores > 0 ? static_cast<int>(cores) : 1;
    }
    if (part != nullptr) {
        int k = 0, n = 0;
        char end = 0;
        // The extra %c catches anything after the second number. 2/4 fills two values and passes;
        // 2/4x fills three and 2 alone fills one, and both are refused. 5/4 scans well but fails k
        // > n.
        if (sscanf(part, "%d/%d%c", &k, &n, &end) != 2 || n < 1 || k < 1 || k > n) {
            return usage_error("--part takes K/N: the Kth of N parts, from 1/N to N/N");
        }
        run.part = k;
        run.parts = n;
    }
    if (kind_name != "auto") {
        plan.forced_kind = kind_by_name(kind_name);
        if (plan.forced_kind == nullptr) {
            return usage_error("unknown kind '" + kind_name + "': auto, 1 to 5, v6, v5, v4, v23 or lig");
        }
    }
    if (form_given) {
        plan.writer = writer_named(lower_case(form_name));
        if (plan.writer == nullptr) {
            return usage_error("unknown output form '" + form_name + "': " + writer_names());
        }
    }
    // convert takes an empty name to mean that no code page was asked for, so an empty value let
    // through here would quietly give the kernel's default.
    if (charset_given && charset.empty()) return usage_error("--charset needs a code page's name");
    // Writers are compared by address, which works as long as writer_named gives the same object
    // for the same name. Without --to, the writer is the one the plan starts with.
    bool to_text = plan.writer == writer_named("text"), to_html = plan.writer == writer_named("html");
    if (layout && !to_text) return usage_error("--layout goes with --to text");
    if (crlf && !to_text) return usage_error("--crlf goes with --to text");
    if (html_lang != nullptr) {
        if (!to_html) return usage_error("--html-lang goes with --to html");
        if (!readable_lang_valid(html_lang)) {
            return usage_error(std::string("--html-lang '") + html_lang +
                               "': a language tag is letters, digits and hyphens, starting with a letter");
        }
        plan.html_lang = html_lang;
    }
    bool to_document = plan.writer == writer_named("rtf") || plan.writer == writer_named("odt") ||
                       plan.writer == writer_named("docx");
    if (font != nullptr) {
        if (!to_document) return usage_error("--font goes with --to rtf, odt or docx");
        if (font[0] == '\0') return usage_error("--font needs a font's name");
        plan.font = font;
    }
    if (page != nullptr) {
        if (!to_document) return usage_error("--page goes with --to rtf, odt or docx");
        std::string p = lower_case(page);
        if (p != "a4" && p != "letter") return usage_error(std::string("--page '") + page + "': a4 or letter");
        plan.letter = p == "letter";
    }
    // Tested after the options that depend on the form, so a wrong combination is reported as a
    // usage error first. The request itself is valid here and only this build cannot carry it out,
    // hence the other status.
    if (!plan.writer->in_build) {
        report(std::string("--to ") + plan.writer->name + ": not in this build (it has no ZIP library); "
               "rtf is");
        return STATUS_IO;
    }
    plan.layout = layout;
    plan.crlf = crlf;
    if (files.empty()) return usage_error("convert needs at least one file");
    if (output != nullptr && directory != nullptr) return usage_error("--output and --directory do not go together");
    if (output != nullptr && output[0] == '\0') return usage_error("--output needs a file's name");
    if (directory != nullptr && directory[0] == '\0') return usage_error("--directory needs a folder's name");
    if (recursive && directory == nullptr) return usage_error("-r needs --directory, the folder of the outputs");
    if (directory != nullptr) {
        for (const std::string &f : files) {
            if (f == "-") return usage_error("standard input has no name to give its output in --directory");
        }
        // Without -r the folder has to exist already. With -r it may be missing, and that case is
        // tested further down.
        if (!recursive && type_of_path(directory) != file_type::directory) {
            report(std::string(directory) + ": not a directory");
            return STATUS_IO;
        }
        plan.mode = output_mode::folder;
        plan.output = directory;
    } else if (output != nullptr && strcmp(output, "-") != 0) {
        if (files.size() > 1) return usage_error("--output takes one file; use --directory for several");
        plan.mode = output_mode::file;
        plan.output = output;
    } else {
        if (files.size() > 1) return usage_error("standard output takes one file; use --directory for several");
        if (inherited.output_closed) return closed_stream("standard output");
        plan.mode = output_mode::standard_output;
        // The manifest's lines would be mixed into the document. The other two modes leave
        // standard output free, so - is accepted with them.
        if (manifest == "-") return usage_error("the output goes to standard output: --manifest needs a file");
        bool archive = plan.writer == writer_named("odt") || plan.writer == writer_named("docx");
        // Only a terminal is refused; into a pipe or a redirected file the archive goes as it is.
        // RTF is not among these forms, being plain text.
        if (archive && is_terminal(stdout)) {
            return usage_error(std::string("a ") + plan.writer->name + " document is binary: not written to a terminal; "
                               "use -o FILE");
        }
        if (plan.writer == &stream_writer && is_terminal(stdout)) {
            return usage_error("the raw stream is binary: not written to a terminal; "
                               "use --to text to read it, or -o FILE to keep it");
        }
    }
    // With -r a missing folder passes, since convert makes the output folders; a file in its place
    // does not. The pointer cannot be null here, as -r without --directory was refused above.
    if (recursive && type_of_path(directory) != file_type::directory && type_of_path(directory) != file_type::missing) {
        report(std::string(directory) + ": not a directory");
        return STATUS_IO;
    }
    if (reads_standard_input && inherited.input_closed) return closed_stream("standard input");
    plan.replace_protected = force;
    // The status goes through close_standard_output in all three modes, as a document or manifest
    // lines may still be in the buffer; only after that flush is it known whether they were
    // written.
    return close_standard_output(convert(module_path, files, charset, plan, recursive, run));
}
