// Conditioning: normalisation of the samples to 0..1 and hole filling.
#pragma once

#include <cstdint>

#include "grid.h"

struct SmoothFillReport;

// The smallest positive normal float (bits 0x00800000): marks the cells of the
// region being filled between the two passes of one fill.
constexpr float REGION_MARKER = 1.17549435e-38f;

enum HoleFillMode : int32_t {
    FILL_RIM_MEAN = 0,
    FILL_VALUE = 1,
    FILL_MINIMUM = 2,
    FILL_MAXIMUM = 3,
    // Not 4: fillHoles promises that a mode it does not know, 4 among
    // them, leaves the samples as they are, and 4 was such a mode before
    // the smooth fill came; 8 leaves 4 to 7 free for fills numbered next to
    // the first four.
    FILL_SMOOTH = 8,
    // The missing cells keep their rim means in the samples, so that every
    // later step reads sound heights, and the raster's holesOpen tells the
    // meshers to lay no triangle on them (objects only: an image has a
    // pixel for every cell).
    FILL_OPEN = 9,
};

void normalizeSamples(ElevationGrid* grid);
// FILL_SMOOTH: remembers the missing cells (unless a list is remembered
// already), fills them with their rim means, then re-fills every remembered
// cell smoothly (smoothHoleCells). FILL_OPEN: remembers them, fills them
// with their rim means and marks them open (holesOpen); without memory for
// the list they are filled and not marked. Any other mode (a negative one, 4 to 7)
// leaves the samples as they are.
void fillHoles(ElevationGrid* grid, int32_t mode, double value);
void markHoleRegion(ElevationGrid* grid, uint32_t column, uint32_t row, double* sum, uint32_t* count,
                    float target, float marker);
void replaceRegion(ElevationGrid* grid, uint32_t column, uint32_t row, float target, float value);
void fillRemainingHoles(ElevationGrid* grid, double value);

// Keeps the list of missing cells in the raster (holeCells, released with the
// grid), so that the cells can be filled smoothly after the rim-mean fill.
// Nothing is allocated for a map without missing samples, nor when a list is
// kept already. Answers 0 when the list could not be allocated (nothing is
// kept; the map's fill then stays the rim mean), else 1.
int rememberHoleCells(ElevationGrid* grid);
// Re-fills the remembered cells smoothly: each becomes the mean of its
// neighbours inside the map, starting from the values they hold (see
// smooth_fill.cpp). Answers 0 when memory ran out, the samples then as they
// were; 1 otherwise, also with no cells remembered. report may be nullptr.
int smoothHoleCells(ElevationGrid* grid, SmoothFillReport* report);
