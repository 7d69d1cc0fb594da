// The sample storing rules of sample_rows.h, the bands of rows that large
// binary rasters decode on several threads, and the one reader of integer
// samples that HGT tiles and BIL rasters share.
//
// The integer reader fixes the sample width and byte order once per file, so
// that the loop over samples carries no branch on the layout: each layout is
// its own instantiation of the row loop.
#include <cstring>

#include "sample_rows.h"
#include "../base/shared_work.h"

void initSampleStore(SampleStore* store, ElevationGrid* grid, uint8_t flipRows) {
    std::memset(store, 0, sizeof *store);
    store->grid = grid;
    store->samples = grid->raster->samples;
    store->width = grid->width;
    store->height = grid->height;
    store->flip = flipRows;
    store->missing = &grid->raster->hasNodata;
    grid->raster->flipRows = flipRows;
}

void storeSampleRange(const SampleStore* store) {
    if (!store->seenValid) return;
    store->grid->minElevation = store->minValue;
    store->grid->maxElevation = store->maxValue;
}

void mergeSampleRange(SampleStore* store, uint8_t seen, float lowest, float highest, uint8_t missing) {
    if (missing) *store->missing = 1;
    if (seen) widenRange(&store->seenValid, &store->minValue, &store->maxValue, lowest, highest);
}

namespace {

// The threads a pass's rows are decoded by: 1 for a map too small to share.
uint32_t sampleRowThreads(const SampleStore* store) {
    if (uint64_t{store->width} * store->height < SHARED_CONVERSION_SAMPLES) return 1;
    return workerShare(store->grid->workers);
}

}  // namespace

uint32_t rowsPerSampleBand(const SampleStore* store, size_t rowBytes) {
    const uint32_t share = sampleRowThreads(store);
    if (share < 2) return 1;
    size_t rows = SHARED_CONVERSION_BAND_BYTES / rowBytes;
    // Every thread takes a few rows of each band, however long the rows.
    if (rows < 2 * share) rows = 2 * share;
    return rows < store->height ? static_cast<uint32_t>(rows) : store->height;
}

uint32_t sampleBandParts(const SampleStore* store, uint32_t rows) {
    const uint32_t share = sampleRowThreads(store);
    if (share < 2) return 1;
    uint32_t parts = 2 * share;
    if (parts > 2 * WORKER_THREAD_CAP) parts = 2 * WORKER_THREAD_CAP;
    return parts < rows ? parts : rows;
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
