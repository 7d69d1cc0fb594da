// Running one object or image import through a loaded module, and reporting
// it. See run_import.h.
//
// The module is unloaded as soon as its activation has returned: everything
// the host keeps (panel texts, points, pixels, the failure message) has been
// copied into the host's own records by then.
#include "run_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hostabi/generations.h"
#include "hostmodel/host_model.h"
#include "image_writers.h"
#include "json_text.h"
#include "module_loader.h"
#include "object_writers.h"
#include "panel_user.h"
#include "platform.h"
#include "print_shape.h"
#include "progress_bar.h"

namespace {

enum { FAILURE_BUFFER_BYTES = 256 };  // the message buffer offered to the object import
static_assert(sizeof(std::array<float, 3>) == 3 * sizeof(float), "received points are read as one float array");
static_assert(sizeof(std::array<uint32_t, 3>) == 3 * sizeof(uint32_t), "received polygons are read as one array");
static_assert(sizeof(std::array<float, 2>) == 2 * sizeof(float), "received UVs are read as one float array");

struct ImportRun {
    std::string modulePath;
    int hostVersion;
    HostModule module;
    ActivateFunc* activate;
    HostModel host;
    PanelUser user;
    ProgressBar bar;
    std::string servicesName;          // the one name this host offers its panel services under
    int activationCalled;
    int activation;                    // what the activation returned
    int result;                        // the local's result after the activation
    std::string message;               // the module's failure message
    std::vector<std::string> faults;   // rules of the host the module broke
    int status;                        // exit status
    std::string reason;                // why, when status is not EXIT_DONE
    std::string output;                // the file written, "" when none
};

std::string fileBaseName(const std::string& path) {
    std::string name = path.substr(fileNameStart(path));
    size_t dot = name.rfind('.');
    return (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
}

std::string displayNumber(float value) {
    char text[32];
    std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, end.ptr);
}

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
    if (!executableDirectory(&folder)) return {};
    return {folder, folder + "/../lib/terravane"};
}

std::string moduleFileName(int generation) { return "Terravane_" + std::to_string(generation) + ".p"; }

int resolveModulePath(const CliOptions& options, std::string* path, std::string* reason) {
    if (!options.modulePath.empty()) {
        *path = options.modulePath;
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
        if (stat(path->c_str(), &info) == 0) return 1;
    }
    *path = folders[0] + "/" + moduleFileName(options.generation);  // named in the refusal
    return 1;
}

