// The adaptive mesher's error measure: for one triangle, the grid node
// farthest from its plane.
//
// A triangle's nodes are those of its column spans, each column's height
// starting from the plane at the column's first row and advanced
// incrementally down the column. That arithmetic (plane from
// single-precision elevation differences, everything else in doubles, the
// 1e-5 floor, strictly greater replaces, so the first node in
// column-then-row order wins a tie) decides which node is inserted, and it
// is kept exactly. Each column's first and last rows are exact (the ceiling
// and floor of the boundary lines' rows as integer fractions), so every node
// on or inside a triangle is measured, nodes on its edges included. What is
// ours to choose is how the nodes are visited: small triangles by a direct
// loop over their bounding box, larger ones in blocks of neighbouring columns
// that walk down the grid's own rows together, each column keeping its own
// chain of heights, the column's greatest distance first and its row only
// for a column that beats the record. The largest triangles' columns are
// shared among the import's worker threads, in runs whose results are merged
// in column order, so the node found is the same for any number of threads.
#include <algorithm>
#include <cmath>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The wide block walk: AVX2 code in functions of its own, chosen at run time
// when the processor has it, so that the module still runs on any x86-64.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TERRAVANE_WIDE_SCAN 1
#include <immintrin.h>
#endif

#include "../base/memory.h"
#include "../base/workers.h"
#include "adaptive.h"
#include "adaptive_error.h"
#include "adaptive_holes.h"
#include "mesh.h"

