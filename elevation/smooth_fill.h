// The smooth hole fill's solver: a harmonic fill of a list of grid cells.
// condition.h offers it to the imports (FILL_SMOOTH, smoothHoleCells); this
// header is for the conditioning code, the tests and the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>

struct ElevationGrid;

// What one solve did, for the tests and the benchmarks.
struct SmoothFillReport {
    uint32_t cells;          // hole cells solved
    uint32_t levels;         // levels of the multigrid hierarchy, the cells' own included; 0: nothing solved
    uint32_t steps;          // conjugate-gradient steps taken
    double errorEstimate;    // the V-cycle's estimate of the largest remaining error, normalised units
    size_t bytes;            // working memory allocated (the cell list itself not counted)
};

// Re-fills the given cells (row * width + column, strictly ascending, every
// one inside the grid) so that each is the mean of its neighbours inside the
// map, the other cells of the grid held as they are. Starts from the values
// the cells hold (the rim means). Answers 1 when the cells were written, also
// when there was nothing to solve (no cells; every sample of the map listed,
// which stays as it is); 0 when memory ran out, the grid then untouched.
// report may be nullptr.
int solveHoleCells(ElevationGrid* grid, const uint32_t* cells, uint32_t count, SmoothFillReport* report);
