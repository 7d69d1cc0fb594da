// The import options panels, built with the host's panel services: the
// object import's, and the image import's "Import As" choice.
//
// The object import's panel has three variants, chosen by what the map knows
// of its real-world scale:
//   sizes      (hasRealWorldSizes)      - a "Scale" choice divides sizes and elevations;
//   elevation  (hasRealWorldElevation)  - a "Vertical scale" choice divides elevations;
//   plain      (neither)                - no scale choice.
// Every variant then has the four size/elevation fields, the mesh type, the
// adaptive error bound and the density, and a status line with the full-grid
// triangle count. A map with missing samples gets the "Fill holes" popup
// too, after the density, and a map whose quantisation step is known the
// "Terraces" popup after that, both before the status line, which stays
// last; they are read last.
//
// Values travel through two module-level host value records, rewritten on every
// set and get; so only one panel may be up at a time (the host runs one
// activation at a time). What the user typed is taken as it stands, apart from
// the density and error clamps (a density above 0 and at most 1, an error
// bound from 0 to 1); a value that is not a number counts as below the
// clamp's minimum, so both always end inside their ranges.
// A host that cannot create the panel or one of its controls gets the same
// answer as a cancel: nothing is set on a control that does not exist.
#include "panel.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "../elevation/condition.h"
#include "../elevation/grid.h"
#include "../elevation/terraces.h"
#include "generation.h"

