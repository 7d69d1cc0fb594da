// GeoTIFF (.tif, .tiff), read through libtiff: the module's one library
// beyond the standard library, linked statically into it.
//
// Variants: the first image of classic TIFF or BigTIFF files, strips or tiles
// (cloud-optimised files are ordinary tiled TIFFs), uncompressed, deflate,
// LZW, PackBits, ZSTD or LERC (lossless or within its error bound, with or
// without deflate or ZSTD over it), with or without a horizontal or
// floating-point predictor (libtiff undoes all of these); unsigned and signed
// 8-, 16- and 32-bit integers and 32- and 64-bit floats; one sample per
// pixel, or the first band of a multi-band file, interleaved or planar. Rows
// run north first and are stored flipped, as HGT rows are, so maps come out
// north-up; a south-up file (Orientation 4, or a ModelTransformation whose
// rows step north) is stored as it comes. The first band's scale and offset
// (GDAL_METADATA) are applied, as GDAL applies them.
//
// Missing samples: the GDAL_NODATA tag (a number written as text, compared as
// the float its text spells), non-finite floats, and the largest finite float.
//
// Real-world sizes come from the georeference:
//  - the cell size from ModelPixelScale, or from the column lengths of a
//    ModelTransformation;
//  - the model type from the GeoKeyDirectory: geographic cells are degrees,
//    converted at the latitude of the map's centre (from the tiepoint and the
//    scale) as the other geographic readers do; projected cells are in the
//    linear unit of ProjLinearUnitsGeoKey (metres without one), and a
//    Mercator map's (Web Mercator, World Mercator, a user-defined Mercator)
//    by the cosine of its centre's latitude, into ground metres; heights in
//    feet (VerticalUnitsGeoKey) are converted to metres;
//  - a cell size without geokeys follows the rule of the ESRI grids without a
//    .prj (geotiffCellsAreMetres, geodesy.h);
//  - a TIFF without any georeference is a unitless picture: no real-world
//    sizes and no real-world elevation, like a raw float map.
//
// Limits: libtiff never prints (its handlers are ours and only record the
// failure); no image whose samples the file could not hold at its codec's
// best ratio is allocated (imageFitsItsFile); libtiff's own allocations are
// capped by the file's size; reading stops at the end of the file. Refused as
// not recognised: other codecs (JPEG, WebP, ...), bit depths other than 8, 16,
// 32 and 64, complex samples. Known gaps: only degrees as geographic units;
// other orientations than rows from the top or from the bottom are refused.
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "geotiff_blocks.h"
#include "georeference.h"
#include "readers.h"
#include "../base/shared_work.h"
#include "../base/workers.h"

namespace {

constexpr uint32_t TAG_MODEL_PIXEL_SCALE = 33550;
constexpr uint32_t TAG_MODEL_TIEPOINT = 33922;
constexpr uint32_t TAG_MODEL_TRANSFORMATION = 34264;
constexpr uint32_t TAG_GEOKEY_DIRECTORY = 34735;
constexpr uint32_t TAG_GEO_DOUBLE_PARAMS = 34736;
constexpr uint32_t TAG_GDAL_METADATA = 42112;
constexpr uint32_t TAG_GDAL_NODATA = 42113;

constexpr uint64_t LIBTIFF_SLACK = 1 << 20;  // libtiff's small records, beyond the file's size

// --- libtiff's view of the file ------------------------------------------

tmsize_t tiffRead(thandle_t handle, void* buffer, tmsize_t size) {
    TiffSource* source = static_cast<TiffSource*>(handle);
    if (size <= 0 || source->position >= source->size) return 0;
    uint64_t take = static_cast<uint64_t>(size);
    if (take > source->size - source->position) take = source->size - source->position;
    if (source->window) {
        const uint64_t into = source->position - source->windowStart;
        if (source->position < source->windowStart || into > source->windowLength ||
            take > source->windowLength - into) {
            source->outsideWindow = 1;
            return -1;
        }
        std::memcpy(buffer, source->window + into, static_cast<size_t>(take));
        source->position += take;
        return static_cast<tmsize_t>(take);
    }
    if (!streamSeek(source->stream, source->position) || !readBytes(source->stream, buffer, take)) return -1;
    source->position += take;
    return static_cast<tmsize_t>(take);
}

tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    TiffSource* source = static_cast<TiffSource*>(handle);
    uint64_t base = whence == SEEK_CUR ? source->position : whence == SEEK_END ? source->size : 0;
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    source->position = base + offset;
    return source->position;
}

