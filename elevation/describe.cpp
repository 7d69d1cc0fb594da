// The header pass, read for a description of the map (describe.h).
#include "describe.h"

#include <cstring>

#include "formats.h"

int describeElevationMap(const char* path, MapDescription* description) {
    std::memset(description, 0, sizeof *description);
    ElevationGrid grid;
    initElevationGrid(&grid);
    if (grid.raster) grid.raster->described = &description->place;
    description->recognised = readElevationHeader(path, &grid);
    const char* reason = elevationFailureReason(&grid);
    if (reason) std::strncpy(description->failureReason, reason, sizeof description->failureReason - 1);
    if (!grid.raster && !reason)
        std::strncpy(description->failureReason, "no memory for the map's record", sizeof description->failureReason - 1);
    description->width = grid.width;
    description->height = grid.height;
    description->format = grid.raster ? grid.raster->format : 0;
    description->hasRealWorldSizes = grid.hasRealWorldSizes;
    description->hasRealWorldElevation = grid.hasRealWorldElevation;
    description->sizeX = grid.sizeX;
    description->sizeZ = grid.sizeZ;
    if (grid.raster) grid.raster->described = nullptr;
    releaseElevationGrid(&grid);
    return description->recognised;
}
