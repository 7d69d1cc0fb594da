// Mosaics and windows as GDAL virtual rasters (see mosaic.h).
#include "mosaic.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "byte_sink.h"
#include "elevation/describe.h"
#include "platform.h"

namespace {

// Offsets are already counted in cells and use this as it is; cell sizes use it as a fraction of
// the first input's size, so 30-unit cells may differ by 0.00003.
constexpr double GRID_TOLERANCE = 1e-6;  // of a cell: offsets and sizes this close are the same

struct DescriptionDeleter {
    void operator()(MapDescription* d) const { delete d; }
};
using Description = std::unique_ptr<MapDescription, DescriptionDeleter>;

// One input placed on the mosaic's grid: its cells' rectangle in the canvas.
struct PlacedInput {
    std::string path;
    Description map;
    // Relative to the first input's north-west corner until cutWindow moves the canvas, so inputs
    // west or north of the first have negative values.
    long long column, row;  // of its north-west cell on the canvas
};

// Points into path's own characters, so path must outlive the result and stay unchanged meanwhile.
const char* baseName(const std::string& path) { return path.c_str() + fileNameStart(path); }

// Fills path and map only; column and row wait for placeInputs, which needs all the descriptions.
// An input without a transform is refused here because the later steps divide by its cell size and
// compare its corner.
int describeInput(const std::string& path, PlacedInput* input, std::string* error) {
    input->path = path;
    input->map.reset(new MapDescription);
    // The description's own reason is preferred; the general text stands in when that reason is
    // empty.
    if (!describeElevationMap(path.c_str(), input->map.get())) {
        *error = input->map->failureReason[0] ? input->map->failureReason : path + ": not recognised";
        return 0;
    }
    if (!input->map->place.hasTransform) {
        *error = path + ": its header does not say where it lies, so it cannot be placed on a map";
        return 0;
    }
    return 1;
}

// Two systems are one when both name the same EPSG code, or their texts are
// the same (no system at all included).
int sameSystem(const MapGeoreference* a, const MapGeoreference* b) {
    // The codes decide only when both texts yield one, so two spellings of the same EPSG system
    // match. If either lacks a code, the texts must be equal byte for byte.
    CoordinateSystem ca, cb;
    crsFromSrsText(a->srs, &ca);
    crsFromSrsText(b->srs, &cb);
    if (ca.epsg && cb.epsg) return ca.epsg == cb.epsg;
    return std::strcmp(a->srs, b->srs) == 0;
}

// For messages only: a system without an EPSG code is shown by the first 40 characters of its
// text, which may run very long.
std::string systemName(const MapGeoreference* place) {
    if (!place->srs[0]) return "no coordinate system";
    CoordinateSystem crs;
    crsFromSrsText(place->srs, &crs);
    if (crs.epsg) return "EPSG:" + std::to_string(crs.epsg);
    return std::string(place->srs).substr(0, 40) + "...";
}

// Places every input on the first one's grid; 0 naming the two that differ.
std::string scalingText(const MapGeoreference* place) {
    if (!place->hasScaling) return "unscaled";
    return "x " + doubleText(place->scale) + " + " + doubleText(place->offset);
}

// Needs at least one input. Each is compared with the first, the first also with itself, which
// gives it column and row 0. Cell sizes are checked before offsets, because an offset counted in
// cells means something only when both inputs share a cell size.
int placeInputs(std::vector<PlacedInput>* inputs, std::string* error) {
    const PlacedInput& first = (*inputs)[0];
    const double* t0 = first.map->place.transform.t;
    for (PlacedInput& input : *inputs) {
        const double* t = input.map->place.transform.t;
        const std::string pair = baseName(first.path) + std::string(" and ") + baseName(input.path);
        if (!sameSystem(&first.map->place, &input.map->place)) {
            *error = pair + " are in different coordinate systems (" + systemName(&first.map->place) + ", " +
                     systemName(&input.map->place) + "): bring them to one first, e.g. gdalwarp -t_srs";
            return 0;
        }
        if (std::fabs(t[1] - t0[1]) > GRID_TOLERANCE * std::fabs(t0[1]) ||
            std::fabs(t[5] - t0[5]) > GRID_TOLERANCE * std::fabs(t0[5])) {
            *error = pair + " have different cell sizes (" + doubleText(t0[1]) + " and " + doubleText(t[1]) +
                     "): bring all files to one resolution first, e.g. gdalwarp -tr";
            return 0;
        }
        // Dividing by the signed cell size makes columns grow eastward and rows southward in a
        // north-up map, where t[5] is negative. With t0[3] = 5000, t[3] = 4700 and t0[5] = -30,
        // rows is 10.
        const double columns = (t[0] - t0[0]) / t0[1], rows = (t[3] - t0[3]) / t0[5];
        if (std::fabs(columns - std::round(columns)) > GRID_TOLERANCE ||
            std::fabs(rows - std::round(rows)) > GRID_TOLERANCE) {
            *error = pair + " do not lie on one grid (offset " + doubleText(columns) + " x " + doubleText(rows) +
                     " cells): align them first, e.g. gdalwarp -tap -tr";
            return 0;
        }
        const MapGeoreference* a = &first.map->place;
        const MapGeoreference* b = &input.map->place;
        // The scaling is written once, on the band, so it has to hold for all sources. It is
        // compared exactly, without a tolerance.
        if (a->hasScaling != b->hasScaling || (a->hasScaling && (a->scale != b->scale || a->offset != b->offset))) {
            *error = pair + " scale their stored heights differently (" + scalingText(a) + ", " + scalingText(b) +
                     "): bring them to one scale first, e.g. gdal_translate -unscale -ot Float32";
            return 0;
        }
        // The offsets are within the tolerance of a whole number here, so rounding only removes
        // floating-point noise; plain truncation could turn 9.9999999 into 9.
        input.column = static_cast<long long>(std::llround(columns));
        input.row = static_cast<long long>(std::llround(rows));
    }
    return 1;
}

// The canvas in cells, from the first input's north-west corner.
struct Canvas {
    long long column, row, width, height;
};

// East and south are one past the last cell, so the differences are sizes. Inputs 3601 wide at
// columns 0 and -3600 give west -3600, east 3601 and a width of 7201. Gaps between inputs stay
// part of the canvas.
Canvas unionOf(const std::vector<PlacedInput>& inputs) {
    long long west = inputs[0].column, north = inputs[0].row, east = west, south = north;
    for (const PlacedInput& input : inputs) {
        west = std::min(west, input.column);
        north = std::min(north, input.row);
        east = std::max(east, input.column + static_cast<long long>(input.map->width));
        south = std::max(south, input.row + static_cast<long long>(input.map->height));
    }
    return Canvas{west, north, east - west, south - north};
}

// Cuts the window out of the canvas as gdal_translate does: pixel windows
// as given, map windows to the nearest whole cells (their corner rounded
// down a thousandth of a cell early, their size to the nearest cell).
int cutWindow(const MapWindow& window, const double* t, Canvas* canvas, std::string* error,
              std::vector<std::string>* warnings) {
    // Without a window the canvas stays the whole union.
    if (window.kind == MapWindow::NONE) return 1;
    double column = window.a, row = window.b, width = window.c, height = window.d;
    if (window.kind == MapWindow::MAP) {
        // A map window has to become cells counted from the canvas's own corner, which lies west
        // or north of the first input's when the canvas column or row is negative.
        const double west = t[0] + canvas->column * t[1], north = t[3] + canvas->row * t[5];
        const double x = (window.a - west) / t[1], y = (window.d - north) / t[5];
        // With 10-unit cells and the corner at 100, a window from 125 to 150 starts at 2.5, so at
        // column 2, and is floor(2.5 + 0.5) = 3 cells wide. A start at 129.995 gives 2.9995, which
        // the thousandth lifts to column 3.
        column = std::floor(x + 0.001);
        row = std::floor(y + 0.001);
        width = std::floor((window.c - window.a) / t[1] + 0.5);
        height = std::floor((window.b - window.d) / t[5] + 0.5);
    }
    // Written as a negation so that a NaN size would be refused too. A map window narrower than
    // half a cell rounds to 0 and ends here.
    if (!(width >= 1 && height >= 1)) {
        *error = "the window is empty";
        return 0;
    }
    // Clipping is done in doubles, before any conversion to integers, so a huge window is first
    // brought down to the canvas. A window at column -5 and 20 wide keeps columns 0 to 15.
    const double left = std::max(column, 0.0), top = std::max(row, 0.0);
    const double right = std::min(column + width, static_cast<double>(canvas->width));
    const double bottom = std::min(row + height, static_cast<double>(canvas->height));
    if (right <= left || bottom <= top) {
        *error = "the window lies outside the map";
        return 0;
    }
    if (left != column || top != row || right != column + width || bottom != row + height)
        warnings->push_back("the window leaves the map; it is clipped to " + doubleText(right - left) + " x " +
                            doubleText(bottom - top) + " cells");
    // The window counts from the canvas corner while the canvas counts from the first input's, so
    // the corner is moved by adding, not replaced.
    canvas->column += static_cast<long long>(left);
    canvas->row += static_cast<long long>(top);
    canvas->width = static_cast<long long>(right - left);
    canvas->height = static_cast<long long>(bottom - top);
    return 1;
}

// How a source is named in the virtual raster: relative to its folder where
// the source lies in it or below it, absolute otherwise.
std::string sourceElement(const std::string& path, const std::string& vrtPath, int relativeNames) {
    // Without relativeNames the path goes in exactly as given.
    if (!relativeNames) return "<SourceFilename relativeToVRT=\"0\">" + xmlEscaped(path) + "</SourceFilename>";
    const std::string full = absolutePath(path);
    const std::string vrtFull = absolutePath(vrtPath);
    const std::string folder = vrtFull.substr(0, fileNameStart(vrtFull));
    // A path such as /maps/out/../in/a.tif begins with the folder /maps/out/ yet lies outside it,
    // so names with a parent step in them stay absolute.
    if (!folder.empty() && full.compare(0, folder.size(), folder) == 0 && full.find("/../") == std::string::npos &&
        full.find("\\..\\") == std::string::npos)
        return "<SourceFilename relativeToVRT=\"1\">" + xmlEscaped(full.substr(folder.size())) + "</SourceFilename>";
    return "<SourceFilename relativeToVRT=\"0\">" + xmlEscaped(full) + "</SourceFilename>";
}

// Builds both the SrcRect and the DstRect element; all four values are in cells.
std::string rectText(const char* name, long long x, long long y, long long w, long long h) {
    return std::string("<") + name + " xOff=\"" + std::to_string(x) + "\" yOff=\"" + std::to_string(y) +
           "\" xSize=\"" + std::to_string(w) + "\" ySize=\"" + std::to_string(h) + "\"/>";
}

// The band's type: the inputs' own when they share one, else Float32.
const char* bandType(const std::vector<PlacedInput>& inputs) {
    // An input that names no type counts as Float32, so an Int16 file beside an untyped one gives
    // a Float32 band.
    const char* type = inputs[0].map->place.dataType ? inputs[0].map->place.dataType : "Float32";
    for (const PlacedInput& input : inputs) {
        const char* other = input.map->place.dataType ? input.map->place.dataType : "Float32";
        if (std::strcmp(type, other) != 0) return "Float32";
    }
    return type;
}

}  // namespace

