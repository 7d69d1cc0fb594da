// What a run reports: the JSON summary's fields of the host model and the
// mesh written, and the one summary line of each command. It reads the
// host's records only; the run's own fields (module, status, output) are
// the runner's. See import_report.h.
#include "import_report.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace {

std::string displayNumber(float value) {
    char text[32];
    std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, end.ptr);
}

// The object panel's control that the summary reports under this key, by
// the answer table's labels; nullptr when the panel had none.
const HostControl* reportedControl(const HostModel& host, const AnswerOption& row) {
    const HostControl* control = host.anyControl(row.label);
    if (!control && row.otherLabel) control = host.anyControl(row.otherLabel);
    return control;
}

const HostControl* reportedControl(const HostModel& host, const char* jsonKey) {
    return reportedControl(host, answerRowOf(jsonKey));
}

// The values the module read back from the object panel, null where it read
// none (cancelled, or the variant has no such control).
void jsonChosen(JsonText* json, const HostModel& host) {
    if (host.panels.empty()) {
        jsonNull(json, "chosen");
        return;
    }
    jsonOpenObject(json, "chosen");
    for (size_t i = 0; i < ANSWER_OPTION_COUNT; ++i) {
        const AnswerOption& row = ANSWER_OPTIONS[i];
        if (!row.jsonKey) continue;
        const HostControl* control = reportedControl(host, row);
        if (!control || !control->readBack) jsonNull(json, row.jsonKey);
        else if (control->kind == CONTROL_CHOICE) jsonInteger(json, row.jsonKey, control->item);
        else jsonDouble(json, row.jsonKey, control->number);
    }
    jsonCloseObject(json);
}

// "; holes filled: smooth" when the panel offered "Fill holes" (the map has
// missing samples) and the module read it back; "" otherwise.
std::string holeFillSummary(const HostModel& host) {
    const AnswerOption& row = answerRowOf("fill");
    const HostControl* fill = reportedControl(host, row);
    if (!fill || !fill->readBack) return "";
    // The module fills with rim means for any item it does not know: so
    // does the first row, rim-mean.
    const char* name = row.items[0].name;
    for (size_t i = 0; i < row.itemCount; ++i)
        if (row.items[i].item == fill->item) name = row.items[i].name;
    return std::string("; holes filled: ") + name;
}

// "; terraces: smooth" when the panel offered "Terraces" (the map's step is
// known) and the module read back "Smooth within step"; "" otherwise: most
// maps have a step, and "keep" (the default) leaves the summary as it was.
// The JSON says which in either case.
std::string terracesSummary(const HostModel& host) {
    const AnswerOption& row = answerRowOf("terraces");
    const HostControl* terraces = reportedControl(host, row);
    if (!terraces || !terraces->readBack) return "";
    // The module keeps the terraces for any item it does not know.
    for (size_t i = 1; i < row.itemCount; ++i)
        if (row.items[i].item == terraces->item) return std::string("; terraces: ") + row.items[i].name;
    return "";
}

void pointBounds(const HostModel& host, float low[3], float high[3]) {
    for (int i = 0; i < 3; ++i) low[i] = high[i] = host.points[0][i];
    for (const auto& point : host.points) {
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], point[i]);
            high[i] = std::max(high[i], point[i]);
        }
    }
}

// What the module told the monitor: the total it gave init, its steps and
// how often it called done.
void jsonMonitor(JsonText* json, const HostModel& host) {
    const HostMonitorRecord& m = host.monitored;
    jsonOpenObject(json, "monitor");
    if (m.initCalls) jsonInteger(json, "total", m.total); else jsonNull(json, "total");
    jsonInteger(json, "initCalls", m.initCalls);
    jsonInteger(json, "stepCalls", m.stepCalls);
    jsonInteger(json, "advancingCalls", m.advancingCalls);
    jsonInteger(json, "steps", static_cast<long long>(m.steps));
    jsonInteger(json, "doneCalls", m.doneCalls);
    jsonInteger(json, "aborted", host.aborted);
    jsonCloseObject(json);
}

