// The adaptive mesher's hash table: a fingerprint of the mesh (counts, every
// vertex, every triangle's corners in order) for a table of maps, budgets and
// error bounds. Work on the mesher's speed must leave every line unchanged.
//
//   terravane_mesh_hashes [--peers DIR] [--only WORD] [--check TABLE] [--threads N]
//
// --threads N meshes with a pool of N threads (default: as an import would,
// the processors capped by TERRAVANE_THREADS): the table holds for any N.
//
// Prints one line a case (standard output) and each case's time (standard
// error). With --check, compares against a table printed before and exits 1
// when any case differs. Cases whose input file is missing (the shared real
// tile, the side-by-side benchmark's inputs in DIR, default
// /tmp/terravane-peers) are listed as skipped and not compared.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_maps.h"
#include "base/workers.h"
#include "mesh/build_terrain_mesh.h"
#include "mesh/mesh.h"

namespace {

struct HashCase {
    const char* name;
    const char* map;     // a generated map's name, or "file:" and a path (see mapPath)
    uint32_t budget;     // 0: the full grid's triangle count
    float maxError;
};

struct GeneratedMap {
    const char* name;
    uint32_t width, height;
    int levels;
    uint32_t seed;
};

const GeneratedMap GENERATED[] = {
    {"fractal1201", 1201, 1201, 0, 2024},
    {"fractal3601", 3601, 3601, 0, 2024},
    {"terraced3601", 3601, 3601, 256, 2024},
    {"fractal257x193", 257, 193, 0, 7},
    {"terraced200x150", 200, 150, 16, 8},
    {"fractal10801", 10801, 10801, 0, 2024},
};

const HashCase CASES[] = {
    {"f1201_100k", "fractal1201", 100000, 0.0f},
    {"f1201_1M", "fractal1201", 1000000, 0.0f},
    {"f1201_3M", "fractal1201", 3000000, 0.0f},
    {"f1201_e1pc", "fractal1201", 0, 0.01f},
    {"f1201_e01pc", "fractal1201", 0, 0.001f},
    {"f1201_e001pc", "fractal1201", 0, 0.0001f},
    {"f3601_100k", "fractal3601", 100000, 0.0f},
    {"f3601_1M", "fractal3601", 1000000, 0.0f},
    {"f3601_3M", "fractal3601", 3000000, 0.0f},
    {"f3601_e1pc", "fractal3601", 0, 0.01f},
    {"f3601_e01pc", "fractal3601", 0, 0.001f},
    {"t3601_1M", "terraced3601", 1000000, 0.0f},
    {"f10801_2M", "fractal10801", 2332800, 0.0f},
    {"t3601_e1pc", "terraced3601", 0, 0.01f},
    {"small_to_end", "fractal257x193", 0, 0.0f},
    {"small_e01pc", "fractal257x193", 0, 0.001f},
    {"terraced_small_to_end", "terraced200x150", 0, 0.0f},
    {"real_200k", "file:fixture/hgt/N22W160.hgt", 200000, 0.0f},
    {"real_e1pc", "file:fixture/hgt/N22W160.hgt", 0, 0.01f},
    {"real_e01pc", "file:fixture/hgt/N22W160.hgt", 0, 0.001f},
    {"real_e001pc", "file:fixture/hgt/N22W160.hgt", 0, 0.0001f},
    {"peer_synth1201_1M", "file:peers/synth_1201.f32", 1000000, 0.0f},
    {"peer_synth3601_1M", "file:peers/synth_3601.f32", 1000000, 0.0f},
    {"peer_real_200k", "file:peers/real_N22W160.f32", 200000, 0.0f},
    {"peer_synth1201_e01pc", "file:peers/synth_1201.f32", 0, 0.001f},
};

#ifndef TERRAVANE_FIXTURES_DIR
#define TERRAVANE_FIXTURES_DIR "../shared/fixtures"
#endif

// FNV-1a over bytes.
struct Fingerprint {
    uint64_t value = 1469598103934665603ull;
    void add(const void* data, size_t size) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 1099511628211ull;
    }
};

uint64_t meshFingerprint(const TerrainMesh* mesh) {
    Fingerprint f;
    f.add(&mesh->vertexCount, sizeof mesh->vertexCount);
    f.add(&mesh->triangleCount, sizeof mesh->triangleCount);
    for (uint32_t v = 0; v < mesh->vertexCount; ++v) {
        const MeshVertex& vertex = mesh->vertices[v];
        f.add(&vertex.column, sizeof vertex.column);
        f.add(&vertex.row, sizeof vertex.row);
        f.add(&vertex.elevation, sizeof vertex.elevation);
    }
    f.add(mesh->triangles, sizeof(MeshTriangle) * mesh->triangleCount);
    return f.value;
}

