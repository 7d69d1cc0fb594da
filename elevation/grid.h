// The elevation grid: one map in memory for the length of one import.
//
// ElevationGrid holds what the importers and meshers read (dimensions, the
// elevation range, real-world sizes, the mesh); ElevationRaster, owned by it,
// holds the samples and the state the format readers leave for each other.
// Samples are floats stored row by row (column c of row r at r * width + c);
// a missing sample holds NODATA_SENTINEL until hole filling replaces it.
// releaseElevationGrid frees everything hanging from a grid, on every path.
// A reading that refuses its file leaves one line saying why in the grid
// itself, so the reason outlives the release and the importers can hand it to
// the host.
#pragma once

#include <cstddef>
#include <cstdint>

struct TerrainMesh;
struct MapGeoreference;
struct ProgressMeter;
struct WorkerPool;

constexpr size_t FAILURE_REASON_CAP = 256;  // bytes, terminator included

// A map without real-world sizes becomes an object this many host units on
// its longer side.
constexpr float UNSIZED_MAP_SIDE = 20.0f;

// The largest finite float (bits 0x7F7FFFFF): a missing sample.
constexpr float NODATA_SENTINEL = 3.40282347e38f;

struct DemProfile {
    double startY;            // the profile's first y coordinate, in ground units
    uint16_t elevationCount;  // elevations in the profile
};

// A rectangle of a map's samples: columns from the west, rows from the
// north (the rows of a north-up raster, whatever order its file stores them in).
struct SampleWindow {
    uint32_t column;
    uint32_t row;
    uint32_t width;
    uint32_t height;
};

struct ElevationRaster {
    uint8_t flipRows;               // 1: the file's row i is stored as row height - 1 - i
    uint32_t format;                // ElevationFormat
    float* samples;                 // sampleCount floats; owned
    uint32_t dataOffset;            // byte offset of the first sample in the file
    int32_t nodataValue;            // missing value; float samples (PDS reals, ASCII and float grids, float BIL): the bits of a float
    uint8_t hasNodata;              // a reader stored at least one NODATA_SENTINEL
    float metresPerArcSecondNS;     // along a meridian
    float metresPerArcSecondEW;     // of longitude at the equator
    DemProfile* demProfiles;        // USGS DEM: width entries; owned
    double demMinProfileY;
    int32_t demMaxElevation;
    int32_t demMinElevation;
    double demResolutionX;
    double demResolutionY;
    uint32_t sampleBits;            // 8, 16 or 32 for the generic integer reader
    uint8_t sampleFormat;           // BIL, PDS: a SampleFormat (formats.h); 0 = the format's usual samples
    uint32_t littleEndian;          // 1: least significant byte first
    uint32_t lastHeaderLine;        // ASCII grid: index of the last header line
    float valueOffset;              // PDS: added after scaling
    float valueScale;               // PDS: raw sample multiplier; Terragen: SCAL's vertical scale (1 without SCAL)
    uint32_t* holeCells;            // cells missing as read (row * width + column, ascending), for a smooth fill; owned
    uint32_t holeCellCount;         // entries of holeCells; 0 (and nullptr) when none were remembered
    uint8_t holesOpen;              // 1: the holeCells are no ground (FILL_OPEN): no triangle may cover one
    // The map's quantisation step, known from its format (terraces.h): in
    // file units after the sample pass, a fraction of the range once
    // normalizeSamples has run; 0 when none is known.
    double terraceStep;
    MapGeoreference* described;     // describeElevationMap only: where the header puts the map; not owned
    SampleWindow window;            // the part of the map the samples hold: all of it, unless a window was read
    uint8_t windowed;               // readElevationWindow asked the reader for `window` alone
    uint8_t unscaled;               // a virtual raster's source: samples before the scaling its file's metadata
                                    // gives (GDAL_METADATA), which the raster's band carries instead
};

struct ElevationGrid {
    uint32_t width;                 // samples per row
    uint32_t height;                // rows
    uint32_t sampleCount;           // width * height
    // The elevation range has two lives. From reading to the options panel it
    // is the file's: its lowest and highest sample, in file units (0..1 for a
    // map with no real-world elevation, once the import proposes its options).
    // From the panel on it is the output range the user chose, in the host's
    // units after the panel's scale item, onto which the object import lays
    // the normalised 0..1 heights of its points.
    float minElevation;
    float maxElevation;
    uint8_t hasRealWorldSizes;
    uint8_t hasRealWorldElevation;
    float sizeX;                    // extent along the columns (mesh x)
    float sizeZ;                    // extent along the rows (mesh z)
    TerrainMesh* mesh;              // owned; nullptr until meshed
    ElevationRaster* raster;        // owned; nullptr only when it could not be allocated
    ProgressMeter* progress;        // not owned; nullptr: nobody listens (reading samples, adaptive meshing)
    WorkerPool* workers;            // not owned; nullptr: everything runs on the calling thread
    char failureReason[FAILURE_REASON_CAP];  // why the file was refused, naming it; "" when it was not
};

// Zeroes the grid and attaches a zero-filled raster. When the raster cannot be
// allocated the grid is left without one; readers then refuse it.
void initElevationGrid(ElevationGrid* grid);

// Frees samples, profiles, hole cells, raster, the mesh's arrays and the mesh,
// setting each pointer to nullptr; safe on a zeroed, half-built or already
// released grid.
void releaseElevationGrid(ElevationGrid* grid);

// Frees the samples alone, once a mesh that carries its own heights is
// built: the grid keeps its sizes, range and mesh, and reads as having no
// samples from then on.
void releaseElevationSamples(ElevationGrid* grid);

// 0.0 when there are no samples or row * width + column (u32) is not below
// sampleCount. Only the linear index is checked.
float sampleAt(const ElevationGrid* grid, uint32_t column, uint32_t row);

// The first sample of a stored row, or nullptr.
const float* rowSamples(const ElevationGrid* grid, uint32_t row);

// (2 * width - 2) * (height - 1): the triangles of a full-resolution grid
// mesh. Saturates at INT32_MAX rather than wrapping on huge maps.
int32_t fullGridTriangleCount(const ElevationGrid* grid);

// Checked size arithmetic: width * height samples of bytesPerSample bytes.
// Answers 1 and sets *count when width * height fits in 32 bits and the byte
// count in size_t; 0 otherwise.
int sampleCountFits(uint32_t width, uint32_t height, uint32_t bytesPerSample, uint32_t* count);
