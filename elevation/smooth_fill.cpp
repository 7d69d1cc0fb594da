// The smooth hole fill: each hole cell becomes the mean of its neighbours.
//
// A harmonic fill. Every listed cell i takes the mean of its 4-neighbours
// inside the map; a neighbour beyond the map's edge counts for nothing, so
// at an edge the fill meets it level, as if the map were mirrored there. The
// valid samples around each region hold it like the rim of a drum skin, so
// the fill joins its border without steps and never leaves the range of that
// border (the maximum principle). As a linear system:
//
//     deg(i) x_i - sum of x_j over hole neighbours j = sum of the valid neighbours' samples
//
// deg(i) being the number of neighbours inside the map (2 to 4). The matrix
// is symmetric and positive definite as long as one sample of the map is
// valid; a map with every sample listed stays as it is (all 0.0).
//
// Solved by conjugate gradients, preconditioned with one multigrid V-cycle,
// starting from the values the cells hold (the rim means). Plain relaxation
// needs steps in proportion to a hole's width, thousands for a void 400
// cells across; this needs a few dozen for any size (measured: 20 for a disc
// of 129,000 cells, 14 for the 4,279 cells of a real SRTM tile, 26 for a
// disc of 3.1 million). The hierarchy aggregates: the cells of each 2 x 2
// block of a level's grid make one cell of the next, and each coarser
// operator is the Galerkin product, which is again a weighted 4-neighbour
// graph:
//
//     fine level        coarse level     weight of a coarse neighbour = the fine
//     . a a | b .       . A | B .        edges between the two blocks (here 2);
//     . a a | b .                        diagonal = every fine edge leaving the
//     ------+----                        block, to valid cells and to other blocks
//
// so one smoother (Gauss-Seidel in the cells' order, forward before the
// coarser level, backward after it: a symmetric preconditioner) serves
// every level. A cell without neighbours at its level stands alone: the
// smoother solves it exactly and it has no parent, so scattered single
// cells and small holes leave the hierarchy early; the coarsest level is
// the first whose cells all stand alone. The solve stops when the V-cycle's
// estimate of the remaining error is below SMOOTH_FILL_TOLERANCE at every
// cell, or after SMOOTH_FILL_MAX_STEPS steps. The values are then clamped to
// the range of their region's border, which the exact solution keeps and
// rounding must not break, and rounded to float.
//
// Memory: arrays for the hole cells only, never a grid of the map's size:
// one block per level, all allocated before anything is written, so that a
// refused allocation leaves the grid as it was (the rim means). Level 0
// costs SOLVE_BYTES_PER_FINE_CELL (92) bytes a cell, each coarser level
// SOLVE_BYTES_PER_COARSE_CELL (72) a cell, with about a quarter of the cells
// below it in a large hole (15.6 MB for a 1 % void of a 3601 x 3601 map).
// Arithmetic in double, single-threaded, in a fixed order: the same cells
// give the same floats on every run.
#include "smooth_fill.h"

#include <cmath>

#include "grid.h"
#include "../base/memory.h"

