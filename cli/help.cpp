// help.cpp - --help: the short form of the man page (docs/plumar.1.in).
//
// Its options are the table's (COMMAND_OPTIONS), in the table's order, its
// forms the form table's rows, and its figures the named constants they
// stand for; a test holds it, the man page and the two tables together.
#include <stdio.h>
#include <string.h>

#include <string>

#include "cli/command_line.h"
#include "formats/walks.h"
#include "writers/readable.h"

namespace {

// Where an option's words start, after its names.
const size_t WORDS_AT = 23;

// 65538 as "65,538".
std::string with_thousands(size_t n) {
    std::string digits = std::to_string(n), shown;
    for (size_t i = 0; i < digits.size(); i++) {
        // A comma goes before a digit when the digits left, this one included, are a multiple of
        // three. In 65538 that is i = 2, where 5 - 2 = 3. The test on i keeps a number such as 123
        // from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) shown += ',';
        shown += digits[i];
    }
    return shown;
}

// "(convert --to rtf, odt or docx)": the forms a form's option goes with.
std::string with_forms(unsigned option) { return "(convert --to " + forms_taking(option) + ")"; }

// The file extensions -d gives: ".stream, .txt, ... or .docx".
std::string extensions_of_forms() {
    std::string list;
    for (size_t i = 0; i < OUTPUT_FORM_COUNT; i++) {
        // The last form is preceded by " or " and the ones between by a comma, as in
        // code_page_names. Only the first extension of each form is shown, so the order within a
        // row's extensions matters here.
        if (i > 0) list += i + 1 < OUTPUT_FORM_COUNT ? ", " : " or ";
        list += OUTPUT_FORMS[i].extensions[0];
    }
    return list;
}

// The binary forms, which a terminal is never written: "raw, odt, docx, pdf".
std::string binary_forms() {
    std::string list;
    for (const output_form &f : OUTPUT_FORMS) {
        // The name is made a std::string because the separator is a plain char pointer, and two
        // pointers cannot be added. An empty list means no name has been added yet, which also
        // works when the first forms of the table are not binary.
        if (f.binary) list += (list.empty() ? "" : ", ") + std::string(f.name);
    }
    return list;
}

// What --to takes, one form a line.
std::string forms_list() {
    std::string list = "(convert) what each output holds; without --to, the\n"
                       "form that OUT's extension names (-o), or else raw\n"
                       "(text when no command is given):\n";
    for (const output_form &f : OUTPUT_FORMS) {
        char line[160];
        // A row has room for 159 characters, its line end included. A longer one would be cut by
        // snprintf without overrunning the buffer, but would lose its line end and run into the
        // next form, so a summary in the form table must stay short. A form left out of the build
        // is still listed, with a note.
        snprintf(line, sizeof line, "  %-6s %s%s%s\n", f.name, f.summary,
                 f.kind == output_kind::raw ? " (the default)" : "", form_in_build(f) ? "" : " (not in this build)");
        list += line;
    }
    std::string aliases;
    for (const output_form &f : OUTPUT_FORMS) {
        for (const char *a : f.aliases) {
            // The aliases of a row have a fixed number of places, and the unused ones are null;
            // they must be skipped before a string is built from them. One comma rule serves the
            // whole list, since the aliases of all forms are gathered into one line.
            if (a != nullptr) aliases += (aliases.empty() ? "" : ", ") + std::string(a) + " for " + f.name;
        }
    }
    // No line end closes the text: print_option adds the last one, and a second would leave an
    // indented blank line.
    return list + "also: " + aliases;
}

// The words of each option, its lines apart, the first beside its names.
std::string words_of(const command_option &o) {
    // As a std::string the name is compared by its characters; comparing the table's pointer with
    // a literal would compare addresses.
    std::string name = o.name;
    // The texts break their own lines, as nothing wraps them later. Each line is printed after an
    // indent of WORDS_AT columns, so its width has to leave room for that. A break is a bare line
    // end, with no spaces after it: print_option puts the indent in.
    if (name == "kind")
        return "(convert) the kind of every FILE: auto (the default),\n"
               "a row number of 'plumar list', or v6, v5, v4,\n"
               "v23 (version 2/3 single file), lig (container file)";
    if (name == "to") return forms_list();
    // The forms named in the parentheses come from the option's own row in the table, so the text
    // follows when another form starts to take the option. The sum starts with a std::string,
    // which lets the literals and the default's constant be added after it.
    if (name == "font")
        return with_forms(o.form_option) + " the document's font;\n" + "default " + READABLE_DEFAULT_FONT +
               ", a monospace one; UTF-8\n"
               "without control characters (and for rtf without ;)";
    if (name == "page") return with_forms(o.form_option) + " a4 (the default) or\nletter";
    if (name == "layout")
        return with_forms(o.form_option) + " the text as it stood on screen:\n"
               "tabs as spaces up to their stops, margins as\n"
               "spaces, centred lines centred";
    if (name == "crlf") return with_forms(o.form_option) + " CR LF line ends, for Windows";
    if (name == "html-lang")
        return with_forms(o.form_option) + " the language the page declares,\n" +
               "a language tag such as fr or en-GB; default " + READABLE_DEFAULT_LANG;
    if (name == "charset")
        return "(convert) the code page the documents' text is in:\n"
               "one that 'plumar list' names; without it, the\n"
               "kernel's default (850 for ours)";
    if (name == "output")
        return "(convert) writes the one FILE's output to OUT, in\n"
               "the form its extension names without --to";
    if (name == "directory")
        return "(convert) writes each FILE's output into DIR (made,\n"
               "with its parents, when missing), named as FILE with\n"
               "its extension replaced by the form's:\n" +
               extensions_of_forms();
    if (name == "force") return "(convert) replaces a write-protected output file too";
    if (name == "recursive")
        return "(convert) walks the folder trees FILE... and mirrors\n"
               "them below DIR (-d), converting the Plumar documents;\n"
               "the other files are listed as skipped, as are version\n"
               "2/3 ones that are unlikely, pipes, devices, sockets\n"
               "and links to anything but a file, and folders that\n"
               "cannot be read (status 3)";
    if (name == "jobs")
        return "(convert) converts with N worker processes; the\n"
               "default is 1, or the machine's cores with -r. A\n"
               "worker that stops fails its document, and the others\n"
               "take the rest of its share";
    if (name == "manifest")
        return "(convert) writes one JSON line per source to FILE\n"
               "(- for standard output): path, path_bytes, size,\n"
               "modified, sha256, kind, certainty, reason, warnings,\n"
               "output, output_bytes, form, output_size,\n"
               "output_sha256, status, outcome, message, and the\n"
               "run's program, started and options; FILE may be\n"
               "neither a source nor an output";
    if (name == "part")
        return "(convert) converts only the Kth of N consecutive\n"
               "shares of the files, for runs on several machines";
    if (name == "strict")
        return "(convert) refuses unlikely documents, and takes a\n"
               "warning for an error";
    if (name == "name") return "the name of standard input, for its detection";
    if (name == "json")
        return "(identify) one JSON object per line: name, kind,\n"
               "certainty, reason, size, sha256, warnings";
    if (name == "quiet") return "(convert) no summary and no list of skipped files";
    if (name == "verbose") return "(convert) a line for each file, and the summary";
    if (name == "lang")
        return "(list) the names in fr (French) or en (English, the\n"
               "default)";
    if (name == "module")
        return "uses the module at PATH, not the one installed with\n"
               "plumar";
    if (name == "help") return "shows this help and exits";
    if (name == "version") return "shows the version and exits";
    // An option added to the table without words here still compiles and is still printed, but
    // with its names alone, so a new row needs a new case above.
    return "";
}

// Prints one entry in two columns: the names, padded to WORDS_AT, then the words, with every line
// after the first moved under the same column. The table supplies the names and words_of the text,
// matched by the long name.
void print_option(FILE *to, const command_option &o) {
    // An option without a letter gets six spaces, the width of "  -o, ", so that the long names
    // line up in one column whether or not a letter precedes them.
    std::string head = o.letter() != 0 ? std::string("  -") + o.letter() + ", --" + o.name : std::string("      --") + o.name;
    if (o.value != nullptr) head += std::string(" ") + o.value;
    // At least two spaces separate names from words. "  -o, --output OUT" has 18 characters and
    // gets 5, which brings the words to column 23. A head of 22 would give 24 > 23, so it gets
    // just 2 and its first line starts further right, while the lines below keep to the common
    // column.
    head += std::string(head.size() + 2 > WORDS_AT ? 2 : WORDS_AT - head.size(), ' ');
    std::string words = words_of(o), indent(WORDS_AT, ' ');
    // The search resumes after the line end and the indent just inserted. With a line end at 10,
    // the indent fills 11 to 33 and the search goes on at 10 + 24 = 34, the first character of the
    // next line. If the words end there, find returns npos and the loop stops.
    for (size_t at = 0; (at = words.find('\n', at)) != std::string::npos; at += 1 + indent.size()) {
        words.insert(at + 1, indent);
    }
    // The texts are passed as arguments and not as the format, so a percent sign in an option's
    // words would be printed as it stands.
    fprintf(to, "%s%s\n", head.c_str(), words.c_str());
}

} // namespace

