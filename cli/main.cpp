// `terravane`: a command-line host that loads a Terravane module the way the
// 3D host does and imports one elevation map as a mesh file or an image file.
// See arguments.h for the command line and run_import.h for what a run does.
#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"
#include "mosaic.h"
#include "platform.h"
#include "progress_bar.h"
#include "run_import.h"

namespace {

int runCommandLine(int argc, char** argv) {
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
    // The module reads its thread cap from the environment when an import starts.
    if (options.threads > 0) setEnvironmentValue("TERRAVANE_THREADS", std::to_string(options.threads).c_str());
    for (const std::string& warning : options.warnings) std::fprintf(stderr, "terravane: warning: %s\n", warning.c_str());
    catchInterrupts();
    if (options.command == COMMAND_MOSAIC) return runMosaicCommand(options);
    int (*run)(const CliOptions&) = options.command == COMMAND_OBJECT ? runObjectCommand : runImageCommand;
    if (options.inputs.size() > 1 || options.window.kind != MapWindow::NONE) return runImportOfInputs(options, run);
    return run(options);
}

}  // namespace

#if defined(_WIN32)
// Windows keeps the command line as UTF-16; the narrow arguments of main are
// in the ANSI code page, which cannot hold every name (日本 in a Western
// code page). From here on every name is UTF-8, which is also what the
// module is handed; the platform calls take names back to UTF-16. The link
// names wmain as the entry point (-municode).
extern "C" int wmain(int argc, wchar_t** wideArgv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(utf8FromUtf16(wideArgv[i]));
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    return runCommandLine(argc, argv.data());
}
#else
int main(int argc, char** argv) { return runCommandLine(argc, argv); }
#endif
