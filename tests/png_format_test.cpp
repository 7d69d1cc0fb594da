// Grey PNG heightmaps: bit depths and interlacing read to the samples
// written, the grey map's range, sizes from a world file and a .prj (the
// GeoTIFF of the same placement sized alike), the pictures refused before
// their samples are allocated, cut files, allocation failures, and an import
// through the command-line host. The PNGs are written here with the
// system's libpng.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "elevation/formats.h"
#include "geotiff_files.h"
#include "map_reading.h"
#include "test_support.h"

namespace {

struct PngPlan {
    uint32_t width = 5;
    uint32_t height = 3;
    int bits = 16;
    int colour = PNG_COLOR_TYPE_GRAY;
    bool interlaced = false;
    std::vector<uint32_t> values;  // north row first; RGB pictures repeat each in three channels
};

std::string writePng(const std::string& name, const PngPlan& plan) {
    const std::string path = tempPath(name);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return "";
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return "";
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, plan.width, plan.height, plan.bits, plan.colour,
                 plan.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (plan.bits < 8) png_set_packing(png);
    const int channels = plan.colour == PNG_COLOR_TYPE_RGB ? 3 : 1;
    const int bytes = plan.bits == 16 ? 2 : 1;
    std::vector<std::vector<unsigned char>> rows(plan.height,
                                                 std::vector<unsigned char>(size_t(plan.width) * channels * bytes));
    for (uint32_t r = 0; r < plan.height; ++r) {
        for (uint32_t c = 0; c < plan.width; ++c) {
            for (int k = 0; k < channels; ++k) {
                unsigned char* at = &rows[r][(size_t(c) * channels + k) * bytes];
                const uint32_t v = plan.values[size_t(r) * plan.width + c];
                if (bytes == 2) {
                    at[0] = static_cast<unsigned char>(v >> 8);
                    at[1] = static_cast<unsigned char>(v);
                } else {
                    at[0] = static_cast<unsigned char>(v);
                }
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return path;
}

// PNG's CRC-32 of a chunk's type and data.
uint32_t chunkCrc(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::vector<uint32_t> spread(uint32_t count, uint32_t top) {
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < count; ++i) values.push_back((i * 7919u) % (top + 1));
    return values;
}

// Bit depths and interlacing: the samples as written (stored south row
// first), the range the bit depth's, no sizes without a world file.
TEST(PngHeightmap, ReadsEveryGreyDepthAsWritten) {
    const struct {
        const char* name;
        int bits;
        bool interlaced;
        uint32_t width, height;
        uint32_t top;    // the largest value the depth holds
        uint32_t scale;  // libpng widens 1, 2 and 4 bits to 8 by this factor
    } cases[] = {
        {"Grey16", 16, false, 5, 3, 65535, 1},   {"Grey8", 8, false, 5, 3, 255, 1},
        {"Grey4", 4, false, 7, 3, 15, 17},       {"Grey1", 1, false, 9, 2, 1, 255},
        {"Grey16Interlaced", 16, true, 11, 9, 65535, 1}, {"Grey8Interlaced", 8, true, 13, 10, 255, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PngPlan plan;
        plan.width = c.width;
        plan.height = c.height;
        plan.bits = c.bits;
        plan.interlaced = c.interlaced;
        plan.values = spread(c.width * c.height, c.top);
        const std::string path = writePng(std::string(c.name) + ".png", plan);
        ASSERT_FALSE(path.empty());
        LoadedMap map;
        map.load(path);
        ASSERT_EQ(map.header + map.samples, 2) << map.grid.failureReason;
        ASSERT_EQ(map.grid.width, c.width);
        ASSERT_EQ(map.grid.height, c.height);
        for (uint32_t r = 0; r < c.height; ++r)
            for (uint32_t col = 0; col < c.width; ++col)
                ASSERT_EQ(map.grid.raster->samples[size_t(c.height - 1 - r) * c.width + col],
                          float(plan.values[size_t(r) * c.width + col] * c.scale))
                    << "row " << r << " column " << col;
        EXPECT_EQ(map.grid.minElevation, 0.0f);
        EXPECT_EQ(map.grid.maxElevation, c.bits == 16 ? 65535.0f : 255.0f);
        EXPECT_EQ(map.grid.hasRealWorldSizes, 0);
        EXPECT_EQ(map.grid.hasRealWorldElevation, 0);
        EXPECT_EQ(map.grid.raster->hasNodata, 0);
    }
}

// A world file and a .prj size the map as a GeoTIFF of the same placement
// is sized; either alone, or a rotated world file, leaves the default sizes.
TEST(PngHeightmap, SizesComeFromAWorldFileWithItsPrj) {
    PngPlan plan;
    plan.width = 40;
    plan.height = 30;
    plan.values = spread(40 * 30, 65535);
    const std::string geographic =
        "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
        "UNIT[\"degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"4326\"]]";
    const std::string utm =
        "PROJCS[\"WGS 84 / UTM zone 32N\",GEOGCS[\"WGS 84\"],PROJECTION[\"Transverse_Mercator\"],"
        "UNIT[\"metre\",1],AUTHORITY[\"EPSG\",\"32632\"]]";
    // Cell centres of the north-west cell, as a world file gives them.
    const std::string degrees = "0.001\n0\n0\n-0.001\n8.0005\n46.0295\n";
    const std::string metres = "30\n0.0\n0.0\n-30\n500015\n5000885\n";
    const std::string rotated = "30\n0.5\n0.5\n-30\n500015\n5000885\n";

    GeoTiffPlan tiff;
    tiff.width = 40;
    tiff.height = 30;
    tiff.values.assign(40 * 30, 1.0);
    tiff.pixelScale = {0.001, 0.001, 0};
    tiff.tiepoint = {0, 0, 0, 8, 46.03, 0};
    tiff.keys = geographicKeys();
    LoadedMap reference;
    reference.load(writeGeoTiff("placed.tif", tiff));
    ASSERT_EQ(reference.header, 1);

    const struct {
        const char* name;
        const std::string* world;  // nullptr: none
        const std::string* prj;
        bool sized;
        float sizeX, sizeZ;  // when sized; 0: the GeoTIFF's
    } cases[] = {
        {"Geographic", &degrees, &geographic, true, 0, 0},
        {"Projected", &metres, &utm, true, 1170, 870},  // 39 x 29 cells between the sample centres
        {"WorldFileAlone", &metres, nullptr, false, 0, 0},
        {"PrjAlone", nullptr, &utm, false, 0, 0},
        {"Rotated", &rotated, &utm, false, 0, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = "placed" + std::to_string(n++);
        const std::string path = writePng(stem + ".png", plan);
        if (c.world) writeTempFile(stem + ".pgw", *c.world);
        if (c.prj) writeTempFile(stem + ".prj", *c.prj);
        LoadedMap map;
        map.load(path);
        ASSERT_EQ(map.header + map.samples, 2) << map.grid.failureReason;
        EXPECT_EQ(map.grid.hasRealWorldSizes, c.sized ? 1 : 0);
        EXPECT_EQ(map.grid.hasRealWorldElevation, 0);
        if (!c.sized) {
            EXPECT_EQ(map.grid.sizeX, 20.0f);
            continue;
        }
        EXPECT_EQ(map.grid.sizeX, c.sizeX ? c.sizeX : reference.grid.sizeX);
        EXPECT_EQ(map.grid.sizeZ, c.sizeZ ? c.sizeZ : reference.grid.sizeZ);
    }
}

// Pictures that are no grey heightmap, and one whose data could not hold
// the samples its header promises, are refused in the header pass; every
// cut of a valid file fails cleanly; no allocation failure leaks.
TEST(PngHeightmap, RefusedPicturesCutFilesAndAllocationFailures) {
    PngPlan rgb;
    rgb.colour = PNG_COLOR_TYPE_RGB;
    rgb.bits = 8;
    rgb.values = spread(15, 255);
    LoadedMap colour;
    colour.load(writePng("photo.png", rgb));
    EXPECT_EQ(colour.header, 0);
    EXPECT_NE(std::string(colour.grid.failureReason).find("a colour PNG picture"), std::string::npos)
        << colour.grid.failureReason;

    // A small picture whose IHDR (its CRC made anew) says 60,000 x 60,000:
    // 7.2 GB of rows cannot inflate from a few hundred bytes.
    PngPlan small;
    small.values = spread(15, 65535);
    std::string bytes = readWholeFile(writePng("small.png", small));
    ASSERT_GT(bytes.size(), 33u);
    const unsigned char side[4] = {0x00, 0x00, 0xEA, 0x60};  // 60,000, big-endian
    bytes.replace(16, 4, reinterpret_cast<const char*>(side), 4);
    bytes.replace(20, 4, reinterpret_cast<const char*>(side), 4);
    const uint32_t crc = chunkCrc(bytes.substr(12, 17));
    for (int i = 0; i < 4; ++i) bytes[29 + i] = char(crc >> (24 - 8 * i));
    LoadedMap huge;
    huge.load(writeTempFile("huge.png", bytes));
    EXPECT_EQ(huge.header, 0);
    EXPECT_NE(std::string(huge.grid.failureReason).find("60,000 x 60,000 samples cannot come from"),
              std::string::npos)
        << huge.grid.failureReason;

    PngPlan interlaced;
    interlaced.width = 9;
    interlaced.height = 7;
    interlaced.interlaced = true;
    interlaced.values = spread(63, 65535);
    const std::string whole = readWholeFile(writePng("whole.png", interlaced));
    size_t read = 0;
    for (size_t n = 0; n < whole.size(); ++n) {
        LoadedMap map;
        map.load(writeTempFile("cut.png", whole.substr(0, n)));
        read += map.header && map.samples;
    }
    EXPECT_EQ(read, 0u) << "a cut file was read whole";
    expectAllocationFailuresFailCleanly(writeTempFile("walk.png", whole));
}

TEST(PngHeightmap, ImportsThroughTheCommandLineHost) {
#ifndef TERRAVANE_CLI_PATH
    GTEST_SKIP() << "the command-line host is not built";
#else
    PngPlan plan;
    plan.width = 6;
    plan.height = 4;
    plan.values = spread(24, 65535);
    const std::string path = writePng("terrain.png", plan);
    for (const char* generation : {"2018", "2020"}) {
        CommandResult object = runTerravane({"object", path, "-o", tempPath("terrain.obj"), "--json", "--generation",
                                             generation, "--mesh-type", "grid-point", "--density", "100"});
        ASSERT_EQ(object.exitStatus, 0) << generation << ": " << object.err;
        EXPECT_NE(object.out.find("\"points\":24"), std::string::npos) << object.out;
        CommandResult image = runTerravane({"image", path, "-o", tempPath("terrain.pfm"), "--generation", generation});
        ASSERT_EQ(image.exitStatus, 0) << generation << ": " << image.err;
    }
    // In its own folder, an 8-bit image's default name would be the input's:
    // refused, the heightmap untouched; a float image's is NAME.tif.
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string here = "cd '" + folder + "' && '" TERRAVANE_CLI_PATH "' image terrain.png --no-progress";
    const CommandResult eightBit = runProgram("sh", {"-c", here + " --as grey-8bit"});
    EXPECT_EQ(eightBit.exitStatus, 1) << eightBit.err;
    EXPECT_NE(eightBit.err.find("terrain.png: would overwrite the input"), std::string::npos) << eightBit.err;
    EXPECT_EQ(readWholeFile(path), readWholeFile(writePng("terrain-again.png", plan)));
    const CommandResult floats = runProgram("sh", {"-c", here});
    EXPECT_EQ(floats.exitStatus, 0) << floats.err;
    EXPECT_FALSE(readWholeFile(tempPath("terrain.tif")).empty());
#endif
}

}  // namespace
