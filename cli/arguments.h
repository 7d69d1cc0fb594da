// The command line of `terravane`:
//
//   terravane object INPUT [-o OUT] [panel answers] [host options]
//   terravane image  INPUT [-o OUT] [--as grey-float|grey-8bit|rgb-float|rgb-8bit] [--fill rim-mean|smooth]
//                    [host options]
//
// Options may come in any order after the command, as "--name value" or
// "--name=value"; a later answer for the same control replaces an earlier one.
// Numbers are read the same in every locale.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "panel_user.h"
#include "print_shape.h"

enum CliCommand {
    COMMAND_OBJECT,
    COMMAND_IMAGE,
};

struct CliOptions {
    CliCommand command;
    std::string input;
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
