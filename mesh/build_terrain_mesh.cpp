/*
 * Attaches the mesh before choosing a mesher, because meshGrid takes its output from grid->mesh
 * and answers 0 when none is there.
 */
#include "build_terrain_mesh.h"

#include "../elevation/grid.h"
#include "../base/memory.h"
#include "adaptive_mesher.h"
#include "grid_mesher.h"
#include "mesh.h"

int buildTerrainMesh(ElevationGrid* grid, uint32_t budget, int32_t meshType, float maxError) {
    grid->mesh = allocArray<TerrainMesh>(1);
    if (!grid->mesh) return 0;
    if (meshType == MESH_ADAPTIVE) return meshAdaptive(grid, budget, maxError);
    return meshGrid(grid, budget, meshType);
}
