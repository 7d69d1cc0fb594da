// Fuzz target: the ESRI grids (ASCII grid, BIL raster, float grid) through the
// whole road of the core.
//
// Input: one byte choosing the ending, the mesh knobs, then the file; for BIL
// and float grids the .hdr and optional .prj companions come first, each after
// a 16-bit little-endian length (see writeFuzzMap).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in = {data, size};
    const uint8_t choice = takeByte(&in);
    const MeshKnobs knobs = takeMeshKnobs(&in);
    static const char* const ENDINGS[] = {"asc", "bil", "flt"};
    runElevationRoad(writeFuzzMap(&in, "grid", ENDINGS[choice % 3]), &knobs);
    return 0;
}
