// The grid meshers and the mesh type dispatch: scaling to the budget (sizes,
// enlargement, small and oversized maps), point and bilinear sampling, the
// triangle layout and numbering, the smart split, allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "elevation/grid.h"
#include "base/memory.h"
#include "mesh/adaptive_mesher.h"
#include "mesh/build_terrain_mesh.h"
#include "mesh/grid_mesher.h"
#include "mesh/mesh.h"
#include "tools/built_grid.h"
#include "tools/mesh_checks.h"
#include "tools/terrain_generator.h"

namespace {

using SampleFunction = std::function<float(uint32_t column, uint32_t row)>;

// A loaded, normalised map built in the test.
std::vector<float> sampledBy(uint32_t width, uint32_t height, const SampleFunction& sample) {
    std::vector<float> samples(size_t(width) * height);
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t c = 0; c < width; ++c) samples[size_t(r) * width + c] = sample(c, r);
    return samples;
}

struct TestMap : BuiltGrid {
    TestMap(uint32_t width, uint32_t height, const SampleFunction& sample)
        : BuiltGrid(width, height, sampledBy(width, height, sample)) {}
    float at(uint32_t c, uint32_t r) const { return grid.raster->samples[r * grid.width + c]; }
};

// Irregular heights in 0..1, so no two neighbours agree by accident.
float bumpy(uint32_t c, uint32_t r) { return terrainLattice(static_cast<int32_t>(c), static_cast<int32_t>(r), 7); }

constexpr int32_t GRID_TYPES[] = {MESH_GRID_POINT, MESH_GRID_BILINEAR, MESH_GRID_SMART_SPLIT};

// 1: P00-P11, 0: P01-P10, -1: the pair is not one of the two layouts of cell
// k (cells numbered column by column).
int cellDiagonal(const TerrainMesh& mesh, uint32_t k) {
    const uint32_t width = mesh.columnCount, height = mesh.rowCount;
    const uint32_t c = k / (height - 1), r = k % (height - 1);
    const uint32_t p00 = r * width + c, p10 = p00 + 1, p01 = p00 + width, p11 = p01 + 1;
    const MeshTriangle& t0 = mesh.triangles[2 * k];
    const MeshTriangle& t1 = mesh.triangles[2 * k + 1];
    auto is = [](const MeshTriangle& t, uint32_t a, uint32_t b, uint32_t d) {
        return t.corner[0] == a && t.corner[1] == b && t.corner[2] == d;
    };
    if (is(t0, p01, p11, p00) && is(t1, p00, p11, p10)) return 1;
    if (is(t0, p01, p10, p00) && is(t1, p01, p11, p10)) return 0;
    return -1;
}

// Everything a grid mesh of width x height nodes must satisfy. mainOnly: every
// cell uses the diagonal P00-P11.
void expectGridMesh(const TerrainMesh& mesh, uint32_t width, uint32_t height, bool mainOnly) {
    ASSERT_EQ(mesh.columnCount, width);
    ASSERT_EQ(mesh.rowCount, height);
    ASSERT_EQ(mesh.vertexCount, width * height);
    ASSERT_EQ(mesh.triangleCount, (2 * width - 2) * (height - 1));
    EXPECT_EQ(mesh.sides, nullptr);

    uint32_t badCoords = 0;
    for (uint32_t i = 0; i < width; ++i)
        badCoords += mesh.columnCoords[i] != static_cast<float>(i) / static_cast<float>(width - 1);
    for (uint32_t j = 0; j < height; ++j)
        badCoords += mesh.rowCoords[j] != static_cast<float>(j) / static_cast<float>(height - 1);
    EXPECT_EQ(badCoords, 0u);
    EXPECT_EQ(mesh.columnCoords[0], 0.0f);
    EXPECT_EQ(mesh.columnCoords[width - 1], 1.0f);
    EXPECT_EQ(mesh.rowCoords[0], 0.0f);
    EXPECT_EQ(mesh.rowCoords[height - 1], 1.0f);

    uint32_t misplaced = 0;
    for (uint32_t i = 0; i < mesh.vertexCount; ++i)
        misplaced += mesh.vertices[i].column != static_cast<int32_t>(i % width) ||
                     mesh.vertices[i].row != static_cast<int32_t>(i / width);
    EXPECT_EQ(misplaced, 0u);

    EXPECT_STREQ(meshBreaksPromise(&mesh), nullptr);
    uint32_t badLayout = 0;
    for (uint32_t k = 0; k < mesh.triangleCount / 2; ++k) {
        int diagonal = cellDiagonal(mesh, k);
        badLayout += diagonal < 0 || (mainOnly && diagonal != 1);
    }
    EXPECT_EQ(badLayout, 0u);
}

