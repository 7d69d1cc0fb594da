// The command-line host's view of its input, from the core's description.
// See input_map.h.
#include "input_map.h"

#include <cmath>
#include <new>

#include "arguments.h"
#include "elevation/formats.h"
#include "byte_sink.h"
#include "elevation/grid.h"
#include "hostmodel/host_model.h"
#include "import_report.h"

namespace {

int isSrtmTile(const MapDescription& map) { return map.format == FORMAT_HGT || map.format == FORMAT_HGT_ARCHIVE; }

// ESRI grids take their system from the .prj beside them.
int systemFromPrj(const MapDescription& map) {
    return map.format == FORMAT_ASC || map.format == FORMAT_FLT || map.format == FORMAT_BIL;
}

}  // namespace

InputMap describeInputMap(const std::string& path, int samples) {
    InputMap input;
    MapDescription* map = new (std::nothrow) MapDescription;
    if (!map) return input;
    input.map.reset(map);
    if (samples) describeElevationMapSamples(path.c_str(), map);
    else describeElevationMap(path.c_str(), map);
    return input;
}

int inputIsPlaced(const InputMap& input) { return input.map && input.map->recognised && input.map->place.hasTransform; }

int inputHasRealElevation(const InputMap& input) {
    return input.map && input.map->recognised && (input.map->hasRealWorldSizes || input.map->hasRealWorldElevation);
}

std::string inputRefusal(const InputMap& input) { return input.map ? input.map->failureReason : ""; }

int heightsOfAnotherUnitLikely(const InputMap& input) {
    if (!input.map || !input.map->recognised) return 0;
    const CoordinateSystem& crs = input.map->crs;
    return crs.kind == CRS_PROJECTED && std::fabs(crs.metresPerUnit - 1.0) > 1e-9 && !(crs.heightMetres > 0.0);
}

std::vector<std::string> objectInputNotes(const InputMap& input, const HostModel& host, const CliOptions& options) {
    std::vector<std::string> notes;
    if (!input.map || !input.map->recognised) return notes;
    const MapDescription& map = *input.map;
    // A map without real-world sizes becomes an object UNSIZED_MAP_SIDE
    // units on its longer side, which is easy to miss: say so, unless the user gave the
    // sizes. An SRTM tile takes its sizes from a tile name in its file name:
    // one without says what the sizes of such a tile are.
    const PanelSeen seen = panelSeen(host);
    int sized = 0;
    for (const PanelAnswer& answer : options.answers)
        sized |= answer.option == "--size-x" || answer.option == "--size-z";
    if (seen.variant && !map.hasRealWorldSizes && !sized) {
        std::string note = "no real-world sizes: the object is " + doubleText(UNSIZED_MAP_SIDE) +
                           " units on its longer side; give --size-x/--size-z to scale it";
        if (isSrtmTile(map))
            note += " (the name holds no tile name such as N45W122; a one-degree tile is 111132 m north-south, "
                    "--size-z, and 111320 x cos(latitude) m east-west, --size-x)";
        notes.push_back(note);
    }
    // A cell size in feet says nothing of the heights, which the module
    // takes as metres: say so once, since nothing else would.
    if (heightsOfAnotherUnitLikely(input))
        notes.push_back(std::string("heights taken as metres; the ") + (systemFromPrj(map) ? ".prj" : "file") +
                        " gives no vertical unit");
    return notes;
}

std::string systemName(const InputMap& input) {
    if (!input.map || input.map->crs.kind == CRS_NONE) return "no coordinate system";
    const CoordinateSystem& crs = input.map->crs;
    if (crs.epsg) return "EPSG:" + std::to_string(crs.epsg);
    const char* kind = crs.kind == CRS_GEOGRAPHIC ? "a geographic system" : "a projected system";
    return std::string(kind) + (input.map->place.srs[0] ? " given by its WKT" : " without a code");
}

void jsonInputMap(JsonText* json, const InputMap& input) {
    if (!input.map) {
        jsonNull(json, "map");
        return;
    }
    const MapDescription& map = *input.map;
    jsonOpenObject(json, "map");
    jsonBool(json, "recognised", map.recognised);
    if (map.failureReason[0]) jsonString(json, "refused", map.failureReason); else jsonNull(json, "refused");
    jsonInteger(json, "width", map.width);
    jsonInteger(json, "height", map.height);
    if (map.crs.kind == CRS_NONE) {
        jsonNull(json, "crs");
    } else {
        jsonOpenObject(json, "crs");
        jsonString(json, "kind", map.crs.kind == CRS_GEOGRAPHIC ? "geographic" : "projected");
        if (map.crs.epsg) jsonInteger(json, "epsg", map.crs.epsg); else jsonNull(json, "epsg");
        const std::string srs = map.place.srs;
        if (!srs.empty() && srs.compare(0, 5, "EPSG:") != 0) jsonString(json, "wkt", srs); else jsonNull(json, "wkt");
        if (map.crs.kind == CRS_PROJECTED) jsonDouble(json, "unitMetres", map.crs.metresPerUnit);
        else jsonNull(json, "unitMetres");
        jsonCloseObject(json);
    }
    MapExtent extent;
    if (inputIsPlaced(input) && extentOfTransform(&map.place.transform, map.width, map.height, &extent)) {
        jsonDoubles(json, "geoTransform", map.place.transform.t, 6);
        jsonOpenObject(json, "extent");
        jsonDouble(json, "west", extent.west);
        jsonDouble(json, "south", extent.south);
        jsonDouble(json, "east", extent.east);
        jsonDouble(json, "north", extent.north);
        jsonCloseObject(json);
    } else {
        jsonNull(json, "geoTransform");
        jsonNull(json, "extent");
    }
    if (map.recognised && map.hasRealWorldSizes) {
        jsonOpenObject(json, "realWorldSizes");
        jsonFloat(json, "sizeX", map.sizeX);
        jsonFloat(json, "sizeZ", map.sizeZ);
        jsonCloseObject(json);
    } else {
        jsonNull(json, "realWorldSizes");
    }
    jsonBool(json, "realWorldElevation", inputHasRealElevation(input));
    // Heights in metres where the file says so (feet are turned into
    // metres), taken as metres where it has real-world elevation without a
    // unit, in the file's own units otherwise.
    if (!inputHasRealElevation(input)) jsonString(json, "heightUnit", "file units");
    else jsonString(json, "heightUnit", "metre");
    if (map.samplesRead) {
        jsonOpenObject(json, "elevations");
        jsonFloat(json, "min", map.minElevation);
        jsonFloat(json, "max", map.maxElevation);
        jsonBool(json, "missingSamples", map.hasMissing);
        jsonCloseObject(json);
    } else {
        jsonNull(json, "elevations");
    }
    jsonCloseObject(json);
}
