// Simple raster formats: raw 32-bit float rasters (R32), Terragen terrains,
// SRTM height tiles (HGT) and portable grey maps (PGM).
//
// Variants:
// - R32 and HGT have no header: the map is square and its side comes from the
//   file length. HGT samples are read by the generic integer reader
//   (readIntegerSamples); the header step only sets it up, and takes the
//   tile's latitude from the name (the 10th and 9th characters from the end,
//   as in N45W122.hgt) to give real-world sizes.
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
// step otherwise; nothing is read past the end. A Terragen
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
#include <cstring>

#include "formats.h"
#include "memory.h"

namespace {

constexpr uint32_t TAG_SIZE = 0x53495A45;  // "SIZE"
constexpr uint32_t TAG_XPTS = 0x58505453;  // "XPTS"
constexpr uint32_t TAG_YPTS = 0x59505453;  // "YPTS"
constexpr uint32_t TAG_SCAL = 0x5343414C;  // "SCAL"
constexpr uint32_t TAG_ALTW = 0x414C5457;  // "ALTW"

constexpr double PI = 3.14159265358979323846;
constexpr size_t PGM_NUMBER_CHARACTERS = 63;

// The side of the largest square of at most n samples.
uint32_t squareSide(uint64_t n) {
    uint64_t side = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
    while (side > 0 && side * side > n) --side;
    while ((side + 1) * (side + 1) <= n) ++side;
    return side > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(side);
}

// 1 when the file behind path holds at least `needed` bytes.
int fileHolds(const char* path, uint64_t needed) { return fileLengthOf(path) >= needed; }

// --- HGT ----------------------------------------------------------------------

// SRTM tiles are named after their south-west corner, N45W122.hgt: the two
// latitude digits are the 10th and 9th characters from the end of the path.
int hgtLatitudeFromName(const char* path, int* latitude) {
    size_t length = std::strlen(path);
    if (length < 10) return 0;
    char tens = path[length - 10];
    char ones = path[length - 9];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return 0;
    *latitude = (tens - '0') * 10 + (ones - '0');
    return 1;
}

// --- Grey maps -----------------------------------------------------------------

int isPgmBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Skips a comment from just after its '#'; answers the character that ended
// it (a line end), or -1 at the end of the file.
int skipPgmComment(ByteStream* s) {
    int c = nextByte(s);
    while (c >= 0 && c != '\n' && c != '\r') c = nextByte(s);
    return c;
}

// Binary grey maps: the maximum grey value follows the height, then exactly
// one blank, then the samples. Sets sampleBits (8 or 16) for the sample step
// and checks that the file holds every sample. The stream stands right after
// the height.
int readBinaryGreyLayout(const char* path, ElevationGrid* grid, ByteStream* s) {
    int ok = 0;
    int maxGrey = readPgmNumber(s, &ok);
    // Only 1..65535 says how wide a sample is.
    if (!ok || maxGrey < 1 || maxGrey > 65535) return 0;
    uint32_t bytesPerSample = maxGrey > 255 ? 2 : 1;
    grid->raster->sampleBits = 8 * bytesPerSample;
    uint64_t needed = streamTell(s) + static_cast<uint64_t>(grid->width) * grid->height * bytesPerSample;
    return fileHolds(path, needed);
}

// Plain grey maps: every sample is at least a digit and a blank, so a file
// that cannot hold that many is refused before its samples are allocated (a
// dozen bytes of header would otherwise promise gigabytes).
int textGreyFits(const char* path, const ElevationGrid* grid, uint64_t offset) {
    const uint64_t samples = static_cast<uint64_t>(grid->width) * grid->height;
    return fileHolds(path, offset + 2 * samples);
}

int readPlainGreySamples(ByteStream* s, SampleSink* sink) {
    for (uint32_t r = 0; r < sink->height; ++r) {
        float* row = sinkRow(sink, r);
        for (uint32_t c = 0; c < sink->width; ++c) {
            int ok = 0;
            int value = readPgmNumber(s, &ok);
            if (!ok) return 0;
            sinkStoreUnmeasured(sink, row, c, static_cast<float>(static_cast<uint32_t>(value)));
        }
    }
    return 1;
}

int readBinaryGreySamples(ByteStream* s, SampleSink* sink, uint32_t sampleBits) {
    if (sampleBits == 8) {
        return readSampleRows(s, sink, 1, [](SampleSink* k, float* row, uint32_t c, const unsigned char* p) {
            sinkStoreUnmeasured(k, row, c, static_cast<float>(p[0]));
        });
    }
    return readSampleRows(s, sink, 2, [](SampleSink* k, float* row, uint32_t c, const unsigned char* p) {
        sinkStoreUnmeasured(k, row, c, static_cast<float>(decodeU16BE(p)));
    });
}

}  // namespace

// --- R32 ------------------------------------------------------------------------

int readR32Header(const char* path, ElevationGrid* grid, ByteStream*) {
    uint32_t side = squareSide(fileLengthOf(path) / 4);
    grid->width = side;
    grid->height = side;
    return 1;
}

