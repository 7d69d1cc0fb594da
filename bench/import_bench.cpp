// Whole object imports through the activation, as the host runs them, with
// and without the host's progress monitor: what reporting progress (and
// looking for an abort) costs. A generated 3601 x 3601 SRTM-style tile
// (N45W122.hgt, 26 MB) is written once; each case reads, conditions, meshes
// and hands over the whole object to the host model: adaptive to 1,000,000
// triangles, and the grid mesher at the density proposed for such a tile
// (1 %). Wall time per import; the monitor's step calls are reported. Also
// what the command-line host's --solid adds after such an import: closing the
// received adaptive mesh into a solid, on its own. The hand-over alone (from
// the first point to done: points with their UV values, polygons, surface)
// is reported as handOverMs, timed by the host's own point and done.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "hostmodel/host_model.h"
#ifdef TERRAVANE_BENCH_SOLID
#include "cli/solid.h"
#endif
#include "host/activations.h"
#include "tools/terrain_generator.h"

namespace {

const std::string& bigTile() {
    static const std::string path = [] {
        TerrainRecipe recipe;
        recipe.width = recipe.height = 3601;
        recipe.seed = 2024;
        recipe.featureCells = 3601.0f / 4.0f;
        recipe.octaves = 12;
        std::vector<uint8_t> bytes = encodeHgt(generateTerrain(recipe));
        std::string name = "/tmp/terravane-bench-N45W122.hgt";
        FILE* file = std::fopen(name.c_str(), "wb");
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
        std::fclose(file);
        return name;
    }();
    return path;
}

// The hand-over's clock: started by the first point, stopped by done; the
// host's own functions do the rest.
struct HandOverClock {
    LWPntID (*point)(void*, const LWFVector);
    void (*done)(void*);
    std::chrono::steady_clock::time_point start, end;
    bool started;
};
HandOverClock g_clock;

LWPntID clockedPoint(void* data, const LWFVector position) {
    if (!g_clock.started) {
        g_clock.started = true;
        g_clock.start = std::chrono::steady_clock::now();
    }
    return g_clock.point(data, position);
}

void clockedDone(void* data) {
    g_clock.done(data);
    g_clock.end = std::chrono::steady_clock::now();
}

void importObject(benchmark::State& state, int meshType, double densityPercent, bool monitor) {
    const std::string& path = bigTile();
    long stepCalls = 0;
    size_t polygons = 0;
    double handOverSeconds = 0;
    for (auto _ : state) {
        HostModel host;
        g_clock = HandOverClock{host.objectLocal.point, host.objectLocal.done, {}, {}, false};
        host.objectLocal.point = clockedPoint;
        host.objectLocal.done = clockedDone;
        host.script.answers = {{"Mesh type", meshType}, {"Mesh density", densityPercent}, {"Max error for Adaptive", 0.0}};
        host.script.offerMonitor = monitor;
        host.objectLocal.filename = path.c_str();
        host.runObjectImport(objectImportActivate, 5);
        if (host.objectLocal.result != IPSTAT_OK || !host.faults.empty()) state.SkipWithError("import failed");
        stepCalls = host.monitored.stepCalls;
        polygons = host.polygons.size();
        handOverSeconds += std::chrono::duration<double>(g_clock.end - g_clock.start).count();
    }
    state.counters["handOverMs"] =
        benchmark::Counter(1000.0 * handOverSeconds, benchmark::Counter::kAvgIterations);
    state.counters["stepCalls"] = static_cast<double>(stepCalls);
    state.counters["triangles"] = static_cast<double>(polygons);
}

// 1,000,000 of the full grid's 25,920,000 triangles.
constexpr double ADAPTIVE_DENSITY = 100.0 * 1000000.0 / 25920000.0;

void BM_ImportAdaptive(benchmark::State& state) { importObject(state, 3, ADAPTIVE_DENSITY, state.range(0) != 0); }
void BM_ImportGrid(benchmark::State& state) { importObject(state, 2, 1.0, state.range(0) != 0); }
// A smart-split grid of about 1,000,000 triangles: the hand-over of as many
// triangles as the adaptive case, with about twice its points.
void BM_ImportGridMillion(benchmark::State& state) { importObject(state, 2, ADAPTIVE_DENSITY, true); }

#ifdef TERRAVANE_BENCH_SOLID
void BM_SolidFromAdaptive(benchmark::State& state) {
    HostModel host;
    // No error bound: the budget alone stops the mesher, at 1,000,000 triangles.
    host.script.answers = {{"Mesh type", 3}, {"Mesh density", ADAPTIVE_DENSITY}, {"Max error for Adaptive", 0}};
    host.objectLocal.filename = bigTile().c_str();
    host.runObjectImport(objectImportActivate, 5);
    if (host.objectLocal.result != IPSTAT_OK || host.polygons.empty()) {
        state.SkipWithError("import failed");
        return;
    }
    size_t triangles = 0;
    for (auto _ : state) {
        SolidMesh solid;
        std::string reason;
        if (!solidFromSurface(host.points[0].data(), host.points.size(), host.polygons[0].data(), host.polygons.size(),
                              3.0f, &solid, &reason))
            state.SkipWithError(reason.c_str());
        triangles = solid.triangles.size() / 3;
    }
    state.counters["surface"] = static_cast<double>(host.polygons.size());
    state.counters["solid"] = static_cast<double>(triangles);
}
BENCHMARK(BM_SolidFromAdaptive)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true);
#endif

BENCHMARK(BM_ImportAdaptive)->ArgName("monitor")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ImportGridMillion)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ImportGrid)->ArgName("monitor")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