namespace {

// Enough levels to reach one cell from any grid of up to 2^32 columns or rows.
constexpr uint32_t SOLVE_MAX_LEVELS = 34;
constexpr uint32_t SMOOTH_FILL_MAX_STEPS = 100;
// Normalised units: a float's step is 6e-8 at 0.5, so the estimated error
// stays far below what a stored sample can show.
constexpr double SMOOTH_FILL_TOLERANCE = 1e-9;
// The coarse correction is scaled up: a piecewise constant correction
// undershoots a smooth error, the more so the more levels below (measured:
// 21 conjugate-gradient steps on a disc of 129,000 cells instead of 52; 1.5
// took 23, 2.0 took 23). The V-cycle stays symmetric; should a step still
// find it not positive, the conjugate gradients stop there.
constexpr double COARSE_CORRECTION_SCALE = 1.8;

enum NeighbourSlot { SLOT_LEFT, SLOT_RIGHT, SLOT_UP, SLOT_DOWN, SLOT_COUNT };

// One level of the hierarchy. The arrays live in `block`, doubles first. A
// slot without a neighbour names the cell itself with weight 0, so that the
// sums over the slots need no test.
struct SolveLevel {
    uint32_t count;
    uint32_t width;            // of this level's grid (level 0: the map's)
    uint32_t height;
    const uint32_t* keys;      // row * width + column, ascending; level 0: the caller's list
    uint32_t* ownKeys;         // coarser levels: keys, in the block; nullptr at level 0
    uint32_t* neighbours;      // SLOT_COUNT per cell: index in this level (the cell itself: none)
    float* weights;            // SLOT_COUNT per cell: fine edges behind the slot (whole numbers; 0: none)
    double* diagonal;          // per cell
    double* inverseDiagonal;   // per cell
    uint32_t* parents;         // per cell: its cell in the next level, or NO_PARENT
    double* rhs;               // V-cycle: the residual to correct (level 0: the conjugate-gradient residual)
    double* correction;        // V-cycle: the correction found (level 0: the preconditioned residual)
    void* block;
};

constexpr uint32_t NO_PARENT = UINT32_MAX;

// Level 0 carries three more vectors of the conjugate gradients.
struct HoleSolve {
    SolveLevel levels[SOLVE_MAX_LEVELS];
    uint32_t levelCount;
    double* solution;          // x
    double* direction;         // p
    double* product;           // A p
    size_t bytes;
};

constexpr size_t SOLVE_BYTES_PER_COARSE_CELL =
    4 * sizeof(double) + SLOT_COUNT * (sizeof(uint32_t) + sizeof(float)) + 2 * sizeof(uint32_t);
constexpr size_t SOLVE_BYTES_PER_FINE_CELL = SOLVE_BYTES_PER_COARSE_CELL + 3 * sizeof(double) - sizeof(uint32_t);

// Carves one level's arrays out of a single allocation. Answers 0 when it
// cannot be had.
int allocateLevel(HoleSolve* solve, SolveLevel* level, int fine) {
    const size_t count = level->count;
    const size_t perCell = fine ? SOLVE_BYTES_PER_FINE_CELL : SOLVE_BYTES_PER_COARSE_CELL;
    if (count > SIZE_MAX / perCell) return 0;
    level->block = allocZeroed(count, perCell);
    if (!level->block) return 0;
    solve->bytes += count * perCell;
    double* doubles = static_cast<double*>(level->block);
    level->diagonal = doubles;
    level->inverseDiagonal = doubles + count;
    level->rhs = doubles + 2 * count;
    level->correction = doubles + 3 * count;
    double* afterDoubles = doubles + 4 * count;
    if (fine) {
        solve->solution = afterDoubles;
        solve->direction = afterDoubles + count;
        solve->product = afterDoubles + 2 * count;
        afterDoubles += 3 * count;
    }
    level->weights = reinterpret_cast<float*>(afterDoubles);
    level->neighbours = reinterpret_cast<uint32_t*>(level->weights + SLOT_COUNT * count);
    level->parents = level->neighbours + SLOT_COUNT * count;
    if (!fine) {
        level->ownKeys = level->parents + count;
        level->keys = level->ownKeys;
    }
    for (size_t i = 0; i < count; ++i)
        for (int s = 0; s < SLOT_COUNT; ++s) level->neighbours[SLOT_COUNT * i + s] = static_cast<uint32_t>(i);
    return 1;
}

void releaseSolve(HoleSolve* solve) {
    for (uint32_t l = 0; l < solve->levelCount; ++l) releaseMemory(solve->levels[l].block);
    solve->levelCount = 0;
}

inline void linkSlot(SolveLevel* level, uint32_t i, int slot, uint32_t other, float weight) {
    level->neighbours[size_t(SLOT_COUNT) * i + slot] = other;
    level->weights[size_t(SLOT_COUNT) * i + slot] += weight;
}

inline int hasNeighbour(const SolveLevel* level, uint32_t i, int slot) {
    return level->weights[size_t(SLOT_COUNT) * i + slot] > 0.0f;
}

inline int isIsolated(const SolveLevel* level, uint32_t i) {
    return !hasNeighbour(level, i, SLOT_LEFT) && !hasNeighbour(level, i, SLOT_RIGHT) &&
           !hasNeighbour(level, i, SLOT_UP) && !hasNeighbour(level, i, SLOT_DOWN);
}

void invertDiagonal(SolveLevel* level) {
    // Every diagonal is at least 1: a cell or block of cells always has an
    // edge leaving it unless it holds a whole map without valid samples,
    // which is never solved.
    for (uint32_t i = 0; i < level->count; ++i) level->inverseDiagonal[i] = 1.0 / level->diagonal[i];
}

// ---- level 0: the map's own cells ------------------------------------------------

// Neighbours from the ascending list: left and right are the adjacent
// entries, up and down are found by two cursors that only move forward.
void linkFineCells(SolveLevel* level) {
    const uint32_t* keys = level->keys;
    const uint32_t n = level->count;
    const uint32_t w = level->width;
    uint32_t up = 0, down = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t key = keys[k];
        const uint32_t column = key % w;
        const uint32_t row = key / w;
        if (column > 0 && k > 0 && keys[k - 1] == key - 1) linkSlot(level, k, SLOT_LEFT, k - 1, 1.0f);
        if (column + 1 < w && k + 1 < n && keys[k + 1] == key + 1) linkSlot(level, k, SLOT_RIGHT, k + 1, 1.0f);
        if (row > 0) {
            while (keys[up] < key - w) ++up;
            if (keys[up] == key - w) linkSlot(level, k, SLOT_UP, up, 1.0f);
        }
        if (row + 1 < level->height) {
            while (down < n && keys[down] < key + w) ++down;
            if (down < n && keys[down] == key + w) linkSlot(level, k, SLOT_DOWN, down, 1.0f);
        }
        level->diagonal[k] = double((column > 0) + (column + 1 < w) + (row > 0) + (row + 1 < level->height));
    }
    invertDiagonal(level);
}