// Loads the module and finds the server; on 0 the run is refused.
int initModuleServer(const CliOptions& options, const char* className, ImportRun* run) {
    std::string why;
    if (!resolveModulePath(options, &run->modulePath, &why) ||
        !initHostModule(run->modulePath, &run->module, &why)) {
        run->status = EXIT_REFUSED;
        run->reason = "module " + run->modulePath + " refused: " + why;
        return 0;
    }
    run->activate = findHostServer(run->module, className, "Terravane", &why);
    if (!run->activate) {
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
    run->servicesName = findHostGeneration(options.generation)->panelServices;
    host->script.panelServices = run->servicesName;
    run->user = PanelUser{options.answers, options.cancel, options.printPanel};
    seatPanelUser(host, &run->user);
    const int drawBar = options.progressBar == PROGRESS_BAR_ON ||
                        (options.progressBar == PROGRESS_BAR_AUTO && standardErrorIsTerminal());
    attachProgressBar(host, &run->bar, drawBar);
    host->offerFailureBuffer(FAILURE_BUFFER_BYTES, '\0');
    host->objectLocal.filename = options.input.c_str();
    host->imageLocal.filename = options.input.c_str();
    startHostModule(&run->module);
    run->activation = image ? host->runImageImport(run->activate, run->hostVersion)
                            : host->runObjectImport(run->activate, run->hostVersion);
    run->activationCalled = 1;
    releaseHostModule(&run->module);
    run->result = image ? host->imageLocal.result : host->objectLocal.result;
    run->message = host->message();
    run->faults = host->faults;
}

// ---- outcome ---------------------------------------------------------------------

int statusForResult(int result) {
    switch (result) {
        case IPSTAT_OK: return EXIT_DONE;
        case IPSTAT_NOREC: return EXIT_NOT_RECOGNISED;
        case IPSTAT_BADFILE: return EXIT_BAD_FILE;
        case IPSTAT_ABORT: return EXIT_CANCELLED;
    }
    return EXIT_FAILED;
}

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

void judgeOutcome(ImportRun* run) {
    if (run->activation != AFUNC_OK) {
        run->status = EXIT_REFUSED;
        run->reason = "module " + run->modulePath + " refused: its activation answered " +
                      std::to_string(run->activation) + " to host version " + std::to_string(run->hostVersion);
        if (run->activation == AFUNC_BADVERSION) run->reason += generationNote(run->modulePath);
        return;
    }
    run->status = statusForResult(run->result);
    run->reason = reasonForResult(run->result);
    if (!run->faults.empty()) {
        run->status = EXIT_FAILED;
        run->reason = "the module broke the host's rules: " + run->faults[0];
        if (run->faults.size() > 1) run->reason += " (and " + std::to_string(run->faults.size() - 1) + " more)";
    }
    if (run->status == EXIT_CANCELLED && run->host.aborted) run->reason = "aborted (result 3)";
    if (run->status == EXIT_CANCELLED && !run->host.refusedServices.empty())
        run->reason += ": the module asked for \"" + run->host.refusedServices[0] + "\", but this host offers \"" +
                       run->servicesName + "\"";
    if (run->status != EXIT_DONE && !run->message.empty()) run->reason += ": \"" + run->message + "\"";
}

void jsonRunFields(JsonText* json, const CliOptions& options, const ImportRun& run) {
    jsonString(json, "command", options.command == COMMAND_OBJECT ? "object" : "image");
    jsonString(json, "input", options.input);
    jsonString(json, "module", run.modulePath);
    jsonInteger(json, "generation", options.generation);
    jsonInteger(json, "hostVersion", run.hostVersion);
    if (run.activationCalled) jsonInteger(json, "activation", run.activation); else jsonNull(json, "activation");
    if (run.activationCalled && run.activation == AFUNC_OK) jsonInteger(json, "result", run.result);
    else jsonNull(json, "result");
    jsonString(json, "message", run.message);
    jsonInteger(json, "status", run.status);
    if (run.status == EXIT_DONE) jsonString(json, "output", run.output); else jsonNull(json, "output");
    jsonStrings(json, "faults", run.faults);
}

int finishRun(const CliOptions& options, const ImportRun& run, const JsonText& json, const std::string& summary) {
    if (options.json) std::printf("%s\n", json.text.c_str());
    else if (run.status == EXIT_DONE) std::printf("%s\n", summary.c_str());
    if (run.status == EXIT_DONE) return run.status;
    // The image import reads no file status of its own: say what the module cannot.
    struct stat info;
    std::string missing = stat(options.input.c_str(), &info) != 0 ? ": the input does not exist" : "";
    if (run.status == EXIT_REFUSED || run.status == EXIT_USAGE) missing.clear();
    std::fprintf(stderr, "terravane: %s: %s%s\n", options.input.c_str(), run.reason.c_str(), missing.c_str());
    return run.status;
}

// ---- object import -----------------------------------------------------------------

// The object panel's control that the summary reports under this key, by
// the answer table's labels; nullptr when the panel had none.
const HostControl* reportedControl(const HostModel& host, const AnswerOption& row) {
    const HostControl* control = host.anyControl(row.label);
    if (!control && row.otherLabel) control = host.anyControl(row.otherLabel);
    return control;
}

const AnswerOption& answerRowOf(const char* jsonKey) {
    for (size_t i = 0; i < ANSWER_OPTION_COUNT; ++i)
        if (ANSWER_OPTIONS[i].jsonKey && std::strcmp(ANSWER_OPTIONS[i].jsonKey, jsonKey) == 0) return ANSWER_OPTIONS[i];
    std::abort();  // a key the table does not have: a mistake in this file
}

const HostControl* reportedControl(const HostModel& host, const char* jsonKey) {
    return reportedControl(host, answerRowOf(jsonKey));
}

// The values the module read back from the object panel, null where it read
// none (cancelled, or the variant has no such control).
void jsonChosen(JsonText* json, const HostModel& host) {
    if (host.panels.empty()) {
        jsonNull(json, "chosen");
        return;
    }
    jsonOpenObject(json, "chosen");
    for (size_t i = 0; i < ANSWER_OPTION_COUNT; ++i) {
        const AnswerOption& row = ANSWER_OPTIONS[i];
        if (!row.jsonKey) continue;
        const HostControl* control = reportedControl(host, row);
        if (!control || !control->readBack) jsonNull(json, row.jsonKey);
        else if (control->kind == CONTROL_CHOICE) jsonInteger(json, row.jsonKey, control->item);
        else jsonDouble(json, row.jsonKey, control->number);
    }
    jsonCloseObject(json);
}

// "; holes filled: smooth" when the panel offered "Fill holes" (the map has
// missing samples) and the module read it back; "" otherwise.
std::string holeFillSummary(const HostModel& host) {
    const HostControl* fill = reportedControl(host, "fill");
    if (!fill || !fill->readBack) return "";
    return std::string("; holes filled: ") + (fill->item == 1 ? "smooth" : "rim-mean");
}

void pointBounds(const HostModel& host, float low[3], float high[3]) {
    for (int i = 0; i < 3; ++i) low[i] = high[i] = host.points[0][i];
    for (const auto& point : host.points) {
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], point[i]);
            high[i] = std::max(high[i], point[i]);
        }
    }
}

