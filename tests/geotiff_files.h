// Tiny GeoTIFFs for the tests and the fuzzer's seeds, written with the
// system's libtiff (an independent writer: the reader has its own copy of
// the library): any sample type, strips or tiles, classic or BigTIFF, every
// codec the reader takes, interleaved or planar bands, and the GeoTIFF and
// GDAL tags written as given.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

constexpr uint32_t GEOTIFF_TAG_PIXEL_SCALE = 33550;
constexpr uint32_t GEOTIFF_TAG_TIEPOINT = 33922;
constexpr uint32_t GEOTIFF_TAG_TRANSFORMATION = 34264;
constexpr uint32_t GEOTIFF_TAG_KEYS = 34735;
constexpr uint32_t GEOTIFF_TAG_DOUBLES = 34736;
constexpr uint32_t GEOTIFF_TAG_METADATA = 42112;
constexpr uint32_t GEOTIFF_TAG_NODATA = 42113;

struct GeoKey {
    uint16_t id;
    uint16_t location;  // 0: the value itself; 34736: an index into the doubles
    uint16_t value;
};

struct GeoTiffPlan {
    uint32_t width = 4;
    uint32_t height = 3;
    uint16_t bits = 16;
    uint16_t sampleFormat = SAMPLEFORMAT_INT;
    uint16_t bands = 1;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t predictor = PREDICTOR_NONE;
    uint32_t lercOver = LERC_ADD_COMPRESSION_NONE;  // LERC only: deflate or ZSTD over each LERC block
    uint32_t tileSide = 0;      // 0: strips
    uint32_t rowsPerStrip = 0;  // 0: one strip
    bool bigTiff = false;
    bool bigEndian = false;
    std::vector<double> values;  // the first band, north row first; band b holds value + 1000 b
    std::vector<double> pixelScale;
    std::vector<double> tiepoint;
    std::vector<double> transformation;
    std::vector<GeoKey> keys;  // written as a GeoKeyDirectory when not empty
    std::vector<double> keyDoubles;
    const char* nodata = nullptr;
    uint16_t orientation = 0;         // 0: no Orientation tag
    const char* gdalMetadata = nullptr;  // the GDAL_METADATA tag's XML
    uint16_t claimedCompression = 0;  // written uncompressed, then the tag says this codec
};

// Geographic (model type 2), area pixels.
inline std::vector<GeoKey> geographicKeys() { return {{1024, 0, 2}, {1025, 0, 1}, {2048, 0, 4326}}; }
// Projected (model type 1) with a linear unit code, or none when 0.
inline std::vector<GeoKey> projectedKeys(uint16_t linearUnit) {
    std::vector<GeoKey> keys = {{1024, 0, 1}, {1025, 0, 1}};
    if (linearUnit) keys.push_back({3076, 0, linearUnit});
    return keys;
}

