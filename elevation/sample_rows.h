// The sample storing rules every sample pass applies, the bands of rows that
// large binary rasters decode on the import's workers, and the generic
// reader of sample rows, with the integer sample reader of HGT and BIL
// (sample_rows.cpp). The readers reach it through readers.h; it includes
// nothing of theirs, so that sample_rows.cpp needs only this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "grid.h"
#include "../base/memory.h"
#include "refusal.h"
#include "stream.h"
#include "../base/workers.h"

// A SampleStore applies the stored-index rule, the missing-sample rule and the
// range rule for one sample pass. Non-finite floats count as missing: a NaN or
// an infinity must never reach normalisation; so does the largest finite
// float, which is NODATA_SENTINEL's own value. It owns nothing: it is set up
// by initSampleStore and its range handed to the grid by storeSampleRange.
struct SampleStore {
    ElevationGrid* grid;
    float* samples;
    uint32_t width;
    uint32_t height;
    uint8_t flip;
    uint8_t seenValid;  // the first valid value sets both ends of the range
    float minValue;
    float maxValue;
    uint8_t* missing;   // set when a missing sample is stored: the raster's hasNodata, or a band's own flag
};

void initSampleStore(SampleStore* store, ElevationGrid* grid, uint8_t flipRows);
// Stores the running range into the grid when a valid value was seen.
void storeSampleRange(const SampleStore* store);
// Widens a running range (*seen: *lowest and *highest hold one) by the
// range low..high of samples that come after it: on equal values (0 and -0)
// the first one seen stays, as when the samples are taken one by one.
inline void widenRange(uint8_t* seen, float* lowest, float* highest, float low, float high) {
    if (!*seen) {
        *seen = 1;
        *lowest = low;
        *highest = high;
        return;
    }
    if (low < *lowest) *lowest = low;
    if (high > *highest) *highest = high;
}
// Merges the range (seen: lowest and highest hold one) and the missing flag
// of samples stored apart into the store, as if they had been stored one by
// one after the store's own. Shared work merges its parts this way, in file
// order.
void mergeSampleRange(SampleStore* store, uint8_t seen, float lowest, float highest, uint8_t missing);

inline float* storedRow(SampleStore* store, uint32_t fileRow) {
    uint32_t stored = store->flip ? store->height - 1 - fileRow : fileRow;
    return store->samples + static_cast<size_t>(stored) * store->width;
}

inline void storeMissing(SampleStore* store, float* row, uint32_t column) {
    row[column] = NODATA_SENTINEL;
    *store->missing = 1;
}

// NaN and infinities, and the largest finite float itself: that value marks a
// missing sample in memory, so a sample holding it could never be told apart
// from a hole (it would skip normalisation and reach a mesh as 3.4e38).
inline int cannotBeStored(float value) { return !(value - value == 0.0f) || value == NODATA_SENTINEL; }

// Stores a value (missing when cannotBeStored) and applies the range rule.
inline void storeSample(SampleStore* store, float* row, uint32_t column, float value) {
    if (cannotBeStored(value)) {
        storeMissing(store, row, column);
        return;
    }
    row[column] = value;
    if (!store->seenValid) {
        store->seenValid = 1;
        store->minValue = value;
        store->maxValue = value;
    } else if (value < store->minValue) {
        store->minValue = value;
    } else if (value > store->maxValue) {
        store->maxValue = value;
    }
}

// Stores a value without the range rule (R32 and PGM take their range from the
// header), still treating a value it cannot store as missing.
inline void storeSampleUnmeasured(SampleStore* store, float* row, uint32_t column, float value) {
    if (cannotBeStored(value)) {
        storeMissing(store, row, column);
        return;
    }
    row[column] = value;
}

// One file row's samples, each sample's bytes handed to
// decode(store, storedRow, column, bytes).
template <typename Decode>
void decodeSampleRow(SampleStore* store, uint32_t fileRow, const unsigned char* bytes, uint32_t bytesPerSample,
                     const Decode& decode) {
    float* row = storedRow(store, fileRow);
    for (uint32_t c = 0; c < store->width; ++c) decode(store, row, c, bytes + static_cast<size_t>(c) * bytesPerSample);
}

// A large map's rows are read a band at a time and the band's rows decoded
// by the import's workers, each run of rows into a store of its own whose
// range and missing flag are merged in row order (mergeSampleRange), so that the
// samples, range and flag are those of decoding the rows one by one.
struct RowBandPart {
    SampleStore store;
    uint8_t missing;
};

