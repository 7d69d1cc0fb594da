// Heightmaps for game engines (terravane image --engine unreal|unity), end
// to end: the written 16-bit samples against the map's elevations (as they
// are, and resampled), the row that comes first, and the printed scales
// against the relief (Unreal's Z scale turns the 16-bit range back into the
// map's metres within one level; its location puts level 0 at the lowest
// elevation; Unity's terrain height is the relief).
#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "test_support.h"

namespace {

const std::string UTM33 =
    "PROJCS[\"WGS 84 / UTM zone 33N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
    "PARAMETER[\"central_meridian\",15],UNIT[\"metre\",1],AUTHORITY[\"EPSG\",\"32633\"]]";

// Heights 100 + 3 c + 7 r' (r' counted from the north, as the file's rows
// run): a plane, which bilinear resampling keeps exactly.
double planeHeight(double column, double rowFromNorth) { return 100.0 + 3.0 * column + 7.0 * rowFromNorth; }

std::string writePlane(const std::string& base, int columns, int rows, double cell) {
    std::string text = "ncols " + std::to_string(columns) + "\nnrows " + std::to_string(rows) +
                       "\nxllcorner 500000\nyllcorner 4000000\ncellsize " + std::to_string(cell) + "\n";
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            text += std::to_string(static_cast<int>(planeHeight(c, r))) + (c + 1 < columns ? " " : "\n");
    writeTempFile(base + ".prj", UTM33);
    return writeTempFile(base + ".asc", text);
}

// A 16-bit grey PNG's samples, top row first. libpng reports errors by a
// long jump back here; the file is opened and closed by the caller.
std::vector<uint16_t> readGrey16PngFrom(FILE* file, uint32_t* width, uint32_t* height) {
    std::vector<uint16_t> samples;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        ADD_FAILURE() << "libpng could not read the file";
        return {};
    }
    png_init_io(png, file);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    EXPECT_EQ(png_get_bit_depth(png, info), 16);
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_GRAY);
    std::vector<uint8_t> row(2 * size_t(*width));
    for (uint32_t y = 0; y < *height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (uint32_t x = 0; x < *width; ++x) samples.push_back(uint16_t(row[2 * x] << 8 | row[2 * x + 1]));
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return samples;
}

std::vector<uint16_t> readGrey16Png(const std::string& path, uint32_t* width, uint32_t* height) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        ADD_FAILURE() << path << " cannot be opened";
        return {};
    }
    std::vector<uint16_t> samples = readGrey16PngFrom(file, width, height);
    std::fclose(file);
    return samples;
}

std::vector<uint16_t> readRaw16(const std::string& path) {
    const std::string bytes = readWholeFile(path);
    std::vector<uint16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return samples;
}

// Every written level against the plane's height where the heightmap's
// sample lies on the map (corners on corners), top row north or south.
void expectPlaneLevels(const std::string& name, const std::vector<uint16_t>& levels, uint32_t size, int columns,
                       int rows, int southFirst) {
    ASSERT_EQ(levels.size(), size_t(size) * size) << name;
    const double low = planeHeight(0, 0), high = planeHeight(columns - 1, rows - 1);
    int worst = 0;
    for (uint32_t y = 0; y < size; ++y) {
        const double rowFromNorth = double(southFirst ? size - 1 - y : y) * (rows - 1) / (size - 1);
        for (uint32_t x = 0; x < size; ++x) {
            const double column = double(x) * (columns - 1) / (size - 1);
            const double expected = (planeHeight(column, rowFromNorth) - low) / (high - low) * 65535.0;
            worst = std::max(worst, int(std::fabs(levels[size_t(y) * size + x] - expected) + 0.5));
        }
    }
    // The module's normalised floats and the bilinear weights: one level.
    EXPECT_LE(worst, 1) << name;
}

