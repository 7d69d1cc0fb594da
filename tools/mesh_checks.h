// The promises every terrain mesh makes (mesh/mesh.h), checked in one place
// for the tests that expect them and the fuzzer that aborts on them:
// meshBreaksPromise answers the first one a mesh breaks, or nullptr.
//
//  - the coordinate tables and the arrays that are counted are there, and the
//    node grid has at least 2 columns and 2 rows;
//  - every vertex lies on a node of the grid, every triangle corner names a
//    vertex;
//  - every triangle winds the one way the record promises (and so none is
//    degenerate), and together they tile the map's area exactly: their areas
//    add up to (columns - 1) x (rows - 1), in exact integers (a mesh whose
//    holes were left open, holesOpen, covers at most that area);
//  - where the mesh has sides (the adaptive mesher's), each side and the side
//    across it belong to different triangles, name each other, join the same
//    two vertices the other way round, and exactly one of them starts at the
//    edge's first end; a side with none across lies on the map's border.
//
// What only one mesher promises (the grid meshers' layout, the adaptive
// mesher's Delaunay edges and error bound) stays in that mesher's tests.
#pragma once

#include <cstdint>

#include "mesh/mesh.h"

inline const char* meshBreaksPromise(const TerrainMesh* mesh, bool holesOpen = false) {
    if (mesh->columnCount < 2 || mesh->rowCount < 2) return "a mesh with fewer than 2 columns or rows";
    if (!mesh->columnCoords || !mesh->rowCoords) return "a mesh without coordinate tables";
    if (mesh->vertexCount && !mesh->vertices) return "vertices counted but missing";
    if (mesh->triangleCount && !mesh->triangles) return "triangles counted but missing";
    const int64_t columns = mesh->columnCount, rows = mesh->rowCount;
    for (uint32_t i = 0; i < mesh->vertexCount; ++i) {
        const MeshVertex& v = mesh->vertices[i];
        if (v.column < 0 || v.column >= columns) return "a vertex column out of range";
        if (v.row < 0 || v.row >= rows) return "a vertex row out of range";
    }
    int64_t doubleArea = 0;
    for (uint32_t t = 0; t < mesh->triangleCount; ++t) {
        const uint32_t* corner = mesh->triangles[t].corner;
        for (int k = 0; k < 3; ++k)
            if (corner[k] >= mesh->vertexCount) return "a triangle corner out of range";
        const MeshVertex& a = mesh->vertices[corner[0]];
        const MeshVertex& b = mesh->vertices[corner[1]];
        const MeshVertex& c = mesh->vertices[corner[2]];
        const int64_t turn =
            int64_t(b.column - a.column) * (c.row - a.row) - int64_t(b.row - a.row) * (c.column - a.column);
        if (turn >= 0) return "a triangle degenerate or wound the wrong way";
        doubleArea -= turn;
    }
    const int64_t mapArea = 2 * (columns - 1) * (rows - 1);
    if (holesOpen ? doubleArea > mapArea : doubleArea != mapArea)
        return "the triangles do not tile the map's area exactly";
    if (!mesh->sides) return nullptr;
    const uint32_t sideCount = 3 * mesh->triangleCount;
    auto start = [mesh](uint32_t side) { return mesh->triangles[side / 3].corner[side % 3]; };
    auto end = [mesh](uint32_t side) { return mesh->triangles[side / 3].corner[(side + 1) % 3]; };
    for (uint32_t side = 0; side < sideCount; ++side) {
        const uint32_t across = mesh->sides[side] & MESH_SIDE_ACROSS;
        if (across == MESH_BORDER_SIDE) {
            const MeshVertex& a = mesh->vertices[start(side)];
            const MeshVertex& b = mesh->vertices[end(side)];
            const bool onBorder = (a.column == b.column && (a.column == 0 || a.column == columns - 1)) ||
                                  (a.row == b.row && (a.row == 0 || a.row == rows - 1));
            if (!onBorder) return "a side with none across that is not on the border";
            continue;
        }
        if (across >= sideCount) return "a side names a side across out of range";
        if (across / 3 == side / 3) return "a side names a side of its own triangle as across";
        if ((mesh->sides[across] & MESH_SIDE_ACROSS) != side) return "a side across does not name the side back";
        if (start(across) != end(side) || end(across) != start(side))
            return "a side and the side across do not join the same vertices the other way round";
        const bool firstEnd = (mesh->sides[side] & MESH_SIDE_FROM_FIRST_END) != 0;
        const bool acrossFirstEnd = (mesh->sides[across] & MESH_SIDE_FROM_FIRST_END) != 0;
        if (firstEnd == acrossFirstEnd) return "a side and the side across both or neither start at the first end";
    }
    return nullptr;
}
