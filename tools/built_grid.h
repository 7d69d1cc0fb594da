// Grids built in memory, for the tests and the benchmarks: a record as a
// reader leaves it (samples row by row, row 0 first), without a file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "elevation/grid.h"
#include "base/memory.h"

// Initialises grid and gives it width x height samples copied from samples
// (entries past its end are 0). The caller releases the grid, also when this
// answers 0 (memory ran out).
inline int fillGrid(ElevationGrid* grid, uint32_t width, uint32_t height, const std::vector<float>& samples) {
    initElevationGrid(grid);
    if (!grid->raster) return 0;
    grid->width = width;
    grid->height = height;
    grid->sampleCount = width * height;
    grid->raster->samples = allocArray<float>(grid->sampleCount);
    if (!grid->raster->samples) return 0;
    // The allocation comes zero-filled: samples past the vector's end stay 0.
    const size_t copied = std::min<size_t>(samples.size(), grid->sampleCount);
    std::copy(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(copied), grid->raster->samples);
    return 1;
}

// A built grid that releases itself at the end of its scope.
struct BuiltGrid {
    ElevationGrid grid;
    BuiltGrid(uint32_t width, uint32_t height, const std::vector<float>& samples) {
        fillGrid(&grid, width, height, samples);
    }
    ~BuiltGrid() { releaseElevationGrid(&grid); }
    BuiltGrid(const BuiltGrid&) = delete;
    BuiltGrid& operator=(const BuiltGrid&) = delete;
    std::vector<float> samples() const {
        return std::vector<float>(grid.raster->samples, grid.raster->samples + grid.sampleCount);
    }
};
