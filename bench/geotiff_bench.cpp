// Reading a 3601 x 3601 GeoTIFF of 16-bit integers, deflate-compressed with
// the horizontal predictor in 256 x 256 tiles (as GDAL writes SRTM-1 and
// Copernicus tiles), geographic, with GDAL_NODATA -32768: both reading passes
// through libtiff, and both passes with normalisation and hole filling after
// them (what an import does before its panel).
//
// The terrain generator's map is written once with the system's libtiff (the
// tests' writer). TERRAVANE_BENCH_TIFF=PATH keeps the file at PATH, to time
// whole processes on the same file (terravane object PATH --cancel against
// gdalinfo -stats PATH); otherwise it goes to a temporary folder removed at
// exit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "elevation/condition.h"
#include "elevation/formats.h"
#include "tests/geotiff_files.h"
#include "tools/terrain_generator.h"

namespace {

constexpr uint32_t SIDE = 3601;

std::string g_folder;

void removeBenchFolder() {
    if (g_folder.empty()) return;
    std::remove((g_folder + "/N45W122.tif").c_str());
    std::remove(g_folder.c_str());
}

const std::string& benchGeoTiff() {
    static std::string path;
    if (!path.empty()) return path;
    if (const char* kept = std::getenv("TERRAVANE_BENCH_TIFF")) {
        path = kept;
    } else {
        char pattern[] = "/tmp/terravane-bench-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        g_folder = pattern;
        std::atexit(removeBenchFolder);
        path = g_folder + "/N45W122.tif";
    }
    TerrainRecipe recipe;
    recipe.width = SIDE;
    recipe.height = SIDE;
    recipe.seed = 45;
    const std::vector<float> heights = generateTerrain(recipe);
    GeoTiffPlan plan;
    plan.width = SIDE;
    plan.height = SIDE;
    plan.values.assign(heights.begin(), heights.end());
    for (double& v : plan.values) v = double(std::lround(v));
    plan.tileSide = 256;
    plan.compression = COMPRESSION_ADOBE_DEFLATE;
    plan.predictor = PREDICTOR_HORIZONTAL;
    plan.nodata = "-32768";
    plan.pixelScale = {1.0 / 3600, 1.0 / 3600, 0};
    plan.tiepoint = {0, 0, 0, -122, 46, 0};
    plan.keys = geographicKeys();
    if (!writeGeoTiffFile(path, plan)) std::abort();
    return path;
}

// Both passes, then conditioning when asked, as many times as the state says.
void readGeoTiffMaps(benchmark::State& state, bool condition) {
    const std::string& path = benchGeoTiff();
    for (auto _ : state) {
        ElevationGrid grid;
        initElevationGrid(&grid);
        if (!readElevationHeader(path.c_str(), &grid) || !readElevationSamples(path.c_str(), &grid)) {
            state.SkipWithError("the GeoTIFF could not be read");
        } else if (condition) {
            normalizeSamples(&grid);
            fillHoles(&grid, FILL_RIM_MEAN, 0.0);
        }
        benchmark::DoNotOptimize(grid.raster->samples);
        releaseElevationGrid(&grid);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SIDE * SIDE);
}

void BM_ReadGeoTiff3601Deflate(benchmark::State& state) { readGeoTiffMaps(state, false); }
BENCHMARK(BM_ReadGeoTiff3601Deflate)->Unit(benchmark::kMillisecond);

void BM_ReadAndConditionGeoTiff3601Deflate(benchmark::State& state) { readGeoTiffMaps(state, true); }
BENCHMARK(BM_ReadAndConditionGeoTiff3601Deflate)->Unit(benchmark::kMillisecond);

}  // namespace
