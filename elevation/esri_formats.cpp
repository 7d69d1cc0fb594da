// ESRI grids: ASCII grids (.asc, header in the data file), band-interleaved
// rasters (.bil) and float grids (.flt), the last two with a companion header
// named like the data file with ".hdr" in place of its last four characters.
//
// Header lines are key lines: trimmed at both ends (CR of CRLF files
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
//  - BIL rasters of PIXELTYPE FLOAT read as 32-bit floats.
// Degrees or lengths: one rule for all three formats where the cell size
// carries no unit word of its own (cellSizeIsLength). A companion ".prj"
// decides where there is one: GEOGCS degrees, PROJCS or LOCAL_CS that
// system's unit (metre, or foot when its UNIT says so). Without one, eastings
// and northings (a sample off the globe), a lower-left at exactly 0, 0 or a
// cell of 1 or more make the cell size metres; otherwise it is degrees,
// converted at the latitude of the lower-left (ASCII and float grids) or of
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

#include "formats.h"
#include "memory.h"

namespace {

constexpr size_t KEY_LINE_CAP = 1024;  // 1023 characters and the terminator
constexpr size_t TEXT_NUMBER_CAP = 64;
constexpr size_t PRJ_CAP = 65536;       // larger .prj files are not looked into
constexpr float FOOT_IN_METRES = 0.3048f;
constexpr double METRES_PER_DEGREE_OF_MERIDIAN = 10002000.0 / 90.0;
constexpr double PI = 3.14159265358979323846;

struct KeyLine {
    char text[KEY_LINE_CAP];  // trimmed and upper-cased
    const char* value;        // after the last blank or tab; nullptr when none
};

// What a companion .prj says about the cell size.
enum PrjKind {
    PRJ_NONE,        // no .prj, or one that names neither kind of system
    PRJ_GEOGRAPHIC,  // GEOGCS: degrees
    PRJ_PROJECTED,   // PROJCS or LOCAL_CS: a length
};

struct PrjUnits {
    PrjKind kind;
    float metresPerUnit;  // of a PRJ_PROJECTED length
};

// Where a header puts its grid, for telling degrees from lengths without a
// .prj. Positions are as written, in the header's own unit.
struct GridPlacement {
    uint8_t hasX, hasY;      // the header placed the grid east-west / north-south
    double firstX, lastX;    // centres of the westernmost and easternmost samples
    double firstY, lastY;    // centres of the southernmost and northernmost samples
    uint8_t atOrigin;        // the lower-left corner (or centre) is written exactly 0, 0
    float cellSize;          // along the rows, as written
};

int isLineBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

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

// Reads the next key line; 0 at the end of the file.
int readKeyLine(ByteStream* s, KeyLine* line) {
    char raw[KEY_LINE_CAP];
    if (readLine(s, raw, sizeof raw) < 0) return 0;
    const char* start = raw;
    while (*start && isLineBlank(*start)) ++start;
    size_t length = std::strlen(start);
    while (length > 0 && isLineBlank(start[length - 1])) --length;
    for (size_t i = 0; i < length; ++i) line->text[i] = upperAscii(start[i]);
    line->text[length] = '\0';
    line->value = nullptr;
    for (size_t i = length; i > 0; --i) {
        if (line->text[i - 1] == ' ' || line->text[i - 1] == '\t') {
            line->value = line->text + i;
            break;
        }
    }
    return 1;
}

// Index of the first key of the list found in the line, or -1.
int findKey(const KeyLine* line, const char* const* keys, int keyCount) {
    for (int k = 0; k < keyCount; ++k) {
        if (std::strstr(line->text, keys[k])) return k;
    }
    return -1;
}

// "%u": an unsigned decimal count; the field is left alone when the text is
// no count that fits 32 bits.
void readCountValue(const char* value, uint32_t* field) {
    long long n = 0;
    if (value && convertInteger(value, &n) && n >= 0 && n <= 0xFFFFFFFFLL) *field = static_cast<uint32_t>(n);
}

// "%f": a real number into a float field, left alone when there is none.
int readRealText(const char* text, float* field) {
    double d = 0.0;
    if (!text || !convertReal(text, &d)) return 0;
    *field = static_cast<float>(d);
    return 1;
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 99;
}

// "%i": decimal, hexadecimal after 0x, octal after a leading 0. Answers 1 with
// the value and the characters used when it fits 32 signed bits.
int convertNotatedInteger(const char* text, int32_t* out, size_t* used) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    int negative = 0;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    if (digitValue(*p) >= base) return 0;
    long long magnitude = 0;
    while (digitValue(*p) < base) {
        magnitude = magnitude * base + digitValue(*p++);
        if (magnitude > 2147483648LL) return 0;
    }
    long long value = negative ? -magnitude : magnitude;
    if (value > 2147483647LL) return 0;
    *out = static_cast<int32_t>(value);
    *used = static_cast<size_t>(p - text);
    return 1;
}

