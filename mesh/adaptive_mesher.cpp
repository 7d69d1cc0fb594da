// The adaptive mesher: greedy insertion of the grid node farthest from its
// triangle's plane, with Delaunay edge flips (adaptive_insert.cpp), until the
// insertion limit from the triangle budget, the caller's error bound or the
// end of all error.
//
// This file holds the driver: meshAdaptive, the start mesh, the run's
// memory and the loop of insertions; a triangle's error is measured in
// adaptive_error.cpp.
//
// Limits: maps need 2 columns and 2 rows; a budget below 2 gives the two start
// triangles; the insertion limit is capped so that no count, capacity or
// signed index overflows, and at the number of nodes that can be inserted.
#include <cstddef>

#include "../elevation/grid.h"
#include "../base/memory.h"
#include "../base/progress_meter.h"
#include "adaptive.h"
#include "adaptive_error.h"
#include "adaptive_holes.h"
#include "adaptive_mesher.h"
#include "mesh.h"

namespace {

constexpr uint32_t FIRST_FRAME_CAPACITY = 64;
// Sides are named in 31 bits, and stored as i32 in the error records: the
// last of the 3 (2n + 2) sides must be below MESH_BORDER_SIDE.
constexpr uint32_t LARGEST_INSERTION_LIMIT = (MESH_BORDER_SIDE - 6u) / 6u;

void setVertex(MeshVertex* vertex, const ElevationGrid* grid, uint32_t column, uint32_t row) {
    vertex->column = static_cast<int32_t>(column);
    vertex->row = static_cast<int32_t>(row);
    vertex->elevation = sampleAt(grid, column, row);
}

// The map's four corners and its two start triangles over the diagonal from
// vertex 0 (top right) to vertex 3 (bottom left), with their edges (first
// end first): 3-1, 1-0, 2-3, 0-2 on the border and the diagonal 0-3.
//
//   2 ------ 0      triangle 0 = (1, 0, 3)
//   |  1   / |      triangle 1 = (0, 2, 3)
//   |    /   |
//   |  /   0 |
//   3 ------ 1
void makeStartMesh(AdaptiveRun* run) {
    TerrainMesh* mesh = run->mesh;
    const ElevationGrid* grid = run->grid;
    uint32_t lastColumn = grid->width - 1, lastRow = grid->height - 1;
    setVertex(&mesh->vertices[0], grid, lastColumn, 0);
    setVertex(&mesh->vertices[1], grid, lastColumn, lastRow);
    setVertex(&mesh->vertices[2], grid, 0, 0);
    setVertex(&mesh->vertices[3], grid, 0, lastRow);
    mesh->triangles[0] = MeshTriangle{{1, 0, 3}};
    mesh->triangles[1] = MeshTriangle{{0, 2, 3}};
    setSide(mesh, 0, MESH_BORDER_SIDE, 1);
    setSide(mesh, 2, MESH_BORDER_SIDE, 3);
    setSide(mesh, 3, MESH_BORDER_SIDE, 0);
    setSide(mesh, 4, MESH_BORDER_SIDE, 2);
    joinSides(mesh, 1, 5, 0);
    run->counts = AdaptiveCounts{2, 4};
}

// The look-ahead of one insertion, started before it runs. The record now on
// top of the tree is most often the next one refined: a triangle from long
// ago, whose lines load during this insertion. Its neighbours follow at the
// end of the insertion, once its sides are here, and their far corners at
// the start of the next, once they are, with its own corners: each
// in-circle test waits on a neighbour and then on its far corner, and this
// way most of those waits are over before it runs.
void prefetchNextRefinement(AdaptiveRun* run, uint32_t triangle) {
    const TerrainMesh* mesh = run->mesh;
    const int64_t next = greatestInBucketTree(&run->tree);
    if (next >= 0) {
        const size_t nextTriangle = static_cast<size_t>(next);
        prefetchLine(&run->records[nextTriangle]);
        prefetchLine(&mesh->triangles[nextTriangle]);
        prefetchLine(&mesh->sides[3 * nextTriangle]);
    }
    for (uint32_t corner : mesh->triangles[triangle].corner) prefetchLine(&mesh->vertices[corner]);
    for (uint32_t k = 0; k < 3; ++k) prefetchFarCorner(mesh, 3 * triangle + k);
}

}  // namespace

uint32_t adaptiveInsertionLimit(uint32_t budget, uint32_t width, uint32_t height) {
    if (budget < 2) return 0;
    float half = static_cast<float>(budget - 2u) * 0.5f;
    uint32_t limit = half >= 4294967296.0f ? UINT32_MAX : static_cast<uint32_t>(half);
    if (limit > LARGEST_INSERTION_LIMIT) limit = LARGEST_INSERTION_LIMIT;
    // Every insertion takes a node that is not yet a vertex.
    uint64_t insertable = static_cast<uint64_t>(width) * height;
    insertable = insertable > 4 ? insertable - 4 : 0;
    if (limit > insertable) limit = static_cast<uint32_t>(insertable);
    return limit;
}


