// files.h - what the host needs of the file system beyond the C streams.
//
// Everything here differs between POSIX and Windows; files_posix.cpp holds
// the POSIX form, files_win32.cpp the Windows one. Every stream the host opens is binary and gets a large
// buffer (STREAM_BUFFER bytes): a converter reads and writes one byte at a
// time.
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

const size_t STREAM_BUFFER = 256 * 1024;

// The program's arguments in UTF-8: on Windows the wide command line, on
// POSIX argv as it is.
std::vector<std::string> command_line(int argc, char **argv);

// What the process inherited of its standard streams, checked before
// anything is opened.
struct standard_streams {
    bool input_closed = false;
    bool output_closed = false;
    bool error_closed = false;
};

// Called first in main. A closed descriptor 0, 1 or 2 is opened on the null
// device, so that no file the host opens later takes its place and is read
// or written as a standard stream; what was closed is returned, for the host
// to refuse the stream it needs. A write past the file-size limit fails with
// an error (SIGXFSZ ignored) rather than ending the program. On Windows the
// console shows UTF-8, the encoding of every name and message.
standard_streams prepare_process();

// fopen with a UTF-8 name.
FILE *open_file(const std::string &path, const char *mode);

enum class file_type { missing, regular, directory, other, link };

// What a path or an open stream is; `other` is a pipe, a device, a socket.
// type_of_path follows symbolic links; type_of_entry does not, and says
// `link` for one.
file_type type_of_path(const std::string &path);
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

// A temporary file that disappears when it is closed, on Windows for a
// stream on its way to a readable form or a copy of a source that cannot
// seek. Null, with the reason in `error`, when none can be made.
FILE *open_anonymous_temporary(std::string *error);

// The converters of versions 4, 5 and 6 seek, but only within the first
// SEEKABLE_HEAD bytes: version 4 to its body at 140, versions 5 and 6 past
// their first block, whose length word is at most 65,535, with its three
// bytes of type and length.
const size_t SEEKABLE_HEAD = 65535 + 3;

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

// Closes the temporary file if it is still open and removes it.
void discard_output(staged_output *staged);

#endif
