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
#include "mesh/build_terrain_mesh.h"
#include "mesh/mesh.h"
#include "tests/test_support.h"
#include "tools/built_grid.h"
#include "tools/mesh_checks.h"
#include "tools/terrain_generator.h"

namespace {

constexpr int32_t GRID_TYPES[] = {MESH_GRID_POINT, MESH_GRID_BILINEAR, MESH_GRID_SMART_SPLIT};

// 41 x 33 irregular heights with holes: a block on the west border, a
// second block meeting it along an edge and a third only at a corner, a
// lone missing node, and the south-east corner.
std::vector<float> mapWithHoles(uint32_t width, uint32_t height) {
    std::vector<float> samples(size_t(width) * height);
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t c = 0; c < width; ++c) {
            const bool missing = (c <= 5 && r >= 4 && r <= 10) || (c >= 6 && c <= 9 && r >= 8 && r <= 12) ||
                                 (c >= 10 && c <= 12 && r >= 13 && r <= 15) || (c == 25 && r == 17) ||
                                 (c >= 36 && r >= 29);
            samples[size_t(r) * width + c] =
                missing ? NODATA_SENTINEL : terrainLattice(int32_t(c), int32_t(r), 11);
        }
    return samples;
}

// The grid as an import leaves it before the panel: normalised samples,
// missing ones marked, then the chosen fill.
struct HoledMap : BuiltGrid {
    std::vector<uint8_t> missing;
    HoledMap(uint32_t width, uint32_t height, int32_t fill) : BuiltGrid(width, height, mapWithHoles(width, height)) {
        for (uint32_t i = 0; i < grid.sampleCount; ++i) missing.push_back(grid.raster->samples[i] == NODATA_SENTINEL);
        grid.raster->hasNodata = 1;
        grid.minElevation = 0.0f;
        grid.maxElevation = 1.0f;
        fillHoles(&grid, fill, 0.0);
    }
};

// Missing nodes of the loaded map inside or on a kept triangle, and points
// no kept triangle uses.
struct OpenMeshFaults {
    uint64_t coveredMissing = 0;
    uint64_t unusedPoints = 0;
};

OpenMeshFaults openMeshFaults(const TerrainMesh& mesh, uint32_t width, uint32_t height,
                              const std::vector<uint8_t>& missing) {
    OpenMeshFaults faults;
    std::vector<uint8_t> used(mesh.vertexCount, 0);
    for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
        double x[3], y[3];
        for (int k = 0; k < 3; ++k) {
            const MeshVertex& v = mesh.vertices[mesh.triangles[t].corner[k]];
            used[mesh.triangles[t].corner[k]] = 1;
            x[k] = double(mesh.columnCoords[v.column]) * (width - 1);
            y[k] = double(mesh.rowCoords[v.row]) * (height - 1);
        }
        const double area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
        const int32_t left = int32_t(std::floor(std::fmin(x[0], std::fmin(x[1], x[2])))) - 1;
        const int32_t right = int32_t(std::ceil(std::fmax(x[0], std::fmax(x[1], x[2])))) + 1;
        const int32_t top = int32_t(std::floor(std::fmin(y[0], std::fmin(y[1], y[2])))) - 1;
        const int32_t bottom = int32_t(std::ceil(std::fmax(y[0], std::fmax(y[1], y[2])))) + 1;
        for (int32_t py = std::max(top, 0); py <= std::min(bottom, int32_t(height) - 1); ++py)
            for (int32_t px = std::max(left, 0); px <= std::min(right, int32_t(width) - 1); ++px) {
                if (!missing[size_t(py) * width + px]) continue;
                // Inside or on: each side's cross product has the area's sign or is
                // (within rounding of the scaled positions) zero.
                bool inside = true;
                for (int k = 0; k < 3; ++k) {
                    const int j = (k + 1) % 3;
                    const double side = (x[j] - x[k]) * (py - y[k]) - (y[j] - y[k]) * (px - x[k]);
                    if (side * area < 0.0 && std::fabs(side) > 1e-9 * std::fabs(area)) inside = false;
                }
                faults.coveredMissing += inside;
            }
    }
    for (uint8_t u : used) faults.unusedPoints += !u;
    return faults;
}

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
