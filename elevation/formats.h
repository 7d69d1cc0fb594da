// Format detection, the two reading passes and what every format reader
// shares: the format codes, the per-format entry points, the sample storing
// rules and the generic integer sample reader.
//
// Each format offers a header reader (dimensions, spacing, missing value, byte
// order, offset of the first sample; no sample storage) and a sample reader
// (fills the grid). A header reader answering 0 means "not recognised"; a
// sample reader answering 0 means "bad file" (for instance a file that ends
// before its samples): the importers report the two differently.
#pragma once

#include <cstdint>

#include "grid.h"
#include "memory.h"
#include "stream.h"

enum ElevationFormat : uint32_t {
    FORMAT_NONE = 0,
    FORMAT_USGS_DEM = 1,
    FORMAT_VISTA_DEM = 2,
    FORMAT_R32 = 3,
    FORMAT_TERRAGEN = 4,
    FORMAT_HGT = 5,
    FORMAT_BIL = 6,
    FORMAT_PGM = 7,
    FORMAT_ASC = 8,
    FORMAT_FLT = 9,
    FORMAT_PDS = 10,
    FORMAT_GEOTIFF = 11,  // "tif" or "iff" (.tif, .tiff)
};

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

// Looks at the name only: the last three characters, case-insensitively.
ElevationFormat detectElevationFormat(const char* path);

// Header pass: 1 when recognised and read; 0 when the ending is unknown, the
// file cannot be opened, or the header is refused. sampleCount = width *
// height whenever the file was opened.
int readElevationHeader(const char* path, ElevationGrid* grid);

// Sample pass: 1 when every sample was read; 0 when the samples cannot be
// allocated, the file cannot be opened, or the file is bad (ends early).
int readElevationSamples(const char* path, ElevationGrid* grid);

// The sample reader of HGT and BIL: sampleBits 8 (unsigned), 16 or 32
// (signed), byte order from littleEndian, rows flipped, nodataValue compared
// as an integer. Starts at byte 0 whatever dataOffset says.
int readIntegerSamples(const char* path, ElevationGrid* grid, ByteStream* s);

// --- Refusals --------------------------------------------------------------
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

// The reason the last reading of this grid refused its file, or nullptr.
const char* elevationFailureReason(const ElevationGrid* grid);

// The importers' first look: 1 when the file's status can be read; 0, with
// the reason noted and named, when there is no such file or no name at all.
int elevationFileExists(const char* path, ElevationGrid* grid);

// 1 when the file holds bytesPerSample bytes for each of the grid's samples
// from `offset` on; else 0 with the reason noted. textSamples: the bytes are
// the least a text sample can take, and the reason says "at least".
int fileHoldsSamples(const char* path, ElevationGrid* grid, uint64_t offset, uint32_t bytesPerSample,
                     int textSamples);

// A count with its digits in groups of three: 2884802 is "2,884,802".
struct GroupedNumber {
    char text[32];
};
GroupedNumber groupedNumber(uint64_t n);

// --- Sample storing rules -------------------------------------------------
// A SampleSink applies the stored-index rule, the missing-sample rule and the
// range rule for one sample pass. Non-finite floats count as missing: a NaN or
// an infinity must never reach normalisation; so does the largest finite
// float, which is NODATA_SENTINEL's own value.
struct SampleSink {
    ElevationGrid* grid;
    float* samples;
    uint32_t width;
    uint32_t height;
    uint8_t flip;
    uint8_t seenValid;  // the first valid value sets both ends of the range
    float minValue;
    float maxValue;
};

void beginSampleSink(SampleSink* sink, ElevationGrid* grid, uint8_t flipRows);
// Stores the running range into the grid when a valid value was seen.
void finishSampleSink(SampleSink* sink);

inline float* sinkRow(SampleSink* sink, uint32_t fileRow) {
    uint32_t stored = sink->flip ? sink->height - 1 - fileRow : fileRow;
    return sink->samples + static_cast<size_t>(stored) * sink->width;
}

inline void sinkStoreMissing(SampleSink* sink, float* row, uint32_t column) {
    row[column] = NODATA_SENTINEL;
    sink->grid->raster->hasNodata = 1;
}

