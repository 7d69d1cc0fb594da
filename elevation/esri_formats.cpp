// ESRI grids: ASCII grids (.asc, header in the data file), band-interleaved
// rasters (.bil) and float grids (.flt), the last two with a companion header
// named like the data file with ".hdr" in place of its last four characters.
//
// Header lines are key lines (reader_text.h): trimmed at both ends (CR of CRLF files
// included), upper-cased, the keys searched as substrings in each reader's
// fixed order (the first key found decides the line), the value taken after
// the last blank or tab. Lines are read up to 1023 characters; longer ones are
// cut. Every number is converted without regard to the process locale.
//
// Real-world extras:
//  - a missing value written as a real number (-9999.5, -3.4028234663852886e+38)
//    counts as the float its text spells in ASCII and float grids (and in BIL
//    rasters of floats); nodataValue then holds that float's bits, as PDS does;
//  - five-line ASCII grid headers without NODATA_VALUE; XLLCENTER/YLLCENTER
//    in place of the corners (a float grid's YLLCENTER gives its latitude);
//  - BIL rasters of PIXELTYPE FLOAT read as 32-bit floats;
//  - a float grid whose .hdr is BIL-style (BYTEORDER I or M, LAYOUT, NBITS,
//    PIXELTYPE, ULXMAP ...: what gdal_translate -of EHdr and QGIS write) is
//    read by the BIL rules, byte order and georeference included; without a
//    PIXELTYPE its samples are 32-bit floats, as GDAL reads such a file. Its
//    byte order must be I, M, LSBFIRST or MSBFIRST (or none: M).
// Degrees or lengths: one rule for all three formats where the cell size
// carries no unit word of its own (cellSizeIsLength, geodesy.h). A companion ".prj"
// decides where there is one: GEOGCS degrees, PROJCS or LOCAL_CS that
// system's unit (metre, or foot when its UNIT says so). Without one, eastings
// and northings (a sample off the globe), a lower-left at exactly 0, 0 or a
// cell of 1 or more make the cell size metres; otherwise it is degrees,
// converted at the latitude of the centre row for grids spanning more than
// a degree, else of the lower-left (ASCII and float grids) or of
// ULYMAP (BIL), as the float grid and BIL always did.
// Mended: a BIL YDIM without a unit word takes XDIM's (rather than a zero row
// spacing); a grid in degrees whose latitude is none (a northing under a .prj
// that says GEOGCS) gives no real-world sizes, but keeps its elevations.
// Refused by the header pass: a BIL raster or float grid whose data file is
// too short for the samples its header promises, an ASCII grid shorter than
// two bytes a sample.
// Known limits: one band of a BIL is read, from byte 0 (no SKIPBYTES, no
// band gaps); NBITS other than 8, 16 or 32 (or none) is not recognised;
// 8-bit BIL samples are unsigned and 16-bit ones signed whatever PIXELTYPE
// says.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "georeference.h"
#include "readers.h"

