// One import, start to end, as the 3D host runs it: load the module, find the
// server, start it, call the activation with the host's records, stop and
// unload it, then judge the outcome, write the output file and report.
//
// Exit statuses: EXIT_DONE on success; EXIT_USAGE for a usage error or an
// output that cannot be written; the module's result 1, 2, 3 and 99 as
// EXIT_NOT_RECOGNISED, EXIT_BAD_FILE, EXIT_CANCELLED and EXIT_FAILED (also
// for any other result and for a module that broke the host's rules);
// EXIT_REFUSED when the module could not be used at all. On any status but
// EXIT_DONE one line on standard error names the input and the reason.
#pragma once

#include "arguments.h"
#include "exit_status.h"


// The two commands: `terravane object` and `terravane image`.
int runObjectCommand(const CliOptions& options);
int runImageCommand(const CliOptions& options);

// The version, the module generations this host can play, and where it looks
// for their files.
void printVersion(FILE* out);
