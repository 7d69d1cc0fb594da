// What a run reports of an import: the JSON summary's fields that come from
// the host's records and the mesh written, and the one line a run prints
// when it succeeds. The run's own fields (module, status, output, faults)
// stay with the runner (run_import.cpp).
#pragma once

#include <string>

#include "arguments.h"
#include "hostmodel/host_model.h"
#include "json_text.h"
#include "object_writers.h"

// What the module made of the map, as its panel showed it: which variant,
// and the values it proposed (set before the panel opened).
struct PanelSeen {
    const char* variant;   // nullptr when the module showed no object panel
    const HostControl* sizeX;
    const HostControl* sizeZ;
    const HostControl* minElevation;
    const HostControl* maxElevation;
    const HostControl* meshType;
    const HostControl* maxError;
    const HostControl* density;
};
PanelSeen panelSeen(const HostModel& host);

// The answer table's row that the summary reports under jsonKey.
const AnswerOption& answerRowOf(const char* jsonKey);

// The object import's fields: points, polygons, surface, bounds, the values
// chosen, proposed and used, and the monitor.
void jsonObjectFields(JsonText* json, const HostModel& host);
// "N45W122.obj: 143641 points, 285768 triangles, x ..., y ..., z ..." of the
// mesh as written, in the file's own frame, then what the module made of the
// map and what it built: "; real-world sizes, proposed 6444.07 x 9261,
// elevation 344..1853; smart-split grid, density 10%".
std::string objectSummary(const std::string& output, const HostModel& host, const MeshView& written);

// The image import's fields: pixel type, size, lines, fill and the monitor.
void jsonImageFields(JsonText* json, const HostModel& host);
// "n46.tif: 301 x 301, grey float, 301 lines" and the hole fill.
std::string imageSummary(const std::string& output, const HostModel& host);

// Whether the file carries a UV map and which picture, null unless done.
void jsonMeshExtras(JsonText* json, int done, const MeshView& written, MeshFileFormat format);
// "; UV map, texture ortho.png" after the summary, when the file has them.
std::string meshExtrasSummary(const MeshView& written, MeshFileFormat format);
