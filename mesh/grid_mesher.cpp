// The grid meshers (mesh types 0, 1 and 2) and the sampling they share.
//
// A grid mesh puts one vertex on every node of a grid and splits every cell
// into two triangles. To meet the triangle budget the loaded map is first
// scaled by sqrt(budget / full-grid count) into a temporary grid: point
// sampling for type 0, bilinear for types 1 and 2. Types 0 and 1 split every
// cell along P00-P11; type 2 picks, per cell, the diagonal whose mean is
// closer to the loaded map's height at the cell centre (the smart split).
//
// The arithmetic (float vs double, the order of the bilinear sum, the tie
// going to P01-P10) decides which nodes and diagonals come out, so it is kept
// exactly; only the traversal order, which changes nothing, is chosen for the
// cache.
//
// Limits: a map with fewer than 2 columns or rows is not meshed (result 0).
// A scaled grid keeps at least 2 columns and 2 rows, each raised on its own,
// so even a budget of 0 gives a 2 x 2 mesh. Sizes that do not fit in 32 bits
// (scaled sample count, triangle count) are refused before anything is
// allocated. Samples are read by the rule of sampleAt: 0.0 outside the store.
#include <cmath>
#include <cstdint>

#include "grid_mesher.h"
#include "mesh.h"

#include "../elevation/grid.h"
#include "../base/memory.h"

