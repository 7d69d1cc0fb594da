// How fast the command-line host writes mesh files: OBJ, PLY and GLB of a
// grid of a million triangles with its UV map (normals are computed by every
// writer), into a sink that only counts the bytes, so that the figure is the
// writer's and not the disk's. Bytes per second are the file's.
#if defined(TERRAVANE_BENCH_WRITERS)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "cli/object_writers.h"

namespace {

// 708 x 708 points: 999,698 triangles, sent as the module sends a grid.
struct GridMesh {
    std::vector<float> points, uvs;
    std::vector<uint32_t> triangles;
};

const GridMesh& millionTriangles() {
    static GridMesh grid;
    if (!grid.points.empty()) return grid;
    const uint32_t side = 708;
    for (uint32_t row = 0; row < side; ++row) {
        for (uint32_t col = 0; col < side; ++col) {
            const float x = float(col) * 30.0f - 10605.0f, z = float(row) * 30.0f - 10605.0f;
            grid.points.insert(grid.points.end(), {x, 400.0f + 300.0f * std::sin(x / 900.0f) * std::cos(z / 700.0f), z});
            grid.uvs.insert(grid.uvs.end(), {float(col) / float(side - 1), float(row) / float(side - 1)});
        }
    }
    for (uint32_t row = 0; row + 1 < side; ++row) {
        for (uint32_t col = 0; col + 1 < side; ++col) {
            const uint32_t p = row * side + col;
            grid.triangles.insert(grid.triangles.end(), {p, p + side, p + 1, p + 1, p + side, p + side + 1});
        }
    }
    return grid;
}

int countBytes(void*, const uint8_t*, size_t) { return 1; }

void writeBench(benchmark::State& state, int (*write)(ByteSink*, const MeshView&)) {
    const GridMesh& grid = millionTriangles();
    MeshView mesh{grid.points.data(), grid.points.size() / 3, grid.triangles.data(), grid.triangles.size() / 3,
                  "bench"};
    mesh.uvs = grid.uvs.data();
    uint64_t bytes = 0;
    for (auto _ : state) {
        ByteSink sink{countBytes, nullptr, 0, 0};
        if (!write(&sink, mesh)) state.SkipWithError("the writer failed");
        bytes += sink.written;
    }
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["triangles"] = double(mesh.triangleCount);
}

void BM_WriteObj(benchmark::State& state) { writeBench(state, writeMeshObj); }
void BM_WritePly(benchmark::State& state) { writeBench(state, writeMeshPly); }
void BM_WriteGlb(benchmark::State& state) { writeBench(state, writeMeshGlb); }

}  // namespace

BENCHMARK(BM_WriteObj)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteGlb)->Unit(benchmark::kMillisecond);
#endif
