// command_line.cpp - the arguments read into a command, every option checked
// once.
#include "cli/command_line.h"

#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <thread>

#include "writers/readable.h"

// clang-format off
const command_option COMMAND_OPTIONS[] = {
    // name         code              value    form option
    {"kind",        'k',              "KIND",  0},
    {"to",          't',              "FORM",  0},
    // The forms' own options, by their names in the form table.
    {form_option_name(TAKES_FONT),      OPTION_FONT,      "NAME",  TAKES_FONT},
    {form_option_name(TAKES_PAGE),      OPTION_PAGE,      "SIZE",  TAKES_PAGE},
    {form_option_name(TAKES_LAYOUT),    OPTION_LAYOUT,    nullptr, TAKES_LAYOUT},
    {form_option_name(TAKES_CRLF),      OPTION_CRLF,      nullptr, TAKES_CRLF},
    {form_option_name(TAKES_HTML_LANG), OPTION_HTML_LANG, "TAG",   TAKES_HTML_LANG},
    {"charset",     'c',              "NAME",  0},
    {"output",      'o',              "OUT",   0},
    {"directory",   'd',              "DIR",   0},
    {"force",       'f',              nullptr, 0},
    {"recursive",   'r',              nullptr, 0},
    {"jobs",        'j',              "N",     0},
    {"manifest",    OPTION_MANIFEST,  "FILE",  0},
    {"part",        OPTION_PART,      "K/N",   0},
    {"strict",      OPTION_STRICT,    nullptr, 0},
    {"name",        OPTION_NAME,      "NAME",  0},
    {"json",        OPTION_JSON,      nullptr, 0},
    {"quiet",       'q',              nullptr, 0},
    {"verbose",     'v',              nullptr, 0},
    {"lang",        'l',              "LANG",  0},
    {"module",      'm',              "PATH",  0},
    {"help",        'h',              nullptr, 0},
    {"version",     'V',              nullptr, 0},
};
// clang-format on
const size_t COMMAND_OPTION_COUNT = sizeof COMMAND_OPTIONS / sizeof COMMAND_OPTIONS[0];

namespace {

// The commands, as the first argument that is not an option names them.
const struct {
    const char *name;
    command_name what;
} COMMANDS[] = {{"list", command_name::list}, {"identify", command_name::identify}, {"convert", command_name::convert}};

// Only the ASCII letters change, whatever the locale; bytes above 127 pass through, so a UTF-8
// value keeps its accents. "V6" becomes "v6".
std::string lower_case(const std::string &s) {
    std::string l = s;
    for (char &c : l) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return l;
}

} // namespace

// Returns the status as well as printing, so that a check can refuse in one statement, `return
// usage_error(...)`. The hint goes to standard error, which keeps it out of any output being
// piped.
int usage_error(const std::string &message) {
    report(message);
    fputs("Try 'plumar --help'.\n", stderr);
    return STATUS_USAGE;
}

namespace {

// A standard stream the program was started without: what it would read or
// write is not there.
int closed_stream(const char *which) {
    // The status is STATUS_IO and not STATUS_USAGE, because the arguments were right and only the
    // environment fails them; no hint about --help is printed.
    report(std::string(which) + " is closed; nothing done");
    return STATUS_IO;
}

// What the arguments said, before any is checked against the others.
struct given_options {
    // For these strings empty stands for "not given", except `kind`, which starts at "auto". Where
    // an explicit value must be told from the default, one of the _given flags below records it.
    std::string kind = "auto", lang, module_path, form, charset, manifest, input_name;
    // Null means the option was absent, which keeps it apart from an empty value: `-o ""` leaves a
    // pointer to '\0', and read_convert refuses that by name.
    const char *output = nullptr, *directory = nullptr, *jobs = nullptr, *part = nullptr;
    const char *html_lang = nullptr, *font = nullptr, *page = nullptr;
    // `--kind auto` leaves `kind` as it was, so only kind_given lets list and identify refuse it.
    bool kind_given = false, form_given = false, charset_given = false, name_given = false;
    bool layout = false, crlf = false, force = false, recursive = false, strict = false, json = false;
    verbosity talk = verbosity::normal;
    bool help = false, version = false;
};

// Reads the options with getopt_long; the other arguments, in their order,
// go to `rest`. The values in `g` point into `arguments`. A usage error's
// status, or 0.
int read_options(std::vector<std::string> &arguments, given_options *g, std::vector<std::string> *rest) {
    // getopt_long wants writable char pointers and may reorder them. The pointers go to the
    // characters of `arguments`, so its strings must be neither changed nor destroyed while `g` is
    // in use.
    std::vector<char *> argv;
    for (std::string &a : arguments) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());