int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->size; }
int tiffMap(thandle_t, void**, toff_t*) { return 0; }
void tiffUnmap(thandle_t, void*, toff_t) {}

// libtiff's errors become the pass's failure; nothing is printed, and the
// library's own handlers are not called (answering 1).
int onTiffError(TIFF*, void* user, const char*, const char*, va_list) {
    static_cast<TiffSource*>(user)->failed = 1;
    return 1;
}

// Warnings change nothing (an unknown tag, as every GeoTIFF tag is to
// libtiff), except the two with which libtiff passes over a tag it could not
// read: a file that ends inside a tag's values, or memory that ran out, must
// not read as a map without its georeference.
int onTiffWarning(TIFF*, void* user, const char*, const char* format, va_list) {
    if (startsWithText(format, "IO error") || startsWithText(format, "Out of memory")) {
        static_cast<TiffSource*>(user)->failed = 1;
    }
    return 1;
}

// --- the samples' layout ---------------------------------------------------

// The sample type of a bit depth and sample format; 0 for any other.
int sampleTypeOf(uint16_t bits, uint16_t format, GeoTiffSampleType* type) {
    if (format == SAMPLEFORMAT_IEEEFP) {
        if (bits == 32) *type = GEOTIFF_F32;
        else if (bits == 64) *type = GEOTIFF_F64;
        else return 0;
        return 1;
    }
    if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_INT) return 0;
    const int isSigned = format == SAMPLEFORMAT_INT;
    if (bits == 8) *type = isSigned ? GEOTIFF_I8 : GEOTIFF_U8;
    else if (bits == 16) *type = isSigned ? GEOTIFF_I16 : GEOTIFF_U16;
    else if (bits == 32) *type = isSigned ? GEOTIFF_I32 : GEOTIFF_U32;
    else return 0;
    return 1;
}

// The most bytes one byte of the file can decode to with a codec: deflate's
// best is about 1032:1; an LZW code of at least 9 bits gives at most 4096
// bytes; a PackBits run of 2 bytes gives 128.
//
// ZSTD: a frame is a run of blocks, none of which decodes to more than 128 KiB
// (the format's block maximum, whatever the window); the densest is an RLE
// block, a 3-byte block header and the 1 byte it repeats, so 4 bytes give at
// most 131072: 32768:1. A compressed block needs its header and at least a
// literals header and a sequences header besides, so never does better.
//
// LERC has no such ceiling: a block whose samples are all equal (or all
// missing) is a header of 58 bytes and a 4-byte mask size, whatever the
// block's size, so its ratio is the block's size over about 62 bytes (a little
// less when the file adds deflate or ZSTD over LERC, as GDAL's LERC_DEFLATE
// and LERC_ZSTD do). 2^18 reads a file of constant blocks of up to about
// 16 MiB each (GDAL writes 256- or 512-sample tiles: 1 MiB at 32 bits), so
// flat and empty tiles of real files read; the price is that a crafted LERC
// header of a few hundred bytes can make the reader allocate some hundred
// megabytes before its samples prove false, still never gigabytes.
double codecBestRatio(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE: return 1.0;
        case COMPRESSION_PACKBITS: return 64.0;
        case COMPRESSION_LZW: return 4096.0 * 8.0 / 9.0;
        case COMPRESSION_DEFLATE:
        case COMPRESSION_ADOBE_DEFLATE: return 1032.0;
        case COMPRESSION_ZSTD: return 131072.0 / 4.0;
        case COMPRESSION_LERC: return 262144.0;
        default: return 0.0;
    }
}

// The largest of the ratios above, for what libtiff may allocate before the
// codec is known: LERC's.
constexpr double LARGEST_CODEC_RATIO = 262144.0;

// A few hundred bytes of header must not make the module allocate gigabytes:
// the samples to decode (every band of interleaved pixels) and one block must
// fit in what the file could hold at its codec's best ratio.
int imageFitsItsFile(const GeoTiffLayout* layout, uint16_t compression, uint16_t bands, uint64_t fileSize) {
    const double most = static_cast<double>(fileSize) * codecBestRatio(compression);
    const double decoded = static_cast<double>(layout->width) * layout->height * layout->bytesPerSample * bands;
    return decoded <= most && static_cast<double>(layout->blockBytes) <= most;
}

// GDAL_NODATA: text such as "-32768" or "-3.4028234663852886e+38".
int readNodata(TIFF* tif, float* nodata);

