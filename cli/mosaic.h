// Several maps as one, and windows of a map, written as a GDAL virtual
// raster (.vrt) that the module and GDAL both read: `terravane mosaic`, and
// the virtual raster an import of several inputs or of a window goes
// through.
//
// The host learns where each input lies from the core's description of it
// (the header pass, describe.h); it reads no map itself. Inputs must share
// one coordinate system and one cell size and lie on one grid (offsets whole
// cells within a millionth); otherwise the two files that differ are named
// with what differs. Windows are cut as gdal_translate -srcwin and -projwin
// cut them; a window that leaves the map is clipped with a warning, an empty
// one refused.
#pragma once

#include <string>
#include <vector>

// A window: pixels from the mosaic's north-west corner, or map coordinates.
struct MapWindow {
    enum Kind { NONE, PIXELS, MAP } kind;
    double a, b, c, d;  // PIXELS: column, row, width, height; MAP: west, south, east, north
};

// The virtual raster's text for these inputs and window. Sources are named
// relative to vrtPath's folder where they lie in it or below it and
// relativeNames is set, as given otherwise (absolute where relativeNames is
// set). 0 with the reason in *error; warnings (a clipped window) appended.
int writeMosaicText(const std::vector<std::string>& inputs, const MapWindow& window, const std::string& vrtPath,
                    int relativeNames, std::string* text, std::string* error, std::vector<std::string>* warnings);

// "A,B,C,D" into a window of the given kind; 0 with the reason otherwise.
int parseMapWindow(const std::string& text, MapWindow::Kind kind, MapWindow* window, std::string* error);

struct CliOptions;

// terravane mosaic -o AREA.vrt INPUT...: writes the virtual raster (whole or
// not at all); an exit status.
int runMosaicCommand(const CliOptions& options);

// An object or image import of several inputs, or of a window: the virtual
// raster is written beside the output (in the current folder without -o),
// named after the first input so that the default output is too, imported
// through the module as any map, and removed on every way out (a signal
// that ends the process included). run imports one input; an exit status.
int runImportOfInputs(const CliOptions& options, int (*run)(const CliOptions&));