enum { MESH_TYPE_ADAPTIVE = 3 };  // the "Mesh type" item

const char* meshTypeName(int item) {
    static const char* const NAMES[] = {"point-sampled grid", "bilinear grid", "smart-split grid", "adaptive mesh"};
    return item >= 0 && item < 4 ? NAMES[item] : "unknown mesh type";
}

// The full grid's triangles as the panel's status line showed them
// ("Polygons in a full size grid mesh: N"); 0 when it showed none.
long long fullGridTriangles(const HostModel& host) {
    for (const auto& panel : host.panels)
        if (const long long count = panelFullGridTriangles(*panel)) return count;
    return 0;
}

// Points of a received mesh on its outline: the map is a rectangle, and
// every point of an edge column or row has that edge's very coordinate.
size_t outlinePoints(const HostModel& host) {
    if (host.points.empty()) return 0;
    float low[3], high[3];
    pointBounds(host, low, high);
    size_t count = 0;
    for (const auto& p : host.points)
        count += p[0] == low[0] || p[0] == high[0] || p[2] == low[2] || p[2] == high[2];
    return count;
}

// Whether an adaptive mesh stopped at its density limit before reaching the
// maximum error, from what the host saw: the full grid's triangles on the
// panel, the density read back, the mesh received. The module's own rules
// are not repeated here. Each point added inside the mesh brings two
// triangles, one on the outline brings one, so triangles plus outline points
// count the added points twice: once that count reaches the density's share
// of the full grid, no point was left to add. A mesh as fine as the full
// grid has no error left. A count well beyond the share means the module
// built with another density than the panel held: the host cannot tell.
struct DensityLimitSeen {
    int known;      // the host can tell
    int reached;    // with known: the limit stopped the mesh
    std::string note;
};

DensityLimitSeen densityLimitSeen(const HostModel& host, const PanelSeen& seen) {
    const char* CANNOT = "the host cannot tell whether the density limit was reached";
    const long long full = fullGridTriangles(host);
    if (!seen.density || !seen.density->readBack || full == 0 || host.polygons.empty())
        return {0, 0, std::string(CANNOT) + ": the panel showed no full grid's triangle count"};
    const double share = seen.density->number / 100.0 * double(full);
    const double twiceAdded = double(host.polygons.size()) + double(outlinePoints(host));
    // Slack for the start mesh's corners and the rounding of the share.
    const double SLACK = 8.0;
    if (twiceAdded > share + SLACK && double(host.polygons.size()) < double(full))
        return {0, 0, std::string(CANNOT) + ": the mesh is finer than the density read back allows"};
    const int reached = twiceAdded >= share && double(host.polygons.size()) < double(full);
    if (!reached) return {1, 0, ""};
    // At 100 % there is no more to ask for: points added on the outline
    // bring one triangle, so even the whole share stops short of every node.
    if (seen.density->number >= 100.0) return {1, 1, "the density limit was reached first, at the highest density"};
    return {1, 1, "the density limit was reached first: raise --density to reach the maximum error"};
}

void jsonProposedAndUsed(JsonText* json, const PanelSeen& seen, const HostModel& host) {
    if (!seen.variant) {
        jsonNull(json, "variant");
        jsonNull(json, "proposed");
        jsonNull(json, "used");
        return;
    }
    jsonString(json, "variant", seen.variant);
    jsonOpenObject(json, "proposed");
    for (size_t i = 0; i < ANSWER_OPTION_COUNT; ++i) {
        const AnswerOption& row = ANSWER_OPTIONS[i];
        if (!row.jsonKey || !row.proposed) continue;
        const HostControl* control = reportedControl(host, row);
        if (!control || !control->hasValue) jsonNull(json, row.jsonKey);
        else if (control->kind == CONTROL_CHOICE) jsonInteger(json, row.jsonKey, control->setItem);
        else jsonDouble(json, row.jsonKey, control->setNumber);
    }
    jsonCloseObject(json);
    if (!seen.meshType || !seen.meshType->readBack) {
        jsonNull(json, "used");
        return;
    }
    jsonOpenObject(json, "used");
    jsonString(json, "meshType", meshTypeName(seen.meshType->item));
    // As the panel held it when the module read it; the module may round it.
    jsonDouble(json, "densityPercent", seen.density->number);
    jsonDouble(json, "maxErrorPercent", seen.maxError->number);
    const long long full = fullGridTriangles(host);
    if (full) jsonInteger(json, "fullGridTriangles", full); else jsonNull(json, "fullGridTriangles");
    if (seen.meshType->item == MESH_TYPE_ADAPTIVE) {
        const DensityLimitSeen limit = densityLimitSeen(host, seen);
        if (limit.known) jsonBool(json, "densityLimitReached", limit.reached); else jsonNull(json, "densityLimitReached");
        if (limit.note.empty()) jsonNull(json, "densityNote"); else jsonString(json, "densityNote", limit.note);
    }
    jsonCloseObject(json);
}

