// The header pass, read for a description of the map (describe.h).
#include "describe.h"

#include <cstring>

#include "formats.h"

namespace {

// Both entry points end here; the one grid carries the format, data offset and sample count from
// the header pass to the sample pass.
int describeMap(const char* path, MapDescription* description, int withSamples) {
    std::memset(description, 0, sizeof *description);
    ElevationGrid grid;
    initElevationGrid(&grid);
    // Lent for the header pass alone and taken back before the samples are read, so the pointer
    // into the caller's description does not outlive that pass.
    if (grid.raster) grid.raster->described = &description->place;
    description->recognised = readElevationHeader(path, &grid);
    // The description is filled as far as the header went, so the samples'
    // pass is asked for only of a recognised file.
    if (grid.raster) grid.raster->described = nullptr;
    int read = 0;
    if (description->recognised && withSamples) {
        read = readElevationSamples(path, &grid);
        description->samplesRead = static_cast<uint8_t>(read);
        if (read) {
            description->minElevation = grid.minElevation;
            description->maxElevation = grid.maxElevation;
            // No test for a null raster is needed, because readElevationSamples answers 0 without
            // one.
            description->hasMissing = grid.raster->hasNodata;
        }
    }
    const char* reason = elevationFailureReason(&grid);
    // Copying one byte less than the field holds keeps the final zero from the memset, so a long
    // reason is cut but still terminated.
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
    // The reader's own system wins over the srs text, which is parsed only when it is not empty.
    if (description->place.crs.given) {
        description->crs = description->place.crs;
    } else if (!description->place.srs[0] || !crsFromSrsText(description->place.srs, &description->crs)) {
        crsFromWkt("", &description->crs);
    }
    releaseElevationGrid(&grid);
    // A file with a good header but unreadable samples gives 0 here, with recognised nonzero and
    // samplesRead 0.
    return withSamples ? description->recognised && read : description->recognised;
}

}  // namespace

int describeElevationMap(const char* path, MapDescription* description) { return describeMap(path, description, 0); }

int describeElevationMapSamples(const char* path, MapDescription* description) {
    return describeMap(path, description, 1);
}
