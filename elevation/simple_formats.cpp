// Simple raster formats: raw 32-bit float rasters (R32), Terragen terrains,
// SRTM height tiles (HGT) and portable grey maps (PGM).
//
// Variants:
// - R32 and HGT have no header: the map is square and its side comes from the
//   file length, which must be exactly a square of samples. HGT samples are
//   read by the generic integer reader (readIntegerSamples); the header step
//   only sets it up, and takes the tile's latitude from the tile name found
//   anywhere in the base name (N45W122.hgt, S16E166.SRTMGL3.hgt,
//   "S16E166 (1).hgt") to give real-world sizes: 1201 a side is 3
//   arc-seconds, 3601 one, and another side spans one degree.
// - Terragen: the chunk tags are looked for at every 8-byte step from byte 16
//   up to the ALTW chunk. A SCAL chunk gives the spacing in metres and a
//   vertical scale; heights are multiplied by that scale, which is how
//   Terragen defines the chunk, so that heights and sizes are both metres.
//   Rows are stored as they come (the file's first row, the southern one,
//   becomes row 0).
// - Grey maps: plain decimal text ("P2", and any magic number other than P5),
//   or binary samples when the magic number is "P5": one byte a sample, or two
//   (most significant first) when the maximum grey value exceeds 255.
//
// Limits and refusals: a file that ends before its samples is refused, by the
// header step where the header and the file length tell (Terragen, binary grey
// maps, and plain grey maps too short for two bytes a sample), by the sample
// step otherwise; nothing is read past the end. An R32 or HGT file whose
// length is no whole square of samples is a bad file (the sample step refuses
// it), never a map of shifted rows. A Terragen
// file without an ALTW chunk is not recognised. A grey map's text number longer
// than 63 characters is cut to its first 63, and a value beyond the int range
// saturates. Binary samples are read a whole row at a time.
//
// Known gaps: R32 and grey maps carry no missing value and no real-world size,
// and their elevation range comes from the header (0..1, and 0..maximum grey
// value), not from the samples. HGT ignores the hemisphere letters: the cosine
// of the latitude does not depend on its sign.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "georeference.h"
#include "readers.h"

