/*
 * Builds, compacts and frees the arrays a terrain mesh owns. Coordinate tables are stored in the
 * mesh as soon as they are made, so releaseTerrainMesh can free a half-built one. Dropping
 * triangles works inside the existing arrays and needs only one temporary table.
 */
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
    // Five entries give 0, 0.25, 0.5, 0.75 and 1; the last is exactly 1.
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

int dropMeshTriangles(TerrainMesh* mesh, const uint8_t* dropped) {
    // Vertex v's new number plus 1; 0 for a vertex no kept triangle uses.
    uint32_t* renumbered = mesh->vertexCount ? allocArray<uint32_t>(mesh->vertexCount) : nullptr;
    if (mesh->vertexCount && !renumbered) return 0;
    uint32_t kept = 0;
    for (uint32_t t = 0; t < mesh->triangleCount; ++t) {
        if (dropped[t]) continue;
        const MeshTriangle triangle = mesh->triangles[t];
        // kept never passes t, so this overwrites only triangles already read, and the order
        // survives.
        mesh->triangles[kept++] = triangle;
        for (uint32_t corner : triangle.corner) renumbered[corner] = 1;
    }
    uint32_t used = 0;
    for (uint32_t v = 0; v < mesh->vertexCount; ++v) {
        if (!renumbered[v]) continue;
        mesh->vertices[used] = mesh->vertices[v];
        // If only vertex 1 of four is unused, the entries become 1, 0, 2, 3, and a corner naming
        // vertex 3 is rewritten to 2.
        renumbered[v] = ++used;
    }
    for (uint32_t t = 0; t < kept; ++t)
        for (uint32_t& corner : mesh->triangles[t].corner) corner = renumbered[corner] - 1;
    mesh->triangleCount = kept;
    mesh->vertexCount = used;
    releaseMemory(mesh->sides);
    mesh->sides = nullptr;
    releaseMemory(renumbered);
    return 1;
}