namespace {

LWValue g_intValue;    // choice controls
LWValue g_floatValue;  // float and percent controls

const char* SCALE_ITEMS[] = {"Fixed", "1/10th", "1/100th", "1/1000th", "1/10000th", nullptr};
const char* MESH_TYPE_ITEMS[] = {"Grid - point sampling", "Grid - bilinear sampling",
                                 "Grid - BS and smart split", "Adaptive", nullptr};
const char* SIZES_TEXT[] = {"This elevation map has real world sizes.",
                            "Scale will be applied to all sizes.", nullptr};
const char* ELEVATION_TEXT[] = {"This elevation map has real world elevation.",
                                "Vertical scale will be applied to the elevation.", nullptr};
const char* PLAIN_TEXT[] = {"This elevation map has no real world sizes.", nullptr};
// An object may leave its holes open; an image has a pixel for every cell,
// so its popup ends before "Leave open".
const char* HOLE_FILL_ITEMS[] = {"Rim mean", "Smooth", "Leave open", nullptr};
const char* IMAGE_HOLE_FILL_ITEMS[] = {"Rim mean", "Smooth", nullptr};
constexpr int32_t HOLE_FILL_SMOOTH_ITEM = 1;
constexpr int32_t HOLE_FILL_OPEN_ITEM = 2;
const char* TERRACES_ITEMS[] = {"Keep", "Smooth within step", nullptr};
constexpr int32_t TERRACES_SMOOTH_ITEM = 1;

enum PanelVariant { PANEL_PLAIN, PANEL_ELEVATION, PANEL_SIZES };

struct OptionControls {
    LWControl* sizeX;
    LWControl* sizeZ;
    LWControl* minElevation;
    LWControl* maxElevation;
    LWControl* scale;  // nullptr in the plain variant
    LWControl* meshType;
    LWControl* maxError;
    LWControl* density;
    LWControl* holeFill;  // nullptr for a map without missing samples
    LWControl* terraces;  // nullptr for a map without a known step
};

void setInt(LWControl* control, int32_t value) {
    g_intValue.intv.type = LWT_INTEGER;
    g_intValue.intv.value = value;
    control->set(control, CTL_VALUE, &g_intValue);
}

void setFloat(LWControl* control, double value) {
    g_floatValue.flt.type = LWT_FLOAT;
    g_floatValue.flt.value = value;
    control->set(control, CTL_VALUE, &g_floatValue);
}

int32_t getInt(LWControl* control) {
    g_intValue.intv.type = LWT_INTEGER;
    control->get(control, CTL_VALUE, &g_intValue);
    return g_intValue.intv.value;
}

double getFloat(LWControl* control) {
    g_floatValue.flt.type = LWT_FLOAT;
    control->get(control, CTL_VALUE, &g_floatValue);
    return g_floatValue.flt.value;
}

// A host may copy the whole descriptor union: none of it is left unset.
LWPanControlDesc blankDescriptor() {
    LWPanControlDesc desc;
    std::memset(&desc, 0, sizeof desc);
    return desc;
}

LWControl* addText(const LWPanelFuncs* panels, LWPanelID panel, const char** lines) {
    LWPanControlDesc desc = blankDescriptor();
    desc.text.type = LWT_TEXT;
    desc.text.text = lines;
    return panels->addControl(panel, "TextControl", &desc, "");
}

LWControl* addFloat(const LWPanelFuncs* panels, LWPanelID panel, const char* label, float value) {
    LWPanControlDesc desc = blankDescriptor();
    desc.number.type = LWT_FLOAT_CONTROL;
    LWControl* control = panels->addControl(panel, "FloatControl", &desc, label);
    if (control) setFloat(control, value);
    return control;
}

LWControl* addChoice(const LWPanelFuncs* panels, LWPanelID panel, const char* label, const char** items,
                     int32_t value) {
    LWPanControlDesc desc = blankDescriptor();
    desc.choice.type = LWT_CHOICE;
    desc.choice.items = items;
    desc.choice.vertical = 1;
    LWControl* control = panels->addControl(panel, "ChoiceControl", &desc, label);
    if (control) setInt(control, value);
    return control;
}

// A fraction shown as a percentage; the host's percent control holds 0..100.
LWControl* addPercent(const LWPanelFuncs* panels, LWPanelID panel, const char* label, float fraction) {
    LWPanControlDesc desc = blankDescriptor();
    desc.range.type = LWT_RANGE;
    desc.range.width = 0;
    desc.range.min = 0;
    desc.range.max = 100;
    LWControl* control = panels->addControl(panel, "PercentControl", &desc, label);
    if (control) setFloat(control, fraction * 100.0f);
    return control;
}

// Adds the controls in the order the user sees them; 0 when the host refused one.
int addOptionControls(const LWPanelFuncs* panels, LWPanelID panel, PanelVariant variant,
                      const ElevationGrid* grid, const ImportOptions* options, const char** statusLines,
                      OptionControls* c) {
    const char** intro = variant == PANEL_SIZES ? SIZES_TEXT : variant == PANEL_ELEVATION ? ELEVATION_TEXT
                                                                                           : PLAIN_TEXT;
    if (!addText(panels, panel, intro)) return 0;
    c->sizeX = addFloat(panels, panel, "Size X", options->meshSizeX);
    if (!c->sizeX) return 0;
    c->sizeZ = addFloat(panels, panel, "Size Z", options->meshSizeZ);
    if (!c->sizeZ) return 0;
    c->minElevation = addFloat(panels, panel, "Minimum Elevation", grid->minElevation);
    if (!c->minElevation) return 0;
    c->maxElevation = addFloat(panels, panel, "Maximum Elevation", grid->maxElevation);
    if (!c->maxElevation) return 0;
    c->scale = nullptr;
    if (variant != PANEL_PLAIN) {
        const char* label = variant == PANEL_SIZES ? "Scale" : "Vertical scale";
        c->scale = addChoice(panels, panel, label, SCALE_ITEMS, 0);
        if (!c->scale) return 0;
    }
    c->meshType = addChoice(panels, panel, "Mesh type", MESH_TYPE_ITEMS, options->meshType);
    if (!c->meshType) return 0;
    c->maxError = addPercent(panels, panel, "Max error for Adaptive", options->maxError);
    if (!c->maxError) return 0;
    c->density = addPercent(panels, panel, "Mesh density", options->density);
    if (!c->density) return 0;
    c->holeFill = nullptr;
    if (mapHasHoles(grid)) {
        c->holeFill = addHoleFillPopup(panels, panel, 1);
        if (!c->holeFill) return 0;
    }
    c->terraces = nullptr;
    if (mapHasTerraceStep(grid)) {
        c->terraces = addTerracesPopup(panels, panel);
        if (!c->terraces) return 0;
    }
    return addText(panels, panel, statusLines) != nullptr;
}

// The percent value as a fraction: rounded to float, then scaled in double.
float percentAsFraction(double percent) {
    float rounded = static_cast<float>(percent);
    return static_cast<float>(static_cast<double>(rounded) * 0.01);
}

// Any positive percent is honoured: the 1 % floor built the proposal for the
// largest maps (0.1 %) ten times as dense as the panel showed, and left no
// lighter mesh of them. A positive percent too small for its fraction to
// stay above 0 in single precision keeps the smallest positive fraction (the
// budget then makes it 2 triangles). 0, a negative value or one that is not a
// number lands on 1 %, as it always did (written so that NaN falls through).
float clampDensity(double percent, float fraction) {
    if (fraction > 1.0f) return 1.0f;
    if (fraction > 0.0f) return fraction;
    if (static_cast<float>(percent) > 0.0f) return std::numeric_limits<float>::denorm_min();
    return 0.01f;
}

float clampError(float fraction) {
    if (fraction > 1.0f) return 1.0f;
    if (!(fraction >= 0.0f)) return 0.0f;
    return fraction;
}

float divideInDouble(float value, double divisor) {
    return static_cast<float>(static_cast<double>(value) / divisor);
}

// The controls are read in a fixed order: sizes and elevations, the scale
// item, density, error bound, mesh type, the hole fill and the terraces
// where shown.
void readOptionControls(const OptionControls* c, PanelVariant variant, ElevationGrid* grid,
                        ImportOptions* options) {
    options->meshSizeX = static_cast<float>(getFloat(c->sizeX));
    options->meshSizeZ = static_cast<float>(getFloat(c->sizeZ));
    grid->minElevation = static_cast<float>(getFloat(c->minElevation));
    grid->maxElevation = static_cast<float>(getFloat(c->maxElevation));

    const int32_t scaleItem = c->scale ? getInt(c->scale) : 0;
    const double divisor = std::pow(10.0, static_cast<double>(scaleItem));
    if (variant != PANEL_PLAIN) {
        grid->minElevation = divideInDouble(grid->minElevation, divisor);
        grid->maxElevation = divideInDouble(grid->maxElevation, divisor);
    }
    if (variant == PANEL_SIZES) {
        options->meshSizeX = divideInDouble(options->meshSizeX, divisor);
        options->meshSizeZ = divideInDouble(options->meshSizeZ, divisor);
    }

    const double densityPercent = getFloat(c->density);
    options->density = clampDensity(densityPercent, percentAsFraction(densityPercent));
    options->maxError = clampError(percentAsFraction(getFloat(c->maxError)));
    options->meshType = getInt(c->meshType);
    if (c->holeFill) options->holeFill = readHoleFill(c->holeFill, 1);
    if (c->terraces) options->terraces = readTerraces(c->terraces);
}

}  // namespace

