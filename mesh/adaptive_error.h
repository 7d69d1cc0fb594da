// The adaptive mesher's error measure (adaptive_error.cpp): which grid node
// of a triangle lies farthest from the triangle's plane.
#pragma once

#include <cstdint>

#include "adaptive.h"

// The triangle's node of greatest vertical distance from its plane, above
// ADAPTIVE_MIN_ERROR (error 0 when none is), and the side it lies on.
void computeTriangleError(const AdaptiveRun* run, uint32_t triangle, TriangleError* record);

// computeTriangleError into the triangle's own record, which then enters the
// priority tree when it has error; raises run->failed when the tree has no
// memory.
void refreshTriangleError(AdaptiveRun* run, uint32_t triangle);

// The scan's per-column scratch for a grid of the given width; answers 0
// when memory runs out (releaseErrorScan then still frees what was had).
int initErrorScan(ScanScratch* scan, uint32_t width);
void releaseErrorScan(ScanScratch* scan);

