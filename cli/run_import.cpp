// Running one object or image import through a loaded module, and reporting
// it. See run_import.h.
//
// The module is unloaded as soon as its activation has returned: everything
// the host keeps (panel texts, points, pixels, the failure message) has been
// copied into the host's own records by then.
#include "run_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "hostabi/generations.h"
#include "hostmodel/host_model.h"
#include "file_names.h"
#include "engine_heightmaps.h"
#include "georeference_files.h"
#include "image_writers.h"
#include "import_report.h"
#include "input_map.h"
#include "json_text.h"
#include "module_loader.h"
#include "object_writers.h"
#include "panel_user.h"
#include "platform.h"
#include "print_shape.h"
#include "progress_bar.h"
#include "texture.h"

namespace {

enum { FAILURE_BUFFER_BYTES = 256 };  // the message buffer offered to the object import
// The writers get a plain pointer to the first point and index it as 3 * i + k across the whole
// list, so the elements must lie end to end with no padding.
static_assert(sizeof(std::array<float, 3>) == 3 * sizeof(float), "received points are read as one float array");
static_assert(sizeof(std::array<uint32_t, 3>) == 3 * sizeof(uint32_t), "received polygons are read as one array");
static_assert(sizeof(std::array<float, 2>) == 2 * sizeof(float), "received UVs are read as one float array");

// Everything one import gathers, from the module's path to the exit status. initModuleServer,
// callActivation and judgeOutcome fill it in that order, and later steps may still turn a good
// status into a failure. It is created value-initialised, so activationCalled stays 0 unless the
// module was really run. The bar holds a mutex and atomics, so a run cannot be copied and is
// passed by pointer or reference.
struct ImportRun {
    std::string modulePath;
    // Object and image imports have separate version numbers in the generation table, so each
    // command fills this in from its own column unless the options give a version.
    int hostVersion;
    HostModule module;
    ActivateFunc* activate;
    HostModel host;
    PanelUser user;
    ProgressBar bar;
    std::string servicesName;          // the one name this host offers its panel services under
    // While this is 0, activation and result mean nothing; the JSON report then writes null for
    // both.
    int activationCalled;
    int activation;                    // what the activation returned
    // Only meaningful when the activation answered AFUNC_OK, since a module that declines may
    // leave the local untouched.
    int result;                        // the local's result after the activation
    std::string message;               // the module's failure message
    std::vector<std::string> faults;   // rules of the host the module broke
    // Starts at zero, and is settled by either a failed initModuleServer or judgeOutcome before a
    // command reads it.
    int status;                        // exit status
    std::string reason;                // why, when status is not EXIT_DONE
    // Set to the intended name before writing begins, so that failure reasons can cite it; the
    // JSON report shows it only when status is EXIT_DONE.
    std::string output;                // the file written, "" when none
};

// Used for problems found before a module is loaded. It returns ahead of the report, so with JSON
// output asked for the caller still gets just this line on standard error and the exit status.
int usageFailure(const CliOptions& options, const std::string& reason) {
    std::fprintf(stderr, "terravane: %s: %s\n", options.input.c_str(), reason.c_str());
    return EXIT_USAGE;
}

// ---- module, server and activation ---------------------------------------------

// Where the modules are looked for: beside the executable (a build folder),
// then in ../lib/terravane (an installed tree, PREFIX/bin and
// PREFIX/lib/terravane).
std::vector<std::string> moduleFolders() {
    std::string folder;
    // An empty list means the executable's own folder is unknown, which resolveModulePath turns
    // into a refusal.
    if (!executableDirectory(&folder)) return {};
    return {folder, folder + "/../lib/terravane"};
}

// Both the module search and generationNote build names here, so a module that can be found by its
// generation can also be recognised by its name.
std::string moduleFileName(int generation) { return "Terravane_" + std::to_string(generation) + ".p"; }

// Returns 1 with a path to try, which need not exist: a missing file is left for initHostModule to
// report. It returns 0 only when there is no folder to search.
int resolveModulePath(const CliOptions& options, std::string* path, std::string* reason) {
    if (!options.modulePath.empty()) {
        *path = options.modulePath;
        // A path given by the user is taken as it stands, with no search and no fallback to the
        // standard folders.
        return 1;
    }
    const std::vector<std::string> folders = moduleFolders();
    if (folders.empty()) {
        *reason = "cannot find the folder of the terravane executable to load its module from";
        return 0;
    }
    for (const std::string& folder : folders) {
        struct stat info;
        *path = folder + "/" + moduleFileName(options.generation);
        // The first folder that has the file wins, so a module beside the executable takes
        // precedence over an installed one.
        if (stat(path->c_str(), &info) == 0) return 1;
    }
    *path = folders[0] + "/" + moduleFileName(options.generation);  // named in the refusal
    return 1;
}

// Loads the module and finds the server; on 0 the run is refused.
int initModuleServer(const CliOptions& options, const char* className, ImportRun* run) {
    std::string why;
    // The second call runs only when the first succeeded, so why holds the text of whichever step
    // failed.
    if (!resolveModulePath(options, &run->modulePath, &why) ||
        !initHostModule(run->modulePath, &run->module, &why)) {
        run->status = EXIT_REFUSED;
        run->reason = "module " + run->modulePath + " refused: " + why;
        return 0;
    }
    run->activate = findHostServer(run->module, className, "Terravane", &why);
    if (!run->activate) {
        // callActivation normally releases the module, but it does not run after this refusal, so
        // the module has to be released here.
        releaseHostModule(&run->module);
        run->status = EXIT_REFUSED;
        run->reason = "module " + run->modulePath + " refused: " + why;
        return 0;
    }
    return 1;
}

// Plays the host of the chosen generation for one activation; the outcome
// is left in the run.
void callActivation(const CliOptions& options, ImportRun* run, int image) {
    HostModel* host = &run->host;
    // The entry found is dereferenced at once, so options.generation must be one of the table's
    // years.
    run->servicesName = findHostGeneration(options.generation)->panelServices;
    host->script.panelServices = run->servicesName;
    run->user = PanelUser{options.answers, options.cancel, options.printPanel};
    // The host is given the address of run->user, so the user is stored in the run, beside the
    // host, and not in a local of this function.
    seatPanelUser(host, &run->user);
    // In automatic mode the bar is drawn only on a terminal, which keeps redraws out of a
    // redirected error log.
    const int drawBar = options.progressBar == PROGRESS_BAR_ON ||
                        (options.progressBar == PROGRESS_BAR_AUTO && standardErrorIsTerminal());
    // Attached even when nothing is drawn, because the same monitor carries the abort answer after
    // Ctrl-C.
    attachProgressBar(host, &run->bar, drawBar);
    host->offerFailureBuffer(FAILURE_BUFFER_BYTES, '\0');
    // The locals borrow the characters of options.input, so options must outlive the activation
    // and its input must not change meanwhile. Both locals are filled, though only one is used by
    // a given run.
    host->objectLocal.filename = options.input.c_str();
    host->imageLocal.filename = options.input.c_str();
    startHostModule(&run->module);
    run->activation = image ? host->runImageImport(run->activate, run->hostVersion)
                            : host->runObjectImport(run->activate, run->hostVersion);
    run->activationCalled = 1;
    releaseHostModule(&run->module);
    // Read from the host's own local, so this works although the module has already been released.
    run->result = image ? host->imageLocal.result : host->objectLocal.result;
    run->message = host->message();
    run->faults = host->faults;
}

// ---- outcome ---------------------------------------------------------------------

int statusForResult(int result) {
    // Any value without a case ends as EXIT_FAILED, which covers IPSTAT_FAILED, the -1 of a module
    // that set no result, and numbers the host does not know.
    switch (result) {
        case IPSTAT_OK: return EXIT_DONE;
        case IPSTAT_NOREC: return EXIT_NOT_RECOGNISED;
        case IPSTAT_BADFILE: return EXIT_BAD_FILE;
        case IPSTAT_ABORT: return EXIT_CANCELLED;
    }
    return EXIT_FAILED;
}

// judgeOutcome calls this for IPSTAT_OK as well, which has no case and gets the last text. That
// does no harm, because finishRun prints no reason for EXIT_DONE and a later failure assigns its
// own.
std::string reasonForResult(int result) {
    switch (result) {
        case IPSTAT_NOREC: return "not recognised as an elevation map (result 1)";
        case IPSTAT_BADFILE: return "bad file: missing, unreadable or damaged (result 2)";
        case IPSTAT_ABORT: return "cancelled (result 3)";
        case IPSTAT_FAILED: return "import failed (result 99)";
        case -1: return "the module set no result";
    }
    return "import failed with an unknown result " + std::to_string(result);
}

// Which generation a module refused by version is for. The module says
// nothing for a version it does not take (the host's local stays untouched),
// so the file name tells: Terravane_<year>.p of a generation in the table;
// any other name gets the whole table.
std::string generationNote(const std::string& modulePath) {
    // Only the last part of the path is compared, so a module in any folder is recognised as long
    // as it kept its file name.
    const std::string name = modulePath.substr(fileNameStart(modulePath));
    for (const HostGeneration& generation : HOST_GENERATIONS)
        if (name == moduleFileName(generation.year))
            return "; " + name + " is for hosts of the " + std::to_string(generation.year) +
                   " generation (object import version " + std::to_string(generation.objectImportVersion) +
                   "): --generation " + std::to_string(generation.year);
    std::string table;
    for (const HostGeneration& generation : HOST_GENERATIONS)
        table += std::string(table.empty() ? "" : ", ") + moduleFileName(generation.year) + " for version " +
                 std::to_string(generation.objectImportVersion);
    return "; the generations' modules are " + table;
}

// Settles status and reason in order of weight: a declined activation ends the judgement, then the
// result decides, then broken host rules override it. The texts that only add detail come last,
// because the earlier steps assign the reason and would wipe out anything appended before them.
void judgeOutcome(ImportRun* run) {
    if (run->activation != AFUNC_OK) {
        run->status = EXIT_REFUSED;
        run->reason = "module " + run->modulePath + " refused: its activation answered " +
                      std::to_string(run->activation) + " to host version " + std::to_string(run->hostVersion);
        // Only a version refusal gets the note about generations; for other answers a different
        // module would not be the obvious remedy.
        if (run->activation == AFUNC_BADVERSION) run->reason += generationNote(run->modulePath);
        return;
    }
    run->status = statusForResult(run->result);
    run->reason = reasonForResult(run->result);
    // A broken rule turns even a successful or cancelled result into EXIT_FAILED, so neither of
    // the cancellation texts below applies to such a run.
    if (!run->faults.empty()) {
        run->status = EXIT_FAILED;
        run->reason = "the module broke the host's rules: " + run->faults[0];
        // The reason quotes the first fault and counts the rest: three faults give the first one
        // and "(and 2 more)". The JSON report lists them in full.
        if (run->faults.size() > 1) run->reason += " (and " + std::to_string(run->faults.size() - 1) + " more)";
    }
    // An abort and a cancel both arrive as IPSTAT_ABORT; the host's own record tells them apart.
    // This assigns the reason, so it must come before the lines that append to it.
    if (run->status == EXIT_CANCELLED && run->host.aborted) run->reason = "aborted (result 3)";
    // A module that cannot get the panel services it asked for may also end as cancelled. Naming
    // both service names shows that the cause is a mismatch with the chosen generation, not the
    // user's choice.
    if (run->status == EXIT_CANCELLED && !run->host.refusedServices.empty())
        run->reason += ": the module asked for \"" + run->host.refusedServices[0] + "\", but this host offers \"" +
                       run->servicesName + "\"";
    // The module's own words come last and in quotes, which keeps them distinct from the host's
    // explanation.
    if (run->status != EXIT_DONE && !run->message.empty()) run->reason += ": \"" + run->message + "\"";
}

// The fields shared by the object and image reports. Values that do not apply are written as null
// instead of being left out, so a reader finds the same keys after every outcome.
void jsonRunFields(JsonText* json, const CliOptions& options, const ImportRun& run) {
    jsonString(json, "command", options.command == COMMAND_OBJECT ? "object" : "image");
    jsonString(json, "input", options.input);
    // The files given, and the window cut from them: "input" is then the
    // virtual raster the module imported.
    jsonStrings(json, "inputs", options.inputs);
    if (options.window.kind == MapWindow::NONE) {
        jsonNull(json, "window");
    } else {
        // Used as the index into names below, so it must be exactly 0 or 1.
        const int pixels = options.window.kind == MapWindow::PIXELS;
        jsonOpenObject(json, "window");
        jsonString(json, "in", pixels ? "pixels" : "map coordinates");
        // The window's four numbers mean different things by kind: a to d are west, south, east,
        // north for map coordinates, but column, row, width, height for pixels. The order of the
        // names must match that of values.
        const char* const names[2][4] = {{"west", "south", "east", "north"}, {"column", "row", "width", "height"}};
        const double values[4] = {options.window.a, options.window.b, options.window.c, options.window.d};
        for (int i = 0; i < 4; ++i) jsonDouble(json, names[pixels][i], values[i]);
        jsonCloseObject(json);
    }
    jsonString(json, "module", run.modulePath);
    jsonInteger(json, "generation", options.generation);
    jsonInteger(json, "hostVersion", run.hostVersion);
    if (run.activationCalled) jsonInteger(json, "activation", run.activation); else jsonNull(json, "activation");
    // The result is reported only after AFUNC_OK; otherwise the local's starting value would look
    // like an answer from the module.
    if (run.activationCalled && run.activation == AFUNC_OK) jsonInteger(json, "result", run.result);
    else jsonNull(json, "result");
    jsonString(json, "message", run.message);
    jsonInteger(json, "status", run.status);
    if (run.status == EXIT_DONE) jsonString(json, "output", run.output); else jsonNull(json, "output");
    jsonStrings(json, "faults", run.faults);
}

// Ends each run that got past the usage checks. Standard output carries the JSON text or, on
// success only, the summary; the reason for a failure goes to standard error in both modes, so it
// never mixes with the JSON.
int finishRun(const CliOptions& options, const ImportRun& run, const JsonText& json, const std::string& summary) {
    if (options.json) std::printf("%s\n", json.text.c_str());
    else if (run.status == EXIT_DONE) std::printf("%s\n", summary.c_str());
    if (run.status == EXIT_DONE) return run.status;
    // The image import reads no file status of its own: say what the module cannot.
    struct stat info;
    std::string missing = stat(options.input.c_str(), &info) != 0 ? ": the input does not exist" : "";
    // These two outcomes concern the module, the options or the output, so a remark about the
    // input would point the user to the wrong cause.
    if (run.status == EXIT_REFUSED || run.status == EXIT_USAGE) missing.clear();
    std::fprintf(stderr, "terravane: %s: %s%s\n", options.input.c_str(), run.reason.c_str(), missing.c_str());
    return run.status;
}

// ---- the input's description ---------------------------------------------------------

// The map is described once the module has had its say: not for a run that
// was refused, cancelled or interrupted (reading a large map again would
// keep a user who asked to stop waiting).
int wantsDescription(const ImportRun& run) {
    // Runs that ended as not recognised or bad file still qualify, because importImage takes the
    // refusal text from this description.
    return run.activationCalled && run.status != EXIT_REFUSED && run.status != EXIT_CANCELLED && !interrupted();
}

// Ctrl-C after the module finished still means "stop": nothing is written.
void honourLateInterrupt(ImportRun* run) {
    // Only a successful run is changed; one that already failed keeps its more specific reason.
    if (run->status != EXIT_DONE || !interrupted()) return;
    run->status = EXIT_CANCELLED;
    run->reason = "interrupted before the output was written";
}

// The image import through the module, then the input's description where
// the run wants it: the elevations the pixels stand for, or why the file was
// refused (the host's image records carry no failure text, so the core's
// description of the map, its samples read as the module reads them, says why).
InputMap importImage(const CliOptions& options, ImportRun* run) {
    if (initModuleServer(options, "ImageLoader", run)) {
        callActivation(options, run, 1);
        judgeOutcome(run);
    }
    // Done before the description, so that a run stopped late is already marked cancelled and the
    // map is not read again.
    honourLateInterrupt(run);
    // The 1 asks for the samples to be read as well, which the pixel levels need; the object
    // command passes 0 and gets by with the header.
    InputMap input = wantsDescription(*run) ? describeInputMap(options.input, 1) : InputMap{};
    // A missing input is named as such when the run ends (finishRun).
    struct stat inputStatus;
    // The refusal is added only when there is a text and the file exists, as finishRun appends its
    // own words for a missing input.
    if ((run->status == EXIT_NOT_RECOGNISED || run->status == EXIT_BAD_FILE) && !inputRefusal(input).empty() &&
        stat(options.input.c_str(), &inputStatus) == 0)
        run->reason += ": \"" + inputRefusal(input) + "\"";
    return input;
}

// ---- where the outputs lie ------------------------------------------------------------

struct MeshPlace {
    // When 0, why holds the explanation and the georeference is not to be used; when 1, the
    // georeference is filled in.
    int known = 0;
    // The mesh view points at this member while the file is written, so the MeshPlace must outlive
    // the write.
    MeshGeoreference georeference{};
    std::string why;   // when not known
    std::string prj;   // the .prj written beside the mesh, "" for none
    // Owns the double-precision coordinates that mesh.mapPoints points into. Nothing may resize it
    // once that pointer has been taken.
    std::vector<double> mapPoints;  // --place map
};

void jsonGeoreference(JsonText* json, const MeshGeoreference& g) {
    jsonOpenObject(json, "georeference");
    if (g.system.empty()) jsonNull(json, "crs"); else jsonString(json, "crs", g.system);
    jsonString(json, "mapUnit", g.mapUnit);
    const double origin[3] = {g.originEast, g.originNorth, g.originElevation};
    const double scale[3] = {g.scaleEast, g.scaleNorth, g.scaleUp};
    // Without a known elevation the third number would be meaningless, so the arrays shrink to
    // east and north only.
    jsonDoubles(json, "origin", origin, g.hasElevation ? 3 : 2);
    jsonDoubles(json, "scale", scale, g.hasElevation ? 3 : 2);
    jsonOpenObject(json, "axes");
    jsonString(json, "east", g.eastAxis);
    jsonString(json, "north", g.northAxis);
    jsonString(json, "up", g.upAxis);
    jsonCloseObject(json);
    jsonBool(json, "verticesInMapCoordinates", g.placed);
    // The offset exists only for vertices written in map coordinates; a null tells the reader
    // there is no translation to apply.
    if (g.placed) jsonDoubles(json, "rootTranslation", g.placeOffset, 3); else jsonNull(json, "rootTranslation");
    jsonCloseObject(json);
}

// Writes georeference, georeferenceNote and prj exactly once in every case. A finished run without
// a place explains itself in the note; an unfinished run has null in all three.
void jsonMeshPlace(JsonText* json, int done, const MeshPlace& placed) {
    if (!done || !placed.known) {
        jsonNull(json, "georeference");
        if (done) jsonString(json, "georeferenceNote", placed.why); else jsonNull(json, "georeferenceNote");
    } else {
        jsonGeoreference(json, placed.georeference);
        jsonNull(json, "georeferenceNote");
    }
    if (done && !placed.prj.empty()) jsonString(json, "prj", placed.prj); else jsonNull(json, "prj");
}

std::string meshPlaceSummary(const MeshPlace& placed) {
    // An unplaced mesh adds nothing to the summary line; its explanation appears in the JSON note.
    if (!placed.known) return "";
    const MeshGeoreference& g = placed.georeference;
    const std::string where = g.system.empty() ? std::string("the map") : g.system;
    if (g.placed) return "; vertices in map coordinates of " + where + (placed.prj.empty() ? "" : ", .prj beside");
    return "; placed on " + where + ", origin " + doubleText(g.originEast) + " " + doubleText(g.originNorth) +
           (placed.prj.empty() ? "" : ", .prj beside");
}

// The pixels may be treated as the map's samples only if the map was recognised and both sides
// match. host.sized is tested first because width and height mean nothing until the module has set
// the image size.
int imageIsTheMap(const InputMap& input, const HostModel& host) {
    return input.map && input.map->recognised && host.sized && input.map->width == uint32_t(host.width) &&
           input.map->height == uint32_t(host.height);
}

// What the lowest and highest pixel values stand for: the module maps the
// samples' range onto 0..1; 8-bit pixels are its 255ths, truncated, PNG and
// PGM hold float pixels as 16-bit levels, rounded.
void jsonImageLevels(JsonText* json, int done, const InputMap& input, ImageFileFormat format, int pixelType) {
    double scale = 0.0, offset = 0.0;
    const double top = imageTopLevel(format, pixelType);
    // Gives the straight line from pixel level to elevation: offset is the elevation of level 0
    // and scale the step per level. With top 255, offset 100 and scale 2, the highest pixel stands
    // for 100 + 2 * 255 = 610.
    if (!done || !imageLevels(input, top, &scale, &offset)) {
        jsonNull(json, "levels");
        return;
    }
    jsonOpenObject(json, "levels");
    jsonDouble(json, "lowPixel", 0.0);
    jsonDouble(json, "lowElevation", offset);
    jsonDouble(json, "highPixel", top);
    jsonDouble(json, "highElevation", offset + scale * top);
    jsonDouble(json, "elevationPerLevel", scale);
    jsonString(json, "unit", inputHasRealElevation(input) ? "metre" : "file units");
    // The top level doubles as the sign of the pixel format: 255 for 8-bit levels, 65535 for
    // 16-bit ones, and any other value for floats. The exact comparison needs imageTopLevel to
    // return precisely these numbers.
    jsonString(json, "rounding", top == 255.0 ? "truncated (a level stands for its lower bound)"
                                 : top == 65535.0 ? "nearest level" : "none (floats)");
    jsonCloseObject(json);
}

// The same line as in jsonImageLevels, put into words; the two must use the same format and pixel
// type or the report and the summary would disagree.
std::string imageLevelsSummary(const InputMap& input, ImageFileFormat format, int pixelType) {
    double scale = 0.0, offset = 0.0;
    const double top = imageTopLevel(format, pixelType);
    if (!imageLevels(input, top, &scale, &offset)) return "";
    return "; levels 0.." + doubleText(top) + " stand for " + doubleText(offset) + ".." + doubleText(offset + scale * top) +
           (inputHasRealElevation(input) ? " m" : " (file units)");
}

// ---- writing ---------------------------------------------------------------------------

// A write that failed after Ctrl-C was stopped by it: a cancelled run, not
// an output error.
void noteWriteFailure(ImportRun* run, const std::string& why) {
    // Tested first because a writer stopped by Ctrl-C also returns failure, and its text would
    // otherwise blame the output file.
    if (interrupted()) {
        run->status = EXIT_CANCELLED;
        run->reason = "interrupted while writing " + run->output + ": nothing written";
        return;
    }
    run->status = EXIT_USAGE;
    run->reason = "output " + run->output + ": " + why;
}

// The first point (or UV) that is not a finite number, pointCount when
// there is none: no file may hold one.
size_t firstNonFinitePoint(const MeshView& mesh) {
    // Points are packed in threes and UVs in twos: point 2 occupies floats 6 to 8, and its UV
    // floats 4 and 5. An empty mesh skips the loop and returns 0, which equals pointCount and so
    // counts as finite.
    for (size_t i = 0; i < mesh.pointCount; ++i) {
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(mesh.points[3 * i + k])) return i;
        if (mesh.uvs && (!std::isfinite(mesh.uvs[2 * i]) || !std::isfinite(mesh.uvs[2 * i + 1]))) return i;
    }
    return mesh.pointCount;
}

