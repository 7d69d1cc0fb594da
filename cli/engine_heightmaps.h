// Heightmaps for game engines (terravane image --engine unreal|unity): the
// grey float image the module hands over, resampled to a size the engine
// takes, as 16-bit levels 0..65535 of the map's elevation range, with the
// numbers to enter in the engine so that the terrain has the map's real
// sizes and heights.
//
// Unreal Engine's Landscape (Epic's "Landscape Technical Guide"): a 16-bit
// grey PNG, or .r16 (16-bit little-endian raw), of one of the recommended
// sizes per side, (components x quads + 1): 127, 253, 505, 1009, 2017, 4033,
// 8129. Scale X and Y are centimetres per sample; with Scale Z 100 the 16-bit
// range spans 512 m (-256 m at level 0, +256 m at 65535, 0 at 32768): a
// level is Z/128 cm. The image's top row is the map's northern edge.
//
// Unity's Terrain (TerrainData, "Import Raw"): 16-bit little-endian .raw of
// 2^n + 1 samples per side (33 to 4097), read into TerrainData's heights
// with the file's first row at the terrain's z = 0 edge (its back, the
// south when z points north) unless "Flip Vertically" is set: the .raw
// holds the southern row first. Terrain Width, Length and Height in metres,
// Height the elevation range; the terrain's y position puts its lowest
// point at its real elevation.
//
// Resampling is bilinear between sample centres, the map's corners on the
// heightmap's corners: bilinear never leaves the range of the samples it
// weighs, so levels 0 and 65535 stay the lowest and highest elevation and the
// scales below hold exactly; bicubic overshoots at cliffs (ringing beyond the
// range, clipped) and would shift both. Shrinking a map by more than half
// skips samples (no averaging): choose --engine-size at least half the map's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arguments.h"
#include "input_map.h"
#include "json_text.h"

struct EngineHeightmap {
    int engine;                  // GameEngine
    uint32_t size;               // samples per side
    std::vector<uint16_t> levels;  // size x size, row 0 first as the file holds it
    double lowElevation, highElevation;  // metres (or the file's units) of levels 0 and 65535
    double sizeXMetres, sizeZMetres;     // from the first to the last sample, west-east and north-south
    int hasRealSizes, hasRealElevation;
    // Unreal: what to enter in the Landscape's details.
    double scaleX, scaleY, scaleZ;       // centimetres per sample; Z: 100 = 512 m over the 16-bit range
    double locationZ;                    // centimetres: level 0 at the lowest elevation
    // Unity: the terrain's size and position.
    double terrainWidth, terrainLength, terrainHeight, positionY;  // metres
};

// The sizes the engine takes per side, smallest first.
const std::vector<uint32_t>& engineSizes(int engine);
// The default: the smallest size that holds the map's longer side, or the largest.
uint32_t defaultEngineSize(int engine, uint32_t width, uint32_t height);

// The output endings each engine takes, as a sentence; 1 when the ending fits.
std::string engineEndings(int engine);
int engineTakesEnding(int engine, const std::string& ending);

// Resamples the received grey float image (width x height floats 0..1, row 0
// the top) and works out the scales. 0 with the reason (a size the engine
// does not take, no elevation range known).
int makeEngineHeightmap(int engine, uint32_t size, const float* pixels, uint32_t width, uint32_t height,
                        const InputMap& input, EngineHeightmap* heightmap, std::string* reason);

// Writes the heightmap: a 16-bit grey PNG, or raw 16-bit little-endian
// samples (.r16, .raw). 0 with the reason.
int writeEngineHeightmap(const std::string& path, const EngineHeightmap& heightmap, std::string* reason);

// "Unreal Landscape: Scale X 3000, Y 3000, Z 19.53 (cm); Location Z 34400" ...
std::string engineSummary(const EngineHeightmap& heightmap);
void jsonEngine(JsonText* json, const EngineHeightmap* heightmap);

// Unreal reads a name holding "NNNNxNNNN" as a tile's coordinates: the warning, or "".
std::string engineNameWarning(int engine, const std::string& path);
