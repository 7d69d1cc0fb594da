// What a map's header says of it, for a host that writes about the map
// rather than imports it (the command-line host's mosaics, windows, notes
// and georeferenced outputs): its size, where it lies and in which system,
// what its samples are, its sizes, or why it is refused. The header pass
// only, unless the samples' range is asked for (describeElevationMapSamples,
// which reads them as the module does, and says why a file whose header
// passes is still refused).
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
    // The coordinate system of `place`, as the module reads it: the reader's
    // own (GeoTIFF's keys, with their vertical unit) or read from place.srs;
    // kind CRS_NONE when the file names none. heightMetres 0: nothing gives
    // the heights' unit (the module takes them as they are).
    CoordinateSystem crs;
    // describeElevationMapSamples only: every sample was read, and what the
    // module's sample pass makes of them before conditioning.
    uint8_t samplesRead;
    uint8_t hasMissing;              // some samples are missing (holes the import fills)
    float minElevation, maxElevation;  // the lowest and highest sample, in the module's height unit
};

// Reads the header of the map at path into *description (which may hold
// anything before). 1 when the header pass recognised the file.
int describeElevationMap(const char* path, MapDescription* description);

// The header, then the samples, as the module's import reads them: the
// elevation range its normalisation maps to 0..1, or the sample pass's
// reason for refusing the file. 1 when both passes succeeded; recognised
// keeps the header pass's answer. The samples are released before it
// returns.
int describeElevationMapSamples(const char* path, MapDescription* description);
