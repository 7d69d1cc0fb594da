// The mosaic command, and imports of several inputs or a window through a
// virtual raster that lives only as long as the import (mosaic.h).
#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"
#include "byte_sink.h"
#include "file_names.h"
#include "mosaic.h"
#include "platform.h"
#include "run_import.h"

namespace {

int writeText(FILE* file, const void* text, std::string* reason) {
    const std::string* bytes = static_cast<const std::string*>(text);
    if (std::fwrite(bytes->data(), 1, bytes->size(), file) == bytes->size()) return 1;
    *reason = "cannot be written";
    return 0;
}

void printWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) std::fprintf(stderr, "terravane: warning: %s\n", warning.c_str());
}

// The folder an output goes to, with its separator; "" for the current one.
std::string folderOf(const std::string& path) { return path.substr(0, fileNameStart(path)); }

// The first input's name without its ending (a .hgt.zip's or .hgt.gz's two).
std::string stemOf(const std::string& path) {
    std::string lower = path;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const std::string ending : {".hgt.zip", ".hgt.gz"})
        if (lower.size() > ending.size() && lower.compare(lower.size() - ending.size(), ending.size(), ending) == 0)
            return fileBaseName(path.substr(0, path.size() - ending.size() + 4));
    return fileBaseName(path);
}

}  // namespace

int runMosaicCommand(const CliOptions& options) {
    if (options.output.empty() || lowerEnding(options.output) != ".vrt") {
        std::fprintf(stderr, "terravane: mosaic writes a virtual raster: give -o NAME.vrt\n");
        return EXIT_USAGE;
    }
    std::string text, error;
    std::vector<std::string> warnings;
    const int ok = writeMosaicText(options.inputs, options.window, options.output, 1, &text, &error, &warnings);
    printWarnings(warnings);
    if (!ok) {
        std::fprintf(stderr, "terravane: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    std::string reason;
    if (!writeFileReplacing(options.output, writeText, &text, &reason)) {
        std::fprintf(stderr, "terravane: %s: %s\n", options.output.c_str(), reason.c_str());
        return EXIT_USAGE;
    }
    std::printf("%s: %zu input%s\n", options.output.c_str(), options.inputs.size(),
                options.inputs.size() == 1 ? "" : "s");
    return EXIT_DONE;
}

int runImportOfInputs(const CliOptions& options, int (*run)(const CliOptions&)) {
    const char* kind = options.inputs.size() > 1 ? "-mosaic" : "-window";
    const std::string base = folderOf(options.output) + stemOf(options.inputs[0]) + kind;
    // A file of the user's by that name stays: this one then carries the
    // process's number (a path that is the same file as itself exists).
    std::string vrt = base + ".vrt";
    if (isSameFile(vrt, vrt)) vrt = base + "-" + std::to_string(processIdentifier()) + ".vrt";
    std::string text, error;
    std::vector<std::string> warnings;
    const int planned = writeMosaicText(options.inputs, options.window, vrt, 0, &text, &error, &warnings);
    printWarnings(warnings);
    if (!planned) {
        std::fprintf(stderr, "terravane: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    const int slot = holdPartialOutput(vrt, 0);
    FILE* f = std::fopen(vrt.c_str(), "wb");
    int written = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f) written = std::fclose(f) == 0 && written;
    int status = EXIT_USAGE;
    if (!written) {
        std::fprintf(stderr, "terravane: %s: cannot be written\n", vrt.c_str());
    } else {
        CliOptions through = options;
        through.input = vrt;
        status = run(through);
    }
    std::remove(vrt.c_str());
    if (slot >= 0) releasePartialOutput(slot);
    return status;
}