    std::vector<option> options;
    // The leading colon makes getopt_long return ':' for an option without its value, instead of
    // the '?' it gives for an unknown one; the two messages below depend on that.
    std::string letters = ":";
    for (const command_option &o : COMMAND_OPTIONS) {
        // With a null flag pointer getopt_long returns o.code itself, so the long name and the
        // letter of an option reach the same case of the switch.
        options.push_back({o.name, o.value != nullptr ? required_argument : no_argument, nullptr, o.code});
        // A letter with a value adds itself and a colon, one without adds itself alone: "k:" for
        // --kind, "f" for --force. An option whose letter() is 0 is reached by its long name only.
        if (o.letter() != 0) letters += std::string(1, o.letter()) + (o.value != nullptr ? ":" : "");
    }
    // getopt_long has no count of the options: it stops at this entry of zeros.
    options.push_back({nullptr, 0, nullptr, 0});

    opterr = 0; // the messages below say it in the host's own words
    optind = 0; // a fresh start of getopt's scan, for every call
    int c;
    while ((c = getopt_long(argc, argv.data(), letters.c_str(), options.data(), nullptr)) != -1) {
        switch (c) {
        // An option given twice keeps its last value. -q and -v write the same field, so of these
        // two as well the last one wins.
        case 'k': g->kind = optarg; g->kind_given = true; break;
        case 'o': g->output = optarg; break;
        case 'd': g->directory = optarg; break;
        case 'l': g->lang = optarg; break;
        case 'm': g->module_path = optarg; break;
        case 't': g->form = optarg; g->form_given = true; break;
        case 'c': g->charset = optarg; g->charset_given = true; break;
        case 'r': g->recursive = true; break;
        case 'j': g->jobs = optarg; break;
        case 'q': g->talk = verbosity::quiet; break;
        case 'v': g->talk = verbosity::verbose; break;
        case 'f': g->force = true; break;
        case OPTION_MANIFEST: g->manifest = optarg; break;
        case OPTION_STRICT: g->strict = true; break;
        case OPTION_JSON: g->json = true; break;
        case OPTION_NAME: g->input_name = optarg; g->name_given = true; break;
        case OPTION_PART: g->part = optarg; break;
        case OPTION_LAYOUT: g->layout = true; break;
        case OPTION_CRLF: g->crlf = true; break;
        case OPTION_HTML_LANG: g->html_lang = optarg; break;
        case OPTION_FONT: g->font = optarg; break;
        case OPTION_PAGE: g->page = optarg; break;
        case 'h': g->help = true; break;
        case 'V': g->version = true; break;
        // The option without a value is the last argument, and optind has already moved past it,
        // so it stands at optind - 1.
        case ':': return usage_error(std::string("option ") + argv[static_cast<size_t>(optind - 1)] + " needs a value");
        default:
            // For an unknown letter optopt holds that letter, which matters in a group such as
            // -fx, where the whole argument would not tell which one is wrong. For an unknown long
            // name optopt is 0 and the argument is quoted whole.
            return usage_error(optopt != 0 ? std::string("unknown option -") + static_cast<char>(optopt)
                                           : std::string("unknown option ") + argv[static_cast<size_t>(optind - 1)]);
        }
        // An error met earlier still wins: `--help --bogus` shows the help, `--bogus --help` is a
        // usage error. Since the scan stops here, help and version are never both set.
        if (g->help || g->version) break; // shown at once, whatever follows
    }
    // The arguments may have been put in another order: what is left is
    // taken from argv as getopt_long left it.
    rest->assign(argv.begin() + optind, argv.begin() + argc);
    return STATUS_CONVERTED;
}