namespace {

struct ScanCorner {
    int64_t column, row;
};

// A triangle's corners, in corner order.
void cornersOf(const TerrainMesh* mesh, uint32_t t, ScanCorner corner[3]) {
    for (int k = 0; k < 3; ++k) {
        const MeshVertex& vertex = mesh->vertices[mesh->triangles[t].corner[k]];
        corner[k] = ScanCorner{vertex.column, vertex.row};
    }
}

// Sides no longer than this in either direction are shorter than 1e7 nodes.
constexpr int64_t ADAPTIVE_SHORT_SIDE_SPAN = 7000000;

// The node's distance from the line through p and q, exact products on
// integers; 0 exactly when the three are collinear. The same for either
// order of p and q.
double distanceFromLine(const ScanCorner& p, const ScanCorner& q, int64_t column, int64_t row) {
    int64_t dc = q.column - p.column;
    int64_t dr = q.row - p.row;
    int64_t cross = (p.row - row) * dc - (p.column - column) * dr;
    if (cross < 0) cross = -cross;
    return static_cast<double>(cross) / std::sqrt(static_cast<double>(dr * dr + dc * dc));
}

// The side of a triangle (corners in corner order; its sides' entries from
// firstSide on) on which the node lies, or -1. The smallest distance
// qualifies when it is below ADAPTIVE_ON_EDGE_DISTANCE; a later side wins.
//
// While no side is longer than 1e7 nodes, a distance that is not 0 is at
// least 1 / length >= ADAPTIVE_ON_EDGE_DISTANCE (in doubles too: the
// rounding of the square root and the quotient is monotonic), so only
// collinear sides qualify and the answer is the last of them, decided on
// integers alone. The caller says whether the triangle's bounding box
// guarantees such sides; otherwise the distances decide, with the same
// answer for sides that are short after all.
int32_t edgeUnderNode(const ScanCorner corner[3], int32_t firstSide, int64_t column, int64_t row, bool shortSides) {
    if (shortSides) {
        int collinear = -1;
        for (int s = 0; s < 3; ++s) {
            const ScanCorner& from = corner[s];
            const ScanCorner& to = corner[(s + 1) % 3];
            if ((from.row - row) * (to.column - from.column) == (from.column - column) * (to.row - from.row))
                collinear = s;
        }
        return collinear < 0 ? -1 : firstSide + collinear;
    }
    int32_t edge = -1;
    double distance[3];
    for (int s = 0; s < 3; ++s) distance[s] = distanceFromLine(corner[s], corner[(s + 1) % 3], column, row);
    for (int s = 0; s < 3; ++s) {
        double d = distance[s];
        if (d <= distance[(s + 1) % 3] && d <= distance[(s + 2) % 3] && d < ADAPTIVE_ON_EDGE_DISTANCE)
            edge = firstSide + s;
    }
    return edge;
}

// A line's coordinate v at u, exactly: on the line through (u1, v1) and
// (u2, v2), u1 != u2, it is the fraction (v1 * (u2 - u1) + (u - u1) * (v2 - v1))
// / (u2 - u1), kept as a whole part and a remainder and stepped by exact
// integers as u grows by one. The scan's boundary rows come from such lines:
// rows accumulated in doubles could step past a node lying on an edge, which
// then went unmeasured by both triangles that share the edge.
struct ExactLine {
    int64_t whole;       // floor of v at the current u
    int64_t remainder;   // 0 <= remainder < denominator
    int64_t stepWhole;   // floor of v's change per step
    int64_t stepRemainder;
    int64_t denominator;  // |u2 - u1|
};

inline int64_t floorDivide(int64_t numerator, int64_t denominator) {
    int64_t quotient = numerator / denominator;
    return quotient * denominator > numerator ? quotient - 1 : quotient;
}

ExactLine startExactLine(int64_t u1, int64_t v1, int64_t u2, int64_t v2, int64_t u) {
    int64_t du = u2 - u1, dv = v2 - v1;
    if (du < 0) {
        du = -du;
        dv = -dv;
    }
    // v at u is numerator / du, with du > 0.
    int64_t numerator = v1 * du + (u - u1) * dv;
    ExactLine line;
    line.denominator = du;
    line.whole = floorDivide(numerator, du);
    line.remainder = numerator - line.whole * du;
    line.stepWhole = floorDivide(dv, du);
    line.stepRemainder = dv - line.stepWhole * du;
    return line;
}

inline void advanceExactLine(ExactLine* line) {
    line->whole += line->stepWhole;
    line->remainder += line->stepRemainder;
    if (line->remainder >= line->denominator) {
        line->remainder -= line->denominator;
        ++line->whole;
    }
}

inline int64_t ceilingOf(const ExactLine& line) { return line.whole + (line.remainder != 0); }
inline int64_t floorOf(const ExactLine& line) { return line.whole; }

inline double planeHeight(const TrianglePlane* plane, int64_t column, int64_t row) {
    return -(plane->a * static_cast<double>(column) + plane->k + plane->b * static_cast<double>(row)) / plane->c;
}

inline double nodeDistance(float sample, double height) { return std::fabs(static_cast<double>(sample) - height); }

// The first row of column x, from its first row in the triangle on, whose
// distance is the given one: the same chain of additions walked again, so
// that every height has the same bits.
int64_t firstRowAtDistance(const SampleView* samples, const TrianglePlane* plane, int64_t x, int64_t firstRow,
                           int64_t lastRow, double distance) {
    double h = planeHeight(plane, x, firstRow);
    const float* p = samples->base + static_cast<size_t>(firstRow) * samples->width + static_cast<size_t>(x);
    for (int64_t y = firstRow; y <= lastRow; ++y, p += samples->width, h += plane->rowStep)
        if (nodeDistance(*p, h) == distance) return y;
    return -1;
}

// A small triangle's rows (corners sorted by column), asked for before the
// plane is computed: they are most often far from the cache, and one row's
// miss need not wait for the previous one's.
void prefetchSmallTriangle(const SampleView* samples, const MeshVertex* l, const MeshVertex* m, const MeshVertex* r) {
    prefetchSampleBox(samples, l->column, r->column, std::min({l->row, m->row, r->row}),
                      std::max({l->row, m->row, r->row}));
}

/*
 * The direct loop: every node of the bounding box, column by column and
 * within a column from the top row down, tested against the three sides on
 * integers (a node on or inside the triangle: no side has it strictly on
 * its outer side; the triangles wind negatively). A column's height starts
 * from the plane at its first node in the triangle and grows by rowStep a
 * row; a node replaces the record's only with a distance above 1e-5 and
 * strictly above the record's. The same nodes, heights and tie rule as the
 * column blocks.
 */
void scanSmallTriangle(const AdaptiveRun* run, TriangleError* record, const TrianglePlane* plane,
                       const ScanCorner corner[3], int64_t first, int64_t last, int64_t top, int64_t bottom) {
    const SampleView* samples = &run->samples;
    // Side k runs from corner k to corner k + 1; at node (x, y) its value is
    // (q.col - p.col) * (y - p.row) - (q.row - p.row) * (x - p.col), stepped
    // by dy a row and dx a column.
    int64_t dx[3], dy[3], w[3];
    const ScanCorner* from[3] = {&corner[0], &corner[1], &corner[2]};
    const ScanCorner* to[3] = {&corner[1], &corner[2], &corner[0]};
    for (int k = 0; k < 3; ++k) {
        dy[k] = to[k]->column - from[k]->column;
        dx[k] = from[k]->row - to[k]->row;
        w[k] = dy[k] * (top - from[k]->row) + dx[k] * (first - from[k]->column);
    }
    for (int64_t x = first; x <= last; ++x, w[0] += dx[0], w[1] += dx[1], w[2] += dx[2]) {
        int64_t w0 = w[0], w1 = w[1], w2 = w[2];
        int64_t y = top;
        while (y <= bottom && (w0 > 0 || w1 > 0 || w2 > 0)) {
            ++y;
            w0 += dy[0];
            w1 += dy[1];
            w2 += dy[2];
        }
        if (y > bottom) continue;
        double h = planeHeight(plane, x, y);
        const float* p = samples->base + static_cast<size_t>(y) * samples->width + static_cast<size_t>(x);
        for (; y <= bottom && w0 <= 0 && w1 <= 0 && w2 <= 0; ++y, p += samples->width, h += plane->rowStep) {
            double e = nodeDistance(*p, h);
            if (e > ADAPTIVE_MIN_ERROR && e > record->error) {
                record->error = e;
                record->node = static_cast<uint32_t>(y * samples->width + x);
            }
            w0 += dy[0];
            w1 += dy[1];
            w2 += dy[2];
        }
    }
}

// Rows from..to of column x (from <= to + 1), the height starting at h and
// advanced a row at a time; answers the height at row to + 1 and raises
// *greatest to the greatest distance (a distance that is not a number never
// counts).
inline double walkColumn(const SampleView* samples, int64_t x, int64_t from, int64_t to, double h, double rowStep,
                         double* greatest) {
    const float* p = samples->base + static_cast<size_t>(from) * samples->width + static_cast<size_t>(x);
    double g = *greatest;
    for (int64_t y = from; y <= to; ++y, p += samples->width) {
        double d = nodeDistance(*p, h);
        if (d > g) g = d;
        h += rowStep;
    }
    *greatest = g;
    return h;
}

#if defined(__SSE2__)
constexpr int64_t BLOCK_PREFETCH_ROWS = 8;

// The rows from..to of the 2 * PAIRS columns from x on: each column's height
// and greatest distance stay in a register lane while the block moves down
// the rows, reading 2 * PAIRS neighbouring samples of each row. With MASKED,
// a lane takes part only in the rows of its own column's span (rows[0] its
// first, rows[1] its last, as doubles); its height starts moving at its
// first row, so each column's chain of additions is unbroken. Every lane
// computes exactly what walkColumn computes (the maximum keeps the greatest
// so far when a distance is not a number).
template <int PAIRS, bool MASKED>
void walkColumnBlock(const SampleView* samples, int64_t x, int64_t from, int64_t to, double* heights,
                     double* greatest, const double (*rows)[2 * PAIRS], double rowStep) {
    __m128d h[PAIRS], g[PAIRS];
    for (int i = 0; i < PAIRS; ++i) {
        h[i] = _mm_loadu_pd(heights + 2 * i);
        g[i] = _mm_loadu_pd(greatest + 2 * i);
    }
    const __m128d step = _mm_set1_pd(rowStep);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const float* p = samples->base + static_cast<size_t>(from) * samples->width + static_cast<size_t>(x);
    // Each row of the block lies on another page, beyond the reach of the
    // processor's own prefetching: ask for the rows a little ahead.
    const size_t ahead = static_cast<size_t>(BLOCK_PREFETCH_ROWS) * samples->width;
    for (int64_t y = from; y <= to; ++y, p += samples->width) {
        prefetchLine(p + ahead);
        const __m128d row = _mm_set1_pd(static_cast<double>(y));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 8
#endif
        for (int i = 0; i < PAIRS; ++i) {
            __m128d s = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 * i))));
            __m128d d = _mm_and_pd(_mm_sub_pd(s, h[i]), magnitude);
            __m128d greater = _mm_max_pd(d, g[i]);
            __m128d next = _mm_add_pd(h[i], step);
            if (MASKED) {
                const __m128d in = _mm_and_pd(_mm_cmple_pd(_mm_loadu_pd(rows[0] + 2 * i), row),
                                              _mm_cmpge_pd(_mm_loadu_pd(rows[1] + 2 * i), row));
                greater = _mm_or_pd(_mm_and_pd(in, greater), _mm_andnot_pd(in, g[i]));
                next = _mm_or_pd(_mm_and_pd(in, next), _mm_andnot_pd(in, h[i]));
            }
            g[i] = greater;
            h[i] = next;
        }
    }
    for (int i = 0; i < PAIRS; ++i) {
        _mm_storeu_pd(heights + 2 * i, h[i]);
        _mm_storeu_pd(greatest + 2 * i, g[i]);
    }
}
#endif

