// Fuzz target: SRTM tiles in the archives users download (.hgt.zip through
// minizip, .hgt.gz through zlib's inflate), through the whole road of the
// core.
//
// Input: one byte choosing the archive (zip or gz) and whether its name
// carries a latitude, the mesh knobs, then the archive's bytes.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in = {data, size};
    const uint8_t choice = takeByte(&in);
    const MeshKnobs knobs = takeMeshKnobs(&in);
    const char* ending = (choice & 1) ? "hgt.gz" : "hgt.zip";
    const char* stem = (choice & 2) ? "N45W122.SRTMGL1" : "download";
    runElevationRoad(writeFuzzMap(&in, stem, ending), &knobs);
    return 0;
}