namespace {

// Smallest scaled dimension: a single column or row would have no cells and a
// coordinate table of 0 / 0.
constexpr uint32_t MIN_SCALED_DIMENSION = 2;

inline const float* samplesOf(const ElevationGrid* grid) {
    return grid->raster ? grid->raster->samples : nullptr;
}

// The sampleAt rule on an already fetched sample pointer.
inline float readSample(const float* samples, uint32_t sampleCount, uint32_t index) {
    return (samples && index < sampleCount) ? samples[index] : 0.0f;
}

// NaN goes to 0 as well, so no position can index outside the grid.
inline float clampUnit(float t) {
    if (!(t >= 0.0f)) return 0.0f;
    if (t > 1.0f) return 1.0f;
    return t;
}

// (2w - 2)(h - 1) without wrapping; 0 for a grid without cells.
inline uint64_t cellTriangleCount(uint32_t width, uint32_t height) {
    if (width < 2 || height < 2) return 0;
    return (2 * static_cast<uint64_t>(width) - 2) * (static_cast<uint64_t>(height) - 1);
}

// Integer part of n * factor, raised to the minimum. 0 when the factor is not a
// non-negative number or the product does not fit in 32 bits.
uint32_t scaledDimension(uint32_t n, double factor) {
    if (!(factor >= 0.0)) return 0;
    double scaled = std::trunc(static_cast<double>(n) * factor);
    if (!(scaled < 4294967296.0)) return 0;
    uint32_t size = static_cast<uint32_t>(scaled);
    return size < MIN_SCALED_DIMENSION ? MIN_SCALED_DIMENSION : size;
}

// The size resampleGrid would give; 0 when it cannot be represented.
int scaledSize(const ElevationGrid* source, double factor, uint32_t* width, uint32_t* height,
               uint32_t* sampleCount) {
    *width = scaledDimension(source->width, factor);
    *height = scaledDimension(source->height, factor);
    if (*width == 0 || *height == 0) return 0;
    return sampleCountFits(*width, *height, sizeof(float), sampleCount);
}

// The smart split's choice for one cell of the used grid: 1 for P00-P11, 0 for
// P01-P10 (ties included). The centre height comes from the loaded map, which
// may be finer than the used grid.
inline int smartSplitMainDiagonal(const ElevationGrid* loaded, float s00, float s10, float s01,
                                  float s11, float u, float v) {
    float d = (s00 + s11) * 0.5f;
    float a = (s01 + s10) * 0.5f;
    float centre = sampleGrid(loaded, SAMPLE_BILINEAR, u, v);
    float toAnti = a - centre;
    float toMain = d - centre;
    return std::fabs(static_cast<double>(toAnti)) > std::fabs(static_cast<double>(toMain));
}

//   P00 --- P10        row r
//    |  \    |         main diagonal P00-P11:  (P01, P11, P00), (P00, P11, P10)
//    |    \  |         anti diagonal P01-P10:  (P01, P10, P00), (P01, P11, P10)
//   P01 --- P11        row r + 1
// Both wind the same way: (c1 - c0)(r2 - r0) - (r1 - r0)(c2 - c0) < 0.
inline void writeCell(MeshTriangle* pair, uint32_t p00, uint32_t width, int mainDiagonal) {
    uint32_t p10 = p00 + 1, p01 = p00 + width, p11 = p01 + 1;
    // The layouts differ in one corner of each triangle, one row apart (P11 or
    // P10, P00 or P01). Stepping a row by arithmetic instead of branching keeps
    // the smart split's unpredictable choice cheap.
    uint32_t rowStep = width & (0u - static_cast<uint32_t>(mainDiagonal != 0));
    pair[0] = MeshTriangle{{p01, p10 + rowStep, p00}};
    pair[1] = MeshTriangle{{p01 - rowStep, p11, p10}};
}

// One vertex per node of the used grid, vertex r * W + c on column c, row r.
int attachVertices(TerrainMesh* mesh, const ElevationGrid* used) {
    MeshVertex* vertices = allocArray<MeshVertex>(used->sampleCount);
    if (!vertices) return 0;
    mesh->vertices = vertices;
    mesh->vertexCount = used->sampleCount;
    const float* samples = samplesOf(used);
    uint32_t index = 0;
    for (uint32_t r = 0; r < used->height; ++r) {
        for (uint32_t c = 0; c < used->width; ++c, ++index) {
            vertices[index].column = static_cast<int32_t>(c);
            vertices[index].row = static_cast<int32_t>(r);
            vertices[index].elevation = samples ? samples[index] : 0.0f;
        }
    }
    return 1;
}

// Two triangles per cell, cell k = c * (H - 1) + r: column by column, and
// within a column from row 0 down. The cells are visited row by row: each
// cell's triangles depend on nothing but the cell, and this order reads the
// used grid and the loaded map (the smart split's centres) in memory order.
// The coordinate tables must be attached.
void writeCells(TerrainMesh* mesh, const ElevationGrid* loaded, const ElevationGrid* used,
                int32_t meshType) {
    const uint32_t width = used->width, height = used->height;
    const float* samples = samplesOf(used);
    const int smart = meshType == MESH_GRID_SMART_SPLIT;
    for (uint32_t r = 0; r + 1 < height; ++r) {
        float v = (mesh->rowCoords[r + 1] + mesh->rowCoords[r]) * 0.5f;
        for (uint32_t c = 0; c + 1 < width; ++c) {
            uint32_t p00 = r * width + c;
            int mainDiagonal = 1;
            if (smart) {
                float u = (mesh->columnCoords[c + 1] + mesh->columnCoords[c]) * 0.5f;
                mainDiagonal = smartSplitMainDiagonal(
                    loaded, readSample(samples, used->sampleCount, p00),
                    readSample(samples, used->sampleCount, p00 + 1),
                    readSample(samples, used->sampleCount, p00 + width),
                    readSample(samples, used->sampleCount, p00 + width + 1), u, v);
            }
            size_t k = static_cast<size_t>(c) * (height - 1) + r;
            writeCell(mesh->triangles + 2 * k, p00, width, mainDiagonal);
        }
    }
}

// Fills the mesh on the used grid (the loaded one or its scaled copy).
int fillGridMesh(TerrainMesh* mesh, const ElevationGrid* loaded, const ElevationGrid* used,
                 int32_t meshType) {
    uint64_t triangles = cellTriangleCount(used->width, used->height);
    if (triangles == 0 || triangles > UINT32_MAX) return 0;
    // Vertices are laid out as W x H nodes; a store of another size would be
    // written past or left half-read.
    if (static_cast<uint64_t>(used->width) * used->height != used->sampleCount) return 0;

    if (!attachVertices(mesh, used)) return 0;
    if (!attachCoordinateTables(mesh, used->width, used->height)) return 0;
    mesh->triangles = allocArray<MeshTriangle>(static_cast<size_t>(triangles));
    if (!mesh->triangles) return 0;
    mesh->triangleCount = static_cast<uint32_t>(triangles);
    writeCells(mesh, loaded, used, meshType);
    return 1;
}

}  // namespace

