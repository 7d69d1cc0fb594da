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

// Where sampleGrid reads a position: the node at or before it (node[1], all
// that point sampling reads) and its right, lower and diagonal neighbours,
// with their bilinear weights, in the order the sum adds them.
struct SamplePoint {
    uint32_t node[4];  // right, at or before, below, diagonal
    float weight[4];
};

inline SamplePoint samplePoint(uint32_t width, uint32_t height, float u, float v) {
    float x = static_cast<float>(width - 1) * clampUnit(u);
    float y = static_cast<float>(height - 1) * clampUnit(v);
    uint32_t c = static_cast<uint32_t>(std::floor(static_cast<double>(x)));
    uint32_t r = static_cast<uint32_t>(std::floor(static_cast<double>(y)));
    uint32_t i = r * width + c;
    // On the last column (row) the missing neighbours fall back to the node
    // itself; their weight is 0 there, so nothing beyond the grid is read.
    float fx = x - static_cast<float>(c);
    float fy = y - static_cast<float>(r);
    int hasRight = c < width - 1, hasBelow = r < height - 1;
    uint32_t right = hasRight ? i + 1 : i;
    uint32_t below = hasBelow ? i + width : i;
    uint32_t diagonal = (hasRight && hasBelow) ? i + width + 1 : i;
    return SamplePoint{{right, i, below, diagonal},
                       {(1.0f - fy) * fx, (1.0f - fx) * (1.0f - fy), (1.0f - fx) * fy, fy * fx}};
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


// Holes left open: the missing cells (the raster's holeCells) hold rim means
// that stand for no ground. A triangle is dropped when its closed area holds
// a missing node of the loaded map, or when one of its corners drew on one
// (a scaled node samples up to four loaded nodes, and point sampling takes
// the node at or before it, which may lie outside the triangle). On the
// loaded grid itself that leaves exactly the triangles whose corners are all
// valid. The budget counts the triangles kept: the map is scaled by
// sqrt(budget / the triangles the loaded grid would keep), never enlarged.

inline int holesLeftOpen(const ElevationGrid* grid) {
    return grid->raster && grid->raster->holesOpen && grid->raster->holeCells && grid->raster->holeCellCount;
}

// One byte per loaded node, 1 where the sample is missing.
uint8_t* missingNodeMask(const ElevationGrid* grid) {
    uint8_t* mask = allocArray<uint8_t>(grid->sampleCount);
    if (!mask) return nullptr;
    const ElevationRaster* raster = grid->raster;
    for (uint32_t i = 0; i < raster->holeCellCount; ++i)
        if (raster->holeCells[i] < grid->sampleCount) mask[raster->holeCells[i]] = 1;
    return mask;
}

// About the triangles the loaded grid keeps: two for a cell without a
// missing corner, one for a cell with one (its diagonal may avoid it).
uint64_t keptLoadedTriangles(const ElevationGrid* grid, const uint8_t* mask) {
    uint64_t kept = 0;
    const uint32_t width = grid->width;
    for (uint32_t r = 0; r + 1 < grid->height; ++r) {
        const uint8_t* row = mask + static_cast<size_t>(r) * width;
        for (uint32_t c = 0; c + 1 < width; ++c) {
            const int missing = row[c] + row[c + 1] + row[c + width] + row[c + width + 1];
            kept += missing == 0 ? 2 : missing == 1 ? 1 : 0;
        }
    }
    return kept;
}

// 1 for every node of the scaled grid whose sample drew on a missing node:
// the node point sampling takes, or any node of nonzero bilinear weight.
void markScaledNodes(const ElevationGrid* loaded, const uint8_t* mask, const TerrainMesh* mesh, int32_t mode,
                     uint8_t* marked) {
    for (uint32_t j = 0; j < mesh->rowCount; ++j) {
        for (uint32_t i = 0; i < mesh->columnCount; ++i) {
            const SamplePoint p = samplePoint(loaded->width, loaded->height, mesh->columnCoords[i], mesh->rowCoords[j]);
            int missing = mask[p.node[1]];
            for (int k = 0; mode == SAMPLE_BILINEAR && k < 4; ++k) missing |= p.weight[k] != 0.0f && mask[p.node[k]];
            marked[static_cast<size_t>(j) * mesh->columnCount + i] = static_cast<uint8_t>(missing);
        }
    }
}

// Which triangles of a scaled cell hold the loaded node at (fx, fy), its
// place across the cell (0..1 each way): bit 0 the cell's first triangle,
// bit 1 its second. A node on the diagonal, or within rounding of it, is in
// both.
inline int cellTrianglesHolding(double fx, double fy, int mainDiagonal) {
    constexpr double ON_LINE = 1e-6;
    if (mainDiagonal) return (fy >= fx - ON_LINE ? 1 : 0) | (fy <= fx + ON_LINE ? 2 : 0);
    return (fx + fy <= 1.0 + ON_LINE ? 1 : 0) | (fx + fy >= 1.0 - ON_LINE ? 2 : 0);
}

// The triangles of a scaled cell that hold a missing loaded node, as above.
int cellTrianglesOverHoles(const ElevationGrid* loaded, const uint8_t* mask, const TerrainMesh* mesh, uint32_t c,
                           uint32_t r, int mainDiagonal) {
    const double spanX = static_cast<double>(loaded->width - 1), spanY = static_cast<double>(loaded->height - 1);
    const double x0 = static_cast<float>(spanX) * mesh->columnCoords[c];
    const double x1 = static_cast<float>(spanX) * mesh->columnCoords[c + 1];
    const double y0 = static_cast<float>(spanY) * mesh->rowCoords[r];
    const double y1 = static_cast<float>(spanY) * mesh->rowCoords[r + 1];
    if (!(x1 > x0) || !(y1 > y0)) return 3;
    const uint32_t lastX = static_cast<uint32_t>(std::fmin(std::floor(x1), spanX));
    const uint32_t lastY = static_cast<uint32_t>(std::fmin(std::floor(y1), spanY));
    int over = 0;
    for (uint32_t y = static_cast<uint32_t>(std::ceil(y0)); y <= lastY && over != 3; ++y) {
        const uint8_t* row = mask + static_cast<size_t>(y) * loaded->width;
        for (uint32_t x = static_cast<uint32_t>(std::ceil(x0)); x <= lastX; ++x)
            if (row[x]) over |= cellTrianglesHolding((x - x0) / (x1 - x0), (y - y0) / (y1 - y0), mainDiagonal);
    }
    return over;
}

// Flags every triangle of the mesh that a missing node spoils, by the rules
// above; nodeMissing holds one flag per node of the mesh's grid.
void flagTrianglesOverHoles(const ElevationGrid* loaded, const uint8_t* mask, const uint8_t* nodeMissing,
                            const TerrainMesh* mesh, int scaled, uint8_t* dropped) {
    const uint32_t width = mesh->columnCount, height = mesh->rowCount;
    for (uint32_t c = 0; c + 1 < width; ++c) {
        for (uint32_t r = 0; r + 1 < height; ++r) {
            const size_t k = static_cast<size_t>(c) * (height - 1) + r;
            const MeshTriangle* pair = mesh->triangles + 2 * k;
            const uint32_t p11 = (r + 1) * width + c + 1;
            const int over = scaled ? cellTrianglesOverHoles(loaded, mask, mesh, c, r, pair[0].corner[1] == p11) : 0;
            for (int t = 0; t < 2; ++t) {
                const uint32_t* corner = pair[t].corner;
                dropped[2 * k + t] = static_cast<uint8_t>(((over >> t) & 1) | nodeMissing[corner[0]] |
                                                          nodeMissing[corner[1]] | nodeMissing[corner[2]]);
            }
        }
    }
}

// The grid mesh with the holes left open; the arguments as meshGrid's.
int meshGridOpen(ElevationGrid* grid, uint32_t budget, int32_t meshType) {
    TerrainMesh* mesh = grid->mesh;
    uint8_t* mask = missingNodeMask(grid);
    if (!mask) return 0;
    const uint64_t kept = keptLoadedTriangles(grid, mask);
    const int32_t mode = (meshType == MESH_GRID_BILINEAR || meshType == MESH_GRID_SMART_SPLIT) ? SAMPLE_BILINEAR
                                                                                               : SAMPLE_POINT;
    const int scale = budget < kept;
    int ok;
    if (scale) {
        ElevationGrid scaled;
        initElevationGrid(&scaled);
        const double factor = std::sqrt(static_cast<double>(budget) / static_cast<double>(kept));
        ok = resampleGrid(grid, factor, mode, &scaled) && fillGridMesh(mesh, grid, &scaled, meshType);
        releaseElevationGrid(&scaled);
    } else {
        ok = fillGridMesh(mesh, grid, grid, meshType);
    }

    uint8_t* nodeMissing = mask;
    uint8_t* scaledMissing = nullptr;
    if (ok && scale) {
        scaledMissing = allocArray<uint8_t>(static_cast<size_t>(mesh->columnCount) * mesh->rowCount);
        ok = scaledMissing != nullptr;
        if (ok) markScaledNodes(grid, mask, mesh, mode, scaledMissing);
        nodeMissing = scaledMissing;
    }
    uint8_t* dropped = ok ? allocArray<uint8_t>(mesh->triangleCount) : nullptr;
    ok = ok && dropped;
    if (ok) {
        flagTrianglesOverHoles(grid, mask, nodeMissing, mesh, scale, dropped);
        ok = dropMeshTriangles(mesh, dropped);
    }
    releaseMemory(dropped);
    releaseMemory(scaledMissing);
    releaseMemory(mask);
    return ok;
}

}  // namespace

float sampleGrid(const ElevationGrid* grid, int32_t mode, float u, float v) {
    if (grid->width == 0 || grid->height == 0) return 0.0f;
    const float* samples = samplesOf(grid);
    const uint32_t count = grid->sampleCount;
    const uint32_t width = grid->width, height = grid->height;

    const SamplePoint p = samplePoint(width, height, u, v);
    if (mode != SAMPLE_BILINEAR) return readSample(samples, count, p.node[1]);
    return p.weight[0] * readSample(samples, count, p.node[0]) +
           p.weight[1] * readSample(samples, count, p.node[1]) +
           p.weight[2] * readSample(samples, count, p.node[2]) +
           p.weight[3] * readSample(samples, count, p.node[3]);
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
    if (holesLeftOpen(grid)) return meshGridOpen(grid, budget, meshType);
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