#if defined(TERRAVANE_WIDE_SCAN)
// walkColumnBlock<4, MASKED> for processors with AVX2: the eight columns in
// two registers of four lanes instead of four of two, each lane computing
// exactly what its SSE2 lane computes (the same operations on doubles, and no
// fused multiply-add).
template <bool MASKED>
__attribute__((target("avx2"))) void walkEightColumnsWide(const SampleView* samples, int64_t x, int64_t from,
                                                          int64_t to, double* heights, double* greatest,
                                                          const double (*rows)[8], double rowStep) {
    __m256d h[2] = {_mm256_loadu_pd(heights), _mm256_loadu_pd(heights + 4)};
    __m256d g[2] = {_mm256_loadu_pd(greatest), _mm256_loadu_pd(greatest + 4)};
    const __m256d step = _mm256_set1_pd(rowStep);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const float* p = samples->base + static_cast<size_t>(from) * samples->width + static_cast<size_t>(x);
    const size_t ahead = static_cast<size_t>(BLOCK_PREFETCH_ROWS) * samples->width;
    for (int64_t y = from; y <= to; ++y, p += samples->width) {
        prefetchLine(p + ahead);
        const __m256d row = _mm256_set1_pd(static_cast<double>(y));
        const __m256 eight = _mm256_loadu_ps(p);
        const __m256d s[2] = {_mm256_cvtps_pd(_mm256_castps256_ps128(eight)),
                              _mm256_cvtps_pd(_mm256_extractf128_ps(eight, 1))};
        for (int i = 0; i < 2; ++i) {
            __m256d d = _mm256_and_pd(_mm256_sub_pd(s[i], h[i]), magnitude);
            __m256d greater = _mm256_max_pd(d, g[i]);
            __m256d next = _mm256_add_pd(h[i], step);
            if (MASKED) {
                const __m256d in = _mm256_and_pd(_mm256_cmp_pd(_mm256_loadu_pd(rows[0] + 4 * i), row, _CMP_LE_OQ),
                                                  _mm256_cmp_pd(_mm256_loadu_pd(rows[1] + 4 * i), row, _CMP_GE_OQ));
                greater = _mm256_blendv_pd(g[i], greater, in);
                next = _mm256_blendv_pd(h[i], next, in);
            }
            g[i] = greater;
            h[i] = next;
        }
    }
    for (int i = 0; i < 2; ++i) {
        _mm256_storeu_pd(heights + 4 * i, h[i]);
        _mm256_storeu_pd(greatest + 4 * i, g[i]);
    }
}
#endif