float sampleGrid(const ElevationGrid* grid, int32_t mode, float u, float v) {
    if (grid->width == 0 || grid->height == 0) return 0.0f;
    const float* samples = samplesOf(grid);
    const uint32_t count = grid->sampleCount;
    const uint32_t width = grid->width, height = grid->height;

    float x = static_cast<float>(width - 1) * clampUnit(u);
    float y = static_cast<float>(height - 1) * clampUnit(v);
    uint32_t c = static_cast<uint32_t>(std::floor(static_cast<double>(x)));
    uint32_t r = static_cast<uint32_t>(std::floor(static_cast<double>(y)));
    uint32_t i = r * width + c;
    if (mode != SAMPLE_BILINEAR) return readSample(samples, count, i);

    // On the last column (row) the missing neighbours fall back to the node
    // itself; their weight is 0 there, so nothing beyond the grid is read.
    float fx = x - static_cast<float>(c);
    float fy = y - static_cast<float>(r);
    int hasRight = c < width - 1, hasBelow = r < height - 1;
    uint32_t right = hasRight ? i + 1 : i;
    uint32_t below = hasBelow ? i + width : i;
    uint32_t diagonal = (hasRight && hasBelow) ? i + width + 1 : i;
    return (1.0f - fy) * fx * readSample(samples, count, right) +
           (1.0f - fx) * (1.0f - fy) * readSample(samples, count, i) +
           (1.0f - fx) * fy * readSample(samples, count, below) +
           fy * fx * readSample(samples, count, diagonal);
}

int resampleGrid(const ElevationGrid* source, double factor, int32_t mode, ElevationGrid* target) {
    if (!target->raster || target->raster->samples) return 0;
    uint32_t width, height, sampleCount;
    if (!scaledSize(source, factor, &width, &height, &sampleCount)) return 0;

    float* samples = allocArray<float>(sampleCount);
    if (!samples) return 0;
    target->raster->samples = samples;
    target->width = width;
    target->height = height;
    target->sampleCount = sampleCount;

    float* columnPositions = makeCoordinateTable(width);
    float* rowPositions = makeCoordinateTable(height);
    int ok = columnPositions && rowPositions;
    // Every target node is sampled independently, so walking row by row gives
    // the same samples as column by column while reading the source in order.
    for (uint32_t j = 0; ok && j < height; ++j) {
        float* row = samples + static_cast<size_t>(j) * width;
        for (uint32_t i = 0; i < width; ++i)
            row[i] = sampleGrid(source, mode, columnPositions[i], rowPositions[j]);
    }
    releaseMemory(columnPositions);
    releaseMemory(rowPositions);
    return ok;
}

int meshGrid(ElevationGrid* grid, uint32_t budget, int32_t meshType) {
    TerrainMesh* mesh = grid->mesh;
    if (!mesh) return 0;
    uint64_t full = cellTriangleCount(grid->width, grid->height);
    if (full == 0) return 0;  // fewer than 2 columns or rows: nothing to mesh
    if (budget == full) return fillGridMesh(mesh, grid, grid, meshType);

    double factor = std::sqrt(static_cast<double>(budget) / static_cast<double>(full));
    int32_t mode = (meshType == MESH_GRID_BILINEAR || meshType == MESH_GRID_SMART_SPLIT)
                       ? SAMPLE_BILINEAR
                       : SAMPLE_POINT;
    // Refuse a scaled grid whose counts do not fit before sampling it: an
    // enlarging factor can ask for billions of nodes.
    uint32_t width, height, sampleCount;
    if (!scaledSize(grid, factor, &width, &height, &sampleCount)) return 0;
    if (cellTriangleCount(width, height) > UINT32_MAX) return 0;

    ElevationGrid scaled;
    initElevationGrid(&scaled);
    int ok = resampleGrid(grid, factor, mode, &scaled) && fillGridMesh(mesh, grid, &scaled, meshType);
    releaseElevationGrid(&scaled);
    return ok;
}
