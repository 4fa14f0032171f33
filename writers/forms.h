// forms.h - what a conversion can be written as: one table of the output
// forms, and the one record of a conversion's options.
//
// Each form is a row: its name and the other names --to takes for it, the
// extensions of its files (the first is the one -d gives; -o knows the form
// by any of them), its MIME type, whether it is binary (never written to a
// terminal), what the build needs for it, and which of the forms' own
// options it takes. Every face reads the rows: the command line's --to, -o
// and -d, its refusals, --help and the man page (held to the table by a
// test), the manifest's `form`, the web page. Adding a form is adding a row,
// with its writer behind write_readable (writers/readable.h) and, when it
// needs a library, a need. A form whose writer needs libraries too large to
// load at every start names its `plugin`: the library holding the writer,
// which the host loads only for it (writers/form_plugin.h).
//
// The options of a conversion are one record, conversion_options: checked
// once against the table where a command is read, then taken by reference
// by every level down to the writer.
#ifndef PLUMAR_WRITERS_FORMS_H
#define PLUMAR_WRITERS_FORMS_H

#include <stddef.h>

#include <string>

struct kind_info; // a kind of source document (formats/kinds.h): the writers never look inside

// The forms, in the order of the table's rows.
enum class output_kind { raw, text, html, codes, rtf, odt, docx, pdf };

// What a form needs of the build beyond the writers themselves.
enum form_need : unsigned {
    NEEDS_ZIP = 1u << 0, // a ZIP library (libzip): ODT and DOCX are ZIP archives, in their writers' plugin
    NEEDS_PDF = 1u << 1, // a PDF library (cairo, with pango for the text), in the writer's plugin
};

// The options that belong to some forms only. Every other option of a
// conversion (the kind, the code page, --strict) goes with every form.
enum form_option : unsigned {
    TAKES_LAYOUT = 1u << 0,    // --layout
    TAKES_CRLF = 1u << 1,      // --crlf
    TAKES_HTML_LANG = 1u << 2, // --html-lang
    TAKES_FONT = 1u << 3,      // --font
    TAKES_PAGE = 1u << 4,      // --page
};

// What each of the forms' own options takes: nothing (it is set or not), a
// text, or a page size.
enum class option_value { none, text, page };

// The forms' own options as every face names them: --NAME on the command
// line, a control of the web page.
struct form_option_row {
    form_option option;
    const char *name;
    option_value value;
};

// clang-format off
inline constexpr form_option_row FORM_OPTIONS[] = {
    {TAKES_LAYOUT,    "layout",    option_value::none},
    {TAKES_CRLF,      "crlf",      option_value::none},
    {TAKES_HTML_LANG, "html-lang", option_value::text},
    {TAKES_FONT,      "font",      option_value::text},
    {TAKES_PAGE,      "page",      option_value::page},
};
// clang-format on

constexpr const char *form_option_name(form_option option) {
    for (const form_option_row &row : FORM_OPTIONS) {
        if (row.option == option) return row.name;
    }
    return nullptr;
}

const size_t FORM_ALIASES = 2;
const size_t FORM_EXTENSIONS = 3;

struct output_form {
    output_kind kind;
    const char *name;                        // as --to takes it, and the manifest's `form`
    const char *aliases[FORM_ALIASES];       // the other names --to takes; null after the last
    const char *extensions[FORM_EXTENSIONS]; // the dot included, -d's first; null after the last
    const char *mime_type;
    bool binary;          // bytes a terminal would not show
    unsigned needs;       // form_need
    unsigned options;     // form_option
    const char *summary;  // what an output holds, in a few words, for --help
    const char *plugin;   // the library holding the writer: "plumar-pdf" for libplumar-pdf.so; null for none
};

inline constexpr char UTF8_TEXT_TYPE[] = "text/plain;charset=utf-8";

