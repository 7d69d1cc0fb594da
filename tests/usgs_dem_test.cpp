// USGS DEM: the number readers of its text (blank-delimited reals with
// Fortran exponents and glued voids, %d integers, fixed-width fields), the
// placement of profiles that start at different heights, voids, the range's
// whole-number parts, real-world sizes by ground unit, and files refused.
// Each DEM is a type A record and a few profiles written by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "elevation/readers.h"
#include "base/memory.h"
#include "map_reading.h"
#include "test_support.h"

namespace {

// Stored rows are compared with EXPECT_EQ on whole vectors, so this has to be a value that equals
// itself; a NaN would fail every void case.
const float MISSING = NODATA_SENTINEL;

// One column of the map. The count goes into the profile's header as given and is not derived from
// the text, so a case must keep it equal to the number of elevations it writes.
struct Profile {
    double startY;
    int count;
    std::string elevations;  // as written in the file
};

// The defaults describe a readable file in metres with 30 by 30 spacing, so a case sets only what
// it tests and its profiles.
struct DemLayout {
    int groundUnit = 2;
    std::string resolution = "        30.0        30.0         1.0";  // three 12-character fields
    std::string latitude = "-84.5 45.0";                                // two reals at byte 110
    // Zero cannot be the default marker, because a file that declares no columns is itself a case
    // under test.
    int columns = -1;                                                    // -1: one per profile
    std::vector<Profile> profiles;
};

// Overwrites as many characters as it writes, so the record keeps its length and later offsets
// stay true. The text must end inside the record, or the string would grow.
void place(std::string& record, size_t offset, const std::string& text) { record.replace(offset, text.size(), text); }

// Builds the whole file as text: a blank-filled record of 1024 bytes with fields at fixed offsets,
// then the profiles one after another, in the order given.
std::string demFile(const DemLayout& layout) {
    std::string a(1024, ' ');
    place(a, 0, "TEST QUADRANGLE");
    place(a, 110, layout.latitude);
    char unit[16];
    std::snprintf(unit, sizeof unit, "%5d", layout.groundUnit);
    place(a, 529, unit);
    place(a, 816, layout.resolution);
    char dims[32];
    std::snprintf(dims, sizeof dims, "%6d%6d", 1, layout.columns < 0 ? static_cast<int>(layout.profiles.size()) : layout.columns);
    place(a, 853, dims);
    std::string text = a;
    int column = 1;
    for (const Profile& p : layout.profiles) {
        char head[200];
        // Four 6-character integers and five 24-character reals make 144 characters, which fit the
        // buffer. The column number counts up from 1, and the start height is the second real.
        std::snprintf(head, sizeof head, "%6d%6d%6d%6d%24.15E%24.15E%24.15E%24.15E%24.15E", 1, column++, p.count, 1, 0.0,
                      p.startY, 0.0, 0.0, 0.0);
        // Without the blank, the first elevation would be glued to the exponent of the last header
        // real: "E+00" and "12" would read as "E+0012".
        text += head + std::string(" ") + p.elevations + "\n";
    }
    return text;
}

std::unique_ptr<ByteStream> memoryStream(const std::string& text) {
    std::unique_ptr<ByteStream> s(new ByteStream);
    streamFromMemory(s.get(), text.data(), text.size());
    return s;
}

TEST(DemNumbers, Reals) {
    // A sign after a digit starts a new number, while a sign right after the exponent letter
    // belongs to it: "1.5D-01-2.5E-1" splits into 0.15 and -0.25. An empty list means that the
    // very first read must fail, as for the 70 digits.
    struct Case {
        const char* name;
        std::string text;
        std::vector<double> values;  // read in turn; the next read then fails
    } cases[] = {
        {"BlanksAndLineEnds", "  12.5 \r\n-3\n", {12.5, -3}},
        {"FortranExponent", "0.1234D+04 ", {1234}},
        {"GluedVoids", "-32767-32767 5", {-32767, -32767, 5}},
        {"ExponentSignStaysInTheNumber", "1.5D-01-2.5E-1 7", {0.15, -0.25, 7}},
        {"ExclamationMarksSkipped", "!!12!3 4!", {123, 4}},
        {"NoDigitsReadsZero", "abc 5", {0, 5}},
        {"NumberAtEndOfFile", "42", {42}},
        {"Empty", "  \r\n ", {}},
        {"TooLong", std::string(70, '1') + " 5", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = memoryStream(c.text);
        for (double expected : c.values) {
            // No case expects -1, so a read that reports success without storing a value is
            // caught.
            double value = -1;
            ASSERT_EQ(readDemReal(s.get(), &value), 1);
            EXPECT_DOUBLE_EQ(value, expected);
        }
        double value = -1;
        // One read more than the expected values must fail, which proves that the text was split
        // into exactly that many numbers.
        EXPECT_EQ(readDemReal(s.get(), &value), 0);
    }
}

TEST(DemNumbers, IntegersAndFields) {
    // In "42x7" the x ends the first number and also blocks the next read, so 7 is never reached.
    // 99999999999 exceeds the largest int32_t, 2147483647, and is refused instead of wrapped.
    struct IntCase {
        const char* name;
        std::string text;
        std::vector<int32_t> values;
    } ints[] = {
        {"Blanks", "     1    17\n", {1, 17}},
        {"Signs", "-7 +8", {-7, 8}},
        {"StopsAtOtherCharacters", "42x7", {42}},
        {"GluedNegative", "1-32767", {1, -32767}},
        {"Overflow", "99999999999", {}},
        {"Empty", "   ", {}},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.name);
        auto s = memoryStream(c.text);
        for (int32_t expected : c.values) {
            int32_t value = -1;
            ASSERT_EQ(readDemInt(s.get(), &value), 1);
            EXPECT_EQ(value, expected);
        }
        int32_t value = -1;
        EXPECT_EQ(readDemInt(s.get(), &value), 0);
    }

    // Each read takes 12 characters, whatever they hold. In the glued case these are
    // "3.00000D+001", which is 3 * 10^1 = 30; the next field's digits must not join the exponent.
    // A field of blanks counts as a valid 0, but text that ends early is a failure.
    struct FieldCase {
        const char* name;
        std::string text;
        int ok;
        double value;
    } fields[] = {
        {"FortranExponent", "3.000000D+01", 1, 30},
        {"LeadingBlanks", "        30.5", 1, 30.5},
        {"GluedFields", "3.00000D+0013.00000D+001", 1, 30},
        {"Blank", "            ", 1, 0},
        {"ShorterThanItsWidth", "  3.0", 0, 0},
    };
    for (const FieldCase& c : fields) {
        SCOPED_TRACE(c.name);
        auto s = memoryStream(c.text);
        double value = -1;
        EXPECT_EQ(readDemField(s.get(), 12, &value), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value);
        }
    }
    auto wide = memoryStream(std::string(100, '1'));
    double value = 0;
    EXPECT_EQ(readDemField(wide.get(), 64, &value), 0);
}

