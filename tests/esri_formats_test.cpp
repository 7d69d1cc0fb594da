// ESRI grids: ASCII grids, BIL rasters and float grids with their companion
// .hdr (and .prj), read through the two passes as the importers read them.
// Each map is a few bytes written by the test into a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "elevation/readers.h"
#include "base/memory.h"
#include "map_reading.h"
#include "test_support.h"

namespace {

const float MISSING = NODATA_SENTINEL;

std::string f32Bytes(const std::vector<float>& values, bool little) {
    std::string bytes;
    for (float f : values) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(little ? bits >> (8 * i) : bits >> (8 * (3 - i)));
    }
    return bytes;
}

// Writes name.<ending> with its companion files (".hdr", ".prj") when given.
std::string writeMap(const std::string& stem, const std::string& ending, const std::string& data,
                     const std::string& hdr = "", const std::string& prj = "") {
    if (!hdr.empty()) writeTempFile(stem + ".hdr", hdr);
    if (!prj.empty()) writeTempFile(stem + ".prj", prj);
    return writeTempFile(stem + ending, data);
}

// A data file with its companion header, and what the two passes make of it.
struct SampleCase {
    const char* name;
    std::string hdr;
    std::string data;
    int header;                 // the header pass's answer
    int samples;                // the sample pass's (0 when the header pass refused)
    std::vector<float> stored;  // when the samples were read
};

template <size_t N>
void expectSampleReadings(const char* ending, const SampleCase (&cases)[N]) {
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedMap map;
        map.load(writeMap(c.name, ending, c.data, c.hdr));
        EXPECT_EQ(map.header, c.header);
        EXPECT_EQ(map.samples, c.samples);
        if (c.samples) {
            EXPECT_EQ(map.stored(), c.stored);
        }
    }
}

// --- ASCII grids -------------------------------------------------------------

const char* const ASC_HEADER =
    "ncols 3\n"
    "nrows 2\n"
    "xllcorner 0\n"
    "yllcorner 0\n"
    "cellsize 10\n";

