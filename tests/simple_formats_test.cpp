// The simple raster readers: R32, Terragen, HGT and grey maps (text P2 and
// binary P5), and readPgmNumber. Maps are built in the test as bytes, written
// to temporary files and read through the two passes, as the importers do.
// Large HGT and R32 lengths use sparse files: only the length is looked at.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "elevation/readers.h"
#include "base/memory.h"
#include "map_reading.h"
#include "test_support.h"

namespace {

std::string sparseFile(const std::string& name, off_t length) {
    std::string path = writeTempFile(name, std::string());
    EXPECT_EQ(truncate(path.c_str(), length), 0);
    return path;
}

const float NAN_F = std::numeric_limits<float>::quiet_NaN();
const float INF_F = std::numeric_limits<float>::infinity();

// --- R32 ---------------------------------------------------------------------

// The side comes from the file length, which must be a whole square of
// floats. Any other length is recognised but bad: no map of shifted rows, and
// a reason that names the length and what the nearest square would need.
TEST(R32, SquareSideFromFileLength) {
    struct Case {
        const char* name;
        off_t length;
        uint32_t side;       // 0: refused by the sample pass
        const char* reason;  // after "<name>.r32: "
    } cases[] = {
        {"FourFloats", 16, 2, ""},
        {"NineFloats", 36, 3, ""},
        {"Side2048", 16777216, 2048, ""},
        {"SeventeenthByte", 17, 0, "17 bytes: not a square raster of 32-bit floats (2 x 2 needs 16)"},
        {"ThreeFloats", 12, 0, "12 bytes: not a square raster of 32-bit floats (2 x 2 needs 16)"},
        {"FiveFloats", 20, 0, "20 bytes: not a square raster of 32-bit floats (2 x 2 needs 16)"},
        {"JustShortOf2048", 16777212, 0,
         "16,777,212 bytes: not a square raster of 32-bit floats (2048 x 2048 needs 16,777,216)"},
        {"Empty", 0, 0, "0 bytes: not a square raster of 32-bit floats (1 x 1 needs 4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = sparseFile(std::string(c.name) + ".r32", c.length);
        LoadedMap m;
        m.header = readElevationHeader(path.c_str(), &m.grid);
        EXPECT_EQ(m.header, 1);
        EXPECT_EQ(m.grid.width, c.side);
        EXPECT_EQ(m.grid.height, c.side);
        EXPECT_EQ(m.grid.hasRealWorldSizes + m.grid.hasRealWorldElevation, 0);
        if (c.side == 0) {
            EXPECT_EQ(readElevationSamples(path.c_str(), &m.grid), 0);
            EXPECT_EQ(m.grid.raster->samples, nullptr) << "refused before anything is allocated";
            EXPECT_STREQ(m.grid.failureReason, (std::string(c.name) + ".r32: " + c.reason).c_str());
        } else {
            EXPECT_STREQ(m.grid.failureReason, "");
        }
    }
}

TEST(R32, RowsFlippedRangeFixedNonFiniteMissing) {
    ByteBuilder b;
    b.f32le(0.25f).f32le(0.5f).f32le(NAN_F);   // file row 0
    b.f32le(2.0f).f32le(-INF_F).f32le(0.75f);  // file row 1
    b.f32le(0.0f).f32le(1.0f).f32le(0.125f);   // file row 2
    LoadedMap m;
    m.load(writeTempFile("rows.r32", b.v));
    ASSERT_EQ(m.header, 1);
    ASSERT_EQ(m.samples, 1);
    // The first file row is the last stored row; NaN and infinities are
    // missing.
    std::vector<float> expected = {0.0f, 1.0f, 0.125f, 2.0f, NODATA_SENTINEL, 0.75f, 0.25f, 0.5f, NODATA_SENTINEL};
    EXPECT_EQ(m.stored(), expected);
    EXPECT_EQ(m.grid.raster->flipRows, 1);
    EXPECT_EQ(m.grid.raster->hasNodata, 1);
    // The range is not measured: 2.0 stays outside it (normalisation clamps).
    EXPECT_EQ(m.grid.minElevation, 0.0f);
    EXPECT_EQ(m.grid.maxElevation, 1.0f);
}

// --- Terragen ------------------------------------------------------------------

struct TerragenLayout {
    int size = -1, xpts = -1, ypts = -1;  // -1: chunk absent
    bool scal = false;
    float scalX = 0, scalY = 0, scalZ = 0;
    bool unknownChunk = false;
    bool altw = true;
    int16_t heightScale = 0, baseHeight = 0;
    std::vector<int16_t> samples;  // padded with zeros to the map's size
    long dropTail = 0;              // bytes cut from the end
};

std::vector<uint8_t> terragenBytes(const TerragenLayout& t) {
    ByteBuilder b;
    b.text("TERRAGENTERRAIN ");
    if (t.size >= 0) b.text("SIZE").u16le(uint16_t(t.size)).u16le(0);
    if (t.unknownChunk) b.text("CRAD").f32le(6370.0f);
    if (t.xpts >= 0) b.text("XPTS").u16le(uint16_t(t.xpts)).u16le(0);
    if (t.ypts >= 0) b.text("YPTS").u16le(uint16_t(t.ypts)).u16le(0);
    if (t.scal) b.text("SCAL").f32le(t.scalX).f32le(t.scalY).f32le(t.scalZ);
    if (t.altw) {
        uint32_t w = t.xpts > 0 ? uint32_t(t.xpts) : uint32_t(t.size + 1);
        uint32_t h = t.xpts > 0 ? uint32_t(t.ypts > 0 ? t.ypts : 0) : w;
        b.text("ALTW").u16le(uint16_t(t.heightScale)).u16le(uint16_t(t.baseHeight));
        for (size_t i = 0; i < size_t(w) * h; ++i) b.u16le(uint16_t(i < t.samples.size() ? t.samples[i] : 0));
        b.text("EOF ");
    }
    b.v.resize(b.v.size() - size_t(t.dropTail));
    return b.v;
}

TEST(Terragen, HeaderChunks) {
    struct Case {
        const char* name;
        TerragenLayout layout;
        int header;
        uint32_t width, height;
        uint8_t realSizes;
        float sizeX, sizeZ;
        const char* reason;  // refused: after "<name>.ter: "
    };
    auto layout = [](int size, int xpts, int ypts) {
        TerragenLayout t;
        t.size = size;
        t.xpts = xpts;
        t.ypts = ypts;
        return t;
    };
    TerragenLayout scaled = layout(256, -1, -1);
    scaled.scal = true;
    scaled.scalX = scaled.scalY = scaled.scalZ = 30.0f;
    TerragenLayout passedOver = layout(4, -1, -1);
    passedOver.unknownChunk = true;
    TerragenLayout noAltw = layout(4, -1, -1);
    noAltw.altw = false;
    TerragenLayout short1 = layout(4, -1, -1);
    short1.dropTail = 5;  // "EOF " and one byte of the last sample
    TerragenLayout noScaleNoSamples = layout(2, -1, -1);
    noScaleNoSamples.dropTail = 4 + 18;  // only the two scale values after ALTW
    Case cases[] = {
        {"SizeOnly", layout(256, -1, -1), 1, 257, 257, 0, 256 * 20.0f, 256 * 20.0f, ""},
        {"PointsWinOverSize", layout(10, 300, 200), 1, 300, 200, 0, 299 * 20.0f, 199 * 20.0f, ""},
        {"ScaleGivesRealSizes", scaled, 1, 257, 257, 1, 7680.0f, 7680.0f, ""},
        {"UnknownChunkPassedOver", passedOver, 1, 5, 5, 0, 80.0f, 80.0f, ""},
        {"XptsWithoutYptsIsEmpty", layout(-1, 5, -1), 1, 5, 0, 0, 80.0f, -20.0f, ""},
        {"NoAltwNotRecognised", noAltw, 0, 0, 0, 0, 0, 0, "no ALTW chunk before the end of the file"},
        {"EndsInsideSamples", short1, 0, 5, 5, 0, 80.0f, 80.0f,
         "the header says 5 x 5 samples but the file holds 49 bytes after it (they need 50)"},
        {"EndsAfterScaleValues", noScaleNoSamples, 0, 3, 3, 0, 40.0f, 40.0f,
         "the header says 3 x 3 samples but the file holds 0 bytes after it (they need 18)"},
    };
    for (const Case& c : cases) {
        std::string path = writeTempFile(std::string(c.name) + ".ter", terragenBytes(c.layout));
        ElevationGrid grid;
        initElevationGrid(&grid);
        EXPECT_EQ(readElevationHeader(path.c_str(), &grid), c.header) << c.name;
        EXPECT_EQ(grid.failureReason, c.header ? std::string() : std::string(c.name) + ".ter: " + c.reason);
        if (c.header || c.width) {
            EXPECT_EQ(grid.width, c.width) << c.name;
            EXPECT_EQ(grid.height, c.height) << c.name;
            EXPECT_EQ(grid.sampleCount, c.width * c.height) << c.name;
            EXPECT_EQ(grid.hasRealWorldSizes, c.realSizes) << c.name;
            EXPECT_FLOAT_EQ(grid.sizeX, c.sizeX) << c.name;
            EXPECT_FLOAT_EQ(grid.sizeZ, c.sizeZ) << c.name;
        }
        releaseElevationGrid(&grid);
    }
}

TEST(Terragen, HeightsScaledByScalAndRowsKept) {
    struct Case {
        const char* name;
        bool scal;
        float z;
        float expected[4];  // stored order
    } cases[] = {
        // 100 - 32768 * s / 65536 for s = 2, 0, -2, -7, times z when SCAL is there
        {"NoScal", false, 0.0f, {99.0f, 100.0f, 101.0f, 103.5f}},
        {"ScalZ10", true, 10.0f, {990.0f, 1000.0f, 1010.0f, 1035.0f}},
        {"ScalZQuarter", true, 0.25f, {24.75f, 25.0f, 25.25f, 25.875f}},
    };
    for (const Case& c : cases) {
        TerragenLayout t;
        t.size = 1;  // 2 x 2
        t.scal = c.scal;
        t.scalX = t.scalY = 5.0f;
        t.scalZ = c.z;
        // The height scale is a signed 16-bit value: bytes 00 80 are -32768.
        t.heightScale = int16_t(-32768);
        t.baseHeight = 100;
        t.samples = {2, 0, -2, -7};
        LoadedMap m;
        m.load(writeTempFile(std::string(c.name) + ".ter", terragenBytes(t)));
        ASSERT_EQ(m.samples, 1) << c.name;
        std::vector<float> got = m.stored();
        // The file's first row (99, 100 unscaled) stays row 0.
        EXPECT_EQ(got[0], c.expected[0]) << c.name;
        EXPECT_EQ(got[1], c.expected[1]) << c.name;
        EXPECT_EQ(got[2], c.expected[2]) << c.name;
        EXPECT_EQ(got[3], c.expected[3]) << c.name;
        EXPECT_EQ(m.grid.raster->flipRows, 0) << c.name;
        EXPECT_EQ(m.grid.minElevation, c.expected[0]) << c.name;
        EXPECT_EQ(m.grid.maxElevation, c.expected[3]) << c.name;
    }
}

// --- HGT -------------------------------------------------------------------------

// East-west size of `cells` cells of `arcSeconds` at a latitude, as the
// reader forms it: the cosine in double, rounded to float with the spacing.
float hgtWidth(double cells, float arcSeconds, double latitude) {
    return float(cells) * float(std::cos(latitude * M_PI / 180.0) * (arcSeconds * 30.922f));
}

TEST(Hgt, HeaderFromLengthAndName) {
    ASSERT_EQ(mkdir(tempPath("N45W122").c_str(), 0700) == 0 || errno == EEXIST, true);
    struct Case {
        const char* name;
        const char* file;
        off_t length;
        uint32_t side;
        uint8_t realSizes, realElevation;
        float sizeX, sizeZ;
    } cases[] = {
        {"Srtm3WithLatitude", "N45W122.hgt", 2884802, 1201, 1, 0, 78714.57f, 111132.0f},
        {"Srtm1Latitude8", "N08E012.hgt", 25934402, 3601, 1, 0, hgtWidth(3600, 1, 8), 3600 * 30.87f},
        {"Srtm1Latitude9", "N09E012.hgt", 25934402, 3601, 1, 0, hgtWidth(3600, 1, 9), 3600 * 30.87f},
        {"NoDigitsElevationOnly", "tile.hgt", 8, 2, 0, 1, 20.0f, 20.0f},
        // Another side with a tile name still spans one degree.
        {"OtherSideOneDegree", "N45W122.hgt", 8, 2, 1, 0, hgtWidth(1, 3600, 45), 3600 * 30.87f},
        {"OneDegreeOf2401", "N45W122.hgt", 2 * 2401 * 2401, 2401, 1, 0, hgtWidth(2400, 1.5f, 45), 2400 * 1.5f * 30.87f},
        // NASA's download names: the tile name starts the base name.
        {"NasaSrtm3", "S16E166.SRTMGL3.hgt", 2884802, 1201, 1, 0, hgtWidth(1200, 3, 16), 1200 * 3 * 30.87f},
        {"NasaSrtm1", "N45W122.SRTMGL1.hgt", 25934402, 3601, 1, 0, hgtWidth(3600, 1, 45), 3600 * 30.87f},
        {"NasaLowerCase", "s16e166.srtmgl3.hgt", 2884802, 1201, 1, 0, hgtWidth(1200, 3, 16), 1200 * 3 * 30.87f},
        {"LowerCaseTile", "s16e166.hgt", 2884802, 1201, 1, 0, hgtWidth(1200, 3, 16), 1200 * 3 * 30.87f},
        {"NasaOtherSide", "N45W122.SRTMGL1.hgt", 8, 2, 1, 0, hgtWidth(1, 3600, 45), 3600 * 30.87f},
        // The tile name wherever users' tools leave it.
        {"BrowsersSecondCopy", "S16E166 (1).hgt", 2884802, 1201, 1, 0, hgtWidth(1200, 3, 16), 1200 * 3 * 30.87f},
        {"NorthernSecondCopy", "N45W122 (1).hgt", 2884802, 1201, 1, 0, 78714.57f, 111132.0f},
        {"CopyOf", "Copy of S16E166.hgt", 2884802, 1201, 1, 0, hgtWidth(1200, 3, 16), 1200 * 3 * 30.87f},
        {"EndingTwice", "S16E166.hgt.hgt", 2884802, 1201, 1, 0, hgtWidth(1200, 3, 16), 1200 * 3 * 30.87f},
        {"NasaDem", "NASADEM_HGT_s16e166.hgt", 2884802, 1201, 1, 0, hgtWidth(1200, 3, 16), 1200 * 3 * 30.87f},
        {"PastANameBeyond90", "N95W122_N45W122.hgt", 8, 2, 1, 0, hgtWidth(1, 3600, 45), 3600 * 30.87f},
        // Not tile names: no sizes, the elevations kept.
        {"DigitsWithoutHemisphere", "45W122.hgt", 8, 2, 0, 1, 20.0f, 20.0f},
        {"DatedName", "heightmap-2019-05.hgt", 8, 2, 0, 1, 20.0f, 20.0f},
        {"NoLatitudeBeyond90", "N95W122.SRTMGL1.hgt", 8, 2, 0, 1, 20.0f, 20.0f},
        {"TwoLongitudeDigits", "N45W12.SRTMGL1.hgt", 8, 2, 0, 1, 20.0f, 20.0f},
        {"TileNameOnTheFolderOnly", "N45W122/elevation.hgt", 8, 2, 0, 1, 20.0f, 20.0f},
    };
    for (const Case& c : cases) {
        std::string dir = tempPath("");
        std::string path = sparseFile(c.file, c.length);
        // Use the name relative to the folder so a short path can be tried.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        ElevationGrid grid;
        initElevationGrid(&grid);
        EXPECT_EQ(readElevationHeader(c.file, &grid), 1) << c.name;
        EXPECT_EQ(grid.width, c.side) << c.name;
        EXPECT_EQ(grid.height, c.side) << c.name;
        EXPECT_EQ(grid.hasRealWorldSizes, c.realSizes) << c.name;
        EXPECT_EQ(grid.hasRealWorldElevation, c.realElevation) << c.name;
        EXPECT_NEAR(grid.sizeX, c.sizeX, std::fabs(c.sizeX) * 1e-6) << c.name;
        EXPECT_NEAR(grid.sizeZ, c.sizeZ, c.sizeZ * 1e-6) << c.name;
        EXPECT_EQ(grid.raster->sampleBits, 16u) << c.name;
        EXPECT_EQ(grid.raster->nodataValue, -32768) << c.name;
        releaseElevationGrid(&grid);
    }
}

// A download cut short (or with a byte too many) is a bad file that says what
// a whole tile would need; it never imports as rows shifted a little more
// each. Every prefix of a small tile is either a whole square tile or refused.
TEST(Hgt, TruncatedTilesAreBadFiles) {
    struct Case {
        const char* name;
        off_t length;
        const char* reason;  // after "N22W160.hgt: "
    } cases[] = {
        {"CutShort", 2883200, "2,883,200 bytes: not a square tile of 16-bit samples (1201 x 1201 needs 2,884,802)"},
        {"OneByteTooMany", 2884803,
         "2,884,803 bytes: not a square tile of 16-bit samples (1201 x 1201 needs 2,884,802)"},
        {"OddLength", 25934401, "25,934,401 bytes: not a square tile of 16-bit samples (3601 x 3601 needs 25,934,402)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = sparseFile("N22W160.hgt", c.length);
        LoadedMap m;
        m.load(path);
        EXPECT_EQ(m.header, 1) << "recognised by its ending";
        EXPECT_EQ(m.samples, 0);
        EXPECT_EQ(m.grid.raster->samples, nullptr);
        EXPECT_STREQ(m.grid.failureReason, (std::string("N22W160.hgt: ") + c.reason).c_str());
    }

    ByteBuilder tile;
    for (int i = 0; i < 9; ++i) tile.u16be(uint16_t(100 + i));
    for (size_t n = 0; n <= tile.v.size(); ++n) {
        SCOPED_TRACE(n);
        LoadedMap m;
        m.load(writeTempFile("N10E010.hgt", std::vector<uint8_t>(tile.v.begin(), tile.v.begin() + n)));
        EXPECT_EQ(m.header, 1);
        const bool square = n == 2 || n == 8 || n == 18;
        EXPECT_EQ(m.samples, square ? 1 : 0);
        EXPECT_EQ(size_t(m.grid.sampleCount) * 2, square ? n : 0);
        EXPECT_EQ(m.grid.failureReason[0] == '\0', square);
    }
}

TEST(Hgt, ShortPathsHaveNoLatitude) {
    // Fewer than ten characters: the digit positions would lie before the
    // start of the path.
    ASSERT_EQ(chdir(tempPath("").c_str()), 0);
    for (const char* file : {"12345.hgt", "1.hgt", "45W12.hgt"}) {
        sparseFile(file, 8);
        ElevationGrid grid;
        initElevationGrid(&grid);
        EXPECT_EQ(readElevationHeader(file, &grid), 1) << file;
        EXPECT_EQ(grid.hasRealWorldSizes, 0) << file;
        EXPECT_EQ(grid.hasRealWorldElevation, 1) << file;
        releaseElevationGrid(&grid);
    }
}

TEST(Hgt, SamplesBigEndianFlippedWithVoids) {
    ByteBuilder b;
    b.u16be(0x0102).u16be(0x8000).u16be(0xFFFE).u16be(7);  // 258, void, -2, 7
    LoadedMap m;
    m.load(writeTempFile("N45W122.hgt", b.v));
    ASSERT_EQ(m.samples, 1);
    std::vector<float> expected = {-2.0f, 7.0f, 258.0f, NODATA_SENTINEL};
    EXPECT_EQ(m.stored(), expected);
    EXPECT_EQ(m.grid.raster->hasNodata, 1);
    EXPECT_EQ(m.grid.minElevation, -2.0f);
    EXPECT_EQ(m.grid.maxElevation, 258.0f);
}

// --- Grey maps ---------------------------------------------------------------------

TEST(Pgm, ReadPgmNumber) {
    // 64 characters: cut to 63, the last digit is lost.
    const std::string longDigits = std::string(62, '0') + "12";
    struct Case {
        const char* name;
        std::string text;
        int ok;
        int value;
        int nextByte;  // what follows the number (-1: end)
    } cases[] = {
        {"Plain", "42 x", 1, 42, 'x'},
        {"LeadingBlanksAndLineEnds", " \t\r\n 7\n", 1, 7, -1},
        {"CommentFirst", "# a comment\n13 ", 1, 13, -1},
        {"CommentAfterBlank", "  #c 1 2\r\n5\t", 1, 5, -1},
        {"HashInsideNumberIsPartOfIt", "12#x 9", 1, 12, '9'},
        {"NotDigitsGiveZero", "abc 9", 1, 0, '9'},
        {"Signed", "-3 +5", 1, -3, '+'},
        {"EndsAtEndOfFile", "17", 1, 17, -1},
        {"OneBlankConsumed", "255\n\x01", 1, 255, 1},
        {"SaturatesBeyondInt", "99999999999 1", 1, INT_MAX, '1'},
        {"LongerThan63IsCut", longDigits + " 4", 1, 1, '4'},
        {"EmptyText", "", 0, 0, -1},
        {"BlanksOnly", "  \n\t", 0, 0, -1},
        {"CommentToTheEnd", "# no number", 0, 0, -1},
    };
    for (const Case& c : cases) {
        ByteStream* s = allocArray<ByteStream>(1);
        streamFromMemory(s, c.text.data(), c.text.size());
        int ok = -1;
        int value = readPgmNumber(s, &ok);
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
        EXPECT_EQ(nextByte(s), c.nextByte) << c.name;
        releaseMemory(s);
    }
}

TEST(Pgm, PlainAndBinaryVariants) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        float maxElevation;
        std::vector<float> expected;  // stored order: file row 0 is stored last
    };
    ByteBuilder plain, binary8, binary16, otherMagic;
    plain.text("P2 # written by hand\n3 2\n255 1 2 3\n4 5 6");
    binary8.text("P5\n# comment\n3 2\n255\n").u8(1).u8(2).u8(3).u8(4).u8(5).u8(200);
    binary16.text("P5 3 2 1000 ").u16be(1).u16be(256).u16be(999).u16be(4).u16be(5).u16be(1000);
    // Only P5 is binary: any other magic number is read as text.
    otherMagic.text("P6\n1 1\n9\n8");
    Case cases[] = {
        {"PlainText", plain.v, 255.0f, {4, 5, 6, 1, 2, 3}},
        {"Binary8Bit", binary8.v, 255.0f, {4, 5, 200, 1, 2, 3}},
        {"Binary16BitBigEndian", binary16.v, 1000.0f, {4, 5, 1000, 1, 256, 999}},
        {"OtherMagicIsText", otherMagic.v, 9.0f, {8}},
    };
    for (const Case& c : cases) {
        LoadedMap m;
        m.load(writeTempFile(std::string(c.name) + ".pgm", c.bytes));
        ASSERT_EQ(m.header, 1) << c.name;
        ASSERT_EQ(m.samples, 1) << c.name;
        EXPECT_EQ(m.stored(), c.expected) << c.name;
        EXPECT_EQ(m.grid.minElevation, 0.0f) << c.name;
        EXPECT_EQ(m.grid.maxElevation, c.maxElevation) << c.name;
        EXPECT_EQ(m.grid.raster->flipRows, 1) << c.name;
        EXPECT_EQ(m.grid.raster->hasNodata, 0) << c.name;
    }
}

TEST(Pgm, RefusedFiles) {
    struct Case {
        const char* name;
        std::string text;
        int header;          // the sample pass fails whenever the header passes
        const char* reason;  // after "<name>.pgm: "
    } cases[] = {
        {"NoHeight", "P2 3", 0, "the file ends before the width and height"},
        {"MagicOnly", "P2", 0, "the file ends before the width and height"},
        // Too short for two bytes a sample: refused before any allocation.
        {"PlainTooShortForItsSamples", "P2 2 2 9 1 2 3", 0,
         "the header says 2 x 2 samples but the file holds 7 bytes after it (they need at least 8)"},
        {"PlainWithoutMaximum", "P2 2 2 ", 0,
         "the header says 2 x 2 samples but the file holds 0 bytes after it (they need at least 8)"},
        // Long enough by that measure, but blanks where the last sample should be.
        {"PlainEndsBeforeLastSample", "P2 2 2 9 1 2 3   ", 1, "the text ends after 3 of 2 x 2 samples"},
        {"BinaryShort", std::string("P5 2 2 255 \x01\x02\x03", 14), 0,
         "the header says 2 x 2 samples but the file holds 3 bytes after it (they need 4)"},
        {"BinaryMaximumZero", std::string("P5 1 1 0 \x01", 10), 0,
         "maximum grey value 0: a binary grey map needs 1 to 65535"},
        {"BinaryMaximumTooLarge", std::string("P5 1 1 65536 \x01\x02", 15), 0,
         "maximum grey value 65536: a binary grey map needs 1 to 65535"},
        {"BinaryWithoutMaximum", "P5 1 1", 0, "the file ends before the maximum grey value"},
    };
    for (const Case& c : cases) {
        LoadedMap m;
        m.load(writeTempFile(std::string(c.name) + ".pgm", c.text));
        EXPECT_EQ(m.header, c.header) << c.name;
        EXPECT_EQ(m.samples, 0) << c.name;
        EXPECT_STREQ(m.grid.failureReason, (std::string(c.name) + ".pgm: " + c.reason).c_str());
    }
}

}  // namespace