// Dimensions, sample type, blocks and missing value of the first image; 0
// when the image is not one this reader takes.
int readLayout(TIFF* tif, uint64_t fileSize, GeoTiffLayout* layout) {
    std::memset(layout, 0, sizeof *layout);
    uint16_t bits = 1, format = SAMPLEFORMAT_UINT, bands = 1, planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout->width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout->height)) {
        return 0;
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &bands);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &layout->orientation);
    layout->compression = compression;
    if (!sampleTypeOf(bits, format, &layout->type) || bands == 0) return 0;
    if (!TIFFIsCODECConfigured(compression) || codecBestRatio(compression) == 0.0) {
        layout->codecUnread = 1;
        return 0;
    }
    layout->bytesPerSample = bits / 8;
    const uint16_t interleaved = planar == PLANARCONFIG_CONTIG ? bands : 1;
    layout->pixelStride = layout->bytesPerSample * interleaved;
    layout->tiled = TIFFIsTiled(tif) ? 1 : 0;
    if (layout->tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &layout->blockWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &layout->blockHeight);
        layout->blockBytes = TIFFTileSize64(tif);
        layout->blockRowBytes = TIFFTileRowSize64(tif);
    } else {
        uint32_t rows = layout->height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
        layout->blockWidth = layout->width;
        layout->blockHeight = rows < layout->height ? rows : layout->height;
        layout->blockBytes = TIFFStripSize64(tif);
        layout->blockRowBytes = TIFFScanlineSize64(tif);
    }
    if (layout->blockWidth == 0 || layout->blockHeight == 0 || layout->blockBytes == 0) return 0;
    // A block's rows must hold the pixels libtiff says they hold.
    if (layout->blockRowBytes < static_cast<uint64_t>(layout->blockWidth) * layout->pixelStride ||
        layout->blockBytes < layout->blockRowBytes * layout->blockHeight) {
        return 0;
    }
    if (!imageFitsItsFile(layout, compression, interleaved, fileSize)) return 0;
    layout->hasNodata = static_cast<uint8_t>(readNodata(tif, &layout->nodata));
    return 1;
}

// --- tags libtiff does not know ----------------------------------------------

// The values of a tag libtiff keeps without knowing it (as it keeps every
// GeoTIFF tag): 1 when the file holds it with values of the expected type.
int readUnknownTag(TIFF* tif, uint32_t tag, TIFFDataType type, uint32_t* count, const void** values) {
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    if (!field || TIFFFieldDataType(field) != type || !TIFFFieldPassCount(field)) return 0;
    void* data = nullptr;
    if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        if (!TIFFGetField(tif, tag, count, &data)) return 0;
    } else {
        uint16_t shortCount = 0;
        if (!TIFFGetField(tif, tag, &shortCount, &data)) return 0;
        *count = shortCount;
    }
    *values = data;
    return data != nullptr && *count > 0;
}

int readDoubles(TIFF* tif, uint32_t tag, uint32_t needed, const double** values) {
    uint32_t count = 0;
    const void* data = nullptr;
    if (!readUnknownTag(tif, tag, TIFF_DOUBLE, &count, &data) || count < needed) return 0;
    *values = static_cast<const double*>(data);
    return 1;
}

int readNodata(TIFF* tif, float* nodata) {
    uint32_t count = 0;
    const void* data = nullptr;
    if (!readUnknownTag(tif, TAG_GDAL_NODATA, TIFF_ASCII, &count, &data)) return 0;
    char text[TEXT_NUMBER_CAP];
    const size_t length = count < TEXT_NUMBER_CAP ? count : TEXT_NUMBER_CAP - 1;
    std::memcpy(text, data, length);
    text[length] = '\0';
    return readRealText(text, nodata);
}

// The name users know a codec by, for the refusal of one this reader does
// not take.
const char* codecName(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4: return "CCITT fax";
        case COMPRESSION_OJPEG:
        case COMPRESSION_JPEG: return "JPEG";
        case 34712: return "JPEG 2000";
        case 34887: return "LERC";
        case 34925: return "LZMA";
        case 50000: return "ZSTD";
        case 50001: return "WebP";
        case 50002: return "JPEG XL";
    }
    return nullptr;
}

// One attribute's value of an XML element's text, into out; 0 when absent.
int xmlAttribute(const char* element, const char* end, const char* name, char* out, size_t room) {
    const size_t length = std::strlen(name);
    for (const char* at = element; at + length + 2 < end; ++at) {
        if (std::strncmp(at, name, length) != 0 || at[length] != '=' || at[length + 1] != '"') continue;
        if (at > element && at[-1] != ' ' && at[-1] != '\t' && at[-1] != '\n' && at[-1] != '\r') continue;
        const char* value = at + length + 2;
        const char* close = value;
        while (close < end && *close != '"') ++close;
        if (close >= end || static_cast<size_t>(close - value) >= room) return 0;
        std::memcpy(out, value, static_cast<size_t>(close - value));
        out[close - value] = '\0';
        return 1;
    }
    return 0;
}

