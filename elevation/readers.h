// What the format readers share among themselves: the entry points of each
// format, the refusal helpers, the file streams of the passes and companion
// files, the sample storing rules and the generic readers of sample rows.
// Each section names the source that defines it. The importers see
// formats.h only; the text primitives are in reader_text.h, the
// degrees-to-metres rules in geodesy.h.
//
// Each format offers a header reader (dimensions, spacing, missing value, byte
// order, offset of the first sample; no sample storage) and a sample reader
// (fills the grid).
#pragma once

#include <cstdint>

#include "formats.h"
#include "geodesy.h"
#include "grid.h"
#include "memory.h"
#include "reader_text.h"
#include "stream.h"
#include "workers.h"

// How BIL and PDS samples are coded when their header says more than the
// format's usual samples (BIL: integers; PDS: 32-bit floats).
enum SampleFormat : uint8_t {
    SAMPLE_FORMAT_USUAL = 0,
    SAMPLE_FORMAT_FLOAT = 1,     // IEEE 754 single precision
    SAMPLE_FORMAT_SIGNED = 2,    // two's complement integers of sampleBits
    SAMPLE_FORMAT_UNSIGNED = 3,  // unsigned integers of sampleBits
};

// Header readers get the path (for companion files and the file's length), the
// grid (defaults already set) and the open data file.
typedef int (*ReadHeaderFunc)(const char* path, ElevationGrid* grid, ByteStream* s);
// Sample readers get the grid (samples allocated, zero-filled) and the data
// file positioned at dataOffset, and the path for companion files.
typedef int (*ReadSamplesFunc)(const char* path, ElevationGrid* grid, ByteStream* s);

// --- Refusals (refusal.cpp) ---------------------------------------------------
// A reading that refuses its file leaves one line in grid->failureReason: the
// file's name, then what it holds against what it should. The first reason
// noted in a reading wins. A file recognised by the header pass but found
// damaged there (a square tile whose length is no square) answers 1 with no
// samples (0 x 0) and its reason noted; the sample pass then refuses it as a
// bad file without allocating anything.

#if defined(__GNUC__)
#define TERRAVANE_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define TERRAVANE_PRINTF(f, a)
#endif

// Notes why the file is refused, unless a reason is noted already, and
// answers 0: `return refuseElevationFile(grid, ...)`. A breakpoint here
// catches every refusal that says why. Counts go in as "%s" of groupedNumber
// (or "%u"): no real numbers, so the line is the same in every locale.
int refuseElevationFile(ElevationGrid* grid, const char* format, ...) TERRAVANE_PRINTF(2, 3);

// Puts the file's base name in front of the noted reason; where none was
// noted, the reason is the fallback, followed by the stream's own message
// when it has one. Answers 0.
int nameElevationFailure(ElevationGrid* grid, const char* path, const char* fallback, const ByteStream* s);

// A count with its digits in groups of three: 2884802 is "2,884,802".
struct GroupedNumber {
    char text[32];
};
GroupedNumber groupedNumber(uint64_t n);

// The part of a path after its last folder separator (either kind: the module
// runs on Windows), or the whole path when nothing follows the separator.
const char* baseNameOf(const char* path);

// --- File streams and the file system (reader_files.cpp) ----------------------
// Every file a reading opens, the data file of each pass and each companion
// file, is a ByteStream on the heap (it carries a 64 KiB block, too much for
// the host's stack) over a file of its own, released by releaseFileStream.

// What a file is to the reading: the reasons noted when it cannot be had.
struct FileRole {
    const char* cannotOpen;  // nullptr: a file that may be absent, which is no refusal
    const char* noMemory;    // the stream cannot be allocated
};

// 1 when the reading can go on: *stream is the open file, or nullptr when the
// file is absent and its role allows that. 0, with the role's reason noted,
// when the file or the stream's memory cannot be had.
int initFileStream(const char* path, ElevationGrid* grid, const FileRole* role, ByteStream** stream);

// A companion file: the data file's path with `ending` (".hdr", ".prj") in
// place of its last four characters. As initFileStream; a path too short to
// have a companion is refused as memory for its name would be.
int initCompanionStream(const char* path, const char* ending, ElevationGrid* grid, const FileRole* role,
                        ByteStream** stream);

