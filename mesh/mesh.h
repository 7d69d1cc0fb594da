// The terrain mesh record and the mesh type dispatch.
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

// Attaches a new empty mesh to the grid and runs the mesher that meshType
// names (3: adaptive, anything else: grid). Answers 1 on success, 0 on failure;
// on failure whatever was attached stays for releaseElevationGrid.
int buildTerrainMesh(ElevationGrid* grid, uint32_t budget, int32_t meshType, float maxError);

// Fills the coordinate table of count entries: i / (count - 1) in single
// precision. A table of one entry holds 0. Answers nullptr when it cannot be
// allocated.
float* makeCoordinateTable(uint32_t count);

// The grid mesher (types 0 to 2).
int meshGrid(ElevationGrid* grid, uint32_t budget, int32_t meshType);

// The adaptive mesher (type 3).
int meshAdaptive(ElevationGrid* grid, uint32_t budget, float maxError);

enum SampleMode : int32_t {
    SAMPLE_POINT = 1,
    SAMPLE_BILINEAR = 2,
};

// The grid's elevation at a normalised position (u along columns, v along
// rows, each clamped to 0..1).
float sampleGrid(const ElevationGrid* grid, int32_t mode, float u, float v);

// Fills target (raster present, no samples) with a copy of source scaled by
// factor, each dimension the integer part of source's times factor but at
// least 2. Answers 1 on success, 0 when an allocation fails, the factor is not
// a non-negative number, or the scaled sample count does not fit in 32 bits.
int resampleGrid(const ElevationGrid* source, double factor, int32_t mode, ElevationGrid* target);