namespace geotiff_files_detail {

template <typename T>
void putSample(unsigned char* out, double value) {
    T v = static_cast<T>(value);
    std::memcpy(out, &v, sizeof v);
}

inline void putValue(const GeoTiffPlan& plan, unsigned char* out, double value) {
    if (plan.sampleFormat == SAMPLEFORMAT_IEEEFP) {
        if (plan.bits == 64) putSample<double>(out, value);
        else putSample<float>(out, value);
        return;
    }
    const bool isSigned = plan.sampleFormat == SAMPLEFORMAT_INT;
    switch (plan.bits) {
        case 8: isSigned ? putSample<int8_t>(out, value) : putSample<uint8_t>(out, value); break;
        case 16: isSigned ? putSample<int16_t>(out, value) : putSample<uint16_t>(out, value); break;
        default: isSigned ? putSample<int32_t>(out, value) : putSample<uint32_t>(out, value); break;
    }
}

// One block (strip or tile) of one plane, or of every band when interleaved.
inline std::vector<unsigned char> blockBytes(const GeoTiffPlan& plan, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h,
                                             uint16_t plane) {
    const uint32_t bytes = plan.bits / 8;
    const uint16_t perPixel = plan.planar == PLANARCONFIG_CONTIG ? plan.bands : 1;
    std::vector<unsigned char> block(size_t(w) * h * perPixel * bytes, 0);
    for (uint32_t r = 0; r < h; ++r) {
        for (uint32_t c = 0; c < w; ++c) {
            const uint32_t x = x0 + c, y = y0 + r;
            if (x >= plan.width || y >= plan.height) continue;
            const double first = plan.values.at(size_t(y) * plan.width + x);
            for (uint16_t b = 0; b < perPixel; ++b) {
                const uint16_t band = plan.planar == PLANARCONFIG_CONTIG ? b : plane;
                putValue(plan, &block[((size_t(r) * w + c) * perPixel + b) * bytes], first + 1000.0 * band);
            }
        }
    }
    return block;
}

inline void registerGeoTiffTags(TIFF* tif) {
    static const TIFFFieldInfo FIELDS[] = {
        {GEOTIFF_TAG_PIXEL_SCALE, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelPixelScale")},
        {GEOTIFF_TAG_TIEPOINT, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelTiepoint")},
        {GEOTIFF_TAG_TRANSFORMATION, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelTransformation")},
        {GEOTIFF_TAG_KEYS, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoKeyDirectory")},
        {GEOTIFF_TAG_DOUBLES, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoDoubleParams")},
        {GEOTIFF_TAG_NODATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoData")},
        {GEOTIFF_TAG_METADATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALMetadata")},
    };
    TIFFMergeFieldInfo(tif, FIELDS, sizeof FIELDS / sizeof FIELDS[0]);
}

inline void setDoubles(TIFF* tif, uint32_t tag, const std::vector<double>& values) {
    if (!values.empty()) TIFFSetField(tif, tag, static_cast<int>(values.size()), values.data());
}

}  // namespace geotiff_files_detail

// Rewrites the Compression entry of a classic little-endian TIFF's first
// directory, so that a file says it holds a codec no test library can write.
inline bool claimCompression(const std::string& path, uint16_t compression) {
    FILE* file = std::fopen(path.c_str(), "r+b");
    if (!file) return false;
    unsigned char head[8];
    bool ok = std::fread(head, 1, 8, file) == 8 && head[0] == 'I' && head[2] == 42;
    const long directory = head[4] | head[5] << 8 | head[6] << 16 | long(head[7]) << 24;
    unsigned char count[2];
    ok = ok && std::fseek(file, directory, SEEK_SET) == 0 && std::fread(count, 1, 2, file) == 2;
    bool found = false;
    for (int i = 0; ok && !found && i < (count[0] | count[1] << 8); ++i) {
        unsigned char entry[12];
        ok = std::fread(entry, 1, 12, file) == 12;
        if (ok && (entry[0] | entry[1] << 8) == TIFFTAG_COMPRESSION) {
            const unsigned char value[2] = {static_cast<unsigned char>(compression & 0xFF),
                                            static_cast<unsigned char>(compression >> 8)};
            ok = std::fseek(file, directory + 2 + 12 * i + 8, SEEK_SET) == 0 && std::fwrite(value, 1, 2, file) == 2;
            found = true;
        }
    }
    return std::fclose(file) == 0 && ok && found;
}

// Writes the GeoTIFF to a path; false when libtiff refused something.
inline bool writeGeoTiffFile(const std::string& path, const GeoTiffPlan& plan) {
    using namespace geotiff_files_detail;
    std::string mode = plan.bigTiff ? "w8" : "w";
    mode += plan.bigEndian ? "b" : "l";
    TIFF* tif = TIFFOpen(path.c_str(), mode.c_str());
    if (!tif) return false;
    registerGeoTiffTags(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, plan.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, plan.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, plan.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, plan.sampleFormat);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, plan.bands);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, plan.planar);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    if (plan.bands > 1) {
        std::vector<uint16_t> extra(plan.bands - 1, EXTRASAMPLE_UNSPECIFIED);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<int>(extra.size()), extra.data());
    }
    TIFFSetField(tif, TIFFTAG_COMPRESSION, plan.compression);
    if (plan.predictor != PREDICTOR_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, plan.predictor);
    if (plan.lercOver != LERC_ADD_COMPRESSION_NONE) TIFFSetField(tif, TIFFTAG_LERC_ADD_COMPRESSION, plan.lercOver);
    const uint32_t blockWidth = plan.tileSide ? plan.tileSide : plan.width;
    const uint32_t blockHeight = plan.tileSide ? plan.tileSide : (plan.rowsPerStrip ? plan.rowsPerStrip : plan.height);
    if (plan.tileSide) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, plan.tileSide);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, plan.tileSide);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, blockHeight);
    }
    setDoubles(tif, GEOTIFF_TAG_PIXEL_SCALE, plan.pixelScale);
    setDoubles(tif, GEOTIFF_TAG_TIEPOINT, plan.tiepoint);
    setDoubles(tif, GEOTIFF_TAG_TRANSFORMATION, plan.transformation);
    setDoubles(tif, GEOTIFF_TAG_DOUBLES, plan.keyDoubles);
    if (!plan.keys.empty()) {
        std::vector<uint16_t> directory = {1, 1, 0, static_cast<uint16_t>(plan.keys.size())};
        for (const GeoKey& key : plan.keys) {
            directory.insert(directory.end(), {key.id, key.location, 1, key.value});
        }
        TIFFSetField(tif, GEOTIFF_TAG_KEYS, static_cast<int>(directory.size()), directory.data());
    }
    if (plan.nodata) TIFFSetField(tif, GEOTIFF_TAG_NODATA, plan.nodata);
    if (plan.gdalMetadata) TIFFSetField(tif, GEOTIFF_TAG_METADATA, plan.gdalMetadata);
    if (plan.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, plan.orientation);

    bool ok = true;
    const uint16_t planes = plan.planar == PLANARCONFIG_CONTIG ? 1 : plan.bands;
    for (uint16_t plane = 0; plane < planes; ++plane) {
        for (uint32_t y = 0; y < plan.height; y += blockHeight) {
            for (uint32_t x = 0; x < plan.width; x += blockWidth) {
                // Strips at the foot hold only the rows left.
                const uint32_t rows = plan.tileSide ? blockHeight : std::min(blockHeight, plan.height - y);
                std::vector<unsigned char> block = blockBytes(plan, x, y, blockWidth, rows, plane);
                const tmsize_t n = static_cast<tmsize_t>(block.size());
                ok = ok && (plan.tileSide ? TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, plane), block.data(), n)
                                          : TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y, plane), block.data(), n)) >= 0;
            }
        }
    }
    TIFFClose(tif);
    if (ok && plan.claimedCompression) ok = claimCompression(path, plan.claimedCompression);
    return ok;
}

// Writes the GeoTIFF to the tests' temporary folder; answers its path, or ""
// when libtiff refused something.
inline std::string writeGeoTiff(const std::string& name, const GeoTiffPlan& plan) {
    const std::string path = tempPath(name);
    return writeGeoTiffFile(path, plan) ? path : "";
}

// Values that tell every position apart: 10 r + c, plus an offset.
inline std::vector<double> countingValues(uint32_t width, uint32_t height, double offset = 0.0) {
    std::vector<double> values;
    for (uint32_t r = 0; r < height; ++r) {
        for (uint32_t c = 0; c < width; ++c) values.push_back(offset + 10.0 * r + c);
    }
    return values;
}
