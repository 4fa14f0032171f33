// zip_part.cpp - ODT and DOCX archives through libzip.
#include "writers/zip_part.h"

#ifndef PLUMAR_HAVE_LIBZIP
#define PLUMAR_HAVE_LIBZIP 0
#endif

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "writers/form_writers.h"

#if PLUMAR_HAVE_LIBZIP
#include <unistd.h>
#include <zip.h>
#endif

namespace document {

FILE *staged_part() { return tmpfile(); }

#if PLUMAR_HAVE_LIBZIP

namespace {

void close_all(const archive_entry *entries, int count) {
    for (int i = 0; i < count; i++) {
        if (entries[i].staged != nullptr) fclose(entries[i].staged);
    }
}

// libzip writes an archive to a named file: one of our own in the
// temporary folder, removed once copied.
bool temporary_name(char *path, size_t room) {
    const char *folder = getenv("TMPDIR");
    if (folder == nullptr || folder[0] == '\0') folder = "/tmp";
    if (snprintf(path, room, "%s/plumar-archive-XXXXXX", folder) >= static_cast<int>(room)) {
        errno = ENAMETOOLONG;
        return false;
    }
    int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    return true;
}

} // namespace

bool write_archive(const archive_entry *entries, int count, FILE *out) {
    char path[4096];
    if (!temporary_name(path, sizeof path)) {
        close_all(entries, count);
        return false;
    }
    int error = 0;
    zip_t *archive = zip_open(path, ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        close_all(entries, count);
        remove(path);
        errno = EIO;
        return false;
    }
    // Each staged file is closed once: by libzip when its source took it over,
    // here otherwise.
    bool taken[16] = {};
    bool made = count <= 16;
    for (int i = 0; i < count && made; i++) {
        const archive_entry &e = entries[i];
        zip_source_t *source = nullptr;
        if (e.staged != nullptr) {
            if (fflush(e.staged) == 0 && ferror(e.staged) == 0 && fseek(e.staged, 0, SEEK_SET) == 0) {
                source = zip_source_filep(archive, e.staged, 0, -1);
            }
            taken[i] = source != nullptr;
        } else {
            source = zip_source_buffer(archive, e.data, strlen(e.data), 0);
        }
        if (source == nullptr) {
            made = false;
            break;
        }
        zip_int64_t index = zip_file_add(archive, e.name, source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source); // closes a staged file
            made = false;
            break;
        }
        if (e.stored && zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0) {
            made = false;
        }
    }
    int kept = errno != 0 ? errno : EIO;
    for (int i = 0; i < count; i++) {
        if (entries[i].staged != nullptr && !taken[i]) fclose(entries[i].staged);
    }
    if (!made) {
        zip_discard(archive);
        remove(path);
        errno = kept;
        return false;
    }
    if (zip_close(archive) != 0) {
        int system = zip_error_code_system(zip_get_error(archive));
        zip_discard(archive);
        remove(path);
        errno = system != 0 ? system : EIO;
        return false;
    }
    FILE *made_file = fopen(path, "rb");
    if (made_file == nullptr) {
        int opened = errno;
        remove(path);
        errno = opened;
        return false;
    }
    char chunk[64 * 1024];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, made_file)) > 0 && !output_failed(out)) put_bytes(chunk, n, out);
    bool read_back = ferror(made_file) == 0;
    kept = errno;
    fclose(made_file);
    remove(path);
    errno = kept;
    return read_back;
}

#else

bool write_archive(const archive_entry *entries, int count, FILE *) {
    for (int i = 0; i < count; i++) {
        if (entries[i].staged != nullptr) fclose(entries[i].staged);
    }
    errno = ENOSYS;
    return false;
}

#endif

} // namespace document

bool document_archives_built() { return PLUMAR_HAVE_LIBZIP != 0; }
