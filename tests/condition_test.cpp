// Conditioning: normalisation (clamping, flat and all-missing maps), hole
// filling in every mode, the contact-weighted rim mean of 4-connected regions
// checked against a naive region search, long holes, and the fill's
// behaviour when its seed stack cannot grow; the smooth fill (planes and
// flat terrain kept, holes at edges and corners, agreement with a naive
// conjugate-gradient solve, the maximum principle, the remembered cells,
// refused allocations) and its figures on a real SRTM tile with voids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "elevation/condition.h"
#include "elevation/formats.h"
#include "base/memory.h"
#include "elevation/smooth_fill.h"
#include "test_support.h"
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
        // One neighbour inside the map: the smooth fill takes it.
        {"Smooth", FILL_SMOOTH, 0.0, 20, 80, 1, 0.0f},
        {"NoNodataFlagSmooth", FILL_SMOOTH, 0.0, 20, 80, 0, H},
        {"BetweenMaximumAndSmooth", 5, 50.0, 20, 80, 1, H},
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

// --- The smooth fill --------------------------------------------------------------

// Each listed cell the mean of its neighbours inside the map, the rest held:
// plain conjugate gradients over the whole grid, far past the solver's
// tolerance. The reference the smooth fill is checked against.
std::vector<double> naiveHarmonic(const std::vector<float>& start, const std::vector<char>& hole, uint32_t w,
                                  uint32_t h) {
    const size_t n = start.size();
    std::vector<double> x(start.begin(), start.end());
    auto apply = [&](const std::vector<double>& v, size_t i) {  // deg * v_i - sum of hole neighbours
        const uint32_t cx = uint32_t(i % w), cy = uint32_t(i / w);
        double out = 0;
        const int64_t around[4][2] = {{cx - 1LL, cy}, {cx + 1LL, cy}, {cx, cy - 1LL}, {cx, cy + 1LL}};
        for (const auto& a : around) {
            if (a[0] < 0 || a[1] < 0 || a[0] >= w || a[1] >= h) continue;
            const size_t j = size_t(a[1]) * w + size_t(a[0]);
            out += v[i] - (hole[j] ? v[j] : 0.0);
        }
        return out;
    };
    std::vector<double> r(n, 0), p(n, 0), q(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (!hole[i]) continue;
        const uint32_t cx = uint32_t(i % w), cy = uint32_t(i / w);
        double fixed = 0;
        if (cx > 0 && !hole[i - 1]) fixed += x[i - 1];
        if (cx + 1 < w && !hole[i + 1]) fixed += x[i + 1];
        if (cy > 0 && !hole[i - w]) fixed += x[i - w];
        if (cy + 1 < h && !hole[i + w]) fixed += x[i + w];
        r[i] = fixed - apply(x, i);
        p[i] = r[i];
    }
    auto dotHoles = [&](const std::vector<double>& a, const std::vector<double>& b) {
        double sum = 0;
        for (size_t i = 0; i < n; ++i)
            if (hole[i]) sum += a[i] * b[i];
        return sum;
    };
    double rr = dotHoles(r, r);
    for (int step = 0; step < 20000 && rr > 1e-30; ++step) {
        for (size_t i = 0; i < n; ++i) q[i] = hole[i] ? apply(p, i) : 0.0;
        const double alpha = rr / dotHoles(p, q);
        for (size_t i = 0; i < n; ++i) {
            if (!hole[i]) continue;
            x[i] += alpha * p[i];
            r[i] -= alpha * q[i];
        }
        const double next = dotHoles(r, r);
        for (size_t i = 0; i < n; ++i) p[i] = r[i] + next / rr * p[i];
        rr = next;
    }
    return x;
}

std::vector<char> holesOf(const std::vector<float>& samples) {
    std::vector<char> hole(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) hole[i] = samples[i] == H;
    return hole;
}

// Normalised, remembered and filled with the rim means, as an import leaves a
// map before its panel.
void conditionAsImported(TestGrid* g) {
    normalizeSamples(&g->grid);
    ASSERT_EQ(rememberHoleCells(&g->grid), 1);
    fillHoles(&g->grid, FILL_RIM_MEAN, 0.0);
}

// A plane: x * 7 + y * 3 + 10 at column x, row y.
std::vector<float> plane(uint32_t w, uint32_t h) {
    std::vector<float> s(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) s[size_t(y) * w + x] = float(x * 7 + y * 3 + 10);
    return s;
}

