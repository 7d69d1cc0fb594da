// Holes left open (FILL_OPEN) in grid meshes: no kept triangle holds a
// missing sample in its closed area, no point is left that no triangle
// uses, the budget counts the triangles kept, and on the loaded grid the
// kept triangles are exactly the filled mesh's triangles with three valid
// corners. Checked by brute force against every missing node, on a small
// map whose holes touch the border and each other and on the real SRTM
// tile with its missing samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_maps.h"
#include "elevation/condition.h"
#include "elevation/grid.h"
#include "base/memory.h"
#include "mesh/build_terrain_mesh.h"
#include "mesh/mesh.h"
#include "tests/open_holes.h"
#include "tests/test_support.h"
#include "tools/built_grid.h"
#include "tools/mesh_checks.h"

namespace {

constexpr int32_t GRID_TYPES[] = {MESH_GRID_POINT, MESH_GRID_BILINEAR, MESH_GRID_SMART_SPLIT};

TEST(OpenHoles, NoGridTriangleHoldsAMissingSample) {
    const uint32_t width = 41, height = 33;
    const uint32_t full = (2 * width - 2) * (height - 1);
    for (int32_t type : GRID_TYPES) {
        for (uint32_t budget : {full, full / 2, full / 10, full / 40}) {
            const std::string context = "type " + std::to_string(type) + ", budget " + std::to_string(budget);
            HoledMap map(width, height, FILL_OPEN);
            ASSERT_EQ(buildTerrainMesh(&map.grid, budget, type, 0.01f), 1) << context;
            const TerrainMesh& mesh = *map.grid.mesh;
            EXPECT_STREQ(meshBreaksPromise(&mesh, true), nullptr) << context;
            const OpenMeshFaults faults = openMeshFaults(mesh, width, height, map.missing);
            EXPECT_EQ(faults.coveredMissing, 0u) << context;
            EXPECT_EQ(faults.unusedPoints, 0u) << context;
            EXPECT_GT(mesh.triangleCount, 0u) << context;
            EXPECT_LE(mesh.triangleCount, budget) << context;
        }
    }
}

// On the loaded grid (full budget) the open mesh is the filled mesh less
// every triangle with a missing corner, in the same order, on the same
// nodes and diagonals.
TEST(OpenHoles, FullGridKeepsTheFilledMeshsValidTriangles) {
    const uint32_t width = 41, height = 33;
    const uint32_t full = (2 * width - 2) * (height - 1);
    for (int32_t type : GRID_TYPES) {
        HoledMap open(width, height, FILL_OPEN), filled(width, height, FILL_RIM_MEAN);
        ASSERT_EQ(buildTerrainMesh(&open.grid, full, type, 0.01f), 1);
        ASSERT_EQ(buildTerrainMesh(&filled.grid, full, type, 0.01f), 1);
        std::vector<uint32_t> expected;  // corners as node numbers r * width + c
        for (uint32_t t = 0; t < filled.grid.mesh->triangleCount; ++t) {
            const uint32_t* corner = filled.grid.mesh->triangles[t].corner;
            if (!open.missing[corner[0]] && !open.missing[corner[1]] && !open.missing[corner[2]])
                expected.insert(expected.end(), corner, corner + 3);
        }
        std::vector<uint32_t> kept;
        const TerrainMesh& mesh = *open.grid.mesh;
        for (uint32_t t = 0; t < mesh.triangleCount; ++t)
            for (uint32_t corner : mesh.triangles[t].corner)
                kept.push_back(uint32_t(mesh.vertices[corner].row) * width + uint32_t(mesh.vertices[corner].column));
        EXPECT_EQ(kept, expected) << "type " << type;
        EXPECT_LT(kept.size(), size_t(3) * full) << "type " << type;
    }
}

// The budget counts the triangles kept: a lighter mesh of the same map
// keeps close to its budget although a sixth of the map is missing.
TEST(OpenHoles, BudgetCountsTheTrianglesKept) {
    const uint32_t width = 161, height = 129;
    const uint32_t full = (2 * width - 2) * (height - 1);
    HoledMap open(width, height, FILL_OPEN);
    const uint32_t budget = full / 10;
    ASSERT_EQ(buildTerrainMesh(&open.grid, budget, MESH_GRID_SMART_SPLIT, 0.01f), 1);
    EXPECT_LE(open.grid.mesh->triangleCount, budget);
    EXPECT_GT(open.grid.mesh->triangleCount, budget * 9 / 10);
}

// A map without missing samples meshes as with any other fill.
TEST(OpenHoles, MapWithoutHolesMeshesAsFilled) {
    const std::vector<float> samples(30 * 20, 0.25f);
    BuiltGrid open(30, 20, samples), filled(30, 20, samples);
    fillHoles(&open.grid, FILL_OPEN, 0.0);
    EXPECT_EQ(open.grid.raster->holesOpen, 0);
    ASSERT_EQ(buildTerrainMesh(&open.grid, 300, MESH_GRID_SMART_SPLIT, 0.01f), 1);
    ASSERT_EQ(buildTerrainMesh(&filled.grid, 300, MESH_GRID_SMART_SPLIT, 0.01f), 1);
    EXPECT_EQ(open.grid.mesh->triangleCount, filled.grid.mesh->triangleCount);
    EXPECT_EQ(open.grid.mesh->vertexCount, filled.grid.mesh->vertexCount);
}

// Every allocation of a mesh with open holes (the mask, the scaled grid,
// the flags, the renumbering; the adaptive mesher's table of holes) fails
// cleanly: the build answers 0 and the grid's release leaves nothing.
TEST(OpenHoles, EveryAllocationFailureFailsCleanly) {
    const uint32_t width = 41, height = 33;
    const uint32_t full = (2 * width - 2) * (height - 1);
    for (int32_t type : {MESH_GRID_POINT, MESH_GRID_SMART_SPLIT, MESH_ADAPTIVE}) {
        for (uint32_t budget : {full, full / 10}) {
            long total = 0;
            {
                HoledMap map(width, height, FILL_OPEN);
                failAllocationAt(0);
                ASSERT_EQ(buildTerrainMesh(&map.grid, budget, type, 0.01f), 1);
                total = allocationsSince();
            }
            for (long n = 1; n <= total; ++n) {
                const long live = liveAllocations();
                {
                    HoledMap map(width, height, FILL_OPEN);
                    failAllocationAt(n);
                    const int built = buildTerrainMesh(&map.grid, budget, type, 0.01f);
                    failAllocationAt(0);
                    EXPECT_EQ(built, 0) << "type " << type << ", budget " << budget << ", allocation " << n;
                }
                EXPECT_EQ(liveAllocations(), live) << "type " << type << ", budget " << budget << ", allocation " << n;
            }
        }
    }
}

// The shared SRTM tile and its missing samples, at the density the panel
// proposes and at full density; the figures go to the test's output.
TEST(OpenHoles, RealTileKeepsNoTriangleOverAMissingSample) {
    REQUIRE_FIXTURES();
    const std::string path = fixturesDir() + "/hgt/N22W160.hgt";
    for (float density : {1.0f, 0.1f}) {
        ElevationGrid open, filled;
        initElevationGrid(&open);
        ASSERT_TRUE(readElevationHeader(path.c_str(), &open) && readElevationSamples(path.c_str(), &open));
        normalizeSamples(&open);
        std::vector<uint8_t> missing(open.sampleCount);
        for (uint32_t i = 0; i < open.sampleCount; ++i) missing[i] = open.raster->samples[i] == NODATA_SENTINEL;
        fillHoles(&open, FILL_OPEN, 0.0);
        ASSERT_EQ(loadMapFile(path, &filled), 1);
        const uint32_t budget = uint32_t(float(fullGridTriangleCount(&open)) * density);
        ASSERT_EQ(buildTerrainMesh(&open, budget, MESH_GRID_SMART_SPLIT, 0.01f), 1);
        ASSERT_EQ(buildTerrainMesh(&filled, budget, MESH_GRID_SMART_SPLIT, 0.01f), 1);
        const OpenMeshFaults faults = openMeshFaults(*open.mesh, open.width, open.height, missing);
        EXPECT_EQ(faults.coveredMissing, 0u) << density;
        EXPECT_EQ(faults.unusedPoints, 0u) << density;
        EXPECT_LE(open.mesh->triangleCount, budget);
        std::printf("N22W160 at density %.2f: %u missing samples; open %u triangles, %u points; filled %u "
                    "triangles, %u points; budget %u\n",
                    double(density), open.raster->holeCellCount, open.mesh->triangleCount, open.mesh->vertexCount,
                    filled.mesh->triangleCount, filled.mesh->vertexCount, budget);
        releaseElevationGrid(&open);
        releaseElevationGrid(&filled);
    }
}

}  // namespace