// Closes the file and frees the stream; accepts nullptr.
void releaseFileStream(ByteStream* s);

// What the file system says of a path. The name is opened as given; on
// Windows, a name that is valid UTF-8 with characters beyond ASCII, and that
// cannot be found as given (the C runtime reads names in the ANSI code page),
// is tried again as UTF-16, so that a folder named "José" or "日本" is found
// whichever encoding the host passes.
struct PathStatus {
    uint64_t length;
    uint8_t folder;   // the path names a folder
    uint8_t missing;  // nothing by that name (rather than a name that cannot be examined)
};
// 1 with the status, or 0 when the path cannot be examined.
int readPathStatus(const char* path, PathStatus* status);
// The size the file system reports for a path; 0 when it cannot be obtained.
uint64_t fileLengthOf(const char* path);
// Opens a file for reading by the same rule; nullptr when it cannot be opened.
FILE* openFileForReading(const char* path);
// The bytes a pass's stream holds: the file's length, or the memory block's
// (the fuzzers read from memory).
inline uint64_t streamSize(const char* path, const ByteStream* s) {
    return s->file ? fileLengthOf(path) : s->memorySize;
}

// 1 when the file holds bytesPerSample bytes for each of the grid's samples
// from `offset` on; else 0 with the reason noted. textSamples: the bytes are
// the least a text sample can take, and the reason says "at least".
int fileHoldsSamples(const char* path, ElevationGrid* grid, uint64_t offset, uint32_t bytesPerSample,
                     int textSamples);

// --- Sample storing rules (sample_rows.cpp) ----------------------------------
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

// --- Per-format entry points, each family in its own source ------------------
// The dispatch's table (dispatch.cpp) names them; a content test (looksLike)
// reads the start of the open data file and answers 1 when it is the format's.

// Simple rasters (simple_formats.cpp)
int readR32Header(const char* path, ElevationGrid* grid, ByteStream* s);
int readR32Samples(const char* path, ElevationGrid* grid, ByteStream* s);
int readTerragenHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readTerragenSamples(const char* path, ElevationGrid* grid, ByteStream* s);
int readHgtHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readPgmHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readPgmSamples(const char* path, ElevationGrid* grid, ByteStream* s);
// An SRTM tile of `length` bytes: its side from the length, its latitude from
// the tile name in `name`, else in `otherName` (an archive's own name; may be
// nullptr). Shared by plain tiles and tiles in archives.
int setUpHgtTile(const char* name, const char* otherName, uint64_t length, ElevationGrid* grid);

// SRTM tiles in .hgt.zip and .hgt.gz archives (hgt_archive_format.cpp)
int readHgtZipHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readHgtZipSamples(const char* path, ElevationGrid* grid, ByteStream* s);
int readHgtGzHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readHgtGzSamples(const char* path, ElevationGrid* grid, ByteStream* s);

// ESRI grids (esri_formats.cpp)
int readBilHeader(const char* path, ElevationGrid* grid, ByteStream* s);
// Integer samples through readIntegerSamples; PIXELTYPE FLOAT ones as floats.
int readBilSamples(const char* path, ElevationGrid* grid, ByteStream* s);
// A .txt file's test: its first key line is NCOLS.
int looksLikeAsciiGrid(ByteStream* s);
int readAsciiGridHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readAsciiGridSamples(const char* path, ElevationGrid* grid, ByteStream* s);
int readFloatGridHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readFloatGridSamples(const char* path, ElevationGrid* grid, ByteStream* s);

// PDS images (pds_format.cpp)
int readPdsLabel(const char* path, ElevationGrid* grid, ByteStream* s);
int readPdsSamples(const char* path, ElevationGrid* grid, ByteStream* s);

// USGS DEM (usgs_dem_format.cpp)
int readUsgsDemHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readUsgsDemSamples(const char* path, ElevationGrid* grid, ByteStream* s);

// GeoTIFF (geotiff_format.cpp), through libtiff
int readGeoTiffHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readGeoTiffSamples(const char* path, ElevationGrid* grid, ByteStream* s);

// Vista DEM (vista_dem_format.cpp); a .dem file's test: its signature.
int looksLikeVistaDem(ByteStream* s);
int readVistaDemHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readVistaDemSamples(const char* path, ElevationGrid* grid, ByteStream* s);