void expectSameMesh(const TerrainMesh& a, const TerrainMesh& b) {
    ASSERT_EQ(a.vertexCount, b.vertexCount);
    ASSERT_EQ(a.triangleCount, b.triangleCount);
    ASSERT_EQ(a.columnCount, b.columnCount);
    ASSERT_EQ(a.rowCount, b.rowCount);
    uint32_t differing = 0;
    for (uint32_t i = 0; i < a.vertexCount; ++i)
        differing += a.vertices[i].column != b.vertices[i].column || a.vertices[i].row != b.vertices[i].row ||
                     a.vertices[i].elevation != b.vertices[i].elevation;
    for (uint32_t t = 0; t < a.triangleCount; ++t)
        for (int k = 0; k < 3; ++k) differing += a.triangles[t].corner[k] != b.triangles[t].corner[k];
    EXPECT_EQ(differing, 0u);
}

// Independent bilinear reading in double precision at a normalised position.
double bilinearReference(const TestMap& map, double u, double v) {
    double x = (map.grid.width - 1) * u, y = (map.grid.height - 1) * v;
    uint32_t c = std::min(static_cast<uint32_t>(x), map.grid.width - 2);
    uint32_t r = std::min(static_cast<uint32_t>(y), map.grid.height - 2);
    double fx = x - c, fy = y - r;
    return (1 - fx) * (1 - fy) * map.at(c, r) + fx * (1 - fy) * map.at(c + 1, r) +
           (1 - fx) * fy * map.at(c, r + 1) + fx * fy * map.at(c + 1, r + 1);
}

TEST(GridMesh, ScaledSizeFollowsBudget) {
    struct Case {
        const char* name;
        uint32_t width, height, budget;
        uint32_t expectWidth, expectHeight, expectTriangles;
    } cases[] = {
        {"FullBudgetKeepsMap", 7, 5, 48, 7, 5, 48},
        {"OneBelowFullDropsAColumnAndARow", 7, 5, 47, 6, 4, 30},
        {"HalfSide", 101, 101, 5000, 50, 50, 4802},
        {"SrtmTileAtOneTenth", 1201, 1201, 288000, 379, 379, 285768},
        {"BudgetAboveFullEnlarges", 3, 3, 32, 6, 6, 50},
        {"TwoByTwoBudgetTwo", 2, 2, 2, 2, 2, 2},
        {"BudgetZeroGivesTwoByTwo", 10, 10, 0, 2, 2, 2},
        {"TinyBudgetGivesTwoByTwo", 4, 3, 1, 2, 2, 2},
        {"RowsRaisedAlone", 1000, 10, 178, 99, 2, 196},
        {"ColumnsRaisedAlone", 10, 1000, 178, 2, 99, 196},
    };
    for (const Case& c : cases) {
        for (int32_t type : GRID_TYPES) {
            SCOPED_TRACE(testing::Message() << c.name << " type " << type);
            TestMap map(c.width, c.height, bumpy);
            ASSERT_EQ(buildTerrainMesh(&map.grid, c.budget, type, 0.0f), 1);
            EXPECT_EQ(map.grid.mesh->triangleCount, c.expectTriangles);
            expectGridMesh(*map.grid.mesh, c.expectWidth, c.expectHeight, type != MESH_GRID_SMART_SPLIT);
        }
    }
}

