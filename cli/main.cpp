// `terravane`: a command-line host that loads a Terravane module the way the
// 3D host does and imports one elevation map as a mesh file or an image file.
// See arguments.h for the command line and run_import.h for what a run does.
#include <cstdio>

#include "arguments.h"
#include "platform.h"
#include "progress_bar.h"
#include "run_import.h"

int main(int argc, char** argv) {
    prepareStandardOutput();
    CliOptions options;
    std::string error;
    int parsed = parseArguments(argc, argv, &options, &error);
    if (parsed == ARGUMENTS_HELP) {
        printUsage(stdout);
        return EXIT_DONE;
    }
    if (parsed == ARGUMENTS_VERSION) {
        printVersion(stdout);
        return EXIT_DONE;
    }
    if (parsed != ARGUMENTS_RUN) {
        std::fprintf(stderr, "terravane: %s (terravane --help shows the usage)\n", error.c_str());
        return EXIT_USAGE;
    }
    for (const std::string& warning : options.warnings) std::fprintf(stderr, "terravane: warning: %s\n", warning.c_str());
    catchInterrupts();
    return options.command == COMMAND_OBJECT ? runObjectCommand(options) : runImageCommand(options);
}
