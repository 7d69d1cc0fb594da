// Reading a 3601 x 3601 GeoTIFF of 16-bit integers in 256 x 256 tiles (as
// GDAL writes SRTM-1 and Copernicus tiles), geographic, with GDAL_NODATA
// -32768: both reading passes through libtiff, and both passes with
// normalisation and hole filling after them (what an import does before its
// panel). The same map in three codecs: deflate and ZSTD with the horizontal
// predictor, and lossless LERC (which takes no predictor).
//
// Each benchmark runs with a pool of 1 and of 2 threads (the argument): one
// pool per import, as the activations have, so its threads' start is timed.
//
// The terrain generator's map is written once per codec with the system's
// libtiff (the tests' writer). TERRAVANE_BENCH_TIFF=PATH keeps the deflate
// file at PATH and the others beside it (PATH's name with -zstd and -lerc
// before its extension), to time whole processes on the same files
// (terravane object PATH --cancel against gdalinfo -stats PATH); otherwise
// they go to a temporary folder removed at exit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "elevation/condition.h"
#include "elevation/formats.h"
#include "base/workers.h"
#include "tests/geotiff_files.h"
#include "tools/terrain_generator.h"

namespace {

constexpr uint32_t SIDE = 3601;

enum BenchCodec { BENCH_DEFLATE, BENCH_ZSTD, BENCH_LERC, BENCH_CODECS };

struct BenchCodecFile {
    const char* suffix;  // beside the deflate file's name
    uint16_t compression;
    uint16_t predictor;
};

const BenchCodecFile BENCH_FILES[BENCH_CODECS] = {
    {"", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL},
    {"-zstd", COMPRESSION_ZSTD, PREDICTOR_HORIZONTAL},
    {"-lerc", COMPRESSION_LERC, PREDICTOR_NONE},
};

std::string g_folder;

// PATH with the suffix before its extension.
std::string besidePath(const std::string& path, const char* suffix) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + suffix;
    return path.substr(0, dot) + suffix + path.substr(dot);
}

void removeBenchFolder() {
    if (g_folder.empty()) return;
    for (const BenchCodecFile& f : BENCH_FILES) std::remove(besidePath(g_folder + "/N45W122.tif", f.suffix).c_str());
    std::remove(g_folder.c_str());
}

const std::string& benchGeoTiff(BenchCodec codec) {
    static std::string paths[BENCH_CODECS];
    std::string& path = paths[codec];
    if (!path.empty()) return path;
    if (const char* kept = std::getenv("TERRAVANE_BENCH_TIFF")) {
        path = besidePath(kept, BENCH_FILES[codec].suffix);
    } else {
        if (g_folder.empty()) {
            char pattern[] = "/tmp/terravane-bench-XXXXXX";
            if (!mkdtemp(pattern)) std::abort();
            g_folder = pattern;
            std::atexit(removeBenchFolder);
        }
        path = besidePath(g_folder + "/N45W122.tif", BENCH_FILES[codec].suffix);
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
    plan.compression = BENCH_FILES[codec].compression;
    plan.predictor = BENCH_FILES[codec].predictor;
    plan.nodata = "-32768";
    plan.pixelScale = {1.0 / 3600, 1.0 / 3600, 0};
    plan.tiepoint = {0, 0, 0, -122, 46, 0};
    plan.keys = geographicKeys();
    if (!writeGeoTiffFile(path, plan)) std::abort();
    return path;
}

// Both passes, then conditioning when asked, as many times as the state
// says, with as many threads as its argument.
void readGeoTiffMaps(benchmark::State& state, BenchCodec codec, bool condition) {
    const std::string& path = benchGeoTiff(codec);
    for (auto _ : state) {
        WorkerPool pool;
        initWorkerPool(&pool, static_cast<uint32_t>(state.range(0)));
        ElevationGrid grid;
        initElevationGrid(&grid);
        grid.workers = &pool;
        if (!readElevationHeader(path.c_str(), &grid) || !readElevationSamples(path.c_str(), &grid)) {
            state.SkipWithError("the GeoTIFF could not be read");
        } else if (condition) {
            normalizeSamples(&grid);
            fillHoles(&grid, FILL_RIM_MEAN, 0.0);
        }
        benchmark::DoNotOptimize(grid.raster->samples);
        releaseElevationGrid(&grid);
        releaseWorkerPool(&pool);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SIDE * SIDE);
}

void BM_ReadGeoTiff3601Deflate(benchmark::State& state) { readGeoTiffMaps(state, BENCH_DEFLATE, false); }
BENCHMARK(BM_ReadGeoTiff3601Deflate)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ReadAndConditionGeoTiff3601Deflate(benchmark::State& state) { readGeoTiffMaps(state, BENCH_DEFLATE, true); }
BENCHMARK(BM_ReadAndConditionGeoTiff3601Deflate)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ReadGeoTiff3601Zstd(benchmark::State& state) { readGeoTiffMaps(state, BENCH_ZSTD, false); }
BENCHMARK(BM_ReadGeoTiff3601Zstd)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ReadGeoTiff3601Lerc(benchmark::State& state) { readGeoTiffMaps(state, BENCH_LERC, false); }
BENCHMARK(BM_ReadGeoTiff3601Lerc)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
