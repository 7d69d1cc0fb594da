// Reading and conditioning a map, the first half of either import.
//
// A grid whose raster could not be allocated when it was initialised is
// refused like an unreadable header, without looking at the file. Either way
// out leaves the reading's reason in the grid.
#include "import.h"

#include "../elevation/condition.h"
#include "../elevation/formats.h"
#include "lwhost.h"

int loadConditionedMap(const char* filename, ElevationGrid* grid) {
    if (!filename) return IPSTAT_NOREC;
    if (!readElevationHeader(filename, grid)) return IPSTAT_NOREC;
    if (!readElevationSamples(filename, grid)) return IPSTAT_BADFILE;
    normalizeSamples(grid);
    fillHoles(grid, FILL_RIM_MEAN, 0.0);
    return IPSTAT_OK;
}
