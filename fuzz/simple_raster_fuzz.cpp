// Fuzz target: the simple rasters (R32, Terragen, HGT, grey maps) through the
// whole road of the core.
//
// Input: one byte choosing the ending (and, for HGT, whether the name carries
// a latitude), the mesh knobs, then the file's bytes.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in = {data, size};
    const uint8_t choice = takeByte(&in);
    const MeshKnobs knobs = takeMeshKnobs(&in);
    static const char* const ENDINGS[] = {"r32", "ter", "hgt", "pgm"};
    const char* ending = ENDINGS[choice % 4];
    // SRTM tiles take their latitude from the name.
    const char* stem = (choice & 4) ? "N45W122" : "map";
    runElevationRoad(writeFuzzMap(&in, stem, ending), &knobs);
    return 0;
}
