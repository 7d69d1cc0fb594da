// Terraces smoothed within their step (elevation/terraces.h): the step each
// format gets, every sample within half a step of its stored value, the
// distance from the true surface on smooth synthetic shapes, the same bytes
// for any thread count, and a refused allocation that leaves the map alone.
// The full figures (1201 x 1201, triangles, time, memory) are printed by
// build/bin/terravane_terrace_figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/workers.h"
#include "elevation/condition.h"
#include "elevation/formats.h"
#include "elevation/terraces.h"
#include "tools/built_grid.h"
#include "tools/terrace_shapes.h"

namespace {

TEST(Terraces, NormalisationTurnsTheStepIntoAFractionOfTheRange) {
    BuiltGrid built(3, 1, {10.0f, 20.0f, 50.0f});
    built.grid.minElevation = 10.0f;
    built.grid.maxElevation = 50.0f;
    built.grid.raster->terraceStep = 2.0;
    normalizeSamples(&built.grid);
    EXPECT_DOUBLE_EQ(built.grid.raster->terraceStep, 0.05);
    BuiltGrid flat(2, 1, {7.0f, 7.0f});
    flat.grid.minElevation = flat.grid.maxElevation = 7.0f;
    flat.grid.raster->terraceStep = 1.0;
    normalizeSamples(&flat.grid);
    EXPECT_EQ(flat.grid.raster->terraceStep, 0.0) << "a flat map has nothing to smooth";
}

// The step by format, as the dispatch notes it after the sample pass.
TEST(Terraces, StepKnownFromTheFormat) {
    struct Case {
        const char* name;
        uint32_t format;
        uint8_t sampleFormat;
        uint32_t sampleBits;
        std::vector<float> samples;
        double step;
    } cases[] = {
        {"Hgt", FORMAT_HGT, 0, 16, {1.0f, 2.0f}, 1.0},
        {"HgtArchive", FORMAT_HGT_ARCHIVE, 0, 16, {1.0f, 2.0f}, 1.0},
        {"VistaDem", FORMAT_VISTA_DEM, 0, 0, {1.0f, 2.0f}, 1.0},
        {"GreyMap", FORMAT_PGM, 0, 8, {1.0f, 2.0f}, 1.0},
        {"PngHeightmap", FORMAT_PNG, 0, 16, {1.0f, 2.0f}, 1.0},
        {"UsgsDem", FORMAT_USGS_DEM, 0, 0, {1.0f, 2.0f}, 1.0},
        {"BilIntegers", FORMAT_BIL, 0, 16, {1.0f, 2.0f}, 1.0},
        {"BilFloats", FORMAT_BIL, 1, 32, {1.0f, 2.0f}, 0.0},
        {"FloatGridByBilRulesIntegers", FORMAT_FLT, 2, 16, {1.5f, 2.0f}, 1.0},
        {"AsciiGridWhole", FORMAT_ASC, 0, 0, {-3.0f, NODATA_SENTINEL, 1200.0f}, 1.0},
        {"AsciiGridFractions", FORMAT_ASC, 0, 0, {-3.0f, 1200.5f}, 0.0},
        {"FloatGridWhole", FORMAT_FLT, 0, 0, {4.0f, 5.0f}, 1.0},
        {"FloatGridFractions", FORMAT_FLT, 0, 0, {4.0f, 5.25f}, 0.0},
        {"AsciiGridAllMissing", FORMAT_ASC, 0, 0, {NODATA_SENTINEL}, 0.0},
        {"RawFloats", FORMAT_R32, 0, 0, {0.0f, 1.0f}, 0.0},
        {"VirtualRaster", FORMAT_VRT, 0, 0, {0.0f, 1.0f}, 0.0},
    };
    for (const Case& c : cases) {
        BuiltGrid built(static_cast<uint32_t>(c.samples.size()), 1, c.samples);
        built.grid.raster->format = c.format;
        built.grid.raster->sampleFormat = c.sampleFormat;
        built.grid.raster->sampleBits = c.sampleBits;
        noteTerraceStep(&built.grid);
        EXPECT_EQ(built.grid.raster->terraceStep, c.step) << c.name;
    }
}

// A reader's own step is kept (Terragen, PDS, GeoTIFF set it while reading).
TEST(Terraces, ReadersOwnStepIsKept) {
    BuiltGrid built(2, 1, {0.0f, 0.25f});
    built.grid.raster->format = FORMAT_GEOTIFF;
    built.grid.raster->terraceStep = 0.25;
    noteTerraceStep(&built.grid);
    EXPECT_EQ(built.grid.raster->terraceStep, 0.25);
}

// The real SRTM tile: 1 m.
TEST(Terraces, SrtmTileHasAStepOfOneMetre) {
    const std::string path = std::string(TERRAVANE_FIXTURES_DIR) + "/hgt/N22W160.hgt";
    ElevationGrid grid;
    initElevationGrid(&grid);
    if (!readElevationHeader(path.c_str(), &grid)) {
        releaseElevationGrid(&grid);
        GTEST_SKIP() << path << " is absent";
    }
    ASSERT_TRUE(readElevationSamples(path.c_str(), &grid));
    EXPECT_EQ(grid.raster->terraceStep, 1.0);
    releaseElevationGrid(&grid);
}

// Every valid sample of every shape stays within half a step of its stored
// value and inside 0..1; hole cells keep their fill.
TEST(Terraces, EverySampleWithinHalfAStep) {
    const uint32_t side = 129;
    for (int k = 0; k < TERRACE_SHAPE_COUNT; ++k) {
        std::vector<float> v = quantisedHeights(terraceShapeHeights(k, side));
        BuiltGrid built(side, side, v);
        storeTerraceShape(&built, v);
        ElevationGrid* grid = &built.grid;
        // Two holes, one touching the border, given values as a fill would.
        std::vector<uint32_t> holes;
        for (uint32_t r = 40; r < 50; ++r)
            for (uint32_t c = 0; c < 12; ++c) holes.push_back(r * side + c);
        for (uint32_t r = 90; r < 95; ++r)
            for (uint32_t c = 60; c < 70; ++c) holes.push_back(r * side + c);
        std::sort(holes.begin(), holes.end());
        grid->raster->holeCells = allocArray<uint32_t>(holes.size());
        std::copy(holes.begin(), holes.end(), grid->raster->holeCells);
        grid->raster->holeCellCount = static_cast<uint32_t>(holes.size());
        for (uint32_t i : holes) grid->raster->samples[i] = 0.5f;
        const std::vector<float> stored = built.samples();
        const double half = grid->raster->terraceStep / 2.0;
        TerraceReport report;
        ASSERT_EQ(smoothTerraces(grid, &report), 1);
        EXPECT_GT(report.levels, 2u);
        double moved = 0.0;
        size_t inHole = 0;
        for (uint32_t i = 0; i < grid->sampleCount; ++i) {
            const float s = grid->raster->samples[i];
            if (std::binary_search(holes.begin(), holes.end(), i)) {
                EXPECT_EQ(s, 0.5f) << TERRACE_SHAPES[k].name << " hole cell " << i;
                ++inHole;
                continue;
            }
            ASSERT_LE(std::fabs(double(s) - stored[i]), half) << TERRACE_SHAPES[k].name << " " << i;
            ASSERT_GE(s, 0.0f);
            ASSERT_LE(s, 1.0f);
            moved = std::max(moved, std::fabs(double(s) - stored[i]));
        }
        EXPECT_EQ(inHole, holes.size());
        EXPECT_GT(moved, 0.0) << TERRACE_SHAPES[k].name << ": something was smoothed";
    }
}

// The RMS distance from the true surface, in steps, on 257 x 257 maps: the
// stored map is 0.29 q away; smoothed, each shape is within its bound. The
// low relief of 5 steps across the whole map, where the steps are far wider
// than anything they describe, is the one shape above 0.12 q.
TEST(Terraces, CloserToTheTrueSurface) {
    const uint32_t side = 257;
    const double bounds[TERRACE_SHAPE_COUNT] = {0.12, 0.12, 0.12, 0.12, 0.12, 0.16};
    for (int k = 0; k < TERRACE_SHAPE_COUNT; ++k) {
        const std::vector<double> t = terraceShapeHeights(k, side);
        const std::vector<float> v = quantisedHeights(t);
        BuiltGrid built(side, side, v);
        storeTerraceShape(&built, v);
        const float low = built.grid.minElevation, range = built.grid.maxElevation - low;
        ASSERT_EQ(smoothTerraces(&built.grid, nullptr), 1);
        double before = 0.0, after = 0.0;
        for (size_t i = 0; i < t.size(); ++i) {
            const double s = double(built.grid.raster->samples[i]) * range + low;
            before += (v[i] - t[i]) * (v[i] - t[i]);
            after += (s - t[i]) * (s - t[i]);
        }
        before = std::sqrt(before / t.size());
        after = std::sqrt(after / t.size());
        EXPECT_GT(before, 0.28) << TERRACE_SHAPES[k].name;
        EXPECT_LE(after, bounds[k]) << TERRACE_SHAPES[k].name << ": rms " << after << " q";
    }
}

// The same bytes for 1, 2 and 3 threads, on a map large enough to share.
TEST(Terraces, SameBytesForAnyThreadCount) {
    const uint32_t side = 601;
    const std::vector<float> v = quantisedHeights(terraceShapeHeights(4, side));
    std::vector<float> first;
    for (uint32_t threads : {1u, 2u, 3u}) {
        WorkerPool pool;
        initWorkerPool(&pool, threads);
        BuiltGrid built(side, side, v);
        storeTerraceShape(&built, v);
        built.grid.workers = &pool;
        ASSERT_EQ(smoothTerraces(&built.grid, nullptr), 1);
        releaseWorkerPool(&pool);
        if (first.empty()) first = built.samples();
        else EXPECT_TRUE(built.samples() == first) << threads << " threads";
    }
}

// A refused allocation leaves the map as it was and answers 0.
TEST(Terraces, RefusedAllocationLeavesTheMap) {
    const uint32_t side = 65;
    const std::vector<float> v = quantisedHeights(terraceShapeHeights(2, side));
    for (long n = 1; n <= 3; ++n) {
        BuiltGrid built(side, side, v);
        storeTerraceShape(&built, v);
        const std::vector<float> stored = built.samples();
        failAllocationAt(n);
        EXPECT_EQ(smoothTerraces(&built.grid, nullptr), 0) << n;
        failAllocationAt(0);
        EXPECT_TRUE(built.samples() == stored) << n;
    }
}

// Nothing to do: no step, or a map too small for a run of three.
TEST(Terraces, NothingWithoutAStep) {
    BuiltGrid built(4, 4, std::vector<float>(16, 0.5f));
    EXPECT_EQ(smoothTerraces(&built.grid, nullptr), 1);
    EXPECT_TRUE(built.samples() == std::vector<float>(16, 0.5f));
    BuiltGrid tiny(2, 2, {0.0f, 1.0f, 1.0f, 0.0f});
    tiny.grid.raster->terraceStep = 0.5;
    EXPECT_EQ(smoothTerraces(&tiny.grid, nullptr), 1);
    EXPECT_TRUE(tiny.samples() == (std::vector<float>{0.0f, 1.0f, 1.0f, 0.0f}));
}

}  // namespace
