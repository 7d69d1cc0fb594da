// The smooth hole fill (FILL_SMOOTH, elevation/smooth_fill.cpp):
// - SmoothFillSrtmTile: the real 3" tile N22W160.hgt (1201 x 1201, 4279
//   missing samples in many voids), read, normalised and filled with the rim
//   means once; each iteration re-fills the remembered cells smoothly from
//   the rim means, as an import does when the user picks "Smooth". Skipped
//   when the fixtures are absent.
// - SmoothFill3601/<void shape>: a generated 3601 x 3601 SRTM-1 map with a 1 %
//   void (129,000 to 132,000 cells): one disc (the slowest case for any
//   relaxation: one region 406 samples across), SRTM-like blobs (discs of 1
//   to 12 samples' radius until 1 % is missing), and single samples
//   scattered at random. Same timing.
// - FillSmoothFromMissing3601/<void shape>: the whole fill from the missing mark
//   (remembering the cells, the rim means, the smooth re-fill), what
//   fillHoles(grid, FILL_SMOOTH, 0) costs.
// The samples are restored from a copy outside the timing. Counters: the
// cells, the multigrid levels, the conjugate-gradient steps, and holeBytes,
// the memory of the hole arrays (the remembered list, 4 bytes a cell, and
// the solver's working memory; never a second grid).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "elevation/condition.h"
#include "elevation/formats.h"
#include "elevation/smooth_fill.h"
#include "tools/built_grid.h"
#include "tools/terrain_generator.h"

namespace {

constexpr uint32_t SIDE = 3601;

uint32_t nextRandom(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

void punchDisc(std::vector<float>& samples, int cx, int cy, int radius) {
    for (int y = cy - radius; y <= cy + radius; ++y) {
        for (int x = cx - radius; x <= cx + radius; ++x) {
            if (x < 0 || y < 0 || x >= int(SIDE) || y >= int(SIDE)) continue;
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                samples[size_t(y) * SIDE + size_t(x)] = NODATA_SENTINEL;
        }
    }
}

size_t missingCount(const std::vector<float>& samples) {
    size_t count = 0;
    for (float s : samples) count += s == NODATA_SENTINEL;
    return count;
}

enum VoidShape { VOID_DISC, VOID_BLOBS, VOID_SCATTERED };

// 1 % of the map missing, in the given shape.
std::vector<float> mapWithVoid(VoidShape shape) {
    TerrainRecipe recipe;
    recipe.width = SIDE;
    recipe.height = SIDE;
    recipe.seed = 45;
    std::vector<float> samples = generateTerrain(recipe);
    const size_t target = size_t(SIDE) * SIDE / 100;
    uint32_t seed = 7;
    if (shape == VOID_DISC) {
        punchDisc(samples, 1800, 1800, 203);
    } else if (shape == VOID_BLOBS) {
        while (missingCount(samples) < target) {
            for (int k = 0; k < 200; ++k) {
                punchDisc(samples, int(nextRandom(&seed) % SIDE), int(nextRandom(&seed) % SIDE),
                          1 + int(nextRandom(&seed) % 12));
            }
        }
    } else {
        for (float& s : samples)
            if (nextRandom(&seed) % 100 == 0) s = NODATA_SENTINEL;
    }
    return samples;
}

// A grid of the given samples with the generator's range.
void loadSamples(BuiltGrid* built, const std::vector<float>& samples) {
    std::memcpy(built->grid.raster->samples, samples.data(), samples.size() * sizeof(float));
    built->grid.minElevation = 0.0f;
    built->grid.maxElevation = 2200.0f;
    built->grid.raster->hasNodata = 1;
}

void reportFill(benchmark::State& state, const ElevationGrid& grid, const SmoothFillReport& report) {
    state.counters["cells"] = double(report.cells);
    state.counters["levels"] = double(report.levels);
    state.counters["steps"] = double(report.steps);
    state.counters["holeBytes"] = double(report.bytes + size_t(grid.raster->holeCellCount) * sizeof(uint32_t));
}

// Re-fills a conditioned grid's remembered cells, restoring the rim means
// before each iteration.
void smoothFromRimMeans(benchmark::State& state, ElevationGrid* grid) {
    const std::vector<float> rimMeans(grid->raster->samples, grid->raster->samples + grid->sampleCount);
    SmoothFillReport report = {};
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(grid->raster->samples, rimMeans.data(), rimMeans.size() * sizeof(float));
        state.ResumeTiming();
        if (!smoothHoleCells(grid, &report)) state.SkipWithError("out of memory");
        benchmark::DoNotOptimize(grid->raster->samples);
    }
    reportFill(state, *grid, report);
}

void BM_SmoothFillSrtmTile(benchmark::State& state) {
    const std::string path = std::string(TERRAVANE_FIXTURES_DIR) + "/hgt/N22W160.hgt";
    ElevationGrid grid;
    initElevationGrid(&grid);
    if (!readElevationHeader(path.c_str(), &grid) || !readElevationSamples(path.c_str(), &grid)) {
        state.SkipWithError("N22W160.hgt is absent (TERRAVANE_FIXTURES_DIR)");
        releaseElevationGrid(&grid);
        return;
    }
    normalizeSamples(&grid);
    rememberHoleCells(&grid);
    fillHoles(&grid, FILL_RIM_MEAN, 0.0);
    smoothFromRimMeans(state, &grid);
    releaseElevationGrid(&grid);
}
BENCHMARK(BM_SmoothFillSrtmTile)->Unit(benchmark::kMillisecond);

void BM_SmoothFill3601(benchmark::State& state, VoidShape shape) {
    const std::vector<float> samples = mapWithVoid(shape);
    BuiltGrid built(SIDE, SIDE, {});
    loadSamples(&built, samples);
    normalizeSamples(&built.grid);
    rememberHoleCells(&built.grid);
    fillHoles(&built.grid, FILL_RIM_MEAN, 0.0);
    smoothFromRimMeans(state, &built.grid);
}
BENCHMARK_CAPTURE(BM_SmoothFill3601, Disc, VOID_DISC)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SmoothFill3601, Blobs, VOID_BLOBS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SmoothFill3601, Scattered, VOID_SCATTERED)->Unit(benchmark::kMillisecond);

void BM_FillSmoothFromMissing3601(benchmark::State& state, VoidShape shape) {
    const std::vector<float> samples = mapWithVoid(shape);
    BuiltGrid built(SIDE, SIDE, {});
    loadSamples(&built, samples);
    normalizeSamples(&built.grid);
    const std::vector<float> normalised(built.grid.raster->samples,
                                        built.grid.raster->samples + built.grid.sampleCount);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(built.grid.raster->samples, normalised.data(), normalised.size() * sizeof(float));
        releaseMemory(built.grid.raster->holeCells);
        built.grid.raster->holeCells = nullptr;
        built.grid.raster->holeCellCount = 0;
        state.ResumeTiming();
        fillHoles(&built.grid, FILL_SMOOTH, 0.0);
        benchmark::DoNotOptimize(built.grid.raster->samples);
    }
    state.counters["cells"] = double(built.grid.raster->holeCellCount);
}
BENCHMARK_CAPTURE(BM_FillSmoothFromMissing3601, Disc, VOID_DISC)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FillSmoothFromMissing3601, Blobs, VOID_BLOBS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FillSmoothFromMissing3601, Scattered, VOID_SCATTERED)->Unit(benchmark::kMillisecond);

}  // namespace