// The last check before writing: what the module handed over, then what the
// host made of it for printing.
int meshIsFinite(ImportRun* run, const MeshView& mesh, int received) {
    const size_t bad = firstNonFinitePoint(mesh);
    if (bad == mesh.pointCount) return 1;
    const std::string which = "point " + std::to_string(bad) + " is not a finite number: nothing written";
    // The received flag decides who is blamed: a bad point straight from the module is a failed
    // import, while one that appears after shaping is a problem of the requested output.
    run->status = received ? EXIT_FAILED : EXIT_USAGE;
    run->reason = received ? "the module handed over a mesh whose " + which : "output " + run->output + ": its " + which;
    return 0;
}

}  // namespace

void printVersion(FILE* out) {
    std::fprintf(out, "terravane %s\n", TERRAVANE_VERSION);
    // Adding a generation breaks the build here on purpose, because the sentence below says "two"
    // in words.
    static_assert(HOST_GENERATION_COUNT == 2, "the line below counts the generations in words");
    std::fprintf(out, "plays the 3D host of two generations, each with its own module:\n");
    // The loop must take references: the default entry is recognised by its address in the table,
    // and a copy would never compare equal.
    for (const HostGeneration& generation : HOST_GENERATIONS)
        std::fprintf(out, "  --generation %d  %s  (object import version %d, \"%s\"%s)\n", generation.year,
                     moduleFileName(generation.year).c_str(), generation.objectImportVersion,
                     generation.panelServices, &generation == &NEWEST_HOST_GENERATION ? "; the default" : "");
    std::fprintf(out, "modules are looked for in:\n");
    for (const std::string& folder : moduleFolders()) std::fprintf(out, "  %s\n", folder.c_str());
}

