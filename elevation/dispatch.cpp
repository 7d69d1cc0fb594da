// Format detection and the two reading passes.
//
// The format comes from the end of the file name, and for some endings from
// what the file holds too; the table below holds, in the order the name test
// tries them, each ending with its code, its two readers and its content test
// where it has one. Every pass opens the file itself and closes it before it
// returns.
#include <cassert>
#include <cstdio>
#include <cstring>

#include "readers.h"
#include "terraces.h"

namespace {

// A row of the format table. looksLike, where there is one, tests what the
// file holds: the row is taken only when it answers 1, and the rows for the
// same ending after it are tried when it answers 0 (the stream is then left
// where the test stopped; the readers seek to what they read).
struct FormatEntry {
    const char* ending;               // the end of the name, lower case; the three-letter ones without their dot
    ElevationFormat format;
    ReadHeaderFunc readHeader;
    ReadSamplesFunc readSamples;
    int (*looksLike)(ByteStream* s);  // nullptr: the ending alone decides
    const char* otherwise;            // why a file whose contents no row of its ending takes is refused
};

// The name test tries the rows in this order; codes are fixed ("bil" is 6
// although it is tried before "hgt", 5). A ".dem" file is a Vista DEM when its
// signature says so, else a USGS DEM; a ".txt" file is an ESRI ASCII grid when
// its contents say so, else refused (ArcGIS writes ASCII grids as .txt by
// default, and every other text file must stay unrecognised). Rows with a
// content test are left out of the list of endings a refusal gives. The
// tiles in the archives users download (N45W122.SRTMGL1.hgt.zip) are known
// by the whole of their double ending, dots included: a zip or .gz of
// anything else is no map.
const FormatEntry FORMAT_TABLE[] = {
    {"dem", FORMAT_VISTA_DEM, readVistaDemHeader, readVistaDemSamples, looksLikeVistaDem, nullptr},
    {"dem", FORMAT_USGS_DEM, readUsgsDemHeader, readUsgsDemSamples, nullptr, nullptr},
    {"r32", FORMAT_R32, readR32Header, readR32Samples, nullptr, nullptr},
    {"ter", FORMAT_TERRAGEN, readTerragenHeader, readTerragenSamples, nullptr, nullptr},
    {"bil", FORMAT_BIL, readBilHeader, readBilSamples, nullptr, nullptr},
    {"hgt", FORMAT_HGT, readHgtHeader, readIntegerSamples, nullptr, nullptr},
    {"pgm", FORMAT_PGM, readPgmHeader, readPgmSamples, nullptr, nullptr},
    {"asc", FORMAT_ASC, readAsciiGridHeader, readAsciiGridSamples, nullptr, nullptr},
    {"flt", FORMAT_FLT, readFloatGridHeader, readFloatGridSamples, nullptr, nullptr},
    {"img", FORMAT_PDS, readPdsLabel, readPdsSamples, nullptr, nullptr},
    {"tif", FORMAT_GEOTIFF, readGeoTiffHeader, readGeoTiffSamples, nullptr, nullptr},
    {"iff", FORMAT_GEOTIFF, readGeoTiffHeader, readGeoTiffSamples, nullptr, nullptr},
    {"vrt", FORMAT_VRT, readVrtHeader, readVrtSamples, nullptr, nullptr},
    {"png", FORMAT_PNG, readPngHeader, readPngSamples, nullptr, nullptr},
    {"txt", FORMAT_ASC, readAsciiGridHeader, readAsciiGridSamples, looksLikeAsciiGrid,
     "a .txt file is read only as an ESRI ASCII grid (first line NCOLS)"},
    {".hgt.zip", FORMAT_HGT_ARCHIVE, readHgtZipHeader, readHgtZipSamples, nullptr, nullptr},
    {".hgt.gz", FORMAT_HGT_ARCHIVE, readHgtGzHeader, readHgtGzSamples, nullptr, nullptr},
};

// The row of the format that the header pass chose for this name; the
// format's first row when the name has none of its endings (a grid whose
// format was set by hand).
const FormatEntry* entryFor(const char* path, uint32_t format) {
    const FormatEntry* first = nullptr;
    for (const FormatEntry& entry : FORMAT_TABLE) {
        if (entry.format != format) continue;
        if (endsWithLowerCase(path, entry.ending)) return &entry;
        if (!first) first = &entry;
    }
    return first;
}

// The first row for the name's ending, or nullptr when no row has it.
const FormatEntry* firstEntryForName(const char* path) {
    for (const FormatEntry& entry : FORMAT_TABLE)
        if (endsWithLowerCase(path, entry.ending)) return &entry;
    return nullptr;
}

// From the first row for the ending on, the row whose content test takes the
// file (or that has none). nullptr, with the last tested row's reason noted,
// when none takes it.
const FormatEntry* entryForContents(const FormatEntry* first, ByteStream* s, ElevationGrid* grid) {
    const FormatEntry* end = FORMAT_TABLE + sizeof FORMAT_TABLE / sizeof FORMAT_TABLE[0];
    const FormatEntry* refusing = nullptr;
    for (const FormatEntry* entry = first; entry != end; ++entry) {
        if (std::strcmp(entry->ending, first->ending) != 0) continue;
        if (!entry->looksLike) return entry;
        if (entry->looksLike(s) && streamSeek(s, 0)) return entry;
        refusing = entry;
    }
    refuseElevationFile(grid, "%s", refusing && refusing->otherwise ? refusing->otherwise : "not recognised");
    return nullptr;
}

void setHeaderDefaults(ElevationGrid* grid) {
    ElevationRaster* raster = grid->raster;
    raster->flipRows = 0;
    raster->dataOffset = 0;
    raster->nodataValue = -9999;
    grid->hasRealWorldSizes = 0;
    grid->hasRealWorldElevation = 0;
    grid->sizeX = UNSIZED_MAP_SIDE;
    grid->sizeZ = UNSIZED_MAP_SIDE;
    raster->metresPerArcSecondNS = METRES_PER_ARC_SECOND_NS;
    raster->metresPerArcSecondEW = METRES_PER_ARC_SECOND_EW;
}

// The data file of a pass.
const FileRole DATA_FILE = {"cannot be opened", "no memory to read it"};

// Names the endings the module reads, in the order the name test tries them.
int refuseUnknownEnding(ElevationGrid* grid, const char* path) {
    if (nameForeignFile(path, grid)) return nameElevationFailure(grid, path, "", nullptr);
    char endings[128] = "";
    for (const FormatEntry& entry : FORMAT_TABLE) {
        if (entry.looksLike) continue;
        if (endings[0]) std::strncat(endings, ", ", sizeof endings - std::strlen(endings) - 1);
        std::strncat(endings, entry.ending, sizeof endings - std::strlen(endings) - 1);
    }
    refuseElevationFile(grid, "not an elevation map this module reads (the name must end in %s)", endings);
    return nameElevationFailure(grid, path, "", nullptr);
}

}  // namespace