TEST(AsciiGrid, HeadersAndSamples) {
    struct Case {
        const char* name;
        std::string text;
        int header;
        int samples;
        std::vector<float> stored;  // when samples were read
    } cases[] = {
        {"FileRowZeroStoredLast", std::string(ASC_HEADER) + "NODATA_value -9999\n1 2 3\n4 5 6\n", 1, 1,
         {4, 5, 6, 1, 2, 3}},
        {"AnyCaseAnyOrder",
         "NODATA_VALUE -1\nCellSize 10\nNROWS 2\nyllcorner 0\nNCols 3\nXLLCORNER 0\n1 -1 3\n4 5 6\n", 1, 1,
         {4, 5, 6, 1, MISSING, 3}},
        {"NumbersIgnoreLineBreaks", std::string(ASC_HEADER) + "nodata_value -9999\n1 2\n3 4 5 6\n", 1, 1,
         {4, 5, 6, 1, 2, 3}},
        {"FiveLinesWithoutNodata", std::string(ASC_HEADER) + "1 2 3\n4 -9999 6\n", 1, 1, {4, MISSING, 6, 1, 2, 3}},
        {"CentreKeys",
         "ncols 3\nnrows 2\nxllcenter 5\nyllcenter 5\ncellsize 10\nnodata_value -9999\n1 2 3\n4 5 6\n", 1, 1,
         {4, 5, 6, 1, 2, 3}},
        {"TrailingBlanksTabsAndCrlf",
         "ncols\t3 \r\nnrows 2\t\r\nxllcorner 0\r\nyllcorner 0\r\ncellsize 10\r\nnodata_value -9999 \r\n1 2 3\r\n4 5 6\r\n",
         1, 1, {4, 5, 6, 1, 2, 3}},
        {"RealMissingValue", std::string(ASC_HEADER) + "NODATA_value -9999.5\n-9999.5 -9999 3\n4 5 6\n", 1, 1,
         {4, 5, 6, MISSING, -9999, 3}},
        {"FloatLimitMissingValue",
         std::string(ASC_HEADER) + "NODATA_value -3.4028234663852886e+38\n-3.4028234663852886e+38 2 3\n4 5 6\n", 1, 1,
         {4, 5, 6, MISSING, 2, 3}},
        {"NonFiniteTextIsMissing", std::string(ASC_HEADER) + "NODATA_value -9999\nnan 2 inf\n4 -inf 6\n", 1, 1,
         {4, MISSING, 6, MISSING, 2, MISSING}},
        {"FiveLinesMissingAnotherKey", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\nnodata_value 0\n1 2 3\n4 5 6\n",
         0, 0, {}},
        {"UnknownKeyLine", "ncols 3\nnrows 2\nxllcorner 0\ndy 0\ncellsize 10\nnodata_value 0\n1 2 3\n4 5 6\n", 0, 0, {}},
        {"EmptyFile", "", 0, 0, {}},
        // An over-long line is cut at 1023 characters; the next line is read whole.
        {"OverlongLineIsCut",
         "ncols 3\nnrows 2\nxllcorner 0" + std::string(2000, '0') + "\nyllcorner 0\ncellsize 10\nnodata_value 0\n1 2 3\n4 5 6\n", 1,
         1, {4, 5, 6, 1, 2, 3}},
        // The count does not fit its field, which keeps its 0: an empty map.
        {"CountTooLargeForItsField",
         "ncols 3\nnrows 99999999999999999999\nxllcorner 0\nyllcorner 0\ncellsize 10\nnodata_value 0\n1 2 3\n", 1, 0, {}},
        {"DimensionsOverflow", "ncols 100000\nnrows 100000\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value 0\n", 0, 0, {}},
        {"FewerNumbersThanSamples", std::string(ASC_HEADER) + "NODATA_value -9999\n1 2 3\n4 5\n", 1, 0, {}},
        {"WordAmongNumbers", std::string(ASC_HEADER) + "NODATA_value -9999\n1 2 3\n4 five 6\n", 1, 0, {}},
        {"CommaDecimal", std::string(ASC_HEADER) + "NODATA_value -9999\n1 2 3\n4 5,5 6\n", 1, 0, {}},
        {"NumberLongerThanAnyNumber",
         std::string(ASC_HEADER) + "NODATA_value -9999\n1 2 3\n4 5 " + std::string(200, '7') + "\n", 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedMap map;
        map.load(writeTempFile(std::string(c.name) + ".asc", c.text));
        EXPECT_EQ(map.header, c.header);
        EXPECT_EQ(map.samples, c.samples);
        if (!c.samples) continue;
        EXPECT_EQ(map.grid.width, 3u);
        EXPECT_EQ(map.grid.height, 2u);
        EXPECT_EQ(map.stored(), c.stored);
        EXPECT_EQ(map.grid.raster->hasNodata,
                  std::count(c.stored.begin(), c.stored.end(), MISSING) > 0 ? 1 : 0);
    }
}

TEST(AsciiGrid, RangeSkipsMissingSamples) {
    LoadedMap map;
    map.load(writeTempFile("range.asc", std::string(ASC_HEADER) + "nodata_value -9999\n-9999 7.5 3\n-2 9 -9999\n"));
    ASSERT_EQ(map.samples, 1);
    EXPECT_EQ(map.grid.minElevation, -2.0f);
    EXPECT_EQ(map.grid.maxElevation, 9.0f);
}

TEST(AsciiGrid, CellSizeIsALength) {
    struct Case {
        const char* name;
        std::string header;
        uint8_t realWorld;
        float sizeX, sizeZ;
    } cases[] = {
        {"Metres", "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nnodata_value -9999\n", 1, 30, 20},
        {"CellSizeNotANumberUsesOne", "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize ten\nnodata_value 0\n", 1, 3,
         2},
        // The value is the text after the last blank, found after trimming.
        {"BlankAfterValue", "ncols 4\nnrows 3 \nxllcorner 0\nyllcorner 0\ncellsize 10 \nnodata_value 0 \n", 1, 30, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedMap map;
        // Followed by enough samples for the largest row's grid.
        std::string samples;
        for (int i = 0; i < 1201 * 3; ++i) samples += "0 ";
        map.header = readElevationHeader(writeTempFile(std::string(c.name) + ".asc", c.header + samples).c_str(), &map.grid);
        ASSERT_EQ(map.header, 1);
        EXPECT_EQ(map.grid.hasRealWorldSizes, c.realWorld);
        EXPECT_FLOAT_EQ(map.grid.sizeX, c.sizeX);
        EXPECT_FLOAT_EQ(map.grid.sizeZ, c.sizeZ);
    }
}

// A host running in a comma-decimal locale still reads "0.5" as a half.
TEST(AsciiGrid, NumbersDoNotDependOnTheLocale) {
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"};
    std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* found = nullptr;
    for (const char* name : locales) {
        if (std::setlocale(LC_NUMERIC, name) && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            found = name;
            break;
        }
    }
    if (!found) {
        std::setlocale(LC_NUMERIC, previous.c_str());
        GTEST_SKIP() << "no comma-decimal locale is installed (tried de_DE, fr_FR, nl_NL)";
    }
    LoadedMap map;
    map.load(writeTempFile("locale.asc",
                           "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 0.5\nnodata_value -0.5\n0.5 -0.5\n1.25 2\n"));
    std::setlocale(LC_NUMERIC, previous.c_str());
    ASSERT_EQ(map.samples, 1) << found;
    EXPECT_EQ(map.stored(), (std::vector<float>{1.25f, 2.0f, 0.5f, MISSING}));
    EXPECT_EQ(map.grid.sizeX, 0.5f);
}

// --- BIL -----------------------------------------------------------------------

TEST(Bil, SampleLayouts) {
    const SampleCase cases[] = {
        {"Signed16BigEndianByDefault", "nrows 2\nncols 2\nnbits 16\n", std::string("\x00\x01\x00\x02\xFF\xFE\x00\x04", 8),
         1, 1, {-2, 4, 1, 2}},
        {"ByteOrderI", "BYTEORDER I\nNROWS 1\nNCOLS 2\nNBITS 16\n", std::string("\x01\x00\xFE\xFF", 4), 1, 1, {1, -2}},
        {"ByteOrderM", "BYTEORDER M\nNROWS 1\nNCOLS 2\nNBITS 16\n", std::string("\x01\x00\xFE\xFF", 4), 1, 1,
         {256, -257}},
        {"Unsigned8", "nrows 1\nncols 3\nnbits 8\n", std::string("\xFF\x00\x07", 3), 1, 1, {255, 0, 7}},
        {"Signed32LittleEndian", "byteorder lsbfirst\nnrows 1\nncols 1\nnbits 32\n", std::string("\x01\x00\x00\x80", 4), 1, 1,
         {-2147483647.0f}},
        {"NodataMarksMissing", "nrows 1\nncols 3\nnbits 16\nnodata -32768\n", std::string("\x80\x00\x00\x05\x80\x00", 6),
         1, 1, {MISSING, 5, MISSING}},
        {"DefaultMissingValue", "nrows 1\nncols 2\nnbits 16\n", std::string("\xD8\xF1\x00\x05", 4), 1, 1, {MISSING, 5}},
        {"PixelTypeFloat", "byteorder I\nnrows 1\nncols 3\nnbits 32\npixeltype FLOAT\nnodata -3.4028234663852886e+38\n",
         f32Bytes({1.5f, -std::numeric_limits<float>::max(), std::nanf("")}, true), 1, 1, {1.5f, MISSING, MISSING}},
        {"PixelTypeFloatNeeds32Bits", "nrows 1\nncols 2\nnbits 16\npixeltype FLOAT\n", std::string(4, '\0'), 0, 0, {}},
        {"UnreadableSampleWidth", "nrows 1\nncols 2\nnbits 12\n", std::string(3, '\0'), 0, 0, {}},
        {"NoSampleWidth", "nrows 1\nncols 2\n", std::string(2, '\0'), 0, 0, {}},
        // Too short for its dimensions: refused by the header pass.
        {"FileShorterThanItsSamples", "nrows 2\nncols 2\nnbits 16\n", std::string(7, '\0'), 0, 0, {}},
    };
    expectSampleReadings(".bil", cases);
}

// A companion-header case: the header (and .prj) text and the sizes it gives.
struct SizeCase {
    const char* name;
    std::string hdr;
    std::string prj;
    uint8_t realWorld;
    float sizeX, sizeZ;
};

template <size_t N>
void expectHeaderSizes(const char* ending, const std::string& data, const SizeCase (&cases)[N]) {
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedMap map;
        map.header = readElevationHeader(writeMap(c.name, ending, data, c.hdr, c.prj).c_str(), &map.grid);
        ASSERT_EQ(map.header, 1);
        EXPECT_EQ(map.grid.hasRealWorldSizes, c.realWorld);
        EXPECT_NEAR(map.grid.sizeX, c.sizeX, std::fabs(c.sizeX) * 2e-3);
        EXPECT_NEAR(map.grid.sizeZ, c.sizeZ, std::fabs(c.sizeZ) * 2e-3);
    }
}

TEST(Bil, RealWorldSizes) {
    const std::string dims = "nrows 1201\nncols 1201\nnbits 16\n";
    const std::string geographic = "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\"],UNIT[\"Degree\",0.0174532925199433]]";
    const std::string projected =
        "PROJCS[\"UTM\",GEOGCS[\"GCS\",UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
        "UNIT[\"Meter\",1.0]]";
    const std::string feet = "PROJCS[\"State Plane\",GEOGCS[\"GCS\",UNIT[\"Degree\",0.017]],UNIT[\"Foot_US\",0.3048006096012192]]";
    const float eastWest45 = static_cast<float>(std::cos(M_PI / 4) * 3.0 * 30.922);
    const SizeCase cases[] = {
        {"UnitWordsMetres", "nrows 101\nncols 101\nnbits 16\nxdim 30 M\nydim 30 M\n", "", 1, 3000, 3000},
        {"UnitWordsFeet", "nrows 11\nncols 11\nnbits 16\nxdim 10 FT\nydim 10 FT\n", "", 1, 30.48f, 30.48f},
        // A YDIM without its unit word shares XDIM's, rather than a zero spacing.
        {"YdimTakesXdimUnit", "nrows 11\nncols 11\nnbits 16\nxdim 30 M\nydim 30\n", "", 1, 300, 300},
        {"Degrees", dims + "ulymap 45\nxdim 0.000833333333\nydim 0.000833333333\n", "", 1, 1200 * eastWest45,
         1200 * 3 * 30.87f},
        {"DegreesWithGeographicPrj", dims + "ulymap 45\nxdim 0.000833333333\nydim 0.000833333333\n", geographic, 1,
         1200 * eastWest45, 1200 * 3 * 30.87f},
        {"ProjectedPrjMakesMetres", "nrows 11\nncols 21\nnbits 16\nulymap 9120715.75\nxdim 90\nydim 90\n", projected, 1,
         1800, 900},
        {"ProjectedPrjInFeet", "nrows 11\nncols 11\nnbits 16\nxdim 100\nydim 100\n", feet, 1, 1000 * 0.3048006096f,
         1000 * 0.3048006096f},
        // ULYMAP given in metres: the latitude comes from the northing.
        {"UlymapNorthing", dims + "ulymap 5001000 M\nxdim 0.000833333333\nydim 0.000833333333\n", "", 1,
         1200 * eastWest45, 1200 * 3 * 30.87f},
        // A northing without a .prj: the cell size is metres.
        {"NorthingWithoutPrj", "nrows 11\nncols 11\nnbits 16\nulymap 9120715.75\nxdim 90\nydim 90\n", "", 1, 900, 900},
        {"XdimWithoutYdim", "nrows 11\nncols 11\nnbits 16\nxdim 30 M\n", "", 0, 20, 20},
        {"ZeroYdim", "nrows 11\nncols 11\nnbits 16\nxdim 30 M\nydim 0 M\n", "", 0, 20, 20},
    };
    // Data long enough for the largest row's samples.
    expectHeaderSizes(".bil", std::string(1201 * 1201 * 2, '\0'), cases);
}

// --- Float grids -------------------------------------------------------------

TEST(FloatGrid, Samples) {
    const SampleCase cases[] = {
        {"BigEndianByDefault", "ncols 2\nnrows 2\n", f32Bytes({1, 2, 3, 4}, false), 1, 1, {3, 4, 1, 2}},
        {"LsbFirst", "ncols 2\nnrows 1\nbyteorder LSBFIRST\n", f32Bytes({1.5f, -2}, true), 1, 1, {1.5f, -2}},
        {"MsbFirst", "ncols 2\nnrows 1\nbyteorder MSBFIRST\n", f32Bytes({1.5f, -2}, false), 1, 1, {1.5f, -2}},
        {"DefaultMissingValue", "ncols 2\nnrows 1\n", f32Bytes({-9999, 2}, false), 1, 1, {MISSING, 2}},
        {"IntegerMissingValue", "ncols 3\nnrows 1\nNODATA_value 0\n", f32Bytes({0, 2, -0.0f}, false), 1, 1,
         {MISSING, 2, MISSING}},
        {"RealMissingValue", "ncols 3\nnrows 1\nNODATA_value -9999.5\n", f32Bytes({-9999.5f, -9999, 1}, false), 1, 1,
         {MISSING, -9999, 1}},
        {"FloatLimitMissingValue", "ncols 2\nnrows 1\nNODATA_value -3.4028234663852886e+38\n",
         f32Bytes({-std::numeric_limits<float>::max(), 7}, false), 1, 1, {MISSING, 7}},
        {"NonFiniteIsMissing", "ncols 3\nnrows 1\n",
         f32Bytes({std::nanf(""), std::numeric_limits<float>::infinity(), 3}, false), 1, 1, {MISSING, MISSING, 3}},
        // Too short for its dimensions: refused by the header pass.
        {"FileShorterThanItsSamples", "ncols 2\nnrows 2\n", f32Bytes({1, 2, 3}, false), 0, 0, {}},
        // Recognised, but there is nothing for the sample pass to read.
        {"NoColumns", "ncols 0\nnrows 2\n", "", 1, 0, {}},
    };
    expectSampleReadings(".flt", cases);
}

// The header gdal_translate -of EHdr writes for a float grid (and QGIS
// through it), for 3 x 2 samples with -9999 missing.
std::string gdalFloatGridHeader(const char* byteOrder) {
    return std::string("BYTEORDER      ") + byteOrder +
           "\nLAYOUT         BIL\nNROWS          2\nNCOLS          3\nNBANDS         1\nNBITS          32\n"
           "BANDROWBYTES   12\nTOTALROWBYTES  12\nPIXELTYPE      FLOAT\nULXMAP         10.25\n"
           "ULYMAP         45.75\nXDIM           0.5\nYDIM           0.5\nNODATA         -9999\n";
}

// A .flt whose .hdr is BIL-style is read by the BIL rules: it was read
// big-endian whatever its BYTEORDER said, without its missing value.
TEST(FloatGrid, BilStyleHeaders) {
    const std::vector<float> fileRows = {1, 2, 3, 4, -9999, 6};
    const std::vector<float> stored = {4, MISSING, 6, 1, 2, 3};
    const SampleCase cases[] = {
        {"GdalLittleEndian", gdalFloatGridHeader("I"), f32Bytes(fileRows, true), 1, 1, stored},
        {"GdalBigEndian", gdalFloatGridHeader("M"), f32Bytes(fileRows, false), 1, 1, stored},
        // GDAL reads a .flt without PIXELTYPE as floats.
        {"NoPixelTypeIsFloat", "BYTEORDER I\nLAYOUT BIL\nNROWS 1\nNCOLS 2\nNBITS 32\n", f32Bytes({1.5f, -2}, true),
         1, 1, {1.5f, -2}},
        {"NoByteOrderIsBigEndian", "LAYOUT BIL\nNROWS 1\nNCOLS 2\n", f32Bytes({1.5f, -2}, false), 1, 1, {1.5f, -2}},
        {"LsbFirstInABilHeader", "BYTEORDER LSBFIRST\nNROWS 1\nNCOLS 2\nNBITS 32\n", f32Bytes({1.5f, -2}, true), 1,
         1, {1.5f, -2}},
        {"IntegersByPixelType", "BYTEORDER I\nNROWS 1\nNCOLS 2\nNBITS 16\nPIXELTYPE SIGNEDINT\n",
         std::string("\x01\x00\xFE\xFF", 4), 1, 1, {1, -2}},
        // BIL's own rule would read any word without an M little-endian, the
        // float grid's and GDAL's big-endian: refused, not guessed.
        {"UnknownByteOrder", "BYTEORDER LITTLE\nLAYOUT BIL\nNROWS 1\nNCOLS 2\nNBITS 32\n", f32Bytes({1, 2}, true), 0,
         0, {}},
        {"FloatsOfSixteenBits", "BYTEORDER I\nNROWS 1\nNCOLS 2\nNBITS 16\nPIXELTYPE FLOAT\n", std::string(4, '\0'), 0,
         0, {}},
    };
    expectSampleReadings(".flt", cases);

    LoadedMap refused;
    refused.load(writeMap("UnknownByteOrderReason", ".flt", f32Bytes({1, 2}, true),
                          "byteorder little\nnrows 1\nncols 2\nnbits 32\n"));
    ASSERT_NE(elevationFailureReason(&refused.grid), nullptr);
    EXPECT_NE(std::string(elevationFailureReason(&refused.grid)).find("BYTEORDER LITTLE"), std::string::npos);
}

// The command of an installed GDAL, or "" (a machine without gdal-bin).
bool gdalInstalled() { return std::system("gdal_translate --version >/dev/null 2>&1") == 0; }

// Agreement with GDAL itself, where it is installed: a float grid GDAL writes
// from an ASCII grid reads as that grid, and one written here in either byte
// order reads as GDAL reads it (through the ASCII grid GDAL makes of it).
TEST(FloatGrid, AgreesWithGdal) {
    if (!gdalInstalled()) GTEST_SKIP() << "gdal_translate is not installed (Debian's gdal-bin): GDAL's float grids not checked";
    const auto expectSameMap = [](const std::string& flt, const std::string& asc, bool sameSizes) {
        LoadedMap ours, theirs;
        ours.load(flt);
        theirs.load(asc);
        ASSERT_EQ(ours.header + ours.samples, 2) << elevationFailureReason(&ours.grid);
        ASSERT_EQ(theirs.header + theirs.samples, 2) << elevationFailureReason(&theirs.grid);
        EXPECT_EQ(ours.stored(), theirs.stored());
        EXPECT_EQ(ours.grid.raster->hasNodata, theirs.grid.raster->hasNodata);
        EXPECT_EQ(ours.grid.hasRealWorldSizes, 1);
        if (!sameSizes) return;
        EXPECT_FLOAT_EQ(ours.grid.sizeX, theirs.grid.sizeX);
        EXPECT_FLOAT_EQ(ours.grid.sizeZ, theirs.grid.sizeZ);
    };
    {
        SCOPED_TRACE("written by GDAL");
        // Five rows of half a degree: both formats take the width at the centre row.
        std::string text = "ncols 4\nnrows 5\nxllcorner 10\nyllcorner 40\ncellsize 0.5\nnodata_value -9999\n";
        for (int i = 0; i < 20; ++i) text += (i == 6 ? std::string("-9999") : std::to_string(100 + 37 * i % 23)) + " ";
        const std::string asc = writeTempFile("gdal_source.asc", text);
        const std::string flt = tempPath("gdal_written.flt");
        ASSERT_EQ(std::system(("gdal_translate -q -of EHdr -ot Float32 " + asc + " " + flt).c_str()), 0);
        ASSERT_NE(readWholeFile(tempPath("gdal_written.hdr")).find("PIXELTYPE"), std::string::npos);
        expectSameMap(flt, asc, true);
    }
    // Rows of half a degree: the BIL rules take the width at ULYMAP, an ASCII
    // grid at its lower edge, so only the samples compare.
    for (const char* order : {"I", "M"}) {
        SCOPED_TRACE(std::string("read by GDAL, BYTEORDER ") + order);
        const std::string stem = std::string("gdal_read_") + order;
        const std::string flt = writeMap(stem, ".flt", f32Bytes({1, 2, 3, 4, -9999, 6}, *order == 'I'),
                                         gdalFloatGridHeader(order));
        const std::string asc = tempPath(stem + ".asc");
        ASSERT_EQ(std::system(("gdal_translate -q -of AAIGrid " + flt + " " + asc).c_str()), 0);
        expectSameMap(flt, asc, false);
    }
}

TEST(FloatGrid, RealWorldSizes) {
    const std::string projected = "PROJCS[\"UTM\",GEOGCS[\"GCS\",UNIT[\"Degree\",0.0174532925199433]],UNIT[\"Meter\",1.0]]";
    const float rowSpacing = 3 * 30.87f;
    const float eastWest60 = static_cast<float>(0.5 * 3.0 * 30.922);
    const SizeCase cases[] = {
        // Cell sizes in degrees are taken at the latitude of the lower edge.
        {"DegreesAtSixty", "ncols 1201\nnrows 2\nyllcorner 60\ncellsize 0.000833333333\n", "", 1, 1200 * eastWest60,
         rowSpacing},
        {"CentreGivesLatitude", "ncols 1201\nnrows 2\nyllcenter 60\ncellsize 0.000833333333\n", "", 1, 1200 * eastWest60,
         rowSpacing},
        {"ProjectedPrjMakesMetres", "ncols 101\nnrows 11\nyllcorner 9110771.4\ncellsize 90\n", projected, 1, 9000, 900},
        {"NorthingWithoutPrj", "ncols 111\nnrows 11\nyllcorner 9110771.4\ncellsize 90\n", "", 1, 9900, 900},
        {"CellSizeNotANumber", "ncols 11\nnrows 11\ncellsize ninety\n", "", 0, 20, 20},
        {"NoCellSize", "ncols 11\nnrows 11\nyllcorner 10\n", "", 0, 20, 20},
    };
    expectHeaderSizes(".flt", std::string(1201 * 2 * 4, '\0'), cases);
}

// --- Degrees or lengths, decided alike ------------------------------------------

enum CellReading {
    CELL_LENGTH,   // cell size x metresPerUnit
    CELL_DEGREES,  // at the format's latitude
    CELL_DEGREES_AT_CENTRE,  // at the centre row's latitude: rows spanning more than a degree
    CELL_NO_SIZES, // degrees without a latitude: no sizes, real-world elevation
};

// One grid placed on the ground, written as each of the three formats.
struct Placement {
    const char* name;
    double west, south;  // lower-left corner of the lower-left cell
    double cell;
    uint32_t columns, rows;
    bool centres;        // ASCII and float grids write XLLCENTER/YLLCENTER
    std::string prj;     // "" for none
    CellReading reading;
    float metresPerUnit;
};

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The header (or .hdr) text of a placement for ".asc", ".flt" or ".bil", and
// the latitude that format takes degrees at.
std::string placedHeader(const Placement& p, const std::string& ending, double* latitude) {
    const std::string dims = "ncols " + std::to_string(p.columns) + "\nnrows " + std::to_string(p.rows) + "\n";
    if (ending == ".bil") {
        // ULXMAP and ULYMAP are the upper-left sample's centre.
        *latitude = p.south + (p.rows - 0.5) * p.cell;
        return dims + "nbits 16\nulxmap " + number(p.west + p.cell / 2) + "\nulymap " + number(*latitude) +
               "\nxdim " + number(p.cell) + "\nydim " + number(p.cell) + "\n";
    }
    const double half = p.centres ? p.cell / 2 : 0.0;
    const char* kind = p.centres ? "center" : "corner";
    *latitude = p.south + half;
    return dims + "xll" + kind + " " + number(p.west + half) + "\nyll" + kind + " " + number(*latitude) +
           "\ncellsize " + number(p.cell) + "\nnodata_value -9999\n";
}

// ASCII grids, float grids and BIL rasters without a unit word: a .prj
// decides where there is one; without one, eastings and northings (a sample
// off the globe), a lower-left at exactly 0, 0 or a cell of 1 or more are
// metres, anything else degrees. The same placement reads the same way in all
// three formats.
TEST(EsriGrids, DegreesOrLengthDecidedAlike) {
    const std::string geographic = "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\"],UNIT[\"Degree\",0.0174532925199433]]";
    const std::string projected =
        "PROJCS[\"UTM\",GEOGCS[\"GCS\",UNIT[\"Degree\",0.0174532925199433]],UNIT[\"Meter\",1.0]]";
    const std::string localFeet = "LOCAL_CS[\"site\",LOCAL_DATUM[\"d\",0],UNIT[\"Foot\",0.3048],AXIS[\"X\",EAST]]";
    const Placement cases[] = {
        {"SurveyGridAtOrigin", 0, 0, 0.5, 5, 4, false, "", CELL_LENGTH, 1},
        {"SurveyGridCentredAtOrigin", -0.25, -0.25, 0.5, 5, 4, true, "", CELL_LENGTH, 1},
        {"MercatorEastings", -14024397, 2500000, 0.25, 5, 4, false, "", CELL_LENGTH, 1},
        {"NorthingOnly", 10, 9110771, 0.5, 5, 4, false, "", CELL_LENGTH, 1},
        {"MetreCells", 100, 50, 2, 5, 4, false, "", CELL_LENGTH, 1},
        {"CellOfOne", 100, 50, 1, 5, 4, false, "", CELL_LENGTH, 1},
        {"ArcSecondCells", -104.34, 39.51, 1.0 / 3600, 37, 19, false, "", CELL_DEGREES, 1},
        {"CornersOnTheAntimeridian", 170, 10, 0.5, 20, 3, false, "", CELL_DEGREES, 1},
        {"CentresOnTheAntimeridian", 169.75, 10, 0.5, 21, 3, true, "", CELL_DEGREES, 1},
        {"PastTheAntimeridian", 170.5, 10, 0.5, 20, 4, false, "", CELL_LENGTH, 1},
        {"GeographicPrjKeepsDegreeCells", -10, 40, 1, 5, 4, false, geographic, CELL_DEGREES_AT_CENTRE, 1},
        // Rows spanning more than a degree: the width at the centre row, not
        // at an edge (60 % too wide at 60 degrees for a grid up to 84).
        {"SixtyToEightyFour", 10, 60, 0.5, 11, 48, false, "", CELL_DEGREES_AT_CENTRE, 1},
        {"SixtyToEightyFourByCentres", 10, 60, 0.5, 11, 48, true, "", CELL_DEGREES_AT_CENTRE, 1},
        {"WholeGlobeWithGeographicPrj", -180, -90, 1, 360, 180, false, geographic, CELL_DEGREES_AT_CENTRE, 1},
        {"RowsOfOneDegreeKeepTheirEdge", 10, 60, 0.5, 11, 3, false, "", CELL_DEGREES, 1},
        {"ProjectedPrjMakesSmallCellsMetres", 5, 40, 0.5, 5, 4, false, projected, CELL_LENGTH, 1},
        {"LocalPrjInFeet", 5, 40, 0.5, 5, 4, false, localFeet, CELL_LENGTH, 0.3048f},
        {"GeographicPrjWithNorthing", 500000, 9110771, 0.5, 5, 4, false, geographic, CELL_NO_SIZES, 1},
        {"UnknownPrjLeavesItToTheHeader", 559705, 4380220, 0.5, 5, 4, false, "Projection UTM\nUnits METERS\n",
         CELL_LENGTH, 1},
    };
    for (const Placement& p : cases) {
        // "bil.flt": a float grid whose header is BIL-style reads as BIL.
        for (const std::string form : {".asc", ".flt", ".bil", "bil.flt"}) {
            SCOPED_TRACE(std::string(p.name) + form);
            const std::string ending = form == "bil.flt" ? ".flt" : form;
            double latitude = 0;
            const std::string header = placedHeader(p, form == "bil.flt" ? ".bil" : form, &latitude);
            const size_t samples = size_t(p.columns) * p.rows;
            const std::string stem = std::string(p.name) + "_" + (form == "bil.flt" ? "bilflt" : form.substr(1));
            LoadedMap map;
            if (ending == ".asc") {
                std::string text = header;
                for (size_t i = 0; i < samples; ++i) text += "7 ";
                map.load(writeMap(stem, ending, text, "", p.prj));
            } else {
                const size_t bytes = samples * (form == ".flt" ? 4 : 2);
                map.load(writeMap(stem, ending, std::string(bytes, '\0'), header, p.prj));
            }
            ASSERT_EQ(map.header, 1);
            ASSERT_EQ(map.samples, 1);
            const double cellsX = p.columns - 1.0, cellsZ = p.rows - 1.0;
            switch (p.reading) {
                case CELL_LENGTH:
                    EXPECT_EQ(map.grid.hasRealWorldSizes, 1);
                    EXPECT_NEAR(map.grid.sizeX, cellsX * p.cell * p.metresPerUnit, 1e-6 * cellsX * p.cell);
                    EXPECT_NEAR(map.grid.sizeZ, cellsZ * p.cell * p.metresPerUnit, 1e-6 * cellsZ * p.cell);
                    break;
                case CELL_DEGREES_AT_CENTRE:
                    latitude = p.south + p.rows * p.cell / 2;
                    // The width is never degenerate: the whole globe is 40,000 km round.
                    EXPECT_GT(map.grid.sizeX, cellsX * p.cell * 3600 * 30.922 * 0.1);
                    [[fallthrough]];
                case CELL_DEGREES: {
                    EXPECT_EQ(map.grid.hasRealWorldSizes, 1);
                    const double arcSeconds = p.cell * 3600;
                    const double sizeX = cellsX * std::cos(latitude * M_PI / 180) * arcSeconds * 30.922;
                    EXPECT_NEAR(map.grid.sizeX, sizeX, 1e-5 * sizeX);
                    EXPECT_NEAR(map.grid.sizeZ, cellsZ * arcSeconds * 30.87, 1e-5 * cellsZ * arcSeconds * 30.87);
                    break;
                }
                case CELL_NO_SIZES:
                    EXPECT_EQ(map.grid.hasRealWorldSizes, 0);
                    EXPECT_EQ(map.grid.sizeX, 20.0f);
                    EXPECT_EQ(map.grid.sizeZ, 20.0f);
                    // The samples are still metres of elevation.
                    EXPECT_EQ(map.grid.hasRealWorldElevation, 1);
                    break;
            }
        }
    }
}

// A .prj in a Mercator projection: its metres are ground metres only on the
// equator, so the sizes take the cosine of the centre's latitude (spherical
// for Web Mercator, as GDAL and ESRI name it; ellipsoidal otherwise).
// Transverse Mercator keeps its metres.
TEST(EsriGrids, MercatorMetresBecomeGroundMetres) {
    const double pi = 3.14159265358979323846, a = 6378137.0, e = 0.0818191908426215;
    const double sphere49 = a * std::log(std::tan(pi / 4 + 49 * pi / 360));
    const double es = e * std::sin(60 * pi / 180);
    const double ellipsoid60 = a * std::log(std::tan(pi / 4 + 60 * pi / 360) * std::pow((1 - es) / (1 + es), e / 2));
    const std::string unit = "UNIT[\"metre\",1]]";
    const struct {
        const char* name;
        std::string prj;
        double centreNorthing;
        double scale;
    } cases[] = {
        {"GdalWebMercator",
         "PROJCS[\"WGS 84 / Pseudo-Mercator\",GEOGCS[\"WGS 84\"],PROJECTION[\"Mercator_1SP\"]," + unit, sphere49,
         std::cos(49 * pi / 180)},
        {"EsriWebMercator",
         "PROJCS[\"WGS_1984_Web_Mercator_Auxiliary_Sphere\",GEOGCS[\"GCS_WGS_1984\"],"
         "PROJECTION[\"Mercator_Auxiliary_Sphere\"]," + unit,
         sphere49, std::cos(49 * pi / 180)},
        {"WorldMercator", "PROJCS[\"WGS 84 / World Mercator\",GEOGCS[\"WGS 84\"],PROJECTION[\"Mercator_1SP\"]," + unit,
         ellipsoid60, 0.5},
        {"TransverseMercator",
         "PROJCS[\"UTM\",GEOGCS[\"WGS 84\"],PROJECTION[\"Transverse_Mercator\"]," + unit, 5000000, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 5 x 5 cells of 100 m whose centre row lies at the centre northing.
        std::string text = "ncols 5\nnrows 5\nxllcenter -13700000\nyllcenter " + number(c.centreNorthing - 200) +
                           "\ncellsize 100\nnodata_value -9999\n";
        for (int i = 0; i < 25; ++i) text += "7 ";
        LoadedMap map;
        map.load(writeMap(c.name, ".asc", text, "", c.prj));
        ASSERT_EQ(map.header, 1);
        EXPECT_EQ(map.grid.hasRealWorldSizes, 1);
        EXPECT_NEAR(map.grid.sizeX, 400 * c.scale, 1e-4 * 400);
        EXPECT_NEAR(map.grid.sizeZ, 400 * c.scale, 1e-4 * 400);
    }
}

// --- Companion headers ---------------------------------------------------------

TEST(CompanionHeader, MissingOrUnnameable) {
    LoadedMap noHeader;
    noHeader.load(writeTempFile("lonely.bil", std::string(8, '\0')));
    EXPECT_EQ(noHeader.header, 0);

    LoadedMap noFloatHeader;
    noFloatHeader.load(writeTempFile("lonely.flt", std::string(8, '\0')));
    EXPECT_EQ(noFloatHeader.header, 0);

    // A path of fewer than four characters has no stem to put ".hdr" after.
    const char* shortPaths[] = {"bil", "flt", "b", ""};
    for (const char* path : shortPaths) {
        SCOPED_TRACE(path);
        LoadedMap map;
        EXPECT_EQ(readBilHeader(path, &map.grid, nullptr), 0);
        EXPECT_EQ(readFloatGridHeader(path, &map.grid, nullptr), 0);
    }

    // Four characters: the companion is ".hdr" in the same folder.
    std::string folder = tempPath("");
    writeTempFile(".hdr", "nrows 1\nncols 1\nnbits 8\n");
    writeTempFile("xbil", "\x07");
    LoadedMap four;
    EXPECT_EQ(readBilHeader((folder + "xbil").c_str(), &four.grid, nullptr), 1);
    EXPECT_EQ(four.grid.width, 1u);
}

// Every prefix of a valid float grid and BIL fails without reading past its
// end: the header pass already refuses it.
TEST(CompanionHeader, EveryTruncatedDataFileIsBad) {
    const std::string fltData = f32Bytes({1, 2, 3, 4, 5, 6}, true);
    const std::string bilData("\x00\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\x06", 12);
    // A float grid's own header: NBITS would make it BIL-style, of 16-bit samples.
    writeTempFile("prefix.hdr", "ncols 3\nnrows 2\nnbits 16\nbyteorder LSBFIRST\n");
    writeTempFile("prefix_float.hdr", "ncols 3\nnrows 2\nbyteorder LSBFIRST\n");
    for (size_t n = 0; n < fltData.size(); ++n) {
        SCOPED_TRACE(n);
        LoadedMap flt;
        flt.load(writeTempFile("prefix_float.flt", fltData.substr(0, n)));
        EXPECT_EQ(flt.header, 0);
        EXPECT_EQ(flt.samples, 0);
    }
    for (size_t n = 0; n < bilData.size(); ++n) {
        SCOPED_TRACE(n);
        LoadedMap bil;
        bil.load(writeTempFile("prefix.bil", bilData.substr(0, n)));
        EXPECT_EQ(bil.header, 0);
        EXPECT_EQ(bil.samples, 0);
    }
}

TEST(CompanionHeader, EveryAllocationFailureFailsCleanly) {
    writeTempFile("alloc.prj", "PROJCS[\"UTM\",UNIT[\"Meter\",1.0]]");
    expectAllocationFailuresFailCleanly(writeMap("alloc", ".bil", std::string(4, '\x01'), "nrows 2\nncols 2\nnbits 8\nxdim 1\nydim 1\n"));
    expectAllocationFailuresFailCleanly(writeMap("alloc", ".flt", f32Bytes({1, 2, 3, 4}, true), "nrows 2\nncols 2\ncellsize 1\n"));
    expectAllocationFailuresFailCleanly(writeTempFile("alloc.asc", std::string(ASC_HEADER) + "nodata_value 0\n1 2 3\n4 5 6\n"));
}

}  // namespace