// Checks names, texture and placement before loading the module, so a bad option costs no import.
// It then imports, shapes and writes the mesh, ends the bar and prints the report. From the import
// on, failures are recorded in the run instead of returned, so that each of them reaches the bar's
// end and the JSON.
int runObjectCommand(const CliOptions& options) {
    ImportRun run{};
    run.hostVersion = options.hasHostVersion ? options.hostVersion
                                             : findHostGeneration(options.generation)->objectImportVersion;
    run.output = options.output.empty() ? fileBaseName(options.input) + ".obj" : options.output;
    MeshFileFormat format = meshFileFormatFor(run.output);
    if (format == MESH_FILE_NONE) return usageFailure(options, "output " + run.output + ": use " + meshFileEndings());
    if (isSameFile(run.output, options.input)) return usageFailure(options, "output would overwrite the input");
    std::string unwritable;
    if (!outputCanBeCreated(run.output, &unwritable)) return usageFailure(options, "output " + run.output + ": " + unwritable);
    MeshTexture texture;
    std::string textureProblem;
    if (!prepareMeshTexture(options.texture, run.output, format, &texture, &textureProblem))
        return usageFailure(options, textureProblem);

    // A float has 24 significant bits, so between 4,194,304 and 8,388,608 neighbouring values are
    // 0.5 apart, and northings in that range would be rounded to half metres.
    if (options.placeMap && (format == MESH_FILE_STL))
        return usageFailure(options, "--place map: STL holds single precision only, whose steps are half a metre at a "
                                     "UTM northing: write .obj, .ply, .glb or .gltf");
    // Where the map lies and what the host can say of it that the module
    // cannot: the core's description (its header), once.
    const InputMap input = describeInputMap(options.input, 0);
    std::string unplaceable;
    // Only a recognised map is refused here. One that is not recognised goes on to the module,
    // whose verdict is the better explanation, and a place that still cannot be found is caught
    // just before writing.
    if (options.placeMap && input.map && input.map->recognised && !mapCanTakeMapCoordinates(input, options.input, &unplaceable))
        return usageFailure(options, "--place map: " + unplaceable);

    if (initModuleServer(options, "ObjectLoader", &run)) {
        callActivation(options, &run, 0);
        judgeOutcome(&run);
    }
    honourLateInterrupt(&run);
    const HostModel& host = run.host;
    // Declared outside the block because mesh may refer to data held in shaped and placed, and the
    // report reads mesh after the block has ended.
    SolidMesh shaped;
    MeshView mesh{};
    MeshPlace placed;
    if (run.status == EXIT_DONE) {
        // Taking element 0 of an empty list is undefined, so an empty list is passed as a null
        // pointer with a count of zero.
        MeshView received{host.points.empty() ? nullptr : host.points[0].data(), host.points.size(),
                          host.polygons.empty() ? nullptr : host.polygons[0].data(), host.polygons.size(),
                          fileBaseName(options.input)};
        // UVs are used only when there is exactly one per point, because the readers index both
        // lists with the same number; a list of any other length is left out.
        if (!host.uvs.empty() && host.uvs.size() == host.points.size()) received.uvs = host.uvs[0].data();
        if (!options.texture.empty()) received.texture = &texture;
        std::string why;
        // The raw mesh is checked before shaping and the shaped one after it, so the message can
        // tell a fault of the module from one caused by print options such as scaling.
        if (!meshIsFinite(&run, received, 1)) {
            // reason set
        } else if (!shapeMeshForFile(received, format, options.shape, &shaped, &mesh, &why)) {
            run.status = EXIT_USAGE;
            run.reason = "output " + run.output + ": " + why;
        } else if (meshIsFinite(&run, mesh, 0)) {
            // Needs the shaped mesh, since the up axis chosen for the file decides how its axes
            // relate to the map.
            placed.known = meshGeoreferenceFor(input, host, options.shape, mesh.up, &placed.georeference, &placed.why);
            if (placed.known) mesh.georeference = &placed.georeference;
            if (placed.known && options.placeMap) {
                // The pointer is taken only after placeOnMap has filled the vector, as growing it
                // could move its storage.
                placeOnMap(mesh, format, &placed.georeference, &placed.mapPoints);
                mesh.mapPoints = placed.mapPoints.data();
            }
            enterWritingPhase(&run.bar);
            // This test comes before writeMeshFile, so an impossible placement leaves no mesh
            // behind. The .prj is written last and only beside a mesh that was written in full.
            if (options.placeMap && !placed.known) {
                run.status = EXIT_USAGE;
                run.reason = "--place map: " + placed.why + ": nothing written";
            } else if (!writeMeshFile(run.output, format, mesh, &why)) noteWriteFailure(&run, why);
            else if (!writeMeshPrj(run.output, input, options.input, &placed.prj, &why)) noteWriteFailure(&run, why);
        }
    }
    // Must come before the notes and the report, so that no text lands in the middle of the bar's
    // line.
    finishProgressBar(&run.bar, run.status);
    if (run.status == EXIT_DONE)
        for (const std::string& note : objectInputNotes(input, host, options))
            std::fprintf(stderr, "terravane: %s: %s\n", options.input.c_str(), note.c_str());
    JsonText json;
    jsonBegin(&json);
    jsonRunFields(&json, options, run);
    jsonObjectFields(&json, host);
    // The JSON is built after failures too; the done flag makes the mesh fields null-like or empty
    // instead of describing a file that does not exist.
    jsonMeshExtras(&json, run.status == EXIT_DONE, mesh, format);
    jsonMeshPlace(&json, run.status == EXIT_DONE, placed);
    jsonInputMap(&json, input);
    jsonEnd(&json);
    return finishRun(options, run, json,
                     run.status == EXIT_DONE ? objectSummary(run.output, host, mesh) + meshExtrasSummary(mesh, format) +
                                                   meshPlaceSummary(placed)
                                             : "");
}

