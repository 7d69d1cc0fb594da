// Adaptive meshing speed: generated fractal terrain of 3601 x 3601 nodes
// (normalised to 0..1) at three triangle budgets, the same map quantised to
// 256 levels (the terraces of an 8-bit grey map make huge buckets of equal
// errors), and the two cases public greedy-insertion meshers are quoted for:
// 1201 x 1201 to 1,000,000 triangles, and 3601 x 3601 to a maximum error of
// 0.01. Only buildTerrainMesh is timed (manual time); each case reports the
// mesh's counts, the time per inserted vertex, which should stay nearly flat
// across budgets and maps, and the same from processor time. Each case runs three times and reports the
// median (and mean and spread).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstring>
#include <map>
#include <vector>

#include "elevation/grid.h"
#include "elevation/memory.h"
#include "mesh/mesh.h"
#include "tools/terrain_generator.h"

namespace {

// Fractal value noise with a full spectrum: the coarsest octave spans a
// quarter of the map, the finest about one cell.
const std::vector<float>& fractalMap(uint32_t side, int levels) {
    static std::map<std::pair<uint32_t, int>, std::vector<float>> maps;
    auto key = std::make_pair(side, levels);
    auto found = maps.find(key);
    if (found != maps.end()) return found->second;
    TerrainRecipe recipe;
    recipe.width = side;
    recipe.height = side;
    recipe.seed = 2024;
    recipe.featureCells = static_cast<float>(side) / 4.0f;
    recipe.octaves = static_cast<int>(std::ceil(std::log2(recipe.featureCells))) + 1;
    std::vector<float> samples = generateTerrain(recipe);
    auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    float min = *low, range = *high - *low;
    for (float& s : samples) {
        s = (s - min) / range;
        if (levels > 0) s = std::floor(s * static_cast<float>(levels - 1) + 0.5f) / static_cast<float>(levels - 1);
    }
    return maps.emplace(key, std::move(samples)).first->second;
}

void meshOnce(benchmark::State& state, uint32_t side, int levels, uint32_t budget, float maxError) {
    const std::vector<float>& samples = fractalMap(side, levels);
    double seconds = 0.0, cpuSeconds = 0.0, inserted = 0.0;
    uint32_t triangles = 0;
    for (auto _ : state) {
        ElevationGrid grid;
        initElevationGrid(&grid);
        grid.width = side;
        grid.height = side;
        grid.sampleCount = side * side;
        grid.raster->samples = allocArray<float>(grid.sampleCount);
        std::memcpy(grid.raster->samples, samples.data(), samples.size() * sizeof(float));
        std::clock_t cpuStart = std::clock();
        auto start = std::chrono::steady_clock::now();
        int ok = buildTerrainMesh(&grid, budget == 0 ? static_cast<uint32_t>(fullGridTriangleCount(&grid)) : budget,
                                  MESH_ADAPTIVE, maxError);
        auto stop = std::chrono::steady_clock::now();
        cpuSeconds += static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        double elapsed = std::chrono::duration<double>(stop - start).count();
        state.SetIterationTime(elapsed);
        if (!ok) state.SkipWithError("meshing failed");
        seconds += elapsed;
        inserted += grid.mesh->vertexCount - 4.0;
        triangles = grid.mesh->triangleCount;
        releaseElevationGrid(&grid);
    }
    state.counters["triangles"] = triangles;
    state.counters["vertices"] = inserted / static_cast<double>(state.iterations()) + 4.0;
    state.counters["ns_per_vertex"] = inserted > 0 ? seconds * 1e9 / inserted : 0.0;
    // The machines are shared: the meshing's own processor time shows what
    // the wall clock hides when other work competes for the cores.
    state.counters["cpu_ms"] = cpuSeconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["cpu_ns_per_vertex"] = inserted > 0 ? cpuSeconds * 1e9 / inserted : 0.0;
}

void BM_AdaptiveFractal3601(benchmark::State& state) {
    meshOnce(state, 3601, 0, static_cast<uint32_t>(state.range(0)), 0.0f);
}
BENCHMARK(BM_AdaptiveFractal3601)
    ->Arg(288000)->Arg(1000000)->Arg(2592000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_AdaptiveTerraced3601(benchmark::State& state) {
    meshOnce(state, 3601, 256, static_cast<uint32_t>(state.range(0)), 0.0f);
}
BENCHMARK(BM_AdaptiveTerraced3601)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The public figure: about 2.3 s to 1,000,000 triangles on 1201 x 1201.
void BM_AdaptiveFractal1201(benchmark::State& state) {
    meshOnce(state, 1201, 0, static_cast<uint32_t>(state.range(0)), 0.0f);
}
BENCHMARK(BM_AdaptiveFractal1201)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The public figure: about 1.2 s to a maximum error of 0.01 on 3601 x 3601
// (budget: the full grid, so only the bound stops the run).
void BM_AdaptiveMaxError3601(benchmark::State& state) {
    meshOnce(state, 3601, 0, 0, static_cast<float>(state.range(0)) / 1000.0f);
}
BENCHMARK(BM_AdaptiveMaxError3601)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
