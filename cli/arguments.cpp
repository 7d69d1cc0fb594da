// Command-line parsing for `terravane`. See arguments.h.
#include "arguments.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "hostabi/generations.h"
#include "image_writers.h"
#include "object_writers.h"

namespace {

// The items of the module's choice controls, in the order it lists them.
const ItemName SCALE_ITEMS[] = {{"fixed", 0}, {"1/10", 1}, {"1/100", 2}, {"1/1000", 3}, {"1/10000", 4}};
// parseAnswer uses -1 for "no such item", so the numbers in these tables must not be negative.
const ItemName MESH_TYPE_ITEMS[] = {{"grid-point", 0}, {"grid-bilinear", 1}, {"smart-split", 2}, {"adaptive", 3}};
// Item 0, grey-float, is the one value of --as that parseArguments accepts beside --engine;
// renumbering this table means changing that test too.
const ItemName IMPORT_AS_ITEMS[] = {{"grey-float", 0}, {"grey-8bit", 1}, {"rgb-float", 2}, {"rgb-8bit", 3}};
// Both panels show "Fill holes" only for a map with missing samples; only
// the object panel offers "Leave open".
const ItemName FILL_ITEMS[] = {{"rim-mean", 0}, {"smooth", 1}, {"open", 2}};
// Both panels show "Terraces" only for a map whose step is known from its format.
const ItemName TERRACES_ITEMS[] = {{"keep", 0}, {"smooth", 1}};

// The host generations terravane can play, oldest first: "2018 or 2020".
std::string generationYears(const char* separator) {
    // The separator is added only when a year is already there, so none leads or trails: with "|"
    // two generations read "2018\|2020".
    std::string years;
    for (const HostGeneration& generation : HOST_GENERATIONS) {
        if (!years.empty()) years += separator;
        years += std::to_string(generation.year);
    }
    return years;
}

}  // namespace

// One row for each panel answer the command line can give. isValueOption, parseAnswer and the
// usage text all work from these rows. A null item list makes the answer a number, checked against
// the row's range; a row with items is matched by name and its range is not looked at. The item
// count is written by hand and must not exceed the length of the item array, or the loops over it
// read past its end.
const AnswerOption ANSWER_OPTIONS[] = {
    {"--size-x", "Size X", nullptr, nullptr, 0, RANGE_POSITIVE, "sizeX", 1},
    {"--size-z", "Size Z", nullptr, nullptr, 0, RANGE_POSITIVE, "sizeZ", 1},
    {"--min-elevation", "Minimum Elevation", nullptr, nullptr, 0, RANGE_ANY, "minElevation", 1},
    {"--max-elevation", "Maximum Elevation", nullptr, nullptr, 0, RANGE_ANY, "maxElevation", 1},
    {"--scale", "Scale", "Vertical scale", SCALE_ITEMS, 5, RANGE_ANY, "scale", 0},
    {"--mesh-type", "Mesh type", nullptr, MESH_TYPE_ITEMS, 4, RANGE_ANY, "meshType", 1},
    {"--max-error", "Max error for Adaptive", nullptr, nullptr, 0, RANGE_PERCENT, "maxErrorPercent", 1},
    {"--density", "Mesh density", nullptr, nullptr, 0, RANGE_PERCENT_ABOVE_0, "densityPercent", 1},
    {"--as", "Import As", nullptr, IMPORT_AS_ITEMS, 4, RANGE_ANY, nullptr, 0},
    // Shown for maps with missing samples only.
    {"--fill", "Fill holes", nullptr, FILL_ITEMS, 3, RANGE_ANY, "fill", 0},
    // Shown for maps with a known quantisation step only.
    {"--terraces", "Terraces", nullptr, TERRACES_ITEMS, 2, RANGE_ANY, "terraces", 0},
};
const size_t ANSWER_OPTION_COUNT = sizeof ANSWER_OPTIONS / sizeof ANSWER_OPTIONS[0];

