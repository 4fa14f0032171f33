// Fuzz target: the reader and the readable writers on arbitrary bytes, the
// text plain and laid out, and the word processor forms on the document
// model.
//
// Whatever the bytes, the reader must hand over the same events reading its
// text in blocks as byte by byte, each writer must write its whole form and
// say so, and a page must end as a page does. An RTF document must be one
// group, its braces balanced, with a font table that ends where it should.
// An ODT or DOCX document (in a build with libzip) must be an archive whose
// every XML part libxml2 finds well-formed, namespaces included. A PDF (in
// a build with cairo and pango, written by its library as the host calls
// it) must be one that qpdf --check finds nothing wrong with. The input's
// first bytes, up to a NUL (at most 40 of them), are also the documents'
// font, so that names of every sort reach the forms: one a form cannot hold
// gives the default font, never a broken document.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "reader/stream_reader.h"
#include "writers/readable.h"

#if PLUMAR_HAVE_LIBZIP
#include <libxml/parser.h>
#include <zip.h>
#endif
#if PLUMAR_HAVE_PDF
#include <qpdf/qpdf-c.h>

#include "writers/form_plugin.h"
extern "C" int plumar_write_form(const plumar_form_job *job);
#endif

namespace {

// The RTF document is one group: every brace outside an escape is balanced,
// and the outermost group closes at the end. Its font table names one font
// and closes right after the ';' that ends the name.
bool rtf_sound(const std::string &rtf) {
    if (rtf.size() < 2 || rtf[0] != '{' || rtf.compare(rtf.size() - 2, 2, "}\n") != 0) return false;
    int depth = 0;
    for (size_t i = 0; i < rtf.size(); i++) {
        char c = rtf[i];
        if (c == '\\') {
            i++; // an escaped brace or backslash, or a control word's first letter
        } else if (c == '{') {
            depth++;
        } else if (c == '}') {
            if (--depth < 0) return false;
            if (depth == 0 && i != rtf.size() - 2) return false;
        }
    }
    if (depth != 0) return false;
    size_t name = rtf.find("\\fcharset0 ");
    if (name == std::string::npos) return false;
    size_t end = rtf.find(';', name);
    return end != std::string::npos && rtf.compare(end, 3, ";}}") == 0;
}

#if PLUMAR_HAVE_LIBZIP

bool xml_well_formed(const std::string &xml, const char *name) {
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr) abort();
    xmlDocPtr doc = xmlCtxtReadMemory(context, xml.data(), static_cast<int>(xml.size()), name, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    bool sound = doc != nullptr && context->wellFormed != 0 && context->nsWellFormed != 0;
    if (doc != nullptr) xmlFreeDoc(doc);
    xmlFreeParserCtxt(context);
    return sound;
}

// Every entry of the archive can be read, and every XML part is well-formed.
bool archive_sound(const std::string &bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t *archive = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (archive == nullptr) {
        if (source != nullptr) zip_source_free(source);
        zip_error_fini(&error);
        return false;
    }
    bool sound = zip_get_num_entries(archive, 0) > 0;
    for (zip_int64_t i = 0; sound && i < zip_get_num_entries(archive, 0); i++) {
        const char *name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        zip_file_t *entry = name != nullptr ? zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0) : nullptr;
        if (entry == nullptr) {
            sound = false;
            break;
        }
        std::string part;
        char chunk[4096];
        zip_int64_t n;
        while ((n = zip_fread(entry, chunk, sizeof chunk)) > 0) part.append(chunk, static_cast<size_t>(n));
        sound = n == 0 && zip_fclose(entry) == 0;
        size_t length = strlen(name);
        if (sound && length > 4 && strcmp(name + length - 4, ".xml") == 0) sound = xml_well_formed(part, name);
    }
    zip_discard(archive);
    zip_error_fini(&error);
    return sound;
}

#endif

#if PLUMAR_HAVE_PDF

// What qpdf --check does: the file read, every object and stream decoded,
// the pages walked; no error and no warning.
bool pdf_sound(const std::string &pdf) {
    qpdf_data q = qpdf_init();
    qpdf_silence_errors(q);
    qpdf_set_suppress_warnings(q, QPDF_TRUE);
    QPDF_ERROR_CODE read = qpdf_read_memory(q, "fuzz.pdf", pdf.data(), pdf.size(), nullptr);
    bool sound = read == QPDF_SUCCESS && qpdf_check_pdf(q) == QPDF_SUCCESS;
    qpdf_cleanup(&q);
    return sound;
}

