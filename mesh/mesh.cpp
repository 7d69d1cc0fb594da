#include "mesh.h"

#include "../base/memory.h"

void releaseTerrainMesh(TerrainMesh* mesh) {
    if (!mesh) return;
    releaseMemory(mesh->vertices);
    releaseMemory(mesh->triangles);
    releaseMemory(mesh->sides);
    releaseMemory(mesh->columnCoords);
    releaseMemory(mesh->rowCoords);
    releaseMemory(mesh);
}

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

int attachCoordinateTables(TerrainMesh* mesh, uint32_t columns, uint32_t rows) {
    mesh->columnCount = columns;
    mesh->rowCount = rows;
    mesh->columnCoords = makeCoordinateTable(columns);
    if (!mesh->columnCoords) return 0;
    mesh->rowCoords = makeCoordinateTable(rows);
    return mesh->rowCoords != nullptr;
}
