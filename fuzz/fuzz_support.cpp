// Shared pieces of the fuzz targets; see fuzz_support.h.
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "elevation/condition.h"
#include "elevation/formats.h"
#include "elevation/grid.h"
#include "base/memory.h"
#include "mesh/build_terrain_mesh.h"
#include "mesh/mesh.h"
#include "tools/mesh_checks.h"

namespace {

constexpr int FILE_SLOTS = 4;
constexpr size_t PATH_CAPACITY = 512;

// Stays empty until fuzzFolder has made the folder, so its first character doubles as the flag for
// that.
char g_folder[PATH_CAPACITY];
// One path per slot, where an empty string means nothing to remove. writeFuzzFile hands out
// pointers into this array.
char g_paths[FILE_SLOTS][PATH_CAPACITY];

// The files go first because rmdir removes only an empty directory.
void removeFolder() {
    removeFuzzFiles();
    if (g_folder[0]) rmdir(g_folder);
}

const char* fuzzFolder() {
    if (g_folder[0]) return g_folder;
    const char* base = std::getenv("TMPDIR");
    if (!base || !*base) base = "/tmp";
    std::snprintf(g_folder, sizeof g_folder, "%s/terravane-fuzz-XXXXXX", base);
    // mkdtemp puts the real name over the six X's in place, so g_folder then holds the path to
    // use.
    if (!mkdtemp(g_folder)) {
        std::perror("mkdtemp");
        std::abort();
    }
    // Registered once per process, since later calls return at the first line.
    std::atexit(removeFolder);
    return g_folder;
}

[[noreturn]] void brokenPromise(const char* what) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
}

void check(bool holds, const char* what) {
    if (!holds) brokenPromise(what);
}

// Normalisation and hole filling leave every sample in 0..1 (the image import
// sends them as they are).
void checkConditioned(const ElevationGrid* grid) {
    const float* samples = grid->raster->samples;
    for (uint32_t i = 0; i < grid->sampleCount; ++i) {
        // A NaN sample fails both comparisons, so it aborts as well.
        check(samples[i] >= 0.0f && samples[i] <= 1.0f, "a conditioned sample outside 0..1");
    }
}

// The promises of every mesh, and the elevations in 0..1 that conditioning
// and the meshers' sampling give.
void checkMesh(const TerrainMesh* mesh) {
    const char* broken = meshBreaksPromise(mesh);
    if (broken) brokenPromise(broken);
    for (uint32_t i = 0; i < mesh->vertexCount; ++i) {
        const float elevation = mesh->vertices[i].elevation;
        // Bilinear weights summed in single precision may overshoot by an ulp
        // or two (all-ones cells give 1.0000001); that arithmetic is kept.
        check(elevation >= -1e-5f && elevation <= 1.0f + 1e-5f, "vertex elevation outside 0..1");
    }
}

// Lets the grid mesh go so the adaptive mesher can attach its own.
void dropMesh(ElevationGrid* grid) {
    releaseTerrainMesh(grid->mesh);
    grid->mesh = nullptr;
}

void writeWholeFile(const char* path, FuzzBytes bytes) {
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        std::perror(path);
        std::abort();
    }
    // An empty piece skips fwrite and still leaves a file of zero bytes.
    if (bytes.size && std::fwrite(bytes.data, 1, bytes.size, file) != bytes.size) std::abort();
    // Buffered bytes may reach the disk only here, so a late write error shows up in this result.
    if (std::fclose(file) != 0) std::abort();
}

}  // namespace

uint8_t takeByte(FuzzBytes* in) {
    if (in->size == 0) return 0;
    uint8_t b = in->data[0];
    ++in->data;
    --in->size;
    return b;
}

uint16_t takeU16LE(FuzzBytes* in) {
    uint16_t low = takeByte(in);
    // The low byte is taken in its own statement because the operands of | have no fixed order.
    // Bytes 34 12 (hex) give 0x1234; a lone 34 gives 0x0034.
    return static_cast<uint16_t>(low | (takeByte(in) << 8));
}