namespace {

// "" when the value is in range, else what the range is.
const char* outOfRange(AnswerRange range, double value) {
    // The two percentages differ only at zero: --max-error 0 passes, --density 0 is refused.
    switch (range) {
        case RANGE_ANY: return "";
        case RANGE_POSITIVE: return value > 0.0 ? "" : "a number above 0";
        case RANGE_PERCENT: return value >= 0.0 && value <= 100.0 ? "" : "a percentage from 0 to 100";
        case RANGE_PERCENT_ABOVE_0:
            return value > 0.0 && value <= 100.0 ? "" : "a percentage above 0 and at most 100";
    }
    // Reached only for a value that is none of the cases above; it counts as unbounded.
    return "";
}

// A whole-text finite number; from_chars takes no leading '+', so skip one.
int parseNumber(const std::string& text, double* value) {
    // from_chars stops at the first character it cannot use, so comparing end.ptr with last is
    // what refuses "12abc", and the error code refuses empty text and overflow such as "1e999". It
    // does accept "inf" and "nan", hence isfinite. That test stands last because a failed
    // conversion leaves *value unwritten, and parseShapeOption passes a variable that has no value
    // yet.
    const char* first = text.c_str();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    std::from_chars_result end = std::from_chars(first, last, *value);
    return end.ec == std::errc() && end.ptr == last && first != last && std::isfinite(*value);
}

// Decimal whole numbers only: "1e6" and "5.0" leave text behind the digits and are refused, and a
// number too large for the type fails instead of wrapping. The result is 1 or 0.
int parseLongInteger(const std::string& text, long long* value) {
    const char* first = text.c_str();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    std::from_chars_result end = std::from_chars(first, last, *value);
    return end.ec == std::errc() && end.ptr == last && first != last;
}

// The same rules as parseLongInteger, for an int. After a failure *value may still have changed:
// "12x" stores 12 and returns 0. The callers write straight into the options, which is acceptable
// because such a failure ends the whole parse.
int parseInteger(const std::string& text, int* value) {
    const char* first = text.c_str();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    std::from_chars_result end = std::from_chars(first, last, *value);
    return end.ec == std::errc() && end.ptr == last && first != last;
}

// The accepted names for an error message, joined as in "keep\|smooth".
std::string itemList(const AnswerOption& option) {
    std::string list;
    for (size_t i = 0; i < option.itemCount; ++i) list += (i ? "|" : "") + std::string(option.items[i].name);
    return list;
}

// Turns one option's text into a PanelAnswer and stores it in options->answers. Item names must
// match exactly, including case. Numbers are checked in three steps, each with its own message:
// that the text is a finite number, that it lies in the row's range, and that it still fits a
// float. Returns 1 when stored, or 0 with *error set and the answers unchanged.
int parseAnswer(const AnswerOption& option, const std::string& value, CliOptions* options, std::string* error) {
    PanelAnswer answer{option.option, {option.label}, ANSWER_NUMBER, 0.0, 0};
    if (option.otherLabel) answer.labels.push_back(option.otherLabel);
    if (option.items) {
        answer.kind = ANSWER_ITEM;
        answer.item = -1;
        for (size_t i = 0; i < option.itemCount; ++i)
            if (value == option.items[i].name) answer.item = option.items[i].item;
        if (answer.item < 0) {
            *error = std::string(option.option) + " takes " + itemList(option) + ", not \"" + value + "\"";
            return 0;
        }
    } else if (!parseNumber(value, &answer.number)) {
        *error = std::string(option.option) + " takes a number, not \"" + value + "\"";
        return 0;
    } else if (*outOfRange(option.range, answer.number)) {
        *error = std::string(option.option) + " takes " + outOfRange(option.range, answer.number) + ", not " + value;
        return 0;
    } else if (!std::isfinite(static_cast<float>(answer.number))) {
        // The panel's controls and the module's points are single precision.
        *error = std::string(option.option) + " takes a number of at most 3.40282e+38 in size, not " + value;
        return 0;
    }
    // A repeated option replaces its earlier answer in place, so the last one wins: --size-x 5
    // --size-x 7 leaves a single answer of 7. The checks made after parsing therefore see only the
    // final values.
    for (PanelAnswer& given : options->answers) {
        if (given.option == answer.option) {
            given = answer;
            return 1;
        }
    }
    options->answers.push_back(answer);
    return 1;
}

// The host's own options that take a value; the panel answers are in
// ANSWER_OPTIONS.
const char* const HOST_VALUE_OPTIONS[] = {"-o",    "--output", "--generation", "--module",
                                           "--host-version", "--solid", "--fit", "--exaggerate", "--up",
                                           "--texture", "--threads", "--triangles", "--window", "--window-pixels",
                                           "--place", "--engine", "--engine-size"};

// Asked before a value is taken, so that an unknown option is reported as unknown and does not
// swallow the next word. A new host option that takes a value needs both an entry in
// HOST_VALUE_OPTIONS and a branch in parseValueOption.
int isValueOption(const std::string& name) {
    for (const char* option : HOST_VALUE_OPTIONS)
        if (name == option) return 1;
    for (const AnswerOption& option : ANSWER_OPTIONS)
        if (name == option.option) return 1;
    return 0;
}

// Null when the option was not given, which callers must tell apart from a given zero. The pointer
// leads into options->answers, so adding an answer can invalidate it.
const PanelAnswer* givenAnswer(const CliOptions* options, const char* option) {
    for (const PanelAnswer& answer : options->answers)
        if (answer.option == option) return &answer;
    return nullptr;
}

// Heights run from the minimum to the maximum elevation: their span must be
// a float too, or every height between is infinite.
int checkElevationSpan(const CliOptions* options, std::string* error) {
    // With only one of the two given there is no span to check here, and the test passes. Each
    // bound has already been found to fit a float, but their difference may not: -3e38 and 3e38
    // are 6e38 apart, above the largest float of about 3.4e38, so the subtraction gives infinity.
    const PanelAnswer* low = givenAnswer(options, "--min-elevation");
    const PanelAnswer* high = givenAnswer(options, "--max-elevation");
    if (!low || !high || std::isfinite(static_cast<float>(high->number) - static_cast<float>(low->number))) return 1;
    *error = "--min-elevation and --max-elevation are too far apart for single precision";
    return 0;
}

// Answers that are allowed but probably not meant.
void noteDoubtfulAnswers(CliOptions* options) {
    // Equal elevations bring no warning, and a warning does not stop the import.
    const PanelAnswer* low = givenAnswer(options, "--min-elevation");
    const PanelAnswer* high = givenAnswer(options, "--max-elevation");
    if (low && high && low->number > high->number)
        options->warnings.push_back("--min-elevation is above --max-elevation: the terrain will be upside down");
}

// What the host makes of an object's mesh before writing it: --solid DEPTH,
// --fit MM, --exaggerate F (each above 0), --up z|y.
int parseShapeOption(const std::string& name, const std::string& value, CliOptions* options, std::string* error) {
    ShapeOptions* shape = &options->shape;
    // The command is known before any option is read, so this test works wherever the option
    // stands on the line.
    if (options->command != COMMAND_OBJECT) {
        *error = name + " shapes object imports only";
        return 0;
    }
    // --up is dealt with first because its value is a word; the three options after it share one
    // number check.
    if (name == "--up") {
        if (value != "z" && value != "y") {
            *error = "--up takes z or y, not \"" + value + "\"";
            return 0;
        }
        // hasUp tells a chosen axis from no choice, in which case the default depends on the file
        // format (see meshUpDefaults).
        shape->hasUp = 1;
        shape->up = value == "z" ? MESH_UP_Z : MESH_UP_Y;
        return 1;
    }
    double number;
    // Zero and infinity are tested on the float, not the double: 1e-50 is above 0 as a double but
    // becomes 0 as a float, and 1e39 becomes infinite. Both are refused here.
    if (!parseNumber(value, &number) || !(static_cast<float>(number) > 0.0f) ||
        !std::isfinite(static_cast<float>(number))) {
        *error = name + " takes a number above 0, not \"" + value + "\"";
        return 0;
    }
    if (name == "--solid") {
        shape->hasSolid = 1;
        shape->solidDepth = static_cast<float>(number);
    } else if (name == "--fit") {
        shape->hasFit = 1;
        shape->fitMillimetres = number;
    } else {
        // Only --exaggerate is left at this point. It has no "has" flag, so without the option the
        // factor stays what shapeOptionsNone gave it.
        shape->exaggeration = number;
    }
    return 1;
}

// --triangles N answers the density control, with the percent that gives N
// triangles of the full grid's count the panel shows (panel_user.h).
int parseTriangles(const std::string& value, CliOptions* options, std::string* error) {
    if (options->command != COMMAND_OBJECT) {
        *error = "--triangles sets the density of object imports only";
        return 0;
    }
    // A long long is read so that counts beyond the range of an int are still accepted.
    long long triangles = 0;
    // 2 triangles is the smallest mesh the module builds.
    if (!parseLongInteger(value, &triangles) || triangles < 2) {
        *error = "--triangles takes a whole number from 2, not \"" + value + "\"";
        return 0;
    }
    // The label comes from the --density row, so both options address the same panel control. The
    // kind ANSWER_TRIANGLES marks the number as a count and not a percentage, and the separate
    // option name lets parseArguments notice when both were given.
    for (const AnswerOption& row : ANSWER_OPTIONS) {
        if (std::strcmp(row.option, "--density") != 0) continue;
        PanelAnswer answer{"--triangles", {row.label}, ANSWER_TRIANGLES, static_cast<double>(triangles), 0};
        // As in parseAnswer, a repeated --triangles replaces the earlier one; it is appended only
        // if none was there.
        for (PanelAnswer& given : options->answers)
            if (given.option == answer.option) given = answer;
        if (!givenAnswer(options, "--triangles")) options->answers.push_back(answer);
    }
    return 1;
}

// Options that take a value; answers are looked up in ANSWER_OPTIONS.
int parseValueOption(const std::string& name, const std::string& value, CliOptions* options, std::string* error) {
    // Handles one option whose name isValueOption has accepted. Returns 1 when the value is taken,
    // or 0 with *error set. Rules that involve two options are left to parseArguments, because the
    // other option may still follow.
    if (name == "--solid" || name == "--fit" || name == "--exaggerate" || name == "--up")
        return parseShapeOption(name, value, options, error);
    if (name == "-o" || name == "--output") {
        options->output = value;
        return 1;
    }
    // A second window is refused in either form, where most other options let the last one win.
    // The test relies on parseMapWindow setting the window's kind.
    if (name == "--window" || name == "--window-pixels") {
        if (options->window.kind != MapWindow::NONE) {
            *error = "give one window: --window or --window-pixels";
            return 0;
        }
        return parseMapWindow(value, name == "--window" ? MapWindow::MAP : MapWindow::PIXELS, &options->window, error);
    }
    if (name == "--texture") {
        if (options->command != COMMAND_OBJECT) {
            *error = "--texture drapes a picture over object imports only";
            return 0;
        }
        options->texture = value;
        return 1;
    }
    // The value is compared as text with each known year, so "+2020" is refused although the
    // number options take a leading plus.
    if (name == "--generation") {
        for (const HostGeneration& generation : HOST_GENERATIONS)
            if (value == std::to_string(generation.year)) {
                options->generation = generation.year;
                return 1;
            }
        *error = "--generation takes " + generationYears(" or ") + ", not \"" + value + "\"";
        return 0;
    }
    if (name == "--module") {
        options->modulePath = value;
        return 1;
    }
    if (name == "--threads") {
        if (!parseInteger(value, &options->threads) || options->threads < 1) {
            *error = "--threads takes a whole number from 1, not \"" + value + "\"";
            return 0;
        }
        return 1;
    }
    if (name == "--triangles") return parseTriangles(value, options, error);
    if (name == "--place") {
        if (options->command != COMMAND_OBJECT) {
            *error = "--place places the vertices of object imports only";
            return 0;
        }
        // Both spellings of centre clear placeMap, so a later --place centre undoes an earlier
        // --place map.
        if (value != "map" && value != "centre" && value != "center") {
            *error = "--place takes map or centre, not \"" + value + "\"";
            return 0;
        }
        options->placeMap = value == "map";
        return 1;
    }
    // --engine-size is accepted here without --engine, since the two may come in either order;
    // parseArguments checks the pair at the end.
    if (name == "--engine" || name == "--engine-size") {
        if (options->command != COMMAND_IMAGE) {
            *error = name + " writes heightmaps of image imports only";
            return 0;
        }
        if (name == "--engine") {
            if (value != "unreal" && value != "unity") {
                *error = "--engine takes unreal or unity, not \"" + value + "\"";
                return 0;
            }
            options->engine = value == "unreal" ? ENGINE_UNREAL : ENGINE_UNITY;
            return 1;
        }
        // A given size is at least 2, which leaves 0 free to mean "not given" in parseArguments.
        if (!parseInteger(value, &options->engineSize) || options->engineSize < 2) {
            *error = "--engine-size takes a whole number of samples, not \"" + value + "\"";
            return 0;
        }
        return 1;
    }
    if (name == "--host-version") {
        // Any integer is allowed, zero and negative ones too, so no value could stand for "not
        // given"; hasHostVersion records that instead.
        if (!parseInteger(value, &options->hostVersion)) {
            *error = "--host-version takes an integer, not \"" + value + "\"";
            return 0;
        }
        options->hasHostVersion = 1;
        return 1;
    }
    // Whatever is not a host option must be a panel answer.
    for (const AnswerOption& option : ANSWER_OPTIONS)
        if (name == option.option) return parseAnswer(option, value, options, error);
    *error = "unknown option " + name;
    return 0;
}

// Sets the option that belongs to a flag and returns the value just stored, so a result of 0 means
// "not a flag". PROGRESS_BAR_ON and PROGRESS_BAR_OFF must therefore stay nonzero, or their flags
// would be reported as unknown options. The whole word is compared: "--json=1" is no flag.
int isFlag(const std::string& name, CliOptions* options) {
    if (name == "--print-panel") return options->printPanel = 1;
    if (name == "--json") return options->json = 1;
    if (name == "--cancel") return options->cancel = 1;
    if (name == "--progress") return options->progressBar = PROGRESS_BAR_ON;
    if (name == "--no-progress") return options->progressBar = PROGRESS_BAR_OFF;
    return 0;
}

}  // namespace

