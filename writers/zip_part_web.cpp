// zip_part_web.cpp - ODT and DOCX archives in the web page, through the ZIP
// library of its worker (fflate, web/package.json).
//
// The writers' parts are the same as the command line's; only the archiving
// differs. A staged part is a stream whose bytes go to the worker as they
// are written (Module.plumarArchives.part*), so that a large part is held
// once, outside the program's memory. write_archive hands the worker each
// entry in order, with its name, whether it is stored and its pieces (the
// strings copied, the staged parts by number); the worker makes the archive,
// whose bytes are read back and written to `out`.
//
// The page's build compiles this file when it ships the ZIP library, and
// zip_part.cpp without libzip otherwise: ODT and DOCX are then not in the
// build, and the page says so.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1 // fopencookie
#endif
#include "writers/zip_part.h"

#include <emscripten.h>
#include <errno.h>
#include <string.h>
#include <sys/types.h>

#include "writers/form_writers.h"

// clang-format off
EM_JS(int, plumar_part_open, (void), { return Module.plumarArchives.partOpen(); });
EM_JS(int, plumar_part_write, (int part, const char *from, int size), {
    return Module.plumarArchives.partWrite(part, from, size);
});
EM_JS(void, plumar_part_close, (int part), { Module.plumarArchives.partClose(part); });
EM_JS(void, plumar_archive_entry, (const char *name, int stored), {
    Module.plumarArchives.entry(UTF8ToString(name), stored !== 0);
});
EM_JS(void, plumar_archive_text, (const char *from, int size), { Module.plumarArchives.text(from, size); });
EM_JS(void, plumar_archive_part, (int part), { Module.plumarArchives.part(part); });
// The archive's size, or -1 when it could not be made.
EM_JS(double, plumar_archive_make, (void), { return Module.plumarArchives.make(); });
EM_JS(int, plumar_archive_read, (double at, char *into, int size), {
    return Module.plumarArchives.read(at, into, size);
});
EM_JS(void, plumar_archive_close, (void), { Module.plumarArchives.close(); });
// clang-format on

namespace document {

namespace {

void close_staged(const archive_entry *entries, int count) {
    for (int i = 0; i < count; i++) {
        for (int k = 0; k < entries[i].count; k++) {
            if (entries[i].pieces[k].staged != nullptr) fclose(entries[i].pieces[k].staged);
        }
    }
}

// The staged parts open, each by its stream and its number in the worker
// (the stream's cookie), for write_archive to name them.
const int MOST_PARTS = 8; // an ODT stages three
struct open_part {
    FILE *stream;
    int *number;
};
open_part open_parts[MOST_PARTS];

ssize_t write_part(void *cookie, const char *from, size_t size) {
    int asked = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    int n = plumar_part_write(*static_cast<int *>(cookie), from, asked);
    return n < 0 ? 0 : n; // fewer bytes than asked sets the stream's error
}

int close_part(void *cookie) {
    int *number = static_cast<int *>(cookie);
    for (open_part &p : open_parts) {
        if (p.number == number) p = {nullptr, nullptr};
    }
    plumar_part_close(*number);
    delete number;
    return 0;
}

const int *number_of(FILE *staged) {
    for (const open_part &p : open_parts) {
        if (p.stream == staged) return p.number;
    }
    return nullptr;
}

// Every piece handed to the worker, the staged ones flushed first.
bool hand_over(const archive_entry *entries, int count) {
    for (int i = 0; i < count; i++) {
        const archive_entry &e = entries[i];
        plumar_archive_entry(e.name, e.stored ? 1 : 0);
        for (int k = 0; k < e.count; k++) {
            const archive_piece &p = e.pieces[k];
            if (p.staged == nullptr) {
                plumar_archive_text(p.data, static_cast<int>(strlen(p.data)));
                continue;
            }
            const int *number = number_of(p.staged);
            if (number == nullptr || fflush(p.staged) != 0 || ferror(p.staged) != 0) {
                errno = ENOMEM; // a part the worker could not keep
                return false;
            }
            plumar_archive_part(*number);
        }
    }
    return true;
}

// The archive the worker made, from it to `out`.
void copy_out(double size, FILE *out) {
    char chunk[64 * 1024];
    for (double at = 0; at < size && !output_failed(out);) {
        int n = plumar_archive_read(at, chunk, static_cast<int>(sizeof chunk));
        if (n <= 0) break;
        put_bytes(chunk, static_cast<size_t>(n), out);
        at += n;
    }
}

} // namespace

FILE *staged_part(bool) { // the worker deflates
    int *number = new int(plumar_part_open());
    open_part *free_place = nullptr;
    for (open_part &p : open_parts) {
        if (p.stream == nullptr && free_place == nullptr) free_place = &p;
    }
    cookie_io_functions_t writing = {nullptr, write_part, nullptr, close_part};
    FILE *f = free_place != nullptr ? fopencookie(number, "wb", writing) : nullptr;
    if (f == nullptr) {
        plumar_part_close(*number);
        delete number;
        errno = ENOMEM;
        return nullptr;
    }
    *free_place = {f, number};
    return f;
}

bool write_archive(const archive_entry *entries, int count, FILE *out) {
    bool handed = hand_over(entries, count);
    double size = handed ? plumar_archive_make() : -1;
    if (size >= 0) copy_out(size, out);
    plumar_archive_close();
    close_staged(entries, count);
    if (!handed) return false;
    if (size < 0) {
        errno = ENOMEM;
        return false;
    }
    return true;
}


} // namespace document

bool document_archives_built() { return true; }