const char* pixelTypeName(int pixelType) {
    switch (pixelType) {
        case LWIMTYP_GREY8: return "grey 8-bit";
        case LWIMTYP_GREYFP: return "grey float";
        case LWIMTYP_RGBFP: return "RGB float";
        case LWIMTYP_RGBA32: return "RGBA 8-bit";
    }
    return "unknown pixels";
}

// The UV map as the file carries it: only when the host received one for
// every point and the format has room for it.
int writtenWithUvMap(const MeshView& written, MeshFileFormat format) {
    return written.uvs && meshFileFormatInfo(format)->carriesColumns;
}

}  // namespace

const AnswerOption& answerRowOf(const char* jsonKey) {
    for (size_t i = 0; i < ANSWER_OPTION_COUNT; ++i)
        if (ANSWER_OPTIONS[i].jsonKey && std::strcmp(ANSWER_OPTIONS[i].jsonKey, jsonKey) == 0) return ANSWER_OPTIONS[i];
    std::abort();  // a key the table does not have: a mistake in the code that asks
}

PanelSeen panelSeen(const HostModel& host) {
    PanelSeen seen = {nullptr,
                      reportedControl(host, "sizeX"),
                      reportedControl(host, "sizeZ"),
                      reportedControl(host, "minElevation"),
                      reportedControl(host, "maxElevation"),
                      reportedControl(host, "meshType"),
                      reportedControl(host, "maxErrorPercent"),
                      reportedControl(host, "densityPercent")};
    // The scale control's two labels tell the variants apart.
    const AnswerOption& scale = answerRowOf("scale");
    if (host.anyControl(scale.label)) {
        seen.variant = "real-world sizes";
    } else if (host.anyControl(scale.otherLabel)) {
        seen.variant = "real-world elevation only";
    } else if (seen.sizeX) {
        seen.variant = "no real-world scale";
    }
    return seen;
}

void jsonObjectFields(JsonText* json, const HostModel& host) {
    jsonInteger(json, "points", static_cast<long long>(host.points.size()));
    jsonInteger(json, "polygons", static_cast<long long>(host.polygons.size()));
    if (host.surfaceCalls) jsonString(json, "surface", host.surfaceBase); else jsonNull(json, "surface");
    if (host.points.empty()) {
        jsonNull(json, "bounds");
    } else {
        float low[3], high[3];
        pointBounds(host, low, high);
        jsonOpenObject(json, "bounds");
        jsonFloats(json, "min", low, 3);
        jsonFloats(json, "max", high, 3);
        jsonCloseObject(json);
    }
    jsonChosen(json, host);
    jsonProposedAndUsed(json, panelSeen(host), host);
    jsonMonitor(json, host);
}

