// plumar - the command-line conversion host.
//
// It uses the converter module the way a document-conversion host does
// (host/host.h): it loads libplumar.so (plumar.dll) at run time, asks
// _DLL_enum for the catalogue, and reaches every converter only through a
// row's address. It never links the converters itself, so what it runs is
// what any host would run.
#include <stdio.h>

#include "cli/commands.h"

int main(int argc, char **argv) {
    standard_streams inherited = prepare_process();
    if (inherited.error_closed) return STATUS_IO; // no message could say what went wrong

    set_binary_mode(stdout);
    static char stdout_buffer[STREAM_BUFFER]; // outlasts the C library's last flush: see stream_buffer
    setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    lock_by_caller(stdout);

    command c;
    int status = read_command_line(command_line(argc, argv), {inherited, is_terminal(stdout)}, &c);
    if (status != STATUS_CONVERTED) return status;
    return run_command(c);
}
