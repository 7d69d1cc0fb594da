// What the format readers share among themselves: the entry points of each
// format and the file streams of the passes and companion files, each
// section naming the source that defines it; with them, through this hub,
// the refusal helpers (refusal.h), the sample storing rules and the generic
// readers of sample rows (sample_rows.h), the text primitives
// (reader_text.h) and the degrees-to-metres rules (geodesy.h). The
// importers see formats.h only.
//
// Each format offers a header reader (dimensions, spacing, missing value, byte
// order, offset of the first sample; no sample storage) and a sample reader
// (fills the grid).
#pragma once

#include <cstdint>

#include "formats.h"
#include "geodesy.h"
#include "grid.h"
#include "../base/memory.h"
#include "reader_text.h"
#include "refusal.h"
#include "sample_rows.h"
#include "stream.h"
#include "../base/workers.h"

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

// Files the module does not read but users hold (foreign_files.cpp): when
// the first bytes (or an ENVI header beside it) say what the file is, the
// noted reason becomes that, with the GDAL command that converts it, and the
// answer is 1; otherwise the reason stays as it was and the answer is 0. For
// files already refused: raw formats may start with any bytes.
int nameForeignFile(const char* path, ElevationGrid* grid);

// --- File streams and the file system (reader_files.cpp) ----------------------
// Every file a reading opens, the data file of each pass and each companion
// file, is a ByteStream on the heap (it carries a 64 KiB block, too much for
// the host's stack) over a file of its own, released by releaseFileStream.

// What a file is to the reading: the reasons noted when it cannot be had.
struct CoordinateSystem;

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
// A companion .prj written by ESRI tools or GDAL: its coordinate system, or
// CRS_NONE where there is no file or it is larger than is looked into. 0,
// with the reason noted, only when memory runs out.
int readPrjSystem(const char* path, ElevationGrid* grid, CoordinateSystem* crs);

// PDS images (pds_format.cpp)
int readPdsLabel(const char* path, ElevationGrid* grid, ByteStream* s);
int readPdsSamples(const char* path, ElevationGrid* grid, ByteStream* s);

// USGS DEM (usgs_dem_format.cpp)
int readUsgsDemHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readUsgsDemSamples(const char* path, ElevationGrid* grid, ByteStream* s);

// GeoTIFF (geotiff_format.cpp), through libtiff
int readGeoTiffHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readGeoTiffSamples(const char* path, ElevationGrid* grid, ByteStream* s);

// Grey PNG heightmaps (png_format.cpp), through libpng
int readPngHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readPngSamples(const char* path, ElevationGrid* grid, ByteStream* s);

// GDAL virtual rasters (vrt_format.cpp): the XML decides; a .vrt whose root
// is not VRTDataset is refused by name.
int readVrtHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readVrtSamples(const char* path, ElevationGrid* grid, ByteStream* s);

// Vista DEM (vista_dem_format.cpp); a .dem file's test: its signature.
int looksLikeVistaDem(ByteStream* s);
int readVistaDemHeader(const char* path, ElevationGrid* grid, ByteStream* s);
int readVistaDemSamples(const char* path, ElevationGrid* grid, ByteStream* s);
