// commands.h - the commands of plumar, once the command line is read.
#ifndef PLUMAR_CLI_COMMANDS_H
#define PLUMAR_CLI_COMMANDS_H

#include "cli/command_line.h"

// Does the command and returns the program's exit status, after standard
// output's last write is checked.
int run_command(const command &c);

#endif
