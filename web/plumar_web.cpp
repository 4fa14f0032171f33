// plumar_web.cpp - what the page's worker calls in the WebAssembly program.
//
// The worker holds every byte in JavaScript: the document, its stream and
// its forms. The C side sees them as stdio streams made with fopencookie,
// whose reads and writes call back into the worker (Module.plumarRead,
// Module.plumarWrite), which also reports progress from the reads. The
// module, our kernel and the writers run on those streams unchanged,
// reached through the host's library as the command line reaches them: the
// catalogue through _DLL_enum, the identification and what a conversion
// says of it, the form table and the options record, the outputs' names.
//
// One call at a time: the module's line counters and the kernel's character
// table are the program's, shared by every conversion.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1 // fopencookie
#endif
#include <emscripten.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "formats/kinds.h"
#include "host/host.h"
#include "writers/readable.h"

// The worker's side of the streams. A source is a run of bytes of a known
// size; a sink grows as it is written. Both return the bytes moved, or -1.
// clang-format off
EM_JS(int, plumar_source_read, (int source, double at, char *into, int size), {
    return Module.plumarRead(source, at, into, size);
});
EM_JS(int, plumar_sink_write, (int sink, const char *from, int size), {
    return Module.plumarWrite(sink, from, size);
});
// clang-format on

namespace {

struct source_cookie {
    int source;
    double at;
    double size;
};

ssize_t read_source(void *cookie, char *into, size_t size) {
    source_cookie *c = static_cast<source_cookie *>(cookie);
    int asked = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    int n = plumar_source_read(c->source, c->at, into, asked);
    if (n < 0) return -1;
    c->at += n;
    return n;
}

int seek_source(void *cookie, off_t *offset, int whence) {
    source_cookie *c = static_cast<source_cookie *>(cookie);
    double base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? c->at : c->size;
    double to = base + static_cast<double>(*offset);
    if (to < 0) return -1;
    c->at = to;
    *offset = static_cast<off_t>(to);
    return 0;
}

ssize_t write_sink(void *cookie, const char *from, size_t size) {
    int sink = *static_cast<int *>(cookie);
    int asked = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    int n = plumar_sink_write(sink, from, asked);
    return n < 0 ? 0 : n; // fewer bytes than asked sets the stream's error
}

// A source as a stream, closed whatever happens.
struct source_stream {
    source_cookie cookie;
    FILE *in = nullptr;
    std::vector<char> buffer;

    source_stream(int source, double size) : cookie{source, 0, size} {
        cookie_io_functions_t reading = {read_source, nullptr, seek_source, nullptr};
        in = fopencookie(&cookie, "rb", reading);
        if (in == nullptr) return;
        buffer.resize(STREAM_BUFFER); // each read crosses into JavaScript: a large buffer keeps that rare
        setvbuf(in, buffer.data(), _IOFBF, buffer.size());
    }
    source_stream(const source_stream &) = delete;
    source_stream &operator=(const source_stream &) = delete;
    ~source_stream() {
        if (in != nullptr) fclose(in);
    }
};

// A source and a sink, as one call's two streams.
struct streams {
    source_stream source;
    int sink;
    FILE *out = nullptr;
    std::vector<char> out_buffer;