// In the first case the middle profile starts at (1030 - 1000) / 30 = row 1 and fills rows 1 to 3,
// so the map is 4 rows high. The profiles are columns, but the stored values run row by row: 1 0
// 7, then 2 4 8, and so on.
TEST(UsgsDem, ProfilesIntoColumns) {
    struct Case {
        const char* name;
        std::vector<Profile> profiles;
        uint32_t height;
        std::vector<float> stored;  // row 0 is the south row
        // Neither voids nor unreached cells enter the range: the first case has zeros in its
        // corners, yet its minimum is 1. Because fractions are dropped, the range can be narrower
        // than the data, as with -12.7 giving -12.
        float minElevation, maxElevation;
        // Set by voids only; cells that no profile reaches do not count as missing.
        uint8_t hasNodata;
    } cases[] = {
        // The middle profile starts a row higher; cells no profile reaches stay 0.
        {"DifferentStarts",
         {{1000, 3, "1 2 3"}, {1030, 3, "4 5 6"}, {1000, 3, "7 8 9"}},
         4,
         {1, 0, 7, 2, 4, 8, 3, 5, 9, 0, 6, 0},
         1,
         9,
         0},
        // (1012 - 1000) / 30 = 0.4 rows: rounded up to row 1.
        {"FractionalStartRoundsUp", {{1000, 2, "1 2"}, {1012, 2, "3 4"}}, 3, {1, 0, 2, 3, 0, 4}, 1, 4, 0},
        {"VoidsAndGluedVoids", {{0, 4, "10-32767-32766 20"}}, 4, {10, MISSING, MISSING, 20}, 10, 20, 1},
        {"NotANumberIsAVoid", {{0, 3, "5 nan 6"}}, 3, {5, MISSING, 6}, 5, 6, 1},
        {"FortranExponents", {{0, 2, "0.1234D+04 1.5D-01"}}, 2, {1234, 0.15f}, 0, 1234, 0},
        // The range keeps whole-number parts, as the format's readers always did.
        {"RangeWholeNumberParts", {{0, 3, "12.7 145.9 50"}}, 3, {12.7f, 145.9f, 50}, 12, 145, 0},
        {"NegativeRangeTruncatesTowardZero", {{0, 2, "-12.7 -3.2"}}, 2, {-12.7f, -3.2f}, -12, -3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemLayout layout;
        layout.profiles = c.profiles;
        LoadedMap map;
        map.load(writeTempFile(std::string(c.name) + ".dem", demFile(layout)));
        ASSERT_EQ(map.header, 1);
        ASSERT_EQ(map.samples, 1);
        EXPECT_EQ(map.grid.raster->format, static_cast<uint32_t>(FORMAT_USGS_DEM));
        EXPECT_EQ(map.grid.width, c.profiles.size());
        EXPECT_EQ(map.grid.height, c.height);
        EXPECT_EQ(map.grid.raster->flipRows, 0);
        // Checks placement, voids and unreached cells together, since every cell of the map is
        // listed.
        EXPECT_EQ(map.stored(), c.stored);
        EXPECT_EQ(map.grid.minElevation, c.minElevation);
        EXPECT_EQ(map.grid.maxElevation, c.maxElevation);
        EXPECT_EQ(map.grid.raster->hasNodata, c.hasNodata);
    }
}

// Three profiles of three elevations span two intervals each way, so an expected size is twice the
// spacing: 2 * 30 = 60 metres.
TEST(UsgsDem, RealWorldSizesByGroundUnit) {
    const float eastWest45 = static_cast<float>(std::cos(M_PI / 4) * 3.0 * 30.922);
    // The packed latitude -362648 stands for 36 degrees, 26 minutes and 48 seconds south. The sign
    // can be dropped here because the cosine is the same on both sides of the equator.
    const float eastWestSouth = static_cast<float>(std::cos((36 + 26 / 60.0 + 48 / 3600.0) * M_PI / 180) * 3.0 * 30.922);
    const std::string arcSeconds = "         3.0         3.0         1.0";
    struct Case {
        const char* name;
        int groundUnit;
        std::string resolution;
        // The second real is the one used as latitude. Only arc seconds depend on it, because the
        // east-west length of a degree shrinks with its cosine.
        std::string latitude;
        // The two flags are independent: radians give real-world elevation without real-world
        // sizes. Where the sizes flag is 0, the spacing is ignored and both sizes are 20.
        uint8_t realWorldSizes, realWorldElevation;
        float sizeX, sizeZ;
    } cases[] = {
        {"Metres", 2, "        30.0        30.0         1.0", "0 0", 1, 0, 60, 60},
        {"Feet", 1, "        10.0        20.0         1.0", "0 0", 1, 0, 2 * 10 * 0.3048f, 2 * 20 * 0.3048f},
        {"Radians", 0, "        30.0        30.0         1.0", "0 0", 0, 1, 20, 20},
        {"UnknownUnit", 7, "        30.0        30.0         1.0", "0 0", 0, 0, 20, 20},
        {"ArcSecondsDecimalLatitude", 3, arcSeconds, "-84.5 45.0", 1, 0, 2 * eastWest45, 2 * 3 * 30.87f},
        // The standard layout packs degrees, minutes and seconds: 45°00'00".
        {"ArcSecondsPackedLatitude", 3, arcSeconds, "-842448.0000  450000.0000", 1, 0, 2 * eastWest45, 2 * 3 * 30.87f},
        {"ArcSecondsPackedSouthern", 3, arcSeconds, "-842448.0000 -362648.0000", 1, 0, 2 * eastWestSouth,
         2 * 3 * 30.87f},
        {"ArcSecondsWithoutLatitude", 3, arcSeconds, "0 9999999.0", 0, 0, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemLayout layout;
        layout.groundUnit = c.groundUnit;
        layout.resolution = c.resolution;
        layout.latitude = c.latitude;
        layout.profiles = {{0, 3, "1 2 3"}, {0, 3, "4 5 6"}, {0, 3, "7 8 9"}};
        LoadedMap map;
        // Reads the header alone, so the sizes must be settled before any samples are loaded.
        map.header = readElevationHeader(writeTempFile(std::string(c.name) + ".dem", demFile(layout)).c_str(), &map.grid);
        ASSERT_EQ(map.header, 1);
        EXPECT_EQ(map.grid.hasRealWorldSizes, c.realWorldSizes);
        EXPECT_EQ(map.grid.hasRealWorldElevation, c.realWorldElevation);
        // The tolerance is relative, about 0.0006 for a size of 60, to allow for float rounding.
        EXPECT_NEAR(map.grid.sizeX, c.sizeX, c.sizeX * 1e-5);
        EXPECT_NEAR(map.grid.sizeZ, c.sizeZ, c.sizeZ * 1e-5);
    }
}

TEST(UsgsDem, Refused) {
    // Each case spoils one property of a file that is otherwise readable. The word "none" fills
    // its 12-character field exactly, so the third field stays in place.
    struct Case {
        const char* name;
        std::string resolution;
        int columns;
    } cases[] = {
        {"YResolutionZero", "        30.0         0.0         1.0", -1},
        {"YResolutionNegative", "        30.0       -30.0         1.0", -1},
        {"YResolutionNotANumber", "        30.0        none         1.0", -1},
        {"NoColumns", "        30.0        30.0         1.0", 0},
        {"MoreColumnsThanProfiles", "        30.0        30.0         1.0", 90000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemLayout layout;
        layout.resolution = c.resolution;
        layout.columns = c.columns;
        layout.profiles = {{0, 2, "1 2"}, {0, 2, "3 4"}};
        LoadedMap map;
        map.load(writeTempFile(std::string(c.name) + ".dem", demFile(layout)));
        // Refusal has to come from the header step, before samples are read.
        EXPECT_EQ(map.header, 0);
    }
}

// A file that ends before its last profile is complete is not read as terrain.
TEST(UsgsDem, EveryShortFileIsRefused) {
    // The second profile starts one row higher and ends in a two-digit number, which matters for
    // where the cuts below may stop.
    DemLayout layout;
    layout.profiles = {{0, 2, "1 2"}, {30, 3, "3 4 50"}};
    const std::string whole = demFile(layout);
    {
        // The uncut file must load first; otherwise the refusals below could have some other cause
        // than the missing bytes.
        LoadedMap map;
        map.load(writeTempFile("whole.dem", whole));
        ASSERT_EQ(map.samples, 1);
    }
    // These cuts fall inside the first record: before the latitude, within the unit, the
    // resolution and the dimensions, and one byte short of its end. Later cuts stop before the
    // final "50", because a file ending in "5" would still hold a complete number.
    std::vector<size_t> lengths = {0, 100, 530, 820, 860, 1023};
    // Up to the blank before the last number, which starts "5".
    for (size_t n = 1024; n <= whole.size() - 3; ++n) lengths.push_back(n);
    for (size_t n : lengths) {
        SCOPED_TRACE(n);
        LoadedMap map;
        map.load(writeTempFile("short.dem", whole.substr(0, n)));
        // Even a cut in the last profile must fail at the header step, so that step cannot accept
        // a file on its first record alone.
        EXPECT_EQ(map.header, 0);
    }
}

TEST(UsgsDem, EveryAllocationFailureFailsCleanly) {
    // The second profile starts at row 1 (30 / 30), so the failing loads also cover a map with
    // columns of different start.
    DemLayout layout;
    layout.profiles = {{0, 2, "1 2"}, {30, 2, "3 4"}};
    expectAllocationFailuresFailCleanly(writeTempFile("alloc.dem", demFile(layout)));
}

}  // namespace