// Cells of an irregular blob around (cx, cy) missing.
std::vector<float> withBlob(std::vector<float> s, uint32_t w, uint32_t cx, uint32_t cy, int radius) {
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius - 1; dx <= radius; ++dx) {
            if (dx * dx + dy * dy * 2 > radius * radius + 1) continue;
            s[size_t(int(cy) + dy) * w + size_t(int(cx) + dx)] = H;
        }
    }
    return s;
}

TEST(SmoothFill, PlaneAndFlatTerrainAreKept) {
    // A plane is harmonic away from the map's edges: an inner hole gets it back.
    {
        TestGrid g(30, 20, withBlob(plane(30, 20), 30, 14, 9, 6), 0, 300);
        const std::vector<float> expected = [&] {
            TestGrid whole(30, 20, plane(30, 20), 0, 300);
            normalizeSamples(&whole.grid);
            return whole.samples();
        }();
        conditionAsImported(&g);
        SmoothFillReport report;
        ASSERT_EQ(smoothHoleCells(&g.grid, &report), 1);
        EXPECT_GT(report.cells, 60u);
        EXPECT_LT(report.errorEstimate, 1e-8);
        std::vector<float> got = g.samples();
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-6) << "cell " << i;
    }
    // Flat terrain, even against the map's edges: exactly the flat value.
    for (uint32_t corner : {0u, 1u}) {
        std::vector<float> s(40 * 25, 420.0f);
        s[7] = 0;  // far from the hole
        s = withBlob(s, 40, corner ? 33 : 20, corner ? 4 : 12, corner ? 4 : 8);
        if (corner)
            for (uint32_t y = 0; y < 6; ++y)
                for (uint32_t x = 30; x < 40; ++x) s[y * 40 + x] = H;
        TestGrid g(40, 25, s, 0, 1000);
        fillHoles(&g.grid, FILL_SMOOTH, 0.0);
        std::vector<float> got = g.samples();
        for (size_t i = 0; i < got.size(); ++i) {
            if (s[i] != H) continue;
            EXPECT_EQ(got[i], 420.0f) << "corner " << corner << " cell " << i;
        }
    }
}

// One rectangle of missing cells, cells (x0..x1, y0..y1) inclusive.
std::vector<float> withRectangle(std::vector<float> s, uint32_t w, uint32_t x0, uint32_t y0, uint32_t x1,
                                 uint32_t y1) {
    for (uint32_t y = y0; y <= y1; ++y)
        for (uint32_t x = x0; x <= x1; ++x) s[size_t(y) * w + x] = H;
    return s;
}

TEST(SmoothFill, AgreesWithNaiveSolve) {
    const uint32_t W = 48, D = 36;
    const std::vector<float> terrain = [&] {
        std::vector<float> s(size_t(W) * D);
        for (uint32_t y = 0; y < D; ++y)
            for (uint32_t x = 0; x < W; ++x)
                s[size_t(y) * W + x] = float(500 + 300 * std::sin(x * 0.3) * std::cos(y * 0.2) + 7 * ((x * 13 + y * 7) % 5));
        return s;
    }();
    struct Case {
        const char* name;
        uint32_t width, height;
        std::vector<float> samples;
    } cases[] = {
        {"InnerBlob", W, D, withBlob(terrain, W, 20, 18, 9)},
        {"CornerHole", W, D, withRectangle(terrain, W, 0, 0, 11, 8)},
        {"FarCornerHole", W, D, withRectangle(terrain, W, 40, 30, 47, 35)},
        {"EdgeHole", W, D, withRectangle(terrain, W, 10, 0, 30, 5)},
        {"AcrossTheMap", W, D, withRectangle(terrain, W, 0, 12, 47, 16)},
        {"OneValidSample", 4, 3, {H, H, H, H, H, 300, H, H, H, H, H, H}},
        {"SparseHoles", 40, 30, randomHoles(40, 30, 1, 20)},
        {"MostlyHoles", 40, 30, randomHoles(40, 30, 2, 65)},
        {"OneRow", 50, 1, randomHoles(50, 1, 3, 50)},
        {"OneColumn", 1, 50, randomHoles(1, 50, 4, 50)},
        {"LongWindingHole", 41, 41, serpentine(41, 41)},
    };
    for (const Case& c : cases) {
        TestGrid g(c.width, c.height, c.samples, 0, 999);
        conditionAsImported(&g);
        const std::vector<double> expected = naiveHarmonic(g.samples(), holesOf(c.samples), c.width, c.height);
        SmoothFillReport report;
        ASSERT_EQ(smoothHoleCells(&g.grid, &report), 1) << c.name;
        EXPECT_LT(report.errorEstimate, 1e-8) << c.name;
        EXPECT_LE(report.steps, 20u) << c.name;
        std::vector<float> got = g.samples();
        double worst = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            if (c.samples[i] == H) {
                worst = std::max(worst, std::fabs(got[i] - expected[i]));
            } else {
                EXPECT_EQ(got[i], float(expected[i])) << c.name << ": a valid sample changed at " << i;
            }
        }
        // Half a float step below 1 (3e-8: the rounding of the result), and
        // the solver's tolerance. Measured: 3e-8 at most, in 8 to 12 steps.
        EXPECT_LT(worst, 4e-8) << c.name;
    }
}