// The values are heights already scaled to 0..1: the range is not measured,
// so normalisation keeps them and clamps any outside 0..1.
int readR32Samples(const char*, ElevationGrid* grid, ByteStream* s) {
    if (!streamSeek(s, 0)) return 0;
    SampleSink sink;
    beginSampleSink(&sink, grid, 1);
    int ok = readSampleRows(s, &sink, 4, [](SampleSink* k, float* row, uint32_t c, const unsigned char* p) {
        sinkStoreUnmeasured(k, row, c, floatFromBits(decodeU32LE(p)));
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
    uint64_t p = 16;
    // Every 8-byte step is a candidate tag, also inside a chunk's values; the
    // scan ends at ALTW, or refuses the file at its end.
    for (;;) {
        if (!streamSeek(s, p)) return 0;
        uint32_t tag = readU32BE(s);
        if (s->failed) return 0;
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
        p += 8;
    }
    if (p + 4 > UINT32_MAX) return 0;
    grid->raster->dataOffset = static_cast<uint32_t>(p + 4);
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
    uint64_t needed = grid->raster->dataOffset + 4 + static_cast<uint64_t>(grid->width) * grid->height * 2;
    return fileHolds(path, needed);
}

int readTerragenSamples(const char*, ElevationGrid* grid, ByteStream* s) {
    const int16_t heightScale = static_cast<int16_t>(readU16LE(s));
    const int16_t baseHeight = static_cast<int16_t>(readU16LE(s));
    if (s->failed) return 0;
    const float verticalScale = grid->raster->valueScale;
    SampleSink sink;
    beginSampleSink(&sink, grid, 0);
    int ok = readSampleRows(s, &sink, 2, [&](SampleSink* k, float* row, uint32_t c, const unsigned char* p) {
        int32_t product = static_cast<int32_t>(heightScale) * static_cast<int16_t>(decodeU16LE(p));
        float height = static_cast<float>(product) * (1.0f / 65536.0f) + static_cast<float>(baseHeight);
        sinkStore(k, row, c, height * verticalScale);
    });
    finishSampleSink(&sink);
    return ok;
}

// --- HGT ------------------------------------------------------------------------

int readHgtHeader(const char* path, ElevationGrid* grid, ByteStream*) {
    ElevationRaster* raster = grid->raster;
    uint32_t side = squareSide(fileLengthOf(path) / 2);
    grid->width = side;
    grid->height = side;
    raster->sampleBits = 16;
    raster->littleEndian = 0;
    raster->nodataValue = -32768;

    // 1201 samples a side are 3-arc-second tiles; anything else is taken as
    // 1 arc-second.
    const float spacing = side == 1201 ? 3.0f : 1.0f;
    const float cells = side > 0 ? static_cast<float>(side - 1) : 0.0f;
    int latitude = 0;
    if (!hgtLatitudeFromName(path, &latitude)) {
        grid->hasRealWorldElevation = 1;
        return 1;
    }
    grid->hasRealWorldSizes = 1;
    const float spacingEW = spacing * raster->metresPerArcSecondEW;
    const float cellEW = static_cast<float>(std::cos(latitude * 2.0 * PI / 360.0) * spacingEW);
    grid->sizeX = cells * cellEW;
    grid->sizeZ = cells * spacing * raster->metresPerArcSecondNS;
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
    if (!widthOk || !heightOk) return 0;
    uint64_t offset = streamTell(s);
    if (offset > UINT32_MAX) return 0;
    grid->raster->dataOffset = static_cast<uint32_t>(offset);
    grid->raster->sampleBits = 0;  // text samples
    if (first == 'P' && digit == '5') return readBinaryGreyLayout(path, grid, s);
    return textGreyFits(path, grid, offset);
}

// The range is the header's: 0..maximum grey value.
int readPgmSamples(const char*, ElevationGrid* grid, ByteStream* s) {
    int ok = 0;
    int maxGrey = readPgmNumber(s, &ok);
    if (!ok) return 0;
    SampleSink sink;
    beginSampleSink(&sink, grid, 1);
    grid->minElevation = 0.0f;
    grid->maxElevation = static_cast<float>(static_cast<uint32_t>(maxGrey));
    const uint32_t sampleBits = grid->raster->sampleBits;
    if (sampleBits == 8 || sampleBits == 16) return readBinaryGreySamples(s, &sink, sampleBits);
    return readPlainGreySamples(s, &sink);
}

int readPgmNumber(ByteStream* s, int* ok) {
    // Blanks and comments before the number; a '#' starts a comment only
    // where a number could begin.
    int c = nextByte(s);
    while (c == '#' || isPgmBlank(c)) c = c == '#' ? skipPgmComment(s) : nextByte(s);
    if (c < 0) {
        *ok = 0;
        return 0;
    }
    char text[PGM_NUMBER_CHARACTERS + 1];
    size_t length = 0;
    // The blank that ends the number is consumed with it: binary grey
    // samples start right after it.
    while (c >= 0 && !isPgmBlank(c)) {
        if (length < PGM_NUMBER_CHARACTERS) text[length++] = static_cast<char>(c);
        c = nextByte(s);
    }
    text[length] = '\0';
    long long value = 0;  // no digits: 0, as the standard conversion answers
    convertInteger(text, &value);
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    *ok = 1;
    return static_cast<int>(value);
}
