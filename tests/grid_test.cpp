// The grid record: initialisation, release, sample access, the full-grid
// triangle count, checked sizes, and the allocation helper.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "elevation/grid.h"
#include "base/memory.h"
#include "mesh/mesh.h"
#include "tools/built_grid.h"

namespace {

// Sample i holds i, so a read names the index it came from.
std::vector<float> indices(uint32_t w, uint32_t h) {
    // Widening w first makes the product size_t arithmetic, so large dimensions do not wrap at 32
    // bits. A float holds whole numbers exactly up to 2^24, enough for the tiny grids used here.
    std::vector<float> samples(size_t(w) * h);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i);
    return samples;
}

// Samples lie row after row: a 3 x 2 grid holds 0 1 2 in row 0 and 3 4 5 in row 1, so an expected
// value is simply row * width + column.
struct GridFixture : BuiltGrid {
    GridFixture(uint32_t w, uint32_t h) : BuiltGrid(w, h, indices(w, h)) {}
};

TEST(Grid, FullGridTriangleCount) {
    // Each cell between four samples gives two triangles, so the count is 2 * (width - 1) *
    // (height - 1): 2 * 3999 * 2999 = 23986002. A single row or column has no cells. The last case
    // comes to 8589541380, beyond int32_t, and must stop at INT32_MAX.
    struct Case {
        const char* name;
        uint32_t width, height;
        int32_t expected;
    } cases[] = {
        {"OneColumn", 1, 50, 0},      {"OneRow", 50, 1, 0},
        {"TwoByTwo", 2, 2, 2},        {"Srtm3", 1201, 1201, 2880000},
        {"FourThousand", 4000, 3000, 23986002},
        {"SaturatesInsteadOfWrapping", 65536, 65535, INT32_MAX},
    };
    for (const Case& c : cases) {
        // Only the two dimensions are filled in, so the count must not depend on a raster or on
        // samples.
        ElevationGrid grid{};
        grid.width = c.width;
        grid.height = c.height;
        EXPECT_EQ(fullGridTriangleCount(&grid), c.expected) << c.name;
    }
}

TEST(Grid, FreshGridHasNoSamples) {
    // Left uninitialised on purpose: initElevationGrid must set whatever the calls below read.
    ElevationGrid grid;
    initElevationGrid(&grid);
    ASSERT_NE(grid.raster, nullptr);
    EXPECT_EQ(sampleAt(&grid, 0, 0), 0.0f);
    EXPECT_EQ(sampleAt(&grid, 7, 3), 0.0f);
    EXPECT_EQ(rowSamples(&grid, 0), nullptr);
    releaseElevationGrid(&grid);
    EXPECT_EQ(grid.raster, nullptr);
    releaseElevationGrid(&grid);  // twice is harmless
}

TEST(Grid, SampleAccessChecksOnlyTheLinearIndex) {
    GridFixture f(3, 2);
    EXPECT_EQ(sampleAt(&f.grid, 2, 1), 5.0f);
    EXPECT_EQ(sampleAt(&f.grid, 3, 0), 3.0f);  // column == width reads row 1
    EXPECT_EQ(sampleAt(&f.grid, 0, 2), 0.0f);  // index == sampleCount
    // Even if the index wrapped at 32 bits it would be 4294967292, still far outside the six
    // samples.
    EXPECT_EQ(sampleAt(&f.grid, 0xFFFFFFFFu, 0xFFFFFFFFu), 0.0f);
    ASSERT_NE(rowSamples(&f.grid, 1), nullptr);
    EXPECT_EQ(rowSamples(&f.grid, 1)[0], 3.0f);
    // Row 2 would start at index 6, which equals the sample count, so there is no row to point to.
    EXPECT_EQ(rowSamples(&f.grid, 2), nullptr);
}

TEST(Grid, ReleaseFreesMeshAndIsIdempotent) {
    GridFixture f(2, 2);
    // The grid owns its mesh and the mesh's arrays, so they come from the module's own allocator,
    // and the one release call has to take them all.
    f.grid.mesh = allocArray<TerrainMesh>(1);
    f.grid.mesh->vertices = allocArray<MeshVertex>(4);
    f.grid.mesh->columnCoords = allocArray<float>(2);
    releaseElevationGrid(&f.grid);
    EXPECT_EQ(f.grid.mesh, nullptr);
    EXPECT_EQ(f.grid.raster, nullptr);
}

