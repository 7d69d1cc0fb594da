// The terrain mesh record, its release and the coordinate tables every
// mesher shares.
//
// Every mesher fills one TerrainMesh hanging from the grid: vertices on grid
// nodes (column, row, normalised elevation), triangles as three vertex
// indices, and the normalised position of every grid column and row. All
// triangles wind the same way: (c1 - c0) * (r2 - r0) - (r1 - r0) * (c2 - c0)
// is negative. The triangles' sides, each naming the side across it, are the
// adaptive mesher's working data. The grid owns the record and all its
// arrays: meshers attach arrays and never free them, even when they fail.
#pragma once

#include <cstdint>

struct ElevationGrid;

enum MeshType : int32_t {
    MESH_GRID_POINT = 0,
    MESH_GRID_BILINEAR = 1,
    MESH_GRID_SMART_SPLIT = 2,
    MESH_ADAPTIVE = 3,
};

struct MeshVertex {
    int32_t column;   // index into columnCoords
    int32_t row;      // index into rowCoords
    float elevation;  // normalised, 0..1
};

struct MeshTriangle {
    uint32_t corner[3];  // vertex indices, in the order handed to the host
};

// Side k of triangle t, from its corner k to corner k + 1, is entry 3t + k of
// the adaptive mesher's `sides`. The entry names the side across it (3u + j
// of the neighbour u, which runs the other way), or MESH_BORDER_SIDE on the
// border of the map, and carries MESH_SIDE_FROM_FIRST_END when the side
// starts at its edge's first end. An edge's first end is the new vertex for
// the edges an insertion makes, the far corner for an edge a flip turns, and
// stays when an edge is split: of a split edge, the triangles that had it
// keep the part at the first end.
constexpr uint32_t MESH_SIDE_ACROSS = 0x7FFFFFFFu;  // the bits that name the side across
constexpr uint32_t MESH_BORDER_SIDE = MESH_SIDE_ACROSS;
constexpr uint32_t MESH_SIDE_FROM_FIRST_END = 0x80000000u;

struct TerrainMesh {
    MeshTriangle* triangles;
    MeshVertex* vertices;
    uint32_t* sides;             // 3 per triangle; adaptive mesher only
    uint32_t vertexCount;
    uint32_t triangleCount;
    float* columnCoords;         // entry i = i / (columnCount - 1)
    float* rowCoords;            // entry j = j / (rowCount - 1)
    uint32_t columnCount;
    uint32_t rowCount;
};

// Releases the mesh record and every array attached to it; nullptr is
// allowed. A half-built mesh (a mesher that failed) is released the same way.
void releaseTerrainMesh(TerrainMesh* mesh);

// Fills the coordinate table of count entries: i / (count - 1) in single
// precision. A table of one entry holds 0. Answers nullptr when it cannot be
// allocated.
float* makeCoordinateTable(uint32_t count);

// Drops the triangles whose flag in dropped is set and then every vertex no
// kept triangle uses; what stays keeps its order, and the corners are
// renumbered. The sides, which name triangles by number, are released.
// Answers 0 when memory runs out, the mesh then as it was.
int dropMeshTriangles(TerrainMesh* mesh, const uint8_t* dropped);

// Attaches the column and row tables of a columns x rows node grid. Answers 0
// when memory runs out (what was attached stays for releaseTerrainMesh).
int attachCoordinateTables(TerrainMesh* mesh, uint32_t columns, uint32_t rows);
