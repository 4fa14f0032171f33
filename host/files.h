// files.h - what the host needs of the file system beyond the C streams,
// and beyond what host.h says of it.
//
// Everything here differs between POSIX and Windows; files_posix.cpp holds
// the POSIX form, files_win32.cpp the Windows one. Every stream the host opens is binary and gets a large
// buffer (STREAM_BUFFER bytes, stream_buffer below): a converter reads and
// writes one byte at a time. The end of the readable forms' pipe that the
// reader reads in blocks of its own is the one stream that needs none.
//
// Names are UTF-8 strings on both: on Windows every one of them is turned
// into UTF-16 for the wide calls at the last moment, so that no name ever
// passes through the ANSI code page, whose best-fit mapping would take "ā"
// for "a" and write over another file.
#ifndef PLUMAR_HOST_FILES_H
#define PLUMAR_HOST_FILES_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "host/host.h"

// What separates a folder from the names in it.
#if defined(_WIN32)
const char PATH_SEPARATOR = '\\';
#else
const char PATH_SEPARATOR = '/';
#endif

// fopen with a UTF-8 name.
FILE *open_file(const std::string &path, const char *mode);

// What a path or an open stream is; `other` is a pipe, a device, a socket.
// type_of_entry does not follow symbolic links (type_of_path does), and
// says `link` for one.
file_type type_of_entry(const std::string &path);
file_type type_of_stream(FILE *stream);

// Which file a path or a stream is, to tell when an output would be the input.
struct file_identity {
    bool known = false;
    uint64_t device = 0;
    uint64_t inode = 0;
};
file_identity identity_of_path(const std::string &path);
file_identity identity_of_stream(FILE *stream);
// The entry itself, a symbolic link not followed (on Windows as identity_of_path).
file_identity identity_of_entry(const std::string &path);
bool same_file(const file_identity &a, const file_identity &b);

// When a regular file opened as `stream` was last modified, in seconds since
// 1970 (UTC). False when it cannot be told.
bool modification_time_of_stream(FILE *stream, int64_t *seconds);

// A file name as the file systems that take names in any case compare it:
// two names that FAT's long names, exFAT or NTFS take for one file have one
// folded form. On POSIX each character is upper-cased by its simple mapping
// in Unicode's tables (libunistring); on Windows by the system's own mapping,
// the one NTFS takes; in the web page, whose downloads go to a folder of
// any of these, by the browser's own upper-casing (files_web.cpp). Bytes
// that are not UTF-8 are kept as they are.
std::string folded_name(const std::string &name);

// A temporary file that disappears when it is closed, on Windows for a
// stream on its way to a readable form or a copy of a source that cannot
// seek. Null, with the reason in `error`, when none can be made.
FILE *open_anonymous_temporary(std::string *error);

// A stream over `source`, one that cannot seek (a pipe, a terminal, a
// device), that can seek anywhere within its first SEEKABLE_HEAD bytes and
// forward from there. With glibc it reads `source` as the data come, keeps
// only those first bytes in memory, and holds nothing else: an endless
// source converts as it comes. Elsewhere it is a temporary copy of the whole
// source. Null, with the reason in `error` (said of the source when it
// failed to read), when none can be made; `source` stays the caller's.
FILE *open_seekable_head(FILE *source, std::string *error);

// Whether the readable forms stream from a conversion thread through a pipe
// (POSIX), or go through a temporary file holding the whole stream (Windows,
// whose build has no std::thread in its thread model).
#if defined(_WIN32)
#define PLUMAR_READABLE_THROUGH_PIPE 0
#else
#define PLUMAR_READABLE_THROUGH_PIPE 1

// A pipe within the process, for a stream written on one thread and read on
// another, both ends binary. False, with the reason in `error`, when none can
// be made.
bool open_pipe(FILE **read_end, FILE **write_end, std::string *error);

// A write to a pipe whose reading end is closed fails with an error on the
// thread that wrote it, rather than ending the program.
void keep_broken_pipes_from_stopping_this_thread();
#endif

// The file a path names once its symbolic links are followed, as the
// shell's > follows them: for a link whose target does not exist, that
// target, which the output then creates. The path itself when it is no link.
std::string resolve_links(const std::string &path);

// An output written beside its target and put in its place only when it is
// complete, so that a failed conversion leaves no partial file and an
// existing target as it was. On Linux the file has no name until then
// (O_TMPFILE), so that nothing is left behind whatever ends the program;
// elsewhere it has a short name of its own, and an interrupt (SIGINT,
// SIGTERM, SIGHUP, unless the program was started with them ignored)
// removes it before the program ends. The rename replaces the target's own
// entry: a symbolic link there is replaced, never followed.
struct staged_output {
    FILE *file = nullptr;
    std::string path;   // the temporary file; empty while it has no name
    std::string target; // the file it replaces
    int kept = -1;      // POSIX: the nameless file, kept open past fclose
};

// Creates the temporary file in the target's folder, with the target's
// permissions when it exists, or those a new file would get. A target that
// is write-protected (one the user may not write, as `cp` and `rm` see it)
// is refused unless `replace_protected`.
bool stage_output(const std::string &target, bool replace_protected, staged_output *staged, std::string *error);

// Puts the closed temporary file in the target's place.
bool commit_output(staged_output *staged, std::string *error);

// Puts the closed temporary file in the target's place only where no file
// has its name, in one step that the system refuses when one has: false
// when it is not in place (the name is taken, or the system cannot tell),
// and the temporary file is left for commit_output.
bool commit_new_output(staged_output *staged);

// The temporary file's own identity, the one it keeps once in place.
file_identity identity_of_staged(const staged_output &staged);

// Closes the temporary file if it is still open and removes it.
void discard_output(staged_output *staged);

// The files one run writes: each output as it is put in place, and the
// manifest. An output never replaces one of them, whatever name the file
// system takes its target's for: two names in different case are one file
// on FAT, exFAT and NTFS, and a folder reached through a link is the one it
// leads to. The record is made before the worker processes are, and shared
// by them. A process that replaces a file holds it for the target's place
// (its folder, or its name in a folder that tells case apart) from the check
// of the target to the record of the file put there, and the others wait
// for that place meanwhile. Without a record (a conversion outside a run)
// every call here does nothing and nothing counts as written.
bool open_run_record(size_t files, std::string *error);
void hold_run_record(const std::string &target);
void release_run_record();

// Whether the file at `path` exists and is one this run wrote. Where the
// file system gives one file a number of its own under every name it is
// reached by (exFAT's FUSE driver does), the number cannot tell: in a folder
// that takes names in any case, a file written since the run began whose
// entry is spelt otherwise than `path` counts as written too.
bool written_in_this_run(const std::string &path);

// Adds the file to what this run wrote.
void record_written(const file_identity &file);

#endif
