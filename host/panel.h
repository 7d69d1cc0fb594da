// The object import's options panel and the values it edits.
//
// The object import proposes ImportOptions, the panel shows them (with the
// grid's elevation range) and writes the user's choices back on OK. On Cancel,
// or when the host offers no panel services, nothing changes.
#pragma once

#include <cstdint>

#include "../hostabi/lwhost.h"

struct ElevationGrid;

struct ImportOptions {
    float meshSizeX;   // extent along x (the grid's columns), host units
    float meshSizeZ;   // extent along z (the grid's rows)
    float density;     // fraction of the full-grid triangle count, 0.01..1 after the panel
    float maxError;    // adaptive error bound in normalised elevation, 0..1 after the panel
    int32_t meshType;  // MeshType
};

// Shows the modal panel. Answers non-zero when the user confirmed (options and
// the grid's minElevation/maxElevation then hold the choices), 0 when the user
// cancelled or the panel could not be shown.
int runImportOptionsPanel(GlobalFunc* global, ElevationGrid* grid, int32_t fullTriangleCount,
                          ImportOptions* options);