    streams(int source_id, double size, int sink_id) : source(source_id, size), sink(sink_id) {
        cookie_io_functions_t writing = {nullptr, write_sink, nullptr, nullptr};
        out = fopencookie(&sink, "wb", writing);
        if (out == nullptr) return;
        out_buffer.resize(STREAM_BUFFER);
        setvbuf(out, out_buffer.data(), _IOFBF, out_buffer.size());
    }
    streams(const streams &) = delete;
    streams &operator=(const streams &) = delete;
    ~streams() {
        if (out != nullptr) fclose(out);
    }
    bool opened() const { return source.in != nullptr && out != nullptr; }
    // After the call: every byte written reached the sink.
    bool written() { return fflush(out) == 0 && ferror(out) == 0; }
};

loaded_module module;
std::vector<catalogue_row> rows;
std::vector<code_page> pages;
std::string start_error;
std::string answer; // what the last call that answers in JSON or words said

const char *said(const std::string &s) {
    answer = s;
    return answer.c_str();
}

std::string json_list(const std::vector<std::string> &items) {
    std::string list = "[";
    for (size_t i = 0; i < items.size(); i++) list += (i > 0 ? "," : "") + json_string(items[i]);
    return list + "]";
}

// The form table as the page reads it: every form, whether this build has
// it and what it lacks, the options it takes; and each option's name, what
// it takes and its default.
std::string forms_json() {
    std::string forms;
    for (const output_form &f : OUTPUT_FORMS) {
        std::vector<std::string> aliases, extensions, options;
        for (const char *a : f.aliases) {
            if (a != nullptr) aliases.push_back(a);
        }
        for (const char *e : f.extensions) {
            if (e != nullptr) extensions.push_back(e);
        }
        for (const form_option_row &o : FORM_OPTIONS) {
            if ((f.options & o.option) != 0) options.push_back(o.name);
        }
        const char *missing = form_missing(f);
        forms += std::string(forms.empty() ? "" : ",") + "{\"name\":" + json_string(f.name) +
                 ",\"aliases\":" + json_list(aliases) + ",\"extensions\":" + json_list(extensions) +
                 ",\"type\":" + json_string(f.mime_type) + ",\"binary\":" + (f.binary ? "true" : "false") +
                 ",\"inBuild\":" + (missing == nullptr ? "true" : "false") +
                 ",\"missing\":" + (missing == nullptr ? std::string("null") : json_string(missing)) +
                 ",\"like\":" + json_string(forms_in_build_like(f)) + ",\"summary\":" + json_string(f.summary) +
                 ",\"options\":" + json_list(options) + "}";
    }
    std::string options;
    for (const form_option_row &o : FORM_OPTIONS) {
        std::string value = "\"none\"", fallback = "null", choices = "[]";
        if (o.value == option_value::text) {
            value = "\"text\"";
            fallback = json_string(o.option == TAKES_FONT ? READABLE_DEFAULT_FONT : READABLE_DEFAULT_LANG);
        } else if (o.value == option_value::page) {
            value = "\"choice\"";
            fallback = json_string(page_size_name(page_size::a4));
            choices = json_list({page_size_name(page_size::a4), page_size_name(page_size::letter)});
        }
        options += std::string(options.empty() ? "" : ",") + "{\"name\":" + json_string(o.name) +
                   ",\"value\":" + value + ",\"default\":" + fallback + ",\"choices\":" + choices + "}";
    }
    return "\"forms\":[" + forms + "],\"options\":[" + options + "]";
}

// The kinds the page tells apart, in the order of formats/kinds.h, each
// with the catalogue row that converts it; the kernel's code pages, the
// default first (none when it has no choice).
std::string kinds_json() {
    std::string kinds_list;
    for (int i = 0; i < kind_count; i++) {
        size_t row = static_cast<size_t>(kinds[i].row);
        std::string row_name = row < rows.size() && rows[row].convert != nullptr ? cp1252_to_utf8(rows[row].display_name) : "";
        kinds_list += std::string(i > 0 ? "," : "") + "{\"name\":" + json_string(kinds[i].short_name) +
                      ",\"title\":" + json_string(kinds[i].title) + ",\"row\":" + json_string(row_name) + "}";
    }
    std::string pages_list;
    for (const code_page &p : pages) {
        pages_list += std::string(pages_list.empty() ? "" : ",") + "{\"name\":" + json_string(p.name) +
                      ",\"title\":" + json_string(p.title) + "}";
    }
    return "\"kinds\":[" + kinds_list + "],\"codePages\":[" + pages_list + "]";
}

const kind_info *kind_at(int i) { return i >= 0 && i < kind_count ? &kinds[i] : nullptr; }

} // namespace