// Fills *options from the command line in three stages: reset everything and read the command,
// walk the remaining words, then check the options against each other. Returns ARGUMENTS_RUN,
// ARGUMENTS_HELP, ARGUMENTS_VERSION, or ARGUMENTS_BAD with *error set. Unless the result is
// ARGUMENTS_RUN, the options may be only partly filled.
int parseArguments(int argc, char** argv, CliOptions* options, std::string* error) {
    *options = CliOptions{COMMAND_OBJECT, "", {}, MapWindow{MapWindow::NONE, 0, 0, 0, 0}, "", NEWEST_HOST_GENERATION.year, "", 0, 0, 0, 0, 0, {}, PROGRESS_BAR_AUTO, {}, shapeOptionsNone(), "", 0, 0, ENGINE_NONE, 0};
    // Help and version are looked for before the command, because here they stand in its place.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return ARGUMENTS_HELP;
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) return ARGUMENTS_VERSION;
    if (argc < 2) {
        *error = "no command (object, image or mosaic)";
        return ARGUMENTS_BAD;
    }
    std::string command = argv[1];
    if (command != "object" && command != "image" && command != "mosaic") {
        *error = "unknown command \"" + command + "\" (object, image or mosaic)";
        return ARGUMENTS_BAD;
    }
    // This has to be set before the loop: the option parsers consult it to refuse options that do
    // not suit the command.
    options->command = command == "object" ? COMMAND_OBJECT : command == "image" ? COMMAND_IMAGE : COMMAND_MOSAIC;
    int haveInput = 0;
    for (int i = 2; i < argc; ++i) {
        std::string word = argv[i];
        // Help wins as soon as it is reached, even with no input given, but a bad option earlier
        // on the line is reported first.
        if (word == "--help" || word == "-h") return ARGUMENTS_HELP;
        // Inputs and options may be mixed in any order. A lone "-" and an empty word count as
        // inputs. A file whose name starts with a dash must be written with a path, such as
        // ./-a.tif.
        if (word.empty() || word[0] != '-' || word == "-") {
            // Several inputs are imported as one map of them all.
            if (!haveInput) options->input = word;
            // inputs holds every name, including the first, which input also keeps.
            options->inputs.push_back(word);
            haveInput = 1;
            continue;
        }
        if (word == "--version") return ARGUMENTS_VERSION;
        if (isFlag(word, options)) continue;
        std::string name = word, value;
        // Only options with two dashes are split, at the first equals sign: "--output=a=b.obj"
        // gives --output the value "a=b.obj", while "-o=x" stays whole and is unknown.
        size_t equals = word.find('=');
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) name = word.substr(0, equals);
        if (!isValueOption(name)) {
            *error = "unknown option " + name;
            return ARGUMENTS_BAD;
        }
        // The name differs from the word only after a split. "--module=" therefore gives an empty
        // value, not a missing one.
        if (name != word) {
            value = word.substr(equals + 1);
        } else if (i + 1 < argc) {
            // The next word is taken whatever it looks like, which is what lets "--min-elevation
            // -12" work. Stepping i past it keeps the value from being read again as an input or
            // an option.
            value = argv[++i];
        } else {
            *error = word + " needs a value";
            return ARGUMENTS_BAD;
        }
        if (!parseValueOption(name, value, options, error)) return ARGUMENTS_BAD;
    }
    if (!haveInput) {
        *error = "no input file";
        return ARGUMENTS_BAD;
    }
    // From here on the checks compare options with each other, so they wait until the whole line
    // has been read.
    if (!checkElevationSpan(options, error)) return ARGUMENTS_BAD;
    if (givenAnswer(options, "--triangles") && givenAnswer(options, "--density")) {
        *error = "--triangles and --density both set the mesh density: give one";
        return ARGUMENTS_BAD;
    }
    if (options->engine != ENGINE_NONE) {
        const PanelAnswer* as = givenAnswer(options, "--as");
        // Leaving --as out is fine; if given, it must be item 0 of IMPORT_AS_ITEMS.
        if (as && as->item != 0) {
            *error = "--engine resamples the grey float import: leave --as out (or give grey-float)";
            return ARGUMENTS_BAD;
        }
    } else if (options->engineSize) {
        *error = "--engine-size needs --engine unreal or --engine unity";
        return ARGUMENTS_BAD;
    }
    // Last, so that warnings are added only for a command line that will run.
    noteDoubtfulAnswers(options);
    return ARGUMENTS_RUN;
}