// What the module told the monitor: the total it gave init, its steps and
// how often it called done.
void jsonMonitor(JsonText* json, const HostModel& host) {
    const HostMonitorRecord& m = host.monitored;
    jsonOpenObject(json, "monitor");
    if (m.initCalls) jsonInteger(json, "total", m.total); else jsonNull(json, "total");
    jsonInteger(json, "initCalls", m.initCalls);
    jsonInteger(json, "stepCalls", m.stepCalls);
    jsonInteger(json, "steps", static_cast<long long>(m.steps));
    jsonInteger(json, "doneCalls", m.doneCalls);
    jsonInteger(json, "aborted", host.aborted);
    jsonCloseObject(json);
}

// What the module made of the map, as its panel showed it: which variant,
// and the values it proposed (set before the panel opened).
struct PanelSeen {
    const char* variant;   // nullptr when the module showed no object panel
    const HostControl* sizeX;
    const HostControl* sizeZ;
    const HostControl* minElevation;
    const HostControl* maxElevation;
    const HostControl* meshType;
    const HostControl* maxError;
    const HostControl* density;
};

PanelSeen panelSeen(const HostModel& host) {
    PanelSeen seen = {nullptr,
                      reportedControl(host, "sizeX"),
                      reportedControl(host, "sizeZ"),
                      reportedControl(host, "minElevation"),
                      reportedControl(host, "maxElevation"),
                      reportedControl(host, "meshType"),
                      reportedControl(host, "maxErrorPercent"),
                      reportedControl(host, "densityPercent")};
    // The scale control's two labels tell the variants apart.
    const AnswerOption& scale = answerRowOf("scale");
    if (host.anyControl(scale.label)) {
        seen.variant = "real-world sizes";
    } else if (host.anyControl(scale.otherLabel)) {
        seen.variant = "real-world elevation only";
    } else if (seen.sizeX) {
        seen.variant = "no real-world scale";
    }
    return seen;
}

enum { MESH_TYPE_ADAPTIVE = 3 };  // the "Mesh type" item