int runImportOptionsPanel(GlobalFunc* global, ElevationGrid* grid, int32_t fullTriangleCount,
                          ImportOptions* options) {
    const LWPanelFuncs* panels = static_cast<const LWPanelFuncs*>(global(MODULE_GENERATION.panelServices, 0));
    if (!panels) return 0;

    // The status line stays alive until the panel is destroyed: the host may
    // keep pointing at a text control's lines.
    char status[80];
    std::snprintf(status, sizeof status, "Polygons in a full size grid mesh: %d",
                  static_cast<int>(fullTriangleCount));
    const char* statusLines[] = {status, nullptr};

    LWPanelID panel = panels->create("Terravane Import Options", nullptr);
    if (!panel) return 0;

    const PanelVariant variant = grid->hasRealWorldSizes       ? PANEL_SIZES
                                 : grid->hasRealWorldElevation ? PANEL_ELEVATION
                                                               : PANEL_PLAIN;
    OptionControls controls = {};
    int confirmed = 0;
    if (addOptionControls(panels, panel, variant, grid, options, statusLines, &controls)) {
        confirmed = panels->open(panel, PANF_BLOCKING | PANF_CANCEL);
        if (confirmed) readOptionControls(&controls, variant, grid, options);
    }
    panels->destroy(panel);
    return confirmed;
}

