// command_line.h - the command line of plumar, read into one command.
//
// The arguments are read once, every option checked against the others and
// against the form table (writers/forms.h), before anything is opened: what
// comes out is a command that only needs doing (commands.h), or a usage
// error said on standard error. The command is the first argument that is
// not an option when it is one of list, identify or convert; otherwise every
// such argument is a file, and the command is convert with the text as its
// default form (plumar FILE... reads its files, as antiword and catdoc do).
#ifndef PLUMAR_CLI_COMMAND_LINE_H
#define PLUMAR_CLI_COMMAND_LINE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/host.h"

// What getopt_long hands back for an option without a letter: past every
// letter.
enum long_only_option : int {
    OPTION_MANIFEST = 256,
    OPTION_STRICT,
    OPTION_JSON,
    OPTION_NAME,
    OPTION_PART,
    OPTION_LAYOUT,
    OPTION_CRLF,
    OPTION_HTML_LANG,
    OPTION_FONT,
    OPTION_PAGE,
};

// An option of the command line. The forms' own options say which
// (form_option), so that taking one with another form is refused naming the
// forms that take it.
struct command_option {
    const char *name;     // --NAME
    int code;             // its letter, -L, or a long_only_option
    const char *value;    // the name of its value in --help, KIND; null for an option without one
    unsigned form_option; // form_option; 0 for an option of no form in particular

    char letter() const { return code < OPTION_MANIFEST ? static_cast<char>(code) : 0; } // 0 for none
};
extern const command_option COMMAND_OPTIONS[];
extern const size_t COMMAND_OPTION_COUNT;

enum class command_name { help, version, list, identify, convert };

struct command {
    command_name what = command_name::convert;
    std::string module_path; // --module; empty for the one installed with plumar
    std::vector<std::string> files;
    int32_t language = LANGUAGE_ENGLISH; // list --lang
    bool json = false;                   // identify --json
    std::string input_name;              // --name: standard input's, for identification
    // convert
    conversion_plan plan; // the options, where the outputs go
    bool recursive = false;
    run_options run;
};

// What the command line is read against, beside the arguments.
struct process_facts {
    standard_streams inherited;     // what the process was started without
    bool output_is_terminal = false; // standard output
};

// Reads `arguments` (the program's name first) into `c`. STATUS_CONVERTED,
// or after its message the status that ends the program: a usage error
// (STATUS_USAGE), a form this build does not write, or a standard stream the
// command needs that the process was started without (STATUS_IO).
int read_command_line(const std::vector<std::string> &arguments, const process_facts &facts, command *c);

// Says a usage error, with where to read more, and returns STATUS_USAGE.
int usage_error(const std::string &message);

// The short form of the man page, for --help.
void print_help(FILE *to);

#endif
