// Grid meshing of a 3601 x 3601 map (a 1-arc-second SRTM tile's size) at a
// density of 0.1, for each grid mesh type. The map is generated terrain,
// normalised to 0..1 as conditioning would leave it; it is built once and
// shared by the runs. Each iteration builds the mesh and releases it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "elevation/grid.h"
#include "base/memory.h"
#include "mesh/build_terrain_mesh.h"
#include "mesh/mesh.h"
#include "tools/built_grid.h"
#include "tools/terrain_generator.h"

namespace {

constexpr uint32_t SIDE = 3601;

const ElevationGrid& benchmarkMap() {
    static ElevationGrid grid = [] {
        TerrainRecipe recipe;
        recipe.width = SIDE;
        recipe.height = SIDE;
        recipe.featureCells = 512.0f;
        std::vector<float> heights = generateTerrain(recipe);
        auto range = std::minmax_element(heights.begin(), heights.end());
        float low = *range.first, span = *range.second - *range.first;
        for (float& h : heights) h = (h - low) / span;
        ElevationGrid g;
        fillGrid(&g, SIDE, SIDE, heights);
        return g;
    }();
    return grid;
}

// Frees the mesh only; the shared map keeps its samples.
void releaseMeshOnly(ElevationGrid* grid) {
    releaseTerrainMesh(grid->mesh);
    grid->mesh = nullptr;
}

void BM_GridMesh(benchmark::State& state) {
    ElevationGrid grid = benchmarkMap();
    const int32_t type = static_cast<int32_t>(state.range(0));
    const uint32_t budget = static_cast<uint32_t>(fullGridTriangleCount(&grid) * 0.1);
    uint32_t triangles = 0;
    for (auto _ : state) {
        if (!buildTerrainMesh(&grid, budget, type, 0.0f)) {
            state.SkipWithError("meshing failed");
            break;
        }
        triangles = grid.mesh->triangleCount;
        benchmark::DoNotOptimize(grid.mesh->triangles);
        releaseMeshOnly(&grid);
    }
    releaseMeshOnly(&grid);
    state.counters["triangles"] = triangles;
}

BENCHMARK(BM_GridMesh)->ArgName("type")->Arg(MESH_GRID_POINT)->Arg(MESH_GRID_BILINEAR)
    ->Arg(MESH_GRID_SMART_SPLIT)->Unit(benchmark::kMillisecond);

}  // namespace
