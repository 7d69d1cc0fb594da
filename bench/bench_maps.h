// Maps shared by the benchmark program and the mesh hash table: generated
// fractal terrain normalised to 0..1 (optionally quantised like an 8-bit grey
// map, whose terraces make large groups of equal errors), and maps read and
// conditioned from files exactly as an import reads them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "elevation/condition.h"
#include "elevation/formats.h"
#include "elevation/grid.h"
#include "base/memory.h"
#include "tools/built_grid.h"
#include "tools/terrain_generator.h"

// Fractal value noise with a full spectrum: the coarsest octave spans a
// quarter of the map's width, the finest about one cell. levels > 0
// quantises the normalised heights to that many levels.
inline std::vector<float> makeFractalMap(uint32_t width, uint32_t height, int levels, uint32_t seed = 2024) {
    TerrainRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.seed = seed;
    recipe.featureCells = static_cast<float>(width) / 4.0f;
    recipe.octaves = static_cast<int>(std::ceil(std::log2(recipe.featureCells))) + 1;
    std::vector<float> samples = generateTerrain(recipe);
    auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    float min = *low, range = *high - *low;
    for (float& s : samples) {
        s = (s - min) / range;
        if (levels > 0) s = std::floor(s * static_cast<float>(levels - 1) + 0.5f) / static_cast<float>(levels - 1);
    }
    return samples;
}


// Reads and conditions a map file as the object import does (normalised,
// holes filled from their rims). Answers 0 when the file cannot be read.
inline int loadMapFile(const std::string& path, ElevationGrid* grid) {
    initElevationGrid(grid);
    if (!readElevationHeader(path.c_str(), grid) || !readElevationSamples(path.c_str(), grid)) {
        releaseElevationGrid(grid);
        return 0;
    }
    normalizeSamples(grid);
    fillHoles(grid, FILL_RIM_MEAN, 0.0);
    return 1;
}