// Every filled value within the range of its own region's border, on noise
// where the bound is tight, and the fill is the same for the same input.
TEST(SmoothFill, KeepsTheMaximumPrincipleAndRepeats) {
    for (uint32_t seed : {11u, 12u, 13u}) {
        const std::vector<float> s = randomHoles(60, 45, seed, 45);
        TestGrid g(60, 45, s, 0, 999);
        normalizeSamples(&g.grid);
        fillHoles(&g.grid, FILL_SMOOTH, 0.0);
        TestGrid again(60, 45, s, 0, 999);
        normalizeSamples(&again.grid);
        fillHoles(&again.grid, FILL_SMOOTH, 0.0);
        EXPECT_EQ(g.samples(), again.samples()) << seed;

        TestGrid normalised(60, 45, s, 0, 999);
        normalizeSamples(&normalised.grid);
        const std::vector<float> borders = normalised.samples();
        std::vector<char> seen(s.size(), 0);
        const std::vector<float> got = g.samples();
        for (uint32_t i = 0; i < s.size(); ++i) {
            if (s[i] != H || seen[i]) continue;
            Region r = naiveRegion(borders, 60, 45, i, seen);
            float lowest = 2, highest = -1;
            for (uint32_t cell : r.cells) {
                const uint32_t x = cell % 60, y = cell / 60;
                for (int64_t j : {x > 0 ? cell - 1LL : -1LL, x + 1 < 60 ? cell + 1LL : -1LL,
                                  y > 0 ? cell - 60LL : -1LL, y + 1 < 45 ? cell + 60LL : -1LL}) {
                    if (j < 0 || s[size_t(j)] == H) continue;
                    lowest = std::min(lowest, borders[size_t(j)]);
                    highest = std::max(highest, borders[size_t(j)]);
                }
            }
            for (uint32_t cell : r.cells) {
                EXPECT_GE(got[cell], lowest) << seed << " cell " << cell;
                EXPECT_LE(got[cell], highest) << seed << " cell " << cell;
            }
        }
    }
}

TEST(SmoothFill, AllMissingStaysZero) {
    TestGrid g(3, 2, {H, H, H, H, H, H}, 0, 0);
    normalizeSamples(&g.grid);
    fillHoles(&g.grid, FILL_SMOOTH, 0.0);
    EXPECT_EQ(g.samples(), std::vector<float>(6, 0.0f));
    SmoothFillReport report;
    EXPECT_EQ(smoothHoleCells(&g.grid, &report), 1);
    EXPECT_EQ(report.levels, 0u);
    EXPECT_EQ(report.bytes, 0u);
}

