// Fuzz target: Vista DEM files through the whole road of the core.
//
// Input: the mesh knobs, then the file's bytes (written as a .dem file). The
// code is the USGS DEM target's, since the two share the ending and the
// dispatch tells them apart by content; what differs is the seeds, which start
// with the Vista identification, so most mutants stay Vista files.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in = {data, size};
    const MeshKnobs knobs = takeMeshKnobs(&in);
    runElevationRoad(writeFuzzMap(&in, "map", "dem"), &knobs);
    return 0;
}
