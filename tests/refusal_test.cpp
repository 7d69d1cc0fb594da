// Why a file is refused: the one line a refusing reading leaves in the grid,
// for the reading's own steps (the name, opening, the dimensions, the sample
// allocation) and for a refusal of each format family. Each line names the
// file and says what it holds against what it should; the pass that refuses
// decides the import's result (header: not recognised, samples: bad file).
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "elevation/readers.h"
#include "base/memory.h"
#include "map_reading.h"
#include "test_support.h"

namespace {

struct TestFile {
    std::string name;
    std::string bytes;
};

struct RefusalCase {
    const char* name;
    std::vector<TestFile> files;  // the first is the map, the others its companions
    off_t sparseLength;           // > 0: the map is this long, all zeros
    int header;                   // what the header pass answers; the sample pass refuses either way
    std::string reason;           // the whole line, or how it starts when prefixOnly
    bool prefixOnly;
};

std::string vistaHeader(uint16_t width, uint16_t height) {
    std::string bytes = "Vista DEM File" + std::string(26, ' ') + std::string(2048 - 40, '\0');
    bytes[138] = char(width >> 8);
    bytes[139] = char(width & 0xFF);
    bytes[142] = char(height >> 8);
    bytes[143] = char(height & 0xFF);
    return bytes;
}

const char* const ASC_KEYS_OK = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 10\nnodata_value -9999\n";

TEST(Refusal, EachSaysWhichFileAndWhy) {
    const RefusalCase cases[] = {
        {"UnknownEnding", {{"map.xyz", "P2 1 1 1 1"}}, 0, 0,
         "map.xyz: not an elevation map this module reads (the name must end in dem, r32,", true},
        {"CannotBeOpened", {}, 0, 0, "absent.hgt: cannot be opened", false},
        {"MoreSamplesThan32BitsCount", {{"huge.bil", ""}, {"huge.hdr", "nrows 70000\nncols 70000\nnbits 8\n"}},
         4900000000LL, 0, "huge.bil: the header says 70,000 x 70,000 samples, more than 32 bits can count", false},
        {"NoSamples", {{"none.flt", ""}, {"none.hdr", "ncols 0\nnrows 5\n"}}, 0, 1,
         "none.flt: the header gives no samples (0 x 5)", false},
        {"DataFileTooShort", {{"big.flt", "12345678901234567"}, {"big.hdr", "ncols 60000\nnrows 60000\ncellsize 1\n"}},
         0, 0, "big.flt: the header says 60,000 x 60,000 samples but the file holds 17 bytes (they need 14,400,000,000)",
         false},
        {"CompanionHeaderMissing", {{"lonely.bil", std::string(2, '\0')}}, 0, 0,
         "lonely.bil: its header, the .hdr file of the same name, cannot be opened", false},
        {"SampleWidthNotRead", {{"twelve.bil", std::string(3, '\0')}, {"twelve.hdr", "nrows 1\nncols 2\nnbits 12\n"}}, 0,
         0, "twelve.bil: NBITS 12: samples of 8, 16 or 32 bits only", false},
        {"AsciiKeyLine", {{"keyline.asc", "ncols 3\nnrows 2\nxllcorner 0\ndy 0\ncellsize 10\nnodata_value 0\n1 2 3\n"}},
         0, 0, "keyline.asc: header line 4 is none of NCOLS, NROWS, XLLCORNER, YLLCORNER, CELLSIZE, NODATA_VALUE",
         false},
        {"AsciiEndsInItsHeader", {{"ends.asc", "ncols 3\nnrows 2\n"}}, 0, 0,
         "ends.asc: the file ends after 2 header lines", false},
        {"AsciiWordAmongNumbers", {{"word.asc", std::string(ASC_KEYS_OK) + "1 2 3\n4 five 6\n"}}, 0, 1,
         "word.asc: sample 5 of 3 x 2: not a number", false},
        {"AsciiFewerNumbers", {{"fewer.asc", std::string(ASC_KEYS_OK) + "1 2 3\n4 5\n"}}, 0, 1,
         "fewer.asc: sample 6 of 3 x 2: text ends before its last number", false},
        {"PdsWithoutVersion", {{"label.img", "NOT A LABEL\n"}}, 0, 0,
         "label.img: its first line has no PDS_VERSION_ID", false},
        {"PdsSampleType",
         {{"vax.img", "PDS_VERSION_ID = PDS3\nLINES = 2\nLINE_SAMPLES = 2\nSAMPLE_TYPE = VAX_REAL\nEND\n"}}, 0, 0,
         "vax.img: SAMPLE_TYPE VAX_REAL is not read", false},
        {"VistaTooShortForItsRows", {{"vista.dem", vistaHeader(100, 100) + std::string(10, '\0')}}, 0, 0,
         "vista.dem: the header says 100 x 100 samples but the file holds 2,058 bytes (their rows need at least 400 "
         "after byte 2,048)",
         false},
        {"UsgsRecordAEndsEarly", {{"usgs.dem", std::string(100, ' ')}}, 0, 0,
         "usgs.dem: record A: file ends before a number", false},
        {"SquareTileCutShort", {{"N45W122.hgt", std::string(16, '\x01')}}, 0, 1,
         "N45W122.hgt: 16 bytes: not a square tile of 16-bit samples (3 x 3 needs 18)", false},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = tempPath(c.files.empty() ? "absent.hgt" : c.files[0].name);
        for (const TestFile& f : c.files) writeTempFile(f.name, f.bytes);
        if (c.sparseLength > 0) {
            ASSERT_EQ(truncate(path.c_str(), c.sparseLength), 0);
        }
        LoadedMap map;
        map.load(path);
        EXPECT_EQ(map.header, c.header);
        EXPECT_EQ(map.samples, 0);
        const std::string reason = map.grid.failureReason;
        if (c.prefixOnly) {
            EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
        } else {
            EXPECT_EQ(reason, c.reason);
        }
        EXPECT_EQ(elevationFailureReason(&map.grid), map.grid.failureReason);
        EXPECT_EQ(reason.find('\n'), std::string::npos) << "one line";
    }
}

// A reading that succeeds leaves no reason, also after one that refused.
TEST(Refusal, SuccessLeavesNoReason) {
    LoadedMap map;
    map.load(writeTempFile("cut.hgt", std::string(7, '\0')));
    ASSERT_NE(elevationFailureReason(&map.grid), nullptr);
    releaseElevationGrid(&map.grid);
    initElevationGrid(&map.grid);
    map.load(writeTempFile("whole.hgt", std::string(8, '\0')));
    EXPECT_EQ(map.samples, 1);
    EXPECT_EQ(elevationFailureReason(&map.grid), nullptr);
}

// The importers' first look at the file.
TEST(Refusal, MissingFileBeforeAnyReading) {
    ElevationGrid grid;
    initElevationGrid(&grid);
    EXPECT_EQ(elevationFileExists(tempPath("nowhere.r32").c_str(), &grid), 0);
    EXPECT_STREQ(grid.failureReason, "nowhere.r32: no such file");
    EXPECT_EQ(elevationFileExists(nullptr, &grid), 0);
    EXPECT_STREQ(grid.failureReason, "(no name): no file name given");
    EXPECT_EQ(elevationFileExists(writeTempFile("here.r32", std::string(4, '\0')).c_str(), &grid), 1);
    EXPECT_EQ(elevationFailureReason(&grid), nullptr);
    releaseElevationGrid(&grid);
}

// The name goes in front of the reason, and the line is cut to the grid's
// buffer however long the two are.
TEST(Refusal, LongNamesAndReasonsAreCut) {
    ElevationGrid grid;
    initElevationGrid(&grid);
    const std::string longName = std::string(400, 'n') + ".r32";
    refuseElevationFile(&grid, "%s", std::string(400, 'r').c_str());
    nameElevationFailure(&grid, ("folder\\" + longName).c_str(), "unused", nullptr);
    EXPECT_EQ(std::string(grid.failureReason), std::string(FAILURE_REASON_CAP - 1, 'n'));
    releaseElevationGrid(&grid);

    initElevationGrid(&grid);
    nameElevationFailure(&grid, "C:\\maps\\tile.hgt", "the fallback", nullptr);
    EXPECT_STREQ(grid.failureReason, "tile.hgt: the fallback");
    releaseElevationGrid(&grid);
}

TEST(Refusal, GroupedNumbers) {
    const struct {
        uint64_t n;
        const char* text;
    } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {2884802, "2,884,802"},
                 {18446744073709551615ULL, "18,446,744,073,709,551,615"}};
    for (const auto& c : cases) EXPECT_STREQ(groupedNumber(c.n).text, c.text) << c.n;
}

}  // namespace