const char* meshTypeName(int item) {
    static const char* const NAMES[] = {"point-sampled grid", "bilinear grid", "smart-split grid", "adaptive mesh"};
    return item >= 0 && item < 4 ? NAMES[item] : "unknown mesh type";
}

// The full grid's triangles as the panel's status line showed them; 0 when
// it showed none.
long long fullGridTriangles(const HostModel& host) {
    for (const auto& panel : host.panels)
        if (const long long count = panelFullGridTriangles(*panel)) return count;
    return 0;
}

// Points of a received mesh on its outline: the map is a rectangle, and
// every point of an edge column or row has that edge's very coordinate.
size_t outlinePoints(const HostModel& host) {
    if (host.points.empty()) return 0;
    float low[3], high[3];
    pointBounds(host, low, high);
    size_t count = 0;
    for (const auto& p : host.points)
        count += p[0] == low[0] || p[0] == high[0] || p[2] == low[2] || p[2] == high[2];
    return count;
}

// Whether an adaptive mesh stopped at its density limit before reaching the
// maximum error, from what the host saw: the full grid's triangles on the
// panel, the density read back, the mesh received. The module's own rules
// are not repeated here. Each point added inside the mesh brings two
// triangles, one on the outline brings one, so triangles plus outline points
// count the added points twice: once that count reaches the density's share
// of the full grid, no point was left to add. A mesh as fine as the full
// grid has no error left. A count well beyond the share means the module
// built with another density than the panel held: the host cannot tell.
struct DensityLimitSeen {
    int known;      // the host can tell
    int reached;    // with known: the limit stopped the mesh
    std::string note;
};

DensityLimitSeen densityLimitSeen(const HostModel& host, const PanelSeen& seen) {
    const char* CANNOT = "the host cannot tell whether the density limit was reached";
    const long long full = fullGridTriangles(host);
    if (!seen.density || !seen.density->readBack || full == 0 || host.polygons.empty())
        return {0, 0, std::string(CANNOT) + ": the panel showed no full grid's triangle count"};
    const double share = seen.density->number / 100.0 * double(full);
    const double twiceAdded = double(host.polygons.size()) + double(outlinePoints(host));
    // Slack for the start mesh's corners and the rounding of the share.
    const double SLACK = 8.0;
    if (twiceAdded > share + SLACK && double(host.polygons.size()) < double(full))
        return {0, 0, std::string(CANNOT) + ": the mesh is finer than the density read back allows"};
    const int reached = twiceAdded >= share && double(host.polygons.size()) < double(full);
    if (!reached) return {1, 0, ""};
    // At 100 % there is no more to ask for: points added on the outline
    // bring one triangle, so even the whole share stops short of every node.
    if (seen.density->number >= 100.0) return {1, 1, "the density limit was reached first, at the highest density"};
    return {1, 1, "the density limit was reached first: raise --density to reach the maximum error"};
}

void jsonProposedAndUsed(JsonText* json, const PanelSeen& seen, const HostModel& host) {
    if (!seen.variant) {
        jsonNull(json, "variant");
        jsonNull(json, "proposed");
        jsonNull(json, "used");
        return;
    }
    jsonString(json, "variant", seen.variant);
    jsonOpenObject(json, "proposed");
    for (size_t i = 0; i < ANSWER_OPTION_COUNT; ++i) {
        const AnswerOption& row = ANSWER_OPTIONS[i];
        if (!row.jsonKey || !row.proposed) continue;
        const HostControl* control = reportedControl(host, row);
        if (!control || !control->hasValue) jsonNull(json, row.jsonKey);
        else if (control->kind == CONTROL_CHOICE) jsonInteger(json, row.jsonKey, control->setItem);
        else jsonDouble(json, row.jsonKey, control->setNumber);
    }
    jsonCloseObject(json);
    if (!seen.meshType || !seen.meshType->readBack) {
        jsonNull(json, "used");
        return;
    }
    jsonOpenObject(json, "used");
    jsonString(json, "meshType", meshTypeName(seen.meshType->item));
    // As the panel held it when the module read it; the module may round it.
    jsonDouble(json, "densityPercent", seen.density->number);
    jsonDouble(json, "maxErrorPercent", seen.maxError->number);
    const long long full = fullGridTriangles(host);
    if (full) jsonInteger(json, "fullGridTriangles", full); else jsonNull(json, "fullGridTriangles");
    if (seen.meshType->item == MESH_TYPE_ADAPTIVE) {
        const DensityLimitSeen limit = densityLimitSeen(host, seen);
        if (limit.known) jsonBool(json, "densityLimitReached", limit.reached); else jsonNull(json, "densityLimitReached");
        if (limit.note.empty()) jsonNull(json, "densityNote"); else jsonString(json, "densityNote", limit.note);
    }
    jsonCloseObject(json);
}