namespace {

// The filter printUsage hands to meshFileEndings, so that the --texture line names the formats
// that can carry a picture.
int takesTexture(const MeshFileFormatInfo& row) { return row.takesTexture; }

// The object output's endings, "OUT.obj|.ply|...", and the formats' own up
// axes, "z for .stl, y for .obj, ...", from the table of mesh formats.
std::string meshEndingChoice() {
    // The text is still exactly "OUT" only before the first ending, which is how the loop knows to
    // leave out the bar: .obj and .ply give "OUT.obj\|.ply".
    std::string choice = "OUT";
    for (const MeshFileFormatInfo& row : meshFileFormats()) choice += (choice == "OUT" ? "" : "|") + std::string(row.ending);
    return choice;
}

// "--fill rim-mean|smooth": an answer's option and its items, from the answer table.
std::string answerChoice(const char* option) {
    // An option without items comes back as its bare name, and so does one that is not in the
    // table.
    for (size_t i = 0; i < ANSWER_OPTION_COUNT; ++i) {
        const AnswerOption& row = ANSWER_OPTIONS[i];
        if (std::strcmp(row.option, option) != 0) continue;
        std::string text = option;
        for (size_t k = 0; k < row.itemCount; ++k) text += (k == 0 ? " " : "|") + std::string(row.items[k].name);
        return text;
    }
    return option;
}

// An option and its explanation's lines, the lines in the usage's column
// (the option on a line of its own when it is too long for its column).
void printOption(FILE* out, const std::string& option, const char* lines) {
    // Two spaces, 22 for the option and two more put the explanation at column 26, hence COLUMN +
    // 4 on the lines that follow. "--terraces keep\|smooth" is exactly 22 characters and fits;
    // "--fill rim-mean\|smooth\|open" has 27 and gets a line of its own.
    constexpr int COLUMN = 22;
    if (option.size() <= COLUMN) std::fprintf(out, "  %-*s  ", COLUMN, option.c_str());
    else std::fprintf(out, "  %s\n%*s", option.c_str(), COLUMN + 4, "");
    // Each line break is followed by the indent, so the text must not end in one: the last line is
    // closed after the loop.
    for (const char* at = lines; *at; ++at) {
        std::fputc(*at, out);
        if (*at == '\n') std::fprintf(out, "%*s", COLUMN + 4, "");
    }
    std::fputc('\n', out);
}

std::string meshUpDefaults() {
    std::string z, y;
    for (const MeshFileFormatInfo& row : meshFileFormats()) {
        // A reference, so the ending is appended to z or y itself. A format whose axis is not
        // MESH_UP_Z is listed under y.
        std::string& list = row.up == MESH_UP_Z ? z : y;
        list += (list.empty() ? "" : " ") + std::string(row.ending);
    }
    return "z for " + z + ", y for " + y;
}

}  // namespace