int runImageOptionsPanel(GlobalFunc* global, const ElevationGrid* grid, const char** importAsItems, int32_t* item,
                         int32_t* fill, int32_t* terraces) {
    const LWPanelFuncs* panels = static_cast<const LWPanelFuncs*>(global(MODULE_GENERATION.panelServices, 0));
    if (!panels) return 0;
    LWPanelID panel = panels->create("Terravane Import Options", nullptr);
    if (!panel) return 0;
    LWControl* control = addChoice(panels, panel, "Import As", importAsItems, 0);
    LWControl* holeFill = control && mapHasHoles(grid) ? addHoleFillPopup(panels, panel, 0) : nullptr;
    const int fillReady = holeFill || !mapHasHoles(grid);
    LWControl* terraceChoice =
        control && fillReady && mapHasTerraceStep(grid) ? addTerracesPopup(panels, panel) : nullptr;
    int confirmed = 0;
    if (control && fillReady && (terraceChoice || !mapHasTerraceStep(grid))) {
        confirmed = panels->open(panel, PANF_BLOCKING | PANF_CANCEL);
        if (confirmed) {
            *item = getInt(control);
            if (holeFill) *fill = readHoleFill(holeFill, 0);
            if (terraceChoice) *terraces = readTerraces(terraceChoice);
        }
    }
    panels->destroy(panel);
    return confirmed != 0;
}

int mapHasHoles(const ElevationGrid* grid) { return grid->raster && grid->raster->hasNodata == 1; }

namespace {

// The descriptor's choice member: a popup's descriptor has the same bytes,
// with the popup's width (0: the host's own) where a choice has its vertical
// flag. Its first item is chosen.
LWControl* addPopup(const LWPanelFuncs* panels, LWPanelID panel, const char** items, const char* label) {
    LWPanControlDesc desc = blankDescriptor();
    desc.choice.type = LWT_CHOICE;
    desc.choice.items = items;
    desc.choice.vertical = 0;
    LWControl* control = panels->addControl(panel, "PopupControl", &desc, label);
    if (control) setInt(control, 0);
    return control;
}

}  // namespace

LWControl* addHoleFillPopup(const LWPanelFuncs* panels, LWPanelID panel, int offerOpen) {
    return addPopup(panels, panel, offerOpen ? HOLE_FILL_ITEMS : IMAGE_HOLE_FILL_ITEMS, "Fill holes");
}

int32_t readHoleFill(LWControl* popup, int offerOpen) {
    const int32_t item = getInt(popup);
    if (item == HOLE_FILL_SMOOTH_ITEM) return FILL_SMOOTH;
    if (offerOpen && item == HOLE_FILL_OPEN_ITEM) return FILL_OPEN;
    return FILL_RIM_MEAN;
}

int mapHasTerraceStep(const ElevationGrid* grid) { return grid->raster && grid->raster->terraceStep > 0.0; }

LWControl* addTerracesPopup(const LWPanelFuncs* panels, LWPanelID panel) {
    return addPopup(panels, panel, TERRACES_ITEMS, "Terraces");
}

int32_t readTerraces(LWControl* popup) {
    return getInt(popup) == TERRACES_SMOOTH_ITEM ? TERRACES_SMOOTH : TERRACES_KEEP;
}
