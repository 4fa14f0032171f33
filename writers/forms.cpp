// forms.cpp - the table of the output forms.
#include "writers/forms.h"

#include "writers/document_writers.h"


namespace {

// What each need is, and whether this build has it.
struct need_row {
    form_need need;
    const char *what;
    // A function, not a flag, so the constant table can hold needs whose answer comes from a call
    // into the writers.
    bool (*built)();
};
// The PDF writer is a library of its own (writers/form_plugin.h): built
// beside this one when the build has cairo and pango.
bool pdf_built() {
#if defined(PLUMAR_HAVE_PDF)
    return true;
#else
    return false;
#endif
}

// So are the ODT and DOCX writers in the program, built beside it when the
// build has libzip; everywhere else they are linked in.
bool archives_built() {
#if defined(PLUMAR_OFFICE_APART) && PLUMAR_OFFICE_APART
    return true;
#else
    return document_archives_built();
#endif
}

// form_missing walks these rows in order and names the first need that is lacking. A form_need bit
// without a row here would count as met.
const need_row NEEDS[] = {
    {NEEDS_ZIP, "ZIP library", archives_built},
    {NEEDS_PDF, "PDF library", pdf_built},
};

// Only A to Z change, whatever the locale; bytes of a UTF-8 sequence pass through as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_in_any_case(const std::string &a, const char *b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; i++) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    // Both must end together, so "htm" does not match "html".
    return i == a.size() && b[i] == 0;
}

// "a, b or c".
void add_to_list(std::string *list, size_t *count, size_t total, const char *name) {
    // With a total of 3, the second name follows ", " (2 < 3) and the third " or " (3 < 3 fails):
    // "rtf, odt or docx".
    if (*count > 0) *list += *count + 1 < total ? ", " : " or ";
    *list += name;
    (*count)++;
}

} // namespace

const output_form &form_of(output_kind kind) {
    // The kind is the row's index, which holds because forms.h asserts that the rows stand in the
    // order of output_kind.
    return OUTPUT_FORMS[static_cast<size_t>(kind)];
}

const output_form *form_named(const std::string &name) {
    for (const output_form &f : OUTPUT_FORMS) {
        if (same_in_any_case(name, f.name)) return &f;
        for (const char *alias : f.aliases) {
            // Unused alias slots are null, and must be skipped before the comparison reads them.
            if (alias != nullptr && same_in_any_case(name, alias)) return &f;
        }
    }
    return nullptr;
}

const output_form *form_of_file(const std::string &path) {
    size_t name = path.find_last_of("/\\");
    name = name == std::string::npos ? 0 : name + 1;
    size_t dot = path.find_last_of('.');
    // A dot before the file name belongs to a directory: in "dir.d/file" the dot is at 3 and the
    // name starts at 6, so there is no extension.
    if (dot == std::string::npos || dot <= name) return nullptr; // ".profile" has no extension
    std::string extension = path.substr(dot);
    for (const output_form &f : OUTPUT_FORMS) {
        for (const char *e : f.extensions) {
            if (e != nullptr && same_in_any_case(extension, e)) return &f;
        }
    }
    return nullptr;
}

const char *form_missing(const output_form &form) {
    for (const need_row &n : NEEDS) {
        if ((form.needs & n.need) != 0 && !n.built()) return n.what;
    }
    return nullptr;
}

bool form_in_build(const output_form &form) { return form_missing(form) == nullptr; }

std::string forms_taking(unsigned option) {
    size_t total = 0, count = 0;
    // Counted ahead of the listing, since add_to_list must know which name is the last to put " or
    // " before it.
    for (const output_form &f : OUTPUT_FORMS) total += option == 0 || (f.options & option) != 0;
    std::string names;
    for (const output_form &f : OUTPUT_FORMS) {
        if (option == 0 || (f.options & option) != 0) add_to_list(&names, &count, total, f.name);
    }
    return names;
}

std::string forms_in_build_like(const output_form &form) {
    // The form itself is left out by address, so `form` must be a row of OUTPUT_FORMS and not a
    // copy of one.
    auto like = [&form](const output_form &f) { return &f != &form && f.options == form.options && form_in_build(f); };
    size_t total = 0, count = 0;
    for (const output_form &f : OUTPUT_FORMS) total += like(f);
    std::string names;
    for (const output_form &f : OUTPUT_FORMS) {
        if (like(f)) add_to_list(&names, &count, total, f.name);
    }
    return names;
}

const char *page_size_name(page_size page) { return page == page_size::letter ? "letter" : "a4"; }

std::string set_form_option(conversion_options *o, form_option option, const char *value) {
    const output_form &form = *o->form;
    // Tested before `value` is looked at; a refusal here or below returns before anything in `o`
    // is set.
    if ((form.options & option) == 0) return " goes with --to " + forms_taking(option);
    switch (option) {
    case TAKES_LAYOUT: o->layout = true; break;
    case TAKES_CRLF: o->crlf = true; break;
    case TAKES_HTML_LANG:
        if (!readable_lang_valid(value)) {
            return std::string(" '") + value + "': a language tag is letters, digits and hyphens, starting with a letter";
        }
        o->html_lang = value;
        break;
    case TAKES_FONT: {
        // An empty font in the options stands for the default, so it cannot be taken as a name.
        if (value[0] == '\0') return " needs a font's name";
        const char *refusal = readable_font_refusal(value, form);
        if (refusal != nullptr) {
            // Only a name that is text is shown back.
            bool shown = readable_font_refusal(value, form_of(output_kind::odt)) == nullptr;
            // The second check, made for ODT, leaves out the rule that is RTF's alone: a name
            // refused in RTF for its ';' is still quoted.
            return (shown ? std::string(" '") + value + "': " : std::string(": ")) + refusal;
        }
        o->font = value;
        break;
    }
    case TAKES_PAGE:
        if (same_in_any_case(value, page_size_name(page_size::a4))) {
            o->page = page_size::a4;
        } else if (same_in_any_case(value, page_size_name(page_size::letter))) {
            o->page = page_size::letter;
        } else {
            return std::string(" '") + value + "': " + page_size_name(page_size::a4) + " or " +
                   page_size_name(page_size::letter);
        }
        break;
    }
    return "";
}

bool readable_lang_valid(const char *tag) {
    if (tag == nullptr) return false;
    size_t n = 0;
    for (; tag[n] != 0; n++) {
        char c = tag[n];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = (c >= '0' && c <= '9') || c == '-';
        if (!letter && (n == 0 || !other)) return false;
        // Reached with n at 35 only by a 36th character, so 35 pass and a longer tag is read no
        // further.
        if (n == 35) return false;
    }
    return n > 0;
}

const char *readable_font_refusal(const char *font, const output_form &form) {
    return document::font_refusal(font, form.kind == output_kind::rtf);
}
