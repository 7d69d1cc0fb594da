// The adaptive mesher: greedy insertion of the grid node farthest from its
// triangle's plane, with Delaunay edge flips (adaptive_insert.cpp), until the
// insertion limit from the triangle budget, the caller's error bound or the
// end of all error.
//
// This file holds the driver (meshAdaptive, the start mesh, the run's memory),
// the key by which error records are ordered, and the error measure: a
// triangle's nodes are walked column by column between its boundary lines,
// with the plane's height advanced incrementally. That arithmetic (plane from
// single-precision elevation differences, everything else in doubles, the
// 1e-5 floor, strictly greater replaces, so the first node in
// column-then-row order wins a tie) decides which node is inserted, and it
// is kept exactly. Each column's first and last rows are exact: the ceiling
// and floor of the boundary lines' rows as integer fractions, so every node
// on or inside a triangle is measured, nodes on its edges included. What is ours to choose is how the walk is run:
// four columns at a time (each column's height is its own chain of
// additions), the column's greatest distance first and its row only for a
// column that beats the record, and the samples read from a column-by-column
// copy when one can be had (the grid's rows otherwise, same results).
//
// Limits: maps need 2 columns and 2 rows; a budget below 2 gives the two start
// triangles; the insertion limit is capped so that no count, capacity or
// signed index overflows, and at the number of nodes that can be inserted.
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "../elevation/grid.h"
#include "../elevation/memory.h"
#include "adaptive.h"
#include "mesh.h"

namespace {

constexpr uint32_t FIRST_FRAME_CAPACITY = 64;
// Edge indices are stored as i32 in the error records: 3n + 5 must fit.
constexpr uint32_t LARGEST_INSERTION_LIMIT = (INT32_MAX - 5u) / 3u;

// A blocked transpose: the scan walks down columns, and a column of the grid's
// own rows touches one cache line (and often one page) per node.
float* copyColumnMajor(const float* samples, uint32_t width, uint32_t height) {
    float* columns = allocArray<float>(static_cast<size_t>(width) * height);
    if (!columns) return nullptr;
    constexpr uint32_t BLOCK = 64;
    for (uint32_t r0 = 0; r0 < height; r0 += BLOCK) {
        uint32_t r1 = r0 + BLOCK < height ? r0 + BLOCK : height;
        for (uint32_t c0 = 0; c0 < width; c0 += BLOCK) {
            uint32_t c1 = c0 + BLOCK < width ? c0 + BLOCK : width;
            for (uint32_t r = r0; r < r1; ++r) {
                const float* row = samples + static_cast<size_t>(r) * width;
                for (uint32_t c = c0; c < c1; ++c) columns[static_cast<size_t>(c) * height + r] = row[c];
            }
        }
    }
    return columns;
}

void setVertex(MeshVertex* vertex, const ElevationGrid* grid, uint32_t column, uint32_t row) {
    vertex->column = static_cast<int32_t>(column);
    vertex->row = static_cast<int32_t>(row);
    vertex->elevation = sampleAt(grid, column, row);
}

void setEdge(MeshEdge* edge, int32_t left, int32_t right, uint32_t a, uint32_t b) {
    edge->leftTriangle = left;
    edge->rightTriangle = right;
    edge->vertexA = a;
    edge->vertexB = b;
}

// The map's four corners and its two start triangles over the diagonal from
// vertex 0 (top right) to vertex 3 (bottom left):
//
//   2 ------ 0      triangle 0 = (1, 0, 3), slots (1, 4, 0)
//   |  1   / |      triangle 1 = (0, 2, 3), slots (3, 2, 4)
//   |   4/   |      edges: 0 = 3-1, 1 = 1-0, 2 = 2-3, 3 = 0-2, 4 = 0-3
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
    const uint32_t slots[2][3] = {{1, 4, 0}, {3, 2, 4}};
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k) mesh->triangleEdges[t][k] = slots[t][k];
    setEdge(&mesh->edges[0], 0, -1, 3, 1);
    setEdge(&mesh->edges[1], 0, -1, 1, 0);
    setEdge(&mesh->edges[2], 1, -1, 2, 3);
    setEdge(&mesh->edges[3], 1, -1, 0, 2);
    setEdge(&mesh->edges[4], 0, 1, 0, 3);
    run->counts = AdaptiveCounts{2, 4, 5};
}

