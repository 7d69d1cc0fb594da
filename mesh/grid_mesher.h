// The grid meshers (mesh types 0 to 2) and the grid sampling they rest on.
#pragma once

#include <cstdint>

struct ElevationGrid;

// Fills grid->mesh (attached, empty) with a grid mesh of meshType within the
// budget. Answers 1 on success, 0 on failure.
int meshGrid(ElevationGrid* grid, uint32_t budget, int32_t meshType);

enum SampleMode : int32_t {
    SAMPLE_POINT = 1,
    SAMPLE_BILINEAR = 2,
};

// The grid's elevation at a normalised position (u along columns, v along
// rows, each clamped to 0..1).
float sampleGrid(const ElevationGrid* grid, int32_t mode, float u, float v);

// Fills target (raster present, no samples) with a copy of source scaled by
// factor, each dimension the integer part of source's times factor but at
// least 2. Answers 1 on success, 0 when an allocation fails, the factor is not
// a non-negative number, or the scaled sample count does not fit in 32 bits.
int resampleGrid(const ElevationGrid* source, double factor, int32_t mode, ElevationGrid* target);