namespace {

constexpr size_t PRJ_CAP = 65536;  // larger .prj files are not looked into

const FileRole HDR_FILE = {"its header, the .hdr file of the same name, cannot be opened",
                           "no memory to read its .hdr file"};
// A grid without a .prj is read by its header alone.
const FileRole PRJ_FILE = {nullptr, "no memory to read its .prj file"};

// The samples of BIL rasters and float grids start at the data file's first
// byte: dimensions the file cannot hold are refused by the header pass, before
// a few lines of header make the samples' allocation gigabytes.
int dataFileHolds(const char* path, ElevationGrid* grid, uint32_t bytesPerSample) {
    return fileHoldsSamples(path, grid, 0, bytesPerSample, 0);
}

// ASCII grids: every sample takes at least a digit and a blank or line end
// (the last one perhaps not, but the header lines take far more than that
// byte), so a file shorter than two bytes a sample cannot hold its grid and
// is refused before the samples are allocated.
int textSamplesFit(const char* path, ElevationGrid* grid) { return fileHoldsSamples(path, grid, 0, 2, 1); }


// Sets the sizes of a grid whose cell size carries no unit of its own, by
// the ESRI header rule (sizesOfGridHeader). 0 only when memory runs out
// reading the .prj.
int setPlacedSizes(const char* path, ElevationGrid* grid, const GridPlacement* place, float cellX, float cellY,
                   float latitude) {
    CoordinateSystem prj;
    if (!readPrjSystem(path, grid, &prj)) return 0;
    const RealWorldSizes sizes = sizesOfGridHeader(&prj, place, cellX, cellY, latitude, grid);
    applyRealWorldSizes(grid, &sizes);
    return 1;
}

// ASCII and float grids: the lower-left as its corner (XLLCORNER) or its
// centre (XLLCENTER) and one cell size for both directions.
struct LowerLeft {
    uint8_t hasX, hasY;
    uint8_t xCentre, yCentre;  // 1: the value is the lower-left sample's centre
    float x, y;
    double exactX, exactY, exactCell;  // as written, for a description: floats cannot place a grid
};

// A header's number in double precision, or the fallback where the text
// holds none.
double exactNumber(const char* text, double fallback) {
    double value = 0.0;
    return text && convertReal(text, &value) && std::isfinite(value) ? value : fallback;
}

// One of XLLCORNER, YLLCORNER, XLLCENTER, YLLCENTER; a value that is no
// number leaves the lower-left as it was.
void readLowerLeft(const char* value, int north, int centre, LowerLeft* ll) {
    float v = 0.0f;
    if (!readRealText(value, &v)) return;
    if (north) {
        ll->y = v;
        ll->exactY = exactNumber(value, v);
        ll->hasY = 1;
        ll->yCentre = static_cast<uint8_t>(centre);
    } else {
        ll->x = v;
        ll->exactX = exactNumber(value, v);
        ll->hasX = 1;
        ll->xCentre = static_cast<uint8_t>(centre);
    }
}

void placeFromLowerLeft(const LowerLeft* ll, const ElevationGrid* grid, float cellSize, GridPlacement* place) {
    const double cell = cellSize;
    place->hasX = ll->hasX;
    place->hasY = ll->hasY;
    place->firstX = ll->x + (ll->xCentre ? 0.0 : cell / 2);
    place->firstY = ll->y + (ll->yCentre ? 0.0 : cell / 2);
    place->lastX = place->firstX + cell * (cellsBetween(grid->width));
    place->lastY = place->firstY + cell * (cellsBetween(grid->height));
    place->atOrigin = ll->hasX && ll->hasY && ll->x == 0.0f && ll->y == 0.0f;
    place->cellSize = cellSize;
}

// The corners of an ASCII or float grid's cells, for a description: the
// lower-left as written, its centre half a cell inside.
void describeLowerLeft(const LowerLeft* ll, const ElevationGrid* grid, float cellSize, float nodata) {
    MapGeoreference* described = grid->raster->described;
    if (!described) return;
    described->hasNodata = 1;
    described->nodata = nodata;
    described->dataType = "Float32";
    if (!ll->hasX || !ll->hasY || !(cellSize > 0.0f) || !(ll->exactCell > 0.0)) return;
    const double cell = ll->exactCell;
    const double west = ll->exactX - (ll->xCentre ? cell / 2 : 0.0);
    const double south = ll->exactY - (ll->yCentre ? cell / 2 : 0.0);
    setNorthUpTransform(described, west, south + cell * grid->height, cell, cell);
}

// --- ASCII grid ----------------------------------------------------------

enum AsciiKey { ASC_NROWS, ASC_NCOLS, ASC_XLLCORNER, ASC_YLLCORNER, ASC_CELLSIZE, ASC_NODATA, ASC_XLLCENTER, ASC_YLLCENTER };
const char* const ASC_KEYS[] = {"NROWS", "NCOLS", "XLLCORNER", "YLLCORNER", "CELLSIZE", "NODATA_VALUE", "XLLCENTER", "YLLCENTER"};
constexpr int ASC_KEY_COUNT = sizeof ASC_KEYS / sizeof ASC_KEYS[0];
constexpr uint32_t ASC_HEADER_LINES = 6;

// --- BIL -----------------------------------------------------------------

enum BilKey { BIL_BYTEORDER, BIL_NROWS, BIL_NCOLS, BIL_NBITS, BIL_MAPUNITS, BIL_NODATA, BIL_ULYMAP, BIL_XDIM, BIL_YDIM, BIL_PIXELTYPE, BIL_ULXMAP };
const char* const BIL_KEYS[] = {"BYTEORDER", "NROWS", "NCOLS", "NBITS", "MAPUNITS", "NODATA", "ULYMAP", "XDIM", "YDIM", "PIXELTYPE", "ULXMAP"};
constexpr int BIL_KEY_COUNT = sizeof BIL_KEYS / sizeof BIL_KEYS[0];

// A dimension line of a BIL header: the number right after the key, which
// stands at the start of the line, and a unit word after the last blank.
struct BilDimension {
    float value;
    float unitFactor;  // 0: no unit word (degrees)
    uint8_t given;     // a number was read
    double exact;      // as written, for a description
};

// The number is read from just after the key's length of characters.
void readBilDimension(const KeyLine* line, BilKey key, BilDimension* dimension) {
    const size_t keyLength = std::strlen(BIL_KEYS[key]);
    if (std::strlen(line->text) >= keyLength && readRealText(line->text + keyLength, &dimension->value)) {
        dimension->given = 1;
        dimension->exact = exactNumber(line->text + keyLength, dimension->value);
    }
    if (!line->value) return;
    if (std::strchr(line->value, 'M')) {
        dimension->unitFactor = 1.0f;
    } else if (std::strstr(line->value, "FT")) {
        dimension->unitFactor = FOOT_IN_METRES;
    }
}

// ULYMAP with a unit word is a northing; the cosine needs degrees.
float bilLatitude(const BilDimension* ulymap) {
    if (ulymap->unitFactor == 0.0f) return ulymap->value;
    return latitudeOfNorthing(ulymap->value, ulymap->unitFactor);
}

// ULXMAP and ULYMAP are the centre of the upper-left sample. One with a unit
// word is an easting or a northing while the cell size has none: the northing
// stands for the latitude it gives (bilLatitude), the easting for nothing.
void placeFromUpperLeft(const BilDimension* ulxmap, const BilDimension* ulymap, const BilDimension* xdim,
                        const BilDimension* ydim, const ElevationGrid* grid, GridPlacement* place) {
    const double dx = xdim->value, dy = ydim->value;
    place->hasX = ulxmap->given && ulxmap->unitFactor == 0.0f;
    place->hasY = ulymap->given;
    place->firstX = ulxmap->value;
    place->lastX = place->firstX + dx * cellsBetween(grid->width);
    place->lastY = bilLatitude(ulymap);
    place->firstY = place->lastY - dy * cellsBetween(grid->height);
    const int centreAtOrigin = place->firstX == 0.0 && place->firstY == 0.0;
    const int cornerAtOrigin = place->firstX - dx / 2 == 0.0 && place->firstY - dy / 2 == 0.0;
    place->atOrigin = place->hasX && place->hasY && (centreAtOrigin || cornerAtOrigin);
    place->cellSize = xdim->value;
}

// A BIL's cells for a description: ULXMAP and ULYMAP are the upper-left
// sample's centre, half a cell inside the corner; dimensions with unit words
// give no place in the system's coordinates.
void describeBil(const ElevationGrid* grid, const BilDimension* ulxmap, const BilDimension* ulymap,
                 const BilDimension* xdim, const BilDimension* ydim, double nodata) {
    MapGeoreference* described = grid->raster->described;
    if (!described) return;
    const ElevationRaster* raster = grid->raster;
    described->hasNodata = 1;
    described->nodata = nodata;
    described->dataType = raster->sampleFormat == SAMPLE_FORMAT_FLOAT ? "Float32"
                          : raster->sampleBits == 8                  ? "Byte"
                          : raster->sampleBits == 16                 ? "Int16"
                                                                     : "Int32";
    if (!ulxmap->given || !ulymap->given || xdim->value <= 0.0f || ydim->value <= 0.0f) return;
    if (ulxmap->unitFactor != 0.0f || ulymap->unitFactor != 0.0f || xdim->unitFactor != 0.0f) return;
    const double dx = xdim->exact, dy = ydim->exact;
    setNorthUpTransform(described, ulxmap->exact - dx / 2, ulymap->exact + dy / 2, dx, dy);
}

// Unit words on XDIM make its cell size a length, as they always did; without
// them the rule shared with the other ESRI grids decides. 0 when memory runs
// out while the .prj is read.
int setBilSizes(const char* path, ElevationGrid* grid, const BilDimension* ulxmap, const BilDimension* ulymap,
                BilDimension xdim, BilDimension ydim) {
    if (xdim.value == 0.0f || ydim.value == 0.0f) return 1;
    // A YDIM without its own unit word shares XDIM's: a spacing of 0 would
    // flatten the map to a line.
    if (xdim.unitFactor != 0.0f && ydim.unitFactor == 0.0f) ydim.unitFactor = xdim.unitFactor;
    if (xdim.unitFactor == 0.0f) {
        GridPlacement place;
        placeFromUpperLeft(ulxmap, ulymap, &xdim, &ydim, grid, &place);
        return setPlacedSizes(path, grid, &place, xdim.value, ydim.value, bilLatitude(ulymap));
    }
    setSpacedSizes(grid, xdim.value * xdim.unitFactor, ydim.value * ydim.unitFactor);
    return 1;
}

// --- Float grid ----------------------------------------------------------

enum FloatGridKey { FLT_BYTEORDER, FLT_NROWS, FLT_NCOLS, FLT_NODATA, FLT_CELLSIZE, FLT_YLLCORNER, FLT_XLLCORNER, FLT_YLLCENTER, FLT_XLLCENTER };
const char* const FLT_KEYS[] = {"BYTEORDER", "NROWS", "NCOLS", "NODATA_VALUE", "CELLSIZE", "YLLCORNER", "XLLCORNER", "YLLCENTER", "XLLCENTER"};
constexpr int FLT_KEY_COUNT = sizeof FLT_KEYS / sizeof FLT_KEYS[0];

// Keys of a BIL header that an ESRI float grid header never has. GDAL's EHdr
// writer (gdal_translate -of EHdr, and QGIS through it) heads a .flt with
// them: "BYTEORDER I", "LAYOUT BIL", "NBITS 32", "PIXELTYPE FLOAT", "ULXMAP".
const char* const BIL_STYLE_KEYS[] = {"LAYOUT", "NBITS",  "NBANDS", "PIXELTYPE", "ULXMAP", "ULYMAP",
                                      "XDIM",   "YDIM",   "SKIPBYTES", "BANDROWBYTES", "TOTALROWBYTES",
                                      "BANDGAPBYTES"};

// Whether the line's first word is one of those keys, or the line is a
// BYTEORDER of BIL's one-letter values (ESRI's are LSBFIRST and MSBFIRST).
int isBilStyleLine(const KeyLine* line) {
    size_t keyLength = 0;
    while (line->text[keyLength] && line->text[keyLength] != ' ' && line->text[keyLength] != '\t') ++keyLength;
    for (const char* key : BIL_STYLE_KEYS)
        if (std::strlen(key) == keyLength && std::strncmp(line->text, key, keyLength) == 0) return 1;
    return keyLength == 9 && std::strncmp(line->text, "BYTEORDER", 9) == 0 && line->value &&
           (std::strcmp(line->value, "I") == 0 || std::strcmp(line->value, "M") == 0);
}

// A float grid read by the BIL rules needs a byte order it can name: BIL's
// own rule (no letter M: least significant first) would read any other word
// little-endian, where the format's default and GDAL's reading are
// big-endian. Neither is safe to guess. 1 when the value is known or absent.
int floatGridByteOrderKnown(const KeyLine* line, ElevationGrid* grid) {
    if (!line->value) return 1;
    for (const char* known : {"I", "M", "LSBFIRST", "MSBFIRST"})
        if (std::strcmp(line->value, known) == 0) return 1;
    return refuseElevationFile(grid, "BYTEORDER %s: a float grid's byte order is I or LSBFIRST, M or MSBFIRST",
                               line->value);
}

}  // namespace