TEST(Grid, SampleCountFits) {
    uint32_t count = 0;
    EXPECT_EQ(sampleCountFits(3601, 3601, 4, &count), 1);
    EXPECT_EQ(count, 3601u * 3601u);
    // 65536 * 65536 is 2^32, which wraps to 0 in a uint32_t and would then pass for a small count.
    EXPECT_EQ(sampleCountFits(65536, 65536, 4, &count), 0);
    EXPECT_EQ(sampleCountFits(0xFFFFFFFFu, 2, 1, &count), 0);
}

TEST(Memory, FailsExactlyTheArmedAllocation) {
    failAllocationAt(2);
    void* first = allocZeroed(4, 4);
    void* second = allocZeroed(4, 4);
    void* third = allocZeroed(4, 4);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    // The refused attempt counts too, and only the armed one fails: the third call succeeds
    // without rearming.
    EXPECT_EQ(allocationsSince(), 3);
    // The arming is shared state that outlives this test, so 0 switches it off before anything
    // else allocates.
    failAllocationAt(0);
    releaseMemory(first);
    releaseMemory(third);
    EXPECT_EQ(allocZeroed(SIZE_MAX / 2, 4), nullptr);  // overflowing product
}

// Blocks below, at and above the size that the system maps on its own (and
// more such blocks at once than its table holds): zero-filled, kept when
// they grow or shrink, the grown part zero, and every one released.
TEST(Memory, BlocksOfEverySizeAreZeroedMovedAndReleased) {
    // Compared with the count at the end, so blocks still held from elsewhere do not matter.
    const long before = liveAllocations();
    const size_t MB = size_t{1} << 20;
    for (size_t bytes : {size_t{64}, 2 * MB - 1, 2 * MB, 5 * MB + 3}) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<unsigned char*>(allocZeroed(bytes, 1));
        ASSERT_NE(block, nullptr);
        size_t nonZero = 0;
        for (size_t i = 0; i < bytes; ++i) nonZero += block[i] != 0;
        EXPECT_EQ(nonZero, 0u);
        // Since 7 is odd, the pattern repeats only after 256 bytes, so a copy displaced by less
        // than that shows up as wrong bytes.
        for (size_t i = 0; i < bytes; ++i) block[i] = static_cast<unsigned char>(i * 7 + 1);
        // From 2 MB - 1 this grows to 4 MB + 5, and the later shrink goes down to 1 MB, so a block
        // crosses the 2 MB size in both directions.
        const size_t grownBytes = 2 * bytes + 7;
        auto* grown = static_cast<unsigned char*>(reallocZeroed(block, bytes, grownBytes, 1));
        ASSERT_NE(grown, nullptr);
        // Mismatches are counted and checked once, because an assertion for each of millions of
        // bytes would be slow and flood the output.
        size_t wrong = 0;
        for (size_t i = 0; i < bytes; ++i) wrong += grown[i] != static_cast<unsigned char>(i * 7 + 1);
        for (size_t i = bytes; i < grownBytes; ++i) wrong += grown[i] != 0;
        EXPECT_EQ(wrong, 0u);
        auto* shrunk = static_cast<unsigned char*>(reallocZeroed(grown, grownBytes, bytes / 2 + 1, 1));
        ASSERT_NE(shrunk, nullptr);
        wrong = 0;
        // The shrunk block has bytes / 2 + 1 bytes, so <= reaches exactly its last one.
        for (size_t i = 0; i <= bytes / 2; ++i) wrong += shrunk[i] != static_cast<unsigned char>(i * 7 + 1);
        EXPECT_EQ(wrong, 0u);
        releaseMemory(shrunk);
    }
    std::vector<unsigned char*> many;
    for (int i = 0; i < 80; ++i) {
        many.push_back(static_cast<unsigned char*>(allocZeroed(2 * MB, 1)));
        ASSERT_NE(many.back(), nullptr) << i;
        EXPECT_EQ(many.back()[2 * MB - 1], 0) << i;
    }
    for (unsigned char* block : many) releaseMemory(block);
    EXPECT_EQ(liveAllocations(), before);
}

TEST(Memory, InitWithoutMemoryLeavesNoRaster) {
    ElevationGrid grid;
    // The first allocation of the initialisation is the raster, so this leaves the grid without
    // one, and reading and releasing must both cope with that.
    failAllocationAt(1);
    initElevationGrid(&grid);
    failAllocationAt(0);
    EXPECT_EQ(grid.raster, nullptr);
    EXPECT_EQ(sampleAt(&grid, 0, 0), 0.0f);
    releaseElevationGrid(&grid);
}

}  // namespace
