// The adaptive mesher's working state and operations, shared by the driver
// (adaptive_mesher.cpp), the error measure (adaptive_error.cpp), the
// insertions and flips (adaptive_insert.cpp) and their tests. Not part of the core's interface.
//
// One AdaptiveRun lives for one meshAdaptive call: the priority tree, one
// error record per triangle slot, the running counts, the flip stack and the
// error scan's per-column scratch. A run that cannot get memory for the tree
// or the flip stack raises `failed`; the mesh stays consistent and the driver
// gives up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../base/memory.h"
#include "bucket_tree.h"
#include "mesh.h"

struct ElevationGrid;
struct WorkerPool;

// Samples farther than this from a triangle's plane count as error.
constexpr double ADAPTIVE_MIN_ERROR = 1e-5;
// A node nearer than this to the line through an edge's ends lies on the
// edge. A grid node off the line is at least 1 / length from it, so this
// tells "on" from "off" exactly for every edge shorter than 1e7 nodes; any
// smaller positive value would do as well for them. Only on longer edges
// (maps over 1e7 nodes across) does the value decide which nodes count as on
// an edge, and so where their vertices go; it stays fixed so that such meshes
// do not change from one version to the next.
constexpr double ADAPTIVE_ON_EDGE_DISTANCE = 1e-7;

// Triangles with at least this many nodes have their columns shared among
// the import's worker threads; below it, waking them costs more than it saves.
constexpr int64_t ADAPTIVE_SHARED_SCAN_NODES = 65536;

// Triangles whose bounding box holds at most this many nodes are scanned by
// the direct loop: the column blocks' set-up (exact sides, per-column state)
// pays off only on larger ones.
constexpr int64_t ADAPTIVE_SMALL_TRIANGLE_NODES = 256;

// Record i describes triangle i, and is the priority tree's record i (its
// key the error). Sixteen bytes, so that a record never straddles two cache
// lines: the records are read and written at random. The side a node lies on
// is found when the triangle is refined (sideUnderNode), not kept for every
// triangle.
struct TriangleError {
    double error;    // greatest vertical distance of a node from the plane; 0: none above 1e-5
    uint32_t node;   // the node of that distance, row * grid width + column (meaningful when error > 0)
    uint32_t stamp;  // the tree's live stamp of the record; written by the tree alone
};

struct AdaptiveCounts {
    uint32_t triangles;  // in use; the next new triangle takes this number
    uint32_t vertices;
};

// The samples the scan reads: the grid's own rows (sample (column, row) at
// base[row * width + column]), or none.
struct SampleView {
    const float* base;
    uint32_t width;
    uint32_t height;
};

// Per-column state of the error scan, one entry per grid column: each
// column's rows in the triangle and its greatest distance.
struct ScanScratch {
    double* greatest;   // the column's greatest distance, -1 when it has no node
    int64_t* firstRow;  // the column's first row in the triangle
    int64_t* lastRow;   // its last row (below the first when it has none)
    bool wide;          // walk blocks of columns with AVX2 (the processor has it); the same results
};

// The plane of a triangle over (column, row): height -(a * x + k + b * y) / c.
struct TrianglePlane {
    double a, b, c, k;
    double rowStep;  // -b / c: the change of height from one row to the next
};

// The missing nodes of a map whose holes are left open (adaptive_holes.h);
// open false and nothing allocated for every other map.
struct AdaptiveHoles {
    bool open;
    uint32_t width;       // the grid's
    uint8_t* missing;     // one per node, 1 where the sample is missing; owned
    uint32_t* counts;     // summed-area table of missing, (width + 1) x (height + 1); owned
    uint8_t* overHole;    // one per triangle slot, 1 while the triangle holds a missing node; owned
    uint32_t trianglesOverHoles;  // triangles in use with overHole set: those the end will drop
    uint32_t keptBudget;  // the budget, which counts the triangles kept
};

// Where a frame of legalizeEdge's flip stack stands.
enum LegalizeStage : uint32_t {
    LEGALIZE_TEST = 0,      // test the side, flip it when the new vertex is inside
    LEGALIZE_OWN_SIDE = 1,  // the neighbour's new far side is done; the triangle's own is next
    LEGALIZE_REFRESH = 2,   // both done: refresh the neighbour
};

struct LegalizeFrame {
    uint32_t triangle;    // the triangle that has the new vertex as a corner
    uint32_t neighbour;   // the triangle flipped with it (after the flip)
    LegalizeStage stage;
    uint32_t side;        // its side to test; after a flip, its new far side
};

struct AdaptiveRun {
    const ElevationGrid* grid;
    TerrainMesh* mesh;
    WorkerPool* workers;      // the import's, not owned; nullptr: the scan runs on the calling thread
    BucketTree tree;          // holds the records with error, by triangle number
    TriangleError* records;  // record i belongs to triangle i; the tree names records by number
    uint32_t insertionLimit;
    AdaptiveCounts counts;
    SampleView samples;
    ScanScratch scan;         // owned, grid width entries each
    LegalizeFrame* frames;    // flip stack of legalizeEdge; owned
    uint32_t frameCapacity;
    int failed;               // memory ran out inside an insertion
    uint64_t scannedNodes;    // the boxes of the triangles scanned so far: the work between progress reports
    AdaptiveHoles holes;      // the map's holes left open, if any
};