uint32_t takeU32LE(FuzzBytes* in) {
    uint32_t low = takeU16LE(in);
    // Without the cast the 16-bit value would be shifted as a signed int, which a high half of
    // 0x8000 or more overflows.
    return low | (static_cast<uint32_t>(takeU16LE(in)) << 16);
}

FuzzBytes takePiece(FuzzBytes* in, size_t n) {
    if (n > in->size) n = in->size;
    // The piece points into the caller's buffer and copies nothing, so that buffer must outlive
    // it.
    FuzzBytes piece = {in->data, n};
    in->data += n;
    in->size -= n;
    return piece;
}

// The slot is not range-checked. Reusing one under another name forgets the earlier file, so
// callers run removeFuzzFiles before each new set.
const char* writeFuzzFile(int slot, const char* name, FuzzBytes bytes) {
    char* path = g_paths[slot];
    std::snprintf(path, PATH_CAPACITY, "%s/%s", fuzzFolder(), name);
    writeWholeFile(path, bytes);
    return path;
}

void removeFuzzFiles() {
    for (char* path : g_paths) {
        if (path[0]) unlink(path);
        path[0] = '\0';
    }
}

const char* writeFuzzMap(FuzzBytes* in, const char* stem, const char* ending) {
    removeFuzzFiles();
    char name[128];
    const bool withCompanions = std::strcmp(ending, "bil") == 0 || std::strcmp(ending, "flt") == 0;
    if (withCompanions) {
        // The length is an argument, so it is consumed before takePiece starts: 03 00 61 62 63
        // yields the three bytes 61 62 63. A length beyond the input takes what is left.
        FuzzBytes header = takePiece(in, takeU16LE(in));
        std::snprintf(name, sizeof name, "%s.hdr", stem);
        writeFuzzFile(1, name, header);
        FuzzBytes projection = takePiece(in, takeU16LE(in));
        if (projection.size) {
            std::snprintf(name, sizeof name, "%s.prj", stem);
            writeFuzzFile(2, name, projection);
        }
    }
    std::snprintf(name, sizeof name, "%s.%s", stem, ending);
    return writeFuzzFile(0, name, *in);
}

// The order of these calls fixes a six-byte layout; changing it gives existing seeds another
// meaning.
MeshKnobs takeMeshKnobs(FuzzBytes* in) {
    MeshKnobs knobs;
    uint8_t choice = takeByte(in);
    knobs.gridType = choice % 3;
    // The mask keeps the low 12 bits: 0x1234 becomes 0x234, or 564 triangles.
    knobs.gridBudget = takeU16LE(in) & 0x0FFF;
    knobs.adaptiveBudget = takeU16LE(in) & 0x03FF;
    knobs.maxError = static_cast<float>(takeByte(in)) / 255.0f;
    return knobs;
}

// A reader that refuses the file is a normal outcome: the later stages are skipped and the grid is
// still released.
void runElevationRoad(const char* path, const MeshKnobs* knobs) {
    ElevationGrid grid;
    initElevationGrid(&grid);
    if (readElevationHeader(path, &grid)) {
        // The product is taken in 64 bits; in 32 bits 65536 x 65536 would wrap to 0.
        check(static_cast<uint64_t>(grid.width) * grid.height == grid.sampleCount,
              "sampleCount is not width * height");
        if (readElevationSamples(path, &grid)) {
            normalizeSamples(&grid);
            fillHoles(&grid, FILL_RIM_MEAN, 0.0);
            checkConditioned(&grid);
            const bool meshable = grid.width >= 2 && grid.height >= 2;
            int built = buildTerrainMesh(&grid, knobs->gridBudget, knobs->gridType, 0.0f);
            // Checked both ways: a map of at least 2 x 2 must mesh at any budget the knobs give,
            // even 0, and a single row or column must be refused.
            check(built == (meshable ? 1 : 0), "the grid mesher refused a map it can mesh, or meshed one it cannot");
            if (built) checkMesh(grid.mesh);
            dropMesh(&grid);
            // The adaptive mesher may decline without a fault; only a mesh it does build is
            // checked.
            built = buildTerrainMesh(&grid, knobs->adaptiveBudget, MESH_ADAPTIVE, knobs->maxError);
            if (built) checkMesh(grid.mesh);
        }
    }
    releaseElevationGrid(&grid);
}