// The help is written in one pass from top to bottom: usage, commands, the option table, then the
// notes, the detection rules and the exit statuses. Results of the writes are not looked at here;
// for --help on standard output, run_command checks the stream afterwards.
void print_help(FILE *to) {
    fprintf(to,
            "Usage: plumar [OPTION]... COMMAND [FILE]...\n"
            "  or:  plumar [OPTION]... FILE...\n"
            "Converts documents of the Plumar word processor into a conversion host's\n"
            "intermediate stream, through the converter module %s, and that\n"
            "stream into text, an HTML page, a listing of its codes or a document for a\n"
            "word processor. Without a command, writes the text of each FILE to standard\n"
            "output (convert --to text).\n",
            module_file_name);
    // Sections with no figure to fill in go through fputs, where a percent sign needs no doubling.
    // It adds no line end of its own, so the last literal carries one.
    fputs("\n"
          "Commands:\n"
          "  list                 lists the document kinds the module reads, and the\n"
          "                       code pages of --charset\n"
          "  identify FILE...     says which kind each file is taken for, how surely,\n"
          "                       and why, or what it looks like when it is not a\n"
          "                       Plumar document\n"
          "  convert FILE...      converts each file; with -r, the Plumar documents of\n"
          "                       each FILE's folder tree\n"
          "A first FILE named like a command is the command: 'plumar convert --to text\n"
          "list' or 'plumar ./list' reads a file called list.\n"
          "\n"
          "Options:\n",
          to);
    // The rows are printed in table order without sorting, so the place of a row in
    // COMMAND_OPTIONS is also its place in the help.
    for (size_t i = 0; i < COMMAND_OPTION_COUNT; i++) print_option(to, COMMAND_OPTIONS[i]);
    // The two %s take the binary forms first and the size of the kept head second, in the order of
    // the text. Both come from temporary strings, which live until the call has returned, so their
    // c_str pointers hold for as long as fprintf reads them. A percent sign added to this text
    // must be doubled.
    fprintf(to,
            "\n"
            "A FILE of - is standard input. Without -o or -d the output goes to standard\n"
            "output: the files one after another in a readable form, one only in a\n"
            "binary one (%s), and that never to a terminal; an OUT of - is\n"
            "standard output too. An output file is replaced only when its conversion\n"
            "succeeded. Option values are taken in any case; code pages by their number\n"
            "or their usual names (cp850, IBM850, windows-1252). With several files, a\n"
            "summary ends the run on a terminal.\n"
            "\n"
            "With -r, two sources that would get one output name (in any case, as FAT,\n"
            "exFAT and NTFS compare names) each keep their own extension before the\n"
            "form's: CHAP.DOC and CHAP.LIG give CHAP.DOC.txt and CHAP.LIG.txt; a name\n"
            "still taken gets -2, -3... before the form's extension. The outputs,\n"
            "messages, statuses and manifest are the same whatever -j is.\n"
            "\n"
            "No file a command writes is one of its sources, nor the manifest one of\n"
            "its outputs: such a command writes nothing (status 3). An output never\n"
            "replaces a file that the same run wrote, whatever the file system takes\n"
            "its name for: it takes the next name with -2, -3..., and says so.\n"
            "\n"
            "An OUT that is a symbolic link is followed, as the shell's > follows it:\n"
            "its target is replaced, or created when it does not exist. In DIR, a\n"
            "symbolic link named like an output is replaced by the output, as a link,\n"
            "and never followed: nothing is written outside DIR. An output file that\n"
            "you may not write (mode 444, say) is write-protected: it is not replaced\n"
            "(status 3) unless --force is given. An OUT that is not a regular file (a\n"
            "pipe, a terminal, a device, /dev/stdout) is written directly.\n"
            "\n"
            "Temporary files: an output file is written beside OUT (or in DIR) and put\n"
            "in its place when complete; odt and docx stage their XML and make their\n"
            "archive in TMPDIR (/tmp without it), pdf stages nothing. On Linux none of\n"
            "them ever has a name, so nothing is left behind whatever ends plumar;\n"
            "elsewhere the staged ones lose theirs at once, and an output's is removed\n"
            "by an interrupt (SIGINT, SIGTERM, SIGHUP). Worker processes end with\n"
            "plumar: an interrupt is passed on to them, and nothing is written once\n"
            "plumar has gone.\n"
            "\n"
            "A FILE that cannot seek (a pipe, a terminal, a device) is read as it comes:\n"
            "only its first %s bytes are kept, in memory, for the kinds that go back\n"
            "in them, and nothing is copied to a temporary file, whatever its length\n"
            "(with glibc; elsewhere, Windows among them, it is copied whole first).\n"
            "\n"
            "The host's codes that have no meaning outside a conversion host (the colon\n"
            "escape, escape 3 and escape 4) are left out of text and html, and shown\n"
            "in codes.\n",
            binary_forms().c_str(), with_thousands(SEEKABLE_HEAD).c_str());
    // The arguments follow the text strictly: block type twice, the two byte positions of the
    // version word, the lowest versions of v6 and v5, the two v4 marks, the name ending, the
    // percentage, the longest run and the end code. Moving a sentence means moving its argument.
    // The version constants are cast because %d needs an int, and %zu needs a size_t. "%d%%"
    // prints the figure followed by one percent sign. The kinds on the right are aligned by hand,
    // so a constant with more digits shifts its row.
    fprintf(to,
            "\n"
            "How auto takes a document's kind, from its first bytes and its name:\n"
            "  byte 0 is %d (a first block of type %d) and the version word, bytes %zu\n"
            "  and %zu (signed, low byte first), is %d or more             v6\n"
            "  the same with a version word of %d or more                  v5\n"
            "  byte 0 is %d, or byte 1 is %d                                 v4\n"
            "  another format's signature (Word 97 and later, Word for DOS,\n"
            "  Write, RTF, PDF, ZIP, images, programs)         not a Plumar document\n"
            "  anything else, with a name ending in %s (in any case)      lig\n"
            "  anything else                                                v23\n"
            "A version 5 or 6 document is certain, version 4 likely. A version 2/3\n"
            "document has no header: it is likely when at most %d%% of its bytes are\n"
            "control bytes its kind does not use and no run of more than %zu bytes\n"
            "lacks a paragraph end, unlikely otherwise. Auto refuses what is not a\n"
            "Plumar document (--kind forces it). Warnings, on standard error, for a\n"
            "version 5/6 document without its end block, a version 2/3 one without\n"
            "its end code %d, or an empty body: the file may be cut short. 'plumar\n"
            "identify' shows which bytes decided.\n",
            V56_FIRST_BLOCK_TYPE, V56_FIRST_BLOCK_TYPE, V56_VERSION_WORD_AT, V56_VERSION_WORD_AT + 1,
            static_cast<int>(V6_LOWEST_VERSION), static_cast<int>(V5_LOWEST_VERSION), V4_FIRST_MARK, V4_SECOND_MARK,
            LIG_NAME_END, MOST_PERCENT_UNUSED, LONGEST_WITHOUT_PARAGRAPH_END, V23_END_CODE);
    // The statuses are written here as plain digits, not taken from the STATUS_ constants, so a
    // change to those values has to be made in this text as well.
    fputs("\n"
          "Exit status:\n"
          "  0  every file converted\n"
          "  1  a document was not of its kind, not a Plumar document, refused by\n"
          "     --strict, or refused by the kernel\n"
          "  2  a usage error: nothing was done\n"
          "  3  an input or output error (a missing or unreadable file, a full disk),\n"
          "     or a module or kernel that cannot do what was asked (--charset with a\n"
          "     kernel that has no choice of code page)\n"
          "With several files, the worst of them; the other files are still converted.\n"
          "\n"
          "LibreOffice opens Plumar documents through the extension installed with\n"
          "plumar, which detects them as 'plumar identify' does; a version 2/3 single\n"
          "file only when chosen: soffice --infilter=\"Plumar v23\" NOTES.BAT. See the\n"
          "man page, LIBREOFFICE.\n",
          to);
}