void jsonObjectFields(JsonText* json, const HostModel& host) {
    jsonInteger(json, "points", static_cast<long long>(host.points.size()));
    jsonInteger(json, "polygons", static_cast<long long>(host.polygons.size()));
    if (host.surfaceCalls) jsonString(json, "surface", host.surfaceBase); else jsonNull(json, "surface");
    if (host.points.empty()) {
        jsonNull(json, "bounds");
    } else {
        float low[3], high[3];
        pointBounds(host, low, high);
        jsonOpenObject(json, "bounds");
        jsonFloats(json, "min", low, 3);
        jsonFloats(json, "max", high, 3);
        jsonCloseObject(json);
    }
    jsonChosen(json, host);
    jsonProposedAndUsed(json, panelSeen(host), host);
    jsonMonitor(json, host);
}

// "N45W122.obj: 143641 points, 285768 triangles, x ..., y ..., z ..." of the
// mesh as written, in the file's own frame, then what the module made of the
// map and what it built: "; real-world sizes, proposed 6444.07 x 9261,
// elevation 344..1853; smart-split grid, density 10%".
std::string objectSummary(const ImportRun& run, const MeshView& written) {
    std::string summary = run.output + ": " + std::to_string(written.pointCount) + " points, " +
                          std::to_string(written.triangleCount) + " triangles";
    if (written.pointCount > 0) {
        float low[3], high[3], p[3];
        meshFilePoint(written, 0, low);
        meshFilePoint(written, 0, high);
        for (size_t i = 1; i < written.pointCount; ++i) {
            meshFilePoint(written, i, p);
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], p[k]);
                high[k] = std::max(high[k], p[k]);
            }
        }
        summary += ", x " + displayNumber(low[0]) + ".." + displayNumber(high[0]) + ", y " + displayNumber(low[1]) +
                   ".." + displayNumber(high[1]) + ", z " + displayNumber(low[2]) + ".." + displayNumber(high[2]);
    }
    const PanelSeen seen = panelSeen(run.host);
    if (!seen.variant || !seen.sizeX || !seen.sizeZ || !seen.minElevation || !seen.maxElevation) return summary;
    summary += std::string("; ") + seen.variant + ", proposed " + displayNumber(static_cast<float>(seen.sizeX->setNumber)) +
               " x " + displayNumber(static_cast<float>(seen.sizeZ->setNumber)) + ", elevation " +
               displayNumber(static_cast<float>(seen.minElevation->setNumber)) + ".." +
               displayNumber(static_cast<float>(seen.maxElevation->setNumber));
    if (seen.meshType && seen.density && seen.maxError && seen.meshType->readBack) {
        summary += std::string("; ") + meshTypeName(seen.meshType->item) + ", density " +
                   displayNumber(static_cast<float>(seen.density->number)) + "%";
        if (seen.meshType->item == MESH_TYPE_ADAPTIVE) {
            summary += ", max error " + displayNumber(static_cast<float>(seen.maxError->number)) + "%";
            const DensityLimitSeen limit = densityLimitSeen(run.host, seen);
            if (!limit.note.empty()) summary += "; " + limit.note;
        }
    }
    return summary + holeFillSummary(run.host);
}

