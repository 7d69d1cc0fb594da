// What the command-line host knows of the map it imports: the core's
// description of it (elevation/describe.h), asked for once per run. The
// import itself goes through the module; the description only says where
// the map lies, in which system, which elevations its samples span and why
// a file is refused, so that the host can explain a run and say where its
// outputs are. The host reads no input format of its own: every note it
// prints about the input comes from here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "elevation/describe.h"
#include "json_text.h"

struct CliOptions;
struct HostModel;

struct InputMap {
    std::shared_ptr<MapDescription> map;  // nullptr until described, or without memory for it
};

// The header pass, and with samples the sample pass too (the elevation
// range an image's pixels stand for, the reason a bad file is refused).
InputMap describeInputMap(const std::string& path, int samples);

// The map's place: a north-up transform from its header (the cells' corners).
int inputIsPlaced(const InputMap& input);

// Whether the heights are real-world elevations: a map with real-world
// sizes has them too (the panel's scale applies to both).
int inputHasRealElevation(const InputMap& input);

// The reason the core refused the file, "" when it did not.
std::string inputRefusal(const InputMap& input);

// Whether the heights are taken as metres without the file saying so while
// its map unit is another length (a .prj in feet): then the heights are
// likely in that unit too.
int heightsOfAnotherUnitLikely(const InputMap& input);

// The notes an object import gets on standard error, each one line without
// the "terravane: INPUT: " that starts it: a map without real-world sizes
// (and for an SRTM tile whose name holds no tile name, what such a tile
// measures), heights whose unit nothing gives. Nothing when the user gave
// the sizes.
std::vector<std::string> objectInputNotes(const InputMap& input, const HostModel& host, const CliOptions& options);

// The coordinate system in a few words: "EPSG:32633", "a projected system
// given by its WKT", "no coordinate system".
std::string systemName(const InputMap& input);

// "map": the description as JSON (null when the input was not described).
void jsonInputMap(JsonText* json, const InputMap& input);
