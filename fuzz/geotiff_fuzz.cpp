// Fuzz target: the GeoTIFF reader, and libtiff beneath it, through the whole
// road of the core.
//
// Input: one byte choosing the ending (.tif or .TIFF), the mesh knobs, then
// the file. The seeds are tiny GeoTIFFs written by the tests' own writer
// (tests/make_geotiff_seeds.cpp).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in = {data, size};
    const uint8_t choice = takeByte(&in);
    const MeshKnobs knobs = takeMeshKnobs(&in);
    static const char* const ENDINGS[] = {"tif", "TIFF"};
    runElevationRoad(writeFuzzMap(&in, "map", ENDINGS[choice % 2]), &knobs);
    return 0;
}