// An SRTM tile's name, archived or not, by its ending.
bool isSrtmTileName(const std::string& path) {
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* ending : {".hgt", ".hgt.zip", ".hgt.gz"}) {
        const std::string tail = ending;
        if (lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0) return true;
    }
    return false;
}

// A map without real-world sizes becomes an object 20 units on its longer
// side, which is easy to miss: say so, unless the user gave the sizes.
// An SRTM tile gets its sizes from a tile name in its file name: one without
// says what the sizes of such a tile are.
void noteMissingSizes(const CliOptions& options, const ImportRun& run) {
    const PanelSeen seen = panelSeen(run.host);
    if (!seen.variant || run.host.anyControl(answerRowOf("scale").label)) return;
    for (const PanelAnswer& answer : options.answers)
        if (answer.option == "--size-x" || answer.option == "--size-z") return;
    const char* tile = isSrtmTileName(options.input)
                           ? " (the name holds no tile name such as N45W122; a one-degree tile is 111132 m north-south, "
                             "--size-z, and 111320 x cos(latitude) m east-west, --size-x)"
                           : "";
    std::fprintf(stderr,
                 "terravane: %s: no real-world sizes: the object is 20 units on its longer side; give "
                 "--size-x/--size-z to scale it%s\n",
                 options.input.c_str(), tile);
}

// ESRI grids take their cell size in the unit of a projected .prj beside
// them, feet among them; their heights carry no unit at all, and the module
// reads them as metres. A .prj in feet makes heights in feet likely: say so
// once, since nothing else would.
void noteHeightsOfAPrjInFeet(const CliOptions& options) {
    const std::string& input = options.input;
    if (input.size() < 4) return;
    std::string ending = input.substr(input.size() - 4);
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ending != ".asc" && ending != ".flt" && ending != ".bil" && ending != ".txt") return;
    FILE* prj = std::fopen((input.substr(0, input.size() - 4) + ".prj").c_str(), "rb");
    if (!prj) return;
    char text[4096];
    const size_t length = std::fread(text, 1, sizeof text - 1, prj);
    std::fclose(prj);
    std::string wkt(text, length);
    for (char& c : wkt) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const size_t start = wkt.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || (wkt.compare(start, 6, "PROJCS") != 0 && wkt.compare(start, 8, "LOCAL_CS") != 0))
        return;
    // The system's own unit is its last UNIT; a GEOGCS inside names degrees.
    const size_t unit = wkt.rfind("UNIT[");
    if (unit == std::string::npos) return;
    const std::string name = wkt.substr(unit, wkt.find(']', unit) - unit);
    if (name.find("FOOT") == std::string::npos && name.find("FEET") == std::string::npos) return;
    std::fprintf(stderr, "terravane: %s: heights taken as metres; the .prj gives no vertical unit\n", input.c_str());
}

// ---- image import -------------------------------------------------------------------

const char* pixelTypeName(int pixelType) {
    switch (pixelType) {
        case LWIMTYP_GREY8: return "grey 8-bit";
        case LWIMTYP_GREYFP: return "grey float";
        case LWIMTYP_RGBFP: return "RGB float";
        case LWIMTYP_RGBA32: return "RGBA 8-bit";
    }
    return "unknown pixels";
}

void jsonImageFields(JsonText* json, const HostModel& host) {
    if (host.begun) jsonInteger(json, "pixelType", host.pixelType); else jsonNull(json, "pixelType");
    if (host.sized) {
        jsonInteger(json, "width", host.width);
        jsonInteger(json, "height", host.height);
    } else {
        jsonNull(json, "width");
        jsonNull(json, "height");
    }
    jsonInteger(json, "lines", static_cast<long long>(host.lineOrder.size()));
    // The hole fill read back, as the object's chosen values; null without the popup.
    const HostControl* fill = reportedControl(host, "fill");
    if (fill && fill->readBack) jsonInteger(json, "fill", fill->item); else jsonNull(json, "fill");
    jsonMonitor(json, host);
}

// ---- what the mesh file carries ------------------------------------------------------