// The grid indices of a cell's neighbours inside the map, in slot order;
// UINT32_MAX beyond an edge.
void gridNeighbours(uint32_t key, uint32_t width, uint32_t height, uint32_t out[SLOT_COUNT]) {
    const uint32_t column = key % width;
    const uint32_t row = key / width;
    out[SLOT_LEFT] = column > 0 ? key - 1 : UINT32_MAX;
    out[SLOT_RIGHT] = column + 1 < width ? key + 1 : UINT32_MAX;
    out[SLOT_UP] = row > 0 ? key - width : UINT32_MAX;
    out[SLOT_DOWN] = row + 1 < height ? key + width : UINT32_MAX;
}

// ---- coarser levels ----------------------------------------------------------------

// Gives every cell of `fine` its parent, the 2 x 2 block of the fine grid it
// lies in, numbered in ascending order of the coarse grid; answers the
// number of parents. The two fine rows of a coarse row are merged by column.
// A cell without neighbours gets none (NO_PARENT): its equation stands
// alone, the smoother solves it exactly, and its residual is 0 for the
// coarser levels, which so hold only cells that are coupled.
uint32_t assignParents(SolveLevel* fine) {
    const uint32_t* keys = fine->keys;
    const uint32_t n = fine->count;
    const uint32_t w = fine->width;
    uint32_t parents = 0;
    uint32_t i = 0;
    while (i < n) {
        const uint32_t pairRow = (keys[i] / w) >> 1;
        uint32_t mid = i;
        while (mid < n && keys[mid] / w == 2 * pairRow) ++mid;
        uint32_t end = mid;
        while (end < n && keys[end] / w == 2 * pairRow + 1) ++end;
        uint32_t a = i, b = mid;
        while (a < mid || b < end) {
            if (a < mid && isIsolated(fine, a)) {
                fine->parents[a++] = NO_PARENT;
                continue;
            }
            if (b < end && isIsolated(fine, b)) {
                fine->parents[b++] = NO_PARENT;
                continue;
            }
            const uint32_t columnA = a < mid ? (keys[a] % w) >> 1 : UINT32_MAX;
            const uint32_t columnB = b < end ? (keys[b] % w) >> 1 : UINT32_MAX;
            const uint32_t column = columnA < columnB ? columnA : columnB;
            while (a < mid && (keys[a] % w) >> 1 == column && !isIsolated(fine, a)) fine->parents[a++] = parents;
            while (b < end && (keys[b] % w) >> 1 == column && !isIsolated(fine, b)) fine->parents[b++] = parents;
            ++parents;
        }
        i = end;
    }
    return parents;
}

