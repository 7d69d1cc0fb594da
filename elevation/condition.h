// Conditioning: normalisation of the samples to 0..1 and hole filling.
#pragma once

#include <cstdint>

#include "grid.h"

// The smallest positive normal float (bits 0x00800000): marks the cells of the
// region being filled between the two passes of one fill.
constexpr float REGION_MARKER = 1.17549435e-38f;

enum HoleFillMode : int32_t {
    FILL_RIM_MEAN = 0,
    FILL_VALUE = 1,
    FILL_MINIMUM = 2,
    FILL_MAXIMUM = 3,
};

void normalizeSamples(ElevationGrid* grid);
void fillHoles(ElevationGrid* grid, int32_t mode, double value);
void markHoleRegion(ElevationGrid* grid, uint32_t column, uint32_t row, double* sum, uint32_t* count,
                    float target, float marker);
void replaceRegion(ElevationGrid* grid, uint32_t column, uint32_t row, float target, float value);
void fillRemainingHoles(ElevationGrid* grid, double value);