int takesTexture(const MeshFileFormatInfo& row) { return row.takesTexture; }

// A picture to drape is checked before the module is loaded: a format that
// cannot carry it, a missing file and one that is no PNG or JPEG are usage
// errors, as a wrong ending is.
int prepareTexture(const CliOptions& options, const std::string& output, MeshFileFormat format, MeshTexture* texture,
                   std::string* reason) {
    if (options.texture.empty()) return 1;
    if (!meshFileFormatInfo(format)->takesTexture) {
        *reason = "--texture: " + output + " cannot carry a picture; use " + meshFileEndings(takesTexture);
        return 0;
    }
    std::string why;
    if (!readMeshTexture(options.texture, output, texture, &why)) {
        *reason = "--texture " + options.texture + ": " + why;
        return 0;
    }
    return 1;
}

// The UV map as the file carries it: only when the host received one for
// every point and the format has room for it.
int writtenWithUvMap(const MeshView& written, MeshFileFormat format) {
    return written.uvs && meshFileFormatInfo(format)->carriesColumns;
}

void jsonMeshExtras(JsonText* json, const ImportRun& run, const MeshView& written, MeshFileFormat format) {
    if (run.status != EXIT_DONE) {
        jsonNull(json, "uvMap");
        jsonNull(json, "texture");
        return;
    }
    jsonBool(json, "uvMap", writtenWithUvMap(written, format));
    if (written.texture) jsonString(json, "texture", written.texture->picture); else jsonNull(json, "texture");
}

// "; UV map, texture ortho.png" after the summary, when the file has them.
std::string meshExtrasSummary(const MeshView& written, MeshFileFormat format) {
    std::string extras;
    if (writtenWithUvMap(written, format)) extras += "UV map";
    if (written.texture) extras += (extras.empty() ? "" : ", ") + std::string("texture ") + written.texture->picture;
    return extras.empty() ? "" : "; " + extras;
}

// A write that failed after Ctrl-C was stopped by it: a cancelled run, not
// an output error.
void noteWriteFailure(ImportRun* run, const std::string& why) {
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
    run->status = received ? EXIT_FAILED : EXIT_USAGE;
    run->reason = received ? "the module handed over a mesh whose " + which : "output " + run->output + ": its " + which;
    return 0;
}

}  // namespace

// Ctrl-C after the module finished still means "stop": nothing is written.
void honourLateInterrupt(ImportRun* run) {
    if (run->status != EXIT_DONE || !interrupted()) return;
    run->status = EXIT_CANCELLED;
    run->reason = "interrupted before the output was written";
}