// Rows a pass reads before decoding them together: 1 (the calling thread
// decodes each row as it is read) unless the map is large enough to share
// and the import has workers.
uint32_t rowsPerSampleBand(const SampleStore* store, size_t rowBytes);
// The runs of rows a band of `rows` rows is cut into, at most 2 * WORKER_THREAD_CAP.
uint32_t sampleBandParts(const SampleStore* store, uint32_t rows);

template <typename Decode>
struct RowBandJob {
    const SampleStore* store;
    const unsigned char* bytes;
    size_t rowBytes;
    uint32_t bytesPerSample;
    uint32_t firstRow;
    uint32_t rows;
    uint32_t partCount;
    RowBandPart* parts;
    const Decode* decode;
};

template <typename Decode>
void decodeRowBandPart(void* context, uint32_t index, uint32_t) {
    const RowBandJob<Decode>* job = static_cast<const RowBandJob<Decode>*>(context);
    RowBandPart* part = &job->parts[index];
    part->store = *job->store;
    part->store.seenValid = 0;
    part->missing = 0;
    part->store.missing = &part->missing;
    const uint32_t from = static_cast<uint32_t>(uint64_t{job->rows} * index / job->partCount);
    const uint32_t to = static_cast<uint32_t>(uint64_t{job->rows} * (index + 1) / job->partCount);
    for (uint32_t k = from; k < to; ++k)
        decodeSampleRow(&part->store, job->firstRow + k, job->bytes + k * job->rowBytes, job->bytesPerSample,
                        *job->decode);
}

// Rows firstRow .. firstRow + rows - 1 of the file, their bytes one after
// another, decoded into the store.
template <typename Decode>
void decodeSampleBand(SampleStore* store, uint32_t firstRow, uint32_t rows, const unsigned char* bytes,
                      size_t rowBytes, uint32_t bytesPerSample, const Decode& decode) {
    const uint32_t partCount = sampleBandParts(store, rows);
    if (partCount < 2) {
        for (uint32_t k = 0; k < rows; ++k)
            decodeSampleRow(store, firstRow + k, bytes + k * rowBytes, bytesPerSample, decode);
        return;
    }
    RowBandPart parts[2 * WORKER_THREAD_CAP];
    RowBandJob<Decode> job{store, bytes, rowBytes, bytesPerSample, firstRow, rows, partCount, parts, &decode};
    runWorkerTasks(store->grid->workers, partCount, decodeRowBandPart<Decode>, &job);
    for (uint32_t i = 0; i < partCount; ++i) {
        const SampleStore& part = parts[i].store;
        mergeSampleRange(store, part.seenValid, part.minValue, part.maxValue, parts[i].missing);
    }
}

// Reads the file's rows in order and hands every sample's bytes to
// decode(store, storedRow, column, bytes): row by row into one row buffer,
// or a band of rows at a time when the map's rows are shared among the
// import's workers. Answers 0 when the file ends before the last row (the
// rows before it are stored) or the buffer cannot be allocated. decode may
// run on several threads at once, each with a store of its own: it may read
// what it captures but change nothing outside the store and the row.
template <typename Decode>
int readSampleRows(ByteStream* s, SampleStore* store, uint32_t bytesPerSample, Decode decode) {
    const size_t rowBytes = static_cast<size_t>(store->width) * bytesPerSample;
    if (rowBytes == 0 || store->height == 0) return 1;
    const uint32_t bandRows = rowsPerSampleBand(store, rowBytes);
    unsigned char* bytes = allocArray<unsigned char>(rowBytes * bandRows);
    if (!bytes && bandRows == 1)
        return refuseElevationFile(store->grid, "no memory for a row of %s bytes", groupedNumber(rowBytes).text);
    if (!bytes)
        return refuseElevationFile(store->grid, "no memory for %s rows of %s bytes", groupedNumber(bandRows).text,
                                   groupedNumber(rowBytes).text);
    int ok = 1;
    for (uint32_t r = 0; r < store->height; r += bandRows) {
        const uint32_t wanted = store->height - r < bandRows ? store->height - r : bandRows;
        uint32_t read = 0;
        while (read < wanted && readBytes(s, bytes + read * rowBytes, rowBytes)) ++read;
        decodeSampleBand(store, r, read, bytes, rowBytes, bytesPerSample, decode);
        if (read < wanted) {
            ok = refuseElevationFile(store->grid, "the file ends in row %s of %s", groupedNumber(r + read + 1ULL).text,
                                     groupedNumber(store->height).text);
            break;
        }
    }
    releaseMemory(bytes);
    return ok;
}

// The sample reader of HGT and BIL: sampleBits 8 (unsigned), 16 or 32
// (signed), byte order from littleEndian, rows flipped, nodataValue compared
// as an integer. Starts at byte 0 whatever dataOffset says.
int readIntegerSamples(const char* path, ElevationGrid* grid, ByteStream* s);
