// The command line of `terravane`:
//
//   terravane object INPUT [-o OUT] [panel answers] [host options]
//   terravane image  INPUT [-o OUT] [--as grey-float|grey-8bit|rgb-float|rgb-8bit] [--fill rim-mean|smooth]
//                    [host options]
//   terravane mosaic -o AREA.vrt INPUT...
//
// object and image take several inputs (one map of them all) and a window
// (--window WEST,SOUTH,EAST,NORTH or --window-pixels COL,ROW,WIDTH,HEIGHT),
// as mosaic does.
//
// Options may come in any order after the command, as "--name value" or
// "--name=value"; a later answer for the same control replaces an earlier one.
// Numbers are read the same in every locale.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "mosaic.h"
#include "panel_user.h"
#include "print_shape.h"

// An item of a choice control, by the word the command line gives it.
struct ItemName {
    const char* name;
    int item;
};

// What a careful panel accepts for a number. The module itself takes what it
// is given (a zero density becomes its minimum, a negative size a mirrored
// object), so the host refuses nonsense before the module is loaded.
enum AnswerRange {
    RANGE_ANY,
    RANGE_POSITIVE,        // above 0
    RANGE_PERCENT,         // 0 to 100
    RANGE_PERCENT_ABOVE_0, // above 0, at most 100
};

// A control of the module's panels that the host answers: the option that
// answers it, the labels it goes by, what it takes, and how the JSON summary
// reports it. The one list of the panels' labels on the host's side.
struct AnswerOption {
    const char* option;
    const char* label;
    const char* otherLabel;       // nullptr when the control has one label
    const ItemName* items;        // nullptr for a number
    size_t itemCount;
    AnswerRange range;            // numbers only
    const char* jsonKey;          // its key in the summary's "chosen" (object panel); nullptr: not listed
    int proposed;                 // listed in "proposed" too: the value the module set before the panel opened
};

extern const AnswerOption ANSWER_OPTIONS[];
extern const size_t ANSWER_OPTION_COUNT;


enum CliCommand {
    COMMAND_OBJECT,
    COMMAND_IMAGE,
    COMMAND_MOSAIC,
};

struct CliOptions {
    CliCommand command;
    std::string input;               // the map the module imports: the first input, or the virtual raster of them all
    std::vector<std::string> inputs; // every input, in the order given
    MapWindow window;                // --window or --window-pixels; kind NONE without one
    std::string output;              // "" for the default name
    int generation;                  // a year of hostabi/generations.h
    std::string modulePath;          // "" for Terravane_<generation>.p beside the executable
    int hasHostVersion;
    int hostVersion;                 // with hasHostVersion: the version passed to the activation
    int printPanel;
    int json;
    int cancel;
    std::vector<PanelAnswer> answers;
    int progressBar;                 // ProgressBarChoice
    std::vector<std::string> warnings;  // allowed, but probably not meant
    ShapeOptions shape;              // --solid, --fit, --exaggerate, --up
    std::string texture;             // --texture: a picture to drape over the mesh, "" for none
    int threads;                     // --threads N: the module's thread cap (TERRAVANE_THREADS); 0: unset
    int placeMap;                    // --place map: vertices in map coordinates (objects)
    int engine;                      // --engine: a GameEngine (images); ENGINE_NONE without one
    int engineSize;                  // --engine-size N: samples per side; 0: the engine's default for the map
};

enum GameEngine {
    ENGINE_NONE = 0,
    ENGINE_UNREAL = 1,
    ENGINE_UNITY = 2,
};

enum ProgressBarChoice {
    PROGRESS_BAR_AUTO = 0,  // drawn when standard error is a terminal
    PROGRESS_BAR_ON = 1,    // --progress
    PROGRESS_BAR_OFF = 2,   // --no-progress
};

enum {
    ARGUMENTS_BAD = 0,   // usage error, see the message
    ARGUMENTS_RUN = 1,
    ARGUMENTS_HELP = 2,  // --help: print the usage and stop
    ARGUMENTS_VERSION = 3,  // --version: print the version and stop
};

int parseArguments(int argc, char** argv, CliOptions* options, std::string* error);
void printUsage(FILE* out);
