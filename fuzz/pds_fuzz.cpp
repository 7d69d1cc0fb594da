// Fuzz target: PDS images through the whole road of the core.
//
// Input: the mesh knobs, then the file's bytes (written as a .img file).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in = {data, size};
    const MeshKnobs knobs = takeMeshKnobs(&in);
    runElevationRoad(writeFuzzMap(&in, "map", "img"), &knobs);
    return 0;
}
