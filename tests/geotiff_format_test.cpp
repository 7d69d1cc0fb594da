// The GeoTIFF reader: sample types and layouts (strips, tiles, BigTIFF,
// codecs, predictors, bands), missing samples, real-world sizes from the
// georeference, the files it refuses (before allocating what their header
// promises), files cut at every length, libtiff's silence, allocation
// failures in both passes, and imports through the command-line host.
// Tiny GeoTIFFs are written in the test with the system's libtiff.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "elevation/formats.h"
#include "base/memory.h"
#include "base/workers.h"
#include "geotiff_files.h"
#include "map_reading.h"
#include "test_support.h"

namespace {

const double NAN_D = std::numeric_limits<double>::quiet_NaN();
const double INF_D = std::numeric_limits<double>::infinity();
constexpr double PI = 3.14159265358979323846;

// The stored sample of file row r (north first), column c: rows are flipped.
float storedAt(const LoadedMap& map, uint32_t r, uint32_t c) {
    const ElevationGrid& g = map.grid;
    return g.raster->samples[size_t(g.height - 1 - r) * g.width + c];
}

// Every stored sample is the file's first-band value at the same place, or
// NODATA_SENTINEL where `missing` says so.
void expectSamples(const LoadedMap& map, const GeoTiffPlan& plan, const std::vector<bool>& missing,
                   const std::string& name) {
    ASSERT_EQ(map.grid.width, plan.width) << name;
    ASSERT_EQ(map.grid.height, plan.height) << name;
    for (uint32_t r = 0; r < plan.height; ++r) {
        for (uint32_t c = 0; c < plan.width; ++c) {
            const size_t i = size_t(r) * plan.width + c;
            if (!missing.empty() && missing[i]) {
                EXPECT_EQ(storedAt(map, r, c), NODATA_SENTINEL) << name << " row " << r << " column " << c;
            } else {
                EXPECT_EQ(storedAt(map, r, c), float(plan.values[i])) << name << " row " << r << " column " << c;
            }
        }
    }
}

GeoTiffPlan counting(uint32_t width, uint32_t height, uint16_t bits, uint16_t format, double offset = 0.0) {
    GeoTiffPlan plan;
    plan.width = width;
    plan.height = height;
    plan.bits = bits;
    plan.sampleFormat = format;
    plan.values = countingValues(width, height, offset);
    return plan;
}

// --- samples and layouts -------------------------------------------------------

struct LayoutCase {
    const char* name;
    GeoTiffPlan plan;
};

std::vector<LayoutCase> layoutCases() {
    std::vector<LayoutCase> cases = {
        {"Unsigned8", counting(5, 4, 8, SAMPLEFORMAT_UINT, 200)},
        {"Signed8", counting(5, 4, 8, SAMPLEFORMAT_INT, -100)},
        {"Unsigned16", counting(5, 4, 16, SAMPLEFORMAT_UINT, 65000)},
        {"Signed16", counting(5, 4, 16, SAMPLEFORMAT_INT, -32000)},
        {"Unsigned32", counting(5, 4, 32, SAMPLEFORMAT_UINT, 4000000000.0)},
        {"Signed32", counting(5, 4, 32, SAMPLEFORMAT_INT, -2000000000.0)},
        {"Float32", counting(5, 4, 32, SAMPLEFORMAT_IEEEFP, -0.5)},
        {"Float64", counting(5, 4, 64, SAMPLEFORMAT_IEEEFP, 1e-3)},
    };
    auto add = [&](const char* name, GeoTiffPlan plan, auto change) {
        change(plan);
        cases.push_back({name, plan});
    };
    const GeoTiffPlan int16 = counting(20, 13, 16, SAMPLEFORMAT_INT, -500);
    const GeoTiffPlan float32 = counting(20, 13, 32, SAMPLEFORMAT_IEEEFP, 1000.25);
    add("DeflateHorizontalPredictor", int16, [](GeoTiffPlan& s) {
        s.compression = COMPRESSION_ADOBE_DEFLATE;
        s.predictor = PREDICTOR_HORIZONTAL;
    });
    add("LzwFloatingPointPredictor", float32, [](GeoTiffPlan& s) {
        s.compression = COMPRESSION_LZW;
        s.predictor = PREDICTOR_FLOATINGPOINT;
    });
    add("PackBitsStrips", int16, [](GeoTiffPlan& s) {
        s.compression = COMPRESSION_PACKBITS;
        s.rowsPerStrip = 3;  // the last strip holds one row
    });
    add("TilesOverTheEdges", int16, [](GeoTiffPlan& s) {
        s.tileSide = 16;  // 2 x 1 tiles, both cut by the image's edges
        s.compression = COMPRESSION_ADOBE_DEFLATE;
    });
    add("BigTiffTiles", float32, [](GeoTiffPlan& s) {
        s.bigTiff = true;
        s.tileSide = 16;
    });
    add("BigEndianFloats", float32, [](GeoTiffPlan& s) { s.bigEndian = true; });
    add("BigEndianInt16Deflate", int16, [](GeoTiffPlan& s) {
        s.bigEndian = true;
        s.compression = COMPRESSION_ADOBE_DEFLATE;
        s.predictor = PREDICTOR_HORIZONTAL;
    });
    add("ThreeBandsInterleaved", int16, [](GeoTiffPlan& s) {
        s.bands = 3;
        s.rowsPerStrip = 4;
    });
    add("TwoBandsPlanarTiles", float32, [](GeoTiffPlan& s) {
        s.bands = 2;
        s.planar = PLANARCONFIG_SEPARATE;
        s.tileSide = 16;
        s.compression = COMPRESSION_LZW;
    });
    add("ZstdHorizontalPredictorStrips", int16, [](GeoTiffPlan& s) {
        s.compression = COMPRESSION_ZSTD;
        s.predictor = PREDICTOR_HORIZONTAL;
        s.rowsPerStrip = 5;
    });
    add("ZstdFloatingPointPredictorTiles", float32, [](GeoTiffPlan& s) {
        s.compression = COMPRESSION_ZSTD;
        s.predictor = PREDICTOR_FLOATINGPOINT;
        s.tileSide = 16;
    });
    add("ZstdBigTiffFloat64", counting(20, 13, 64, SAMPLEFORMAT_IEEEFP, -7.125), [](GeoTiffPlan& s) {
        s.compression = COMPRESSION_ZSTD;
        s.bigTiff = true;
    });
    // LERC takes no predictor; libtiff writes it lossless unless told an error.
    add("LercInt16Strips", int16, [](GeoTiffPlan& s) {
        s.compression = COMPRESSION_LERC;
        s.rowsPerStrip = 5;
    });
    add("LercFloat32Tiles", float32, [](GeoTiffPlan& s) {
        s.compression = COMPRESSION_LERC;
        s.tileSide = 16;
    });
    add("LercWithDeflateInt16", int16, [](GeoTiffPlan& s) {
        s.compression = COMPRESSION_LERC;
        s.lercOver = LERC_ADD_COMPRESSION_DEFLATE;
    });
    add("LercWithZstdFloat32BigEndian", float32, [](GeoTiffPlan& s) {
        s.compression = COMPRESSION_LERC;
        s.lercOver = LERC_ADD_COMPRESSION_ZSTD;
        s.bigEndian = true;
    });
    add("LercThreeBandsInterleaved", int16, [](GeoTiffPlan& s) {
        s.compression = COMPRESSION_LERC;
        s.bands = 3;
    });
    return cases;
}

class GeoTiffLayout : public ::testing::TestWithParam<LayoutCase> {};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

TEST_P(GeoTiffLayout, StoresTheFirstBandNorthUp) {
    const LayoutCase& c = GetParam();
    const std::string path = writeGeoTiff(std::string(c.name) + ".tif", c.plan);
    ASSERT_FALSE(path.empty());
    LoadedMap map;
    map.load(path);
    ASSERT_EQ(map.header, 1);
    ASSERT_EQ(map.samples, 1);
    expectSamples(map, c.plan, {}, c.name);
    EXPECT_EQ(map.grid.raster->flipRows, 1);
    EXPECT_EQ(map.grid.raster->hasNodata, 0);
    EXPECT_EQ(map.grid.minElevation, float(c.plan.values.front()));
    EXPECT_EQ(map.grid.maxElevation, float(c.plan.values.back()));
    // No georeference: a unitless picture.
    EXPECT_EQ(map.grid.hasRealWorldSizes, 0);
    EXPECT_EQ(map.grid.hasRealWorldElevation, 0);
    EXPECT_EQ(map.grid.sizeX, 20.0f);
}

INSTANTIATE_TEST_SUITE_P(Layouts, GeoTiffLayout, ::testing::ValuesIn(layoutCases()),
                         [](const ::testing::TestParamInfo<LayoutCase>& row) { return std::string(row.param.name); });

// --- missing samples -------------------------------------------------------------

TEST(GeoTiff, MissingSamples) {
    struct Case {
        const char* name;
        uint16_t bits;
        uint16_t format;
        const char* nodata;
        std::vector<double> values;
        std::vector<bool> missing;
        uint16_t compression = COMPRESSION_NONE;
    } cases[] = {
        {"Int16Nodata", 16, SAMPLEFORMAT_INT, "-32768", {1, -32768, 3, 4, 5, -32768}, {0, 1, 0, 0, 0, 1}},
        {"NodataWithBlanks", 16, SAMPLEFORMAT_INT, " -9999 ", {1, -9999, 3, 4, 5, 6}, {0, 1, 0, 0, 0, 0}},
        // The text spells a real number: compared as the float it spells.
        {"FloatNodataAsSpelled", 32, SAMPLEFORMAT_IEEEFP, "-9999.5", {1, -9999.5, -9999, 4, 5, 6}, {0, 1, 0, 0, 0, 0}},
        {"LowestFloatNodata", 32, SAMPLEFORMAT_IEEEFP, "-3.4028234663852886e+38",
         {1, -3.4028234663852886e+38, 3, 4, 5, 6}, {0, 1, 0, 0, 0, 0}},
        {"Float64Nodata", 64, SAMPLEFORMAT_IEEEFP, "-9999", {1, 2, -9999, 4, 5, 6}, {0, 0, 1, 0, 0, 0}},
        // Without a tag, and with one that is no number, only what no float
        // may hold is missing.
        {"NonFiniteFloats", 32, SAMPLEFORMAT_IEEEFP, nullptr, {NAN_D, 2, INF_D, -INF_D, 3.4028234663852886e+38, 6},
         {1, 0, 1, 1, 1, 0}},
        {"NodataNotANumber", 16, SAMPLEFORMAT_INT, "none", {0, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}},
        {"NodataZeroUnsigned", 16, SAMPLEFORMAT_UINT, "0", {0, 2, 3, 4, 0, 6}, {1, 0, 0, 0, 1, 0}},
        // LERC keeps NaNs as a mask of invalid samples, which come back NaN.
        {"LercMaskedNaNs", 32, SAMPLEFORMAT_IEEEFP, nullptr, {NAN_D, 2, 3, 4, NAN_D, 6}, {1, 0, 0, 0, 1, 0},
         COMPRESSION_LERC},
        {"ZstdInt16Nodata", 16, SAMPLEFORMAT_INT, "-32768", {1, -32768, 3, 4, 5, -32768}, {0, 1, 0, 0, 0, 1},
         COMPRESSION_ZSTD},
    };
    for (const Case& c : cases) {
        GeoTiffPlan plan = counting(3, 2, c.bits, c.format);
        plan.values = c.values;
        plan.nodata = c.nodata;
        plan.compression = c.compression;
        const std::string path = writeGeoTiff(std::string(c.name) + ".tif", plan);
        LoadedMap map;
        map.load(path);
        ASSERT_EQ(map.header + map.samples, 2) << c.name;
        // Compare the values that are not missing; the others must be the mark.
        for (uint32_t i = 0; i < 6; ++i) {
            const float got = storedAt(map, i / 3, i % 3);
            if (c.missing[i]) {
                EXPECT_EQ(got, NODATA_SENTINEL) << c.name << " sample " << i;
            } else {
                EXPECT_EQ(got, float(c.values[i])) << c.name << " sample " << i;
            }
        }
        const bool anyMissing = std::find(c.missing.begin(), c.missing.end(), true) != c.missing.end();
        EXPECT_EQ(map.grid.raster->hasNodata, anyMissing ? 1 : 0) << c.name;
        EXPECT_NE(map.grid.minElevation, -9999.5f) << c.name;
    }
}

// --- real-world sizes ------------------------------------------------------------

// The column spacing of a cell of `degrees` at a latitude, as the readers
// convert it (arc-second lengths 30.922 and 30.87).
double metresEastWest(double degrees, double latitude) {
    return double(float(float(degrees) * 3600.0f * 30.922f)) * std::cos(latitude * PI / 180.0);
}
double metresNorthSouth(double degrees) { return float(degrees) * 3600.0f * 30.87f; }

struct SizeCase {
    const char* name;
    std::vector<double> pixelScale;
    std::vector<double> tiepoint;
    std::vector<double> transformation;
    std::vector<GeoKey> keys;
    std::vector<double> keyDoubles;
    int realSizes;
    int realElevation;
    double cellX;  // metres per column and per row when realSizes
    double cellZ;
};

// A map of 11 x 9 samples: 10 x 8 cells.
TEST(GeoTiff, RealWorldSizesFromTheGeoreference) {
    const double deg = 1.0 / 1200.0;
    auto withKeys = [](std::vector<GeoKey> keys, GeoKey more) {
        keys.push_back(more);
        return keys;
    };
    // Forward Mercator northings, sphere and WGS 84 ellipsoid: the centre row
    // of an 11 x 9 map whose tiepoint lies 4.5 cells north of it.
    const double pi = 3.14159265358979323846, a = 6378137.0, e = 0.0818191908426215;
    auto sphereNorthing = [&](double latitude) { return a * std::log(std::tan(pi / 4 + latitude * pi / 360)); };
    auto ellipsoidNorthing = [&](double latitude) {
        const double es = e * std::sin(latitude * pi / 180);
        return a * std::log(std::tan(pi / 4 + latitude * pi / 360) * std::pow((1 - es) / (1 + es), e / 2));
    };
    auto mercatorKeys = [](uint16_t system, uint16_t transformation) {
        std::vector<GeoKey> keys = projectedKeys(9001);
        keys.push_back({3072, 0, system});
        if (transformation) keys.push_back({3075, 0, transformation});
        return keys;
    };
    const double cos49 = std::cos(49 * pi / 180), cos60 = 0.5, cos30 = std::cos(30 * pi / 180);
    const SizeCase cases[] = {
        // Mercator metres become ground metres at the centre's latitude.
        {"WebMercatorAt49", {30, 30, 0}, {0, 0, 0, -13700000, sphereNorthing(49) + 4.5 * 30, 0}, {},
         mercatorKeys(3857, 0), {}, 1, 0, 30 * cos49, 30 * cos49},
        {"OldWebMercatorCode", {30, 30, 0}, {0, 0, 0, -13700000, sphereNorthing(49) + 4.5 * 30, 0}, {},
         mercatorKeys(3785, 0), {}, 1, 0, 30 * cos49, 30 * cos49},
        {"WorldMercatorAt60", {10, 10, 0}, {0, 0, 0, 0, ellipsoidNorthing(60) + 4.5 * 10, 0}, {}, mercatorKeys(3395, 0),
         {}, 1, 0, 10 * cos60, 10 * cos60},
        {"UserDefinedMercatorAt30", {10, 10, 0}, {0, 0, 0, 0, ellipsoidNorthing(30) + 4.5 * 10, 0}, {},
         mercatorKeys(32767, 7), {}, 1, 0, 10 * cos30, 10 * cos30},
        {"UserDefinedTransverseMercator", {10, 10, 0}, {0, 0, 0, 0, ellipsoidNorthing(30) + 4.5 * 10, 0}, {},
         mercatorKeys(32767, 1), {}, 1, 0, 10, 10},
        {"UtmIsNoMercator", {10, 10, 0}, {0, 0, 0, 500000, 5000000, 0}, {}, mercatorKeys(32610, 0), {}, 1, 0, 10, 10},
        // Centre latitude 45: the tiepoint's 45 + 4 cells north of it.
        {"GeographicAtTheCentreLatitude", {deg, deg, 0}, {0, 0, 0, 7, 45 + 4.5 * deg, 0}, {}, geographicKeys(), {}, 1, 0,
         metresEastWest(deg, 45), metresNorthSouth(deg)},
        {"GeographicTiepointInsideTheMap", {deg, deg, 0}, {5, 4.5, 0, 7, 45, 0}, {}, geographicKeys(), {}, 1, 0,
         metresEastWest(deg, 45), metresNorthSouth(deg)},
        // Pixel-is-point: raster (0, 0) is the first pixel's centre, half a cell inside the map.
        // The middle row's centre is 4 rows south of the tiepoint; as an area
        // pixel it would be 4.5 rows south.
        {"GeographicPixelIsPoint", {0.5, 0.5, 0}, {0, 0, 0, 7, 64, 0}, {}, {{1024, 0, 2}, {1025, 0, 2}}, {}, 1, 0,
         metresEastWest(0.5, 62), metresNorthSouth(0.5)},
        {"ProjectedMetres", {30, 20, 0}, {0, 0, 0, 500000, 4000000, 0}, {}, projectedKeys(9001), {}, 1, 0, 30, 20},
        {"ProjectedWithoutUnitIsMetres", {30, 30, 0}, {0, 0, 0, 500000, 4000000, 0}, {}, projectedKeys(0), {}, 1, 0,
         30, 30},
        {"ProjectedFeet", {10, 10, 0}, {0, 0, 0, 0, 0, 0}, {}, projectedKeys(9002), {}, 1, 0, 3.048, 3.048},
        {"ProjectedUsSurveyFeet", {10, 10, 0}, {0, 0, 0, 0, 0, 0}, {}, projectedKeys(9003), {}, 1, 0,
         10 * 1200.0 / 3937.0, 10 * 1200.0 / 3937.0},
        {"ProjectedFathoms", {10, 10, 0}, {0, 0, 0, 0, 0, 0}, {}, projectedKeys(9014), {}, 1, 0, 18.288, 18.288},
        {"ProjectedUserDefinedUnit", {10, 10, 0}, {0, 0, 0, 0, 0, 0}, {},
         withKeys(projectedKeys(32767), {3077, 34736, 0}), {2.5}, 1, 0, 25, 25},
        {"ProjectedUnknownUnitIsMetres", {10, 10, 0}, {0, 0, 0, 0, 0, 0}, {}, projectedKeys(9999), {}, 1, 0, 10, 10},
        // A rotated transformation: the cell sizes are its columns' lengths.
        {"TransformationColumns", {}, {}, {24, -10, 0, 1000, 18, 30, 0, 2000, 0, 0, 0, 0, 0, 0, 0, 1}, projectedKeys(9001),
         {}, 1, 0, 30, std::sqrt(1000.0)},
        {"TransformationGeographic", {}, {}, {deg, 0, 0, 7, 0, -deg, 0, 30 + 4.5 * deg, 0, 0, 0, 0, 0, 0, 0, 1},
         geographicKeys(), {}, 1, 0, metresEastWest(deg, 30), metresNorthSouth(deg)},
        // No geokeys: the rule of the ESRI grids without a .prj.
        {"NoKeysDegrees", {deg, deg, 0}, {0, 0, 0, 7, 45 + 4.5 * deg, 0}, {}, {}, {}, 1, 0, metresEastWest(deg, 45),
         metresNorthSouth(deg)},
        {"NoKeysNorthingIsNoLatitude", {0.5, 0.5, 0}, {0, 0, 0, 500000, 4000000, 0}, {}, {}, {}, 1, 0, 0.5, 0.5},
        {"NoKeysLowerLeftAtZero", {0.5, 0.5, 0}, {0, 0, 0, 0, 4.5, 0}, {}, {}, {}, 1, 0, 0.5, 0.5},
        {"NoKeysCellOfOne", {1, 1, 0}, {0, 0, 0, 7, 45, 0}, {}, {}, {}, 1, 0, 1, 1},
        // A georeference that gives no sizes still makes the heights real.
        {"GeographicLatitudeOutOfRange", {deg, deg, 0}, {0, 0, 0, 7, 500, 0}, {}, geographicKeys(), {}, 0, 1, 0, 0},
        {"GeographicWithoutTiepoint", {deg, deg, 0}, {}, {}, geographicKeys(), {}, 0, 1, 0, 0},
        {"KeysWithoutCellSize", {}, {}, {}, projectedKeys(9001), {}, 0, 1, 0, 0},
        {"NoGeoreference", {}, {}, {}, {}, {}, 0, 0, 0, 0},
    };
    for (const SizeCase& c : cases) {
        GeoTiffPlan plan = counting(11, 9, 16, SAMPLEFORMAT_INT);
        plan.pixelScale = c.pixelScale;
        plan.tiepoint = c.tiepoint;
        plan.transformation = c.transformation;
        plan.keys = c.keys;
        plan.keyDoubles = c.keyDoubles;
        LoadedMap map;
        map.load(writeGeoTiff(std::string(c.name) + ".tif", plan));
        ASSERT_EQ(map.header + map.samples, 2) << c.name;
        EXPECT_EQ(map.grid.hasRealWorldSizes, c.realSizes) << c.name;
        EXPECT_EQ(map.grid.hasRealWorldElevation, c.realElevation) << c.name;
        if (c.realSizes) {
            EXPECT_NEAR(map.grid.sizeX, 10 * c.cellX, 1e-5 * 10 * c.cellX) << c.name;
            EXPECT_NEAR(map.grid.sizeZ, 8 * c.cellZ, 1e-5 * 8 * c.cellZ) << c.name;
        } else {
            EXPECT_EQ(map.grid.sizeX, 20.0f) << c.name;
            EXPECT_EQ(map.grid.sizeZ, 20.0f) << c.name;
        }
    }
}

// The band's scale and offset as GDAL applies them (int16 decimetres), the
// rows of a south-up file stored north-up, and refusals that say why.
TEST(GeoTiff, ScaledSouthUpAndRefusedFiles) {
    const char* decimetres =
        "<GDALMetadata>\n  <Item name=\"OFFSET\" sample=\"0\" role=\"offset\">0.5</Item>\n"
        "  <Item name=\"SCALE\" sample=\"0\" role=\"scale\">0.1</Item>\n"
        "  <Item name=\"SCALE\" sample=\"1\" role=\"scale\">7</Item>\n</GDALMetadata>\n";
    const std::vector<double> northUpRows = {5374, 5375, 5376, 5377, 5378, 5379, 5380, 5381, 5382, 5383, 5384, 5385};
    std::vector<double> southFirst(northUpRows.end() - 4, northUpRows.end());
    southFirst.insert(southFirst.end(), northUpRows.begin() + 4, northUpRows.begin() + 8);
    southFirst.insert(southFirst.end(), northUpRows.begin(), northUpRows.begin() + 4);
    const std::vector<double> southUpTransformation = {30, 0, 0, 500000, 0, 30, 0, 4000000, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::vector<double> northUpTransformation = {30, 0, 0, 500000, 0, -30, 0, 4000000, 0, 0, 0, 0, 0, 0, 0, 1};
    struct Case {
        const char* name;
        std::vector<double> fileRows;  // as the file holds them
        const char* metadata;
        uint16_t orientation;
        std::vector<double> transformation;
        uint16_t codec;
        const char* refusal;  // nullptr: read, and northUpRows come out north-up
        double scale, offset;
    } cases[] = {
        {"DecimetresWithOffset", northUpRows, decimetres, 0, {}, 0, nullptr, 0.1, 0.5},
        {"NoMetadata", northUpRows, nullptr, 0, {}, 0, nullptr, 1, 0},
        {"OrientationFromTheBottom", southFirst, nullptr, ORIENTATION_BOTLEFT, {}, 0, nullptr, 1, 0},
        {"TransformationStepsNorth", southFirst, nullptr, 0, southUpTransformation, 0, nullptr, 1, 0},
        {"TransformationStepsSouth", northUpRows, nullptr, 0, northUpTransformation, 0, nullptr, 1, 0},
        {"OrientationFromTheTop", northUpRows, nullptr, ORIENTATION_TOPLEFT, {}, 0, nullptr, 1, 0},
        {"MirroredOrientation", northUpRows, nullptr, ORIENTATION_TOPRIGHT, {}, 0,
         "its rows are stored in TIFF orientation 2 (mirrored or turned), which Terravane does not read", 1, 0},
        {"Jpeg", northUpRows, nullptr, 0, {}, COMPRESSION_JPEG, "compressed with JPEG, which Terravane does not read", 1,
         0},
        {"WebP", northUpRows, nullptr, 0, {}, 50001, "compressed with WebP, which Terravane does not read", 1, 0},
        {"UnknownCodec", northUpRows, nullptr, 0, {}, 40000, "compressed with codec 40000, which Terravane does not read",
         1, 0},
    };
    for (const Case& c : cases) {
        GeoTiffPlan plan;
        plan.values = c.fileRows;
        plan.gdalMetadata = c.metadata;
        plan.orientation = c.orientation;
        plan.transformation = c.transformation;
        plan.claimedCompression = c.codec;
        const std::string path = writeGeoTiff(std::string(c.name) + ".tif", plan);
        ASSERT_FALSE(path.empty()) << c.name;
        LoadedMap map;
        map.load(path);
        if (c.refusal) {
            EXPECT_EQ(map.header, 0) << c.name;
            EXPECT_EQ(std::string(map.grid.failureReason), std::string(c.name) + ".tif: " + c.refusal) << c.name;
            continue;
        }
        ASSERT_EQ(map.header + map.samples, 2) << c.name << ": " << map.grid.failureReason;
        // Stored row 0 is the south: the north-up rows from the last.
        std::vector<float> expected;
        for (int r = 2; r >= 0; --r)
            for (int k = 0; k < 4; ++k)
                expected.push_back(static_cast<float>(northUpRows[4 * r + k]) * static_cast<float>(c.scale) +
                                   (c.offset != 0 ? static_cast<float>(c.offset) : 0.0f));
        EXPECT_EQ(map.stored(), expected) << c.name;
        EXPECT_EQ(map.grid.minElevation, expected[8]) << c.name;
    }
}

TEST(GeoTiff, HeightsInFeetBecomeMetres) {
    const struct {
        const char* name;
        uint16_t verticalUnit;
        double metres;
        std::vector<GeoKey> keys;
        double cellMetres;
    } cases[] = {
        {"Feet", 9002, 0.3048, {{4099, 0, 9002}}, 10},
        {"UsSurveyFeet", 9003, 1200.0 / 3937.0, {{4099, 0, 9003}}, 10},
        {"Metres", 9001, 1.0, {{4099, 0, 9001}}, 10},
        // EPSG:2243+6360 as GDAL writes it: codes alone, units from the registry.
        {"EpsgCodesAlone", 0, 1200.0 / 3937.0, {{1024, 0, 1}, {3072, 0, 2243}, {4096, 0, 6360}}, 10 * 1200.0 / 3937.0},
        // Explicit unit keys win over the codes.
        {"UnitKeysWinOverCodes", 0, 1.0, {{1024, 0, 1}, {3072, 0, 2243}, {3076, 0, 9001}, {4096, 0, 6360}, {4099, 0, 9001}},
         10},
        {"MetreSystemByCode", 0, 1.0, {{1024, 0, 1}, {3072, 0, 32610}, {4096, 0, 5703}}, 10},
    };
    for (const auto& c : cases) {
        GeoTiffPlan plan = counting(3, 2, 16, SAMPLEFORMAT_INT, 1000);
        plan.values[4] = -9999;
        plan.nodata = "-9999";
        plan.pixelScale = {10, 10, 0};
        plan.tiepoint = {0, 0, 0, 0, 0, 0};
        plan.keys = c.verticalUnit ? projectedKeys(9001) : std::vector<GeoKey>{};
        plan.keys.insert(plan.keys.end(), c.keys.begin(), c.keys.end());
        LoadedMap map;
        map.load(writeGeoTiff(std::string("vertical") + c.name + ".tif", plan));
        ASSERT_EQ(map.header + map.samples, 2) << c.name;
        EXPECT_EQ(storedAt(map, 0, 1), float(1001) * float(c.metres)) << c.name;
        EXPECT_EQ(storedAt(map, 1, 1), NODATA_SENTINEL) << c.name << ": the missing value is compared unconverted";
        EXPECT_EQ(map.grid.maxElevation, float(1012) * float(c.metres)) << c.name;
        EXPECT_NEAR(map.grid.sizeX, 2 * c.cellMetres, 1e-4) << c.name;
    }
}

// --- refusals and bad files --------------------------------------------------------

// A little-endian classic TIFF, written byte by byte: one IFD of (tag, type,
// count, value) entries, values of at most four bytes, and `tail` bytes of
// sample data at offset 8 + 2 + 12 n + 4.
std::string handmadeTiff(const std::vector<std::array<uint32_t, 4>>& entries, size_t tail) {
    ByteBuilder b;
    b.text("II").u16le(42);
    b.u16le(8).u16le(0);  // first IFD at 8
    b.u16le(uint16_t(entries.size()));
    for (const auto& e : entries) {
        b.u16le(uint16_t(e[0])).u16le(uint16_t(e[1]));
        b.u16le(uint16_t(e[2] & 0xFFFF)).u16le(uint16_t(e[2] >> 16));
        b.u16le(uint16_t(e[3] & 0xFFFF)).u16le(uint16_t(e[3] >> 16));
    }
    b.u16le(0).u16le(0);  // no next IFD
    std::string bytes(b.v.begin(), b.v.end());
    return bytes + std::string(tail, '\x55');
}

// Strips of one image: width, height, bits, compression; one strip of
// `bytes` bytes right after the directory.
std::string handmadeImage(uint32_t width, uint32_t height, uint32_t bits, uint32_t compression, uint32_t bytes,
                          uint32_t sampleFormat = SAMPLEFORMAT_UINT) {
    const uint32_t entries = 10, dataOffset = 8 + 2 + 12 * entries + 4;
    return handmadeTiff({{256, 4, 1, width},
                         {257, 4, 1, height},
                         {258, 3, 1, bits},
                         {259, 3, 1, compression},
                         {262, 3, 1, 1},
                         {273, 4, 1, dataOffset},
                         {277, 3, 1, 1},
                         {278, 4, 1, height},
                         {279, 4, 1, bytes},
                         {339, 3, 1, sampleFormat}},
                        bytes);
}

TEST(GeoTiff, RefusedBeforeTheirSamplesAreAllocated) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        // 4 bytes of data promise 2 x 2 samples of 16 bits: the handmade
        // layout itself reads (see the next test).
        {"UncompressedLongerThanItsFile", handmadeImage(1000, 1000, 16, COMPRESSION_NONE, 4)},
        // 200 bytes of deflate data cannot hold 40000 x 40000 samples.
        {"DeflateBeyondItsBestRatio", handmadeImage(40000, 40000, 16, COMPRESSION_ADOBE_DEFLATE, 200)},
        {"PackBitsBeyondItsBestRatio", handmadeImage(3000, 3000, 8, COMPRESSION_PACKBITS, 200)},
        {"ZstdBeyondItsBestRatio", handmadeImage(40000, 40000, 16, COMPRESSION_ZSTD, 200)},
        {"LercBeyondItsBestRatio", handmadeImage(40000, 40000, 16, COMPRESSION_LERC, 200)},
        {"JpegIsNotBuiltIn", handmadeImage(2, 2, 8, COMPRESSION_JPEG, 4)},
        {"TwelveBits", handmadeImage(2, 2, 12, COMPRESSION_NONE, 6)},
        {"OneBit", handmadeImage(8, 2, 1, COMPRESSION_NONE, 2)},
        {"ComplexFloats", handmadeImage(2, 2, 64, COMPRESSION_NONE, 32, SAMPLEFORMAT_COMPLEXIEEEFP)},
        {"NotATiff", "PK\x03\x04 a zip file, not a TIFF"},
        {"Empty", ""},
    };
    for (const Case& c : cases) {
        const std::string path = writeTempFile(std::string(c.name) + ".tif", c.bytes);
        ElevationGrid grid;
        initElevationGrid(&grid);
        failAllocationAt(0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(readElevationHeader(path.c_str(), &grid), 0) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name << ": libtiff printed";
        // The pass stream is the only allocation of ours.
        EXPECT_LE(allocationsSince(), 1) << c.name;
        releaseElevationGrid(&grid);
    }
    // The same handmade layout, honest about its size, reads.
    LoadedMap map;
    map.load(writeTempFile("handmade.tif", handmadeImage(2, 2, 16, COMPRESSION_NONE, 8)));
    EXPECT_EQ(map.header + map.samples, 2);
    EXPECT_EQ(map.stored(), std::vector<float>(4, float(0x5555)));
}

// The other side of the bound: flat maps, the most a real writer packs into
// a byte, read. One block of 2048 x 2048 samples, all alike.
TEST(GeoTiff, FlatMapsReadWithinTheirCodecsBestRatios) {
    struct Case {
        const char* name;
        uint16_t compression;
        uint16_t bits;
        uint16_t format;
        uint32_t lercOver;
    } cases[] = {
        {"DeflateInt16", COMPRESSION_ADOBE_DEFLATE, 16, SAMPLEFORMAT_INT, LERC_ADD_COMPRESSION_NONE},
        {"ZstdInt16", COMPRESSION_ZSTD, 16, SAMPLEFORMAT_INT, LERC_ADD_COMPRESSION_NONE},
        {"LercFloat32", COMPRESSION_LERC, 32, SAMPLEFORMAT_IEEEFP, LERC_ADD_COMPRESSION_NONE},
        {"LercWithZstdFloat64", COMPRESSION_LERC, 64, SAMPLEFORMAT_IEEEFP, LERC_ADD_COMPRESSION_ZSTD},
    };
    constexpr uint32_t SIDE = 2048;
    for (const Case& c : cases) {
        GeoTiffPlan plan = counting(SIDE, SIDE, c.bits, c.format);
        plan.values.assign(size_t(SIDE) * SIDE, 1234.0);
        plan.compression = c.compression;
        plan.lercOver = c.lercOver;
        const std::string path = writeGeoTiff(std::string(c.name) + ".tif", plan);
        ASSERT_FALSE(path.empty()) << c.name;
        LoadedMap map;
        map.load(path);
        ASSERT_EQ(map.header + map.samples, 2) << c.name << ": " << map.grid.failureReason;
        const float* samples = map.grid.raster->samples;
        EXPECT_EQ(std::count(samples, samples + size_t(SIDE) * SIDE, 1234.0f), ptrdiff_t(SIDE) * SIDE) << c.name;
    }
}

GeoTiffPlan smallTiledDeflate() {
    GeoTiffPlan plan = counting(20, 13, 16, SAMPLEFORMAT_INT, -500);
    plan.tileSide = 16;
    plan.compression = COMPRESSION_ADOBE_DEFLATE;
    plan.predictor = PREDICTOR_HORIZONTAL;
    plan.nodata = "-500";
    plan.pixelScale = {30, 30, 0};
    plan.tiepoint = {0, 0, 0, 500000, 4000000, 0};
    plan.keys = projectedKeys(9001);
    return plan;
}

// Every prefix of valid files fails cleanly, in one pass or the other, and
// libtiff prints nothing on the way.
TEST(GeoTiff, EveryPrefixFailsQuietly) {
    GeoTiffPlan strips = counting(7, 5, 32, SAMPLEFORMAT_IEEEFP);
    strips.compression = COMPRESSION_LZW;
    strips.predictor = PREDICTOR_FLOATINGPOINT;
    strips.rowsPerStrip = 2;
    strips.pixelScale = {1, 1, 0};
    GeoTiffPlan tiles = smallTiledDeflate();
    for (const GeoTiffPlan* plan : {&strips, &tiles}) {
        const std::string whole = readWholeFile(writeGeoTiff("whole.tif", *plan));
        ASSERT_FALSE(whole.empty());
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        size_t read = 0;
        for (size_t n = 0; n < whole.size(); ++n) {
            LoadedMap map;
            map.load(writeTempFile("prefix.tif", whole.substr(0, n)));
            read += map.header && map.samples;
        }
        const std::string printed = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
        EXPECT_EQ(read, 0u) << "a cut file was read whole";
        EXPECT_EQ(printed, "") << "libtiff printed";
        LoadedMap map;
        map.load(writeTempFile("prefix.tif", whole));
        EXPECT_EQ(map.header + map.samples, 2);
    }
}

TEST(GeoTiff, AllocationFailuresFailCleanly) {
    expectAllocationFailuresFailCleanly(writeGeoTiff("walk.tif", smallTiledDeflate()));
}

// --- windows ------------------------------------------------------------------

// The samples of a window (rows from the north) cut from a whole reading;
// both are stored south first.
std::vector<float> cutFromWhole(const LoadedMap& whole, const SampleWindow& w) {
    const ElevationGrid& g = whole.grid;
    std::vector<float> cut(size_t(w.width) * w.height);
    for (uint32_t r = 0; r < w.height; ++r) {
        const float* from = g.raster->samples + size_t(g.height - 1 - (w.row + r)) * g.width + w.column;
        std::copy(from, from + w.width, cut.begin() + size_t(w.height - 1 - r) * w.width);
    }
    return cut;
}

// The file offset of a block, read with the system's libtiff.
uint64_t blockOffset(const std::string& path, uint32_t block) {
    TIFFSetWarningHandler(nullptr);  // GDAL's tags are unknown to it
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return 0;
    const uint64_t offset = TIFFGetStrileOffset(tif, block);
    TIFFClose(tif);
    return offset;
}

// A window reads the samples a whole reading holds there, and its range, on
// tiles, strips, south-up rows and the workers' shared decoding; and it
// decodes only the blocks that meet it: a damaged block elsewhere is never
// read.
TEST(GeoTiff, AWindowReadsTheWholeReadingsSamplesFromItsBlocksAlone) {
    auto floats = [](uint32_t width, uint32_t height) {
        GeoTiffPlan plan = counting(width, height, 32, SAMPLEFORMAT_IEEEFP);
        for (uint32_t r = 0; r < height; ++r)
            for (uint32_t c = 0; c < width; ++c) plan.values[size_t(r) * width + c] = 1000.0 * r + c;
        plan.values[size_t(9) * width + 6] = -9999;
        plan.nodata = "-9999";
        return plan;
    };
    GeoTiffPlan tiles = floats(40, 37);
    tiles.tileSide = 16;
    tiles.compression = COMPRESSION_ADOBE_DEFLATE;
    tiles.predictor = PREDICTOR_FLOATINGPOINT;
    GeoTiffPlan strips = floats(40, 37);
    strips.rowsPerStrip = 3;
    GeoTiffPlan southUp = tiles;
    southUp.orientation = ORIENTATION_BOTLEFT;
    GeoTiffPlan shared = floats(700, 520);  // past the size the workers share
    shared.tileSide = 64;
    shared.compression = COMPRESSION_ADOBE_DEFLATE;
    const struct {
        const char* name;
        const GeoTiffPlan* plan;
    } layouts[] = {{"tiles", &tiles}, {"strips", &strips}, {"south-up", &southUp}, {"shared", &shared}};
    WorkerPool pool;
    initWorkerPool(&pool, 2);
    for (const auto& layout : layouts) {
        const std::string path = writeGeoTiff("window.tif", *layout.plan);
        LoadedMap whole;
        whole.load(path);
        ASSERT_EQ(whole.header + whole.samples, 2) << layout.name << ": " << whole.grid.failureReason;
        const uint32_t w = whole.grid.width, h = whole.grid.height;
        const SampleWindow windows[] = {{0, 0, w, h}, {5, 7, 13, 11}, {w - 1, h - 1, 1, 1}, {17, 0, 16, h},
                                        {w / 3, h / 4, w / 2, h / 2}};
        for (const SampleWindow& window : windows) {
            const std::string name = std::string(layout.name) + " " + std::to_string(window.column) + "," +
                                     std::to_string(window.row) + " " + std::to_string(window.width) + "x" +
                                     std::to_string(window.height);
            LoadedMap part;
            part.grid.workers = &pool;
            ASSERT_TRUE(readElevationHeader(path.c_str(), &part.grid)) << name;
            ASSERT_TRUE(readElevationWindow(path.c_str(), &part.grid, &window)) << name << ": "
                                                                                 << part.grid.failureReason;
            ASSERT_EQ(part.grid.width, window.width) << name;
            ASSERT_EQ(part.grid.height, window.height) << name;
            const std::vector<float> cut = cutFromWhole(whole, window);
            EXPECT_TRUE(part.stored() == cut) << name;
            float lowest = INFINITY, highest = -INFINITY;
            for (float v : cut) {
                if (v == NODATA_SENTINEL) continue;
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
            }
            EXPECT_EQ(part.grid.minElevation, lowest) << name;
            EXPECT_EQ(part.grid.maxElevation, highest) << name;
            const bool holdsMissing = std::count(cut.begin(), cut.end(), NODATA_SENTINEL) > 0;
            EXPECT_EQ(part.grid.raster->hasNodata != 0, holdsMissing) << name;
        }
        LoadedMap outside;
        const SampleWindow beyond = {w - 4, 0, 5, 1};
        ASSERT_TRUE(readElevationHeader(path.c_str(), &outside.grid));
        EXPECT_FALSE(readElevationWindow(path.c_str(), &outside.grid, &beyond)) << layout.name;
        EXPECT_NE(std::string(outside.grid.failureReason).find("lies outside the map"), std::string::npos)
            << outside.grid.failureReason;
    }
    releaseWorkerPool(&pool);

    // The last of the 3 x 3 tiles damaged: the whole map is refused, a window
    // of the first tile reads.
    const std::string path = writeGeoTiff("damaged.tif", tiles);
    std::string bytes = readWholeFile(path);
    const uint64_t last = blockOffset(path, 8);
    ASSERT_GT(last, 0u);
    for (size_t i = 0; i < 8; ++i) bytes[last + i] = char(0xFF);
    const std::string damaged = writeTempFile("damaged.tif", bytes);
    LoadedMap whole;
    whole.load(damaged);
    EXPECT_EQ(whole.samples, 0);
    LoadedMap part;
    const SampleWindow firstTile = {0, 0, 16, 16};
    ASSERT_TRUE(readElevationHeader(damaged.c_str(), &part.grid));
    EXPECT_TRUE(readElevationWindow(damaged.c_str(), &part.grid, &firstTile)) << part.grid.failureReason;
}

// --- through the command-line host -------------------------------------------------

TEST(GeoTiff, ImportsThroughTheCommandLineHost) {
#ifndef TERRAVANE_CLI_PATH
    GTEST_SKIP() << "the command-line host is not built";
#else
    const std::string path = writeGeoTiff("import.tiff", smallTiledDeflate());
    for (const char* generation : {"2018", "2020"}) {
        CommandResult object = runTerravane({"object", path, "-o", tempPath("import.obj"), "--json", "--generation",
                                             generation, "--mesh-type", "grid-point", "--density", "100"});
        ASSERT_EQ(object.exitStatus, 0) << generation << ": " << object.err;
        EXPECT_NE(object.out.find("\"points\":260"), std::string::npos) << object.out;
        // 19 x 12 cells of 30 m.
        EXPECT_NE(object.out.find("\"sizeX\":570"), std::string::npos) << object.out;
        EXPECT_NE(object.out.find("\"sizeZ\":360"), std::string::npos) << object.out;
        CommandResult image = runTerravane({"image", path, "-o", tempPath("import.pfm"), "--json", "--generation",
                                            generation});
        ASSERT_EQ(image.exitStatus, 0) << generation << ": " << image.err;
        EXPECT_NE(image.out.find("\"width\":20"), std::string::npos) << image.out;
        EXPECT_NE(image.out.find("\"height\":13"), std::string::npos) << image.out;
    }
#endif
}

}  // namespace