extern "C" {

// Loads the module linked into the program, as the host loads its file,
// and reads the English catalogue. 0, or -1 with web_start_error().
EMSCRIPTEN_KEEPALIVE int web_start() {
    if (!load_module(module_file_name, &module, &start_error)) return -1;
    if (!read_catalogue(module, LANGUAGE_ENGLISH, &rows, &start_error)) return -1;
    pages = code_pages(module);
    return 0;
}

EMSCRIPTEN_KEEPALIVE const char *web_start_error() { return start_error.c_str(); }

// What the page is told once: the kinds, the code pages, the form table and
// the forms' options, as JSON.
EMSCRIPTEN_KEEPALIVE const char *web_catalogue() { return said("{" + kinds_json() + "," + forms_json() + "}"); }

// 0 when the kernel reads the next documents in code page `name` (by any
// name choose_code_page takes); -1 for a name it does not know; -2 when it
// has no choice of code page.
EMSCRIPTEN_KEEPALIVE int web_use_code_page(const char *name) {
    switch (choose_code_page(module, name)) {
    case code_page_choice::chosen: return 0;
    case code_page_choice::unknown: return -1;
    case code_page_choice::no_choice: break;
    }
    return -2;
}

// Identifies source `source` (`size` bytes), a file called `name`, as the
// command line does, as kind `forced` when it is one (an index of the
// kinds), and says what a conversion makes of it, as JSON: the kind's index
// (-1 for none), the certainty, the reason, why it is not converted (empty
// when it is) and the warnings it is converted with. Null on a read error.
EMSCRIPTEN_KEEPALIVE const char *web_identify(int source, double size, const char *name, int forced) {
    source_stream s(source, size);
    if (s.in == nullptr) return nullptr;
    examined_source found;
    int error = 0;
    if (!examine_stream(s.in, name, kind_at(forced), false, false, &found, &error)) return nullptr;
    const identification &id = found.found;
    judgement j = judge_identification(id, false);
    int kind = id.kind != nullptr ? static_cast<int>(id.kind - kinds) : -1;
    return said("{\"kind\":" + std::to_string(kind) + ",\"certainty\":" + json_string(certainty_name(id.how)) +
                ",\"reason\":" + json_string(id.reason) + ",\"refusal\":" + json_string(j.refusal) +
                ",\"warnings\":" + json_list(j.warnings) + "}");
}

// Converts source `source` (`size` bytes) as kind `kind` into sink `sink`.
// 0, or 1 with web_message() saying why not: the converter's result in
// the command line's words, or that the stream could not all be kept (out
// of memory) or its streams made.
EMSCRIPTEN_KEEPALIVE int web_convert(int kind, int source, double size, int sink) {
    const kind_info *k = kind_at(kind);
    size_t row = k != nullptr ? static_cast<size_t>(k->row) : rows.size();
    converter_fn convert = row < rows.size() ? rows[row].convert : nullptr;
    if (convert == nullptr) {
        said(k != nullptr ? std::string("the module has no row for ") + k->title : "no such kind");
        return 1;
    }
    streams s(source, size, sink);
    if (!s.opened()) {
        said("its streams could not be made");
        return 1;
    }
    int32_t result = convert(s.source.in, s.out);
    if (!s.written()) {
        said("out of memory: its stream could not all be kept");
        return 1;
    }
    said(conversion_failure(*k, result));
    return result == PLUMAR_CONVERTED ? 0 : 1;
}

// Writes the stream in source `source` as the form named `form` into sink
// `sink`, titled `title`, with the forms' own options the page chose: the
// flags `layout` and `crlf`, and `html_lang`, `font` and `page` (empty for
// the default), each taken only by a form that takes it and checked as the
// command line checks it. 0, or 1 with web_message() saying why not.
EMSCRIPTEN_KEEPALIVE int web_write(const char *form, int source, double size, int sink, const char *title, int layout,
                                   int crlf, const char *html_lang, const char *font, const char *page) {
    conversion_options options;
    options.form = form_named(form);
    if (options.form == nullptr) {
        said(std::string("unknown output form '") + form + "': " + forms_taking(0));
        return 1;
    }
    if (!form_in_build(*options.form)) {
        said(std::string(options.form->name) + ": not in this build (it has no " + form_missing(*options.form) + ")");
        return 1;
    }
    const struct {
        form_option option;
        bool given;
        const char *value;
    } chosen[] = {
        {TAKES_LAYOUT, layout != 0, nullptr},   {TAKES_CRLF, crlf != 0, nullptr},
        {TAKES_HTML_LANG, *html_lang != 0, html_lang}, {TAKES_FONT, *font != 0, font},
        {TAKES_PAGE, *page != 0, page},
    };
    for (const auto &c : chosen) {
        if (!c.given || (options.form->options & c.option) == 0) continue;
        std::string refusal = set_form_option(&options, c.option, c.value);
        if (!refusal.empty()) {
            said(std::string(form_option_name(c.option)) + refusal);
            return 1;
        }
    }
    streams s(source, size, sink);
    if (!s.opened()) {
        said("its streams could not be made");
        return 1;
    }
    int result = write_readable(s.source.in, s.out, options, title);
    if (result == READABLE_WRITTEN && !s.written()) result = READABLE_WRITE_ERROR;
    switch (result) {
    case READABLE_WRITTEN: return 0;
    case READABLE_WRITE_ERROR:
    case READABLE_NO_MEMORY: said(std::string("out of memory while writing its ") + options.form->name); break;
    case READABLE_STAGING_ERROR: said(std::string("its ") + options.form->name + " archive could not be made"); break;
    default: said(std::string("its ") + options.form->name + " could not be written"); break;
    }
    return 1;
}

// The name each of `count` documents, called `names` (one after another,
// each ended by a zero byte), downloads under in the form named `form`:
// the collection's names (output_names), as JSON.
EMSCRIPTEN_KEEPALIVE const char *web_output_names(const char *names, int count, const char *form) {
    const output_form *f = form_named(form);
    if (f == nullptr) return said("[]");
    std::vector<named_source> sources;
    for (int i = 0; i < count; i++) {
        sources.push_back({"", names});
        names += strlen(names) + 1;
    }
    return said(json_list(output_names(sources, *f)));
}

// What the last call that failed says, in words.
EMSCRIPTEN_KEEPALIVE const char *web_message() { return answer.c_str(); }

} // extern "C"