// Remembering changes nothing of the rim-mean fill; a map without missing
// samples allocates nothing; the list is kept once, sorted.
TEST(SmoothFill, RememberedCells) {
    const std::vector<float> s = randomHoles(40, 30, 5, 30);
    TestGrid plain(40, 30, s, 0, 999);
    normalizeSamples(&plain.grid);
    fillHoles(&plain.grid, FILL_RIM_MEAN, 0.0);
    TestGrid remembered(40, 30, s, 0, 999);
    conditionAsImported(&remembered);
    EXPECT_EQ(remembered.samples(), plain.samples());
    const ElevationRaster* raster = remembered.grid.raster;
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < s.size(); ++i)
        if (s[i] == H) expected.push_back(i);
    ASSERT_EQ(raster->holeCellCount, expected.size());
    EXPECT_EQ(std::vector<uint32_t>(raster->holeCells, raster->holeCells + raster->holeCellCount), expected);
    // Again after the fill: the list stays as it was.
    uint32_t* kept = raster->holeCells;
    EXPECT_EQ(rememberHoleCells(&remembered.grid), 1);
    EXPECT_EQ(raster->holeCells, kept);

    for (uint8_t flag : {0, 1}) {
        TestGrid whole(40, 30, randomHoles(40, 30, 5, 0), 0, 999);
        whole.grid.raster->hasNodata = flag;
        failAllocationAt(0);
        EXPECT_EQ(rememberHoleCells(&whole.grid), 1);
        fillHoles(&whole.grid, FILL_RIM_MEAN, 0.0);
        SmoothFillReport report;
        EXPECT_EQ(smoothHoleCells(&whole.grid, &report), 1);
        EXPECT_EQ(allocationsSince(), 0) << int(flag);
        EXPECT_EQ(whole.grid.raster->holeCells, nullptr);
        EXPECT_EQ(report.cells, 0u);
    }
}

// Any allocation of the smooth fill refused: the rim means stay, bit for bit.
TEST(SmoothFill, RefusedAllocationKeepsTheRimMeans) {
    const std::vector<float> s = withBlob(randomHoles(64, 48, 9, 8), 64, 30, 24, 10);
    TestGrid rimMean(64, 48, s, 0, 999);
    conditionAsImported(&rimMean);
    const std::vector<float> rimMeans = rimMean.samples();
    failAllocationAt(0);
    SmoothFillReport report;
    ASSERT_EQ(smoothHoleCells(&rimMean.grid, &report), 1);
    const long allocations = allocationsSince();
    EXPECT_EQ(allocations, long(report.levels)) << "one block a level";
    EXPECT_GT(report.levels, 3u);
    const std::vector<float> smooth = rimMean.samples();
    ASSERT_NE(smooth, rimMeans);
    for (long n = 1; n <= allocations + 1; ++n) {
        TestGrid g(64, 48, s, 0, 999);
        conditionAsImported(&g);
        failAllocationAt(n);
        const int solved = smoothHoleCells(&g.grid, nullptr);
        failAllocationAt(0);
        EXPECT_EQ(solved, n > allocations ? 1 : 0) << n;
        EXPECT_EQ(g.samples(), n > allocations ? smooth : rimMeans) << n;
    }
    // The list itself refused: nothing is remembered, and the smooth fill
    // that follows keeps the rim means, the missing mark never.
    TestGrid g(64, 48, s, 0, 999);
    normalizeSamples(&g.grid);
    failAllocationAt(1);
    EXPECT_EQ(rememberHoleCells(&g.grid), 0);
    failAllocationAt(0);
    fillHoles(&g.grid, FILL_RIM_MEAN, 0.0);
    EXPECT_EQ(smoothHoleCells(&g.grid, nullptr), 1);
    EXPECT_EQ(g.samples(), rimMeans);
}

// --- The smooth fill's figures on a real SRTM tile with voids ----------------------

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

struct TileFigures {
    long equalFilledNeighbours = 0;   // 4-neighbouring filled samples holding the same value
    long filledNeighbours = 0;
    double rimStep = 0;               // median |filled - valid neighbour|, metres
    double validStepNearVoids = 0;    // median |valid - valid neighbour| within 3 samples of a void, metres
    long outsideBorderRange = 0;      // filled samples outside their region's border range
};

