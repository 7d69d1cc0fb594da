// The adaptive mesher around holes left open (the raster's holesOpen): no
// triangle of the finished mesh may hold a missing sample in its closed
// area, and the error bound must hold on every node the kept triangles
// cover.
//
// A triangle whose closed area holds a missing node is either
//   mixed - it also holds a valid node that is not one of its corners: it is
//           refined before any error, at the node nearest its centroid
//           (missing or not), so that it splits evenly and the holes' rims
//           are followed down to single nodes;
//   spent - every valid node it holds is a corner: it is dropped at the end
//           and never refined (error 0), since any split of it would be
//           dropped as well.
// A triangle without a missing node keeps the error the scan measured, over
// valid nodes only. So when the run ends by the bound or by running out of
// error, the dropped triangles cover no valid node but their corners, and
// every kept one is within the bound.
//
// A summed-area table of the missing nodes answers "does this box hold one"
// at once, so that triangles away from the holes cost nothing more; only the
// boxes of triangles near a hole are walked node by node. A map without
// open holes takes none of this: its mesh stays bit for bit.
#include <algorithm>
#include <cstdint>

#include "../base/memory.h"
#include "../elevation/grid.h"
#include "adaptive.h"
#include "adaptive_holes.h"

namespace {

// Above every error a scan can measure (samples and planes lie in 0..1), so
// that a mixed triangle is refined first whatever the bound; larger mixed
// triangles (by their boxes' nodes) before smaller ones.
constexpr double MIXED_TRIANGLE_PRIORITY = 2.0;

struct HoleCorner {
    int64_t column, row;
};

// Missing nodes in the box [left, right] x [top, bottom], inclusive.
uint64_t missingInBox(const AdaptiveHoles* holes, int64_t left, int64_t right, int64_t top, int64_t bottom) {
    const size_t stride = holes->width + 1u;
    const uint32_t* s = holes->counts;
    return uint64_t(s[size_t(bottom + 1) * stride + size_t(right + 1)]) - s[size_t(top) * stride + size_t(right + 1)] -
           s[size_t(bottom + 1) * stride + size_t(left)] + s[size_t(top) * stride + size_t(left)];
}

// What a triangle's closed area holds of the holes.
struct HoleReading {
    bool holdsMissing;
    bool holdsInnerValid;  // a valid node that is not a corner
    uint32_t nearest;      // the non-corner node nearest the centroid (first in row order among equals)
    bool hasNearest;
};

HoleReading readTriangleHoles(const AdaptiveRun* run, uint32_t t) {
    const AdaptiveHoles* holes = &run->holes;
    HoleCorner c[3];
    for (int k = 0; k < 3; ++k) {
        const MeshVertex& v = run->mesh->vertices[run->mesh->triangles[t].corner[k]];
        c[k] = HoleCorner{v.column, v.row};
    }
    const int64_t left = std::min({c[0].column, c[1].column, c[2].column});
    const int64_t right = std::max({c[0].column, c[1].column, c[2].column});
    const int64_t top = std::min({c[0].row, c[1].row, c[2].row});
    const int64_t bottom = std::max({c[0].row, c[1].row, c[2].row});
    HoleReading reading{false, false, 0, false};
    if (missingInBox(holes, left, right, top, bottom) == 0) return reading;

    const int64_t sumColumns = c[0].column + c[1].column + c[2].column;
    const int64_t sumRows = c[0].row + c[1].row + c[2].row;
    int64_t nearestDistance = INT64_MAX;
    for (int64_t y = top; y <= bottom; ++y) {
        for (int64_t x = left; x <= right; ++x) {
            // Closed area: the triangles wind negatively, so no side may see
            // the node on its positive side.
            bool inside = true;
            for (int k = 0; k < 3 && inside; ++k) {
                const HoleCorner& from = c[k];
                const HoleCorner& to = c[(k + 1) % 3];
                inside = (to.column - from.column) * (y - from.row) - (to.row - from.row) * (x - from.column) <= 0;
            }
            if (!inside) continue;
            const uint32_t node = uint32_t(y) * holes->width + uint32_t(x);
            const bool missing = holes->missing[node] != 0;
            reading.holdsMissing |= missing;
            bool corner = false;
            for (const HoleCorner& k : c) corner |= k.column == x && k.row == y;
            if (corner) continue;
            reading.holdsInnerValid |= !missing;
            const int64_t dx = 3 * x - sumColumns, dy = 3 * y - sumRows;
            if (dx * dx + dy * dy < nearestDistance) {
                nearestDistance = dx * dx + dy * dy;
                reading.nearest = node;
                reading.hasNearest = true;
            }
        }
    }
    return reading;
}

}  // namespace