// A missing value as the float its text spells: integer notation as "%i"
// reads it (so files that always read correctly keep their value), a real
// number when the text goes on as one (a point or an exponent).
int readMissingValueText(const char* value, float* out) {
    if (!value) return 0;
    int32_t integer = 0;
    size_t used = 0;
    if (convertNotatedInteger(value, &integer, &used)) {
        char next = value[used];
        if (next != '.' && next != 'E' && next != 'e') {
            *out = static_cast<float>(integer);
            return 1;
        }
    }
    return readRealText(value, out);
}

// The data file's path without its last four characters, then the ending.
// nullptr when the path is too short to have a companion or memory is short.
char* companionName(const char* path, const char* ending) {
    size_t length = std::strlen(path);
    if (length < 4) return nullptr;
    size_t stem = length - 4;
    char* name = allocArray<char>(stem + std::strlen(ending) + 1);
    if (!name) return nullptr;
    std::memcpy(name, path, stem);
    std::strcpy(name + stem, ending);
    return name;
}

// Opens the companion header as a stream; the caller closes both. nullptr,
// with the reason noted, when it cannot be had.
ByteStream* openCompanionHeader(const char* path, ElevationGrid* grid, FILE** file) {
    *file = nullptr;
    char* name = companionName(path, ".hdr");
    if (!name) {
        refuseElevationFile(grid, "no memory for the name of its .hdr file");
        return nullptr;
    }
    *file = std::fopen(name, "rb");
    releaseMemory(name);
    if (!*file) {
        refuseElevationFile(grid, "its header, the .hdr file of the same name, cannot be opened");
        return nullptr;
    }
    ByteStream* s = allocArray<ByteStream>(1);
    if (!s) {
        std::fclose(*file);
        *file = nullptr;
        refuseElevationFile(grid, "no memory to read its .hdr file");
        return nullptr;
    }
    streamFromFile(s, *file);
    return s;
}

void closeCompanionHeader(ByteStream* s, FILE* file) {
    releaseMemory(s);
    if (file) std::fclose(file);
}

int startsWithWord(const char* text, const char* word) {
    for (; *word; ++word, ++text) {
        if (upperAscii(*text) != *word) return 0;
    }
    return 1;
}

// The unit of a projected system is its last UNIT["name", factor]: metre
// unless the name says foot, whose factor (international or US survey) is
// taken from the text.
float projectedUnitFromWkt(const char* text) {
    const char* last = nullptr;
    for (const char* p = text; *p; ++p) {
        if (startsWithWord(p, "UNIT[")) last = p;
    }
    if (!last) return 1.0f;
    const char* nameStart = last + 5;
    const char* nameEnd = std::strchr(nameStart, ',');
    if (!nameEnd) return 1.0f;
    int foot = 0;
    for (const char* p = nameStart; p < nameEnd; ++p) {
        if (startsWithWord(p, "FOOT") || startsWithWord(p, "FEET")) foot = 1;
    }
    if (!foot) return 1.0f;
    double factor = 0.0;
    if (convertReal(nameEnd + 1, &factor) && factor > 0.2 && factor < 0.4) return static_cast<float>(factor);
    return FOOT_IN_METRES;
}