bool processorHasWideScan() {
#if defined(TERRAVANE_WIDE_SCAN)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Columns x .. x + 2 * PAIRS - 1 of a triangle, each from its first to its
// last row. The rows all of them have go through the register block as they
// are; the rows above and below that only some have go through it with each
// lane confined to its column's span, or column by column when the spans
// are so staggered that most lanes would idle.
template <int PAIRS>
void scanColumnBlock(const SampleView* samples, const ScanScratch* scratch, const TrianglePlane* plane, int64_t x) {
    constexpr int COUNT = 2 * PAIRS;
    double* greatest = scratch->greatest + x;
    const int64_t* firstRow = scratch->firstRow + x;
    const int64_t* lastRow = scratch->lastRow + x;
    int64_t top = INT64_MIN, bottom = INT64_MAX, highest = INT64_MAX, lowest = INT64_MIN, nodes = 0;
    for (int i = 0; i < COUNT; ++i) {
        greatest[i] = -1.0;
        top = std::max(top, firstRow[i]);
        bottom = std::min(bottom, lastRow[i]);
        highest = std::min(highest, firstRow[i]);
        lowest = std::max(lowest, lastRow[i]);
        if (firstRow[i] <= lastRow[i]) nodes += lastRow[i] - firstRow[i] + 1;
    }
#if defined(__SSE2__)
    if (2 * nodes >= (lowest - highest + 1) * COUNT) {
        double heights[COUNT];
        double rows[2][COUNT];
        for (int i = 0; i < COUNT; ++i) {
            heights[i] = planeHeight(plane, x + i, firstRow[i]);
            rows[0][i] = static_cast<double>(firstRow[i]);
            rows[1][i] = static_cast<double>(lastRow[i]);
        }
        // The rows all columns have go through unmasked, those above and
        // below with each lane confined to its column's span.
        auto walkRows = [&](auto walk) {
            if (top <= bottom) {
                walk(std::true_type{}, highest, top - 1);
                walk(std::false_type{}, top, bottom);
                walk(std::true_type{}, bottom + 1, lowest);
            } else {
                walk(std::true_type{}, highest, lowest);
            }
        };
#if defined(TERRAVANE_WIDE_SCAN)
        if constexpr (COUNT == 8) {
            if (scratch->wide) {
                walkRows([&](auto masked, int64_t from, int64_t to) {
                    walkEightColumnsWide<decltype(masked)::value>(samples, x, from, to, heights, greatest, rows,
                                                                  plane->rowStep);
                });
                return;
            }
        }
#endif
        walkRows([&](auto masked, int64_t from, int64_t to) {
            walkColumnBlock<PAIRS, decltype(masked)::value>(samples, x, from, to, heights, greatest, rows,
                                                            plane->rowStep);
        });
        return;
    }
#endif
    for (int i = 0; i < COUNT; ++i) {
        if (firstRow[i] <= lastRow[i])
            walkColumn(samples, x + i, firstRow[i], lastRow[i], planeHeight(plane, x + i, firstRow[i]),
                       plane->rowStep, &greatest[i]);
    }
}

// A run of a triangle's neighbouring columns, scanned as one task: its
// first node (in column-then-row order) of greatest distance above the floor.
struct ColumnShare {
    int64_t first, last;
    TriangleError found;  // error 0: no node above the floor
};

// Shares one triangle is cut into at most.
constexpr uint32_t SCAN_SHARE_CAP = 2 * WORKER_THREAD_CAP;

// Columns first..last (their rows in the scratch), in blocks of eight from
// the share's first column, then pairs, then a last single column; each
// column's greatest distance first, then, in column order, the first row of
// that distance for every column that beats the share's best so far.
void scanColumnShare(const SampleView* samples, const ScanScratch* scratch, const TrianglePlane* plane,
                     ColumnShare* share) {
    const int64_t first = share->first, last = share->last;
    TriangleError* record = &share->found;
    int64_t x = first;
    for (; x + 7 <= last; x += 8) scanColumnBlock<4>(samples, scratch, plane, x);
    for (; x + 1 <= last; x += 2) scanColumnBlock<1>(samples, scratch, plane, x);
    if (x <= last) {
        scratch->greatest[x] = -1.0;
        const int64_t from = scratch->firstRow[x];
        if (from <= scratch->lastRow[x])
            walkColumn(samples, x, from, scratch->lastRow[x], planeHeight(plane, x, from), plane->rowStep,
                       &scratch->greatest[x]);
    }

    for (x = first; x <= last; ++x) {
        double best = scratch->greatest[x];
        double threshold = record->error > ADAPTIVE_MIN_ERROR ? record->error : ADAPTIVE_MIN_ERROR;
        if (!(best > threshold)) continue;
        int64_t row = firstRowAtDistance(samples, plane, x, scratch->firstRow[x], scratch->lastRow[x], best);
        if (row < 0) continue;
        record->error = best;
        record->node = static_cast<uint32_t>(row * samples->width + x);
    }
}

struct ShareJob {
    const SampleView* samples;
    const ScanScratch* scratch;
    const TrianglePlane* plane;
    ColumnShare* shares;
};

void scanShareTask(void* context, uint32_t i, uint32_t) {
    const ShareJob* job = static_cast<const ShareJob*>(context);
    scanColumnShare(job->samples, job->scratch, job->plane, &job->shares[i]);
}

// Cuts columns first..last into shares of about equal nodes, each starting a
// multiple of eight columns after the first, so that every column is walked
// in the same block as by one share over them all: the shares' results,
// merged in order with strictly greater replacing, are that one share's.
// Triangles below ADAPTIVE_SHARED_SCAN_NODES stay one share.
uint32_t shareColumns(WorkerPool* workers, const ScanScratch* scratch, int64_t first, int64_t last, int64_t nodes,
                      ColumnShare* shares) {
    uint32_t wanted = 1;
    if (nodes >= ADAPTIVE_SHARED_SCAN_NODES) {
        // Two shares a thread, so that one that finishes early takes another.
        wanted = 2 * workerShare(workers);
        if (wanted > SCAN_SHARE_CAP) wanted = SCAN_SHARE_CAP;
        if (wanted < 2) wanted = 1;
    }
    uint32_t count = 0;
    shares[0] = ColumnShare{first, last, TriangleError{0.0, 0, 0}};
    if (wanted == 1) return 1;
    int64_t done = 0, start = first;
    for (int64_t x = first; x + 8 <= last; x += 8) {
        for (int64_t c = x; c < x + 8; ++c)
            if (scratch->firstRow[c] <= scratch->lastRow[c]) done += scratch->lastRow[c] - scratch->firstRow[c] + 1;
        if (count + 1 < wanted && done * wanted >= nodes * static_cast<int64_t>(count + 1)) {
            shares[count++] = ColumnShare{start, x + 7, TriangleError{0.0, 0, 0}};
            start = x + 8;
        }
    }
    shares[count++] = ColumnShare{start, last, TriangleError{0.0, 0, 0}};
    return count;
}

/*
 * The nodes of a triangle, column by column, each column from its first row
 * in the triangle to its last, the rows exact: the ceiling of the upper
 * side's row and the floor of the lower side's, as integer fractions. The
 * sides are the long one l-r (leftmost corner to rightmost) and the short
 * ones l-m and m-r; at m's column the short side's row is m's own. A
 * column's height starts from the plane at its first row and grows by
 * rowStep a row. Columns are visited in blocks of eight neighbours whose
 * common rows share one pass down the grid's own rows (a cache line holds
 * sixteen samples of a row); the columns' greatest distances are then merged
 * in column order, and within the winning column its first row of that
 * distance is taken, so the first node in column-then-row order wins a tie.
 *
 *     l --             rows of column x: between l-m (or m-r) and l-r
 *      \   --  m
 *       \    /
 *         r
 */
void scanTriangle(const AdaptiveRun* run, TriangleError* record, const TrianglePlane* plane, ScanCorner l,
                  ScanCorner m, ScanCorner r, int64_t first, int64_t last) {
    const SampleView* samples = &run->samples;
    const ScanScratch* scratch = &run->scan;
    if (first > last || (l.row == m.row && m.row == r.row)) return;

    // Whether m lies above the long side at m's column: then the short
    // sides bound the columns from above.
    const int64_t span = r.column - l.column;
    const bool shortSidesAbove = m.row * span < l.row * span + (m.column - l.column) * (r.row - l.row);
    ExactLine longSide = startExactLine(l.column, l.row, r.column, r.row, first);
    ExactLine leftSide = l.column < m.column ? startExactLine(l.column, l.row, m.column, m.row, first) : ExactLine{};
    ExactLine rightSide = m.column < r.column ? startExactLine(m.column, m.row, r.column, r.row, m.column + 1)
                                              : ExactLine{};
    int64_t nodes = 0;
    for (int64_t x = first; x <= last; ++x) {
        int64_t upper, lower;
        if (x == m.column) {
            upper = shortSidesAbove ? m.row : ceilingOf(longSide);
            lower = shortSidesAbove ? floorOf(longSide) : m.row;
        } else {
            const ExactLine& side = x < m.column ? leftSide : rightSide;
            upper = ceilingOf(shortSidesAbove ? side : longSide);
            lower = floorOf(shortSidesAbove ? longSide : side);
        }
        scratch->firstRow[x] = upper;
        scratch->lastRow[x] = lower < 0 ? 0 : lower;
        if (scratch->firstRow[x] <= scratch->lastRow[x]) nodes += scratch->lastRow[x] - scratch->firstRow[x] + 1;
        advanceExactLine(&longSide);
        if (x < m.column)
            advanceExactLine(&leftSide);
        else if (x > m.column)
            advanceExactLine(&rightSide);
    }

    ColumnShare shares[SCAN_SHARE_CAP];
    const uint32_t count = shareColumns(run->workers, scratch, first, last, nodes, shares);
    ShareJob job{samples, scratch, plane, shares};
    runWorkerTasks(run->workers, count, scanShareTask, &job);
    for (uint32_t i = 0; i < count; ++i) {
        if (shares[i].found.error > record->error) {
            record->error = shares[i].found.error;
            record->node = shares[i].found.node;
        }
    }
}

}  // namespace

