// The object import's own arithmetic, kept apart from the activation so that
// it can be checked on grids of any size without reading a file.
#pragma once

#include <cstdint>

struct ElevationGrid;
struct ImportOptions;

// The options proposed before the panel: the default size, density, error
// bound and mesh type, then the size rules (real-world sizes, or 20 units on
// the longer side with the aspect kept) and the density rule for large maps.
// A map with neither real-world sizes nor elevation gets the elevation range
// 0..1.
void proposeImportOptions(ElevationGrid* grid, int32_t fullTriangleCount, ImportOptions* options);

// The triangle budget: the full-grid count times the density, in single
// precision, truncated, and at least 2 for a positive density. Total over any
// density: a negative product or one that is not a number gives 0, one beyond
// the u32 range UINT32_MAX.
uint32_t triangleBudget(int32_t fullTriangleCount, float density);