// Item names, file endings, generations and default axes are read from the tables, so they follow
// a change there. The rest is literal text: a new host option, or a new answer without items, has
// to be added here by hand.
void printUsage(FILE* out) {
    std::fprintf(out,
                 "usage: terravane --version\n"
                 "       terravane object INPUT [-o %s] [panel answers] [host options]\n",
                 meshEndingChoice().c_str());
    std::fprintf(out, "       terravane image  INPUT [-o OUT%s] [%s]\n", imageFileEndings("|").c_str(),
                 answerChoice("--as").c_str());
    std::fprintf(out, "                              [%s] [%s] [host options]\n", answerChoice("--fill").c_str(),
                 answerChoice("--terraces").c_str());
    std::fputs(
        "       terravane mosaic -o AREA.vrt INPUT...\n"
        "several inputs (object, image, mosaic): one map of them all, as a GDAL virtual raster; they must share\n"
        "one coordinate system, cell size and grid\n"
        "windows (object, image, mosaic), as gdal_translate -projwin and -srcwin cut them:\n"
        "  --window WEST,SOUTH,EAST,NORTH      in the map's own coordinates (degrees, or its unit)\n"
        "  --window-pixels COL,ROW,WIDTH,HEIGHT  in cells from the north-west corner\n"
        "panel answers (unset: the module's proposal):\n"
        "  --size-x N  --size-z N  --min-elevation N  --max-elevation N\n",
        out);
    std::fprintf(out, "  %s\n  %s\n", answerChoice("--scale").c_str(), answerChoice("--mesh-type").c_str());
    std::fputs(
        "  --max-error PERCENT (0..100)  --density PERCENT (above 0, at most 100)\n"
        "  --triangles N           the density that gives N triangles (N from 2), from the panel's count of\n"
        "                          a full grid's triangles; an adaptive mesh may stop earlier at its max error\n",
        out);
    printOption(out, answerChoice("--fill"),
                "how missing samples are filled (the panel offers it only for maps with\n"
                "missing samples): each hole at the mean of the samples around it (the\n"
                "default), or smoothly joined to them; objects only: open, no triangle\n"
                "over a missing sample");
    printOption(out, answerChoice("--terraces"),
                "maps stored in steps (whole metres, grey levels; the panel offers it only\n"
                "when the format tells the step): the samples as stored (the default), or\n"
                "smoothed with each sample moved at most half a step");
    std::fputs(
        "printing (objects; in this order):\n"
        "  --exaggerate F          multiply heights by F about the lowest point\n"
        "  --fit MM                scale the model so that its longest horizontal side is MM (millimetres)\n"
        "  --solid DEPTH           close the surface into a solid: walls down to a flat base DEPTH (output\n"
        "                          units) below the lowest point\n",
        out);
    std::fprintf(out, "  --up z|y                the file's up axis (default: %s)\n", meshUpDefaults().c_str());
    std::fprintf(out,
                 "  --texture PICTURE       drape a PNG or JPEG picture over the mesh with its UV map (%s)\n",
                 meshFileEndings(takesTexture).c_str());
    std::fputs(
        "where (objects; every mesh records its place: glTF extras.georeference, OBJ/PLY comments, NAME.prj):\n"
        "  --place centre|map      vertices centred on the map's middle (the default), or in map\n"
        "                          coordinates (projected maps with a place; .obj, .ply, .glb, .gltf)\n"
        "game engines (images):\n"
        "  --engine unreal|unity   a 16-bit heightmap of the engine's sizes (Unreal: .png or .r16; Unity:\n"
        "                          .raw), with the scales to enter\n"
        "  --engine-size N         samples per side (default: the smallest size that holds the map)\n",
        out);
    std::fputs("host options:\n", out);
    // With two four-digit years this is 22 characters, just the width of the column below; a
    // longer text would push its explanation to the right.
    const std::string generationOption = "--generation " + generationYears("|");
    std::fprintf(out, "  %-22s  act as a host of that generation (default %d)\n", generationOption.c_str(),
                 NEWEST_HOST_GENERATION.year);
    std::fputs(
        "  --module PATH           load this module instead of Terravane_<generation>.p beside terravane\n"
        "  --host-version N        pass this version to the activation\n"
        "  --threads N             let the module use at most N threads (TERRAVANE_THREADS; default: every\n"
        "                          processor); the files are the same for any N\n"
        "  --print-panel           show each panel on standard error\n"
        "  --json                  write one JSON summary to standard output\n"
        "  --cancel                answer the panel with Cancel\n"
        "  --progress, --no-progress  draw the progress bar on standard error, or not (default: only on\n"
        "                          a terminal); Ctrl-C aborts the import, a second Ctrl-C ends terravane\n"
        "exit status: 0 done, 1 usage or output error, 2 not recognised, 3 bad file, 4 cancelled,\n"
        "             5 import failed, 6 module refused\n",
        out);
}