// A companion .prj written by ESRI tools or GDAL: GEOGCS means degrees,
// PROJCS or LOCAL_CS a length in the system's unit; another text, or no file
// at all, leaves the decision to the header (cellSizeIsLength). 0, with the
// reason noted, only when memory runs out: the sizes must not silently change
// with it.
int readPrjUnits(const char* path, ElevationGrid* grid, PrjUnits* units) {
    units->kind = PRJ_NONE;
    units->metresPerUnit = 1.0f;
    char* name = companionName(path, ".prj");
    // The path is long enough (a header was read): only memory can be short.
    if (!name) return refuseElevationFile(grid, "no memory for the name of its .prj file");
    FILE* file = std::fopen(name, "rb");
    releaseMemory(name);
    if (!file) return 1;
    char* text = allocArray<char>(PRJ_CAP + 1);
    if (!text) {
        std::fclose(file);
        return refuseElevationFile(grid, "no memory to read its .prj file");
    }
    size_t got = std::fread(text, 1, PRJ_CAP + 1, file);
    if (got <= PRJ_CAP) {
        text[got] = '\0';
        const char* p = text;
        while (*p && isLineBlank(*p)) ++p;
        if (startsWithWord(p, "PROJCS") || startsWithWord(p, "LOCAL_CS")) {
            units->kind = PRJ_PROJECTED;
            units->metresPerUnit = projectedUnitFromWkt(p);
        } else if (startsWithWord(p, "GEOGCS")) {
            units->kind = PRJ_GEOGRAPHIC;
        }
    }
    releaseMemory(text);
    std::fclose(file);
    return 1;
}

// A header taken to be in degrees whose latitude is none (a northing under a
// .prj that says degrees) gives no real-world sizes rather than a negative or
// meaningless extent.
int isLatitude(float latitude) { return latitude >= -90.0f && latitude <= 90.0f; }

// Column spacing in metres of a cell size in degrees at a latitude: the
// cosine in double precision, its product with the arc-second length
// rounded to single precision.
float degreesToColumnSpacing(const ElevationRaster* raster, float degrees, float latitude) {
    float arcSeconds = degrees * 3600.0f;
    float atEquator = arcSeconds * raster->metresPerArcSecondEW;
    double cosine = std::cos(static_cast<double>(latitude) * 2.0 * PI / 360.0);
    return static_cast<float>(cosine * atEquator);
}

float degreesToRowSpacing(const ElevationRaster* raster, float degrees) {
    float arcSeconds = degrees * 3600.0f;
    return arcSeconds * raster->metresPerArcSecondNS;
}

// Cells between the first and the last sample of n.
float spanOf(uint32_t n) { return n ? static_cast<float>(n - 1) : 0.0f; }

void setSizes(ElevationGrid* grid, float columnSpacing, float rowSpacing) {
    grid->hasRealWorldSizes = 1;
    grid->sizeX = spanOf(grid->width) * columnSpacing;
    grid->sizeZ = spanOf(grid->height) * rowSpacing;
}

// Degrees or a length, decided alike for ASCII grids, float grids and BIL
// rasters whose cell size carries no unit of its own. A .prj decides where
// there is one. Without one, the cell size is a length (metres) when:
//  - a sample lies off the globe (an easting or a northing: longitude beyond
//    +-180 or latitude beyond +-90; sample centres rather than cell corners,
//    so that a world grid registered on the 180th meridian or a pole by its
//    corners or by its centres stays in degrees);
//  - the lower-left is exactly 0, 0: a local survey grid;
//  - the cell is 1 or more: a cell of a degree or more is taken as metres.
// Otherwise it is degrees. Sets *metresPerUnit for a length.
int cellSizeIsLength(const GridPlacement* place, const PrjUnits* prj, float* metresPerUnit) {
    *metresPerUnit = 1.0f;
    if (prj->kind == PRJ_PROJECTED) *metresPerUnit = prj->metresPerUnit;
    if (prj->kind != PRJ_NONE) return prj->kind == PRJ_PROJECTED;
    const int offGlobeX = place->hasX && (place->firstX < -180.0 || place->lastX > 180.0);
    const int offGlobeY = place->hasY && (place->firstY < -90.0 || place->lastY > 90.0);
    return offGlobeX || offGlobeY || place->atOrigin || place->cellSize >= 1.0f;
}

