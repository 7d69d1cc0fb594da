// Building the terrain mesh of a loaded map: the one entry the import uses,
// above the meshers it chooses between.
#pragma once

#include <cstdint>

struct ElevationGrid;

// Attaches a new empty mesh to the grid and runs the mesher that meshType
// names (MESH_ADAPTIVE: adaptive, anything else: grid). Answers 1 on success,
// 0 on failure; on failure whatever was attached stays for
// releaseElevationGrid.
int buildTerrainMesh(ElevationGrid* grid, uint32_t budget, int32_t meshType, float maxError);
