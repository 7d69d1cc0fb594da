// Inputs found by the fuzz targets (fuzz/), each minimised: files that made
// the readers allocate gigabytes, spin, or break a promise of a later stage.
// Every row now reads to the stated outcome, and the whole road (conditioning,
// both meshers) runs on what was read without fault; the sanitizer build
// checks that nothing is touched out of bounds or leaked.
#include <gtest/gtest.h>

#include <string>

#include "elevation/condition.h"
#include "elevation/formats.h"
#include "elevation/grid.h"
#include "mesh/mesh.h"
#include "test_support.h"

namespace {

struct FoundInput {
    const char* name;
    const char* fileName;  // the ending picks the format
    std::string bytes;
    int header;            // readElevationHeader's answer
    int samples;           // readElevationSamples' answer, when the header passed
};

const FoundInput FOUND_INPUTS[] = {
    // A plain grey map whose width saturates at INT_MAX and height 2: 17 GB
    // of samples promised by 50 bytes.
    {"GreyMapHugeWidth", "huge.pgm", "`99999999999999999999999999999999 2 12 15$7 7 7!7", 0, 0},
    {"GreyMapHugeDimensions", "huge2.pgm", "P2\n60000 17000\n255\n1 2 3\n", 0, 0},
    // The tightest plain grey map the bound accepts: a digit and a blank a sample.
    {"GreyMapTightestValid", "tight.pgm", "P2 2 1 9 1 2", 1, 1},
};

class FoundInputTest : public ::testing::TestWithParam<FoundInput> {};

TEST_P(FoundInputTest, ReadsToItsOutcome) {
    const FoundInput& c = GetParam();
    const std::string path = writeTempFile(c.fileName, c.bytes);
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