// The file behind a "file:" map: fixture/ is the shared fixtures folder,
// peers/ the side-by-side benchmark's cache. Raw float inputs (.f32) are read
// as R32 maps through a link with that ending.
std::string mapPath(const std::string& map, const std::string& peers) {
    std::string rest = map.substr(5);
    if (rest.rfind("fixture/", 0) == 0) return std::string(TERRAVANE_FIXTURES_DIR) + "/" + rest.substr(8);
    std::string path = peers + "/" + rest.substr(6);
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".f32") == 0) {
        if (access(path.c_str(), R_OK) != 0) return path;
        std::string link = "/tmp/terravane-hashes-" + std::to_string(getpid()) + "-" + rest.substr(6, rest.size() - 10) + ".r32";
        unlink(link.c_str());
        if (symlink(path.c_str(), link.c_str()) != 0) return path;
        return link;
    }
    return path;
}

bool isLink(const std::string& path) { return path.rfind("/tmp/terravane-hashes-", 0) == 0; }

// The grid of a case; answers 0 when its file is missing.
int loadCaseGrid(const HashCase& c, const std::string& peers, ElevationGrid* grid) {
    std::string map = c.map;
    if (map.rfind("file:", 0) == 0) {
        std::string path = mapPath(map, peers);
        int ok = access(path.c_str(), R_OK) == 0 && loadMapFile(path, grid);
        if (isLink(path)) unlink(path.c_str());
        return ok;
    }
    static std::map<std::string, std::vector<float>> cache;
    for (const GeneratedMap& g : GENERATED) {
        if (map != g.name) continue;
        auto found = cache.find(map);
        if (found == cache.end()) found = cache.emplace(map, makeFractalMap(g.width, g.height, g.levels, g.seed)).first;
        fillGrid(grid, g.width, g.height, found->second);
        return 1;
    }
    return 0;
}

std::map<std::string, std::string> readTable(const char* path) {
    std::map<std::string, std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t space = line.find(' ');
        if (space != std::string::npos) lines[line.substr(0, space)] = line;
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    std::string peers = "/tmp/terravane-peers";
    const char* only = nullptr;
    const char* check = nullptr;
    uint32_t threads = workerLimitFromEnvironment();
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--peers") && i + 1 < argc) peers = argv[++i];
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
        else if (!std::strcmp(argv[i], "--check") && i + 1 < argc) check = argv[++i];
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = static_cast<uint32_t>(std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--peers DIR] [--only WORD] [--check TABLE] [--threads N]\n", argv[0]);
            return 2;
        }
    }
    std::map<std::string, std::string> expected;
    if (check) expected = readTable(check);
    int differing = 0, compared = 0;
    for (const HashCase& c : CASES) {
        if (only && !std::strstr(c.name, only)) continue;
        char line[256];
        ElevationGrid grid;
        if (!loadCaseGrid(c, peers, &grid)) {
            std::printf("%s skipped (no input)\n", c.name);
            std::fflush(stdout);
            continue;
        }
        WorkerPool workers;
        initWorkerPool(&workers, threads);
        grid.workers = &workers;
        uint32_t budget = c.budget ? c.budget : static_cast<uint32_t>(fullGridTriangleCount(&grid));
        auto start = std::chrono::steady_clock::now();
        int ok = buildTerrainMesh(&grid, budget, MESH_ADAPTIVE, c.maxError);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (ok)
            std::snprintf(line, sizeof line, "%s %ux%u budget %u error %g: %u triangles %u vertices %016" PRIx64,
                          c.name, grid.width, grid.height, budget, static_cast<double>(c.maxError),
                          grid.mesh->triangleCount, grid.mesh->vertexCount, meshFingerprint(grid.mesh));
        else
            std::snprintf(line, sizeof line, "%s %ux%u budget %u error %g: failed", c.name, grid.width, grid.height,
                          budget, static_cast<double>(c.maxError));
        releaseElevationGrid(&grid);
        releaseWorkerPool(&workers);
        std::fprintf(stderr, "%-24s %8.3f s\n", c.name, seconds);
        std::printf("%s", line);
        if (check) {
            auto found = expected.find(c.name);
            if (found == expected.end()) {
                std::printf("   (not in the table)");
            } else {
                ++compared;
                if (found->second != line) {
                    ++differing;
                    std::printf("   DIFFERS; table: %s", found->second.c_str());
                }
            }
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    if (check) std::printf("%d of %d compared cases differ\n", differing, compared);
    // A check that compared nothing has shown nothing.
    return differing || (check && compared == 0) ? 1 : 0;
}