namespace {

constexpr uint32_t TAG_SIZE = 0x53495A45;  // "SIZE"
constexpr uint32_t TAG_XPTS = 0x58505453;  // "XPTS"
constexpr uint32_t TAG_YPTS = 0x59505453;  // "YPTS"
constexpr uint32_t TAG_SCAL = 0x5343414C;  // "SCAL"
constexpr uint32_t TAG_ALTW = 0x414C5457;  // "ALTW"
constexpr uint64_t TERRAGEN_FIRST_CHUNK = 16;  // after "TERRAGENTERRAIN "
constexpr uint64_t TERRAGEN_TAG_STEP = 8;      // chunk tags are looked for at every 8-byte step
constexpr uint64_t TERRAGEN_TAG_BYTES = 4;
constexpr uint64_t TERRAGEN_ALTW_HEAD = 4;     // height scale and base height, 16 bits each


// The side of the largest square of at most n samples.
uint64_t squareSide(uint64_t n) {
    uint64_t side = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
    while (side > 0 && side * side > n) --side;
    while ((side + 1) * (side + 1) <= n) ++side;
    return side;
}

// R32 and HGT: a square of samples and nothing else, its side taken from the
// file's length. A length that is no whole square (a download cut short, a
// byte too many) would shift every row a little more than the last, so such
// a file is recognised but damaged: 0 x 0 with its reason noted, which the
// sample pass refuses. What a square near the length would need is named, so
// that a truncated tile says what it lacks.
void setSquareSide(uint64_t length, ElevationGrid* grid, uint32_t bytesPerSample, const char* square) {
    const uint64_t side = squareSide(length / bytesPerSample);
    grid->width = grid->height = 0;
    if (length > 0 && side * side * bytesPerSample == length && side <= UINT32_MAX) {
        grid->width = grid->height = static_cast<uint32_t>(side);
        return;
    }
    // The nearer of the squares on either side of the length (the larger on
    // a tie), never the empty one.
    const uint64_t below = side * side * bytesPerSample;
    const uint64_t above = (side + 1) * (side + 1) * bytesPerSample;
    const uint64_t nearest = side > 0 && length - below < above - length ? side : side + 1;
    // Sides as the tiles are known (1201 x 1201), byte counts grouped.
    const unsigned named = static_cast<unsigned>(nearest);
    refuseElevationFile(grid, "%s bytes: not a %s (%u x %u needs %s)", groupedNumber(length).text, square, named, named,
                        groupedNumber(nearest * nearest * bytesPerSample).text);
}

// --- HGT ----------------------------------------------------------------------

int isDigit(char c) { return c >= '0' && c <= '9'; }

int isOneOf(char c, const char* letters) { return c != '\0' && std::strchr(letters, c) != nullptr; }

// SRTM tiles are named after their south-west corner, N45W122.hgt, and the
// name survives whatever users' tools add around it: NASA's S16E166.SRTMGL3.hgt
// and NASADEM_HGT_s16e166.hgt, a browser's "S16E166 (1).hgt", "Copy of
// S16E166.hgt". The latitude is the first [NnSs]dd[EeWw]ddd of the base name,
// wherever it stands; a count of digits alone says nothing (a rule that read
// fixed places from the end took a "(1)" copy's longitude for its latitude).
// A latitude beyond 90 is no tile's, and the search goes on past it.
const char* findTileName(const char* path) {
    for (const char* at = baseNameOf(path); *at; ++at) {
        if (!isOneOf(at[0], "NnSs") || !isDigit(at[1]) || !isDigit(at[2])) continue;
        if (!isOneOf(at[3], "EeWw") || !isDigit(at[4]) || !isDigit(at[5]) || !isDigit(at[6])) continue;
        const int degrees = (at[1] - '0') * 10 + (at[2] - '0');
        if (degrees > 90) continue;
        return at;
    }
    return nullptr;
}

int hgtLatitudeFromTileName(const char* path, int* latitude) {
    const char* name = findTileName(path);
    if (!name) return 0;
    *latitude = (name[1] - '0') * 10 + (name[2] - '0');
    return 1;
}

// A tile's south-west corner in signed degrees, for its description.
int hgtTileCorner(const char* path, int* latitude, int* longitude) {
    const char* name = findTileName(path);
    if (!name) return 0;
    *latitude = ((name[1] - '0') * 10 + (name[2] - '0')) * (isOneOf(name[0], "Ss") ? -1 : 1);
    *longitude = ((name[4] - '0') * 100 + (name[5] - '0') * 10 + (name[6] - '0')) * (isOneOf(name[3], "Ww") ? -1 : 1);
    return 1;
}

// --- Grey maps -----------------------------------------------------------------

// Binary grey maps: the maximum grey value follows the height, then exactly
// one blank, then the samples. Sets sampleBits (8 or 16) for the sample step
// and checks that the file holds every sample. The stream stands right after
// the height.
int readBinaryGreyLayout(const char* path, ElevationGrid* grid, ByteStream* s) {
    int ok = 0;
    int maxGrey = readPgmNumber(s, &ok);
    // Only 1..65535 says how wide a sample is.
    if (!ok) return refuseElevationFile(grid, "the file ends before the maximum grey value");
    if (maxGrey < 1 || maxGrey > 65535) {
        return refuseElevationFile(grid, "maximum grey value %d: a binary grey map needs 1 to 65535", maxGrey);
    }
    uint32_t bytesPerSample = maxGrey > 255 ? 2 : 1;
    grid->raster->sampleBits = 8 * bytesPerSample;
    return fileHoldsSamples(path, grid, streamTell(s), bytesPerSample, 0);
}

// Plain grey maps: every sample is at least a digit and a blank, so a file
// that cannot hold that many is refused before its samples are allocated (a
// dozen bytes of header would otherwise promise gigabytes).
int textGreyFits(const char* path, ElevationGrid* grid, uint64_t offset) {
    return fileHoldsSamples(path, grid, offset, 2, 1);
}

int readPlainGreySamples(ByteStream* s, SampleStore* store) {
    for (uint32_t r = 0; r < store->height; ++r) {
        float* row = storedRow(store, r);
        for (uint32_t c = 0; c < store->width; ++c) {
            int ok = 0;
            int value = readPgmNumber(s, &ok);
            if (!ok) {
                const uint64_t read = static_cast<uint64_t>(r) * store->width + c;
                return refuseElevationFile(store->grid, "the text ends after %s of %s x %s samples",
                                           groupedNumber(read).text, groupedNumber(store->width).text,
                                           groupedNumber(store->height).text);
            }
            storeSampleUnmeasured(store, row, c, static_cast<float>(static_cast<uint32_t>(value)));
        }
    }
    return 1;
}

int readBinaryGreySamples(ByteStream* s, SampleStore* store, uint32_t sampleBits) {
    if (sampleBits == 8) {
        return readSampleRows(s, store, 1, [](SampleStore* k, float* row, uint32_t c, const unsigned char* p) {
            storeSampleUnmeasured(k, row, c, static_cast<float>(p[0]));
        });
    }
    return readSampleRows(s, store, 2, [](SampleStore* k, float* row, uint32_t c, const unsigned char* p) {
        storeSampleUnmeasured(k, row, c, static_cast<float>(decodeU16BE(p)));
    });
}

}  // namespace

