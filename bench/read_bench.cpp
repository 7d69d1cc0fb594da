// Reading and conditioning a 3601 x 3601 SRTM-1 tile (25.9 MB) made by the
// terrain generator and written once to a temporary file:
// - ReadHgt3601: both reading passes (header from the file length, samples a
//   whole row at a time through the buffered stream);
// - ConditionHgt3601WithHoles: normalisation and rim-mean hole filling of the
//   same map with four large holes (discs of radius 150, about 70,000 cells
//   each) and 40,000 small ones (1 to 3 cells a side). The map is restored
//   from a copy before each iteration, outside the timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elevation/condition.h"
#include "elevation/formats.h"
#include "tools/terrain_generator.h"

namespace {

constexpr uint32_t SIDE = 3601;

std::string g_folder;

void removeBenchFolder() {
    if (g_folder.empty()) return;
    std::remove((g_folder + "/N45W122.hgt").c_str());
    std::remove(g_folder.c_str());
}

// The tile's path, written on first use.
const std::string& benchTile() {
    static std::string path;
    if (!path.empty()) return path;
    char pattern[] = "/tmp/terravane-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    g_folder = pattern;
    std::atexit(removeBenchFolder);
    TerrainRecipe recipe;
    recipe.width = SIDE;
    recipe.height = SIDE;
    recipe.seed = 45;
    std::vector<uint8_t> bytes = encodeHgt(generateTerrain(recipe));
    path = g_folder + "/N45W122.hgt";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::abort();
    }
    return path;
}

void BM_ReadHgt3601(benchmark::State& state) {
    const std::string& path = benchTile();
    for (auto _ : state) {
        ElevationGrid grid;
        initElevationGrid(&grid);
        int ok = readElevationHeader(path.c_str(), &grid) && readElevationSamples(path.c_str(), &grid);
        if (!ok) state.SkipWithError("the tile could not be read");
        benchmark::DoNotOptimize(grid.raster->samples);
        releaseElevationGrid(&grid);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SIDE * SIDE * 2);
}
BENCHMARK(BM_ReadHgt3601)->Unit(benchmark::kMillisecond);

uint32_t nextRandom(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

void punchHoles(std::vector<float>& samples) {
    uint32_t seed = 7;
    for (int disc = 0; disc < 4; ++disc) {
        int cx = 400 + int(nextRandom(&seed) % (SIDE - 800));
        int cy = 400 + int(nextRandom(&seed) % (SIDE - 800));
        for (int y = cy - 150; y <= cy + 150; ++y) {
            for (int x = cx - 150; x <= cx + 150; ++x) {
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 150 * 150) samples[size_t(y) * SIDE + x] = NODATA_SENTINEL;
            }
        }
    }
    for (int hole = 0; hole < 40000; ++hole) {
        uint32_t x0 = nextRandom(&seed) % (SIDE - 3), y0 = nextRandom(&seed) % (SIDE - 3);
        uint32_t w = 1 + nextRandom(&seed) % 3, h = 1 + nextRandom(&seed) % 3;
        for (uint32_t y = y0; y < y0 + h; ++y) {
            for (uint32_t x = x0; x < x0 + w; ++x) samples[size_t(y) * SIDE + x] = NODATA_SENTINEL;
        }
    }
}

void BM_ConditionHgt3601WithHoles(benchmark::State& state) {
    const std::string& path = benchTile();
    ElevationGrid grid;
    initElevationGrid(&grid);
    if (!readElevationHeader(path.c_str(), &grid) || !readElevationSamples(path.c_str(), &grid)) {
        state.SkipWithError("the tile could not be read");
        releaseElevationGrid(&grid);
        return;
    }
    std::vector<float> original(grid.raster->samples, grid.raster->samples + grid.sampleCount);
    punchHoles(original);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(grid.raster->samples, original.data(), original.size() * sizeof(float));
        grid.raster->hasNodata = 1;
        state.ResumeTiming();
        normalizeSamples(&grid);
        fillHoles(&grid, FILL_RIM_MEAN, 0.0);
        benchmark::DoNotOptimize(grid.raster->samples);
    }
    releaseElevationGrid(&grid);
}
BENCHMARK(BM_ConditionHgt3601WithHoles)->Unit(benchmark::kMillisecond);

}  // namespace
