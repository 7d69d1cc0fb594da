// The adaptive mesher around holes left open (adaptive_holes.cpp): which
// triangles are refined before any error, and which are dropped at the end.
#pragma once

#include <cstdint>

#include "adaptive.h"

struct ElevationGrid;

// Whether the grid's holes are left open (and their cells are known).
bool adaptiveHolesOpen(const ElevationGrid* grid);
// The insertions a run around open holes may make for the budget: the
// plain limit, and as many again at most for the triangles the holes will
// take (three for each missing node), within the nodes the map has; the
// budget itself then stops the run by the triangles kept.
uint32_t openHolesInsertionLimit(const ElevationGrid* grid, uint32_t budget);

// Sets up the run's view of the missing nodes when the grid's holes are left
// open, for triangleSlots triangles; nothing (open stays false) for any other
// grid. Answers 0 when memory runs out; releaseAdaptiveHoles then still
// frees what was had.
int initAdaptiveHoles(AdaptiveHoles* holes, const ElevationGrid* grid, uint32_t triangleSlots, uint32_t budget);
void releaseAdaptiveHoles(AdaptiveHoles* holes);

// Replaces a freshly measured record of a triangle whose closed area holds a
// missing node: a triangle that also holds a valid node besides its corners
// is refined first, at its node nearest the centroid; one that does not has
// no error. Leaves every other record as measured. Keeps the count of
// triangles over holes.
void weighTriangleOverHoles(AdaptiveRun* run, uint32_t triangle, TriangleError* record);

// Whether one more insertion (up to four triangles kept where up to two
// over holes were) stays within the budget of kept triangles; always for a
// map without open holes, whose limit is the insertion limit alone.
bool keptTrianglesAllowInsertion(const AdaptiveRun* run);

// Drops the finished mesh's triangles that hold a missing node, and the
// vertices no kept triangle uses (dropMeshTriangles). Answers 0 when memory
// runs out.
int dropTrianglesOverHoles(AdaptiveRun* run);