void computeTriangleError(const AdaptiveRun* run, uint32_t t, TriangleError* record) {
    const TerrainMesh* mesh = run->mesh;
    const MeshTriangle& triangle = mesh->triangles[t];
    // Corners ordered by column, ties kept in corner order.
    const MeshVertex* l = &mesh->vertices[triangle.corner[0]];
    const MeshVertex* m = &mesh->vertices[triangle.corner[1]];
    const MeshVertex* r = &mesh->vertices[triangle.corner[2]];
    const MeshVertex* swap;
    if (m->column < l->column) { swap = l; l = m; m = swap; }
    if (r->column < m->column) { swap = m; m = r; r = swap; }
    if (m->column < l->column) { swap = l; l = m; m = swap; }
    prefetchSmallTriangle(&run->samples, l, m, r);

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

    // The columns the triangle's two spans scan: every column strictly
    // between its leftmost and rightmost corner, and the column of a vertical
    // side at either end (a column touched only in a corner is not scanned).
    record->error = 0.0;
    if (run->samples.base && l->column != r->column) {
        const int64_t first = l->column == m->column ? l->column : l->column + 1;
        const int64_t last = m->column == r->column ? r->column : r->column - 1;
        ScanCorner corner[3];
        cornersOf(mesh, t, corner);
        const int64_t top = std::min({corner[0].row, corner[1].row, corner[2].row});
        const int64_t bottom = std::max({corner[0].row, corner[1].row, corner[2].row});
        if ((last - first + 1) * (bottom - top + 1) <= ADAPTIVE_SMALL_TRIANGLE_NODES) {
            scanSmallTriangle(run, record, &plane, corner, first, last, top, bottom);
            return;
        }
        scanTriangle(run, record, &plane, ScanCorner{l->column, l->row}, ScanCorner{m->column, m->row},
                     ScanCorner{r->column, r->row}, first, last);
    }
}