// GDAL keeps a band's scale and offset in the GDAL_METADATA tag, as
// <Item name="SCALE" sample="0" role="scale">0.1</Item>; the first band's
// are sample 0. Items without a number leave the scale or offset as they
// are; those that a float cannot hold too.
void readBandScaling(TIFF* tif, double* scale, double* offset) {
    uint32_t count = 0;
    const void* data = nullptr;
    if (!readUnknownTag(tif, TAG_GDAL_METADATA, TIFF_ASCII, &count, &data)) return;
    const char* text = static_cast<const char*>(data);
    const char* end = text + count;
    for (const char* item = text; item + 5 < end; ++item) {
        if (std::strncmp(item, "<Item", 5) != 0) continue;
        const char* close = item;
        while (close < end && *close != '>') ++close;
        char name[16], sample[16];
        if (close >= end || !xmlAttribute(item, close, "name", name, sizeof name) ||
            !xmlAttribute(item, close, "sample", sample, sizeof sample) || std::strcmp(sample, "0") != 0)
            continue;
        double* field = std::strcmp(name, "SCALE") == 0 ? scale : std::strcmp(name, "OFFSET") == 0 ? offset : nullptr;
        if (!field) continue;
        char number[TEXT_NUMBER_CAP];
        size_t length = 0;
        for (const char* c = close + 1; c < end && *c != '<' && length + 1 < sizeof number; ++c) number[length++] = *c;
        number[length] = '\0';
        double value;
        if (convertReal(number, &value) && std::isfinite(static_cast<float>(value))) *field = value;
    }
}

// --- georeference -------------------------------------------------------------

constexpr uint16_t KEY_MODEL_TYPE = 1024;
constexpr uint16_t KEY_RASTER_TYPE = 1025;
constexpr uint16_t KEY_GEOGRAPHIC_TYPE = 2048;
constexpr uint16_t KEY_PROJECTED_CS_TYPE = 3072;
constexpr uint16_t KEY_PROJ_COORD_TRANS = 3075;
constexpr uint16_t KEY_PROJ_LINEAR_UNITS = 3076;
constexpr uint16_t KEY_PROJ_LINEAR_UNIT_SIZE = 3077;
constexpr uint16_t KEY_VERTICAL_CS_TYPE = 4096;
constexpr uint16_t KEY_VERTICAL_UNITS = 4099;

// Keys held in the directory itself (location 0) are shorts; those held in
// GeoDoubleParams are doubles. ASCII keys are not needed.
void readGeoKeys(TIFF* tif, GeoKeys* keys) {
    std::memset(keys, 0, sizeof *keys);
    keys->rasterType = 1;
    uint32_t count = 0;
    const void* data = nullptr;
    if (!readUnknownTag(tif, TAG_GEOKEY_DIRECTORY, TIFF_SHORT, &count, &data) || count < 4) return;
    const uint16_t* directory = static_cast<const uint16_t*>(data);
    keys->hasDirectory = 1;
    uint32_t doubleCount = 0;
    const void* doubleData = nullptr;
    const double* doubles = readUnknownTag(tif, TAG_GEO_DOUBLE_PARAMS, TIFF_DOUBLE, &doubleCount, &doubleData)
                                ? static_cast<const double*>(doubleData)
                                : nullptr;
    const uint32_t keyCount = directory[3];
    for (uint32_t k = 0; k < keyCount && 4 + 4 * k + 3 < count; ++k) {
        const uint16_t* entry = directory + 4 + 4 * k;
        const uint16_t id = entry[0], location = entry[1], value = entry[3];
        if (location == 0) {
            if (id == KEY_MODEL_TYPE) {
                keys->hasModelType = 1;
                keys->modelType = value;
            } else if (id == KEY_RASTER_TYPE) {
                keys->rasterType = value;
            } else if (id == KEY_PROJ_LINEAR_UNITS) {
                keys->hasLinearUnits = 1;
                keys->linearUnits = value;
            } else if (id == KEY_VERTICAL_CS_TYPE) {
                keys->verticalCsType = value;
            } else if (id == KEY_GEOGRAPHIC_TYPE) {
                keys->geographicCsType = value;
            } else if (id == KEY_PROJECTED_CS_TYPE) {
                keys->projectedCsType = value;
            } else if (id == KEY_PROJ_COORD_TRANS) {
                keys->coordTransform = value;
            } else if (id == KEY_VERTICAL_UNITS) {
                keys->hasVerticalUnits = 1;
                keys->verticalUnits = value;
            }
        } else if (location == TAG_GEO_DOUBLE_PARAMS && id == KEY_PROJ_LINEAR_UNIT_SIZE && doubles &&
                   value < doubleCount) {
            keys->hasLinearUnitSize = doubles[value] > 0.0;
            keys->linearUnitSize = doubles[value];
        }
    }
}