// clang-format off
inline constexpr output_form OUTPUT_FORMS[] = {
    // kind               name     aliases            extensions                  MIME type
    //   binary needs      options                     summary
    {output_kind::raw,   "raw",   {"stream"},        {".stream"},                "application/octet-stream",
        true,  0,          0,                          "the intermediate stream", nullptr},
    {output_kind::text,  "text",  {"txt"},           {".txt", ".text"},          UTF8_TEXT_TYPE,
        false, 0,          TAKES_LAYOUT | TAKES_CRLF,  "the text, in UTF-8", nullptr},
    {output_kind::html,  "html",  {"htm"},           {".html", ".htm"},          "text/html;charset=utf-8",
        false, 0,          TAKES_HTML_LANG,            "an HTML page, titled with FILE's name", nullptr},
    {output_kind::codes, "codes", {},                {".codes"},                 UTF8_TEXT_TYPE,
        false, 0,          0,                          "a listing of the stream, one code a line", nullptr},
    {output_kind::rtf,   "rtf",   {},                {".rtf"},                   "application/rtf",
        false, 0,          TAKES_FONT | TAKES_PAGE,    "a document for a word processor, in RTF", nullptr},
    {output_kind::odt,   "odt",   {},                {".odt"},                   "application/vnd.oasis.opendocument.text",
        true,  NEEDS_ZIP,  TAKES_FONT | TAKES_PAGE,    "the same, in OpenDocument text", "plumar-office"},
    {output_kind::docx,  "docx",  {},                {".docx"},
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
        true,  NEEDS_ZIP,  TAKES_FONT | TAKES_PAGE,    "the same, in Office Open XML", "plumar-office"},
    {output_kind::pdf,   "pdf",   {},                {".pdf"},                   "application/pdf",
        true,  NEEDS_PDF,  TAKES_FONT | TAKES_PAGE,    "the document's pages, in PDF", "plumar-pdf"},
};
// clang-format on
const size_t OUTPUT_FORM_COUNT = sizeof OUTPUT_FORMS / sizeof OUTPUT_FORMS[0];

constexpr bool rows_in_kind_order() {
    for (size_t i = 0; i < OUTPUT_FORM_COUNT; i++) {
        if (static_cast<size_t>(OUTPUT_FORMS[i].kind) != i) return false;
    }
    return true;
}
static_assert(rows_in_kind_order(), "the rows stand in the order of output_kind");
static_assert(OUTPUT_FORMS[0].kind == output_kind::raw, "the raw stream first: the default form");

// The row of `kind`.
const output_form &form_of(output_kind kind);

// The form that --to names, by its name or an alias, in any case; null for none.
const output_form *form_named(const std::string &name);

// The form whose extension the file name `path` ends in, in any case; null
// when its extension is none of the table's, or it has none.
const output_form *form_of_file(const std::string &path);

// Whether this build writes `form`: it has everything the form needs.
bool form_in_build(const output_form &form);

// What the build lacks for `form`, for a message ("ZIP library"); null
// when it lacks nothing.
const char *form_missing(const output_form &form);

// The names of the forms that take `option` (form_option), or of every
// form for 0, as a message lists them: "rtf, odt or docx".
std::string forms_taking(unsigned option);

// The other forms this build writes that take the options `form` takes,
// for a message: "rtf" for odt in a build without a ZIP library.
std::string forms_in_build_like(const output_form &form);

enum class page_size { a4, letter };

// The options of a conversion. The strings are empty for the defaults.
struct conversion_options {
    const output_form *form = &OUTPUT_FORMS[0]; // --to: the raw stream unless a command says otherwise
    const kind_info *kind = nullptr;            // --kind: null for the kind the document's own bytes say
    std::string charset;                        // --charset, as given; empty for the kernel's own
    bool strict = false;                        // --strict: unlikely documents and warnings refused
    bool layout = false;                        // text: as it stood on screen
    bool crlf = false;                          // text: CR LF line ends
    std::string html_lang;                      // html: the page's language tag (READABLE_DEFAULT_LANG)
    std::string font;                           // rtf, odt, docx, pdf: the font (DOCUMENT_DEFAULT_FONT)
    page_size page = page_size::a4;             // rtf, odt, docx, pdf
};

// "a4", "letter".
const char *page_size_name(page_size page);

// Sets the form's own option `option` of `o` to `value` (null for one that
// takes none: it is set), checked as every face checks it: against o->form,
// which must take it, then by the option's own rule. Empty when it is set;
// otherwise why not, in the words that follow the option's name, space or
// colon first (" goes with --to text", " 'fr_FR': a language tag is ...").
std::string set_form_option(conversion_options *o, form_option option, const char *value);

// Whether `tag` can be a page's language: 1 to 35 letters, digits and
// hyphens, starting with a letter (the shape of a language tag).
bool readable_lang_valid(const char *tag);

// Why `font` cannot be the font of a document in `form` (rtf, odt, docx or
// pdf), or null when it can: it must be UTF-8 without control characters,
// and in RTF without ';', which ends a name in its font table.
const char *readable_font_refusal(const char *font, const output_form &form);

#endif