// The node's distance from the line through an edge's ends, exact products on
// integers; 0 exactly when the three are collinear.
double distanceFromEdgeLine(const TerrainMesh* mesh, uint32_t edge, int64_t column, int64_t row) {
    const MeshVertex& p = mesh->vertices[mesh->edges[edge].vertexA];
    const MeshVertex& q = mesh->vertices[mesh->edges[edge].vertexB];
    int64_t dc = static_cast<int64_t>(q.column) - p.column;
    int64_t dr = static_cast<int64_t>(q.row) - p.row;
    int64_t cross = (p.row - row) * dc - (p.column - column) * dr;
    if (cross < 0) cross = -cross;
    return static_cast<double>(cross) / std::sqrt(static_cast<double>(dr * dr + dc * dc));
}

// The edge of the record's triangle on which its node lies, or -1. The
// smallest distance qualifies when it is below 1e-7; a later slot wins.
int32_t edgeUnderNode(const TerrainMesh* mesh, const TriangleError* record) {
    const uint32_t* slots = mesh->triangleEdges[record->triangle];
    double distance[3];
    for (int s = 0; s < 3; ++s) distance[s] = distanceFromEdgeLine(mesh, slots[s], record->column, record->row);
    int32_t edge = -1;
    for (int s = 0; s < 3; ++s) {
        double d = distance[s];
        if (d <= distance[(s + 1) % 3] && d <= distance[(s + 2) % 3] && d < 1e-7)
            edge = static_cast<int32_t>(slots[s]);
    }
    return edge;
}

// A boundary line of a span at column x, exactly: its row is the fraction
// (r1 * (c2 - c1) + (x - c1) * (r2 - r1)) / (c2 - c1), kept as a whole part
// and a remainder and stepped by exact integers from column to column. Rows
// accumulated in doubles can step past a node that lies on the line, and
// such a node went unmeasured by both triangles that share the edge.
struct BoundaryLine {
    int64_t whole;       // floor of the row at the current column
    int64_t remainder;   // 0 <= remainder < denominator
    int64_t stepWhole;   // floor of the row's change per column
    int64_t stepRemainder;
    int64_t denominator;  // c2 - c1, made positive
};

inline int64_t floorDivide(int64_t numerator, int64_t denominator) {
    int64_t quotient = numerator / denominator;
    return quotient * denominator > numerator ? quotient - 1 : quotient;
}

BoundaryLine startBoundaryLine(const MeshVertex* from, const MeshVertex* to, int64_t column) {
    int64_t dc = static_cast<int64_t>(to->column) - from->column, dr = static_cast<int64_t>(to->row) - from->row;
    if (dc < 0) {
        dc = -dc;
        dr = -dr;
    }
    // The row at this column is numerator / dc, with dc > 0.
    int64_t numerator = static_cast<int64_t>(from->row) * dc + (column - from->column) * dr;
    BoundaryLine line;
    line.denominator = dc;
    line.whole = floorDivide(numerator, dc);
    line.remainder = numerator - line.whole * dc;
    line.stepWhole = floorDivide(dr, dc);
    line.stepRemainder = dr - line.stepWhole * dc;
    return line;
}

inline void advanceBoundaryLine(BoundaryLine* line) {
    line->whole += line->stepWhole;
    line->remainder += line->stepRemainder;
    if (line->remainder >= line->denominator) {
        line->remainder -= line->denominator;
        ++line->whole;
    }
}

inline int64_t ceilingRow(const BoundaryLine& line) { return line.whole + (line.remainder != 0); }
inline int64_t floorRow(const BoundaryLine& line) { return line.whole; }

// One column of a scan: its nodes from firstRow to last and the column's
// greatest distance from the plane. Where that distance lies is looked up
// only for the few columns that beat the record so far, so the pass over the
// nodes needs no branch.
struct ColumnScan {
    const float* first;   // the sample at firstRow (unused when firstRow is past the map)
    double firstHeight;   // the plane's height at firstRow
    int64_t column;
    int64_t firstRow;
    int64_t inside;       // the last row that has samples (the map's last row or earlier)
    int64_t last;         // the last row of the column; rows past inside read 0, as sampleAt does
    double best;          // the greatest distance, -1 before any
};

