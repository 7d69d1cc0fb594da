// Inputs found by the fuzz targets (fuzz/), each minimised: files that made
// the readers allocate gigabytes, spin, or break a promise of a later stage.
// Every row now reads to the stated outcome, and the whole road (conditioning,
// both meshers) runs on what was read without fault; the sanitizer build
// checks that nothing is touched out of bounds or leaked.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "elevation/condition.h"
#include "elevation/formats.h"
#include "elevation/grid.h"
#include "mesh/build_terrain_mesh.h"
#include "mesh/mesh.h"
#include "test_support.h"

namespace {

struct FoundInput {
    const char* name;
    const char* fileName;  // the ending picks the format
    std::string bytes;
    int header;            // readElevationHeader's answer
    int samples;           // readElevationSamples' answer, when the header passed
    const char* companionHeader = nullptr;  // the .hdr of BIL and float grids
};

// A USGS DEM: a type A record with the given column count and y resolution
// (metres), then the profiles given as text.
std::string usgsDem(const char* columns, const char* resolutionY, const std::string& profiles) {
    std::string a(1024, ' ');
    a.replace(110, 50, "   -0.795000000000000D+02    0.397500000000000D+02");
    a.replace(529, 6, "     2");
    a.replace(816, 12, "0.300000D+02");
    a.replace(828, 12, resolutionY);
    a.replace(840, 12, "0.100000D+01");
    a.replace(853, 6, "     1");
    a.replace(859, std::strlen(columns), columns);
    return a + profiles;
}

// A Vista DEM's first 144 bytes: the identification and the two dimensions.
std::string vistaHeader(uint16_t width, uint16_t height) {
    std::string bytes(144, '\0');
    bytes.replace(0, 14, "Vista DEM File");
    bytes[138] = static_cast<char>(width >> 8);
    bytes[139] = static_cast<char>(width & 0xFF);
    bytes[142] = static_cast<char>(height >> 8);
    bytes[143] = static_cast<char>(height & 0xFF);
    return bytes;
}

const FoundInput FOUND_INPUTS[] = {
    // A plain grey map whose width saturates at INT_MAX and height 2: 17 GB
    // of samples promised by 50 bytes.
    {"GreyMapHugeWidth", "huge.pgm", "`99999999999999999999999999999999 2 12 15$7 7 7!7", 0, 0},
    {"GreyMapHugeDimensions", "huge2.pgm", "P2\n60000 17000\n255\n1 2 3\n", 0, 0},
    // The tightest plain grey map the bound accepts: a digit and a blank a sample.
    {"GreyMapTightestValid", "tight.pgm", "P2 2 1 9 1 2", 1, 1},
    // A float grid header of 5 x 57,333,333 over an empty data file: 1.1 GB.
    {"FloatGridHugeRows", "huge.flt", "", 0, 0, "ncols  5\nnrows 57333333\n"},
    {"FloatGridExactlyFull", "full.flt", std::string(8, '\0'), 1, 1, "ncols 2\nnrows 1\n"},
    // Five key lines promising 777,777,777 x 2 samples of text: 6 GB.
    {"AsciiGridHugeColumns", "huge.asc", "ncols5\nnrowsbi 2\nCELLSIZE\nncols 777777777r\nncols", 0, 0},
    {"AsciiGridTightestValid", "tight.asc", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2", 1, 1},
    // Two label lines promising 2 x 866,135,602 floats: 6.9 GB.
    {"PdsHugeLineSamples", "huge.img", "PDS_VERSION_ID=>\nLINES=2s \nLINE_SAMPLES =866135602", 0, 0},
    {"PdsExactlyFull", "full.img", std::string("PDS_VERSION_ID = PDS3\n^IMAGE = 81 <BYTES>\nLINES = 1\nLINE_SAMPLES = 2\nEND\n").append(7, ' ').append(8, '\0'), 1, 1},
    // Two profiles 1000 m apart at a y resolution of 0.0001 m: 20 million
    // cells from 1.1 kB (the fuzzer's took 10 s a run).
    {"UsgsDemRowsFromGeometry", "rows.dem",
     usgsDem("     2", "0.100000D-03", "1 1 2 1 0.0 0.0 0.0 1 2 1 2\n1 2 2 1 0.0 1000.0 0.0 1 2 1 2\n"), 0, 0},
    // Two billion columns: a 32 GB profile table from 1.1 kB.
    {"UsgsDemHugeColumnCount", "columns.dem",
     usgsDem(" 2000000000", "0.300000D+02", "1 1 3 1 0.0 1000.0 0.0 10.0 18.0 10 11 12\n"), 0, 0},
    // Profiles starting 30 m apart: a gap row per profile, still backed by the file.
    {"UsgsDemStaggeredProfiles", "staggered.dem",
     usgsDem("     3", "0.300000D+02",
             "1 1 3 1 0.0 1000.0 0.0 10.0 18.0 10 11 12\n1 2 3 1 0.0 1030.0 0.0 10.0 18.0 13 14 15\n"
             "1 3 3 1 0.0 1000.0 0.0 10.0 18.0 16 17 18\n"),
     1, 1},
    // A BIL header of 2 x 250,666,662 samples of 32 bits over an empty data file: 2 GB.
    {"BilHugeRows", "huge.bil", "", 0, 0, "2\nNCOLS 2\nNBITS 32S\n\xc2NROWS 250666662"},
    {"BilExactlyFull", "full.bil", std::string(6, '\x01'), 1, 1, "nrows 1\nncols 3\nnbits 16\n"},
    // Samples whose value is the largest finite float, the very value that
    // marks a missing sample in memory: found in a PDS image, where it
    // reached a mesh and an image as 3.4e38; raw floats and USGS text alike.
    {"PdsLargestFloatSample", "largest.img",
     std::string("PDS_VERSION_ID = PDS3\n^IMAGE = 97 <BYTES>\nLINES = 1\nLINE_SAMPLES = 3\nSAMPLE_TYPE = PC_REAL\nEND\n")
         .append(1, ' ')
         .append("\xff\xff\x7f\x7f\x00\x00\x80\x3f\x00\x00\x00\x40", 12),
     1, 1},
    {"RawFloatLargestFloatSample", "largest.r32",
     std::string("\xff\xff\x7f\x7f\x00\x00\x80\x3f\x00\x00\x00\x40\x00\x00\x00\x00", 16), 1, 1},
    {"UsgsDemLargestFloatElevation", "largest.dem",
     usgsDem("     2", "0.300000D+02",
             "1 1 2 1 0.0 0.0 0.0 1 2 3.4028235e38 2\n1 2 2 1 0.0 0.0 0.0 1 2 1 5\n"),
     1, 1},
    // A Vista DEM of 19461 x 65535 in 144 bytes: 5 GB of samples.
    {"VistaDemHugeDimensions", "huge.dem", vistaHeader(19461, 65535), 0, 0},
    // The densest rows possible: one repeat run of 129 bytes gives a first
    // value and 127 deltas, so a 128-column row packs into 4 bytes.
    {"VistaDemDensestRows", "dense.dem", vistaHeader(128, 2).append(1904, '\0').append("\x00\x02\x80\x00\x00\x02\x80\x00", 8), 1,
     1},
};

class FoundInputTest : public ::testing::TestWithParam<FoundInput> {};

void PrintTo(const FoundInput& input, std::ostream* out) { *out << input.name; }

TEST_P(FoundInputTest, ReadsToItsOutcome) {
    const FoundInput& c = GetParam();
    const std::string path = writeTempFile(c.fileName, c.bytes);
    if (c.companionHeader) {
        const std::string stem(c.fileName);
        writeTempFile(stem.substr(0, stem.size() - 4) + ".hdr", std::string(c.companionHeader));
    }
    ElevationGrid grid;
    initElevationGrid(&grid);
    ASSERT_EQ(readElevationHeader(path.c_str(), &grid), c.header);
    if (c.header) {
        ASSERT_EQ(readElevationSamples(path.c_str(), &grid), c.samples);
        if (c.samples) {
            normalizeSamples(&grid);
            fillHoles(&grid, FILL_RIM_MEAN, 0.0);
            for (uint32_t i = 0; i < grid.sampleCount; ++i) {
                EXPECT_GE(grid.raster->samples[i], 0.0f);
                EXPECT_LE(grid.raster->samples[i], 1.0f);
            }
            EXPECT_EQ(buildTerrainMesh(&grid, 64, MESH_GRID_SMART_SPLIT, 0.0f), grid.width >= 2 && grid.height >= 2);
        }
    }
    releaseElevationGrid(&grid);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, FoundInputTest, ::testing::ValuesIn(FOUND_INPUTS),
                         [](const ::testing::TestParamInfo<FoundInput>& row) { return row.param.name; });

}  // namespace
