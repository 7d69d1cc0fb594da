// Grid record operations: initialisation, release, sample access and the
// full-grid triangle count.
#include "grid.h"

#include <cstdint>
#include <cstring>

#include "../base/memory.h"
#include "../mesh/mesh.h"

// Sets up and tears down the storage hanging from an ElevationGrid, and does the index and size
// arithmetic over its row-by-row samples. Initialisation has to come first, because the release
// and read functions decide what exists by testing the pointers it sets. Releasing nulls each
// pointer it frees, so a repeated call finds nothing left to free.
void initElevationGrid(ElevationGrid* grid) {
    std::memset(grid, 0, sizeof *grid);
    grid->raster = allocArray<ElevationRaster>(1);
}

void releaseElevationSamples(ElevationGrid* grid) {
    if (!grid->raster) return;
    releaseMemory(grid->raster->samples);
    grid->raster->samples = nullptr;
}

void releaseElevationGrid(ElevationGrid* grid) {
    if (grid->raster) {
        // Runs while the raster is still allocated, since it reaches the samples through it.
        releaseElevationSamples(grid);
        releaseMemory(grid->raster->demProfiles);
        grid->raster->demProfiles = nullptr;
        releaseMemory(grid->raster->holeCells);
        grid->raster->holeCells = nullptr;
        grid->raster->holeCellCount = 0;
        releaseMemory(grid->raster);
        grid->raster = nullptr;
    }
    if (grid->mesh) {
        // The one call from elevation/ up into mesh/: the grid owns its mesh.
        releaseTerrainMesh(grid->mesh);
        grid->mesh = nullptr;
    }
}

float sampleAt(const ElevationGrid* grid, uint32_t column, uint32_t row) {
    if (!grid->raster || !grid->raster->samples) return 0.0f;
    // A column past the width runs into later rows: with width 10, column 12 of row 3 gives 42,
    // which is column 2 of row 4.
    uint32_t index = row * grid->width + column;
    if (index >= grid->sampleCount) return 0.0f;
    return grid->raster->samples[index];
}

const float* rowSamples(const ElevationGrid* grid, uint32_t row) {
    if (!grid->raster || !grid->raster->samples || row >= grid->height) return nullptr;
    return grid->raster->samples + static_cast<size_t>(row) * grid->width;
}

int32_t fullGridTriangleCount(const ElevationGrid* grid) {
    if (grid->width < 2 || grid->height < 2) return 0;
    // Two triangles per cell: 3 by 3 samples give (6 - 2) * 2 = 8.
    int64_t count = (2 * static_cast<int64_t>(grid->width) - 2) * (static_cast<int64_t>(grid->height) - 1);
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

int sampleCountFits(uint32_t width, uint32_t height, uint32_t bytesPerSample, uint32_t* count) {
    uint64_t samples = static_cast<uint64_t>(width) * height;
    if (samples > UINT32_MAX) return 0;
    // Dividing avoids overflowing the byte product; the zero test guards the division.
    if (bytesPerSample != 0 && samples > SIZE_MAX / bytesPerSample) return 0;
    *count = static_cast<uint32_t>(samples);
    return 1;
}
