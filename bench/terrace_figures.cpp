// The terraces' figures (elevation/terraces.h), printed as a table:
//
//   terravane_terrace_figures [--side N] [--big N] [--threads N] [--tile PATH]
//
// 1. Smooth synthetic surfaces (tools/terrace_shapes.h) stored in whole
//    steps q, side x side (default 1201): the RMS distance from the true
//    surface before and after smoothing, the largest move of a sample (at
//    most q/2), and the adaptive mesher's triangles at an error of 0.5 q for
//    the true, the stored and the smoothed map.
// 2. Time and memory on a big x big map (default 3601): the smoothing
//    against the adaptive meshing of the same map at the panel's proposal
//    (1 % error bound, the proposed density) and of the benchmarks' fractal
//    map of that size to 1,000,000 triangles, and the smoothing's working
//    memory in floats a sample.
// 3. A real tile (default the shared N22W160.hgt, 1 m steps): triangles at
//    0.5, 1 and 2 m before and after.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_maps.h"
#include "base/workers.h"
#include "elevation/condition.h"
#include "elevation/formats.h"
#include "elevation/grid.h"
#include "elevation/terraces.h"
#include "mesh/build_terrain_mesh.h"
#include "mesh/mesh.h"
#include "tools/built_grid.h"
#include "tools/terrace_shapes.h"