// terravane image --engine unreal|unity: the grey float import resampled to
// a heightmap of the engine's size, with the scales to enter.
static int runEngineCommand(const CliOptions& options) {
    ImportRun run{};
    run.hostVersion = options.hasHostVersion ? options.hostVersion
                                             : findHostGeneration(options.generation)->imageImportVersion;
    const int engine = options.engine;
    // The default ending follows the engine: .png for Unreal and .raw for Unity.
    run.output = !options.output.empty() ? options.output
                                         : fileBaseName(options.input) + (engine == ENGINE_UNREAL ? ".png" : ".raw");
    if (!engineTakesEnding(engine, lowerEnding(run.output)))
        return usageFailure(options, "output " + run.output + ": --engine " +
                                         (engine == ENGINE_UNREAL ? "unreal" : "unity") + " writes " + engineEndings(engine));
    if (isSameFile(run.output, options.input)) return usageFailure(options, "output would overwrite the input");
    if (options.engineSize) {
        const std::vector<uint32_t>& sizes = engineSizes(engine);
        // An explicit size must be one the engine accepts, and the refusal lists them all. A size
        // of 0 means none was given and skips this check.
        if (std::find(sizes.begin(), sizes.end(), uint32_t(options.engineSize)) == sizes.end()) {
            std::string list;
            for (uint32_t size : sizes) list += (list.empty() ? "" : ", ") + std::to_string(size);
            return usageFailure(options, "--engine-size takes " + list + " for this engine, not " +
                                             std::to_string(options.engineSize));
        }
    }
    std::string unwritable;
    if (!outputCanBeCreated(run.output, &unwritable)) return usageFailure(options, "output " + run.output + ": " + unwritable);

    const InputMap input = importImage(options, &run);
    const HostModel& host = run.host;
    EngineHeightmap heightmap{};
    int made = 0;
    if (run.status == EXIT_DONE) {
        std::string why;
        // Without an explicit size, the choice depends on the dimensions of the imported image, so
        // it cannot be made before the import has succeeded.
        const uint32_t size = options.engineSize ? uint32_t(options.engineSize)
                                                 : defaultEngineSize(engine, uint32_t(host.width), uint32_t(host.height));
        // Must precede the conversion below, which reads the pixel bytes as one float per pixel;
        // any other type would be misread.
        if (host.pixelType != LWIMTYP_GREYFP) {
            run.status = EXIT_FAILED;
            run.reason = "the module sent pixel type " + std::to_string(host.pixelType) + ", not grey float";
        } else if (!makeEngineHeightmap(engine, size, reinterpret_cast<const float*>(host.pixels.data()),
                                        uint32_t(host.width), uint32_t(host.height), input, &heightmap, &why)) {
            run.status = EXIT_USAGE;
            run.reason = "output " + run.output + ": " + why;
        } else {
            made = 1;
            enterWritingPhase(&run.bar);
            if (!writeEngineHeightmap(run.output, heightmap, &why)) noteWriteFailure(&run, why);
        }
    }
    finishProgressBar(&run.bar, run.status);
    if (run.status == EXIT_DONE) {
        // Asked only after a successful write, and only a warning: the file stays and the exit
        // status does not change.
        const std::string warning = engineNameWarning(engine, run.output);
        if (!warning.empty()) std::fprintf(stderr, "terravane: %s: warning: %s\n", options.input.c_str(), warning.c_str());
    }
    JsonText json;
    jsonBegin(&json);
    jsonRunFields(&json, options, run);
    jsonImageFields(&json, host);
    // A null pointer tells the report that there is no heightmap to describe, so sizes and scales
    // of a failed run are not shown as real.
    jsonEngine(&json, run.status == EXIT_DONE && made ? &heightmap : nullptr);
    jsonInputMap(&json, input);
    jsonEnd(&json);
    return finishRun(options, run, json, run.status == EXIT_DONE ? run.output + ": " + std::to_string(host.width) +
                                                                       " x " + std::to_string(host.height) +
                                                                       " imported" + engineSummary(heightmap)
                                                                 : "");
}