TEST(GridMesh, FullBudgetUsesLoadedSamples) {
    TestMap pointMap(7, 5, bumpy), bilinearMap(7, 5, bumpy);
    ASSERT_EQ(buildTerrainMesh(&pointMap.grid, 48, MESH_GRID_POINT, 0.0f), 1);
    ASSERT_EQ(buildTerrainMesh(&bilinearMap.grid, 48, MESH_GRID_BILINEAR, 0.0f), 1);
    const TerrainMesh& mesh = *pointMap.grid.mesh;
    uint32_t differing = 0;
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) differing += mesh.vertices[i].elevation != pointMap.grid.raster->samples[i];
    EXPECT_EQ(differing, 0u);
    expectSameMesh(mesh, *bilinearMap.grid.mesh);
}

// 9 x 7 scaled to 6 x 5: columns land at 0, 1.6, 3.2, 4.8, 6.4, 8 and rows at
// 0, 1.5, 3, 4.5, 6, so point sampling must take the node before, not the
// nearest one.
TEST(GridMesh, ScaledNodesSampleTheLoadedMap) {
    for (int32_t type : {MESH_GRID_POINT, MESH_GRID_BILINEAR}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        TestMap map(9, 7, bumpy);
        ASSERT_EQ(buildTerrainMesh(&map.grid, 52, type, 0.0f), 1);
        const TerrainMesh& mesh = *map.grid.mesh;
        ASSERT_EQ(mesh.columnCount, 6u);
        ASSERT_EQ(mesh.rowCount, 5u);
        uint32_t wrong = 0;
        for (uint32_t r = 0; r < 5; ++r) {
            for (uint32_t c = 0; c < 6; ++c) {
                float elevation = mesh.vertices[r * 6 + c].elevation;
                if (type == MESH_GRID_POINT) {
                    uint32_t column = static_cast<uint32_t>(std::floor(8.0f * mesh.columnCoords[c]));
                    uint32_t row = static_cast<uint32_t>(std::floor(6.0f * mesh.rowCoords[r]));
                    wrong += elevation != map.at(column, row);
                } else {
                    wrong += std::fabs(elevation - bilinearReference(map, c / 5.0, r / 4.0)) > 1e-5;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
        if (type == MESH_GRID_POINT) {
            EXPECT_EQ(mesh.vertices[1].elevation, map.at(1, 0)) << "the node before, not the nearest";
        }
        // The corners carry the loaded corners exactly, whatever the sampling.
        EXPECT_EQ(mesh.vertices[0].elevation, map.at(0, 0));
        EXPECT_EQ(mesh.vertices[5].elevation, map.at(8, 0));
        EXPECT_EQ(mesh.vertices[24].elevation, map.at(0, 6));
        EXPECT_EQ(mesh.vertices[29].elevation, map.at(8, 6));
        expectGridMesh(mesh, 6, 5, true);
    }
}

// A 4 x 3 map whose store runs one row further than its height, and whose
// column 0 and extra row hold NaN: any read of a neighbour beyond the last
// column (which would wrap to column 0 of the next row) or the last row turns
// the result into NaN, even with weight 0.
TEST(GridMesh, SampleGridClampsAndStaysInside) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TestMap map(4, 4, [nan](uint32_t c, uint32_t r) { return (c == 0 || r == 3) ? nan : 10.0f * r + c; });
    map.grid.height = 3;
    struct Case {
        const char* name;
        int32_t mode;
        float u, v;
        float expected;
    } cases[] = {
        {"LastColumnFirstRow", SAMPLE_BILINEAR, 1.0f, 0.0f, 3.0f},
        {"LastColumnBetweenRows", SAMPLE_BILINEAR, 1.0f, 0.25f, 8.0f},
        {"LastCorner", SAMPLE_BILINEAR, 1.0f, 1.0f, 23.0f},
        {"BeyondLastCorner", SAMPLE_BILINEAR, 2.0f, 1.5f, 23.0f},
        {"LastRowBetweenColumns", SAMPLE_BILINEAR, 0.5f, 1.0f, 21.5f},
        {"AboveFirstRow", SAMPLE_BILINEAR, 0.5f, -1.0f, 1.5f},
        {"CellCentre", SAMPLE_BILINEAR, 0.5f, 0.75f, 16.5f},
        {"PointTakesNodeBefore", SAMPLE_POINT, 0.6f, 0.75f, 11.0f},
        {"PointBeyondLastCorner", SAMPLE_POINT, 7.0f, 3.0f, 23.0f},
        {"PointClampedToFirstRow", SAMPLE_POINT, 1.0f, -2.0f, 3.0f},
        {"OtherModesArePoint", 0, 0.6f, 1.0f, 21.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(sampleGrid(&map.grid, c.mode, c.u, c.v), c.expected) << c.name;
}

// 3 x 3 map scaled to 2 x 2: the used cell's corners are the map's corners
// (0, 0, 0, 1), so the P00-P11 mean is 0.5 and the P01-P10 mean 0; the centre
// is read from the loaded map's middle node.
TEST(GridMesh, SmartSplitFollowsLoadedCentre) {
    struct Case {
        const char* name;
        float centre;
        int expectMain;
    } cases[] = {
        {"CentreOnMainMean", 0.5f, 1},
        {"CentreAboveBoth", 1.0f, 1},
        {"CentreOnAntiMean", 0.0f, 0},
        {"TieTakesAnti", 0.25f, 0},
    };
    for (const Case& c : cases) {
        TestMap map(3, 3, [&c](uint32_t col, uint32_t row) {
            if (col == 1 && row == 1) return c.centre;
            return (col == 2 && row == 2) ? 1.0f : 0.0f;
        });
        ASSERT_EQ(buildTerrainMesh(&map.grid, 4, MESH_GRID_SMART_SPLIT, 0.0f), 1) << c.name;
        ASSERT_EQ(map.grid.mesh->columnCount, 2u) << c.name;
        EXPECT_EQ(cellDiagonal(*map.grid.mesh, 0), c.expectMain) << c.name;
    }
}

TEST(GridMesh, SmartSplitOnFlatMapTakesAntiEverywhere) {
    for (uint32_t budget : {224u, 100u}) {  // full count, then scaled
        TestMap map(15, 9, [](uint32_t, uint32_t) { return 0.3f; });
        ASSERT_EQ(buildTerrainMesh(&map.grid, budget, MESH_GRID_SMART_SPLIT, 0.0f), 1) << budget;
        const TerrainMesh& mesh = *map.grid.mesh;
        uint32_t main = 0;
        for (uint32_t k = 0; k < mesh.triangleCount / 2; ++k) main += cellDiagonal(mesh, k) != 0;
        EXPECT_EQ(main, 0u) << budget;
    }
}

// On real-looking terrain, every cell whose choice is clear (by an independent
// double-precision reading of the loaded map) gets the diagonal whose mean is
// closer to the centre, and the mesh is otherwise the bilinear one.
TEST(GridMesh, SmartSplitMatchesIndependentChoiceOnTerrain) {
    TerrainRecipe recipe;
    recipe.width = 41;
    recipe.height = 29;
    recipe.featureCells = 8.0f;
    std::vector<float> heights = generateTerrain(recipe);
    auto normalised = [&](uint32_t c, uint32_t r) { return (heights[r * recipe.width + c] - 200.0f) / 1800.0f; };
    TestMap smartMap(41, 29, normalised), bilinearMap(41, 29, normalised);
    const uint32_t budget = 900;  // 41 x 29 becomes 25 x 18
    ASSERT_EQ(buildTerrainMesh(&smartMap.grid, budget, MESH_GRID_SMART_SPLIT, 0.0f), 1);
    ASSERT_EQ(buildTerrainMesh(&bilinearMap.grid, budget, MESH_GRID_BILINEAR, 0.0f), 1);
    const TerrainMesh& smart = *smartMap.grid.mesh;
    const TerrainMesh& plain = *bilinearMap.grid.mesh;
    expectGridMesh(smart, 25, 18, false);
    ASSERT_EQ(plain.vertexCount, smart.vertexCount);
    uint32_t differingVertices = 0;
    for (uint32_t i = 0; i < smart.vertexCount; ++i) differingVertices += smart.vertices[i].elevation != plain.vertices[i].elevation;
    EXPECT_EQ(differingVertices, 0u);

    const uint32_t width = smart.columnCount, height = smart.rowCount;
    uint32_t clear = 0, wrong = 0, mains = 0;
    for (uint32_t c = 0; c + 1 < width; ++c) {
        for (uint32_t r = 0; r + 1 < height; ++r) {
            auto node = [&](uint32_t cc, uint32_t rr) { return double(smart.vertices[rr * width + cc].elevation); };
            double centre = bilinearReference(smartMap, (c + 0.5) / (width - 1), (r + 0.5) / (height - 1));
            double toMain = std::fabs((node(c, r) + node(c + 1, r + 1)) / 2 - centre);
            double toAnti = std::fabs((node(c, r + 1) + node(c + 1, r)) / 2 - centre);
            int diagonal = cellDiagonal(smart, c * (height - 1) + r);
            mains += diagonal == 1;
            if (std::fabs(toMain - toAnti) < 1e-4) continue;
            ++clear;
            wrong += diagonal != (toAnti > toMain ? 1 : 0);
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(clear, (width - 1) * (height - 1) * 9 / 10);
    EXPECT_GT(mains, 0u);
    EXPECT_LT(mains, clear);
}

TEST(GridMesh, MapsWithoutCellsAreRefused) {
    struct Case {
        const char* name;
        uint32_t width, height, budget;
    } cases[] = {
        {"OneColumn", 1, 5, 0}, {"OneRow", 5, 1, 8}, {"OneSample", 1, 1, 2}, {"Empty", 0, 0, 2},
    };
    for (const Case& c : cases) {
        for (int32_t type : GRID_TYPES) {
            TestMap map(c.width, c.height, bumpy);
            EXPECT_EQ(buildTerrainMesh(&map.grid, c.budget, type, 0.0f), 0) << c.name << " type " << type;
            EXPECT_EQ(map.grid.mesh->vertices, nullptr) << c.name;
            EXPECT_EQ(map.grid.mesh->triangleCount, 0u) << c.name;
        }
    }
}

// Budgets that would enlarge a 2 x 2 map past 32-bit counts are refused before
// the scaled samples are allocated; the only allocation is the mesh record.
TEST(GridMesh, CountsBeyond32BitsAreRefused) {
    struct Case {
        const char* name;
        uint32_t budget;
    } cases[] = {
        {"SamplesDoNotFit", 0xFFFFFFFFu},        // 92681 x 92681 nodes
        {"TrianglesDoNotFit", 1250000000u},     // 50000 x 50000 nodes, 5e9 triangles
    };
    for (const Case& c : cases) {
        TestMap map(2, 2, bumpy);
        failAllocationAt(0);
        EXPECT_EQ(buildTerrainMesh(&map.grid, c.budget, MESH_GRID_BILINEAR, 0.0f), 0) << c.name;
        EXPECT_EQ(allocationsSince(), 1) << c.name;
    }
}

// 65536 x 65535 nodes (no sample store: elevations read as 0) has a full
// count of 8.59e9, beyond 32 bits; a budget of 1000 must scale it down to a
// 22 x 22 grid, not by a factor from a wrapped count.
TEST(GridMesh, FullCountBeyond32BitsStillScales) {
    ElevationGrid grid;
    initElevationGrid(&grid);
    grid.width = 65536;
    grid.height = 65535;
    grid.sampleCount = 65536u * 65535u;
    ASSERT_EQ(buildTerrainMesh(&grid, 1000, MESH_GRID_SMART_SPLIT, 0.0f), 1);
    expectGridMesh(*grid.mesh, 22, 22, false);
    EXPECT_EQ(grid.mesh->vertices[grid.mesh->vertexCount - 1].elevation, 0.0f);
    releaseElevationGrid(&grid);
}

// Every allocation of a successful run, failed in turn, fails the mesher; the
// sanitizer build reports anything the failure paths leak (the temporary grid
// above all).
TEST(GridMesh, EveryAllocationFailureFailsCleanly) {
    struct Case {
        const char* name;
        uint32_t width, height, budget;
        int32_t type;
    } cases[] = {
        {"FullBudget", 7, 5, 48, MESH_GRID_POINT},
        {"Scaled", 9, 7, 52, MESH_GRID_SMART_SPLIT},
        {"Enlarged", 3, 3, 32, MESH_GRID_BILINEAR},
    };
    for (const Case& c : cases) {
        long allocations = 0;
        {
            TestMap map(c.width, c.height, bumpy);
            failAllocationAt(0);
            ASSERT_EQ(buildTerrainMesh(&map.grid, c.budget, c.type, 0.0f), 1) << c.name;
            allocations = allocationsSince();
        }
        ASSERT_GE(allocations, 5) << c.name;  // record, vertices, two tables, triangles at least
        for (long n = 1; n <= allocations; ++n) {
            TestMap map(c.width, c.height, bumpy);
            failAllocationAt(n);
            int result = buildTerrainMesh(&map.grid, c.budget, c.type, 0.0f);
            failAllocationAt(0);
            EXPECT_EQ(result, 0) << c.name << " allocation " << n;
        }
    }
}

TEST(MeshDispatch, GridTypesIgnoreMaxError) {
    struct Case {
        const char* name;
        int32_t type, sameAs;
    } cases[] = {
        {"Point", MESH_GRID_POINT, MESH_GRID_POINT},
        {"Bilinear", MESH_GRID_BILINEAR, MESH_GRID_BILINEAR},
        {"SmartSplit", MESH_GRID_SMART_SPLIT, MESH_GRID_SMART_SPLIT},
        {"UnknownTypeIsPointGrid", 7, MESH_GRID_POINT},
        {"NegativeTypeIsPointGrid", -1, MESH_GRID_POINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMap a(9, 7, bumpy), b(9, 7, bumpy);
        ASSERT_EQ(buildTerrainMesh(&a.grid, 52, c.type, 0.9f), 1);
        ASSERT_EQ(buildTerrainMesh(&b.grid, 52, c.sameAs, 0.0f), 1);
        expectSameMesh(*a.grid.mesh, *b.grid.mesh);
    }
}

// Type 3 answers what the adaptive mesher answers on the same map, where the
// grid mesher would have succeeded.
TEST(MeshDispatch, AdaptiveTypeReachesAdaptiveMesher) {
    TestMap dispatched(9, 7, bumpy), direct(9, 7, bumpy), grid(9, 7, bumpy);
    ASSERT_EQ(buildTerrainMesh(&grid.grid, 40, MESH_GRID_SMART_SPLIT, 0.01f), 1);
    int viaDispatch = buildTerrainMesh(&dispatched.grid, 40, MESH_ADAPTIVE, 0.01f);
    direct.grid.mesh = allocArray<TerrainMesh>(1);
    ASSERT_NE(direct.grid.mesh, nullptr);
    int viaMesher = meshAdaptive(&direct.grid, 40, 0.01f);
    EXPECT_EQ(viaDispatch, viaMesher);
    if (viaDispatch && viaMesher) {
        EXPECT_EQ(dispatched.grid.mesh->vertexCount, direct.grid.mesh->vertexCount);
        EXPECT_EQ(dispatched.grid.mesh->triangleCount, direct.grid.mesh->triangleCount);
    }
}

TEST(MeshDispatch, RecordNotAllocated) {
    TestMap map(3, 3, bumpy);
    failAllocationAt(1);
    int result = buildTerrainMesh(&map.grid, 8, MESH_GRID_POINT, 0.0f);
    failAllocationAt(0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(map.grid.mesh, nullptr);
}

}  // namespace