// Sets the sizes of a grid whose cell size carries no unit of its own. A grid
// in degrees without a latitude to take them at gets no sizes, but keeps its
// elevations, which are metres whatever the header's corners say. 0 only when
// memory runs out reading the .prj.
int setPlacedSizes(const char* path, ElevationGrid* grid, const GridPlacement* place, float cellX, float cellY,
                   float latitude) {
    PrjUnits prj;
    if (!readPrjUnits(path, grid, &prj)) return 0;
    float metresPerUnit = 1.0f;
    if (cellSizeIsLength(place, &prj, &metresPerUnit)) {
        setSizes(grid, cellX * metresPerUnit, cellY * metresPerUnit);
    } else if (isLatitude(latitude)) {
        setSizes(grid, degreesToColumnSpacing(grid->raster, cellX, latitude), degreesToRowSpacing(grid->raster, cellY));
    } else {
        grid->hasRealWorldSizes = 0;
        grid->sizeX = grid->sizeZ = 20.0f;
        grid->hasRealWorldElevation = 1;
    }
    return 1;
}

// ASCII and float grids: the lower-left as its corner (XLLCORNER) or its
// centre (XLLCENTER) and one cell size for both directions.
struct LowerLeft {
    uint8_t hasX, hasY;
    uint8_t xCentre, yCentre;  // 1: the value is the lower-left sample's centre
    float x, y;
};

