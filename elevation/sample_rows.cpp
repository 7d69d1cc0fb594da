// The sample storing rules of readers.h, and the one reader of integer
// samples that HGT tiles and BIL rasters share.
//
// The integer reader fixes the sample width and byte order once per file, so
// that the loop over samples carries no branch on the layout: each layout is
// its own instantiation of the row loop.
#include <cstring>

#include "readers.h"

void initSampleStore(SampleStore* store, ElevationGrid* grid, uint8_t flipRows) {
    std::memset(store, 0, sizeof *store);
    store->grid = grid;
    store->samples = grid->raster->samples;
    store->width = grid->width;
    store->height = grid->height;
    store->flip = flipRows;
    grid->raster->flipRows = flipRows;
}

void storeSampleRange(const SampleStore* store) {
    if (!store->seenValid) return;
    store->grid->minElevation = store->minValue;
    store->grid->maxElevation = store->maxValue;
}

namespace {

// The rows of integer samples of one width and byte order; the decoding is
// fixed per call so the loop over samples carries no branch on the layout.
template <typename Decode>
int readIntegerRows(ByteStream* s, SampleStore* store, uint32_t bytes, int32_t nodata, Decode decode) {
    return readSampleRows(s, store, bytes, [&](SampleStore* out, float* row, uint32_t c, const unsigned char* p) {
        const int32_t value = decode(p);
        if (value == nodata) {
            storeMissing(out, row, c);
        } else {
            storeSample(out, row, c, static_cast<float>(value));
        }
    });
}

}  // namespace

int readIntegerSamples(const char*, ElevationGrid* grid, ByteStream* s) {
    const ElevationRaster* raster = grid->raster;
    if (raster->sampleBits != 8 && raster->sampleBits != 16 && raster->sampleBits != 32) return 0;
    if (!streamSeek(s, 0)) return 0;
    const int32_t nodata = raster->nodataValue;
    const int little = raster->littleEndian != 0;
    SampleStore store;
    initSampleStore(&store, grid, 1);
    int ok;
    if (raster->sampleBits == 8) {
        ok = readIntegerRows(s, &store, 1, nodata, [](const unsigned char* p) { return int32_t(p[0]); });
    } else if (raster->sampleBits == 16) {
        ok = little ? readIntegerRows(s, &store, 2, nodata,
                                      [](const unsigned char* p) { return int32_t(int16_t(decodeU16LE(p))); })
                    : readIntegerRows(s, &store, 2, nodata,
                                      [](const unsigned char* p) { return int32_t(int16_t(decodeU16BE(p))); });
    } else {
        ok = little ? readIntegerRows(s, &store, 4, nodata,
                                      [](const unsigned char* p) { return static_cast<int32_t>(decodeU32LE(p)); })
                    : readIntegerRows(s, &store, 4, nodata,
                                      [](const unsigned char* p) { return static_cast<int32_t>(decodeU32BE(p)); });
    }
    storeSampleRange(&store);
    return ok;
}