// Columns scanned side by side: each column's plane height is a chain of
// dependent additions, so one column alone waits on that chain.
constexpr int COLUMN_GROUP = 4;

inline double nodeDistance(float sample, double height) { return std::fabs(static_cast<double>(sample) - height); }

// The greater of a distance and the best so far; a distance that is not a
// number never counts.
inline double greaterDistance(double distance, double best) { return distance > best ? distance : best; }

void startColumnScan(ColumnScan* scan, const SampleView* samples, const TrianglePlane* plane, int64_t x,
                     int64_t firstRow, int64_t lastRow) {
    const int64_t lastInside = static_cast<int64_t>(samples->height) - 1;
    scan->column = x;
    scan->firstRow = firstRow;
    scan->last = lastRow;
    scan->inside = lastRow < lastInside ? lastRow : lastInside;
    scan->firstHeight = -(plane->a * static_cast<double>(x) + plane->k + plane->b * static_cast<double>(firstRow)) / plane->c;
    scan->best = -1.0;
    int64_t startRow = firstRow < lastInside ? firstRow : lastInside;
    scan->first = samples->base + static_cast<size_t>(x) * samples->columnStride +
                  static_cast<size_t>(startRow) * samples->rowStride;
    // Columns are short once the mesh is fine, too short for the processor to
    // see a stream: ask for their first lines while the group is being filled.
    if (samples->rowStride == 1) {
        for (int64_t ahead = 0; ahead <= 48 && firstRow + ahead <= scan->inside; ahead += 16)
            ADAPTIVE_PREFETCH(scan->first + ahead);
    }
}

// The greatest distance from row (sample p, height h) to the column's end.
double finishColumn(const ColumnScan* scan, int64_t row, const float* p, double h, double best, size_t stride,
                    double rowStep) {
    for (; row <= scan->inside; ++row, p += stride, h += rowStep) best = greaterDistance(nodeDistance(*p, h), best);
    // Only rounding of the boundary rows could reach past the map.
    for (; row <= scan->last; ++row, h += rowStep) best = greaterDistance(nodeDistance(0.0f, h), best);
    return best;
}

void scanColumn(ColumnScan* scan, size_t stride, double rowStep) {
    scan->best = finishColumn(scan, scan->firstRow, scan->first, scan->firstHeight, -1.0, stride, rowStep);
}

// The rows that all columns of a full group share, four chains at once; then
// each column finishes alone. With SSE2 two columns share a register; the
// lanes compute exactly what the scalar operations compute (subtraction,
// absolute value, addition, and a maximum that ignores a distance that is
// not a number).
void scanColumnGroup(ColumnScan* group, size_t stride, double rowStep) {
    int64_t shared = group[0].inside - group[0].firstRow;
    for (int k = 1; k < COLUMN_GROUP; ++k) shared = std::min(shared, group[k].inside - group[k].firstRow);
    const float *p0 = group[0].first, *p1 = group[1].first, *p2 = group[2].first, *p3 = group[3].first;
    double h[COLUMN_GROUP], b[COLUMN_GROUP];
#if defined(__SSE2__)
    __m128d h01 = _mm_set_pd(group[1].firstHeight, group[0].firstHeight);
    __m128d h23 = _mm_set_pd(group[3].firstHeight, group[2].firstHeight);
    __m128d b01 = _mm_set1_pd(-1.0), b23 = _mm_set1_pd(-1.0);
    const __m128d step = _mm_set1_pd(rowStep);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    for (int64_t i = 0; i <= shared; ++i) {
        __m128d s01 = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(p0), _mm_load_ss(p1)));
        __m128d s23 = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(p2), _mm_load_ss(p3)));
        b01 = _mm_max_pd(_mm_and_pd(_mm_sub_pd(s01, h01), magnitude), b01);
        b23 = _mm_max_pd(_mm_and_pd(_mm_sub_pd(s23, h23), magnitude), b23);
        h01 = _mm_add_pd(h01, step);
        h23 = _mm_add_pd(h23, step);
        p0 += stride; p1 += stride; p2 += stride; p3 += stride;
    }
    _mm_storeu_pd(h, h01);
    _mm_storeu_pd(h + 2, h23);
    _mm_storeu_pd(b, b01);
    _mm_storeu_pd(b + 2, b23);