// The checks of `convert`, in the order of its options, and the plan they make.
int read_convert(const given_options &g, bool text_by_default, const process_facts &facts, command *c) {
    // `plan`, `o` and `run` are references into *c, filled while the checks go on. A refusal
    // therefore leaves *c half filled, and it may be used only after STATUS_CONVERTED.
    conversion_plan &plan = c->plan;
    conversion_options &o = plan.options;
    o.strict = g.strict;
    plan.input_name = g.input_name;
    plan.pick = g.recursive;
    plan.hash = !g.manifest.empty();
    c->recursive = g.recursive;
    run_options &run = c->run;
    run.manifest = g.manifest;
    run.talk = g.talk;
    run.program = std::string("plumar ") + PLUMAR_VERSION;
    if (g.jobs != nullptr) {
        char *end = nullptr;
        long n = strtol(g.jobs, &end, 10);
        // strtol stops at the first character that is no digit, so "8x" leaves `end` on the x and
        // is refused. A number too large for a long comes back as LONG_MAX and fails the limit of
        // 1024, which also makes the cast to int below exact.
        if (*g.jobs == '\0' || *end != '\0' || n < 1 || n > 1024) return usage_error("-j takes a number of workers from 1");
        // `-j 1` passes in such a build too, as it asks for no more than the one process.
        if (n > 1 && !workers_available) {
            return usage_error("this build converts in one process only: -j takes 1");
        }
        // A run that writes to standard output sets this back to 1 further down, so `-j 8` without
        // -o or -d is accepted but has one worker.
        run.workers = static_cast<int>(n);
    } else if (g.recursive && workers_available) {
        // hardware_concurrency may answer 0 when the number cannot be told; one worker is used
        // then.
        unsigned cores = std::thread::hardware_concurrency();
        run.workers = cores > 0 ? static_cast<int>(cores) : 1;
    }
    if (g.part != nullptr) {
        int k = 0, n = 0;
        char end = 0;
        // The %c is there to catch what follows the numbers: "2/5" fills two fields and passes,
        // "2/5x" fills three and "2/" one, and both are refused. "6/5" reads well but fails k > n.
        if (sscanf(g.part, "%d/%d%c", &k, &n, &end) != 2 || n < 1 || k < 1 || k > n) {
            return usage_error("--part takes K/N: the Kth of N parts, from 1/N to N/N");
        }
        run.part = k;
        run.parts = n;
    }
    std::string kind = lower_case(g.kind);
    if (kind != "auto") {
        // Null here means an unknown name. With "auto" this is not reached and o.kind keeps the
        // value it had.
        o.kind = kind_by_name(kind);
        if (o.kind == nullptr) return usage_error("unknown kind '" + kind + "': auto, 1 to 5, v6, v5, v4, v23 or lig");
    }

    // The form: the one --to names, or the one -o's extension names, or the
    // command's own.
    const output_form *named = nullptr;
    if (g.form_given) {
        named = form_named(g.form);
        if (named == nullptr) return usage_error("unknown output form '" + g.form + "': " + forms_taking(0));
    }
    // "-" stands for standard output, so it has no extension to look at.
    const output_form *by_name = g.output != nullptr && strcmp(g.output, "-") != 0 ? form_of_file(g.output) : nullptr;
    // Both options may be given if they agree. The test compares addresses, so form_named and
    // form_of_file must hand out the same object for the same form.
    if (named != nullptr && by_name != nullptr && named != by_name) {
        // From the last dot on: "out.v2.pdf" gives ".pdf". The name must hold a dot, since substr
        // throws when find_last_of finds none.
        std::string extension = std::string(g.output).substr(std::string(g.output).find_last_of('.'));
        return usage_error("--to " + g.form + " and -o " + g.output + " do not agree: " + extension +
                           " is the extension of " + by_name->name);
    }
    // text_by_default is true when no command was named: `plumar FILE` gives text, while `plumar
    // convert FILE` gives the raw stream.
    o.form = named != nullptr ? named : by_name != nullptr ? by_name : &form_of(text_by_default ? output_kind::text : output_kind::raw);
    const output_form &form = *o.form;

    // An absent --charset leaves the empty string in o.charset, so an empty one given explicitly
    // is refused rather than taken for absent.
    if (g.charset_given && g.charset.empty()) return usage_error("--charset needs a code page's name");
    o.charset = g.charset;
    // The forms' own options, each with a form that takes it only.
    const struct {
        form_option option;
        bool given;
        const char *value;
    } form_options[] = {
        {TAKES_LAYOUT, g.layout, nullptr},
        {TAKES_CRLF, g.crlf, nullptr},
        {TAKES_HTML_LANG, g.html_lang != nullptr, g.html_lang},
        {TAKES_FONT, g.font != nullptr, g.font},
        {TAKES_PAGE, g.page != nullptr, g.page},
    };
    for (const auto &given : form_options) {
        if (!given.given) continue;
        // This comes after o.form is settled, as the options are checked against that form. The
        // answer is the end of a message, to follow the option's name, or empty when the option
        // was accepted.
        std::string refusal = set_form_option(&o, given.option, given.value);
        if (!refusal.empty()) return usage_error(std::string("--") + form_option_name(given.option) + refusal);
    }
    // The request is well formed but this build cannot meet it, hence STATUS_IO and not a usage
    // error.
    if (!form_in_build(form)) {
        report(std::string("--to ") + form.name + ": not in this build (it has no " + form_missing(form) + "); " +
               forms_in_build_like(form) + " is");
        return STATUS_IO;
    }
    std::string writer_missing = form_writer_missing(form);
    if (!writer_missing.empty()) {
        report(std::string("--to ") + form.name + ": not in this build: " + writer_missing);
        return STATUS_IO;
    }

    const std::vector<std::string> &files = c->files;
    if (files.empty()) return usage_error("convert needs at least one file");
    if (g.output != nullptr && g.directory != nullptr) return usage_error("--output and --directory do not go together");
    if (g.output != nullptr && g.output[0] == '\0') return usage_error("--output needs a file's name");
    if (g.directory != nullptr && g.directory[0] == '\0') return usage_error("--directory needs a folder's name");
    if (g.recursive && g.directory == nullptr) return usage_error("-r needs --directory, the folder of the outputs");
    if (g.directory != nullptr) {
        for (const std::string &f : files) {
            if (f == "-") return usage_error("standard input has no name to give its output in --directory");
        }
        plan.mode = output_mode::folder;
        plan.output = g.directory;
    } else if (g.output != nullptr && strcmp(g.output, "-") != 0) {
        if (files.size() > 1) return usage_error("--output takes one file; use --directory for several");
        plan.mode = output_mode::file;
        plan.output = g.output;
    } else {
        // Readable forms one after another, as cat would; a binary one alone.
        if (files.size() > 1 && form.binary) {
            return usage_error("standard output takes one file in a binary form; use --directory for several");
        }
        // Checked in this branch only: with -o FILE or --directory a conversion does not need
        // standard output.
        if (facts.inherited.output_closed) return closed_stream("standard output");
        plan.mode = output_mode::standard_output;
        // A manifest on standard output would mix with the converted text; with -o FILE or
        // --directory "-" is let through.
        if (g.manifest == "-") return usage_error("the output goes to standard output: --manifest needs a file");
        if (form.binary && form.kind != output_kind::raw && facts.output_is_terminal) {
            return usage_error(std::string("a ") + form.name + " document is binary: not written to a terminal; "
                               "use -o FILE");
        }
        // Raw has its own message because it is the default of `convert`: a plain `plumar convert
        // FILE` typed at a terminal ends here. Redirected or piped, it passes.
        if (form.kind == output_kind::raw && facts.output_is_terminal) {
            return usage_error("the raw stream is binary: not written to a terminal; "
                               "use --to text to read it, or -o FILE to keep it");
        }
        // The outputs follow one another on the one stream, in one process,
        // with no progress line among them.
        run.workers = 1;
        run.progress = false;
    }
    plan.replace_protected = g.force;
    return STATUS_CONVERTED;
}

} // namespace

