// The adaptive mesher (mesh type 3); its working state is in adaptive.h.
#pragma once

#include <cstdint>

struct ElevationGrid;

// Fills grid->mesh (attached, empty) by greedy insertion until the budget,
// the error bound maxError or the end of all error. Answers 1 on success, 0
// on failure or when whoever listens to the progress asked to stop.
int meshAdaptive(ElevationGrid* grid, uint32_t budget, float maxError);