// ModelPixelScale with a tiepoint, or the columns of a ModelTransformation.
// Raster space is pixel-is-area unless the keys say pixel-is-point, where
// raster (0, 0) is the centre of the first pixel rather than its corner.
void readPlacement(TIFF* tif, const GeoTiffLayout* layout, const GeoKeys* keys, MapExtent* place) {
    std::memset(place, 0, sizeof *place);
    const double shift = keys->rasterType == GEOKEY_RASTER_PIXEL_IS_POINT ? 0.5 : 0.0;
    const double w = layout->width, h = layout->height;
    const double* scale = nullptr;
    const double* tie = nullptr;
    const double* m = nullptr;
    if (readDoubles(tif, TAG_MODEL_PIXEL_SCALE, 2, &scale)) {
        place->hasCellSize = 1;
        place->cellX = std::fabs(scale[0]);
        place->cellY = std::fabs(scale[1]);
        if (readDoubles(tif, TAG_MODEL_TIEPOINT, 6, &tie)) {
            place->hasCorners = 1;
            place->west = tie[3] - (tie[0] + shift) * scale[0];
            place->north = tie[4] + (tie[1] + shift) * scale[1];
            place->east = place->west + w * scale[0];
            place->south = place->north - h * scale[1];
        }
    } else if (readDoubles(tif, TAG_MODEL_TRANSFORMATION, 16, &m)) {
        place->hasCellSize = 1;
        place->cellX = std::sqrt(m[0] * m[0] + m[4] * m[4]);
        place->cellY = std::sqrt(m[1] * m[1] + m[5] * m[5]);
        place->hasCorners = 1;
        const double i0 = -shift, j0 = -shift, i1 = w - shift, j1 = h - shift;
        place->west = m[0] * i0 + m[1] * j0 + m[3];
        place->east = m[0] * i1 + m[1] * j1 + m[3];
        place->north = m[4] * i0 + m[5] * j0 + m[7];
        place->south = m[4] * i1 + m[5] * j1 + m[7];
    }
    if (!(place->cellX > 0.0 && place->cellY > 0.0 && std::isfinite(place->cellX) && std::isfinite(place->cellY))) {
        place->hasCellSize = 0;
    }
}

// The file's coordinate system, from its geokeys.
void readCoordinateSystem(TIFF* tif, CoordinateSystem* crs) {
    GeoKeys keys;
    readGeoKeys(tif, &keys);
    crsFromGeoKeys(&keys, crs);
}

// Sizes from the georeference (georeference.h's model rule).
void applyGeoreference(TIFF* tif, const GeoTiffLayout* layout, ElevationGrid* grid) {
    GeoKeys keys;
    MapExtent place;
    CoordinateSystem crs;
    readGeoKeys(tif, &keys);
    crsFromGeoKeys(&keys, &crs);
    readPlacement(tif, layout, &keys, &place);
    const RealWorldSizes sizes = sizesOfExtent(&crs, &place, grid);
    applyRealWorldSizes(grid, &sizes);
}

// GDAL's names of the sample types, in GeoTiffSampleType's order.
const char* const GDAL_TYPE_NAMES[] = {"Byte", "Int8", "UInt16", "Int16", "UInt32", "Int32", "Float32", "Float64"};

// Where the file puts its map, for a description: a north-up placement's
// corner and cells, the system by its EPSG code, the missing value.
void describeGeoTiff(TIFF* tif, const GeoTiffLayout* layout, MapGeoreference* described) {
    GeoKeys keys;
    MapExtent place;
    CoordinateSystem crs;
    readGeoKeys(tif, &keys);
    crsFromGeoKeys(&keys, &crs);
    readPlacement(tif, layout, &keys, &place);
    const double* m = nullptr;
    const double* scale = nullptr;
    const int rotated = !readDoubles(tif, TAG_MODEL_PIXEL_SCALE, 2, &scale) &&
                        readDoubles(tif, TAG_MODEL_TRANSFORMATION, 16, &m) && (m[1] != 0.0 || m[4] != 0.0);
    if (place.hasCellSize && place.hasCorners && !rotated)
        setNorthUpTransform(described, place.west, place.north, place.cellX, place.cellY);
    if (crs.epsg) std::snprintf(described->srs, sizeof described->srs, "EPSG:%u", crs.epsg);
    described->crs = crs;
    described->hasNodata = layout->hasNodata;
    described->nodata = layout->nodata;
    described->dataType = GDAL_TYPE_NAMES[layout->type];
    double bandScale = 1.0, bandOffset = 0.0;
    readBandScaling(tif, &bandScale, &bandOffset);
    if (bandScale != 1.0 || bandOffset != 0.0) {
        described->hasScaling = 1;
        described->scale = bandScale;
        described->offset = bandOffset;
    }
}