#else
    double h0 = group[0].firstHeight, h1 = group[1].firstHeight, h2 = group[2].firstHeight, h3 = group[3].firstHeight;
    double b0 = -1.0, b1 = -1.0, b2 = -1.0, b3 = -1.0;
    for (int64_t i = 0; i <= shared; ++i) {
        b0 = greaterDistance(nodeDistance(*p0, h0), b0);
        b1 = greaterDistance(nodeDistance(*p1, h1), b1);
        b2 = greaterDistance(nodeDistance(*p2, h2), b2);
        b3 = greaterDistance(nodeDistance(*p3, h3), b3);
        p0 += stride; p1 += stride; p2 += stride; p3 += stride;
        h0 += rowStep; h1 += rowStep; h2 += rowStep; h3 += rowStep;
    }
    h[0] = h0; h[1] = h1; h[2] = h2; h[3] = h3;
    b[0] = b0; b[1] = b1; b[2] = b2; b[3] = b3;
#endif
    const int64_t done = shared < 0 ? 0 : shared + 1;
    const float* p[COLUMN_GROUP] = {p0, p1, p2, p3};
    for (int k = 0; k < COLUMN_GROUP; ++k)
        group[k].best = finishColumn(&group[k], group[k].firstRow + done, p[k], h[k], b[k], stride, rowStep);
}

// The first row of the column at which the distance is the given one,
// walking the same additions again so that every height has the same bits.
int64_t firstRowAtDistance(const ColumnScan* scan, double distance, size_t stride, double rowStep) {
    const float* p = scan->first;
    double h = scan->firstHeight;
    int64_t row = scan->firstRow;
    for (; row <= scan->inside; ++row, p += stride, h += rowStep)
        if (nodeDistance(*p, h) == distance) return row;
    for (; row <= scan->last; ++row, h += rowStep)
        if (nodeDistance(0.0f, h) == distance) return row;
    return -1;
}

