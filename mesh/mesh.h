// The terrain mesh record, its release and the coordinate tables every
// mesher shares.
//
// Every mesher fills one TerrainMesh hanging from the grid: vertices on grid
// nodes (column, row, normalised elevation), triangles as three vertex
// indices, and the normalised position of every grid column and row. All
// triangles wind the same way: (c1 - c0) * (r2 - r0) - (r1 - r0) * (c2 - c0)
// is negative. Edges and per-triangle edge slots are the adaptive mesher's
// working data. The grid owns the record and all its arrays: meshers attach
// arrays and never free them, even when they fail.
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

struct MeshEdge {
    int32_t leftTriangle;
    int32_t rightTriangle;  // -1 on the border of the map
    uint32_t vertexA;
    uint32_t vertexB;
};

struct TerrainMesh {
    MeshTriangle* triangles;
    MeshVertex* vertices;
    MeshEdge* edges;             // adaptive mesher only
    uint32_t (*triangleEdges)[3];  // slot k joins corners k and (k + 1) % 3; adaptive only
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

// Attaches the column and row tables of a columns x rows node grid. Answers 0
// when memory runs out (what was attached stays for releaseTerrainMesh).
int attachCoordinateTables(TerrainMesh* mesh, uint32_t columns, uint32_t rows);