// arguments[0] must be the program's name: getopt_long skips it. getopt's state is global, so two
// threads must not be in here at once. Usage is checked before the standard streams, so a mistaken
// command line is reported as such even when a stream is closed.
int read_command_line(const std::vector<std::string> &arguments, const process_facts &facts, command *c) {
    std::vector<std::string> held = arguments; // what the options' values point into
    given_options g;
    std::vector<std::string> rest;
    int status = read_options(held, &g, &rest);
    if (status != STATUS_CONVERTED) return status;
    // Ahead of the test for a command, so that `plumar --help` alone is enough.
    if (g.help || g.version) {
        if (facts.inherited.output_closed) return closed_stream("standard output");
        c->what = g.help ? command_name::help : command_name::version;
        return STATUS_CONVERTED;
    }
    if (rest.empty()) return usage_error("no command: list, identify or convert, or the files to read");
    // When the first argument is no command it counts as a file, and c->what keeps the value the
    // caller's command came with. A file called "list" has to be written `./list` or put after
    // `convert`.
    bool named = false;
    for (const auto &command : COMMANDS) {
        if (rest[0] == command.name) {
            named = true;
            c->what = command.what;
        }
    }
    c->files.assign(rest.begin() + (named ? 1 : 0), rest.end());
    c->module_path = g.module_path;
    c->input_name = g.input_name;

    // The two groups are what list and identify refuse. --module is in neither, as it goes with
    // every command; --name is tested apart, since identify takes it and list does not.
    bool convert_options = g.kind_given || g.form_given || g.charset_given || g.force || g.output != nullptr ||
                           g.directory != nullptr || g.layout || g.crlf || g.html_lang != nullptr ||
                           g.font != nullptr || g.page != nullptr;
    bool collection_options = g.recursive || g.jobs != nullptr || g.part != nullptr || !g.manifest.empty() ||
                              g.talk != verbosity::normal || g.strict;
    bool reads_standard_input = false;
    for (const std::string &f : c->files) reads_standard_input = reads_standard_input || f == "-";
    std::string lang = lower_case(g.lang);
    if (c->what == command_name::list) {
        if (convert_options || collection_options || g.json || g.name_given) {
            return usage_error("list takes no --kind, --to, --charset, --force, --output or --directory, nor options of convert");
        }
        if (!c->files.empty()) return usage_error("list takes no files");
        if (!lang.empty() && lang != "fr" && lang != "en") return usage_error("--lang is fr or en");
        if (facts.inherited.output_closed) return closed_stream("standard output");
        // Without --lang the list is in English. The value was lowered before, so "FR" counts as
        // French.
        c->language = lang == "fr" ? LANGUAGE_FRENCH : LANGUAGE_ENGLISH;
        return STATUS_CONVERTED;
    }
    if (!lang.empty()) return usage_error("--lang goes with list only");
    if (c->what == command_name::identify) {
        if (convert_options || collection_options) {
            return usage_error("identify takes no --kind, --to, --charset, --force, --output or --directory, nor options of convert");
        }
        if (c->files.empty()) return usage_error("identify needs at least one file");
        if (facts.inherited.output_closed) return closed_stream("standard output");
        if (reads_standard_input && facts.inherited.input_closed) return closed_stream("standard input");
        c->json = g.json;
        return STATUS_CONVERTED;
    }
    if (g.json) return usage_error("--json goes with identify only");
    status = read_convert(g, !named, facts, c);
    if (status != STATUS_CONVERTED) return status;
    // Needed wherever the output goes, so it stands outside read_convert's branches, after its
    // usage errors have had their turn.
    if (reads_standard_input && facts.inherited.input_closed) return closed_stream("standard input");
    return STATUS_CONVERTED;
}