// Row 0 is the map's southern row when the Orientation tag says the rows
// start at the bottom, or when a ModelTransformation steps north with the rows
// (a positive y per row).
int southUp(TIFF* tif, const GeoTiffLayout* layout) {
    const double* m = nullptr;
    const double* scale = nullptr;
    if (layout->orientation == ORIENTATION_BOTLEFT) return 1;
    return !readDoubles(tif, TAG_MODEL_PIXEL_SCALE, 2, &scale) && readDoubles(tif, TAG_MODEL_TRANSFORMATION, 16, &m) &&
           m[5] > 0.0;
}

// Metres per stored height unit: the vertical unit of the geokeys, else 1.
float heightUnitInMetres(TIFF* tif) {
    CoordinateSystem crs;
    readCoordinateSystem(tif, &crs);
    return crs.heightMetres > 0.0 ? static_cast<float>(crs.heightMetres) : 1.0f;
}

// --- samples --------------------------------------------------------------------

void startBlockRange(BlockRange* range) { *range = BlockRange{INFINITY, -INFINITY, 0, 0}; }

// Stores the first sample of each pixel of one decoded block row, by the
// storing rules of every reader: a value equal to GDAL_NODATA, and a float
// that no sample may hold (non-finite, or the largest finite float), is
// missing; the others take part in the range. The row's own range is kept in
// two locals and merged into the block's once, which gives the same range as
// the rule applied sample by sample, and keeps the loop free of the record.
template <typename T>
void storeBlockRow(BlockRange* range, float* row, uint32_t firstColumn, uint32_t columns, const unsigned char* bytes,
                   uint32_t pixelStride, const GeoTiffLayout* layout, const HeightRule* rule) {
    const float heightScale = rule->scale, heightOffset = rule->offset;
    // Integers up to 32 bits are finite and below the largest float.
    constexpr bool FLOATS = sizeof(T) >= 4 && static_cast<T>(0.5) != static_cast<T>(0);
    const bool hasNodata = layout->hasNodata != 0;
    const float nodata = layout->nodata;
    float lowest = INFINITY, highest = -INFINITY;
    uint8_t missing = 0;
    float* out = row + firstColumn;
    for (uint32_t c = 0; c < columns; ++c) {
        T raw;
        std::memcpy(&raw, bytes + static_cast<size_t>(c) * pixelStride, sizeof raw);
        const float value = static_cast<float>(raw);
        // The offset only where there is one: adding 0 would turn -0 into 0.
        const float height = heightOffset != 0.0f ? value * heightScale + heightOffset : value * heightScale;
        if ((hasNodata && value == nodata) || (FLOATS && cannotBeStored(height))) {
            out[c] = NODATA_SENTINEL;
            missing = 1;
            continue;
        }
        out[c] = height;
        lowest = height < lowest ? height : lowest;
        highest = height > highest ? height : highest;
    }
    range->missing |= missing;
    if (lowest <= highest) widenRange(&range->seen, &range->lowest, &range->highest, lowest, highest);
}

StoreRowFunc storeRowFor(GeoTiffSampleType type) {
    switch (type) {
        case GEOTIFF_U8: return storeBlockRow<uint8_t>;
        case GEOTIFF_I8: return storeBlockRow<int8_t>;
        case GEOTIFF_U16: return storeBlockRow<uint16_t>;
        case GEOTIFF_I16: return storeBlockRow<int16_t>;
        case GEOTIFF_U32: return storeBlockRow<uint32_t>;
        case GEOTIFF_I32: return storeBlockRow<int32_t>;
        case GEOTIFF_F32: return storeBlockRow<float>;
        case GEOTIFF_F64: return storeBlockRow<double>;
    }
    assert(!"not reached: sampleTypeOf gives only the types above");
    return nullptr;
}

