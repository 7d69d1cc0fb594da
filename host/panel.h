// The options panels of both imports, and the values they edit.
//
// The object import proposes ImportOptions, the panel shows them (with the
// grid's elevation range) and writes the user's choices back on OK. The image
// import's panel offers its pixel types. On Cancel, or when the host offers
// no panel services, nothing changes. The hole-fill popup is on both.
#pragma once

#include <cstdint>

#include "../hostabi/lwhost.h"

struct ElevationGrid;

struct ImportOptions {
    float meshSizeX;   // extent along x (the grid's columns), host units
    float meshSizeZ;   // extent along z (the grid's rows)
    float density;     // fraction of the full-grid triangle count, above 0 and at most 1 after the panel
    float maxError;    // adaptive error bound in normalised elevation, 0..1 after the panel
    int32_t meshType;  // MeshType
    int32_t holeFill;  // HoleFillMode: FILL_RIM_MEAN (proposed), FILL_SMOOTH or FILL_OPEN
    int32_t terraces;  // TerraceMode: TERRACES_KEEP (proposed) or TERRACES_SMOOTH
};

// Shows the modal panel. Answers non-zero when the user confirmed (options and
// the grid's minElevation/maxElevation then hold the choices), 0 when the user
// cancelled or the panel could not be shown.
int runImportOptionsPanel(GlobalFunc* global, ElevationGrid* grid, int32_t fullTriangleCount,
                          ImportOptions* options);

// The image import's panel: the "Import As" choice of importAsItems (item 0
// proposed), "Fill holes" below it for a map with missing samples, and
// "Terraces" below that for a map with a known step. Answers 1 with *item
// (and *fill, *terraces, where the popups were shown) when the user
// confirmed; 0 when cancelled, or when the panel services, the panel or a
// control could not be had.
int runImageOptionsPanel(GlobalFunc* global, const ElevationGrid* grid, const char** importAsItems, int32_t* item,
                         int32_t* fill, int32_t* terraces);

// "Fill holes", shared by the object and the image panels: a popup offered
// only for a map with missing samples, since on any other map no fill
// changes a sample and the popup would be one more control to read past.
// Item 0 "Rim mean" (the fill in place before the panel opens), item 1
// "Smooth", and on the object panel (offerOpen) item 2 "Leave open".
int mapHasHoles(const ElevationGrid* grid);
// Adds the popup; nullptr when the host refused it.
LWControl* addHoleFillPopup(const LWPanelFuncs* panels, LWPanelID panel, int offerOpen);
// The fill the popup holds: FILL_SMOOTH for item 1, FILL_OPEN for item 2
// where offered, FILL_RIM_MEAN for any other item (the rim means are
// already in place).
int32_t readHoleFill(LWControl* popup, int offerOpen);

// "Terraces", shared by the object and the image panels: a popup offered
// only for a map whose quantisation step is known from its format (the
// raster's terraceStep; terraces.h). Item 0 "Keep" (the samples as they
// are), item 1 "Smooth within step".
int mapHasTerraceStep(const ElevationGrid* grid);
LWControl* addTerracesPopup(const LWPanelFuncs* panels, LWPanelID panel);
// TERRACES_SMOOTH for item 1, TERRACES_KEEP for any other item.
int32_t readTerraces(LWControl* popup);