TEST(CliEngine, UnrealTakesTheMapAsItIsAndItsScales) {
    const int side = 127;
    const std::string map = writePlane("unreal-plane", side, side, 30);
    const std::string out = tempPath("unreal-plane.png");
    CommandResult run = runTerravane({"image", map, "--engine", "unreal", "-o", out, "--json"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    uint32_t width = 0, height = 0;
    const std::vector<uint16_t> levels = readGrey16Png(out, &width, &height);
    ASSERT_EQ(width, 127u);
    ASSERT_EQ(height, 127u);
    // No resampling: every sample is the map's own, north row first.
    const double low = planeHeight(0, 0), high = planeHeight(side - 1, side - 1);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            ASSERT_NEAR(levels[size_t(r) * side + c], (planeHeight(c, r) - low) / (high - low) * 65535.0, 0.5001)
                << "column " << c << " row " << r;
    const nlohmann::json engine = summaryOf(run)["engine"];
    EXPECT_EQ(engine["size"], 127);
    EXPECT_EQ(engine["resampling"], "bilinear");
    EXPECT_EQ(engine["firstRow"], "north");
    const nlohmann::json& landscape = engine["landscape"];
    EXPECT_DOUBLE_EQ(landscape["scaleX"].get<double>(), 3000.0) << "30 m a sample";
    EXPECT_DOUBLE_EQ(landscape["scaleY"].get<double>(), 3000.0);
    // A level is Z / 128 cm: the 65535 steps make the relief, within one step.
    const double z = landscape["scaleZ"].get<double>(), relief = high - low;
    EXPECT_NEAR(65535.0 * z / 128.0 / 100.0, relief, relief / 65535.0);
    // Level 0 sits at the lowest elevation, level 65535 at the highest.
    const double location = landscape["locationZ"].get<double>();
    EXPECT_NEAR((location + (0 - 32768.0) * z / 128.0) / 100.0, low, 1e-6);
    EXPECT_NEAR((location + (65535 - 32768.0) * z / 128.0) / 100.0, high, relief / 65535.0);
    EXPECT_NE(run.out.find("\"scaleZ\""), std::string::npos);

    // The summary line gives the same numbers to enter.
    CommandResult plain = runTerravane({"image", map, "--engine", "unreal", "-o", tempPath("unreal-plane.r16")});
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    char expected[96];
    std::snprintf(expected, sizeof expected, "Unreal Landscape: Scale X 3000.0000, Y 3000.0000, Z %.6f", z);
    EXPECT_NE(plain.out.find(expected), std::string::npos) << plain.out;
    EXPECT_EQ(readRaw16(tempPath("unreal-plane.r16")), levels) << ".r16 holds the PNG's samples, little-endian";
}

TEST(CliEngine, UnrealResamplesToItsSizes) {
    const std::string map = writePlane("unreal-resampled", 100, 80, 10);
    const std::string out = tempPath("unreal-resampled.png");
    CommandResult run = runTerravane({"image", map, "--engine", "unreal", "-o", out, "--json"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    uint32_t width = 0, height = 0;
    const std::vector<uint16_t> levels = readGrey16Png(out, &width, &height);
    EXPECT_EQ(width, 127u) << "the smallest size that holds 100 samples";
    expectPlaneLevels("unreal 127", levels, width, 100, 80, 0);
    const nlohmann::json landscape = summaryOf(run)["engine"]["landscape"];
    EXPECT_NEAR(landscape["scaleX"].get<double>(), 99 * 10 * 100.0 / 126, 1e-9);
    EXPECT_NEAR(landscape["scaleY"].get<double>(), 79 * 10 * 100.0 / 126, 1e-9);

    // A size asked for, smaller than the map.
    CommandResult asked = runTerravane({"image", map, "--engine", "unreal", "--engine-size", "253", "-o", out});
    ASSERT_EQ(asked.exitStatus, 0) << asked.err;
    const std::vector<uint16_t> larger = readGrey16Png(out, &width, &height);
    EXPECT_EQ(width, 253u);
    expectPlaneLevels("unreal 253", larger, width, 100, 80, 0);
}

TEST(CliEngine, UnityRawHasTheSouthernRowFirstAndTheTerrainsSize) {
    const std::string map = writePlane("unity-plane", 65, 65, 30);
    const std::string out = tempPath("unity-plane.raw");
    CommandResult run = runTerravane({"image", map, "--engine", "unity", "-o", out, "--json"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<uint16_t> levels = readRaw16(out);
    ASSERT_EQ(levels.size(), 65u * 65u);
    EXPECT_EQ(levels[64], 65535) << "the first row's last sample: the south-east corner, highest on this plane";
    EXPECT_EQ(levels[65 * 64], 0) << "the last row's first: the north-west corner, the lowest";
    expectPlaneLevels("unity 65", levels, 65, 65, 65, 1);
    const nlohmann::json engine = summaryOf(run)["engine"];
    EXPECT_EQ(engine["firstRow"], "south");
    const nlohmann::json& terrain = engine["terrain"];
    EXPECT_DOUBLE_EQ(terrain["width"].get<double>(), 64 * 30.0);
    EXPECT_DOUBLE_EQ(terrain["length"].get<double>(), 64 * 30.0);
    EXPECT_DOUBLE_EQ(terrain["height"].get<double>(), planeHeight(64, 64) - planeHeight(0, 0)) << "the relief";
    EXPECT_DOUBLE_EQ(terrain["positionY"].get<double>(), planeHeight(0, 0));
    EXPECT_EQ(terrain["heightmapResolution"], 65);

    // Resampled up to 129 (2^7 + 1) by default for 100 samples.
    const std::string wide = writePlane("unity-wide", 100, 40, 30);
    ASSERT_EQ(runTerravane({"image", wide, "--engine", "unity", "-o", out}).exitStatus, 0);
    const std::vector<uint16_t> resampled = readRaw16(out);
    ASSERT_EQ(resampled.size(), 129u * 129u);
    expectPlaneLevels("unity 129", resampled, 129, 100, 40, 1);
}

TEST(CliEngine, NamesSizesAndPixelTypesTheEnginesCannotTake) {
    const std::string map = writePlane("engine-refusals", 20, 20, 30);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string text;
    } cases[] = {
        {"UnrealSize", {"--engine", "unreal", "--engine-size", "1000", "-o", tempPath("e1.png")}, 1, "127, 253, 505"},
        {"UnitySize", {"--engine", "unity", "--engine-size", "1024", "-o", tempPath("e2.raw")}, 1, "1025"},
        {"UnityPng", {"--engine", "unity", "-o", tempPath("e3.png")}, 1, "writes .raw"},
        {"UnrealTif", {"--engine", "unreal", "-o", tempPath("e4.tif")}, 1, "writes .png or .r16"},
        {"EightBit", {"--engine", "unreal", "--as", "grey-8bit"}, 1, "grey float"},
        {"SizeAlone", {"--engine-size", "127"}, 1, "needs --engine"},
        {"Object", {"--engine", "unreal"}, 1, "image imports only"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {c.name == std::string("Object") ? "object" : "image", map};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CommandResult run = runTerravane(args);
        EXPECT_EQ(run.exitStatus, c.status) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.text), std::string::npos) << c.name << ": " << run.err;
    }
    // Unreal reads "1009x1009" in a name as a tile's coordinates: a warning, the file still written.
    const std::string tiled = tempPath("terrain_1009x1009.png");
    CommandResult warned = runTerravane({"image", map, "--engine", "unreal", "-o", tiled});
    EXPECT_EQ(warned.exitStatus, 0) << warned.err;
    EXPECT_NE(warned.err.find("warning: Unreal reads \"1009x1009\""), std::string::npos) << warned.err;
    EXPECT_TRUE(fileExists(tiled));
    CommandResult unity = runTerravane({"image", map, "--engine", "unity", "-o", tempPath("terrain_1009x1009.raw")});
    EXPECT_EQ(unity.err, "") << "Unity reads no tiles from names";
}

}  // namespace