// The tile read and conditioned as an import does, then measured in metres
// against the missing cells as read.
TileFigures measureTile(int smooth) {
    TileFigures f;
    ElevationGrid grid;
    initElevationGrid(&grid);
    const std::string path = fixturesDir() + "/hgt/N22W160.hgt";
    EXPECT_TRUE(readElevationHeader(path.c_str(), &grid) && readElevationSamples(path.c_str(), &grid));
    const uint32_t w = grid.width, h = grid.height;
    const std::vector<float> read(grid.raster->samples, grid.raster->samples + grid.sampleCount);
    const std::vector<char> hole = holesOf(read);
    const double lowest = grid.minElevation, range = double(grid.maxElevation) - grid.minElevation;
    normalizeSamples(&grid);
    const std::vector<float> normalised(grid.raster->samples, grid.raster->samples + grid.sampleCount);
    EXPECT_EQ(rememberHoleCells(&grid), 1);
    fillHoles(&grid, FILL_RIM_MEAN, 0.0);
    if (smooth) {
        EXPECT_EQ(smoothHoleCells(&grid, nullptr), 1);
    }
    const float* s = grid.raster->samples;
    auto metres = [&](size_t i) { return lowest + range * double(s[i]); };

    std::vector<char> nearVoid(hole.size(), 0);
    for (size_t i = 0; i < hole.size(); ++i) {
        if (!hole[i]) continue;
        const int x = int(i % w), y = int(i / w);
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                if (x + dx >= 0 && y + dy >= 0 && x + dx < int(w) && y + dy < int(h))
                    nearVoid[size_t(y + dy) * w + size_t(x + dx)] = 1;
    }
    std::vector<double> rim, valid;
    for (size_t i = 0; i < hole.size(); ++i) {
        const size_t x = i % w, y = i / w;
        for (size_t j : {x + 1 < w ? i + 1 : SIZE_MAX, y + 1 < h ? i + w : SIZE_MAX}) {
            if (j == SIZE_MAX) continue;
            const double step = std::fabs(metres(i) - metres(j));
            if (hole[i] && hole[j]) {
                f.filledNeighbours++;
                f.equalFilledNeighbours += s[i] == s[j];
            } else if (hole[i] != hole[j]) {
                rim.push_back(step);
            } else if (nearVoid[i] && nearVoid[j]) {
                valid.push_back(step);
            }
        }
    }
    f.rimStep = median(rim);
    f.validStepNearVoids = median(valid);

    std::vector<char> seen(hole.size(), 0);
    std::vector<float> marked = normalised;
    for (uint32_t i = 0; i < hole.size(); ++i) {
        if (!hole[i] || seen[i]) continue;
        Region r = naiveRegion(marked, w, h, i, seen);
        float low = 2, high = -1;
        for (uint32_t cell : r.cells) {
            const uint32_t x = cell % w, y = cell / w;
            for (int64_t j : {x > 0 ? cell - 1LL : -1LL, x + 1 < w ? cell + 1LL : -1LL, y > 0 ? cell - int64_t(w) : -1LL,
                              y + 1 < h ? cell + int64_t(w) : -1LL}) {
                if (j < 0 || hole[size_t(j)]) continue;
                low = std::min(low, normalised[size_t(j)]);
                high = std::max(high, normalised[size_t(j)]);
            }
        }
        for (uint32_t cell : r.cells) f.outsideBorderRange += s[cell] < low || s[cell] > high;
    }
    releaseElevationGrid(&grid);
    return f;
}

TEST(SmoothFill, RealTileFigures) {
    REQUIRE_FIXTURES();
    const TileFigures rimMean = measureTile(0);
    const TileFigures smooth = measureTile(1);
    RecordProperty("rimMeanRimStepMetres", std::to_string(rimMean.rimStep));
    RecordProperty("smoothRimStepMetres", std::to_string(smooth.rimStep));
    RecordProperty("validStepNearVoidsMetres", std::to_string(smooth.validStepNearVoids));
    // Flat mesas: every filled neighbour equal to the next.
    EXPECT_EQ(rimMean.equalFilledNeighbours, rimMean.filledNeighbours);
    EXPECT_GT(smooth.filledNeighbours, 1000);
    // No region of this tile has a flat border: no two filled neighbours equal.
    EXPECT_EQ(smooth.equalFilledNeighbours, 0);
    // The cliffs at the rim, as measured: 143.6 m for the rim mean, 56.8 m
    // smooth, against 30 m between valid samples near the voids.
    EXPECT_GT(rimMean.rimStep, 2 * rimMean.validStepNearVoids);
    EXPECT_LE(smooth.rimStep, 2 * smooth.validStepNearVoids)
        << "rim step " << smooth.rimStep << " m, valid samples near voids " << smooth.validStepNearVoids << " m";
    EXPECT_EQ(smooth.outsideBorderRange, 0);
    EXPECT_EQ(rimMean.outsideBorderRange, 0);
}

}  // namespace