void printVersion(FILE* out) {
    std::fprintf(out, "terravane %s\n", TERRAVANE_VERSION);
    static_assert(HOST_GENERATION_COUNT == 2, "the line below counts the generations in words");
    std::fprintf(out, "plays the 3D host of two generations, each with its own module:\n");
    for (const HostGeneration& generation : HOST_GENERATIONS)
        std::fprintf(out, "  --generation %d  %s  (object import version %d, \"%s\"%s)\n", generation.year,
                     moduleFileName(generation.year).c_str(), generation.objectImportVersion,
                     generation.panelServices, &generation == &NEWEST_HOST_GENERATION ? "; the default" : "");
    std::fprintf(out, "modules are looked for in:\n");
    for (const std::string& folder : moduleFolders()) std::fprintf(out, "  %s\n", folder.c_str());
}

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
    if (!prepareTexture(options, run.output, format, &texture, &textureProblem))
        return usageFailure(options, textureProblem);

    if (initModuleServer(options, "ObjectLoader", &run)) {
        callActivation(options, &run, 0);
        judgeOutcome(&run);
    }
    honourLateInterrupt(&run);
    const HostModel& host = run.host;
    SolidMesh shaped;
    MeshView mesh{};
    if (run.status == EXIT_DONE) {
        MeshView received{host.points.empty() ? nullptr : host.points[0].data(), host.points.size(),
                          host.polygons.empty() ? nullptr : host.polygons[0].data(), host.polygons.size(),
                          fileBaseName(options.input)};
        if (!host.uvs.empty() && host.uvs.size() == host.points.size()) received.uvs = host.uvs[0].data();
        if (!options.texture.empty()) received.texture = &texture;
        std::string why;
        if (!meshIsFinite(&run, received, 1)) {
            // reason set
        } else if (!shapeMeshForFile(received, format, options.shape, &shaped, &mesh, &why)) {
            run.status = EXIT_USAGE;
            run.reason = "output " + run.output + ": " + why;
        } else if (meshIsFinite(&run, mesh, 0)) {
            enterWritingPhase(&run.bar);
            if (!writeMeshFile(run.output, format, mesh, &why)) noteWriteFailure(&run, why);
        }
    }
    finishProgressBar(&run.bar, run.status);
    if (run.status == EXIT_DONE) {
        noteMissingSizes(options, run);
        noteHeightsOfAPrjInFeet(options);
    }
    JsonText json;
    jsonBegin(&json);
    jsonRunFields(&json, options, run);
    jsonObjectFields(&json, host);
    jsonMeshExtras(&json, run, mesh, format);
    jsonEnd(&json);
    return finishRun(options, run, json,
                     run.status == EXIT_DONE ? objectSummary(run, mesh) + meshExtrasSummary(mesh, format) : "");
}

int runImageCommand(const CliOptions& options) {
    ImportRun run{};
    run.hostVersion = options.hasHostVersion ? options.hostVersion
                                             : findHostGeneration(options.generation)->objectImportVersion;
    if (!options.output.empty()) {
        if (imageFileFormatFor(options.output) == IMAGE_FILE_NONE)
            return usageFailure(options, "output " + options.output + ": use .tif, .tiff, .png, .pfm or .pgm");
        if (isSameFile(options.output, options.input)) return usageFailure(options, "output would overwrite the input");
    }
    // The default name's ending waits for the pixel type: both are tried.
    const std::vector<std::string> outputs = options.output.empty()
        ? std::vector<std::string>{fileBaseName(options.input) + ".tif", fileBaseName(options.input) + ".png"}
        : std::vector<std::string>{options.output};
    for (const std::string& output : outputs) {
        std::string unwritable;
        if (!outputCanBeCreated(output, &unwritable)) return usageFailure(options, "output " + output + ": " + unwritable);
    }

    if (initModuleServer(options, "ImageLoader", &run)) {
        callActivation(options, &run, 1);
        judgeOutcome(&run);
    }
    honourLateInterrupt(&run);
    const HostModel& host = run.host;
    if (run.status == EXIT_DONE) {
        int floats = host.pixelType == LWIMTYP_GREYFP || host.pixelType == LWIMTYP_RGBFP;
        run.output = !options.output.empty() ? options.output : fileBaseName(options.input) + (floats ? ".tif" : ".png");
        std::string why = "would overwrite the input";
        ImageView image{host.pixelType, static_cast<uint32_t>(host.width), static_cast<uint32_t>(host.height),
                        host.pixels.data()};
        if (isSameFile(run.output, options.input)) {
            run.status = EXIT_USAGE;
            run.reason = "output " + run.output + ": " + why;
        } else {
            enterWritingPhase(&run.bar);
            if (!writeImageFile(run.output, imageFileFormatFor(run.output), image, &why)) noteWriteFailure(&run, why);
        }
    }
    finishProgressBar(&run.bar, run.status);
    JsonText json;
    jsonBegin(&json);
    jsonRunFields(&json, options, run);
    jsonImageFields(&json, host);
    jsonEnd(&json);
    std::string summary = run.output + ": " + std::to_string(host.width) + " x " + std::to_string(host.height) + ", " +
                          pixelTypeName(host.pixelType) + ", " + std::to_string(host.lineOrder.size()) + " lines" +
                          holeFillSummary(host);
    return finishRun(options, run, json, summary);
}