// Decodes every block of the first band that meets the area, in file order,
// into the store, on the calling thread alone.
int readBlocks(TIFF* tif, const BlockDecoding* decoding) {
    const GeoTiffLayout* layout = decoding->layout;
    SampleStore* store = decoding->store;
    unsigned char* block = allocArray<unsigned char>(static_cast<size_t>(layout->blockBytes));
    if (!block)
        return refuseElevationFile(store->grid, "no memory for a block of %s bytes", groupedNumber(layout->blockBytes).text);
    const BlockSpan span = blocksMeeting(decoding);
    int ok = 1;
    for (uint32_t y = span.firstY; ok && y < span.endY; y += layout->blockHeight) {
        for (uint32_t x = span.firstX; ok && x < span.endX; x += layout->blockWidth) {
            BlockRange range;
            if (!decodeBlock(tif, decoding, x, y, block, &range)) {
                ok = refuseBlock(store, x, y);
                break;
            }
            mergeBlockRange(store, &range);
        }
    }
    releaseMemory(block);
    return ok;
}

}  // namespace

// --- shared with the workers' decoding (geotiff_blocks.h) -----------------------

// Opens the file's first image; nullptr when libtiff refuses it. No single
// allocation of libtiff's may exceed `allocationLimit` bytes.
TIFF* initTiffReader(TiffSource* source, ByteStream* s, uint64_t size, uint64_t allocationLimit) {
    source->stream = s;
    source->size = size;
    source->position = 0;
    source->failed = 0;
    source->window = nullptr;
    source->windowStart = 0;
    source->windowLength = 0;
    source->outsideWindow = 0;
    // The library is the module's own copy: its process-wide handlers print
    // to standard error, so they are switched off before anything can call them.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, onTiffError, source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onTiffWarning, source);
    const uint64_t cap = static_cast<uint64_t>(TIFF_TMSIZE_T_MAX);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(allocationLimit < cap ? allocationLimit : cap));
    // "m": no memory mapping; every byte comes through tiffRead.
    TIFF* tif = TIFFClientOpenExt("GeoTIFF", "rm", source, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                                  tiffMap, tiffUnmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

// Releases what initTiffReader made; the stream stays the pass's.
void releaseTiffReader(TIFF* tif) { TIFFClose(tif); }


void mergeBlockRange(SampleStore* store, const BlockRange* range) {
    mergeSampleRange(store, range->seen, range->lowest, range->highest, range->missing);
}

// libtiff's number of the block whose first pixel is (x, y), in the first band.
uint32_t blockNumber(TIFF* tif, const GeoTiffLayout* layout, uint32_t x, uint32_t y) {
    return layout->tiled ? TIFFComputeTile(tif, x, y, 0, 0) : TIFFComputeStrip(tif, y, 0);
}

// Decodes the block whose first pixel is (x, y) with tif into `block` and
// stores its rows; 0 when it cannot be decoded. The block's rows and columns
// beyond the image's edge are passed over. Every block writes rows and
// columns of its own, so blocks may be stored by different threads at once.
int decodeBlock(TIFF* tif, const BlockDecoding* decoding, uint32_t x, uint32_t y, unsigned char* block,
                BlockRange* range) {
    const GeoTiffLayout* layout = decoding->layout;
    const uint32_t rows = layout->height - y < layout->blockHeight ? layout->height - y : layout->blockHeight;
    const uint32_t columns = layout->width - x < layout->blockWidth ? layout->width - x : layout->blockWidth;
    const uint32_t number = blockNumber(tif, layout, x, y);
    const tmsize_t got = layout->tiled
                             ? TIFFReadEncodedTile(tif, number, block, static_cast<tmsize_t>(layout->blockBytes))
                             : TIFFReadEncodedStrip(tif, number, block, static_cast<tmsize_t>(layout->blockBytes));
    // Strips at the image's foot decode only the rows they hold.
    if (got < 0 || static_cast<uint64_t>(got) < layout->blockRowBytes * (rows - 1) +
                                                 static_cast<uint64_t>(columns) * layout->pixelStride) {
        return 0;
    }
    // The block's part within the area; a whole reading's area is the image.
    const SampleWindow* area = &decoding->area;
    const uint32_t firstRow = y < area->row ? area->row - y : 0;
    const uint32_t firstColumn = x < area->column ? area->column - x : 0;
    const uint32_t endRow = area->row + area->height - y < rows ? area->row + area->height - y : rows;
    const uint32_t endColumn = area->column + area->width - x < columns ? area->column + area->width - x : columns;
    startBlockRange(range);
    for (uint32_t r = firstRow; r < endRow; ++r) {
        decoding->storeRow(range, storedRow(decoding->store, y + r - area->row), x + firstColumn - area->column,
                           endColumn - firstColumn,
                           block + r * layout->blockRowBytes + static_cast<size_t>(firstColumn) * layout->pixelStride,
                           layout->pixelStride, layout, decoding->rule);
    }
    return 1;
}

int refuseBlock(SampleStore* store, uint32_t x, uint32_t y) {
    return refuseElevationFile(store->grid, "the block at column %s, row %s cannot be decoded", groupedNumber(x).text,
                               groupedNumber(y).text);
}


int readGeoTiffHeader(const char* path, ElevationGrid* grid, ByteStream* s) {
    const uint64_t size = streamSize(path, s);
    TiffSource source;
    // The header pass reads the directory only: nothing in it is larger than the file.
    TIFF* tif = initTiffReader(&source, s, size, 2 * size + LIBTIFF_SLACK);
    if (!tif) return 0;
    GeoTiffLayout layout;
    int ok = readLayout(tif, size, &layout) && !source.failed;
    if (!ok && layout.codecUnread) {
        const char* name = codecName(layout.compression);
        if (name) refuseElevationFile(grid, "compressed with %s, which Terravane does not read", name);
        else refuseElevationFile(grid, "compressed with codec %u, which Terravane does not read", layout.compression);
    }
    if (ok && layout.orientation != ORIENTATION_TOPLEFT && layout.orientation != ORIENTATION_BOTLEFT) {
        ok = refuseElevationFile(grid, "its rows are stored in TIFF orientation %u (mirrored or turned), which "
                                       "Terravane does not read", layout.orientation);
    }
    if (ok) {
        grid->width = layout.width;
        grid->height = layout.height;
        applyGeoreference(tif, &layout, grid);
        if (grid->raster->described) describeGeoTiff(tif, &layout, grid->raster->described);
    }
    releaseTiffReader(tif);
    return ok;
}

int readGeoTiffSamples(const char* path, ElevationGrid* grid, ByteStream* s) {
    const uint64_t size = streamSize(path, s);
    TiffSource source;
    // Decoding may need a block's worth beyond the file (the floating-point
    // predictor's copy; LERC's buffer is a third larger than the block, for
    // the deflate or ZSTD it may carry); readLayout has bounded the block by
    // the file's size at its codec's ratio.
    const double most = static_cast<double>(size) * LARGEST_CODEC_RATIO * 4.0 / 3.0 + LIBTIFF_SLACK;
    const uint64_t limit = most < 1.8e19 ? static_cast<uint64_t>(most) : UINT64_MAX;
    TIFF* tif = initTiffReader(&source, s, size, limit);
    if (!tif) return 0;
    GeoTiffLayout layout;
    int ok = readLayout(tif, size, &layout);
    const int fromSouth = ok && southUp(tif, &layout);
    // The window's rows count from the north; a south-up file's from the south.
    SampleWindow area = grid->raster->window;
    if (fromSouth && area.row <= layout.height && area.height <= layout.height - area.row)
        area.row = layout.height - area.row - area.height;
    if (grid->raster->windowed) {
        ok = ok && area.width == grid->width && area.height == grid->height && area.column <= layout.width &&
             area.width <= layout.width - area.column && area.row <= layout.height &&
             area.height <= layout.height - area.row;
    } else {
        ok = ok && layout.width == grid->width && layout.height == grid->height;
    }
    if (ok) {
        // Rows from the north are stored flipped, so that stored row 0 is the
        // southern one; a south-up file's rows are stored as they come.
        SampleStore store;
        initSampleStore(&store, grid, fromSouth ? 0 : 1);
        double scale = 1.0, offset = 0.0;
        if (!grid->raster->unscaled) readBandScaling(tif, &scale, &offset);
        HeightRule rule = {static_cast<float>(scale), static_cast<float>(offset)};
        const float unit = heightUnitInMetres(tif);
        rule.scale *= unit;
        rule.offset *= unit;
        const BlockDecoding decoding = {&layout, &rule, storeRowFor(layout.type), &store, area};
        const uint32_t threads = decodingThreads(grid, &decoding);
        int read = threads > 1 ? readBlocksShared(tif, &source, &decoding, s, size, limit, threads) : -1;
        if (read < 0) read = readBlocks(tif, &decoding);
        ok = read && !source.failed;
        storeSampleRange(&store);
        // Integer samples come in steps of the band's scale (terraces.h).
        const int integers = layout.type != GEOTIFF_F32 && layout.type != GEOTIFF_F64;
        grid->raster->terraceStep = integers ? std::fabs(static_cast<double>(rule.scale)) : 0.0;
    }
    releaseTiffReader(tif);
    return ok;
}