// Succeeds only if the fourth number ends exactly at the end of the text; a fifth value or
// trailing characters fall through to the general message. *window is filled before the kind's own
// checks, so on 0 it may hold refused values.
int parseMapWindow(const std::string& text, MapWindow::Kind kind, MapWindow* window, std::string* error) {
    double values[4];
    const char* at = text.c_str();
    const char* end = at + text.size();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= end || *at != ',') break;
            ++at;
        }
        // from_chars ignores the locale, so the point is the decimal sign everywhere, and it skips
        // no blanks: "1, 2,3,4" is refused. It does accept "inf" and "nan", hence the finite
        // check.
        const std::from_chars_result r = std::from_chars(at, end, values[i]);
        if (r.ec != std::errc() || !std::isfinite(values[i])) {
            at = nullptr;
            break;
        }
        at = r.ptr;
        if (i == 3 && at == end) {
            *window = MapWindow{kind, values[0], values[1], values[2], values[3]};
            // Sizes of zero or less pass here and are refused as empty in cutWindow; map windows
            // have their order checked at once.
            if (kind == MapWindow::PIXELS) {
                for (double v : values)
                    if (v != std::floor(v)) {
                        *error = "--window-pixels takes whole cells: COL,ROW,WIDTH,HEIGHT";
                        return 0;
                    }
            } else if (!(values[2] > values[0] && values[3] > values[1])) {
                *error = "--window takes WEST,SOUTH,EAST,NORTH with east beyond west and north beyond south";
                return 0;
            }
            return 1;
        }
        if (!at) break;
    }
    *error = kind == MapWindow::PIXELS ? "--window-pixels takes four numbers: COL,ROW,WIDTH,HEIGHT"
                                       : "--window takes four numbers: WEST,SOUTH,EAST,NORTH";
    return 0;
}

