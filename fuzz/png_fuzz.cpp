// Fuzz target: grey PNG heightmaps, and libpng beneath them, through the
// whole road of the core.
//
// Input: the mesh knobs, a 16-bit little-endian length and that many bytes
// of a world file written as map.pgw beside the picture, the same for its
// map.prj, then the picture.
// Every chunk's CRC is made right before the picture is written (where the
// chunks' lengths allow it), so that the fuzzer's changes reach the
// decoding instead of stopping at the checksum.
#include <cstring>
#include <vector>

#include "fuzz_support.h"

namespace {

uint32_t crcOf(const uint8_t* bytes, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void mendChunkCrcs(std::vector<uint8_t>* png) {
    size_t at = 8;  // after the signature
    while (at + 12 <= png->size()) {
        const uint8_t* p = png->data() + at;
        const uint64_t length = (uint64_t{p[0]} << 24) | (uint64_t{p[1]} << 16) | (uint64_t{p[2]} << 8) | p[3];
        if (length > png->size() - at - 12) return;
        const uint32_t crc = crcOf(p + 4, static_cast<size_t>(length) + 4);
        uint8_t* out = png->data() + at + 8 + length;
        for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 12 + static_cast<size_t>(length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in = {data, size};
    const MeshKnobs knobs = takeMeshKnobs(&in);
    removeFuzzFiles();
    writeFuzzFile(1, "map.pgw", takePiece(&in, takeU16LE(&in)));
    writeFuzzFile(2, "map.prj", takePiece(&in, takeU16LE(&in)));
    std::vector<uint8_t> png(in.data, in.data + in.size);
    mendChunkCrcs(&png);
    runElevationRoad(writeFuzzFile(0, "map.png", FuzzBytes{png.data(), png.size()}), &knobs);
    return 0;
}
