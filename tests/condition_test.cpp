// Conditioning: normalisation (clamping, flat and all-missing maps), hole
// filling in every mode, the contact-weighted rim mean of 4-connected regions
// checked against a naive region search, long holes, and the fill's
// behaviour when its seed stack cannot grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "elevation/condition.h"
#include "elevation/memory.h"
#include "tools/built_grid.h"

namespace {

const float H = NODATA_SENTINEL;

// A grid holding the given raw samples, row by row, with the range given.
struct TestGrid : BuiltGrid {
    TestGrid(uint32_t width, uint32_t height, const std::vector<float>& samples, float lowest, float highest)
        : BuiltGrid(width, height, samples) {
        grid.minElevation = lowest;
        grid.maxElevation = highest;
        grid.raster->hasNodata = std::find(samples.begin(), samples.end(), H) != samples.end();
    }
};

void expectSamples(const std::vector<float>& got, const std::vector<float>& expected, const char* name) {
    ASSERT_EQ(got.size(), expected.size()) << name;
    for (size_t i = 0; i < got.size(); ++i) {
        if (expected[i] == H) {
            EXPECT_EQ(got[i], H) << name << " cell " << i;
        } else {
            EXPECT_FLOAT_EQ(got[i], expected[i]) << name << " cell " << i;
        }
    }
}

TEST(Normalize, MapsRangeClampsAndKeepsMissing) {
    struct Case {
        const char* name;
        float lowest, highest;
        std::vector<float> in, out;
    } cases[] = {
        {"EndsExactAndClamped", 0, 100, {0, 100, 25, -5, 105, H}, {0, 1, 0.25f, 0, 1, H}},
        {"NegativeRange", -40, -20, {-40, -30, -20, -50, H, -25}, {0, 0.5f, 1, 0, H, 0.75f}},
        // Flat maps: every valid sample is 0, even one outside the range
        // given by a header (a grey map whose maximum is 0).
        {"FlatMeasured", 7, 7, {7, 7, H, 7, 7, 7}, {0, 0, H, 0, 0, 0}},
        {"FlatFromHeader", 0, 0, {0, 3, 0, 0, 9, 0}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TestGrid g(3, 2, c.in, c.lowest, c.highest);
        normalizeSamples(&g.grid);
        // The ends are exact: bit for bit where the result is 0 or 1.
        std::vector<float> got = g.samples();
        for (size_t i = 0; i < got.size(); ++i) {
            if (c.out[i] == 0.0f || c.out[i] == 1.0f || c.out[i] == H) {
                EXPECT_EQ(got[i], c.out[i]) << c.name << " cell " << i;
            }
        }
        expectSamples(got, c.out, c.name);
        EXPECT_EQ(g.grid.minElevation, c.lowest) << c.name;
        EXPECT_EQ(g.grid.maxElevation, c.highest) << c.name;
    }
}

TEST(FillHoles, RimMeanByContact) {
    struct Case {
        const char* name;
        uint32_t width, height;
        std::vector<float> in;   // elevations, range 0..100
        std::vector<float> out;  // after normalisation and filling
    } cases[] = {
        {"OneHoleFourNeighbours", 3, 3,
         {0, 10, 0,  20, H, 30,  0, 40, 100},
         {0, .1f, 0,  .2f, .25f, .3f,  0, .4f, 1}},
        {"CornerTwoNeighbours", 2, 2, {H, 10, 30, 100}, {.2f, .1f, .3f, 1}},
        {"EdgeThreeNeighbours", 3, 2, {10, H, 20,  0, 60, 100}, {.1f, .3f, .2f,  0, .6f, 1}},
        // one left, one right, two above, two below
        {"SideBySideSixContacts", 4, 3,
         {0, 10, 20, 0,  30, H, H, 40,  0, 50, 60, 100},
         {0, .1f, .2f, 0,  .3f, .35f, .35f, .4f,  0, .5f, .6f, 1}},
        // 90 sits in the bend and touches three cells: (3 * 90 + 10 + 30 + 10) / 6
        {"UShapeCountsEveryContact", 3, 3,
         {H, 90, H,  H, H, H,  10, 30, 10},
         {.53333333f, .9f, .53333333f,  .53333333f, .53333333f, .53333333f,  .1f, .3f, .1f}},
        // regions meeting at a corner are two regions with their own means
        {"CornerTouchingRegionsApart", 3, 3,
         {H, 10, 70,  20, H, 30,  80, 40, 100},
         {.15f, .1f, .7f,  .2f, .25f, .3f,  .8f, .4f, 1}},
        // border all 50: the parts of the region above the lowest run are
        // reached past border cells that equal the fill value
        {"FlatBorderReachedThroughOtherRows", 7, 3,
         {50, H, 50, H, 50, H, 50,  50, H, H, H, H, H, 50,  0, 50, 50, 50, 50, 50, 100},
         {.5f, .5f, .5f, .5f, .5f, .5f, .5f,  .5f, .5f, .5f, .5f, .5f, .5f, .5f,  0, .5f, .5f, .5f, .5f, .5f, 1}},
    };
    for (const Case& c : cases) {
        TestGrid g(c.width, c.height, c.in, 0, 100);
        normalizeSamples(&g.grid);
        fillHoles(&g.grid, FILL_RIM_MEAN, 0.0);
        expectSamples(g.samples(), c.out, c.name);
        EXPECT_EQ(g.grid.raster->hasNodata, 1) << c.name;
    }
}

TEST(FillHoles, AllMissingBecomesZero) {
    TestGrid g(3, 2, {H, H, H, H, H, H}, 0, 0);
    normalizeSamples(&g.grid);
    fillHoles(&g.grid, FILL_RIM_MEAN, 0.0);
    EXPECT_EQ(g.samples(), std::vector<float>(6, 0.0f));
}

TEST(FillHoles, SingleValueModes) {
    struct Case {
        const char* name;
        int32_t mode;
        double value;
        float lowest, highest;
        uint8_t hasNodata;
        float filled;  // what the missing cell becomes
    } cases[] = {
        {"GivenValue", FILL_VALUE, 50.0, 20, 80, 1, 0.5f},
        {"GivenValueOutsideRange", FILL_VALUE, 110.0, 20, 80, 1, 1.5f},
        {"Minimum", FILL_MINIMUM, 0.0, 20, 80, 1, 0.0f},
        {"Maximum", FILL_MAXIMUM, 0.0, 20, 80, 1, 1.0f},
        {"GivenValueFlatRange", FILL_VALUE, 50.0, 20, 20, 1, 0.0f},
        {"UnknownMode", 4, 50.0, 20, 80, 1, H},
        {"NegativeMode", -1, 50.0, 20, 80, 1, H},
        {"NoNodataFlagValue", FILL_VALUE, 50.0, 20, 80, 0, H},
        {"NoNodataFlagRimMean", FILL_RIM_MEAN, 0.0, 20, 80, 0, H},
        {"NoNodataFlagMaximum", FILL_MAXIMUM, 0.0, 20, 80, 0, H},
    };
    for (const Case& c : cases) {
        TestGrid g(3, 1, {H, 20, 80}, c.lowest, c.highest);
        normalizeSamples(&g.grid);
        g.grid.raster->hasNodata = c.hasNodata;
        std::vector<float> before = g.samples();
        fillHoles(&g.grid, c.mode, c.value);
        std::vector<float> after = g.samples();
        EXPECT_EQ(after[0], c.filled) << c.name;
        EXPECT_EQ(after[1], before[1]) << c.name;
        EXPECT_EQ(after[2], before[2]) << c.name;
    }
}

// A sample equal to the marker can make a region's mean equal the marker
// itself: the fill must end (the region already holds its value).
TEST(FillHoles, MeanEqualToMarkerEnds) {
    TestGrid g(2, 2, {REGION_MARKER, H, REGION_MARKER, REGION_MARKER}, 0, 1);
    normalizeSamples(&g.grid);
    fillHoles(&g.grid, FILL_RIM_MEAN, 0.0);
    EXPECT_EQ(g.samples(), std::vector<float>(4, REGION_MARKER));
}

// --- Against a naive region search ---------------------------------------------

struct Region {
    std::vector<uint32_t> cells;
    double sum = 0;
    uint32_t contacts = 0;
};

// Breadth-first search of the 4-connected missing region around a cell, with
// every (hole cell, valid neighbour) pair summed.
Region naiveRegion(const std::vector<float>& s, uint32_t w, uint32_t h, uint32_t start, std::vector<char>& seen) {
    Region region;
    std::vector<uint32_t> queue = {start};
    seen[start] = 1;
    for (size_t next = 0; next < queue.size(); ++next) {
        uint32_t cell = queue[next];
        region.cells.push_back(cell);
        uint32_t x = cell % w, y = cell / w;
        const int64_t neighbours[4][2] = {{x - 1LL, y}, {x + 1LL, y}, {x, y - 1LL}, {x, y + 1LL}};
        for (const auto& n : neighbours) {
            if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
            uint32_t other = uint32_t(n[1] * w + n[0]);
            if (s[other] == H) {
                if (!seen[other]) {
                    seen[other] = 1;
                    queue.push_back(other);
                }
            } else {
                region.sum += s[other];
                region.contacts += 1;
            }
        }
    }
    return region;
}

// The expected result of the rim-mean fill on normalised samples.
std::vector<float> naiveRimMean(std::vector<float> s, uint32_t w, uint32_t h) {
    std::vector<char> seen(s.size(), 0);
    std::vector<float> out = s;
    for (uint32_t i = 0; i < s.size(); ++i) {
        if (s[i] != H || seen[i]) continue;
        Region r = naiveRegion(s, w, h, i, seen);
        float mean = r.contacts ? float(r.sum / r.contacts) : 0.0f;
        for (uint32_t cell : r.cells) out[cell] = mean;
    }
    return out;
}

uint32_t nextRandom(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

std::vector<float> randomHoles(uint32_t w, uint32_t h, uint32_t seed, uint32_t holePercent) {
    std::vector<float> s(size_t(w) * h);
    for (float& v : s) v = nextRandom(&seed) % 100 < holePercent ? H : float(nextRandom(&seed) % 1000);
    return s;
}

// One long hole winding through the map: row after row, joined at
// alternate ends.
std::vector<float> serpentine(uint32_t w, uint32_t h) {
    std::vector<float> s(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            bool hole = y % 2 == 0 ? (x > 0 && x + 1 < w) : (y % 4 == 1 ? x + 2 == w : x == 1);
            s[size_t(y) * w + x] = hole ? H : float((x * 7 + y * 13) % 1000);
        }
    }
    return s;
}

TEST(FillHoles, AgreesWithNaiveRegionSearch) {
    struct Case {
        const char* name;
        uint32_t width, height;
        std::vector<float> samples;
    } cases[] = {
        {"SparseHoles", 40, 30, randomHoles(40, 30, 1, 20)},
        {"MostlyHoles", 40, 30, randomHoles(40, 30, 2, 65)},
        {"OneRow", 50, 1, randomHoles(50, 1, 3, 50)},
        {"OneColumn", 1, 50, randomHoles(1, 50, 4, 50)},
        {"LongWindingHole", 401, 401, serpentine(401, 401)},
    };
    for (const Case& c : cases) {
        TestGrid g(c.width, c.height, c.samples, 0, 999);
        normalizeSamples(&g.grid);
        std::vector<float> expected = naiveRimMean(g.samples(), c.width, c.height);
        fillHoles(&g.grid, FILL_RIM_MEAN, 0.0);
        std::vector<float> got = g.samples();
        int wrong = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            // The sums are added in another order: allow one rounding step.
            if (std::fabs(got[i] - expected[i]) > 1e-6f * std::fabs(expected[i]) + 1e-30f) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST(MarkHoleRegion, CountsEveryContactOnce) {
    std::vector<float> s = randomHoles(30, 20, 7, 55);
    TestGrid g(30, 20, s, 0, 999);
    std::vector<char> seen(s.size(), 0);
    for (uint32_t i = 0; i < s.size(); ++i) {
        if (g.grid.raster->samples[i] != H) continue;
        Region r = naiveRegion(s, 30, 20, i, seen);
        double sum = 0;
        uint32_t count = 0;
        markHoleRegion(&g.grid, i % 30, i / 30, &sum, &count, H, REGION_MARKER);
        EXPECT_EQ(count, r.contacts) << "region at " << i;
        EXPECT_NEAR(sum, r.sum, 1e-9 * r.sum) << "region at " << i;
        for (uint32_t cell : r.cells) EXPECT_EQ(g.grid.raster->samples[cell], REGION_MARKER);
    }
}

// --- The seed stack cannot grow ----------------------------------------------------

// Top row missing; below it every other cell missing, so walking the top run
// pushes one seed per missing cell of row 1: more than a small stack holds.
std::vector<float> comb(uint32_t w) {
    std::vector<float> s(size_t(w) * 3, 0.5f);
    for (uint32_t x = 0; x < w; ++x) {
        s[x] = H;
        if (x % 2 == 0) s[w + x] = H;
    }
    return s;
}

TEST(MarkHoleRegion, StopsWhenTheStackCannotGrow) {
    const uint32_t w = 1000;
    TestGrid whole(w, 3, comb(w), 0, 1);
    double fullSum = 0;
    uint32_t fullCount = 0;
    failAllocationAt(0);
    markHoleRegion(&whole.grid, 0, 0, &fullSum, &fullCount, H, REGION_MARKER);
    const long allocations = allocationsSince();
    ASSERT_GE(allocations, 2) << "the comb must make the stack grow";

    for (long n = 1; n <= allocations; ++n) {
        TestGrid g(w, 3, comb(w), 0, 1);
        double sum = 0;
        uint32_t count = 0;
        failAllocationAt(n);
        markHoleRegion(&g.grid, 0, 0, &sum, &count, H, REGION_MARKER);
        failAllocationAt(0);
        std::vector<float> after = g.samples();
        std::vector<float> before = comb(w);
        size_t marked = 0;
        for (size_t i = 0; i < after.size(); ++i) {
            // Cells turned keep the marker, the others keep their value.
            EXPECT_TRUE(after[i] == before[i] || (before[i] == H && after[i] == REGION_MARKER)) << n << " " << i;
            marked += after[i] == REGION_MARKER;
        }
        EXPECT_LT(count, fullCount) << n;
        if (n == 1) {
            EXPECT_EQ(marked, 0u) << "the first seed could not be pushed";
        } else {
            EXPECT_GE(marked, size_t(w)) << "the top run was turned before the stack grew";
        }
    }
}

TEST(FillHoles, GoesOnWhenAFillCannotGrowItsStack) {
    const uint32_t w = 1000;
    for (long n = 1; n <= 6; ++n) {
        TestGrid g(w, 3, comb(w), 0, 1);
        failAllocationAt(n);
        fillHoles(&g.grid, FILL_RIM_MEAN, 0.0);
        failAllocationAt(0);
        // What was gathered is divided and what was marked is filled; the
        // cells left missing by a stopped fill start fills of their own, and
        // whatever is still missing at the end becomes 0.0: no sentinel stays.
        for (float v : g.samples()) {
            EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << n << ": " << v;
        }
    }
    // The last hole's fill cannot even push its seed: no later fill would
    // reach it, and it becomes 0.0.
    TestGrid g(3, 3, {0.5f, 0.5f, 0.5f, 0.5f, H, 0.5f, 0.5f, 0.5f, 0.5f}, 0, 1);
    failAllocationAt(1);
    fillHoles(&g.grid, FILL_RIM_MEAN, 0.0);
    failAllocationAt(0);
    expectSamples(g.samples(), {0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f}, "UnreachedHole");
}

}  // namespace