ElevationFormat detectElevationFormat(const char* path) {
    for (const FormatEntry& entry : FORMAT_TABLE) {
        if (!entry.looksLike && endsWithLowerCase(path, entry.ending)) return entry.format;
    }
    return FORMAT_NONE;
}

ElevationFormat elevationFormatOfRow(uint32_t index) {
    const uint32_t rows = sizeof FORMAT_TABLE / sizeof FORMAT_TABLE[0];
    return index < rows ? FORMAT_TABLE[index].format : FORMAT_NONE;
}

int readElevationHeader(const char* path, ElevationGrid* grid) {
    grid->failureReason[0] = '\0';
    if (!grid->raster) {
        refuseElevationFile(grid, "no memory for the map's record");
        return nameElevationFailure(grid, path, "", nullptr);
    }
    grid->raster->format = detectElevationFormat(path);
    const FormatEntry* entry = firstEntryForName(path);
    if (!entry) return refuseUnknownEnding(grid, path);
    ByteStream* s = nullptr;
    if (!initFileStream(path, grid, &DATA_FILE, &s)) return nameElevationFailure(grid, path, "", nullptr);
    entry = entryForContents(entry, s, grid);
    if (!entry) {
        releaseFileStream(s);
        nameForeignFile(path, grid);
        return nameElevationFailure(grid, path, "", nullptr);
    }
    grid->raster->format = entry->format;
    setHeaderDefaults(grid);

    assert(entry->readHeader);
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
        nameForeignFile(path, grid);
        char fallback[64];
        std::snprintf(fallback, sizeof fallback, "the %s%s header cannot be read", entry->ending[0] == '.' ? "" : ".",
                      entry->ending);
        nameElevationFailure(grid, path, fallback, s);
    } else if (grid->sampleCount == 0 && grid->failureReason[0]) {
        nameElevationFailure(grid, path, "", nullptr);  // damaged: the sample pass refuses it
    } else {
        grid->failureReason[0] = '\0';
    }
    releaseFileStream(s);
    return result;
}

namespace {

// The formats whose sample readers read a window alone; the others read the
// whole map, and their callers take the window from it.
int readsWindows(uint32_t format) { return format == FORMAT_GEOTIFF; }

// The sample pass, of the whole map or of raster->window when
// raster->windowed (the grid's size already the window's).
int readSamplesInto(const char* path, ElevationGrid* grid) {
    if (!grid->raster) return 0;
    // A damaged file's reason was named by the header pass.
    if (grid->failureReason[0]) return 0;
    if (grid->sampleCount == 0) {
        refuseElevationFile(grid, "the header gives no samples (%s x %s)", groupedNumber(grid->width).text,
                            groupedNumber(grid->height).text);
        return nameElevationFailure(grid, path, "", nullptr);
    }
    const FormatEntry* entry = entryFor(path, grid->raster->format);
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
    if (result) noteTerraceStep(grid);
    releaseFileStream(s);
    return result;
}

}  // namespace

int readElevationSamples(const char* path, ElevationGrid* grid) {
    if (grid->raster) {
        grid->raster->window = SampleWindow{0, 0, grid->width, grid->height};
        grid->raster->windowed = 0;
    }
    return readSamplesInto(path, grid);
}

int readElevationWindow(const char* path, ElevationGrid* grid, const SampleWindow* window) {
    if (!grid->raster || !readsWindows(grid->raster->format)) return readElevationSamples(path, grid);
    if (window->width == 0 || window->height == 0 || window->column > grid->width ||
        window->width > grid->width - window->column || window->row > grid->height ||
        window->height > grid->height - window->row) {
        refuseElevationFile(grid, "the window of %s x %s samples at column %s, row %s lies outside the map",
                            groupedNumber(window->width).text, groupedNumber(window->height).text,
                            groupedNumber(window->column).text, groupedNumber(window->row).text);
        return nameElevationFailure(grid, path, "", nullptr);
    }
    grid->raster->window = *window;
    grid->raster->windowed = 1;
    grid->width = window->width;
    grid->height = window->height;
    grid->sampleCount = window->width * window->height;  // within the header's count
    return readSamplesInto(path, grid);
}
