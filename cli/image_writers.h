// Image files from what an image import handed over: PNG, TIFF, PFM and PGM.
// Line 0 of the import is the top row of every file.
//
// Variants by pixel type (LWIMTYP_*):
//   PNG:  grey 8-bit -> 8-bit grey; RGBA 8-bit -> 8-bit RGBA; float grey ->
//         16-bit grey, float RGB -> 16-bit RGB (floats clamped to 0..1 and
//         scaled to 0..65535).
//   TIFF: float types -> 32-bit IEEE float samples, 1 or 3 channels; 8-bit
//         types -> 8-bit samples, grey or RGBA.
//   PFM:  float samples ("Pf" grey, "PF" RGB, little-endian, rows bottom
//         first as the format orders them); 8-bit types are divided by 255,
//         RGBA loses its alpha.
//   PGM:  binary grey ("P5"): 8-bit grey as it is; float grey as 16-bit
//         (maximum 65535). Colour types do not fit and are refused.
// PNG and TIFF are written by libpng and libtiff. TIFF needs to seek, so its
// writer takes an open file rather than a sink (64-bit positions: fseeko and
// ftello on Linux, _fseeki64 and _ftelli64 on Windows).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "byte_sink.h"

struct ImageView {
    int pixelType;          // LWIMTYP_*
    uint32_t width, height;
    const uint8_t* pixels;  // height rows of width pixels, row 0 the top; floats in this machine's order
};

// Where an image lies on the map and what its pixel values stand for, for
// the formats that can say so (GeoTIFF tags; the world files and .prj beside
// the others are written by georeference_files.h).
struct ImageGeoreference {
    int placed;                 // transform holds the map's north-up transform
    double transform[6];        // GDAL's coefficients, at the cells' corners
    int systemKind;             // 0 no system, 1 geographic, 2 projected
    unsigned epsg;              // the system's EPSG code, 0 where none is known
    std::string wkt;            // the system's WKT where no code is known ("" for none)
    int hasLevels;              // pixel value v (each channel) stands for offset + scale v
    double scale, offset;
};

enum ImageFileFormat {
    IMAGE_FILE_NONE,
    IMAGE_FILE_PNG,
    IMAGE_FILE_TIFF,
    IMAGE_FILE_PFM,
    IMAGE_FILE_PGM,
};

// One row per image output format, as the mesh formats have theirs: the
// endings that ask for it (the first its own), whether it holds colour, how
// float pixels are stored, the world file GDAL looks for beside it, and
// whether it is the default for float or 8-bit pixel types.
struct ImageFileFormatInfo {
    ImageFileFormat format;
    const char* endings[2];     // lower case; the second nullptr when there is one
    int holdsColour;
    double floatTopLevel;       // the level of a float pixel of 1: 65535 where floats become 16-bit levels, else 1
    const char* worldFileEnding;  // ".pgw" (GDAL's PNG driver), ".wld"; nullptr: georeferenced inside (GeoTIFF)
    int defaultFor;             // 1: float pixel types, 2: 8-bit ones, 0: neither
};
const std::vector<ImageFileFormatInfo>& imageFileFormats();
const ImageFileFormatInfo* imageFileFormatInfo(ImageFileFormat format);

// The format an output name's ending asks for (in any case), IMAGE_FILE_NONE
// for any other.
ImageFileFormat imageFileFormatFor(const std::string& path);
// Every ending, "a, b ... or z" (or joined by `separator` when one is given).
std::string imageFileEndings(const char* separator = nullptr);
// The default output ending for float pixel types (1) or 8-bit ones (0).
const char* defaultImageEnding(int floats);

// 1 when the format can hold the pixel type; otherwise 0 and the reason.
int imageFormatHolds(ImageFileFormat format, int pixelType, std::string* reason);

int writeImagePng(ByteSink* sink, const ImageView& image);
int writeImagePfm(ByteSink* sink, const ImageView& image);
int writeImagePgm(ByteSink* sink, const ImageView& image);
// With a georeference, the TIFF is a GeoTIFF: the model tiepoint and pixel
// scale, the geokeys of the system (its EPSG code, or its WKT as GDAL reads
// it: a user-defined model with the citation "ESRI PE String = WKT"), pixel
// is area; and the levels as
// GDAL's band scale and offset (GDAL_METADATA), so that GDAL, and the module
// itself, read the pixels back as elevations.
int writeImageTiff(FILE* file, const ImageView& image, std::string* reason,
                   const ImageGeoreference* georeference = nullptr);

// The file variant: creates path, writes, checks the close; on 0 no file is
// left and reason says why.
int writeImageFile(const std::string& path, ImageFileFormat format, const ImageView& image, std::string* reason,
                   const ImageGeoreference* georeference = nullptr);

// The GeoKeyDirectory (version 1.1.0) and ASCII parameters a GeoTIFF of this
// georeference carries; empty keys when it names no system.
void geoTiffKeys(const ImageGeoreference& georeference, std::vector<uint16_t>* keys, std::string* ascii);

// A float sample as a 16-bit level: clamped to 0..1 (not a number as 0),
// rounded to the nearest of 0..65535.
uint16_t sampleTo16Bit(float value);
