// Format detection and the two reading passes.
//
// The format comes from the last three characters of the file name; the table
// below holds, in the order the name test tries them, each ending with its
// code and its two readers. A ".txt" file is an ESRI ASCII grid when its
// first key line is NCOLS, and not recognised otherwise; ".hgt.zip" and
// ".hgt.gz" are SRTM tiles in the archives users download. A "dem" file is a Vista DEM when its first 40
// bytes spell "Vista DEM File" (blank- or NUL-padded), else a USGS DEM.
// Every pass opens the file itself and closes it before it returns.
#include <cassert>
#include <cstdio>
#include <cstring>

#include "readers.h"

namespace {

struct FormatEntry {
    const char* ending;
    ElevationFormat format;
    ReadHeaderFunc readHeader;
    ReadSamplesFunc readSamples;
};

// The name test tries the endings in this order; codes are fixed ("bil" is 6
// although it is tried before "hgt", 5). Vista DEM is reached from "dem" only.
const FormatEntry FORMAT_TABLE[] = {
    {"dem", FORMAT_USGS_DEM, readUsgsDemHeader, readUsgsDemSamples},
    {"r32", FORMAT_R32, readR32Header, readR32Samples},
    {"ter", FORMAT_TERRAGEN, readTerragenHeader, readTerragenSamples},
    {"bil", FORMAT_BIL, readBilHeader, readBilSamples},
    {"hgt", FORMAT_HGT, readHgtHeader, readIntegerSamples},
    {"pgm", FORMAT_PGM, readPgmHeader, readPgmSamples},
    {"asc", FORMAT_ASC, readAsciiGridHeader, readAsciiGridSamples},
    {"flt", FORMAT_FLT, readFloatGridHeader, readFloatGridSamples},
    {"img", FORMAT_PDS, readPdsLabel, readPdsSamples},
    {"tif", FORMAT_GEOTIFF, readGeoTiffHeader, readGeoTiffSamples},
    {"iff", FORMAT_GEOTIFF, readGeoTiffHeader, readGeoTiffSamples},
};

const FormatEntry VISTA_ENTRY = {"dem", FORMAT_VISTA_DEM, readVistaDemHeader, readVistaDemSamples};

// Tiles in the archives users download (N45W122.SRTMGL1.hgt.zip), by the
// whole of their double ending: a zip or .gz of anything else is no map.
const char* const HGT_ARCHIVE_ENDINGS[] = {".hgt.zip", ".hgt.gz"};
const FormatEntry HGT_ARCHIVE_ENTRY = {"hgt.zip", FORMAT_HGT_ARCHIVE, readHgtArchiveHeader, readHgtArchiveSamples};

int isHgtArchiveName(const char* path) {
    for (const char* ending : HGT_ARCHIVE_ENDINGS)
        if (endsWithLowerCase(path, ending)) return 1;
    return 0;
}

const FormatEntry* entryFor(uint32_t format) {
    if (format == FORMAT_VISTA_DEM) return &VISTA_ENTRY;
    if (format == FORMAT_HGT_ARCHIVE) return &HGT_ARCHIVE_ENTRY;
    for (const FormatEntry& entry : FORMAT_TABLE) {
        if (entry.format == format) return &entry;
    }
    return nullptr;
}

// The first 40 bytes, spaces trimmed from the end (never the first
// character; the signature is space-padded, so no other blank is), read up
// to the first NUL, must equal "Vista DEM File".
constexpr int VISTA_SIGNATURE_BYTES = 40;

int looksLikeVistaDem(ByteStream* s) {
    char text[VISTA_SIGNATURE_BYTES + 1];
    std::memset(text, 0, sizeof text);
    for (int i = 0; i < VISTA_SIGNATURE_BYTES; ++i) {
        int c = nextByte(s);
        if (c < 0) break;
        text[i] = static_cast<char>(c);
    }
    for (int i = VISTA_SIGNATURE_BYTES - 1; i >= 1 && text[i] == ' '; --i) text[i] = '\0';
    return std::strcmp(text, "Vista DEM File") == 0;
}

// ArcGIS writes ESRI ASCII grids as .txt by default; a .txt file is read as
// one only when its first key line is NCOLS (any case), so that every other
// text file stays unrecognised.
int looksLikeAsciiGrid(ByteStream* s) {
    int c = nextByte(s);
    while (c == ' ' || c == '\t') c = nextByte(s);
    for (const char* key = "ncols"; *key; ++key, c = nextByte(s))
        if (c < 0 || lowerAscii(static_cast<char>(c)) != *key) return 0;
    return c == ' ' || c == '\t';
}

// Endings taken for what the file holds, not for the name alone; tried only
// when no entry of the name table matches.
struct ContentEntry {
    const char* ending;
    ElevationFormat format;
    int (*looksLike)(ByteStream* s);
    const char* otherwise;  // why a file with this ending and other contents is refused
};

const ContentEntry CONTENT_TABLE[] = {
    {"txt", FORMAT_ASC, looksLikeAsciiGrid, "a .txt file is read only as an ESRI ASCII grid (first line NCOLS)"},
};

// The lower-case last three characters of the name, or "" for a name shorter.
void nameEnding(const char* path, char ending[4]) {
    const size_t length = std::strlen(path);
    ending[0] = '\0';
    if (length < 3) return;
    for (int i = 0; i < 3; ++i) ending[i] = lowerAscii(path[length - 3 + i]);
    ending[3] = '\0';
}

const ContentEntry* contentEntryFor(const char* path) {
    char ending[4];
    nameEnding(path, ending);
    for (const ContentEntry& entry : CONTENT_TABLE)
        if (std::strcmp(ending, entry.ending) == 0) return &entry;
    return nullptr;
}

void setHeaderDefaults(ElevationGrid* grid) {
    ElevationRaster* raster = grid->raster;
    raster->flipRows = 0;
    raster->dataOffset = 0;
    raster->nodataValue = -9999;
    grid->hasRealWorldSizes = 0;
    grid->hasRealWorldElevation = 0;
    grid->sizeX = 20.0f;
    grid->sizeZ = 20.0f;
    raster->metresPerArcSecondNS = METRES_PER_ARC_SECOND_NS;
    raster->metresPerArcSecondEW = METRES_PER_ARC_SECOND_EW;
}

// The data file of a pass.
const FileRole DATA_FILE = {"cannot be opened", "no memory to read it"};

// Names the endings the module reads, in the order the name test tries them.
int refuseUnknownEnding(ElevationGrid* grid, const char* path) {
    char endings[128] = "";
    for (const FormatEntry& entry : FORMAT_TABLE) {
        if (endings[0]) std::strncat(endings, ", ", sizeof endings - std::strlen(endings) - 1);
        std::strncat(endings, entry.ending, sizeof endings - std::strlen(endings) - 1);
    }
    for (const char* ending : HGT_ARCHIVE_ENDINGS) {
        std::strncat(endings, ", ", sizeof endings - std::strlen(endings) - 1);
        std::strncat(endings, ending, sizeof endings - std::strlen(endings) - 1);
    }
    refuseElevationFile(grid, "not an elevation map this module reads (the name must end in %s)", endings);
    return nameElevationFailure(grid, path, "", nullptr);
}

}  // namespace