int initAdaptiveRun(AdaptiveRun* run, const ElevationGrid* grid, uint32_t insertionLimit, uint32_t keptBudget) {
    *run = AdaptiveRun{};
    run->grid = grid;
    run->mesh = grid->mesh;
    run->workers = grid->workers;
    run->insertionLimit = insertionLimit;
    if (!run->mesh || grid->width < 2 || grid->height < 2) return 0;

    const uint32_t n = insertionLimit;
    TerrainMesh* mesh = run->mesh;
    run->records = allocArray<TriangleError>(2u * n + 2u);
    if (!run->records) return 0;
    const BucketRecords records{reinterpret_cast<unsigned char*>(run->records), sizeof(TriangleError),
                                offsetof(TriangleError, error), offsetof(TriangleError, stamp)};
    if (!initBucketTree(&run->tree, 2u * n + 2u, records)) return 0;
    mesh->vertices = allocArray<MeshVertex>(n + 4u);
    if (!mesh->vertices) return 0;
    mesh->triangles = allocArray<MeshTriangle>(2u * n + 2u);
    if (!mesh->triangles) return 0;
    mesh->sides = allocArray<uint32_t>(3 * (size_t{2} * n + 2u));
    if (!mesh->sides) return 0;
    if (!attachCoordinateTables(mesh, grid->width, grid->height)) return 0;
    run->frames = allocArray<LegalizeFrame>(FIRST_FRAME_CAPACITY);
    if (!run->frames) return 0;
    run->frameCapacity = FIRST_FRAME_CAPACITY;

    if (!initErrorScan(&run->scan, grid->width)) return 0;

    const float* samples = grid->raster ? grid->raster->samples : nullptr;
    run->samples = SampleView{samples, grid->width, grid->height};
    if (samples && static_cast<uint64_t>(grid->width) * grid->height != grid->sampleCount) return 0;
    if (!initAdaptiveHoles(&run->holes, grid, 2u * n + 2u, keptBudget)) return 0;

    makeStartMesh(run);
    refreshTriangleError(run, 0);
    refreshTriangleError(run, 1);
    return !run->failed;
}

void releaseAdaptiveRun(AdaptiveRun* run) {
    destroyBucketTree(&run->tree);
    releaseMemory(run->records);
    releaseErrorScan(&run->scan);
    releaseAdaptiveHoles(&run->holes);
    releaseMemory(run->frames);
    run->records = nullptr;
    run->frames = nullptr;
    run->frameCapacity = 0;
}

AdaptiveStop runAdaptiveInsertions(AdaptiveRun* run, float maxError) {
    // The stopping rules, all in one place: the insertion limit, an empty
    // tree, the error bound (a bound or error that is not a number stops too),
    // and whoever listens to the progress asking to stop, looked at every
    // PROGRESS_INTERVAL insertions (too seldom to cost anything) and whenever
    // PROGRESS_NODES more nodes were scanned: a large map's first insertions
    // scan triangles of millions of nodes each, seconds for the first 1,024.
    constexpr uint32_t PROGRESS_INTERVAL = 1024;
    constexpr uint64_t PROGRESS_NODES = uint64_t(1) << 24;
    const TerrainMesh* mesh = run->mesh;
    int64_t greatest = greatestInBucketTree(&run->tree);
    uint64_t nextReport = run->scannedNodes + PROGRESS_NODES;
    for (uint32_t i = 0; i < run->insertionLimit; ++i) {
        if (i % PROGRESS_INTERVAL == 0 || run->scannedNodes >= nextReport) {
            nextReport = run->scannedNodes + PROGRESS_NODES;
            if (!progressContinues(run->grid->progress, i, run->insertionLimit)) return ADAPTIVE_STOP_ASKED;
        }
        if (greatest < 0) return ADAPTIVE_STOP_EMPTY;
        if (!keptTrianglesAllowInsertion(run)) return ADAPTIVE_STOP_LIMIT;
        const TriangleError* worst = &run->records[greatest];
        const uint32_t triangle = static_cast<uint32_t>(greatest);
        popGreatestFromBucketTree(&run->tree);
        if (!(worst->error > static_cast<double>(maxError))) return ADAPTIVE_STOP_BOUND;
        prefetchNextRefinement(run, triangle);
        const int32_t edge = sideUnderNode(run, triangle, worst->node);
        if (edge < 0)
            insertVertexInTriangle(run, triangle);
        else
            insertVertexOnEdge(run, triangle, static_cast<uint32_t>(edge));
        if (run->failed) return ADAPTIVE_STOP_FAILED;
        greatest = greatestInBucketTree(&run->tree);
        if (greatest >= 0)
            for (uint32_t k = 0; k < 3; ++k) prefetchNeighbour(mesh, 3 * static_cast<uint32_t>(greatest) + k);
    }
    return ADAPTIVE_STOP_LIMIT;
}

int meshAdaptive(ElevationGrid* grid, uint32_t budget, float maxError) {
    AdaptiveRun run;
    // Around open holes the budget counts the triangles kept, and the
    // insertions may go further to make up for those the holes take.
    const bool open = adaptiveHolesOpen(grid);
    const uint32_t limit = open ? openHolesInsertionLimit(grid, budget)
                                : adaptiveInsertionLimit(budget, grid->width, grid->height);
    int ok = initAdaptiveRun(&run, grid, limit, budget);
    if (ok) {
        const AdaptiveStop stop = runAdaptiveInsertions(&run, maxError);
        ok = stop != ADAPTIVE_STOP_FAILED && stop != ADAPTIVE_STOP_ASKED;
    }
    if (run.mesh) {
        run.mesh->triangleCount = run.counts.triangles;
        run.mesh->vertexCount = run.counts.vertices;
    }
    if (ok) ok = dropTrianglesOverHoles(&run);
    releaseAdaptiveRun(&run);
    return ok;
}
