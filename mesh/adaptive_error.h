// The adaptive mesher's error measure (adaptive_error.cpp): which grid node
// of a triangle lies farthest from the triangle's plane.
#pragma once

#include <cstdint>

#include "adaptive.h"

// The triangle's node of greatest vertical distance from its plane, above
// ADAPTIVE_MIN_ERROR (error 0 when none is): the record's error and node,
// its stamp left as it is.
void computeTriangleError(const AdaptiveRun* run, uint32_t triangle, TriangleError* record);

// The side of the triangle (its entry in `sides`) that the node lies on, or
// -1 when it is inside: the last of its sides through the node, while no side
// is longer than 1e7 nodes; beyond, the nearest within
// ADAPTIVE_ON_EDGE_DISTANCE. The mesher asks it for the node of the record
// it refines.
int32_t sideUnderNode(const AdaptiveRun* run, uint32_t triangle, uint32_t node);

// computeTriangleError into the triangle's own record, which then enters the
// priority tree when it has error; raises run->failed when the tree has no
// memory.
void refreshTriangleError(AdaptiveRun* run, uint32_t triangle);

// The scan's per-column scratch for a grid of the given width; answers 0
// when memory runs out (releaseErrorScan then still frees what was had).
int initErrorScan(ScanScratch* scan, uint32_t width);
void releaseErrorScan(ScanScratch* scan);