bool adaptiveHolesOpen(const ElevationGrid* grid) {
    const ElevationRaster* raster = grid->raster;
    return raster && raster->holesOpen && raster->holeCells && raster->holeCellCount > 0;
}

uint32_t openHolesInsertionLimit(const ElevationGrid* grid, uint32_t budget) {
    const uint32_t plain = adaptiveInsertionLimit(budget, grid->width, grid->height);
    const uint64_t extra = std::min<uint64_t>(plain, 3ull * grid->raster->holeCellCount);
    const uint32_t widest = adaptiveInsertionLimit(UINT32_MAX, grid->width, grid->height);
    return uint32_t(std::min<uint64_t>(plain + extra, widest));
}

int initAdaptiveHoles(AdaptiveHoles* holes, const ElevationGrid* grid, uint32_t triangleSlots, uint32_t budget) {
    *holes = AdaptiveHoles{};
    if (!adaptiveHolesOpen(grid)) return 1;
    const ElevationRaster* raster = grid->raster;
    holes->width = grid->width;
    holes->keptBudget = budget;
    holes->missing = allocArray<uint8_t>(grid->sampleCount);
    holes->counts = allocArray<uint32_t>((size_t(grid->width) + 1) * (size_t(grid->height) + 1));
    holes->overHole = allocArray<uint8_t>(triangleSlots);
    if (!holes->missing || !holes->counts || !holes->overHole) return 0;
    for (uint32_t i = 0; i < raster->holeCellCount; ++i)
        if (raster->holeCells[i] < grid->sampleCount) holes->missing[raster->holeCells[i]] = 1;
    const size_t stride = size_t(grid->width) + 1;
    for (uint32_t y = 0; y < grid->height; ++y) {
        uint32_t rowCount = 0;
        for (uint32_t x = 0; x < grid->width; ++x) {
            rowCount += holes->missing[size_t(y) * grid->width + x];
            holes->counts[(y + 1) * stride + x + 1] = holes->counts[y * stride + x + 1] + rowCount;
        }
    }
    holes->open = true;
    return 1;
}

void releaseAdaptiveHoles(AdaptiveHoles* holes) {
    releaseMemory(holes->missing);
    releaseMemory(holes->counts);
    releaseMemory(holes->overHole);
    *holes = AdaptiveHoles{};
}

void weighTriangleOverHoles(AdaptiveRun* run, uint32_t t, TriangleError* record) {
    if (!run->holes.open) return;
    const HoleReading reading = readTriangleHoles(run, t);
    AdaptiveHoles* holes = &run->holes;
    holes->trianglesOverHoles += uint32_t(reading.holdsMissing) - holes->overHole[t];
    holes->overHole[t] = reading.holdsMissing;
    if (!reading.holdsMissing) return;
    if (!reading.holdsInnerValid || !reading.hasNearest) {
        record->error = 0.0;
        return;
    }
    const MeshTriangle& triangle = run->mesh->triangles[t];
    int64_t left = INT64_MAX, right = INT64_MIN, top = INT64_MAX, bottom = INT64_MIN;
    for (uint32_t corner : triangle.corner) {
        const MeshVertex& v = run->mesh->vertices[corner];
        left = std::min<int64_t>(left, v.column);
        right = std::max<int64_t>(right, v.column);
        top = std::min<int64_t>(top, v.row);
        bottom = std::max<int64_t>(bottom, v.row);
    }
    record->error = MIXED_TRIANGLE_PRIORITY + double((right - left + 1) * (bottom - top + 1));
    record->node = reading.nearest;
}

bool keptTrianglesAllowInsertion(const AdaptiveRun* run) {
    if (!run->holes.open) return true;
    const uint64_t kept = uint64_t(run->counts.triangles) - run->holes.trianglesOverHoles;
    return kept + 4 <= run->holes.keptBudget;
}

int dropTrianglesOverHoles(AdaptiveRun* run) {
    TerrainMesh* mesh = run->mesh;
    if (!run->holes.open || mesh->triangleCount == 0) return 1;
    uint8_t* dropped = allocArray<uint8_t>(mesh->triangleCount);
    if (!dropped) return 0;
    for (uint32_t t = 0; t < mesh->triangleCount; ++t) dropped[t] = readTriangleHoles(run, t).holdsMissing;
    const int ok = dropMeshTriangles(mesh, dropped);
    releaseMemory(dropped);
    return ok;
}