// One of XLLCORNER, YLLCORNER, XLLCENTER, YLLCENTER; a value that is no
// number leaves the lower-left as it was.
void readLowerLeft(const char* value, int north, int centre, LowerLeft* ll) {
    float v = 0.0f;
    if (!readRealText(value, &v)) return;
    if (north) {
        ll->y = v;
        ll->hasY = 1;
        ll->yCentre = static_cast<uint8_t>(centre);
    } else {
        ll->x = v;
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
    place->lastX = place->firstX + cell * (spanOf(grid->width));
    place->lastY = place->firstY + cell * (spanOf(grid->height));
    place->atOrigin = ll->hasX && ll->hasY && ll->x == 0.0f && ll->y == 0.0f;
    place->cellSize = cellSize;
}

// --- ASCII grid ----------------------------------------------------------

enum AsciiKey { ASC_NROWS, ASC_NCOLS, ASC_XLLCORNER, ASC_YLLCORNER, ASC_CELLSIZE, ASC_NODATA, ASC_XLLCENTER, ASC_YLLCENTER };
const char* const ASC_KEYS[] = {"NROWS", "NCOLS", "XLLCORNER", "YLLCORNER", "CELLSIZE", "NODATA_VALUE", "XLLCENTER", "YLLCENTER"};
constexpr int ASC_KEY_COUNT = sizeof ASC_KEYS / sizeof ASC_KEYS[0];
constexpr uint32_t ASC_HEADER_LINES = 6;

// Whitespace-separated text number. 0 at the end of the text, or when the
// word is no number or longer than any number could be (a bad file).
int readTextNumber(ByteStream* s, double* value) {
    char word[TEXT_NUMBER_CAP];
    int c = nextByte(s);
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') c = nextByte(s);
    if (c < 0) return streamFail(s, "text ends before its last number");
    size_t n = 0;
    while (c >= 0 && !(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v')) {
        if (n + 1 >= sizeof word) return streamFail(s, "number too long");
        word[n++] = static_cast<char>(c);
        c = nextByte(s);
    }
    word[n] = '\0';
    size_t used = 0;
    if (!convertReal(word, value, &used) || used != n) return streamFail(s, "not a number");
    return 1;
}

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
};

void readBilDimension(const KeyLine* line, size_t keyLength, BilDimension* dimension) {
    if (std::strlen(line->text) >= keyLength && readRealText(line->text + keyLength, &dimension->value)) {
        dimension->given = 1;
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
    return static_cast<float>(ulymap->value * ulymap->unitFactor / METRES_PER_DEGREE_OF_MERIDIAN);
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
    place->lastX = place->firstX + dx * spanOf(grid->width);
    place->lastY = bilLatitude(ulymap);
    place->firstY = place->lastY - dy * spanOf(grid->height);
    const int centreAtOrigin = place->firstX == 0.0 && place->firstY == 0.0;
    const int cornerAtOrigin = place->firstX - dx / 2 == 0.0 && place->firstY - dy / 2 == 0.0;
    place->atOrigin = place->hasX && place->hasY && (centreAtOrigin || cornerAtOrigin);
    place->cellSize = xdim->value;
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
    setSizes(grid, xdim.value * xdim.unitFactor, ydim.value * ydim.unitFactor);
    return 1;
}

// --- Float grid ----------------------------------------------------------

enum FloatGridKey { FLT_BYTEORDER, FLT_NROWS, FLT_NCOLS, FLT_NODATA, FLT_CELLSIZE, FLT_YLLCORNER, FLT_XLLCORNER, FLT_YLLCENTER, FLT_XLLCENTER };
const char* const FLT_KEYS[] = {"BYTEORDER", "NROWS", "NCOLS", "NODATA_VALUE", "CELLSIZE", "YLLCORNER", "XLLCORNER", "YLLCENTER", "XLLCENTER"};
constexpr int FLT_KEY_COUNT = sizeof FLT_KEYS / sizeof FLT_KEYS[0];

}  // namespace

int readAsciiGridHeader(const char* path, ElevationGrid* grid, ByteStream* s) {
    ElevationRaster* raster = grid->raster;
    float cellSize = 1.0f;
    float nodata = static_cast<float>(raster->nodataValue);
    LowerLeft lowerLeft = {0, 0, 0, 0, 0.0f, 0.0f};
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
        if (grid->hasRealWorldSizes) setSizes(grid, cellSize, cellSize);
        if (ended) return refuseElevationFile(grid, "the file ends after %u header lines", k);
        return refuseElevationFile(grid, "header line %u is none of NCOLS, NROWS, XLLCORNER, YLLCORNER, CELLSIZE, "
                                         "NODATA_VALUE", k + 1);
    }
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
    SampleSink sink;
    beginSampleSink(&sink, grid, 1);
    int ok = 1;
    for (uint32_t r = 0; r < grid->height && ok; ++r) {
        float* row = sinkRow(&sink, r);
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
                sinkStoreMissing(&sink, row, c);
            } else {
                sinkStore(&sink, row, c, v);
            }
        }
    }
    finishSampleSink(&sink);
    return ok;
}

int readBilHeader(const char* path, ElevationGrid* grid, ByteStream*) {
    FILE* file = nullptr;
    ByteStream* s = openCompanionHeader(path, grid, &file);
    if (!s) return 0;
    ElevationRaster* raster = grid->raster;
    BilDimension ulxmap = {0.0f, 0.0f, 0}, ulymap = {0.0f, 0.0f, 0}, xdim = {0.0f, 0.0f, 0}, ydim = {0.0f, 0.0f, 0};
    float nodataReal = static_cast<float>(raster->nodataValue);
    int floatPixels = 0;
    size_t used = 0;
    KeyLine line;
    while (readKeyLine(s, &line)) {
        switch (findKey(&line, BIL_KEYS, BIL_KEY_COUNT)) {
            case BIL_BYTEORDER: raster->littleEndian = std::strchr(line.text, 'M') ? 0 : 1; break;
            case BIL_NROWS: readCountValue(line.value, &grid->height); break;
            case BIL_NCOLS: readCountValue(line.value, &grid->width); break;
            case BIL_NBITS: readCountValue(line.value, &raster->sampleBits); break;
            case BIL_NODATA:
                if (line.value) convertNotatedInteger(line.value, &raster->nodataValue, &used);
                readMissingValueText(line.value, &nodataReal);
                break;
            case BIL_ULYMAP: readBilDimension(&line, 6, &ulymap); break;
            case BIL_XDIM: readBilDimension(&line, 4, &xdim); break;
            case BIL_YDIM: readBilDimension(&line, 4, &ydim); break;
            case BIL_PIXELTYPE: floatPixels = line.value && std::strstr(line.value, "FLOAT"); break;
            case BIL_ULXMAP: readBilDimension(&line, 6, &ulxmap); break;
            default: break;  // MAPUNITS and unknown keys
        }
    }
    closeCompanionHeader(s, file);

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
    return setBilSizes(path, grid, &ulxmap, &ulymap, xdim, ydim);
}