// The Galerkin operator of the coarse level: an edge between two fine cells
// of one block vanishes from the block's diagonal; an edge between two
// blocks becomes weight on the coarse slot pointing the same way (a fine
// neighbour's block is the block itself or the next one in that direction).
void buildCoarseOperator(const SolveLevel* fine, SolveLevel* coarse) {
    const uint32_t w = fine->width;
    for (uint32_t i = 0; i < fine->count; ++i) {
        const uint32_t parent = fine->parents[i];
        if (parent == NO_PARENT) continue;
        const uint32_t key = fine->keys[i];
        coarse->ownKeys[parent] = ((key / w) >> 1) * coarse->width + ((key % w) >> 1);
        double leaving = fine->diagonal[i];
        for (int s = 0; s < SLOT_COUNT; ++s) {
            if (!hasNeighbour(fine, i, s)) continue;
            const float weight = fine->weights[size_t(SLOT_COUNT) * i + s];
            const uint32_t other = fine->parents[fine->neighbours[size_t(SLOT_COUNT) * i + s]];
            if (other == parent) {
                leaving -= weight;
            } else {
                linkSlot(coarse, parent, s, other, weight);
            }
        }
        coarse->diagonal[parent] += leaving;
    }
    invertDiagonal(coarse);
}

// Level 0 over the caller's cells, then coarser levels until every cell
// stands alone.
int buildHierarchy(HoleSolve* solve, ElevationGrid* grid, const uint32_t* cells, uint32_t count) {
    SolveLevel* fine = &solve->levels[0];
    fine->count = count;
    fine->width = grid->width;
    fine->height = grid->height;
    fine->keys = cells;
    if (!allocateLevel(solve, fine, 1)) return 0;
    solve->levelCount = 1;
    linkFineCells(fine);
    while (solve->levelCount < SOLVE_MAX_LEVELS) {
        const uint32_t parents = assignParents(fine);
        if (parents == 0) break;
        SolveLevel* coarse = &solve->levels[solve->levelCount];
        coarse->count = parents;
        coarse->width = (fine->width >> 1) + (fine->width & 1);
        coarse->height = (fine->height >> 1) + (fine->height & 1);
        if (!allocateLevel(solve, coarse, 0)) return 0;
        solve->levelCount++;
        buildCoarseOperator(fine, coarse);
        fine = coarse;
    }
    return 1;
}

// ---- the V-cycle ---------------------------------------------------------------------

// Sum over a cell's slots of weight * value.
inline double neighbourSum(const SolveLevel* level, const double* values, uint32_t i) {
    const uint32_t* slot = level->neighbours + size_t(SLOT_COUNT) * i;
    const float* weight = level->weights + size_t(SLOT_COUNT) * i;
    return double(weight[0]) * values[slot[0]] + double(weight[1]) * values[slot[1]] +
           double(weight[2]) * values[slot[2]] + double(weight[3]) * values[slot[3]];
}

