// Fuzz target: Vista DEM files through the whole road of the core.
//
// Input: the mesh knobs, then the file's bytes (written as a .dem file).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in = {data, size};
    const MeshKnobs knobs = takeMeshKnobs(&in);
    runElevationRoad(writeFuzzMap(&in, "map", "dem"), &knobs);
    return 0;
}
