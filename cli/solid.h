// Closing a terrain surface into a solid that a slicer can print: walls
// straight down from every boundary edge to a flat base, and the base
// triangulated as a fan from one point inside the outline.
//
//        a ------ b          the surface's boundary edge a -> b (as its one
//        |      / |          triangle uses it) gets the wall (b, a, a') and
//        |    /   |          (b, a', b'), so the wall uses it b -> a; the base
//        |  /     |          triangle (c, b', a') uses the wall's a' -> b' as
//        a' ----- b'         b' -> a'. Every edge of the solid is then used
//                            once in each direction.
//
// The boundary is found from the triangles alone: an edge that one triangle
// uses is on it, whatever the mesher (grid meshes have their boundary points
// in rows, the adaptive mesher wherever it inserted them). The points keep
// their indices, so the surface's triangles are copied unchanged; one base
// point per boundary point follows them, then the fan's centre.
//
// A UV map, when given, goes with the points: the surface's points keep
// theirs, each base point takes the UV of the outline point above it (so a
// wall carries the UVs of the edge it hangs from, stretched down), and the
// fan's centre takes the mean UV along the outline, each edge weighed by its
// length, so that the centre of a rectangular map gets the UV of the
// rectangle's middle however unevenly the outline's points are spaced.
//
// Works in the frame of the points it is given, with y up: the host's
// frame, as received, or any frame the caller has scaled. "Outward" is the
// usual right-hand reading of the corners, (b - a) x (c - a): a surface
// whose triangles face up (+y) gives a solid whose every face points out and
// whose signed volume is positive.
//
// Refused, with a reason: a surface that is not one consistently wound sheet
// with one outline (an edge used by more than two triangles or twice in one
// direction, an outline that touches itself, holes, separate parts, no
// outline at all), a surface that faces down, an outline that the fan from
// its centre would not cover without overlaps or slivers of zero area (the
// module's maps are rectangles, which it always covers), and a depth that
// does not put the base below the lowest point in single precision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SolidMesh {
    std::vector<float> points;        // x, y, z per point
    std::vector<uint32_t> triangles;  // three point indices per triangle
    std::vector<float> uvs;           // u, v per point when the surface had a UV map, else empty
};

// Fills solid with the surface's points and triangles, the walls and the
// base, whose plane lies depth below the lowest of the surface's points.
// uvs, when not nullptr, holds u, v per surface point. Answers 1, or 0 with
// the reason (solid is then left empty).
int solidFromSurface(const float* points, size_t pointCount, const uint32_t* triangles, size_t triangleCount,
                     float depth, SolidMesh* solid, std::string* reason, const float* uvs = nullptr);
