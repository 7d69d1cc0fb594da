// PLACEHOLDER until the grid meshers land: every call fails.
#include "mesh.h"

int meshGrid(ElevationGrid*, uint32_t, int32_t) { return 0; }
float sampleGrid(const ElevationGrid*, int32_t, float, float) { return 0.0f; }
int resampleGrid(const ElevationGrid*, double, int32_t, ElevationGrid*) { return 0; }