// Checks the output name, imports, then writes the image and its sidecars. Engine heightmaps
// branch off first, as they have endings and size rules of their own.
int runImageCommand(const CliOptions& options) {
    ImportRun run{};
    run.hostVersion = options.hasHostVersion ? options.hostVersion
                                             : findHostGeneration(options.generation)->imageImportVersion;
    if (options.engine != ENGINE_NONE) return runEngineCommand(options);
    if (!options.output.empty()) {
        if (imageFileFormatFor(options.output) == IMAGE_FILE_NONE)
            return usageFailure(options, "output " + options.output + ": use " + imageFileEndings());
        if (isSameFile(options.output, options.input)) return usageFailure(options, "output would overwrite the input");
    }
    // The default name's ending waits for the pixel type: both are tried.
    const std::vector<std::string> outputs = options.output.empty()
        ? std::vector<std::string>{fileBaseName(options.input) + defaultImageEnding(1),
                                   fileBaseName(options.input) + defaultImageEnding(0)}
        : std::vector<std::string>{options.output};
    // Without a given name both candidates must be creatable, though only one will be written;
    // this way the import is not wasted on a folder that cannot take the result.
    for (const std::string& output : outputs) {
        std::string unwritable;
        if (!outputCanBeCreated(output, &unwritable)) return usageFailure(options, "output " + output + ": " + unwritable);
    }

    const InputMap input = importImage(options, &run);
    const HostModel& host = run.host;
    std::vector<std::string> sidecars;
    if (run.status == EXIT_DONE) {
        // Grey and RGB floats count alike here: the flag only selects which of the two default
        // endings is used, the same pair that was tried before the import.
        int floats = host.pixelType == LWIMTYP_GREYFP || host.pixelType == LWIMTYP_RGBFP;
        run.output = !options.output.empty() ? options.output : fileBaseName(options.input) + defaultImageEnding(floats);
        std::string why = "would overwrite the input";
        ImageView image{host.pixelType, static_cast<uint32_t>(host.width), static_cast<uint32_t>(host.height),
                        host.pixels.data()};
        // A given name was compared before the import, but the default one is known only now. This
        // catches an input that already bears the default name, which writing would destroy.
        if (isSameFile(run.output, options.input)) {
            run.status = EXIT_USAGE;
            run.reason = "output " + run.output + ": " + why;
        } else {
            const ImageFileFormat format = imageFileFormatFor(run.output);
            // The image is the map's grid, one pixel per sample, when the sizes agree.
            const InputMap& place = imageIsTheMap(input, host) ? input : InputMap{};
            // When the sizes differ, place is an empty description, so the image is written
            // without a georeference rather than with one that does not fit its pixels.
            const ImageGeoreference georeference = imageGeoreferenceFor(place, format, host.pixelType);
            enterWritingPhase(&run.bar);
            // The sidecars describe the image, so they are written only once it is complete; a
            // failure of either step is recorded the same way.
            if (!writeImageFile(run.output, format, image, &why, &georeference)) noteWriteFailure(&run, why);
            else if (!writeImageSidecars(run.output, format, host.pixelType, place, options.input, &sidecars, &why)) noteWriteFailure(&run, why);
        }
    }
    finishProgressBar(&run.bar, run.status);
    // Worked out again from the name because the format above is local to the writing branch,
    // while the report is made after every outcome.
    const ImageFileFormat written = imageFileFormatFor(run.output);
    JsonText json;
    jsonBegin(&json);
    jsonRunFields(&json, options, run);
    jsonImageFields(&json, host);
    jsonImageLevels(&json, run.status == EXIT_DONE, input, written, host.pixelType);
    jsonStrings(&json, "sidecars", sidecars);
    jsonInputMap(&json, input);
    jsonEnd(&json);
    // The summary is put together even for a failed run, but finishRun prints it only on success
    // and without JSON output.
    return finishRun(options, run, json,
                     imageSummary(run.output, host) + imageLevelsSummary(input, written, host.pixelType) +
                         (imageIsTheMap(input, host) && inputIsPlaced(input) ? "; placed on " + systemName(input) : ""));
}