int32_t sideUnderNode(const AdaptiveRun* run, uint32_t t, uint32_t node) {
    ScanCorner corner[3];
    cornersOf(run->mesh, t, corner);
    const int64_t left = std::min({corner[0].column, corner[1].column, corner[2].column});
    const int64_t right = std::max({corner[0].column, corner[1].column, corner[2].column});
    const int64_t top = std::min({corner[0].row, corner[1].row, corner[2].row});
    const int64_t bottom = std::max({corner[0].row, corner[1].row, corner[2].row});
    const bool shortSides = right - left <= ADAPTIVE_SHORT_SIDE_SPAN && bottom - top <= ADAPTIVE_SHORT_SIDE_SPAN;
    const int64_t width = run->samples.width;
    return edgeUnderNode(corner, static_cast<int32_t>(3 * t), node % width, node / width, shortSides);
}

void refreshTriangleError(AdaptiveRun* run, uint32_t triangle) {
    TriangleError* record = &run->records[triangle];
    computeTriangleError(run, triangle, record);
    weighTriangleOverHoles(run, triangle, record);
    ScanCorner corner[3];
    cornersOf(run->mesh, triangle, corner);
    const int64_t columns = std::max({corner[0].column, corner[1].column, corner[2].column}) -
                            std::min({corner[0].column, corner[1].column, corner[2].column}) + 1;
    const int64_t rows = std::max({corner[0].row, corner[1].row, corner[2].row}) -
                         std::min({corner[0].row, corner[1].row, corner[2].row}) + 1;
    run->scannedNodes += static_cast<uint64_t>(columns * rows);
    // The tree's key is the error: the greatest is refined first, and among
    // equal errors the record inserted last.
    if (record->error != 0.0 && !insertIntoBucketTree(&run->tree, triangle, record->error)) run->failed = 1;
}

int initErrorScan(ScanScratch* scan, uint32_t width) {
    *scan = ScanScratch{};
    scan->wide = processorHasWideScan();
    scan->greatest = allocArray<double>(width);
    scan->firstRow = allocArray<int64_t>(width);
    scan->lastRow = allocArray<int64_t>(width);
    return scan->greatest && scan->firstRow && scan->lastRow;
}

void releaseErrorScan(ScanScratch* scan) {
    releaseMemory(scan->greatest);
    releaseMemory(scan->firstRow);
    releaseMemory(scan->lastRow);
    *scan = ScanScratch{};
}
