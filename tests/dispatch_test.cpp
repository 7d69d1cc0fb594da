// Format detection and the two reading passes: the name endings and the
// Vista test, the generic integer sample reader, files cut short at every
// length, a canary around the sample store, and allocation failures in both
// passes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "elevation/readers.h"
#include "base/memory.h"
#include "map_reading.h"
#include "test_support.h"

namespace {

// Only a path string goes in and no file is created, so each answer comes from the name alone.
// Case is ignored and no dot is needed, which is why "mydem" matches. Archives are stricter:
// "N45W122.HGT.GZ" matches, while "N45W122hgt.zip" and "hgt.gz" lack the dot before hgt and get
// FORMAT_NONE. "notes.txt" is FORMAT_NONE here too, because a .txt is settled later by its
// content.
TEST(Dispatch, DetectsFormatFromTheLastThreeCharacters) {
    struct Case {
        const char* name;
        const char* path;
        ElevationFormat format;
    } cases[] = {
        {"UsgsDem", "quad.dem", FORMAT_USGS_DEM},
        {"R32", "terrain.r32", FORMAT_R32},
        {"Terragen", "valley.ter", FORMAT_TERRAGEN},
        {"BilMixedCase", "tile.Bil", FORMAT_BIL},
        {"HgtUpperCase", "N45W122.HGT", FORMAT_HGT},
        {"Pgm", "grey.pgm", FORMAT_PGM},
        {"AsciiGrid", "grid.asc", FORMAT_ASC},
        {"FloatGrid", "grid.flt", FORMAT_FLT},
        {"PdsUpperCase", "moon.IMG", FORMAT_PDS},
        {"NoDotNeeded", "mydem", FORMAT_USGS_DEM},
        {"FolderWithDots", "/a.hgt/b.r32", FORMAT_R32},
        {"GeoTiff", "map.tif", FORMAT_GEOTIFF},
        {"GeoTiffLongEndingUpperCase", "MAP.TIFF", FORMAT_GEOTIFF},
        {"NasaZippedTile", "N45W122.SRTMGL1.hgt.zip", FORMAT_HGT_ARCHIVE},
        {"GzippedTileUpperCase", "N45W122.HGT.GZ", FORMAT_HGT_ARCHIVE},
        {"OtherZip", "maps.zip", FORMAT_NONE},
        {"OtherGz", "grid.asc.gz", FORMAT_NONE},
        {"ArchiveEndingWithoutItsDot", "N45W122hgt.zip", FORMAT_NONE},
        {"ArchiveEndingAlone", "hgt.gz", FORMAT_NONE},
        {"Gif", "map.gif", FORMAT_NONE},
        {"Txt", "notes.txt", FORMAT_NONE},
        {"Demo", "file.demo", FORMAT_NONE},
        {"TwoCharacters", "em", FORMAT_NONE},
        {"Empty", "", FORMAT_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(detectElevationFormat(c.path), c.format) << c.name;
}

// The Vista DEM reader lives elsewhere; the format code is set before any
// reader runs, so it can be checked here whatever the header step answers.
TEST(Dispatch, VistaTestOnTheFirstFortyBytes) {
    struct Case {
        const char* name;
        // Each text is padded to exactly 40 bytes: 14 + 26 for the Vista words, 17 + 23 with "
        // v2", 21 + 19 for the quad name. A new case must keep that total, or the zero bytes
        // appended below slide into the tested range.
        std::string first40;
        ElevationFormat format;
    } cases[] = {
        {"BlankPadded", "Vista DEM File" + std::string(26, ' '), FORMAT_VISTA_DEM},
        {"NulPadded", "Vista DEM File" + std::string(26, '\0'), FORMAT_VISTA_DEM},
        {"FurtherWord", "Vista DEM File v2" + std::string(23, ' '), FORMAT_USGS_DEM},
        {"LowerCase", "vista dem file" + std::string(26, ' '), FORMAT_USGS_DEM},
        {"UsgsText", std::string("   FOURMILE  7.5 QUAD") + std::string(19, ' '), FORMAT_USGS_DEM},
    };
    for (const Case& c : cases) {
        std::string bytes = c.first40 + std::string(200, '\0');
        std::string path = writeTempFile(std::string(c.name) + ".dem", bytes);
        ElevationGrid grid;
        initElevationGrid(&grid);
        readElevationHeader(path.c_str(), &grid);
        EXPECT_EQ(grid.raster->format, uint32_t(c.format)) << c.name;
        // This must hold whether the header step succeeded or failed, so its result is not looked
        // at.
        EXPECT_EQ(grid.sampleCount, grid.width * grid.height) << c.name;
        releaseElevationGrid(&grid);
    }
}

// ArcGIS's default name for an ESRI ASCII grid: a .txt is one when its first
// key line is NCOLS, in any case; any other .txt stays unrecognised.
TEST(Dispatch, TextFileReadAsAsciiGridByItsFirstKey) {
    // Starts with the value of the first key, so a case puts only the key name in front. The tab
    // case supplies its own "\t3" and drops the leading " 3" with substr(2).
    const std::string rest = " 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 10\n1 2 3\n4 5 6\n";
    struct Case {
        const char* name;
        std::string text;
        // Expected result of the header pass. Leading blanks before the key are accepted, but a
        // line break is not: the key has to stand on the very first line and end there as a word,
        // so NCOLSX is refused.
        int header;
    } cases[] = {
        {"UpperCase", "NCOLS" + rest, 1},
        {"LowerCaseIndented", "  ncols" + rest, 1},
        {"BlankLineFirst", "\r\nNCOLS" + rest, 0},
        {"TabAfterTheKey", "NCols\t3" + rest.substr(2), 1},
        {"OtherFirstKey", "nrows 2\nncols 3\nxllcorner 0\nyllcorner 0\ncellsize 10\n1 2 3\n4 5 6\n", 0},
        {"KeyRunsOn", "NCOLSX" + rest, 0},
        {"Notes", "shopping list\n", 0},
        {"Empty", "", 0},
    };
    for (const Case& c : cases) {
        const std::string path = writeTempFile(std::string(c.name) + ".TXT", c.text);
        LoadedMap map;
        map.load(path);
        ASSERT_EQ(map.header, c.header) << c.name;
        if (!c.header) {
            // A refused .txt must also tell the user why, so the test looks for this part of the
            // message and leaves the rest of the wording free.
            EXPECT_NE(std::string(map.grid.failureReason).find("read only as an ESRI ASCII grid"), std::string::npos)
                << c.name << ": " << map.grid.failureReason;
            continue;
        }
        EXPECT_EQ(map.grid.raster->format, uint32_t(FORMAT_ASC)) << c.name;
        ASSERT_EQ(map.samples, 1) << c.name;
        // Rows are stored bottom first: the file's last row, 4 5 6, comes before 1 2 3.
        EXPECT_EQ(map.stored(), (std::vector<float>{4, 5, 6, 1, 2, 3})) << c.name;
        // The extent runs from first to last sample, not over whole cells: (3 - 1) * 10 = 20.
        EXPECT_EQ(map.grid.sizeX, 20.0f) << c.name;
    }
}

// The format is known from the name even though opening fails, but the sample count stays 0. The
// sample pass is then called despite the failed header and has to refuse as well.
TEST(Dispatch, MissingFileIsNotRead) {
    ElevationGrid grid;
    initElevationGrid(&grid);
    std::string path = tempPath("absent.hgt");
    EXPECT_EQ(readElevationHeader(path.c_str(), &grid), 0);
    EXPECT_EQ(grid.raster->format, uint32_t(FORMAT_HGT));
    EXPECT_EQ(grid.sampleCount, 0u);
    EXPECT_EQ(readElevationSamples(path.c_str(), &grid), 0);
    releaseElevationGrid(&grid);
}

// --- readIntegerSamples ------------------------------------------------------------

TEST(Dispatch, IntegerSamples) {
    const float S = NODATA_SENTINEL;
    struct Case {
        const char* name;
        uint32_t width, height, bits, little;
        int32_t nodata;
        // Raw file content in file row order. F1 D8 FF FF read little-endian is 0xFFFFD8F1, which
        // is -9999 and so matches the missing value. EndsEarly gives 6 of the 8 bytes that a 2 by
        // 2 map of 16 bits needs.
        std::vector<uint8_t> bytes;
        int result;
        // Expected store, last file row first: 1 2 / 3 4 becomes 3 4 1 2. It is compared only when
        // the read succeeds, so the entries of the failing cases carry no meaning.
        std::vector<float> stored;
        uint8_t hasNodata;
        // Range over the real samples only: with a missing first sample, 5 and 9 give 5 to 9. When
        // all are missing, the range keeps the 0 and 0 it had before the read.
        float lowest, highest;
    } cases[] = {
        {"Big16FileRowZeroStoredLast", 2, 2, 16, 0, -9999, {0, 1, 0, 2, 0, 3, 0, 4}, 1, {3, 4, 1, 2}, 0, 1, 4},
        {"Big16Negative", 1, 1, 16, 0, -9999, {0xFF, 0xFE}, 1, {-2}, 0, -2, -2},
        {"Little16Negative", 1, 1, 16, 1, -9999, {0xFE, 0xFF}, 1, {-2}, 0, -2, -2},
        {"Unsigned8", 2, 1, 8, 0, -9999, {0xFF, 0x00}, 1, {255, 0}, 0, 0, 255},
        {"Little32Signed", 1, 1, 32, 1, -9999, {0x01, 0x00, 0x00, 0x80}, 1, {-2147483647.0f}, 0, -2147483647.0f,
         -2147483647.0f},
        {"Big32Negative", 1, 1, 32, 0, -9999, {0xFF, 0xFF, 0xFF, 0xFE}, 1, {-2}, 0, -2, -2},
        {"MissingKeptOutOfRange", 3, 1, 16, 0, -32768, {0x80, 0x00, 0x00, 0x05, 0x00, 0x09}, 1, {S, 5, 9}, 1, 5, 9},
        {"Missing32", 2, 1, 32, 1, -9999, {0xF1, 0xD8, 0xFF, 0xFF, 7, 0, 0, 0}, 1, {S, 7}, 1, 7, 7},
        {"AllMissingKeepsRange", 2, 1, 16, 0, -32768, {0x80, 0x00, 0x80, 0x00}, 1, {S, S}, 1, 0, 0},
        {"UnsupportedWidth", 1, 1, 12, 0, -9999, {0x01, 0x02}, 0, {0}, 0, 0, 0},
        {"EndsEarly", 2, 2, 16, 0, -9999, {0, 1, 0, 2, 0, 3}, 0, {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ElevationGrid grid;
        initElevationGrid(&grid);
        // No header pass runs here, so the test fills in by hand the fields the reader depends on:
        // the size, sample width, byte order and missing value.
        grid.width = c.width;
        grid.height = c.height;
        grid.sampleCount = c.width * c.height;
        // Taken from allocArray because releaseElevationGrid frees the store at the end of the
        // case.
        grid.raster->samples = allocArray<float>(grid.sampleCount);
        grid.raster->sampleBits = c.bits;
        grid.raster->littleEndian = c.little;
        grid.raster->nodataValue = c.nodata;
        grid.raster->dataOffset = 1;  // ignored: these samples start at byte 0
        std::unique_ptr<ByteStream> s(new ByteStream);
        streamFromMemory(s.get(), c.bytes.data(), c.bytes.size());
        // Moves the stream off the start so that the reader has to rewind by itself. If it began
        // at byte 1, the first case would read 01 00 as 256 instead of 00 01 as 1.
        streamSeek(s.get(), 1);
        EXPECT_EQ(readIntegerSamples("", &grid, s.get()), c.result) << c.name;
        if (c.result) {
            std::vector<float> got(grid.raster->samples, grid.raster->samples + grid.sampleCount);
            EXPECT_EQ(got, c.stored) << c.name;
            EXPECT_EQ(grid.raster->flipRows, 1) << c.name;
            EXPECT_EQ(grid.raster->hasNodata, c.hasNodata) << c.name;
            EXPECT_EQ(grid.minElevation, c.lowest) << c.name;
            EXPECT_EQ(grid.maxElevation, c.highest) << c.name;
        }
        releaseElevationGrid(&grid);
    }
}

// --- Small valid files of every simple format ---------------------------------------

struct TinyMap {
    const char* name;
    const char* file;
    std::vector<uint8_t> bytes;
    // The format's own reader, so the canary test can call it directly on a store it supplies,
    // without going through readElevationSamples.
    ReadSamplesFunc readSamples;
    // Formats whose size comes from the file length: a prefix is a smaller
    // map, not a broken one.
    bool sizeFromLength;
};

// Each map is 3 by 3, and the canary test asserts the resulting 9 samples. A new entry must keep
// that size.
std::vector<TinyMap> tinyMaps() {
    ByteBuilder hgt, r32, ter, plain, binary;
    // Values run from -300 to 500 in steps of 100. The cast wraps the negative ones to two's
    // complement, so -300 is written as FE D4.
    for (int i = 0; i < 9; ++i) hgt.u16be(uint16_t(i * 100 - 300));
    for (int i = 0; i < 9; ++i) r32.f32le(i / 8.0f);
    // SIZE holds 2, one less than the three samples on a side, and the zero after it fills the
    // chunk's data to four bytes.
    ter.text("TERRAGENTERRAIN ").text("SIZE").u16le(2).u16le(0).text("SCAL").f32le(30).f32le(30).f32le(2);
    ter.text("ALTW").u16le(256).u16le(10);
    for (int i = 0; i < 9; ++i) ter.u16le(uint16_t(i * 256));
    // The last number is one digit with nothing after it: a text number cut
    // at its end could not be told from a shorter number.
    plain.text("P2\n# tiny\n3 3\n9\n1 2 3\n4 5 6\n7 8 9");
    // A maximum of 300 does not fit in one byte, so each sample takes two, high byte first.
    binary.text("P5\n3 3\n300\n");
    for (int i = 0; i < 9; ++i) binary.u16be(uint16_t(i * 30 + 1));
    return {
        {"Hgt", "N45W122.hgt", hgt.v, readIntegerSamples, true},
        {"R32", "tiny.r32", r32.v, readR32Samples, true},
        {"Terragen", "tiny.ter", ter.v, readTerragenSamples, false},
        {"PlainGrey", "plain.pgm", plain.v, readPgmSamples, false},
        {"BinaryGrey", "binary.pgm", binary.v, readPgmSamples, false},
    };
}

struct LoadResult {
    int header;
    int samples;
};

// Runs both passes as a caller would. The sample pass is skipped after a failed header, leaving
// samples at 0, and the grid is released on either path.
LoadResult loadFile(const std::string& path) {
    ElevationGrid grid;
    initElevationGrid(&grid);
    LoadResult r{readElevationHeader(path.c_str(), &grid), 0};
    if (r.header) r.samples = readElevationSamples(path.c_str(), &grid);
    releaseElevationGrid(&grid);
    return r;
}

TEST(Dispatch, EveryPrefixOfAValidFileFails) {
    for (const TinyMap& m : tinyMaps()) {
        std::string full = writeTempFile(m.file, m.bytes);
        LoadResult whole = loadFile(full);
        ASSERT_EQ(whole.header, 1) << m.name;
        ASSERT_EQ(whole.samples, 1) << m.name;
        // Placed after the checks on the whole file, so the formats sized by length still get
        // those.
        if (m.sizeFromLength) continue;
        // Starts with the empty file and stops one byte short of the full one, which is valid.
        for (size_t length = 0; length < m.bytes.size(); ++length) {
            std::vector<uint8_t> prefix(m.bytes.begin(), m.bytes.begin() + long(length));
            // The prefix goes in front of the name, so the ending that selects the format is kept.
            std::string path = writeTempFile(std::string("prefix-") + m.file, prefix);
            LoadResult r = loadFile(path);
            // Either pass may be the one to refuse: a cut inside the samples can leave a header
            // that reads well.
            EXPECT_FALSE(r.header && r.samples) << m.name << " cut to " << length << " bytes";
        }
    }
}

TEST(Dispatch, SampleReadersWriteExactlyTheMap) {
    // Must be a value that no tiny map yields, since a sample equal to it would count as
    // unwritten. It is exact in a float, so comparing with == is sound.
    const float CANARY = -12345.5f;
    const size_t GUARD = 16;
    for (const TinyMap& m : tinyMaps()) {
        std::string path = writeTempFile(m.file, m.bytes);
        ElevationGrid grid;
        initElevationGrid(&grid);
        ASSERT_EQ(readElevationHeader(path.c_str(), &grid), 1) << m.name;
        ASSERT_EQ(grid.sampleCount, 9u) << m.name;
        std::vector<float> block(grid.sampleCount + 2 * GUARD, CANARY);
        // The map sits between two guards: of 41 floats, indexes 16 to 24 belong to it. This
        // happens after the header pass, and readElevationSamples is not called, so the reader
        // writes straight into the block.
        grid.raster->samples = block.data() + GUARD;

        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::unique_ptr<ByteStream> s(new ByteStream);
        streamFromFile(s.get(), file);
        ASSERT_EQ(streamSeek(s.get(), grid.raster->dataOffset), 1);
        EXPECT_EQ(m.readSamples(path.c_str(), &grid, s.get()), 1) << m.name;
        std::fclose(file);

        size_t changed = 0;
        for (size_t i = 0; i < block.size(); ++i) {
            bool inside = i >= GUARD && i < GUARD + grid.sampleCount;
            if (block[i] != CANARY) ++changed;
            if (!inside) {
                EXPECT_EQ(block[i], CANARY) << m.name << " wrote outside the map at " << i;
            }
        }
        // With both guards intact, nine changes mean that each sample was written and none was
        // skipped.
        EXPECT_EQ(changed, size_t(grid.sampleCount)) << m.name;
        grid.raster->samples = nullptr;  // the block is the test's
        releaseElevationGrid(&grid);
    }
}

// A clean load first counts the allocations of both passes; the load is then repeated once per
// allocation, with that one made to fail.
TEST(Dispatch, EveryAllocationFailureFailsCleanly) {
    for (const TinyMap& m : tinyMaps()) {
        std::string path = writeTempFile(m.file, m.bytes);
        ElevationGrid grid;
        initElevationGrid(&grid);
        // Zero arms no failure and restarts the count. It comes after initElevationGrid, as does
        // the arming in the loop below, so the numbering of both runs agrees.
        failAllocationAt(0);
        LoadResult clean{readElevationHeader(path.c_str(), &grid), 0};
        clean.samples = readElevationSamples(path.c_str(), &grid);
        // Read before the release, so that it covers just the two passes.
        const long allocations = allocationsSince();
        releaseElevationGrid(&grid);
        // Both passes must return 1, since a count from a load that stopped early would leave
        // later allocations untested.
        ASSERT_EQ(clean.header + clean.samples, 2) << m.name;

        for (long n = 1; n <= allocations; ++n) {
            // The same grid was released just before, so it has to be set up again for each round.
            initElevationGrid(&grid);
            failAllocationAt(n);
            int header = readElevationHeader(path.c_str(), &grid);
            int samples = header ? readElevationSamples(path.c_str(), &grid) : 0;
            // Disarmed before the check and the release, so that a failure still pending cannot
            // strike outside the two passes.
            failAllocationAt(0);
            EXPECT_EQ(header && samples, 0) << m.name << " allocation " << n;
            // Has to cope with a grid left half built by either pass.
            releaseElevationGrid(&grid);  // the sanitizer build reports leaks
        }
    }
}

}  // namespace