// --- R32 ------------------------------------------------------------------------

int readR32Header(const char* path, ElevationGrid* grid, ByteStream*) {
    setSquareSide(fileLengthOf(path), grid, 4, "square raster of 32-bit floats");
    return 1;
}

// The values are heights already scaled to 0..1: the range is not measured,
// so normalisation keeps them and clamps any outside 0..1.
int readR32Samples(const char*, ElevationGrid* grid, ByteStream* s) {
    if (!streamSeek(s, 0)) return 0;
    SampleStore store;
    initSampleStore(&store, grid, 1);
    int ok = readSampleRows(s, &store, 4, [](SampleStore* k, float* row, uint32_t c, const unsigned char* p) {
        storeSampleUnmeasured(k, row, c, floatFromBits(decodeU32LE(p)));
    });
    grid->minElevation = 0.0f;
    grid->maxElevation = 1.0f;
    return ok;
}

// --- Terragen ---------------------------------------------------------------------

int readTerragenHeader(const char* path, ElevationGrid* grid, ByteStream* s) {
    uint16_t size = 0, xpts = 0, ypts = 0;
    uint8_t hasScale = 0;
    float verticalScale = 1.0f;
    uint64_t p = TERRAGEN_FIRST_CHUNK;
    // Every 8-byte step is a candidate tag, also inside a chunk's values; the
    // scan ends at ALTW, or refuses the file at its end.
    for (;;) {
        uint32_t tag = streamSeek(s, p) ? readU32BE(s) : 0;
        if (s->failed) return refuseElevationFile(grid, "no ALTW chunk before the end of the file");
        if (tag == TAG_ALTW) break;
        if (tag == TAG_SCAL) {
            grid->sizeX = readF32LE(s);
            grid->sizeZ = readF32LE(s);
            verticalScale = readF32LE(s);
            grid->hasRealWorldSizes = 1;
            hasScale = 1;
        } else if (tag == TAG_SIZE) {
            size = readU16LE(s);
        } else if (tag == TAG_XPTS) {
            xpts = readU16LE(s);
        } else if (tag == TAG_YPTS) {
            ypts = readU16LE(s);
        }
        p += TERRAGEN_TAG_STEP;
    }
    if (p + TERRAGEN_TAG_BYTES > UINT32_MAX) return refuseElevationFile(grid, "the ALTW chunk lies beyond 4 GB");
    grid->raster->dataOffset = static_cast<uint32_t>(p + TERRAGEN_TAG_BYTES);
    if (xpts != 0) {
        grid->width = xpts;
        grid->height = ypts;
    } else {
        grid->width = grid->height = static_cast<uint32_t>(size) + 1;
    }
    // Without SCAL the sizes are the defaults times the point counts, and
    // hasRealWorldSizes stays 0.
    grid->sizeX = static_cast<float>(static_cast<int64_t>(grid->width) - 1) * grid->sizeX;
    grid->sizeZ = static_cast<float>(static_cast<int64_t>(grid->height) - 1) * grid->sizeZ;
    grid->raster->valueScale = hasScale ? verticalScale : 1.0f;

    // Height scale and base height, then two bytes a sample.
    return fileHoldsSamples(path, grid, grid->raster->dataOffset + TERRAGEN_ALTW_HEAD, 2, 0);
}

int readTerragenSamples(const char*, ElevationGrid* grid, ByteStream* s) {
    const int16_t heightScale = static_cast<int16_t>(readU16LE(s));
    const int16_t baseHeight = static_cast<int16_t>(readU16LE(s));
    if (s->failed) return refuseElevationFile(grid, "the file ends before the ALTW chunk's height scale");
    const float verticalScale = grid->raster->valueScale;
    SampleStore store;
    initSampleStore(&store, grid, 0);
    int ok = readSampleRows(s, &store, 2, [&](SampleStore* k, float* row, uint32_t c, const unsigned char* p) {
        int32_t product = static_cast<int32_t>(heightScale) * static_cast<int16_t>(decodeU16LE(p));
        float height = static_cast<float>(product) * (1.0f / 65536.0f) + static_cast<float>(baseHeight);
        storeSample(k, row, c, height * verticalScale);
    });
    storeSampleRange(&store);
    // One unit of the file: the height scale's step, times SCAL's (terraces.h).
    grid->raster->terraceStep = std::fabs(static_cast<double>(heightScale) / 65536.0 * verticalScale);
    return ok;
}