// NaN and infinities, and the largest finite float itself: that value marks a
// missing sample in memory, so a sample holding it could never be told apart
// from a hole (it would skip normalisation and reach a mesh as 3.4e38).
inline int sinkCannotStore(float value) { return !(value - value == 0.0f) || value == NODATA_SENTINEL; }

// Stores a value (missing when sinkCannotStore) and applies the range rule.
inline void sinkStore(SampleSink* sink, float* row, uint32_t column, float value) {
    if (sinkCannotStore(value)) {
        sinkStoreMissing(sink, row, column);
        return;
    }
    row[column] = value;
    if (!sink->seenValid) {
        sink->seenValid = 1;
        sink->minValue = value;
        sink->maxValue = value;
    } else if (value < sink->minValue) {
        sink->minValue = value;
    } else if (value > sink->maxValue) {
        sink->maxValue = value;
    }
}

// Stores a value without the range rule (R32 and PGM take their range from the
// header), still treating a value it cannot store as missing.
inline void sinkStoreUnmeasured(SampleSink* sink, float* row, uint32_t column, float value) {
    if (sinkCannotStore(value)) {
        sinkStoreMissing(sink, row, column);
        return;
    }
    row[column] = value;
}

// Reads the file's rows in order, each whole into one row buffer, and hands
// every sample's bytes to decode(sink, storedRow, column, bytes). Answers 0
// when the file ends before the last row or the buffer cannot be allocated.
template <typename Decode>
int readSampleRows(ByteStream* s, SampleSink* sink, uint32_t bytesPerSample, Decode decode) {
    const size_t rowBytes = static_cast<size_t>(sink->width) * bytesPerSample;
    if (rowBytes == 0 || sink->height == 0) return 1;
    unsigned char* bytes = allocArray<unsigned char>(rowBytes);
    if (!bytes) return refuseElevationFile(sink->grid, "no memory for a row of %s bytes", groupedNumber(rowBytes).text);
    int ok = 1;
    for (uint32_t r = 0; r < sink->height; ++r) {
        if (!readBytes(s, bytes, rowBytes)) {
            ok = refuseElevationFile(sink->grid, "the file ends in row %s of %s", groupedNumber(r + 1ULL).text,
                                     groupedNumber(sink->height).text);
            break;
        }
        float* row = sinkRow(sink, r);
        for (uint32_t c = 0; c < sink->width; ++c) {
            decode(sink, row, c, bytes + static_cast<size_t>(c) * bytesPerSample);
        }
    }
    releaseMemory(bytes);
    return ok;
}

// --- Per-format entry points ----------------------------------------------
// Simple rasters (simple_formats.cpp)
int readR32Header(const char* path, ElevationGrid* grid, ByteStream* s);
int readR32Samples(const char* path, ElevationGrid* grid, ByteStream* s);
int readTerragenHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readTerragenSamples(const char* path, ElevationGrid* grid, ByteStream* s);
int readHgtHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readPgmHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readPgmSamples(const char* path, ElevationGrid* grid, ByteStream* s);
// The next decimal number of a grey map's text; *ok 0 when none is left.
int readPgmNumber(ByteStream* s, int* ok);

// ESRI grids (esri_formats.cpp)
int readBilHeader(const char* path, ElevationGrid* grid, ByteStream* s);
// Integer samples through readIntegerSamples; PIXELTYPE FLOAT ones as floats.
int readBilSamples(const char* path, ElevationGrid* grid, ByteStream* s);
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
// The number readers of its text: 1 and the value, or 0 when the file ends
// first (or the number is longer than 63 characters).
int readDemReal(ByteStream* s, double* value);
int readDemInt(ByteStream* s, int32_t* value);
int readDemField(ByteStream* s, uint32_t length, double* value);

// GeoTIFF (geotiff_format.cpp), through libtiff
int readGeoTiffHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readGeoTiffSamples(const char* path, ElevationGrid* grid, ByteStream* s);

// Vista DEM (vista_dem_format.cpp)
int readVistaDemHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readVistaDemSamples(const char* path, ElevationGrid* grid, ByteStream* s);