inline void relaxCell(SolveLevel* level, uint32_t i) {
    level->correction[i] = (level->rhs[i] + neighbourSum(level, level->correction, i)) * level->inverseDiagonal[i];
}

void sweepForward(SolveLevel* level) {
    for (uint32_t i = 0; i < level->count; ++i) relaxCell(level, i);
}

void sweepBackward(SolveLevel* level) {
    for (uint32_t i = level->count; i-- > 0;) relaxCell(level, i);
}

// The coarse level's right-hand side: the fine residual summed over each block.
void restrictResidual(const SolveLevel* fine, SolveLevel* coarse) {
    for (uint32_t c = 0; c < coarse->count; ++c) coarse->rhs[c] = 0.0;
    for (uint32_t i = 0; i < fine->count; ++i) {
        if (fine->parents[i] == NO_PARENT) continue;
        const double applied = fine->diagonal[i] * fine->correction[i] - neighbourSum(fine, fine->correction, i);
        coarse->rhs[fine->parents[i]] += fine->rhs[i] - applied;
    }
}

// correction = (approximately) the operator's inverse applied to rhs, from
// level l down. The depth is the level count, at most SOLVE_MAX_LEVELS.
void runVCycle(HoleSolve* solve, uint32_t l) {
    SolveLevel* level = &solve->levels[l];
    for (uint32_t i = 0; i < level->count; ++i) level->correction[i] = 0.0;
    sweepForward(level);
    // The coarsest level's cells all stand alone: the sweep solved them.
    if (l + 1 == solve->levelCount) return;
    SolveLevel* coarse = &solve->levels[l + 1];
    restrictResidual(level, coarse);
    runVCycle(solve, l + 1);
    for (uint32_t i = 0; i < level->count; ++i)
        if (level->parents[i] != NO_PARENT)
            level->correction[i] += COARSE_CORRECTION_SCALE * coarse->correction[level->parents[i]];
    sweepBackward(level);
}

// ---- conjugate gradients -----------------------------------------------------------