std::string objectSummary(const std::string& output, const HostModel& host, const MeshView& written) {
    std::string summary = output + ": " + std::to_string(written.pointCount) + " points, " +
                          std::to_string(written.triangleCount) + " triangles";
    if (written.pointCount > 0) {
        double low[3], high[3], p[3];
        meshFilePointAsWritten(written, 0, low);
        meshFilePointAsWritten(written, 0, high);
        for (size_t i = 1; i < written.pointCount; ++i) {
            meshFilePointAsWritten(written, i, p);
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], p[k]);
                high[k] = std::max(high[k], p[k]);
            }
        }
        // Map coordinates (--place map) to the millimetre; the file's floats as before.
        auto shown = [&written](double value) {
            if (!written.mapPoints) return displayNumber(static_cast<float>(value));
            char text[40];
            std::snprintf(text, sizeof text, "%.3f", value);
            return std::string(text);
        };
        summary += ", x " + shown(low[0]) + ".." + shown(high[0]) + ", y " + shown(low[1]) + ".." + shown(high[1]) +
                   ", z " + shown(low[2]) + ".." + shown(high[2]);
    }
    const PanelSeen seen = panelSeen(host);
    if (!seen.variant || !seen.sizeX || !seen.sizeZ || !seen.minElevation || !seen.maxElevation) return summary;
    summary += std::string("; ") + seen.variant + ", proposed " + displayNumber(static_cast<float>(seen.sizeX->setNumber)) +
               " x " + displayNumber(static_cast<float>(seen.sizeZ->setNumber)) + ", elevation " +
               displayNumber(static_cast<float>(seen.minElevation->setNumber)) + ".." +
               displayNumber(static_cast<float>(seen.maxElevation->setNumber));
    if (seen.meshType && seen.density && seen.maxError && seen.meshType->readBack) {
        summary += std::string("; ") + meshTypeName(seen.meshType->item) + ", density " +
                   displayNumber(static_cast<float>(seen.density->number)) + "%";
        if (seen.meshType->item == MESH_TYPE_ADAPTIVE) {
            summary += ", max error " + displayNumber(static_cast<float>(seen.maxError->number)) + "%";
            const DensityLimitSeen limit = densityLimitSeen(host, seen);
            if (!limit.note.empty()) summary += "; " + limit.note;
        }
    }
    return summary + holeFillSummary(host) + terracesSummary(host);
}

void jsonImageFields(JsonText* json, const HostModel& host) {
    if (host.begun) jsonInteger(json, "pixelType", host.pixelType); else jsonNull(json, "pixelType");
    if (host.sized) {
        jsonInteger(json, "width", host.width);
        jsonInteger(json, "height", host.height);
    } else {
        jsonNull(json, "width");
        jsonNull(json, "height");
    }
    jsonInteger(json, "lines", static_cast<long long>(host.lineOrder.size()));
    // The hole fill read back, as the object's chosen values; null without the popup.
    const HostControl* fill = reportedControl(host, "fill");
    if (fill && fill->readBack) jsonInteger(json, "fill", fill->item); else jsonNull(json, "fill");
    // The terraces likewise; null without the popup.
    const HostControl* terraces = reportedControl(host, "terraces");
    if (terraces && terraces->readBack) jsonInteger(json, "terraces", terraces->item); else jsonNull(json, "terraces");
    jsonMonitor(json, host);
}

std::string imageSummary(const std::string& output, const HostModel& host) {
    return output + ": " + std::to_string(host.width) + " x " + std::to_string(host.height) + ", " +
           pixelTypeName(host.pixelType) + ", " + std::to_string(host.lineOrder.size()) + " lines" +
           holeFillSummary(host) + terracesSummary(host);
}

void jsonMeshExtras(JsonText* json, int done, const MeshView& written, MeshFileFormat format) {
    if (!done) {
        jsonNull(json, "uvMap");
        jsonNull(json, "texture");
        return;
    }
    jsonBool(json, "uvMap", writtenWithUvMap(written, format));
    if (written.texture) jsonString(json, "texture", written.texture->picture); else jsonNull(json, "texture");
}

std::string meshExtrasSummary(const MeshView& written, MeshFileFormat format) {
    std::string extras;
    if (writtenWithUvMap(written, format)) extras += "UV map";
    if (written.texture) extras += (extras.empty() ? "" : ", ") + std::string("texture ") + written.texture->picture;
    return extras.empty() ? "" : "; " + extras;
}
