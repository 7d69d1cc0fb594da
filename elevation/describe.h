// What a map's header says of it, for a host that writes about the map
// rather than imports it (the command-line host's mosaics, windows and
// notes): its size, where it lies and in which system, what its samples are,
// its sizes, or why it is refused. The header pass only; no samples are read.
#pragma once

#include <cstdint>

#include "georeference.h"
#include "grid.h"

struct MapDescription {
    int recognised;                  // the header pass's answer
    char failureReason[FAILURE_REASON_CAP];  // why the file is refused; "" when it is not
    uint32_t width, height;
    uint32_t format;                 // ElevationFormat
    uint8_t hasRealWorldSizes, hasRealWorldElevation;
    float sizeX, sizeZ;              // metres when hasRealWorldSizes
    MapGeoreference place;           // where the header puts the map (large: keep it off the stack)
};

// Reads the header of the map at path into *description (which may hold
// anything before). 1 when the header pass recognised the file.
int describeElevationMap(const char* path, MapDescription* description);
