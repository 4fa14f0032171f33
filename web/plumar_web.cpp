// plumar_web.cpp - what the page's worker calls in the WebAssembly program.
//
// The worker holds every byte in JavaScript: the document, its stream and
// the readable forms. The C side sees them as stdio streams made with
// fopencookie, whose reads and writes call back into the worker
// (Module.plumarRead, Module.plumarWrite), which also reports progress from
// the reads. The module, our kernel and the readable writers run on those
// streams unchanged, reached as the host reaches them: the catalogue through
// _DLL_enum (host/module.cpp), the kind from the header (host/kinds.cpp).
//
// One call at a time: the module's line counters and the kernel's character
// table are the program's, shared by every conversion.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1 // fopencookie
#endif
#include <emscripten.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "host/kinds.h"
#include "host/module.h"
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

// Each read or write crosses into JavaScript: a large buffer keeps that rare.
const size_t STREAM_BUFFER = 256 * 1024;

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

// The two streams of one call, closed whatever happens.
struct streams {
    source_cookie source;
    int sink;
    FILE *in = nullptr;
    FILE *out = nullptr;
    std::vector<char> in_buffer, out_buffer;

    streams(int source_id, double size, int sink_id) : source{source_id, 0, size}, sink(sink_id) {
        cookie_io_functions_t reading = {read_source, nullptr, seek_source, nullptr};
        cookie_io_functions_t writing = {nullptr, write_sink, nullptr, nullptr};
        in = fopencookie(&source, "rb", reading);
        out = fopencookie(&sink, "wb", writing);
        if (in != nullptr) {
            in_buffer.resize(STREAM_BUFFER);
            setvbuf(in, in_buffer.data(), _IOFBF, in_buffer.size());
        }
        if (out != nullptr) {
            out_buffer.resize(STREAM_BUFFER);
            setvbuf(out, out_buffer.data(), _IOFBF, out_buffer.size());
        }
    }
    streams(const streams &) = delete;
    streams &operator=(const streams &) = delete;
    ~streams() {
        if (in != nullptr) fclose(in);
        if (out != nullptr) fclose(out);
    }
    bool opened() const { return in != nullptr && out != nullptr; }
    // After the call: every byte written reached the sink.
    bool written() { return fflush(out) == 0 && ferror(out) == 0; }
};

loaded_module module;
std::vector<catalogue_row> rows;
std::vector<code_page> pages;
std::string start_error;
detection last_detection;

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

// The kinds the page tells apart, in the order of host/kinds.h; each names
// the catalogue row that converts it.
EMSCRIPTEN_KEEPALIVE int web_kind_count() { return kind_count; }
EMSCRIPTEN_KEEPALIVE const char *web_kind_name(int i) { return i >= 0 && i < kind_count ? kinds[i].short_name : ""; }
EMSCRIPTEN_KEEPALIVE const char *web_kind_title(int i) { return i >= 0 && i < kind_count ? kinds[i].title : ""; }

// The display name of the catalogue row of kind `i`, empty when the module
// has no such row. English names are plain ASCII.
EMSCRIPTEN_KEEPALIVE const char *web_kind_row_name(int i) {
    if (i < 0 || i >= kind_count) return "";
    size_t row = static_cast<size_t>(kinds[i].row);
    return row < rows.size() && rows[row].convert != nullptr ? rows[row].display_name.c_str() : "";
}

// The kernel's code pages, the default first; none when it has no choice.
EMSCRIPTEN_KEEPALIVE int web_code_page_count() { return static_cast<int>(pages.size()); }
EMSCRIPTEN_KEEPALIVE const char *web_code_page_name(int i) {
    return i >= 0 && static_cast<size_t>(i) < pages.size() ? pages[static_cast<size_t>(i)].name.c_str() : "";
}
EMSCRIPTEN_KEEPALIVE const char *web_code_page_title(int i) {
    return i >= 0 && static_cast<size_t>(i) < pages.size() ? pages[static_cast<size_t>(i)].title.c_str() : "";
}

// 0 when the kernel reads the next documents in code page `name`; -1 for a
// name it does not know; -2 when it has no choice of code page.
EMSCRIPTEN_KEEPALIVE int web_use_code_page(const char *name) {
    if (module.use_charset == nullptr) return -2;
    return module.use_charset(name) == 0 ? 0 : -1;
}

// The kind that the first `length` bytes of a document called `name` are
// taken for, as an index of the kinds; web_detection_reason() says why.
EMSCRIPTEN_KEEPALIVE int web_detect(const unsigned char *head, int length, const char *name) {
    last_detection = detect_kind(head, length > 0 ? static_cast<size_t>(length) : 0, name);
    return static_cast<int>(last_detection.kind - kinds);
}

EMSCRIPTEN_KEEPALIVE const char *web_detection_reason() { return last_detection.reason.c_str(); }

// Converts source `source` (`size` bytes) as kind `kind` into sink `sink`.
// The converter's result (0, -1 not of the kind, -2 refused by the kernel),
// or 1 when the stream could not all be written (out of memory), 2 when the
// streams could not be made, 3 when the module has no row for the kind.
EMSCRIPTEN_KEEPALIVE int web_convert(int kind, int source, double size, int sink) {
    if (kind < 0 || kind >= kind_count) return 3;
    size_t row = static_cast<size_t>(kinds[kind].row);
    converter_fn convert = row < rows.size() ? rows[row].convert : nullptr;
    if (convert == nullptr) return 3;
    streams s(source, size, sink);
    if (!s.opened()) return 2;
    int32_t result = convert(s.in, s.out);
    if (!s.written()) return 1;
    return result;
}

// Writes the stream in source `source` as form `form` ("text", "html",
// "codes") into sink `sink`, the page titled `title`. READABLE_WRITTEN (0)
// or the writer's failure; 4 for an unknown form, 5 when the streams could
// not be made.
EMSCRIPTEN_KEEPALIVE int web_write(const char *form, int source, double size, int sink, const char *title) {
    output_kind kind;
    if (!output_kind_named(form, &kind)) return 4;
    streams s(source, size, sink);
    if (!s.opened()) return 5;
    int result = write_readable(s.in, s.out, kind, title);
    if (result == READABLE_WRITTEN && !s.written()) return READABLE_WRITE_ERROR;
    return result;
}

} // extern "C"
