// Grey PNG heightmaps (.png), the exchange format of game engines and
// terrain generators: 16-bit grey (or 8-bit, or 1, 2 and 4 bits, widened to
// 8), read through libpng, linked into the module as libtiff is.
//
// Heights are a grey map's: the range is the bit depth's (0..65535 for 16
// bits, 0..255 otherwise), normalised as a .pgm is, with no real-world
// elevation and no missing samples. Real-world sizes come from a world file
// beside the map (NAME.pgw, else NAME.wld) together with a .prj that says
// its coordinate system, by the model rule GeoTIFF uses; without both the
// map keeps the default sizes. A rotated world file gives none either.
//
// Colour, palette and grey-with-alpha pictures are refused (the foreign
// files' rule then names them with the GDAL command that takes one band).
// Bounds: a picture whose compressed data could not hold its samples even
// at deflate's best ratio is refused before anything is allocated, and no
// chunk libpng keeps may exceed a few megabytes. The rows are decoded into
// the samples' own memory, the widest form first, and widened to floats in
// place from the row's end, so no buffer is held beside the samples; an
// interlaced picture's passes are combined there too.
//
// libpng reports errors by longjmp: the functions that call it hold nothing
// that needs destroying, and the error handler notes the reason first.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "georeference.h"
#include "readers.h"

#ifdef TERRAVANE_PNG_NAMES
#include TERRAVANE_PNG_NAMES
#endif
#include <png.h>

