// Fuzz target: GDAL virtual rasters through the whole road of the core, the
// XML parser included.
//
// Input: the mesh knobs, then a 16-bit little-endian length and that many
// bytes of an ESRI ASCII grid written as src.asc beside the virtual raster
// (its sources may name it, relative to the .vrt), then the .vrt itself.
#include <cstdio>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in = {data, size};
    const MeshKnobs knobs = takeMeshKnobs(&in);
    removeFuzzFiles();
    writeFuzzFile(1, "src.asc", takePiece(&in, takeU16LE(&in)));
    runElevationRoad(writeFuzzFile(0, "map.vrt", in), &knobs);
    return 0;
}
