// Mesh type dispatch and the coordinate tables every mesher shares.
#include "mesh.h"

#include "../elevation/grid.h"
#include "../elevation/memory.h"

float* makeCoordinateTable(uint32_t count) {
    float* table = allocArray<float>(count);
    if (!table) return nullptr;
    // A one-entry table would be 0 / 0; such grids are never meshed, but the
    // entry stays a defined 0.
    if (count == 1) return table;
    const float last = static_cast<float>(count - 1);
    for (uint32_t i = 0; i < count; ++i) table[i] = static_cast<float>(i) / last;
    return table;
}

int buildTerrainMesh(ElevationGrid* grid, uint32_t budget, int32_t meshType, float maxError) {
    grid->mesh = allocArray<TerrainMesh>(1);
    if (!grid->mesh) return 0;
    if (meshType == MESH_ADAPTIVE) return meshAdaptive(grid, budget, maxError);
    return meshGrid(grid, budget, meshType);
}