// Insertions the budget allows: the integer part of (budget - 2) * 0.5 in
// single precision, 0 below a budget of 2, and never more than the map has
// inner nodes or the 32-bit counts and signed indices can hold.
uint32_t adaptiveInsertionLimit(uint32_t budget, uint32_t width, uint32_t height);

// Allocates the records and mesh arrays for the insertion limit, sets up the
// two start triangles and their records. Answers 0 when memory runs out; the
// run must then still be released. The grid needs 2 columns and 2 rows.
// keptBudget limits the triangles kept when the grid's holes are left open
// (adaptive_holes.h); a grid without open holes ignores it.
int initAdaptiveRun(AdaptiveRun* run, const ElevationGrid* grid, uint32_t insertionLimit,
                    uint32_t keptBudget = UINT32_MAX);
enum AdaptiveStop : int32_t {
    ADAPTIVE_STOP_LIMIT = 0,   // the budget's insertions were made
    ADAPTIVE_STOP_EMPTY = 1,   // no triangle has error left
    ADAPTIVE_STOP_BOUND = 2,   // the greatest error (popped) is within the bound
    ADAPTIVE_STOP_FAILED = 3,  // memory ran out
    ADAPTIVE_STOP_ASKED = 4,   // whoever listens to the progress asked to stop
};
// Inserts nodes until a stopping rule holds; meshAdaptive's loop.
AdaptiveStop runAdaptiveInsertions(AdaptiveRun* run, float maxError);
// Releases what the run owns (tree, records, scratch); the mesh keeps its arrays.
void releaseAdaptiveRun(AdaptiveRun* run);

// Asks for the sample rows of the box from column left to right and row top
// to bottom when it is small enough for the direct scan (larger triangles'
// scans ask for their rows themselves); nothing without samples.
inline void prefetchSampleBox(const SampleView* samples, int64_t left, int64_t right, int64_t top, int64_t bottom) {
    if (!samples->base || (right - left + 1) * (bottom - top + 1) > ADAPTIVE_SMALL_TRIANGLE_NODES) return;
    const float* p = samples->base + static_cast<size_t>(top) * samples->width;
    for (int64_t y = top; y <= bottom; ++y, p += samples->width) {
        prefetchLine(p + left);
        prefetchLine(p + right);
    }
}

// The sides' entries (see MESH_SIDE_ACROSS in mesh.h).
inline uint32_t sideAcross(uint32_t entry) { return entry & MESH_SIDE_ACROSS; }

// Starts loading the triangle across a side. Insertions and flips test
// several such neighbours one after another; started together, their cache
// misses overlap instead of following each other.
inline void prefetchNeighbour(const TerrainMesh* mesh, uint32_t side) {
    const uint32_t across = sideAcross(mesh->sides[side]);
    if (across == MESH_BORDER_SIDE) return;
    prefetchLine(&mesh->triangles[across / 3]);
    prefetchLine(&mesh->sides[across]);
}

// Starts loading the corner of the triangle across a side that is not on the
// side: the vertex an in-circle test of the side reads last.
inline void prefetchFarCorner(const TerrainMesh* mesh, uint32_t side) {
    const uint32_t across = sideAcross(mesh->sides[side]);
    if (across == MESH_BORDER_SIDE) return;
    prefetchLine(&mesh->vertices[mesh->triangles[across / 3].corner[(across % 3 + 2) % 3]]);
}

// Sets the entry of a side whose edge has the given first end; the side's
// triangle must have its corners already.
inline void setSide(TerrainMesh* mesh, uint32_t side, uint32_t across, uint32_t firstEnd) {
    const uint32_t start = mesh->triangles[side / 3].corner[side % 3];
    mesh->sides[side] = across | (start == firstEnd ? MESH_SIDE_FROM_FIRST_END : 0u);
}

// Makes two sides the two sides of one edge.
inline void joinSides(TerrainMesh* mesh, uint32_t side, uint32_t other, uint32_t firstEnd) {
    setSide(mesh, side, other, firstEnd);
    setSide(mesh, other, side, firstEnd);
}

// Puts a side's entry at another side that runs between the same two
// vertices the same way, and turns the side across towards it. Of two sides
// across each other exactly one starts at the first end, so the side across
// is written without being read: it is most often far from the cache.
inline void moveSide(TerrainMesh* mesh, uint32_t entry, uint32_t to) {
    mesh->sides[to] = entry;
    const uint32_t across = sideAcross(entry);
    if (across != MESH_BORDER_SIDE) mesh->sides[across] = to | (~entry & MESH_SIDE_FROM_FIRST_END);
}

void insertVertexInTriangle(AdaptiveRun* run, uint32_t triangle);
// The node of the triangle's record on `edge`, the triangle's side under it
// (its entry in `sides`), as sideUnderNode answers.
void insertVertexOnEdge(AdaptiveRun* run, uint32_t triangle, uint32_t edge);
void legalizeEdge(AdaptiveRun* run, uint32_t triangle, uint32_t side, uint32_t vertex);