namespace {

// Deflate's best ratio: 1,032 bytes out for one in. A picture's rows (a
// filter byte each) cannot come from fewer bytes than that allows.
constexpr uint64_t DEFLATE_BEST_RATIO = 1032;
constexpr png_alloc_size_t CHUNK_CAP = 8u << 20;  // text, ICC profiles and the like
constexpr uint32_t PNG_SIDE_CAP = 0x7FFFFFFFu;     // the format's own limit

constexpr size_t WORLD_FILE_CAP = 4096;  // six numbers: larger files are not looked into
const FileRole WORLD_FILE = {nullptr, "no memory to read its world file"};

// What libpng's callbacks reach: the stream, and the grid for the reason.
struct PngReading {
    ByteStream* stream;
    ElevationGrid* grid;
    int outOfMemory;  // an allocation of libpng's failed: the reason is memory, whatever libpng says
    std::jmp_buf jump;
};

void readPngBytes(png_structp png, png_bytep data, size_t length) {
    PngReading* reading = static_cast<PngReading*>(png_get_io_ptr(png));
    if (!readBytes(reading->stream, data, length)) png_error(png, "read failed");
}

// A stream that failed (the file cut short, a stop asked) leaves its own
// reason to the pass; libpng's is noted for everything else.
void onPngError(png_structp png, png_const_charp message) {
    PngReading* reading = static_cast<PngReading*>(png_get_error_ptr(png));
    if (reading->outOfMemory) refuseElevationFile(reading->grid, "no memory to read it");
    else if (!reading->grid->failureReason[0] && !reading->stream->failed)
        refuseElevationFile(reading->grid, "libpng: %s", message);
    std::longjmp(reading->jump, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

png_voidp allocatePng(png_structp png, png_alloc_size_t size) {
    void* block = allocZeroed(1, size);
    if (!block) static_cast<PngReading*>(png_get_mem_ptr(png))->outOfMemory = 1;
    return block;
}
void releasePng(png_structp, png_voidp block) { releaseMemory(block); }

// libpng's state for one pass, with the module's allocator and limits; 0,
// with the reason noted, when it cannot be had.
int openPng(PngReading* reading, png_structp* png, png_infop* info) {
    reading->outOfMemory = 0;
    *png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, reading, onPngError, onPngWarning, reading, allocatePng,
                                    releasePng);
    *info = *png ? png_create_info_struct(*png) : nullptr;
    if (!*info) {
        if (*png) png_destroy_read_struct(png, nullptr, nullptr);
        return refuseElevationFile(reading->grid, "no memory to read it");
    }
    png_set_read_fn(*png, reading, readPngBytes);
    png_set_user_limits(*png, PNG_SIDE_CAP, PNG_SIDE_CAP);
    png_set_chunk_malloc_max(*png, CHUNK_CAP);
    return 1;
}

// The picture's layout after the signature and IHDR; 0, with the reason,
// for pictures that are no grey heightmap or that the file cannot hold.
int checkLayout(ElevationGrid* grid, png_structp png, png_infop info, uint64_t fileSize) {
    const png_byte colour = png_get_color_type(png, info);
    if (colour != PNG_COLOR_TYPE_GRAY) {
        return refuseElevationFile(grid, "a %s PNG: Terravane reads grey PNG heightmaps only",
                                   colour == PNG_COLOR_TYPE_GRAY_ALPHA ? "grey with alpha"
                                   : colour == PNG_COLOR_TYPE_PALETTE  ? "palette"
                                                                       : "colour");
    }
    const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const uint32_t bits = png_get_bit_depth(png, info);
    const uint64_t rowBytes = (uint64_t{width} * bits + 7) / 8 + 1;
    if (fileSize * DEFLATE_BEST_RATIO < rowBytes * height) {
        return refuseElevationFile(grid, "%s x %s samples cannot come from %s bytes", groupedNumber(width).text,
                                   groupedNumber(height).text, groupedNumber(fileSize).text);
    }
    grid->width = width;
    grid->height = height;
    grid->raster->sampleBits = bits == 16 ? 16 : 8;
    return 1;
}

// The world file's six numbers (x size, two rotations, y size, the centre of
// the north-west cell); 0 when there is none or it holds fewer.
int readWorldFile(const char* path, ElevationGrid* grid, double numbers[6], int* ok) {
    *ok = 1;
    for (const char* ending : {".pgw", ".wld"}) {
        ByteStream* file = nullptr;
        if (!initCompanionStream(path, ending, grid, &WORLD_FILE, &file)) {
            *ok = 0;
            return 0;
        }
        if (!file) continue;
        char text[WORLD_FILE_CAP + 1];
        size_t got = 0;
        for (int c; got < WORLD_FILE_CAP && (c = nextByte(file)) >= 0;) text[got++] = static_cast<char>(c);
        text[got] = '\0';
        releaseFileStream(file);
        const char* at = text;
        int count = 0;
        for (; count < 6; ++count) {
            size_t used = 0;
            if (!convertReal(at, &numbers[count], &used)) break;
            at += used;
            while (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n' || *at == ',') ++at;
        }
        return count == 6;
    }
    return 0;
}

// Sizes (and a description) from a world file and a .prj, when both are there
// and the world file is north-up. 0 only when memory runs out.
int readPngPlacement(const char* path, ElevationGrid* grid) {
    double w[6];
    int ok = 1;
    if (!readWorldFile(path, grid, w, &ok)) return ok;
    if (w[1] != 0.0 || w[2] != 0.0) return 1;
    GeoTransform transform = {{w[4] - w[0] / 2, w[0], 0.0, w[5] - w[3] / 2, 0.0, w[3]}};
    MapGeoreference* described = grid->raster->described;
    if (described) {
        described->hasTransform = 1;
        described->transform = transform;
    }
    CoordinateSystem crs;
    if (!readPrjSystem(path, grid, &crs)) return 0;
    MapExtent extent;
    if (crs.kind == CRS_NONE || !extentOfTransform(&transform, grid->width, grid->height, &extent)) return 1;
    RealWorldSizes sizes = sizesOfExtent(&crs, &extent, grid);
    sizes.hasElevation = 0;  // grey values, not heights
    applyRealWorldSizes(grid, &sizes);
    return 1;
}

// The header pass's libpng part: signature and IHDR.
int readPngLayout(PngReading* reading, uint64_t fileSize) {
    png_structp png;
    png_infop info;
    if (!openPng(reading, &png, &info)) return 0;
    volatile int ok = 0;
    if (!setjmp(reading->jump)) {
        png_read_info(png, info);
        ok = checkLayout(reading->grid, png, info, fileSize);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

// One stored row's bytes widened in place to floats, from the row's end so
// that no byte is overwritten before it is read.
void widenRow(float* row, uint32_t width, uint32_t sampleBits) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(row);
    for (uint32_t c = width; c-- > 0;) {
        const uint32_t value = sampleBits == 16 ? (uint32_t{bytes[2 * c]} << 8) | bytes[2 * c + 1] : bytes[c];
        row[c] = static_cast<float>(value);
    }
}

// The sample pass's libpng part: every row (every pass of an interlaced
// picture) into the stored rows, north first flipped, then widened.
int decodePngRows(PngReading* reading, SampleStore* store) {
    png_structp png;
    png_infop info;
    if (!openPng(reading, &png, &info)) return 0;
    volatile int ok = 0;
    if (!setjmp(reading->jump)) {
        png_read_info(png, info);
        if (png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const uint32_t sampleBits = png_get_bit_depth(png, info) == 16 ? 16 : 8;
        if (png_get_image_width(png, info) == store->width && png_get_image_height(png, info) == store->height &&
            png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY &&
            png_get_rowbytes(png, info) == size_t{store->width} * (sampleBits / 8)) {
            for (int pass = 0; pass < passes; ++pass)
                for (uint32_t r = 0; r < store->height; ++r)
                    png_read_row(png, reinterpret_cast<png_bytep>(storedRow(store, r)), nullptr);
            // To the end chunk, so that a file cut after its last row is refused too.
            png_read_end(png, nullptr);
            for (uint32_t r = 0; r < store->height; ++r) widenRow(storedRow(store, r), store->width, sampleBits);
            ok = 1;
        } else {
            refuseElevationFile(reading->grid, "its layout changed between the passes");
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

}  // namespace

int readPngHeader(const char* path, ElevationGrid* grid, ByteStream* s) {
    PngReading reading;
    reading.stream = s;
    reading.grid = grid;
    if (!streamSeek(s, 0) || !readPngLayout(&reading, streamSize(path, s))) return 0;
    if (grid->raster->described) grid->raster->described->dataType = grid->raster->sampleBits == 16 ? "UInt16" : "Byte";
    return readPngPlacement(path, grid);
}

// The range is the bit depth's, as a grey map's is its maximum grey value's.
int readPngSamples(const char*, ElevationGrid* grid, ByteStream* s) {
    PngReading reading;
    reading.stream = s;
    reading.grid = grid;
    SampleStore store;
    initSampleStore(&store, grid, 1);
    if (!streamSeek(s, 0) || !decodePngRows(&reading, &store)) return 0;
    grid->minElevation = 0.0f;
    grid->maxElevation = grid->raster->sampleBits == 16 ? 65535.0f : 255.0f;
    return 1;
}