// Columns in scan order: a column replaces the record's node only with a
// distance above 1e-5 and strictly above the record's, and within the column
// the first row of that distance is taken, so the first node in
// column-then-row order wins a tie, as in a node-by-node scan.
void mergeColumnScans(TriangleError* record, const ColumnScan* group, int count, size_t stride, double rowStep) {
    for (int k = 0; k < count; ++k) {
        const ColumnScan& scan = group[k];
        double threshold = record->error > ADAPTIVE_MIN_ERROR ? record->error : ADAPTIVE_MIN_ERROR;
        if (!(scan.best > threshold)) continue;
        int64_t row = firstRowAtDistance(&scan, scan.best, stride, rowStep);
        if (row < 0) continue;
        record->error = scan.best;
        record->column = static_cast<uint32_t>(scan.column);
        record->row = static_cast<uint32_t>(row);
    }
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

void scanColumnSpan(const SampleView* samples, TriangleError* record, const TrianglePlane* plane,
                    int64_t first, int64_t last, const MeshVertex* upperFrom, const MeshVertex* upperTo,
                    const MeshVertex* lowerFrom, const MeshVertex* lowerTo) {
    if (first > last || !samples->base) return;
    // A vertical line bounds no column span (only a degenerate triangle has one).
    if (upperFrom->column == upperTo->column || lowerFrom->column == lowerTo->column) return;
    BoundaryLine upper = startBoundaryLine(upperFrom, upperTo, first);
    BoundaryLine lower = startBoundaryLine(lowerFrom, lowerTo, first);
    ColumnScan group[COLUMN_GROUP];
    int grouped = 0;
    for (int64_t x = first; x <= last; ++x, advanceBoundaryLine(&upper), advanceBoundaryLine(&lower)) {
        int64_t firstRow = ceilingRow(upper), lastRow = floorRow(lower);
        if (lastRow < 0) lastRow = 0;
        // A negative first row counts as past the last one.
        if (firstRow < 0 || firstRow > lastRow) continue;
        startColumnScan(&group[grouped++], samples, plane, x, firstRow, lastRow);
        if (grouped == COLUMN_GROUP) {
            scanColumnGroup(group, samples->rowStride, plane->rowStep);
            mergeColumnScans(record, group, grouped, samples->rowStride, plane->rowStep);
            grouped = 0;
        }
    }
    for (int k = 0; k < grouped; ++k) scanColumn(&group[k], samples->rowStride, plane->rowStep);
    mergeColumnScans(record, group, grouped, samples->rowStride, plane->rowStep);
}

void computeTriangleError(const AdaptiveRun* run, TriangleError* record) {
    const TerrainMesh* mesh = run->mesh;
    const MeshTriangle& triangle = mesh->triangles[record->triangle];
    // Corners ordered by column, ties kept in corner order.
    const MeshVertex* l = &mesh->vertices[triangle.corner[0]];
    const MeshVertex* m = &mesh->vertices[triangle.corner[1]];
    const MeshVertex* r = &mesh->vertices[triangle.corner[2]];
    const MeshVertex* swap;
    if (m->column < l->column) { swap = l; l = m; m = swap; }
    if (r->column < m->column) { swap = m; m = r; r = swap; }
    if (m->column < l->column) { swap = l; l = m; m = swap; }

    const bool middleBelow =
        m->row > l->row + static_cast<double>(m->column - l->column) / static_cast<double>(r->column - l->column) *
                              static_cast<double>(r->row - l->row);

    const int64_t d1c = static_cast<int64_t>(m->column) - l->column, d1r = static_cast<int64_t>(m->row) - l->row;
    const int64_t d2c = static_cast<int64_t>(r->column) - l->column, d2r = static_cast<int64_t>(r->row) - l->row;
    const double d1e = static_cast<double>(m->elevation - l->elevation);
    const double d2e = static_cast<double>(r->elevation - l->elevation);
    const double nx = static_cast<double>(d1r) * d2e - static_cast<double>(d2r) * d1e;
    const double ny = static_cast<double>(d2c) * d1e - static_cast<double>(d1c) * d2e;
    const double nz = static_cast<double>(d1c) * static_cast<double>(d2r) - static_cast<double>(d1r) * static_cast<double>(d2c);
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    TrianglePlane plane{0.0, 0.0, 1.0, 0.0, 0.0};
    if (length > 0.0) {
        plane.a = nx / length;
        plane.b = ny / length;
        plane.c = nz / length;
    }
    plane.k = -(plane.b * l->row + plane.a * l->column + plane.c * static_cast<double>(l->elevation));
    plane.rowStep = -plane.b / plane.c;

    record->error = 0.0;
    if (l->column != m->column) {
        if (middleBelow)
            scanColumnSpan(&run->samples, record, &plane, l->column + 1, m->column, l, r, l, m);
        else
            scanColumnSpan(&run->samples, record, &plane, l->column + 1, m->column, l, m, l, r);
    }
    if (m->column != r->column) {
        int64_t first = l->column == m->column ? m->column : m->column + 1;
        if (middleBelow)
            scanColumnSpan(&run->samples, record, &plane, first, r->column - 1, l, r, m, r);
        else
            scanColumnSpan(&run->samples, record, &plane, first, r->column - 1, m, r, l, r);
    }
    record->edge = record->error > 0.0 ? edgeUnderNode(mesh, record) : -1;
}

void refreshTriangleError(AdaptiveRun* run, uint32_t triangle) {
    TriangleError* record = &run->records[triangle];
    record->triangle = triangle;
    computeTriangleError(run, record);
    // The tree's key is the error: the greatest is refined first, and among
    // equal errors the record inserted last.
    if (record->error != 0.0 && !insertIntoBucketTree(&run->tree, triangle, record->error)) run->failed = 1;
}

int beginAdaptiveRun(AdaptiveRun* run, const ElevationGrid* grid, uint32_t insertionLimit) {
    *run = AdaptiveRun{};
    run->grid = grid;
    run->mesh = grid->mesh;
    run->insertionLimit = insertionLimit;
    if (!run->mesh || grid->width < 2 || grid->height < 2) return 0;

    const uint32_t n = insertionLimit;
    TerrainMesh* mesh = run->mesh;
    if (!initBucketTree(&run->tree, 2u * n + 2u)) return 0;
    run->records = allocArray<TriangleError>(2u * n + 2u);
    if (!run->records) return 0;
    mesh->vertices = allocArray<MeshVertex>(n + 4u);
    if (!mesh->vertices) return 0;
    mesh->triangles = allocArray<MeshTriangle>(2u * n + 2u);
    if (!mesh->triangles) return 0;
    mesh->triangleEdges = static_cast<uint32_t(*)[3]>(allocZeroed(2u * n + 2u, sizeof(uint32_t[3])));
    if (!mesh->triangleEdges) return 0;
    mesh->edges = allocArray<MeshEdge>(3u * n + 5u);
    if (!mesh->edges) return 0;
    mesh->columnCount = grid->width;
    mesh->rowCount = grid->height;
    mesh->columnCoords = makeCoordinateTable(grid->width);
    if (!mesh->columnCoords) return 0;
    mesh->rowCoords = makeCoordinateTable(grid->height);
    if (!mesh->rowCoords) return 0;
    run->frames = allocArray<LegalizeFrame>(FIRST_FRAME_CAPACITY);
    if (!run->frames) return 0;
    run->frameCapacity = FIRST_FRAME_CAPACITY;

    const float* samples = grid->raster ? grid->raster->samples : nullptr;
    run->samples = SampleView{samples, 1, grid->width, grid->width, grid->height};
    if (samples && static_cast<uint64_t>(grid->width) * grid->height != grid->sampleCount) return 0;
    // Optional: without the copy the scan reads the rows, with the same result.
    if (samples) run->columnMajor = copyColumnMajor(samples, grid->width, grid->height);
    if (run->columnMajor) run->samples = SampleView{run->columnMajor, grid->height, 1, grid->width, grid->height};

    makeStartMesh(run);
    refreshTriangleError(run, 0);
    refreshTriangleError(run, 1);
    return !run->failed;
}

void endAdaptiveRun(AdaptiveRun* run) {
    destroyBucketTree(&run->tree);
    releaseMemory(run->records);
    releaseMemory(run->columnMajor);
    releaseMemory(run->frames);
    run->records = nullptr;
    run->columnMajor = nullptr;
    run->frames = nullptr;
    run->frameCapacity = 0;
}

AdaptiveStop runAdaptiveInsertions(AdaptiveRun* run, float maxError) {
    // The stopping rules, all in one place: the insertion limit, an empty
    // tree, the error bound (a bound or error that is not a number stops too).
    for (uint32_t i = 0; i < run->insertionLimit; ++i) {
        int64_t greatest = greatestInBucketTree(&run->tree);
        if (greatest < 0) return ADAPTIVE_STOP_EMPTY;
        const TriangleError* worst = &run->records[greatest];
        uint32_t triangle = worst->triangle;
        popGreatestFromBucketTree(&run->tree);
        if (!(worst->error > static_cast<double>(maxError))) return ADAPTIVE_STOP_BOUND;
        // The record now on top is most often the next one refined: a triangle
        // from long ago, whose lines can load during this insertion.
        int64_t next = greatestInBucketTree(&run->tree);
        if (next >= 0) {
            const size_t nextTriangle = static_cast<size_t>(next);
            ADAPTIVE_PREFETCH(&run->records[nextTriangle]);
            ADAPTIVE_PREFETCH(&run->mesh->triangles[nextTriangle]);
            ADAPTIVE_PREFETCH(&run->mesh->triangleEdges[nextTriangle]);
        }
        if (worst->edge < 0)
            insertVertexInTriangle(run, triangle);
        else
            insertVertexOnEdge(run, triangle);
        if (run->failed) return ADAPTIVE_STOP_FAILED;
    }
    return ADAPTIVE_STOP_LIMIT;
}

int meshAdaptive(ElevationGrid* grid, uint32_t budget, float maxError) {
    AdaptiveRun run;
    int ok = beginAdaptiveRun(&run, grid, adaptiveInsertionLimit(budget, grid->width, grid->height));
    if (ok) ok = runAdaptiveInsertions(&run, maxError) != ADAPTIVE_STOP_FAILED;
    if (run.mesh) {
        run.mesh->triangleCount = run.counts.triangles;
        run.mesh->vertexCount = run.counts.vertices;
    }
    endAdaptiveRun(&run);
    return ok;
}
