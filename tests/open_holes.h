// What the tests of holes left open share: a small map whose holes touch
// the border and each other, the grid as an import leaves it before the
// panel, and a brute-force reading of a mesh against every missing node.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "elevation/condition.h"
#include "elevation/grid.h"
#include "mesh/mesh.h"
#include "tools/built_grid.h"
#include "tools/terrain_generator.h"

// 41 x 33 irregular heights with holes: a block on the west border, a
// second block meeting it along an edge and a third only at a corner, a
// lone missing node, and the south-east corner.
inline std::vector<float> mapWithHoles(uint32_t width, uint32_t height) {
    std::vector<float> samples(size_t(width) * height);
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t c = 0; c < width; ++c) {
            const bool missing = (c <= 5 && r >= 4 && r <= 10) || (c >= 6 && c <= 9 && r >= 8 && r <= 12) ||
                                 (c >= 10 && c <= 12 && r >= 13 && r <= 15) || (c == 25 && r == 17) ||
                                 (c >= 36 && r >= 29);
            samples[size_t(r) * width + c] =
                missing ? NODATA_SENTINEL : terrainLattice(int32_t(c), int32_t(r), 11);
        }
    return samples;
}

// The grid as an import leaves it before the panel: normalised samples,
// missing ones marked, then the chosen fill.
struct HoledMap : BuiltGrid {
    std::vector<uint8_t> missing;
    HoledMap(uint32_t width, uint32_t height, int32_t fill) : BuiltGrid(width, height, mapWithHoles(width, height)) {
        for (uint32_t i = 0; i < grid.sampleCount; ++i) missing.push_back(grid.raster->samples[i] == NODATA_SENTINEL);
        grid.raster->hasNodata = 1;
        grid.minElevation = 0.0f;
        grid.maxElevation = 1.0f;
        fillHoles(&grid, fill, 0.0);
    }
};

// Missing nodes of the loaded map inside or on a kept triangle, and points
// no kept triangle uses.
struct OpenMeshFaults {
    uint64_t coveredMissing = 0;
    uint64_t unusedPoints = 0;
    uint64_t uncoveredValid = 0;  // valid nodes on or in no kept triangle
};

inline OpenMeshFaults openMeshFaults(const TerrainMesh& mesh, uint32_t width, uint32_t height,
                              const std::vector<uint8_t>& missing) {
    OpenMeshFaults faults;
    std::vector<uint8_t> used(mesh.vertexCount, 0), covered(missing.size(), 0);
    for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
        double x[3], y[3];
        for (int k = 0; k < 3; ++k) {
            const MeshVertex& v = mesh.vertices[mesh.triangles[t].corner[k]];
            used[mesh.triangles[t].corner[k]] = 1;
            x[k] = double(mesh.columnCoords[v.column]) * (width - 1);
            y[k] = double(mesh.rowCoords[v.row]) * (height - 1);
        }
        const double area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
        const int32_t left = int32_t(std::floor(std::fmin(x[0], std::fmin(x[1], x[2])))) - 1;
        const int32_t right = int32_t(std::ceil(std::fmax(x[0], std::fmax(x[1], x[2])))) + 1;
        const int32_t top = int32_t(std::floor(std::fmin(y[0], std::fmin(y[1], y[2])))) - 1;
        const int32_t bottom = int32_t(std::ceil(std::fmax(y[0], std::fmax(y[1], y[2])))) + 1;
        for (int32_t py = std::max(top, 0); py <= std::min(bottom, int32_t(height) - 1); ++py)
            for (int32_t px = std::max(left, 0); px <= std::min(right, int32_t(width) - 1); ++px) {
                // Inside or on: each side's cross product has the area's sign or is
                // (within rounding of the scaled positions) zero.
                bool inside = true;
                for (int k = 0; k < 3; ++k) {
                    const int j = (k + 1) % 3;
                    const double side = (x[j] - x[k]) * (py - y[k]) - (y[j] - y[k]) * (px - x[k]);
                    if (side * area < 0.0 && std::fabs(side) > 1e-9 * std::fabs(area)) inside = false;
                }
                if (!inside) continue;
                faults.coveredMissing += missing[size_t(py) * width + px];
                covered[size_t(py) * width + px] = 1;
            }
    }
    for (uint8_t u : used) faults.unusedPoints += !u;
    for (size_t i = 0; i < missing.size(); ++i) faults.uncoveredValid += !missing[i] && !covered[i];
    return faults;
}