// The PDF writer's library on the stream, with the font and page size the
// input chose: the whole document, sound.
void check_pdf(const uint8_t *data, size_t size, const std::string &font) {
    std::string copy(reinterpret_cast<const char *>(data), size);
    FILE *in = fmemopen(&copy[0], size, "rb");
    char *bytes = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&bytes, &length);
    if (in != nullptr && out != nullptr) {
        plumar_form_job job = {"pdf", in, out, "fuzz", font.c_str(), size % 2 == 0 ? 0 : 1};
        if (plumar_write_form(&job) != READABLE_WRITTEN) abort();
        fflush(out);
        if (!pdf_sound(std::string(bytes, length))) abort();
    }
    if (in != nullptr) fclose(in);
    if (out != nullptr) fclose(out);
    free(bytes);
}

#endif

// Every event, its text split as it came; a text's count of characters must
// be its bytes that start one (all but the continuation bytes, 10xxxxxx).
struct event_log : stream::event_handler {
    std::string log;
    bool on_event(const stream::event &e) override {
        const int32_t head[4] = {static_cast<int32_t>(e.kind), e.a, e.b, e.c};
        log.append(reinterpret_cast<const char *>(head), sizeof head);
        log.append(reinterpret_cast<const char *>(&e.offset), sizeof e.offset);
        if (e.kind == stream::event_kind::text) {
            size_t starts = 0;
            for (size_t i = 0; i < e.length; i++) starts += (static_cast<unsigned char>(e.text[i]) & 0xC0) != 0x80;
            if (e.characters != starts) abort();
            log.append(e.text, e.length).push_back('\0');
        }
        return true;
    }
};

std::string events_of(const uint8_t *data, size_t size, stream::text_reading how) {
    event_log events;
    std::string copy(reinterpret_cast<const char *>(data), size); // fmemopen wants a buffer it may write
    FILE *in = fmemopen(&copy[0], size, "rb");
    if (in == nullptr) return std::string();
    stream::read_stream(in, events, how);
    fclose(in);
    return events.log;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size != 0 && events_of(data, size, stream::text_reading::in_blocks) !=
                         events_of(data, size, stream::text_reading::byte_by_byte))
        abort();

    const struct {
        output_kind kind;
        bool layout;
    } forms[] = {{output_kind::text, false}, {output_kind::text, true}, {output_kind::html, false}, {output_kind::codes, false},
                  {output_kind::rtf, false},  {output_kind::odt, false},  {output_kind::docx, false}};
    std::string font;
    for (size_t i = 0; i < size && i < 40 && data[i] != 0; i++) font += static_cast<char>(data[i]);
    for (const auto &form : forms) {
        output_kind kind = form.kind;
        conversion_options options;
        options.form = &form_of(kind);
        options.layout = form.layout;
        options.crlf = form.layout;
        options.font = font;
        // fmemopen wants a buffer it may treat as writable; the input is const.
        void *copy = malloc(size + 1);
        if (copy == nullptr) return 0;
        if (size != 0) memcpy(copy, data, size);
        FILE *in = fmemopen(copy, size, "rb");
        char *text = nullptr;
        size_t length = 0;
        FILE *out = open_memstream(&text, &length);
        if (in != nullptr && out != nullptr) {
            int written = write_readable(in, out, options, "fuzz");
            bool archive = kind == output_kind::odt || kind == output_kind::docx;
            if (archive && !form_in_build(*options.form)) {
                if (written != READABLE_STAGING_ERROR) abort();
            } else if (written != READABLE_WRITTEN) {
                abort();
            }
            fflush(out);
            std::string document(text, length);
            if (kind == output_kind::rtf && !rtf_sound(document)) abort();
#if PLUMAR_HAVE_LIBZIP
            if (archive && form_in_build(*options.form) && !archive_sound(document)) abort();
#endif
            const char tail[] = "</body>\n</html>\n";
            if (kind == output_kind::html &&
                (length < sizeof tail - 1 || memcmp(text + length - (sizeof tail - 1), tail, sizeof tail - 1) != 0)) {
                abort();
            }
        }
        if (in != nullptr) fclose(in);
        if (out != nullptr) fclose(out);
        free(text);
        free(copy);
    }
#if PLUMAR_HAVE_PDF
    check_pdf(data, size, font);
#endif
    return 0;
}