// --- HGT ------------------------------------------------------------------------

namespace {

// A tile's samples lie on whole degrees: the corners of its cells are half a
// cell outside them, as GDAL places SRTM tiles.
void describeHgtTile(const char* name, const char* otherName, uint32_t side, MapGeoreference* described) {
    described->hasNodata = 1;
    described->nodata = -32768.0;
    described->dataType = "Int16";
    int latitude = 0, longitude = 0;
    if (side < 2 || (!hgtTileCorner(name, &latitude, &longitude) &&
                     !(otherName && hgtTileCorner(otherName, &latitude, &longitude))))
        return;
    const double cell = 1.0 / (side - 1);
    setNorthUpTransform(described, longitude - cell / 2, latitude + 1 + cell / 2, cell, cell);
    std::snprintf(described->srs, sizeof described->srs, "EPSG:4326");
}

}  // namespace

int readHgtHeader(const char* path, ElevationGrid* grid, ByteStream*) {
    return setUpHgtTile(path, nullptr, fileLengthOf(path), grid);
}

int setUpHgtTile(const char* name, const char* otherName, uint64_t length, ElevationGrid* grid) {
    ElevationRaster* raster = grid->raster;
    setSquareSide(length, grid, 2, "square tile of 16-bit samples");
    const uint32_t side = grid->width;
    raster->sampleBits = 16;
    raster->littleEndian = 0;
    raster->nodataValue = -32768;

    if (raster->described) describeHgtTile(name, otherName, side, raster->described);
    int latitude = 0;
    if (!hgtLatitudeFromTileName(name, &latitude) && !(otherName && hgtLatitudeFromTileName(otherName, &latitude))) {
        grid->hasRealWorldElevation = 1;
        return 1;
    }
    // 1201 samples a side are 3-arc-second tiles and 3601 1-arc-second ones;
    // a tile of another side still spans one degree.
    const float cells = cellsBetween(side);
    float spacing = 1.0f;
    if (side == 1201) {
        spacing = 3.0f;
    } else if (side != 3601 && side > 1) {
        spacing = 3600.0f / cells;
    }
    grid->hasRealWorldSizes = 1;
    grid->sizeX = cells * arcSecondsAcross(raster, spacing, latitude);
    grid->sizeZ = hgtExtentAlong(raster, cells, spacing);
    return 1;
}

// --- Grey maps ---------------------------------------------------------------------

int readPgmHeader(const char* path, ElevationGrid* grid, ByteStream* s) {
    if (!streamSeek(s, 0)) return 0;
    const int first = nextByte(s);
    const int digit = nextByte(s);
    int widthOk = 0, heightOk = 0;
    grid->width = static_cast<uint32_t>(readPgmNumber(s, &widthOk));
    grid->height = static_cast<uint32_t>(readPgmNumber(s, &heightOk));
    if (!widthOk || !heightOk) return refuseElevationFile(grid, "the file ends before the width and height");
    uint64_t offset = streamTell(s);
    if (offset > UINT32_MAX) return refuseElevationFile(grid, "the samples start beyond 4 GB");
    grid->raster->dataOffset = static_cast<uint32_t>(offset);
    grid->raster->sampleBits = 0;  // text samples
    if (first == 'P' && digit == '5') return readBinaryGreyLayout(path, grid, s);
    return textGreyFits(path, grid, offset);
}

// The range is the header's: 0..maximum grey value.
int readPgmSamples(const char*, ElevationGrid* grid, ByteStream* s) {
    int ok = 0;
    int maxGrey = readPgmNumber(s, &ok);
    if (!ok) return refuseElevationFile(grid, "the file ends before the maximum grey value");
    SampleStore store;
    initSampleStore(&store, grid, 1);
    grid->minElevation = 0.0f;
    grid->maxElevation = static_cast<float>(static_cast<uint32_t>(maxGrey));
    const uint32_t sampleBits = grid->raster->sampleBits;
    if (sampleBits == 8 || sampleBits == 16) return readBinaryGreySamples(s, &store, sampleBits);
    return readPlainGreySamples(s, &store);
}
