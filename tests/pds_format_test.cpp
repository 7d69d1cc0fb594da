// PDS images: the label read as KEY = VALUE statements (comments, quoted
// texts over several lines, units, only END ending the label), the raster's
// position, real and integer sample types with scaling and missing constants,
// and files that end early. Each image is written by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "elevation/formats.h"
#include "base/memory.h"
#include "map_reading.h"
#include "test_support.h"

namespace {

// Builds small PDS images byte by byte, writes them to temporary files and reads them back in the
// reader's two passes. The label tests call readElevationHeader alone and look at the grid it
// fills; the sample tests go through LoadedMap::load, which also runs the sample pass and keeps a
// result for each. The byte-order helpers turn bit patterns into raster bytes, and image() puts
// them behind a label of fixed length, so a sample case only supplies its statements and its
// raster. Missing samples are expected as the sentinel below, whatever constant the image used.
const float MISSING = NODATA_SENTINEL;

// Writes the lowest bytes of the value, highest of them first; the cast drops the rest. So 0xFFFE
// in 2 bytes is FF FE, a 16-bit -2. The width must be 1 to 4, because a shift by 32 or more is
// undefined for this type.
std::string bigEndian(uint32_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i));
    return out;
}

// The same bytes with the lowest first: 70000 is 0x11170 and becomes 70 11 01 00.
std::string littleEndian(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

// Copies the representation instead of converting the number, so 1.0 gives 0x3F800000 and NaN and
// infinity can be put in a raster too.
uint32_t bitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// The label, blanks up to byte 256 and the raster there (^IMAGE = 257 <BYTES>).
std::string image(const std::string& statements, const std::string& raster) {
    // PDS positions count from 1, so byte 257 is offset 256. The fixed statements take 50 bytes,
    // which leaves 206 for those of the case.
    std::string label = "PDS_VERSION_ID = PDS3\r\n^IMAGE = 257 <BYTES>\r\n" + statements + "END\r\n";
    // Resizing would also cut a longer label, losing END and the statements before it, so a case
    // has to stay within the 206 bytes.
    label.resize(256, ' ');
    return label + raster;
}

// Record positions count from 1 as well: record 3 of 2880 bytes starts at 2 * 2880 = 5760. Record
// 100000 of 100000 bytes lies near 10^10, beyond 32 bits, and is refused, as are 70000 x 70000
// samples. A number too large for its field leaves the earlier value standing, so LINES stays 2.
TEST(PdsLabel, Statements) {
    struct Case {
        const char* name;
        std::string file;
        int header;
        uint32_t width, height, dataOffset;
        float valueOffset;
    } cases[] = {
        {"LowerCaseLabel", "pds_version_id = pds3\nlines = 2\nline_samples = 3\nend\n", 1, 3, 2, 0, 0},
        {"FirstLineWithoutVersion", "LINES = 2\nPDS_VERSION_ID = PDS3\nLINE_SAMPLES = 3\nEND\n", 0, 0, 0, 0, 0},
        {"ImageInRecords", "PDS_VERSION_ID = PDS3\nRECORD_BYTES = 2880\n^IMAGE = 3\nLINES = 1\nLINE_SAMPLES = 1\nEND\n", 1,
         1, 1, 5760, 0},
        {"ImageInBytes", "PDS_VERSION_ID = PDS3\n^IMAGE = 2049 <BYTES>\nLINES = 1\nLINE_SAMPLES = 1\nEND\n", 1, 1, 1, 2048,
         0},
        {"ImageNamingAFile", "PDS_VERSION_ID = PDS3\nRECORD_BYTES = 100\n^IMAGE = \"MAP.IMG\"\nLINES = 1\nLINE_SAMPLES = 1\nEND\n",
         1, 1, 1, 0, 0},
        {"ImageRecordZero", "PDS_VERSION_ID = PDS3\nRECORD_BYTES = 100\n^IMAGE = 0\nLINES = 1\nLINE_SAMPLES = 1\nEND\n", 0, 1,
         1, 0, 0},
        {"OffsetBeyond32Bits", "PDS_VERSION_ID = PDS3\nRECORD_BYTES = 100000\n^IMAGE = 100000\nLINES = 1\nLINE_SAMPLES = 1\nEND\n",
         0, 1, 1, 0, 0},
        {"CommentAfterValue", "PDS_VERSION_ID = PDS3\nLINES = 1440 /* rows */\nLINE_SAMPLES = 2 /* columns */\nEND\n", 1, 2,
         1440, 0, 0},
        {"CommentLines", "PDS_VERSION_ID = PDS3\n/* LINES = 9 */\nLINES = 4\n/* a note\nLINE_SAMPLES = 9\n*/\nLINE_SAMPLES = 5\nEND\n",
         1, 5, 4, 0, 0},
        {"QuotedTextOverLines",
         "PDS_VERSION_ID = PDS3\nLINES = 4\nDESCRIPTION = \"rows\nLINES = 9\nEND\n  of it\"\nLINE_SAMPLES = 5\nEND\n", 1, 5, 4, 0,
         0},
        {"KeysAreWholeWords", "PDS_VERSION_ID = PDS3\nLINES = 2\nLINE_SAMPLES = 2\nLINE_PROJECTION_OFFSET = 2880.5\nEND\n", 1,
         2, 2, 0, 0},
        {"OffsetStatement", "PDS_VERSION_ID = PDS3\nLINES = 2\nLINE_SAMPLES = 2\nOFFSET = -5.5\nEND\n", 1, 2, 2, 0, -5.5f},
        {"OnlyEndEndsTheLabel",
         "PDS_VERSION_ID = PDS3\nEND_GROUP = A\nEND_OBJECT = IMAGE\nNOTE = APPENDIX\nLINES = 2\nLINE_SAMPLES = 3\nEND\n", 1, 3, 2,
         0, 0},
        {"NothingAfterEnd", "PDS_VERSION_ID = PDS3\nLINES = 2\nLINE_SAMPLES = 3\nEND\nLINES = 9\n", 1, 3, 2, 0, 0},
        {"NoBlanksAroundEquals", "PDS_VERSION_ID = PDS3\nLINES=2\nLINE_SAMPLES=3\nEND\n", 1, 3, 2, 0, 0},
        {"DimensionsOverflow", "PDS_VERSION_ID = PDS3\nLINES = 70000\nLINE_SAMPLES = 70000\nEND\n", 0, 0, 0, 0, 0},
        {"CountTooLargeForItsField", "PDS_VERSION_ID = PDS3\nLINES = 2\nLINE_SAMPLES = 3\nLINES = 99999999999999999999\nEND\n", 1, 3,
         2, 0, 0},
        {"ValueMissing", "PDS_VERSION_ID = PDS3\nLINES =\nLINE_SAMPLES = 3\nEND\n", 1, 3, 0, 0, 0},
        {"VaxReals", "PDS_VERSION_ID = PDS3\nLINES = 1\nLINE_SAMPLES = 1\nSAMPLE_TYPE = VAX_REAL\nEND\n", 0, 1, 1, 0, 0},
        {"DoubleReals",
         "PDS_VERSION_ID = PDS3\nLINES = 1\nLINE_SAMPLES = 1\nSAMPLE_TYPE = IEEE_REAL\nSAMPLE_BITS = 64\nEND\n", 0, 1, 1, 0, 0},
        {"TwelveBitIntegers",
         "PDS_VERSION_ID = PDS3\nLINES = 1\nLINE_SAMPLES = 1\nSAMPLE_TYPE = MSB_INTEGER\nSAMPLE_BITS = 12\nEND\n", 0, 1, 1, 0, 0},
        {"IntegersWithoutWidth", "PDS_VERSION_ID = PDS3\nLINES = 1\nLINE_SAMPLES = 1\nSAMPLE_TYPE = LSB_INTEGER\nEND\n", 0, 1,
         1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedMap map;
        // Room after the label for the largest raster of the table.
        const std::string room(12000, '\0');
        // The label pass also refuses a file too short for its raster. The largest accepted one
        // here is 1440 lines of 2 four-byte samples, 11520 bytes, which the 12000 zero bytes
        // cover.
        map.header = readElevationHeader(writeTempFile(std::string(c.name) + ".img", c.file + room).c_str(), &map.grid);
        EXPECT_EQ(map.header, c.header);
        // After a refusal the grid's fields are not compared, so the numbers in the rows with
        // header 0 have no effect.
        if (!c.header) continue;
        EXPECT_EQ(map.grid.width, c.width);
        EXPECT_EQ(map.grid.height, c.height);
        EXPECT_EQ(map.grid.raster->dataOffset, c.dataOffset);
        EXPECT_EQ(map.grid.raster->valueOffset, c.valueOffset);
        // No row of the table sets SCALING_FACTOR, so the scale has to keep its neutral value.
        EXPECT_EQ(map.grid.raster->valueScale, 1.0f);
    }
}

// The size spans the distance from the first sample to the last, one step less than the count:
// 5759 * 463 = 2666417 metres for 5760 samples. Kilometres are converted to metres. A scale
// without a usable number or unit does not fail the label; the sizes stay at 20 and are not marked
// as real.
TEST(PdsLabel, MapScale) {
    struct Case {
        const char* name;
        const char* statement;
        uint8_t realWorld;
        float sizeX, sizeZ;
    } cases[] = {
        {"MetresPerPixel", "MAP_SCALE = 463.0 <METERS/PIXEL>\n", 1, 5759 * 463.0f, 2879 * 463.0f},
        {"KilometresPerPixel", "MAP_SCALE = 0.463 <KM/PIXEL>\n", 1, 5759 * 463.0f, 2879 * 463.0f},
        {"NoUnit", "MAP_SCALE = 463.0\n", 0, 20, 20},
        {"OtherUnit", "MAP_SCALE = 463.0 <PIXEL/DEGREE>\n", 0, 20, 20},
        {"NotANumber", "MAP_SCALE = \"N/A\" <METERS/PIXEL>\n", 0, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedMap map;
        std::string file = std::string("PDS_VERSION_ID = PDS3\nLINES = 2880\nLINE_SAMPLES = 5760\n") + c.statement + "END\n";
        const std::string path = writeTempFile(std::string(c.name) + ".img", file);
        // Long enough for its 5760 x 2880 floats, without writing them: the
        // file is extended with a hole.
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(file.size() + 5760 * 2880 * 4)), 0);
        // Read only after the file has been extended, since the label pass would refuse it without
        // room for the 66355200 bytes of samples.
        map.header = readElevationHeader(path.c_str(), &map.grid);
        ASSERT_EQ(map.header, 1);
        EXPECT_EQ(map.grid.hasRealWorldSizes, c.realWorld);
        // Allows for rounding, as 0.463 kilometres times 1000 need not be exactly 463 in floating
        // point.
        EXPECT_FLOAT_EQ(map.grid.sizeX, c.sizeX);
        EXPECT_FLOAT_EQ(map.grid.sizeZ, c.sizeZ);
    }
}

// Lines are stored last one first: the file's 1, 2 / 3, 4 is expected as 3, 4, 1, 2. The missing
// constant is compared with the raw sample before scaling: with a factor of 2, raw -32768 is
// missing, 5 becomes 10 and -2 becomes -4. The factor comes before the offset, so 2 * 0.5 + 100 =
// 101.
TEST(PdsSamples, TypesScalingAndMissingValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A single line keeps the order of the file, so these cases do not depend on the reversal of
    // lines.
    const std::string twoByOne = "LINES = 1\nLINE_SAMPLES = 2\n";
    struct Case {
        const char* name;
        std::string statements;
        std::string raster;
        int samples;
        std::vector<float> stored;
    } cases[] = {
        {"RealsMostSignificantFirst", "LINES = 2\nLINE_SAMPLES = 2\nSAMPLE_TYPE = IEEE_REAL\n",
         bigEndian(bitsOf(1), 4) + bigEndian(bitsOf(2), 4) + bigEndian(bitsOf(3), 4) + bigEndian(bitsOf(4), 4), 1,
         {3, 4, 1, 2}},
        {"NoSampleTypeIsMostSignificantFirst", twoByOne, bigEndian(bitsOf(1.5f), 4) + bigEndian(bitsOf(-2), 4), 1,
         {1.5f, -2}},
        {"PcRealLeastSignificantFirst", twoByOne + "SAMPLE_TYPE = PC_REAL\nSAMPLE_BITS = 32\n",
         littleEndian(bitsOf(1.5f), 4) + littleEndian(bitsOf(-2), 4), 1, {1.5f, -2}},
        {"MissingConstantBits", twoByOne + "SAMPLE_TYPE = PC_REAL\nMISSING_CONSTANT = 16#FF7FFFFB#\n",
         littleEndian(0xFF7FFFFB, 4) + littleEndian(bitsOf(7), 4), 1, {MISSING, 7}},
        // Without a constant in PDS notation no real counts as missing.
        {"DecimalMissingConstantForReals", twoByOne + "MISSING_CONSTANT = -9999\n",
         bigEndian(bitsOf(-9999), 4) + bigEndian(bitsOf(7), 4), 1, {-9999, 7}},
        {"NonFiniteRawIsMissing", twoByOne, bigEndian(bitsOf(nan), 4) + bigEndian(bitsOf(INFINITY), 4), 1,
         {MISSING, MISSING}},
        {"ScalingThenOffset", twoByOne + "SCALING_FACTOR = 0.5\nOFFSET = 100\n",
         bigEndian(bitsOf(2), 4) + bigEndian(bitsOf(4), 4), 1, {101, 102}},
        {"MsbInteger16", "LINES = 1\nLINE_SAMPLES = 3\nSAMPLE_TYPE = MSB_INTEGER\nSAMPLE_BITS = 16\nMISSING_CONSTANT = -32768\n"
                         "SCALING_FACTOR = 2\n",
         bigEndian(0x8000, 2) + bigEndian(5, 2) + bigEndian(0xFFFE, 2), 1, {MISSING, 10, -4}},
        {"LsbInteger32", twoByOne + "SAMPLE_TYPE = LSB_INTEGER\nSAMPLE_BITS = 32\n",
         littleEndian(0xFFFFFFFE, 4) + littleEndian(70000, 4), 1, {-2, 70000}},
        {"UnsignedInteger8", twoByOne + "SAMPLE_TYPE = UNSIGNED_INTEGER\nSAMPLE_BITS = 8\n", "\xFF\x01", 1, {255, 1}},
        {"MsbUnsignedInteger16", twoByOne + "SAMPLE_TYPE = MSB_UNSIGNED_INTEGER\nSAMPLE_BITS = 16\n",
         bigEndian(0xFFFF, 2) + bigEndian(2, 2), 1, {65535, 2}},
        {"LsbUnsignedInteger32", twoByOne + "SAMPLE_TYPE = LSB_UNSIGNED_INTEGER\nSAMPLE_BITS = 32\nMISSING_CONSTANT = 0\n",
         littleEndian(0xFFFFFFFF, 4) + littleEndian(0, 4), 1, {4294967295.0f, MISSING}},
        // Bits in PDS notation are those of the sample's own width.
        {"HexMissingForSigned16", twoByOne + "SAMPLE_TYPE = LSB_INTEGER\nSAMPLE_BITS = 16\nMISSING_CONSTANT = 16#8000#\n",
         littleEndian(0x8000, 2) + littleEndian(3, 2), 1, {MISSING, 3}},
        // Integers without a constant keep the missing value every integer
        // format starts from.
        {"IntegerDefaultMissingValue", twoByOne + "SAMPLE_TYPE = MSB_INTEGER\nSAMPLE_BITS = 16\n",
         bigEndian(static_cast<uint16_t>(-9999), 2) + bigEndian(3, 2), 1, {MISSING, 3}},
        // Too short for its raster: refused by the label pass.
        {"FileShorterThanItsSamples", twoByOne, bigEndian(bitsOf(1), 4) + "\x3F\x80", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedMap map;
        map.load(writeTempFile(std::string(c.name) + ".img", image(c.statements, c.raster)));
        // The label pass is held to the same result as the sample pass, so the case that is too
        // short must already fail here; its 6 bytes cannot hold two reals.
        ASSERT_EQ(map.header, c.samples);
        EXPECT_EQ(map.samples, c.samples);
        if (!c.samples) continue;
        // Compared exactly, sentinel included; a refused file has no samples to compare.
        EXPECT_EQ(map.stored(), c.stored);
    }
}

// The range is taken after scaling and without missing samples: raw 4 and 2 give 102 and 101. The
// missing bits read as a real near -3.4e38, which would become the minimum if it were counted.
TEST(PdsSamples, RangeInScaledUnits) {
    LoadedMap map;
    map.load(writeTempFile("range.img", image("LINES = 1\nLINE_SAMPLES = 3\nSCALING_FACTOR = 0.5\nOFFSET = 100\n"
                                              "MISSING_CONSTANT = 16#FF7FFFFB#\n",
                                              bigEndian(bitsOf(4), 4) + bigEndian(0xFF7FFFFB, 4) + bigEndian(bitsOf(2), 4))));
    ASSERT_EQ(map.samples, 1);
    EXPECT_EQ(map.grid.minElevation, 101.0f);
    EXPECT_EQ(map.grid.maxElevation, 102.0f);
    EXPECT_EQ(map.grid.raster->hasNodata, 1);
}

// No prefix of a valid image reads as a whole map.
TEST(PdsSamples, EveryPrefixFails) {
    // The image is 256 bytes of label and 16 of raster, 272 in all. The loop below cuts it at each
    // length from 0 to 271, so in the statements, in the blanks after END and inside the samples.
    const std::string whole = image("LINES = 2\nLINE_SAMPLES = 2\nSAMPLE_TYPE = PC_REAL\n", std::string(16, '\x01'));
    {
        // The uncut image has to read first; otherwise the failures below could come from the
        // image and not from the cut.
        LoadedMap map;
        map.load(writeTempFile("whole.img", whole));
        ASSERT_EQ(map.samples, 1);
    }
    for (size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        LoadedMap map;
        map.load(writeTempFile("prefix.img", whole.substr(0, n)));
        // Either pass may be the one to refuse; what must not happen is that both succeed.
        EXPECT_FALSE(map.header && map.samples);
    }
}

TEST(PdsSamples, EveryAllocationFailureFailsCleanly) {
    // The image is built and written while the arguments are evaluated, before the helper starts,
    // so the test's own strings are finished by the time allocations are made to fail.
    expectAllocationFailuresFailCleanly(
        writeTempFile("alloc.img", image("LINES = 1\nLINE_SAMPLES = 2\n", bigEndian(bitsOf(1), 4) + bigEndian(bitsOf(2), 4))));
}

}  // namespace