// A companion .prj written by ESRI tools or GDAL: its coordinate system
// (crsFromWkt), or CRS_NONE where there is no file or it is larger than is
// looked into, which leaves the decision to the header. 0, with the reason
// noted, only when memory runs out: the sizes must not silently change with
// it.
int readPrjSystem(const char* path, ElevationGrid* grid, CoordinateSystem* crs) {
    crsFromWkt("", crs);
    // The path is long enough (a header was read): only memory can be short.
    ByteStream* file = nullptr;
    if (!initCompanionStream(path, ".prj", grid, &PRJ_FILE, &file)) return 0;
    if (!file) return 1;
    char* text = allocArray<char>(PRJ_CAP + 1);
    if (!text) {
        releaseFileStream(file);
        return refuseElevationFile(grid, "%s", PRJ_FILE.noMemory);
    }
    // One byte more than is looked into tells a larger file.
    size_t got = 0;
    for (int c; got <= PRJ_CAP && (c = nextByte(file)) >= 0;) text[got++] = static_cast<char>(c);
    if (got <= PRJ_CAP) {
        text[got] = '\0';
        crsFromWkt(text, crs);
        MapGeoreference* described = grid->raster->described;
        if (described && crs->kind != CRS_NONE) std::snprintf(described->srs, sizeof described->srs, "%s", text);
    }
    releaseMemory(text);
    releaseFileStream(file);
    return 1;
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

int readAsciiGridHeader(const char* path, ElevationGrid* grid, ByteStream* s) {
    ElevationRaster* raster = grid->raster;
    float cellSize = 1.0f;
    float nodata = static_cast<float>(raster->nodataValue);
    LowerLeft lowerLeft = {0, 0, 0, 0, 0.0f, 0.0f, 0.0, 0.0, 0.0};
    int sawNodata = 0;
    int result = 0;
    int ended = 0;
    uint32_t k = 0;
    raster->lastHeaderLine = 0;
    KeyLine line;
    for (; k < ASC_HEADER_LINES; ++k) {
        ended = !readKeyLine(s, &line);
        int key = ended ? -1 : findKey(&line, ASC_KEYS, ASC_KEY_COUNT);
        if (key < 0) {
            // Five key lines and no NODATA_VALUE: a header that many writers
            // produce when nothing is missing.
            if (k == ASC_HEADER_LINES - 1 && !sawNodata) result = 1;
            break;
        }
        switch (key) {
            case ASC_NROWS: readCountValue(line.value, &grid->height); break;
            case ASC_NCOLS: readCountValue(line.value, &grid->width); break;
            case ASC_CELLSIZE:
                readRealText(line.value, &cellSize);
                lowerLeft.exactCell = exactNumber(line.value, cellSize);
                grid->hasRealWorldSizes = 1;
                break;
            case ASC_NODATA:
                readMissingValueText(line.value, &nodata);
                sawNodata = 1;
                break;
            case ASC_XLLCORNER: readLowerLeft(line.value, 0, 0, &lowerLeft); break;
            case ASC_YLLCORNER: readLowerLeft(line.value, 1, 0, &lowerLeft); break;
            case ASC_XLLCENTER: readLowerLeft(line.value, 0, 1, &lowerLeft); break;
            case ASC_YLLCENTER: readLowerLeft(line.value, 1, 1, &lowerLeft); break;
            default: break;
        }
        raster->lastHeaderLine = k;
        if (k == ASC_HEADER_LINES - 1) result = 1;
    }
    raster->nodataValue = static_cast<int32_t>(bitsFromFloat(nodata));
    if (!result) {
        if (grid->hasRealWorldSizes) setSpacedSizes(grid, cellSize, cellSize);
        if (ended) return refuseElevationFile(grid, "the file ends after %u header lines", k);
        return refuseElevationFile(grid, "header line %u is none of NCOLS, NROWS, XLLCORNER, YLLCORNER, CELLSIZE, "
                                         "NODATA_VALUE", k + 1);
    }
    describeLowerLeft(&lowerLeft, grid, grid->hasRealWorldSizes ? cellSize : 0.0f, nodata);
    if (grid->hasRealWorldSizes) {
        GridPlacement place;
        placeFromLowerLeft(&lowerLeft, grid, cellSize, &place);
        if (!setPlacedSizes(path, grid, &place, cellSize, cellSize, lowerLeft.y)) return 0;
    }
    return textSamplesFit(path, grid);
}

int readAsciiGridSamples(const char*, ElevationGrid* grid, ByteStream* s) {
    char skipped[KEY_LINE_CAP];
    for (uint32_t k = 0; k <= grid->raster->lastHeaderLine; ++k) {
        if (readLine(s, skipped, sizeof skipped) < 0) return streamFail(s, "header lines missing");
    }
    const float nodata = floatFromBits(static_cast<uint32_t>(grid->raster->nodataValue));
    SampleStore store;
    initSampleStore(&store, grid, 1);
    int ok = 1;
    for (uint32_t r = 0; r < grid->height && ok; ++r) {
        float* row = storedRow(&store, r);
        for (uint32_t c = 0; c < grid->width; ++c) {
            double value = 0.0;
            if (!readTextNumber(s, &value)) {
                const uint64_t index = static_cast<uint64_t>(r) * grid->width + c + 1;
                ok = refuseElevationFile(grid, "sample %s of %s x %s: %s", groupedNumber(index).text,
                                         groupedNumber(grid->width).text, groupedNumber(grid->height).text,
                                         s->message ? s->message : "no number");
                break;
            }
            float v = static_cast<float>(value);
            if (v == nodata) {
                storeMissing(&store, row, c);
            } else {
                storeSample(&store, row, c, v);
            }
        }
    }
    storeSampleRange(&store);
    return ok;
}

namespace {

// The BIL header, of a .bil or of a float grid whose .hdr is BIL-style
// (floatGrid 1): the same keys and rules, but a float grid's samples are
// floats unless its PIXELTYPE says otherwise, and its byte order must be one
// it can name.
int readBilStyleHeader(const char* path, ElevationGrid* grid, int floatGrid) {
    ByteStream* s = nullptr;
    if (!initCompanionStream(path, ".hdr", grid, &HDR_FILE, &s)) return 0;
    ElevationRaster* raster = grid->raster;
    BilDimension ulxmap = {0.0f, 0.0f, 0, 0.0}, ulymap = ulxmap, xdim = ulxmap, ydim = ulxmap;
    float nodataReal = static_cast<float>(raster->nodataValue);
    int floatPixels = 0;
    int hasPixelType = 0;
    int byteOrderKnown = 1;
    size_t used = 0;
    KeyLine line;
    while (readKeyLine(s, &line)) {
        switch (findKey(&line, BIL_KEYS, BIL_KEY_COUNT)) {
            case BIL_BYTEORDER:
                raster->littleEndian = std::strchr(line.text, 'M') ? 0 : 1;
                if (floatGrid) byteOrderKnown = floatGridByteOrderKnown(&line, grid) && byteOrderKnown;
                break;
            case BIL_NROWS: readCountValue(line.value, &grid->height); break;
            case BIL_NCOLS: readCountValue(line.value, &grid->width); break;
            case BIL_NBITS: readCountValue(line.value, &raster->sampleBits); break;
            case BIL_NODATA:
                if (line.value) convertNotatedInteger(line.value, &raster->nodataValue, &used);
                readMissingValueText(line.value, &nodataReal);
                break;
            case BIL_ULYMAP: readBilDimension(&line, BIL_ULYMAP, &ulymap); break;
            case BIL_XDIM: readBilDimension(&line, BIL_XDIM, &xdim); break;
            case BIL_YDIM: readBilDimension(&line, BIL_YDIM, &ydim); break;
            case BIL_PIXELTYPE:
                floatPixels = line.value && std::strstr(line.value, "FLOAT");
                hasPixelType = 1;
                break;
            case BIL_ULXMAP: readBilDimension(&line, BIL_ULXMAP, &ulxmap); break;
            default: break;  // MAPUNITS and unknown keys
        }
    }
    releaseFileStream(s);
    if (!byteOrderKnown) return 0;
    // GDAL reads a .flt without a PIXELTYPE as floats, whatever its header's style.
    if (floatGrid && !hasPixelType && (raster->sampleBits == 0 || raster->sampleBits == 32)) {
        floatPixels = 1;
        raster->sampleBits = 32;
    }

    // Sample widths the readers cannot decode are refused here rather than
    // read as zeros.
    if (floatPixels) {
        if (raster->sampleBits != 32) {
            return refuseElevationFile(grid, "PIXELTYPE FLOAT with NBITS %u: floats of 32 bits only",
                                       raster->sampleBits);
        }
        raster->sampleFormat = SAMPLE_FORMAT_FLOAT;
        raster->nodataValue = static_cast<int32_t>(bitsFromFloat(nodataReal));
    } else if (raster->sampleBits != 8 && raster->sampleBits != 16 && raster->sampleBits != 32) {
        return refuseElevationFile(grid, "NBITS %u: samples of 8, 16 or 32 bits only", raster->sampleBits);
    }
    if (!dataFileHolds(path, grid, raster->sampleBits / 8)) return 0;
    describeBil(grid, &ulxmap, &ulymap, &xdim, &ydim, floatPixels ? nodataReal : raster->nodataValue);
    return setBilSizes(path, grid, &ulxmap, &ulymap, xdim, ydim);
}

int readFloatRows(ElevationGrid* grid, ByteStream* s) {
    const float nodata = floatFromBits(static_cast<uint32_t>(grid->raster->nodataValue));
    const int little = grid->raster->littleEndian != 0;
    SampleStore store;
    initSampleStore(&store, grid, 1);
    int ok = readSampleRows(s, &store, 4, [&](SampleStore* out, float* row, uint32_t c, const unsigned char* p) {
        float v = floatFromBits(little ? decodeU32LE(p) : decodeU32BE(p));
        if (v == nodata) {
            storeMissing(out, row, c);
        } else {
            storeSample(out, row, c, v);
        }
    });
    storeSampleRange(&store);
    return ok;
}

}  // namespace

int readBilHeader(const char* path, ElevationGrid* grid, ByteStream*) { return readBilStyleHeader(path, grid, 0); }

int readBilSamples(const char* path, ElevationGrid* grid, ByteStream* s) {
    if (grid->raster->sampleFormat == SAMPLE_FORMAT_FLOAT) return readFloatRows(grid, s);
    return readIntegerSamples(path, grid, s);
}

int readFloatGridHeader(const char* path, ElevationGrid* grid, ByteStream*) {
    ByteStream* s = nullptr;
    if (!initCompanionStream(path, ".hdr", grid, &HDR_FILE, &s)) return 0;
    ElevationRaster* raster = grid->raster;
    LowerLeft lowerLeft = {0, 0, 0, 0, 0.0f, 0.0f, 0.0, 0.0, 0.0};
    float cellSize = 0.0f;
    int hasCellSize = 0;
    float nodata = static_cast<float>(raster->nodataValue);
    int bilStyle = 0;
    KeyLine line;
    while (readKeyLine(s, &line)) {
        bilStyle = bilStyle || isBilStyleLine(&line);
        switch (findKey(&line, FLT_KEYS, FLT_KEY_COUNT)) {
            case FLT_BYTEORDER: raster->littleEndian = std::strstr(line.text, "LSBFIRST") ? 1 : 0; break;
            case FLT_NROWS: readCountValue(line.value, &grid->height); break;
            case FLT_NCOLS: readCountValue(line.value, &grid->width); break;
            case FLT_NODATA: readMissingValueText(line.value, &nodata); break;
            // A CELLSIZE that is no number gives no sizes rather than a guess.
            case FLT_CELLSIZE:
                hasCellSize = readRealText(line.value, &cellSize) || hasCellSize;
                lowerLeft.exactCell = exactNumber(line.value, cellSize);
                break;
            case FLT_YLLCORNER: readLowerLeft(line.value, 1, 0, &lowerLeft); break;
            case FLT_XLLCORNER: readLowerLeft(line.value, 0, 0, &lowerLeft); break;
            case FLT_YLLCENTER: readLowerLeft(line.value, 1, 1, &lowerLeft); break;
            case FLT_XLLCENTER: readLowerLeft(line.value, 0, 1, &lowerLeft); break;
            default: break;
        }
    }
    releaseFileStream(s);
    if (bilStyle) {
        // Read again from the start by the BIL rules, which set every field
        // this pass set (a BIL header without BYTEORDER is big-endian).
        raster->littleEndian = 0;
        return readBilStyleHeader(path, grid, 1);
    }
    if (!dataFileHolds(path, grid, 4)) return 0;
    raster->nodataValue = static_cast<int32_t>(bitsFromFloat(nodata));
    describeLowerLeft(&lowerLeft, grid, hasCellSize ? cellSize : 0.0f, nodata);
    if (!hasCellSize) return 1;
    // The latitude is the lower-left's, corner or centre, as written.
    GridPlacement place;
    placeFromLowerLeft(&lowerLeft, grid, cellSize, &place);
    return setPlacedSizes(path, grid, &place, cellSize, cellSize, lowerLeft.y);
}

// A float grid read by the BIL rules has a sample width; the float grid's
// own header gives none.
int readFloatGridSamples(const char* path, ElevationGrid* grid, ByteStream* s) {
    if (grid->raster->sampleBits) return readBilSamples(path, grid, s);
    return readFloatRows(grid, s);
}