namespace {

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

uint32_t adaptiveTriangles(ElevationGrid* grid, float maxError, uint32_t budget = 0) {
    if (budget == 0) budget = static_cast<uint32_t>(fullGridTriangleCount(grid));
    if (!buildTerrainMesh(grid, budget, 3, maxError)) return 0;
    const uint32_t count = grid->mesh->triangleCount;
    releaseTerrainMesh(grid->mesh);
    grid->mesh = nullptr;
    return count;
}

void shapeFigures(uint32_t side, WorkerPool* pool) {
    std::printf("Synthetic surfaces, %u x %u, stored in whole steps q\n", side, side);
    std::printf("%-13s %8s %9s %9s %9s %9s %9s %9s %7s %8s\n", "shape", "range/q", "rms stor", "rms smth",
                "max move", "tri true", "tri stor", "tri smth", "ratio", "time s");
    for (int k = 0; k < TERRACE_SHAPE_COUNT; ++k) {
        const std::vector<double> t = terraceShapeHeights(k, side);
        const std::vector<float> v = quantisedHeights(t);
        BuiltGrid built(side, side, v);
        storeTerraceShape(&built, v);
        ElevationGrid* grid = &built.grid;
        grid->workers = pool;
        const float low = grid->minElevation, range = grid->maxElevation - grid->minElevation;
        const std::vector<float> stored = built.samples();
        const float error = 0.5f / range;
        const uint32_t storedTriangles = adaptiveTriangles(grid, error);

        const auto start = std::chrono::steady_clock::now();
        TerraceReport report;
        smoothTerraces(grid, &report);
        const double took = seconds(start);

        double sumStored = 0.0, sumSmooth = 0.0, largest = 0.0;
        for (size_t i = 0; i < t.size(); ++i) {
            const double s = double(grid->raster->samples[i]) * range + low;
            const double before = double(stored[i]) * range + low;
            sumStored += (before - t[i]) * (before - t[i]);
            sumSmooth += (s - t[i]) * (s - t[i]);
            largest = std::max(largest, std::fabs(double(grid->raster->samples[i]) - stored[i]) * range);
        }
        const uint32_t smoothTriangles = adaptiveTriangles(grid, error);
        std::vector<float> truth(t.size());
        for (size_t i = 0; i < t.size(); ++i) truth[i] = static_cast<float>((t[i] - low) / range);
        BuiltGrid trueGrid(side, side, truth);
        trueGrid.grid.minElevation = 0.0f;
        trueGrid.grid.maxElevation = 1.0f;
        trueGrid.grid.workers = pool;
        const uint32_t trueTriangles = adaptiveTriangles(&trueGrid.grid, error);

        std::printf("%-13s %8.0f %9.3f %9.3f %9.4f %9u %9u %9u %7.2f %8.3f\n", TERRACE_SHAPES[k].name, range,
                    std::sqrt(sumStored / t.size()), std::sqrt(sumSmooth / t.size()), largest, trueTriangles,
                    storedTriangles, smoothTriangles, double(smoothTriangles) / trueTriangles, took);
    }
}

void bigFigures(uint32_t side, WorkerPool* pool, uint32_t threads) {
    const std::vector<double> t = terraceShapeHeights(4, side);
    // Rolling hills of 40 x the amplitude: a 3601 tile of real-looking relief in metres.
    std::vector<float> v(t.size());
    for (size_t i = 0; i < t.size(); ++i) v[i] = static_cast<float>(std::nearbyint(40.0 * t[i] + 800.0));
    BuiltGrid built(side, side, v);
    storeTerraceShape(&built, v);
    ElevationGrid* grid = &built.grid;
    grid->workers = pool;
    const int32_t full = fullGridTriangleCount(grid);
    const float density = full > 100000000 ? 0.001f : full > 10000000 ? 0.01f : 0.1f;
    const uint32_t budget = static_cast<uint32_t>(static_cast<float>(full) * density);

    auto start = std::chrono::steady_clock::now();
    const uint32_t triangles = adaptiveTriangles(grid, 0.01f, budget);
    const double meshing = seconds(start);
    start = std::chrono::steady_clock::now();
    TerraceReport report;
    smoothTerraces(grid, &report);
    const double smoothing = seconds(start);
    std::printf("\n%u x %u map (rolling hills in metres, %u threads)\n", side, side, threads);
    std::printf("adaptive meshing at 1 %% error, budget %u: %.3f s (%u triangles)\n", budget, meshing, triangles);
    std::printf("smoothing: %.3f s = %.1f %% of the meshing; %u levels, %u sweeps at the map's level\n", smoothing,
                100.0 * smoothing / meshing, report.levels, report.sweeps);
    std::printf("working memory: %zu bytes = %.3f floats a sample\n", report.bytes,
                double(report.bytes) / (4.0 * grid->sampleCount));

    // The benchmarks' reference: the fractal map meshed to 1,000,000 triangles.
    const std::vector<float> fractal = makeFractalMap(side, side, 0);
    BuiltGrid reference(side, side, fractal);
    reference.grid.minElevation = 0.0f;
    reference.grid.maxElevation = 1.0f;
    reference.grid.workers = pool;
    start = std::chrono::steady_clock::now();
    adaptiveTriangles(&reference.grid, 0.0f, 1000000);
    const double fractalMeshing = seconds(start);
    std::printf("fractal map meshed to 1,000,000 triangles: %.3f s; the smoothing is %.1f %% of it\n",
                fractalMeshing, 100.0 * smoothing / fractalMeshing);
}

void tileFigures(const std::string& path, WorkerPool* pool) {
    ElevationGrid grid;
    initElevationGrid(&grid);
    if (!readElevationHeader(path.c_str(), &grid) || !readElevationSamples(path.c_str(), &grid)) {
        std::printf("\n%s: skipped (cannot be read)\n", path.c_str());
        releaseElevationGrid(&grid);
        return;
    }
    grid.workers = pool;
    const double step = grid.raster->terraceStep;
    const float range = grid.maxElevation - grid.minElevation;
    normalizeSamples(&grid);
    rememberHoleCells(&grid);
    fillHoles(&grid, FILL_RIM_MEAN, 0.0);
    std::printf("\n%s: %u x %u, step %g, range %g, %u missing samples\n", path.c_str(), grid.width, grid.height, step,
                range, grid.raster->holeCellCount);
    const float bounds[] = {0.5f, 1.0f, 2.0f};
    uint32_t before[3];
    for (int i = 0; i < 3; ++i) before[i] = adaptiveTriangles(&grid, bounds[i] / range);
    const auto start = std::chrono::steady_clock::now();
    smoothTerraces(&grid, nullptr);
    const double took = seconds(start);
    for (int i = 0; i < 3; ++i) {
        const uint32_t after = adaptiveTriangles(&grid, bounds[i] / range);
        std::printf("error %.1f (file units): %u triangles kept -> %u smoothed (%.2fx)\n", bounds[i], before[i], after,
                    double(after) / before[i]);
    }
    std::printf("smoothing: %.3f s\n", took);
    releaseElevationGrid(&grid);
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t side = 1201, big = 3601;
    uint32_t threads = workerLimitFromEnvironment();
    std::string tile = std::string(TERRAVANE_FIXTURES_DIR) + "/hgt/N22W160.hgt";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--side")) side = static_cast<uint32_t>(std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--big")) big = static_cast<uint32_t>(std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--threads")) threads = static_cast<uint32_t>(std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--tile")) tile = argv[i + 1];
    }
    WorkerPool pool;
    initWorkerPool(&pool, threads);
    if (side) shapeFigures(side, &pool);
    if (big) bigFigures(big, &pool, threads);
    if (!tile.empty()) tileFigures(tile, &pool);
    releaseWorkerPool(&pool);
    return 0;
}