int readBilSamples(const char* path, ElevationGrid* grid, ByteStream* s) {
    if (grid->raster->sampleFormat == SAMPLE_FORMAT_FLOAT) return readFloatGridSamples(path, grid, s);
    return readIntegerSamples(path, grid, s);
}

int readFloatGridHeader(const char* path, ElevationGrid* grid, ByteStream*) {
    FILE* file = nullptr;
    ByteStream* s = openCompanionHeader(path, grid, &file);
    if (!s) return 0;
    ElevationRaster* raster = grid->raster;
    LowerLeft lowerLeft = {0, 0, 0, 0, 0.0f, 0.0f};
    float cellSize = 0.0f;
    int hasCellSize = 0;
    float nodata = static_cast<float>(raster->nodataValue);
    KeyLine line;
    while (readKeyLine(s, &line)) {
        switch (findKey(&line, FLT_KEYS, FLT_KEY_COUNT)) {
            case FLT_BYTEORDER: raster->littleEndian = std::strstr(line.text, "LSBFIRST") ? 1 : 0; break;
            case FLT_NROWS: readCountValue(line.value, &grid->height); break;
            case FLT_NCOLS: readCountValue(line.value, &grid->width); break;
            case FLT_NODATA: readMissingValueText(line.value, &nodata); break;
            // A CELLSIZE that is no number gives no sizes rather than a guess.
            case FLT_CELLSIZE: hasCellSize = readRealText(line.value, &cellSize) || hasCellSize; break;
            case FLT_YLLCORNER: readLowerLeft(line.value, 1, 0, &lowerLeft); break;
            case FLT_XLLCORNER: readLowerLeft(line.value, 0, 0, &lowerLeft); break;
            case FLT_YLLCENTER: readLowerLeft(line.value, 1, 1, &lowerLeft); break;
            case FLT_XLLCENTER: readLowerLeft(line.value, 0, 1, &lowerLeft); break;
            default: break;
        }
    }
    closeCompanionHeader(s, file);
    if (!dataFileHolds(path, grid, 4)) return 0;
    raster->nodataValue = static_cast<int32_t>(bitsFromFloat(nodata));
    if (!hasCellSize) return 1;
    // The latitude is the lower-left's, corner or centre, as written.
    GridPlacement place;
    placeFromLowerLeft(&lowerLeft, grid, cellSize, &place);
    return setPlacedSizes(path, grid, &place, cellSize, cellSize, lowerLeft.y);
}

int readFloatGridSamples(const char*, ElevationGrid* grid, ByteStream* s) {
    const float nodata = floatFromBits(static_cast<uint32_t>(grid->raster->nodataValue));
    const int little = grid->raster->littleEndian != 0;
    SampleSink sink;
    beginSampleSink(&sink, grid, 1);
    int ok = readSampleRows(s, &sink, 4, [&](SampleSink* out, float* row, uint32_t c, const unsigned char* p) {
        float v = floatFromBits(little ? decodeU32LE(p) : decodeU32BE(p));
        if (v == nodata) {
            sinkStoreMissing(out, row, c);
        } else {
            sinkStore(out, row, c, v);
        }
    });
    finishSampleSink(&sink);
    return ok;
}
