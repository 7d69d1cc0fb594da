// What the two imports share: reading a map and conditioning it.
#pragma once

#include <cstdint>

struct ElevationGrid;
struct ImportProgress;

// Reads the named map into an initialised grid, normalises its samples to
// 0..1 and fills its holes with their rim means, remembering the missing
// cells for refillHoles, reporting the reading and conditioning phases to
// progress. Answers IPSTAT_OK, IPSTAT_NOREC (no grid raster, no name, or the
// header is not recognised), IPSTAT_BADFILE (the samples cannot be read or
// allocated), the reason then in the grid (elevationFailureReason), or
// IPSTAT_ABORT (the user aborted). The grid is left for releaseElevationGrid.
int loadConditionedMap(const char* filename, ElevationGrid* grid, ImportProgress* progress);

// Fills the missing samples again as the panel chose: FILL_SMOOTH re-solves
// the remembered cells from their rim means; any other fill keeps the rim
// means, as does a smooth fill that runs out of memory (nothing to report:
// the map stays sound).
void refillHoles(ElevationGrid* grid, int32_t fill);