// Needs at least one path. The first input sets the grid, the coordinate system, the band's
// no-data value and the scaling. *text is assigned only at the end, so a failure leaves it as it
// was.
int writeMosaicText(const std::vector<std::string>& paths, const MapWindow& window, const std::string& vrtPath,
                    int relativeNames, std::string* text, std::string* error, std::vector<std::string>* warnings) {
    std::vector<PlacedInput> inputs(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        if (!describeInput(paths[i], &inputs[i], error)) return 0;
    if (!placeInputs(&inputs, error)) return 0;
    Canvas canvas = unionOf(inputs);
    const MapGeoreference* first = &inputs[0].map->place;
    const double* t = first->transform.t;
    if (!cutWindow(window, t, &canvas, error, warnings)) return 0;
    // Checked after the cut, so a small window of an oversized mosaic is still accepted.
    if (canvas.width > 0xFFFFFFFFLL || canvas.height > 0xFFFFFFFFLL) {
        *error = "the mosaic would be more than 4,294,967,295 cells on a side";
        return 0;
    }
    std::string out = "<VRTDataset rasterXSize=\"" + std::to_string(canvas.width) + "\" rasterYSize=\"" +
                      std::to_string(canvas.height) + "\">\n";
    if (first->srs[0]) out += "  <SRS>" + xmlEscaped(first->srs) + "</SRS>\n";
    // The corner moves with the canvas: t[0] = 500000, 30-unit cells and column -10 give 499700.
    out += "  <GeoTransform>" + doubleText(t[0] + canvas.column * t[1]) + ", " + doubleText(t[1]) + ", 0, " +
           doubleText(t[3] + canvas.row * t[5]) + ", 0, " + doubleText(t[5]) + "</GeoTransform>\n";
    out += std::string("  <VRTRasterBand dataType=\"") + bandType(inputs) + "\" band=\"1\">\n";
    if (first->hasNodata) out += "    <NoDataValue>" + doubleText(first->nodata) + "</NoDataValue>\n";
    // The sources' own scaling, once, on the band (as gdalbuildvrt writes it).
    if (first->hasScaling) {
        out += "    <Offset>" + doubleText(first->offset) + "</Offset>\n";
        out += "    <Scale>" + doubleText(first->scale) + "</Scale>\n";
    }
    for (const PlacedInput& input : inputs) {
        // The part of the input inside the canvas, in the input's cells.
        const long long left = std::max(input.column, canvas.column);
        const long long top = std::max(input.row, canvas.row);
        const long long right = std::min(input.column + static_cast<long long>(input.map->width),
                                         canvas.column + canvas.width);
        const long long bottom = std::min(input.row + static_cast<long long>(input.map->height),
                                          canvas.row + canvas.height);
        // An input wholly outside the window gets no source element. A window over a gap between
        // inputs therefore yields a band without sources.
        if (right <= left || bottom <= top) continue;
        const MapGeoreference* place = &input.map->place;
        // Only a ComplexSource can carry a NODATA element, which makes GDAL skip the source's
        // empty cells so that they do not cover another input's heights. Each source states its
        // own value, since the inputs' values may differ.
        const char* kind = place->hasNodata ? "ComplexSource" : "SimpleSource";
        // Both rectangles have the same size, so cells are copied one to one without resampling.
        // For an input at column 3600, 3601 wide, and a canvas at 3000, 1000 wide, SrcRect starts
        // at 0, DstRect at 600, and both are 400 wide.
        out += std::string("    <") + kind + ">\n      " + sourceElement(input.path, vrtPath, relativeNames) +
               "\n      <SourceBand>1</SourceBand>\n      " +
               rectText("SrcRect", left - input.column, top - input.row, right - left, bottom - top) + "\n      " +
               rectText("DstRect", left - canvas.column, top - canvas.row, right - left, bottom - top) + "\n";
        if (place->hasNodata) out += "      <NODATA>" + doubleText(place->nodata) + "</NODATA>\n";
        out += std::string("    </") + kind + ">\n";
    }
    out += "  </VRTRasterBand>\n</VRTDataset>\n";
    *text = out;
    return 1;
}