double dot(const double* a, const double* b, uint32_t n) {
    double sum = 0.0;
    for (uint32_t i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

double largestMagnitude(const double* values, uint32_t n) {
    double largest = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        const double magnitude = std::fabs(values[i]);
        if (magnitude > largest) largest = magnitude;
    }
    return largest;
}

// x from the grid (the rim means) and the residual of the system at x.
void startFromGrid(HoleSolve* solve, const ElevationGrid* grid) {
    SolveLevel* fine = &solve->levels[0];
    const float* samples = grid->raster->samples;
    for (uint32_t i = 0; i < fine->count; ++i) {
        const uint32_t key = fine->keys[i];
        uint32_t around[SLOT_COUNT];
        gridNeighbours(key, grid->width, grid->height, around);
        double sum = 0.0;
        for (int s = 0; s < SLOT_COUNT; ++s)
            if (around[s] != UINT32_MAX) sum += double(samples[around[s]]);
        solve->solution[i] = double(samples[key]);
        fine->rhs[i] = sum - fine->diagonal[i] * solve->solution[i];
    }
}

// Answers the steps taken; *errorEstimate is the last preconditioned
// residual's largest entry, the V-cycle's estimate of the remaining error.
uint32_t runConjugateGradients(HoleSolve* solve, double* errorEstimate) {
    SolveLevel* fine = &solve->levels[0];
    const uint32_t n = fine->count;
    double* x = solve->solution;
    double* r = fine->rhs;
    double* z = fine->correction;
    double* p = solve->direction;
    double* q = solve->product;
    runVCycle(solve, 0);
    *errorEstimate = largestMagnitude(z, n);
    double rz = dot(r, z, n);
    for (uint32_t i = 0; i < n; ++i) p[i] = z[i];
    uint32_t step = 0;
    while (*errorEstimate >= SMOOTH_FILL_TOLERANCE && step < SMOOTH_FILL_MAX_STEPS) {
        for (uint32_t i = 0; i < n; ++i) q[i] = fine->diagonal[i] * p[i] - neighbourSum(fine, p, i);
        const double pq = dot(p, q, n);
        if (!(pq > 0.0) || !(rz > 0.0)) break;  // converged to rounding, or not positive there
        const double alpha = rz / pq;
        for (uint32_t i = 0; i < n; ++i) {
            x[i] += alpha * p[i];
            r[i] -= alpha * q[i];
        }
        ++step;
        runVCycle(solve, 0);
        *errorEstimate = largestMagnitude(z, n);
        const double rzNext = dot(r, z, n);
        const double beta = rzNext / rz;
        rz = rzNext;
        for (uint32_t i = 0; i < n; ++i) p[i] = z[i] + beta * p[i];
    }
    return step;
}

// ---- writing back within each region's border ---------------------------------------

uint32_t findRegion(uint32_t* root, uint32_t i) {
    while (root[i] != i) {
        root[i] = root[root[i]];
        i = root[i];
    }
    return i;
}

// Each value clamped to [lowest, highest] of its region's valid neighbours,
// then stored. The regions are found by union-find over the neighbour
// slots; the V-cycle's level-0 arrays, free now, hold the roots and ranges.
void storeWithinBorders(HoleSolve* solve, ElevationGrid* grid) {
    SolveLevel* fine = &solve->levels[0];
    const uint32_t n = fine->count;
    float* samples = grid->raster->samples;
    uint32_t* root = fine->parents;
    double* lowest = fine->rhs;
    double* highest = fine->correction;
    for (uint32_t i = 0; i < n; ++i) {
        root[i] = i;
        lowest[i] = HUGE_VAL;
        highest[i] = -HUGE_VAL;
    }
    for (uint32_t i = 0; i < n; ++i) {
        // Right and down: every edge within a region once.
        for (int s = SLOT_RIGHT; s <= SLOT_DOWN; s += SLOT_DOWN - SLOT_RIGHT) {
            if (!hasNeighbour(fine, i, s)) continue;
            const uint32_t a = findRegion(root, i);
            const uint32_t b = findRegion(root, fine->neighbours[size_t(SLOT_COUNT) * i + s]);
            if (a < b) root[b] = a;
            if (b < a) root[a] = b;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t around[SLOT_COUNT];
        gridNeighbours(fine->keys[i], grid->width, grid->height, around);
        const uint32_t region = findRegion(root, i);
        for (int s = 0; s < SLOT_COUNT; ++s) {
            if (around[s] == UINT32_MAX || hasNeighbour(fine, i, s)) continue;
            const double border = samples[around[s]];
            lowest[region] = std::fmin(lowest[region], border);
            highest[region] = std::fmax(highest[region], border);
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t region = findRegion(root, i);
        double value = solve->solution[i];
        if (lowest[region] <= highest[region]) value = std::fmin(std::fmax(value, lowest[region]), highest[region]);
        samples[fine->keys[i]] = static_cast<float>(value);
    }
}

}  // namespace

int solveHoleCells(ElevationGrid* grid, const uint32_t* cells, uint32_t count, SmoothFillReport* report) {
    SmoothFillReport done = {count, 0, 0, 0.0, 0};
    // Nothing to solve, or nothing to hold a fill: every sample was missing.
    if (count == 0 || count >= grid->sampleCount) {
        if (report) *report = done;
        return 1;
    }
    if (count > static_cast<uint32_t>(INT32_MAX)) return 0;  // beyond the neighbour indices; keeps the rim means
    HoleSolve solve = {};
    if (!buildHierarchy(&solve, grid, cells, count)) {
        releaseSolve(&solve);
        return 0;
    }
    startFromGrid(&solve, grid);
    done.steps = runConjugateGradients(&solve, &done.errorEstimate);
    storeWithinBorders(&solve, grid);
    done.levels = solve.levelCount;
    done.bytes = solve.bytes;
    releaseSolve(&solve);
    if (report) *report = done;
    return 1;
}
