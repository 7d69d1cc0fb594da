// Adaptive meshing speed, on the cases the side-by-side comparison with hmm
// runs (../shared/peers/vs-hmm), so that a regression shows without hmm:
// generated fractal terrain (normalised to 0..1) of 1201 x 1201 and
// 3601 x 3601 nodes at budgets from 100,000 to 3,000,000 triangles, the
// 3601 map quantised to 256 levels (the terraces of an 8-bit grey map make
// huge groups of equal errors), error-bound runs at 1 % and 0.1 % (budget:
// the full grid, so only the bound stops them), and the real SRTM tile of the
// shared fixtures at 200,000 triangles and at the bounds (skipped when the
// fixtures are absent). Only buildTerrainMesh is timed (manual time); each
// case reports the mesh's counts, the time per inserted vertex, which should
// stay nearly flat across budgets and maps, and the same from processor time.
// Each case runs three times and reports the median (and mean and spread).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bench_maps.h"
#include "mesh/build_terrain_mesh.h"
#include "mesh/mesh.h"

#ifndef TERRAVANE_FIXTURES_DIR
#define TERRAVANE_FIXTURES_DIR "../shared/fixtures"
#endif

namespace {

const std::vector<float>& fractalMap(uint32_t side, int levels) {
    static std::map<std::pair<uint32_t, int>, std::vector<float>> maps;
    auto key = std::make_pair(side, levels);
    auto found = maps.find(key);
    if (found == maps.end()) found = maps.emplace(key, makeFractalMap(side, side, levels)).first;
    return found->second;
}

// The real tile, read and conditioned once; empty when the fixtures are absent.
const std::vector<float>& realTile(uint32_t* side) {
    static std::vector<float> samples;
    static uint32_t width = 0;
    if (samples.empty()) {
        ElevationGrid grid;
        if (loadMapFile(std::string(TERRAVANE_FIXTURES_DIR) + "/hgt/N22W160.hgt", &grid)) {
            samples.assign(grid.raster->samples, grid.raster->samples + grid.sampleCount);
            width = grid.width;
            releaseElevationGrid(&grid);
        }
    }
    *side = width;
    return samples;
}

void meshSamples(benchmark::State& state, const std::vector<float>& samples, uint32_t side, uint32_t budget,
                 float maxError) {
    if (samples.empty()) {
        state.SkipWithError("no map (../shared/fixtures is absent)");
        return;
    }
    double seconds = 0.0, cpuSeconds = 0.0, inserted = 0.0;
    uint32_t triangles = 0;
    for (auto _ : state) {
        ElevationGrid grid;
        fillGrid(&grid, side, side, samples);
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

void meshOnce(benchmark::State& state, uint32_t side, int levels, uint32_t budget, float maxError) {
    meshSamples(state, fractalMap(side, levels), side, budget, maxError);
}

#define ADAPTIVE_CASE(name) \
    BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)

void BM_AdaptiveFractal1201(benchmark::State& state) {
    meshOnce(state, 1201, 0, static_cast<uint32_t>(state.range(0)), 0.0f);
}
ADAPTIVE_CASE(BM_AdaptiveFractal1201)->Arg(100000)->Arg(300000)->Arg(1000000)->Arg(3000000);

void BM_AdaptiveFractal3601(benchmark::State& state) {
    meshOnce(state, 3601, 0, static_cast<uint32_t>(state.range(0)), 0.0f);
}
ADAPTIVE_CASE(BM_AdaptiveFractal3601)->Arg(100000)->Arg(1000000)->Arg(3000000);

void BM_AdaptiveTerraced3601(benchmark::State& state) {
    meshOnce(state, 3601, 256, static_cast<uint32_t>(state.range(0)), 0.0f);
}
ADAPTIVE_CASE(BM_AdaptiveTerraced3601)->Arg(1000000);

// Error-bound runs, the bound in tenths of a percent (budget: the full grid,
// so only the bound stops the run).
void BM_AdaptiveMaxError1201(benchmark::State& state) {
    meshOnce(state, 1201, 0, 0, static_cast<float>(state.range(0)) / 1000.0f);
}
ADAPTIVE_CASE(BM_AdaptiveMaxError1201)->Arg(10)->Arg(1);

void BM_AdaptiveMaxError3601(benchmark::State& state) {
    meshOnce(state, 3601, 0, 0, static_cast<float>(state.range(0)) / 1000.0f);
}
ADAPTIVE_CASE(BM_AdaptiveMaxError3601)->Arg(10)->Arg(1);

// The real tile: a budget (range 0) and a bound in tenths of a percent (range 1).
void BM_AdaptiveRealTile(benchmark::State& state) {
    uint32_t side = 0;
    const std::vector<float>& samples = realTile(&side);
    meshSamples(state, samples, side, static_cast<uint32_t>(state.range(0)), static_cast<float>(state.range(1)) / 1000.0f);
}
ADAPTIVE_CASE(BM_AdaptiveRealTile)->Args({200000, 0})->Args({0, 10})->Args({0, 1});

}  // namespace