ElevationFormat detectElevationFormat(const char* path) {
    if (isHgtArchiveName(path)) return FORMAT_HGT_ARCHIVE;
    char ending[4];
    nameEnding(path, ending);
    if (!ending[0]) return FORMAT_NONE;
    for (const FormatEntry& entry : FORMAT_TABLE) {
        if (std::strcmp(ending, entry.ending) == 0) return entry.format;
    }
    return FORMAT_NONE;
}

int readElevationHeader(const char* path, ElevationGrid* grid) {
    grid->failureReason[0] = '\0';
    if (!grid->raster) {
        refuseElevationFile(grid, "no memory for the map's record");
        return nameElevationFailure(grid, path, "", nullptr);
    }
    grid->raster->format = detectElevationFormat(path);
    const ContentEntry* byContent = grid->raster->format == FORMAT_NONE ? contentEntryFor(path) : nullptr;
    if (grid->raster->format == FORMAT_NONE && !byContent) return refuseUnknownEnding(grid, path);
    ByteStream* s = nullptr;
    if (!initFileStream(path, grid, &DATA_FILE, &s)) return nameElevationFailure(grid, path, "", nullptr);
    if (byContent) {
        const int recognised = byContent->looksLike(s) && streamSeek(s, 0);
        if (!recognised) {
            releaseFileStream(s);
            refuseElevationFile(grid, "%s", byContent->otherwise);
            return nameElevationFailure(grid, path, "", nullptr);
        }
        grid->raster->format = byContent->format;
    }
    if (grid->raster->format == FORMAT_USGS_DEM && looksLikeVistaDem(s)) {
        grid->raster->format = FORMAT_VISTA_DEM;
    }
    setHeaderDefaults(grid);

    // Every detected format has an entry with a header reader.
    const FormatEntry* entry = entryFor(grid->raster->format);
    assert(entry && entry->readHeader);
    int result = entry->readHeader(path, grid, s);

    // Dimensions whose product does not fit in 32 bits are refused here, once,
    // for every format.
    uint32_t count = 0;
    if (sampleCountFits(grid->width, grid->height, sizeof(float), &count)) {
        grid->sampleCount = count;
    } else {
        grid->sampleCount = 0;
        if (result) {
            result = refuseElevationFile(grid, "the header says %s x %s samples, more than 32 bits can count",
                                         groupedNumber(grid->width).text, groupedNumber(grid->height).text);
        }
    }
    if (!result) {
        char fallback[64];
        std::snprintf(fallback, sizeof fallback, "the .%s header cannot be read", entry->ending);
        nameElevationFailure(grid, path, fallback, s);
    } else if (grid->sampleCount == 0 && grid->failureReason[0]) {
        nameElevationFailure(grid, path, "", nullptr);  // damaged: the sample pass refuses it
    } else {
        grid->failureReason[0] = '\0';
    }
    releaseFileStream(s);
    return result;
}

