// files.h - what the host needs of the file system beyond the C streams.
//
// Everything here differs between POSIX and Windows; files_posix.cpp holds
// the POSIX form, files_win32.cpp the Windows one. Every stream the host opens is binary and gets a large
// buffer (STREAM_BUFFER bytes): a converter reads and writes one byte at a
// time.
#ifndef PLUMAR_HOST_FILES_H
#define PLUMAR_HOST_FILES_H

#include <stdint.h>
#include <stdio.h>

#include <string>

const size_t STREAM_BUFFER = 256 * 1024;

enum class file_type { missing, regular, directory, other };

// What a path or an open stream is; `other` is a pipe, a device, a socket.
file_type type_of_path(const std::string &path);
file_type type_of_stream(FILE *stream);

// Which file a path or a stream is, to tell when an output would be the input.
struct file_identity {
    bool known = false;
    uint64_t device = 0;
    uint64_t inode = 0;
};
file_identity identity_of_path(const std::string &path);
file_identity identity_of_stream(FILE *stream);
bool same_file(const file_identity &a, const file_identity &b);

// Standard input and output carry bytes, not text (a no-op on POSIX).
void set_binary_mode(FILE *stream);

bool is_terminal(FILE *stream);

// The host uses each of its streams from one thread at a time and hands a
// stream to another thread only across a start or a join, so the C library
// need not lock a stream on each call: after this it does not (where the
// library lets the caller say so; elsewhere it does nothing). Then the
// converters' and the kernel's byte calls cost no lock.
void lock_by_caller(FILE *stream);

// A temporary file that disappears when it is closed, for a copy of a source
// that cannot seek, or on Windows for a stream on its way to a readable form.
// Null, with
// the reason in `error`, when none can be made.
FILE *open_anonymous_temporary(std::string *error);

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

// The file a path names once its symbolic links are followed; the path itself
// when it does not exist.
std::string resolve_links(const std::string &path);

// An output written beside its target and put in its place only when it is
// complete, so that a failed conversion leaves no partial file and an
// existing target as it was. While it is open, an interrupt (SIGINT, SIGTERM,
// SIGHUP) removes it before the program ends.
struct staged_output {
    FILE *file = nullptr;
    std::string path;   // the temporary file
    std::string target; // the file it replaces
};

// Creates the temporary file in the target's folder, with the target's
// permissions when it exists, or those a new file would get.
bool stage_output(const std::string &target, staged_output *staged, std::string *error);

// Puts the closed temporary file in the target's place.
bool commit_output(staged_output *staged, std::string *error);

// Closes the temporary file if it is still open and removes it.
void discard_output(staged_output *staged);

#endif