int readElevationSamples(const char* path, ElevationGrid* grid) {
    if (!grid->raster) return 0;
    // A damaged file's reason was named by the header pass.
    if (grid->failureReason[0]) return 0;
    if (grid->sampleCount == 0) {
        refuseElevationFile(grid, "the header gives no samples (%s x %s)", groupedNumber(grid->width).text,
                            groupedNumber(grid->height).text);
        return nameElevationFailure(grid, path, "", nullptr);
    }
    const FormatEntry* entry = entryFor(grid->raster->format);
    if (!entry || !entry->readSamples) return nameElevationFailure(grid, path, "no reader for its samples", nullptr);
    grid->raster->samples = allocArray<float>(grid->sampleCount);
    if (!grid->raster->samples) {
        refuseElevationFile(grid, "no memory for %s x %s samples", groupedNumber(grid->width).text,
                            groupedNumber(grid->height).text);
        return nameElevationFailure(grid, path, "", nullptr);
    }
    ByteStream* s = nullptr;
    if (!initFileStream(path, grid, &DATA_FILE, &s)) return nameElevationFailure(grid, path, "", nullptr);
    if (grid->progress) streamReportProgress(s, grid->progress, fileLengthOf(path));
    int result = streamSeek(s, grid->raster->dataOffset) && entry->readSamples(path, grid, s);
    if (!result) nameElevationFailure(grid, path, "the samples cannot be read", s);
    releaseFileStream(s);
    return result;
}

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
