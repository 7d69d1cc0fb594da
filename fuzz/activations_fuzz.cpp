// Fuzz target: the two activations, object import and image import, called
// in process as the host calls them, with the host's records played here and
// every answer the host gives (panel values, refusals) drawn from the input.
//
// Input: a fixed block of 8 bytes (activation, ending, host behaviour, which
// point and polygon to refuse), a fixed block of PANEL_ANSWER_BYTES bytes of
// panel answers, then the map file (for BIL and float grids with its
// companions, as writeFuzzMap splits them).
//
// After each call the records are checked for what a host relies on: nothing
// after done, polygons name only points the module created, done and surface
// only after a whole hand-over, the image's lines in range and whole, a
// result code from the documented set, a failure message that fits its buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "host/activations.h"
#include "host/generation.h"

namespace {

constexpr size_t PANEL_ANSWER_BYTES = 64;
constexpr int MAX_POINTS = 1 << 20;

[[noreturn]] void hostSaw(const char* what) {
    std::fprintf(stderr, "host records inconsistent: %s\n", what);
    std::abort();
}

void expect(bool holds, const char* what) {
    if (!holds) hostSaw(what);
}

// ---- the panel --------------------------------------------------------------

struct FakeControl {
    LWControl control;
    int kind;          // LWT_FLOAT_CONTROL, LWT_CHOICE, LWT_TEXT, LWT_RANGE
    int itemCount;     // choices
    LWValue value;     // what the module set
};

struct FakePanel {
    FakeControl controls[16];
    int controlCount;
    int created;
    int opened;
    FuzzBytes answers;
    uint8_t confirm;
};

FakePanel g_panel;
uint8_t g_panelMissing;

// The user's answer for one control: the value as set (a user pressing OK),
// or one drawn from the input.
void panelGet(LWControl* control, int what, LWValue* value) {
    FakeControl* c = static_cast<FakeControl*>(control->priv_data);
    expect(what == CTL_VALUE, "get of something other than the value");
    expect(g_panel.opened, "a control read before the panel was opened");
    uint8_t mode = takeByte(&g_panel.answers);
    *value = c->value;
    if (c->kind == LWT_CHOICE) {
        value->intv.type = LWT_INTEGER;
        if (mode & 1) value->intv.value = (mode >> 1) % c->itemCount;
        return;
    }
    value->flt.type = LWT_FLOAT;
    static const double TYPED[] = {0.0, 1.0, 0.5, 100.0, 50.0, -1.0, 1e-3, 1e9, -1e9, 3.0e38, 101.0};
    if (mode % 4 == 1) {
        value->flt.value = TYPED[(mode >> 2) % (sizeof TYPED / sizeof TYPED[0])];
    } else if (mode % 4 == 2) {
        uint32_t bits = takeU32LE(&g_panel.answers);
        float typed;
        std::memcpy(&typed, &bits, sizeof typed);
        value->flt.value = typed;
    }
}

void panelSet(LWControl* control, int what, LWValue* value) {
    FakeControl* c = static_cast<FakeControl*>(control->priv_data);
    expect(what == CTL_VALUE, "set of something other than the value");
    expect(value->type == (c->kind == LWT_CHOICE ? LWT_INTEGER : LWT_FLOAT), "value record of the wrong type");
    if (c->kind == LWT_CHOICE) expect(value->intv.value >= 0 && value->intv.value < c->itemCount, "choice set out of range");
    c->value = *value;
}

LWPanelID panelCreate(const char* title, void*) {
    expect(title != nullptr, "panel without a title");
    expect(!g_panel.created, "a second panel while one is open");
    g_panel.created = 1;
    g_panel.controlCount = 0;
    return &g_panel;
}

void panelDestroy(LWPanelID panel) {
    expect(panel == &g_panel && g_panel.created, "destroy of a panel never created");
    g_panel.created = 0;
}

int panelOpen(LWPanelID panel, int) {
    expect(panel == &g_panel && g_panel.created, "open of a panel never created");
    g_panel.opened = 1;
    return g_panel.confirm;
}

LWControl* panelAddControl(LWPanelID panel, const char* typeName, LWPanControlDesc* desc, const char* label) {
    expect(panel == &g_panel && g_panel.created, "control added to a panel never created");
    expect(typeName && desc && label, "control without type, descriptor or label");
    expect(g_panel.controlCount < 16, "too many controls");
    FakeControl* c = &g_panel.controls[g_panel.controlCount++];
    std::memset(c, 0, sizeof *c);
    c->kind = desc->type;
    if (c->kind == LWT_CHOICE) {
        while (desc->choice.items[c->itemCount]) ++c->itemCount;
        expect(c->itemCount > 0, "a choice without items");
    }
    if (c->kind == LWT_TEXT) {
        for (const char** line = desc->text.text; *line; ++line) expect(std::strlen(*line) < 1024, "text line");
    }
    c->control.get = panelGet;
    c->control.set = panelSet;
    c->control.priv_data = c;
    return &c->control;
}

LWPanelFuncs g_panelFuncs = {panelCreate, panelDestroy, panelOpen, panelAddControl};

void* fakeGlobal(const char* serviceName, int useMode) {
    expect(useMode == 0, "service asked in another use mode");
    if (g_panelMissing || std::strcmp(serviceName, TERRAVANE_PANEL_SERVICES) != 0) return nullptr;
    return &g_panelFuncs;
}

// ---- object import ----------------------------------------------------------

struct ObjectRecord {
    int layers;
    int pivots;
    int points;          // identifiers handed out: 1..points
    int polygons;
    int tags;
    int surfaces;
    int dones;
    int refusePoint;     // 1-based; 0 never
    int refusePolygon;
};

ObjectRecord g_object;

void objectDone(void* data) {
    expect(data == &g_object, "done with foreign data");
    expect(g_object.dones == 0, "done called twice");
    g_object.dones++;
}

void objectLayer(void* data, int16_t, const char*) {
    expect(data == &g_object && g_object.dones == 0, "layer after done");
    g_object.layers++;
}

void objectPivot(void* data, const LWFVector) {
    expect(data == &g_object && g_object.layers == 1, "pivot before the layer");
    g_object.pivots++;
}

LWPntID objectPoint(void* data, const LWFVector) {
    expect(data == &g_object && g_object.pivots == 1 && g_object.dones == 0, "point out of order");
    expect(g_object.polygons == 0, "point after the polygons began");
    if (g_object.refusePoint && g_object.points + 1 == g_object.refusePoint) return nullptr;
    expect(g_object.points < MAX_POINTS, "more points than the fuzzer's maps can have");
    return reinterpret_cast<LWPntID>(static_cast<uintptr_t>(++g_object.points));
}

LWPolID objectPolygon(void* data, uint32_t type, int32_t flags, int32_t numPoints, const LWPntID* points) {
    expect(data == &g_object && g_object.dones == 0, "polygon after done");
    expect(type == LWPOLTYPE_FACE && flags == 0 && numPoints == 3, "polygon not a face of three points");
    for (int k = 0; k < 3; ++k) {
        uintptr_t id = reinterpret_cast<uintptr_t>(points[k]);
        expect(id >= 1 && id <= static_cast<uintptr_t>(g_object.points), "polygon names a point never created");
    }
    if (g_object.refusePolygon && g_object.polygons + 1 == g_object.refusePolygon) return nullptr;
    return reinterpret_cast<LWPolID>(static_cast<uintptr_t>(++g_object.polygons));
}

void objectPolTag(void* data, LWPolID polygon, uint32_t tagType, const char* tag) {
    expect(data == &g_object, "tag with foreign data");
    expect(reinterpret_cast<uintptr_t>(polygon) == static_cast<uintptr_t>(g_object.polygons),
           "tag not for the polygon just made");
    expect(tagType == LWPTAG_SURF && tag != nullptr, "tag not a surface name");
    g_object.tags++;
}

void objectSurface(void* data, const char*, const char*, int32_t, const void*, int32_t) {
    expect(data == &g_object && g_object.dones == 0, "surface after done");
    g_object.surfaces++;
}

void runObjectImport(const char* path, int version, uint16_t refusePoint, uint16_t refusePolygon) {
    std::memset(&g_object, 0, sizeof g_object);
    g_object.refusePoint = refusePoint;
    g_object.refusePolygon = refusePolygon;
    char failed[40];
    std::memset(failed, 'x', sizeof failed);
    LWObjectImport local;
    std::memset(&local, 0, sizeof local);
    local.result = -1;
    local.filename = path;
    local.failedBuf = failed;
    local.failedLen = 32;  // shorter than the longest message, which must be cut
    local.data = &g_object;
    local.done = objectDone;
    local.layer = objectLayer;
    local.pivot = objectPivot;
    local.point = objectPoint;
    local.polygon = objectPolygon;
    local.polTag = objectPolTag;
    local.surface = objectSurface;

    int answer = objectImportActivate(version, fakeGlobal, &local, nullptr);
    expect(g_panel.created == 0, "panel left undestroyed");
    for (size_t i = 32; i < sizeof failed; ++i) expect(failed[i] == 'x', "failure message written past failedLen");
    if (answer == AFUNC_BADVERSION) {
        expect(local.result == -1 && g_object.layers == 0, "refused version but touched the local");
        return;
    }
    expect(answer == AFUNC_OK, "activation answered neither 0 nor 1");
    const int r = local.result;
    expect(r == 0 || r == 1 || r == 2 || r == 3 || r == 99, "result code outside the documented set");
    if (failed[0] != 'x') expect(std::memchr(failed, '\0', 32) != nullptr, "failure message not terminated");
    if (r == 1 || r == 2 || r == 3) expect(g_object.layers == 0, "layer made for an import that never began");
    if (r == 0) {
        expect(g_object.dones == 1 && g_object.surfaces == 1, "success without surface and done");
        expect(g_object.tags == g_object.polygons, "a polygon without its tag");
    } else {
        expect(g_object.dones == 0 && g_object.surfaces == 0, "done or surface after a failure");
    }
}

// ---- image import -----------------------------------------------------------

struct ImageRecord {
    int begun;
    int pixelType;
    int width;
    int height;
    int sized;
    int lines;
    int nextLine;        // lines arrive from height - 1 down to 0
    int protocolDone;
    int localDone;
    uint8_t refuseBegin;
    uint32_t checksum;   // touches every pixel byte, so a short buffer shows
};

ImageRecord g_image;
LWImageProtocol g_protocol;

void imageSetSize(void* priv, int width, int height) {
    expect(priv == &g_image && g_image.begun && !g_image.sized, "setSize out of order");
    expect(width > 0 && height > 0, "image of no size");
    g_image.width = width;
    g_image.height = height;
    g_image.nextLine = height - 1;
    g_image.sized = 1;
}

int imageSendLine(void* priv, int lineNumber, const void* pixels) {
    expect(priv == &g_image && g_image.sized && !g_image.protocolDone, "line out of order");
    expect(lineNumber == g_image.nextLine, "lines not sent from the last to line 0");
    size_t bytesPerPixel = g_image.pixelType == LWIMTYP_GREY8    ? 1
                           : g_image.pixelType == LWIMTYP_GREYFP ? 4
                           : g_image.pixelType == LWIMTYP_RGBFP  ? 12
                                                                 : 4;
    const unsigned char* p = static_cast<const unsigned char*>(pixels);
    size_t bytes = bytesPerPixel * static_cast<size_t>(g_image.width);
    for (size_t i = 0; i < bytes; ++i) g_image.checksum = g_image.checksum * 31 + p[i];
    if (g_image.pixelType == LWIMTYP_GREYFP || g_image.pixelType == LWIMTYP_RGBFP) {
        for (size_t i = 0; i < bytes; i += 4) {
            float v;
            std::memcpy(&v, p + i, 4);
            expect(v >= 0.0f && v <= 1.0f, "a float pixel outside 0..1");
        }
    }
    if (g_image.pixelType == LWIMTYP_RGBA32) {
        for (size_t i = 3; i < bytes; i += 4) expect(p[i] == 255, "RGBA pixel without full alpha");
    }
    g_image.lines++;
    g_image.nextLine--;
    return 0;
}

int imageProtocolDone(void* priv, int error) {
    expect(priv == &g_image && !g_image.protocolDone, "protocol done twice");
    expect(error == 0, "protocol done with an error");
    g_image.protocolDone = 1;
    return g_image.lines == g_image.height ? IPSTAT_OK : IPSTAT_FAILED;
}

LWImageProtocol* imageBegin(void* priv, int pixelType) {
    expect(priv == &g_image && !g_image.begun, "begin twice");
    expect(pixelType == LWIMTYP_GREY8 || pixelType == LWIMTYP_GREYFP || pixelType == LWIMTYP_RGBFP ||
               pixelType == LWIMTYP_RGBA32,
           "begin with an unknown pixel type");
    g_image.begun = 1;
    g_image.pixelType = pixelType;
    if (g_image.refuseBegin) return nullptr;
    g_protocol.priv_data = &g_image;
    g_protocol.setSize = imageSetSize;
    g_protocol.sendLine = imageSendLine;
    g_protocol.done = imageProtocolDone;
    return &g_protocol;
}

void imageLocalDone(void* priv, LWImageProtocol* protocol) {
    expect(priv == &g_image && protocol == &g_protocol && g_image.protocolDone, "local done out of order");
    g_image.localDone++;
}

void runImageImport(const char* path, int version, uint8_t refuseBegin) {
    std::memset(&g_image, 0, sizeof g_image);
    g_image.refuseBegin = refuseBegin;
    LWImageLoaderLocal local;
    std::memset(&local, 0, sizeof local);
    local.priv_data = &g_image;
    local.result = -1;
    local.filename = path;
    local.begin = imageBegin;
    local.done = imageLocalDone;

    int answer = imageImportActivate(version, fakeGlobal, &local, nullptr);
    expect(answer == AFUNC_OK, "image activation answered other than 0");
    expect(g_panel.created == 0, "panel left undestroyed");
    const int r = local.result;
    expect(r == 0 || r == 1 || r == 2 || r == 3 || r == 99, "result code outside the documented set");
    if (r == 1 || r == 2 || r == 3) expect(!g_image.begun, "image begun for an import that never began");
    if (r == 0) {
        expect(g_image.lines == g_image.height && g_image.localDone == 1, "success without every line and done");
    }
    if (g_image.protocolDone) expect(g_image.localDone == 1, "protocol done without the local's done");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBytes in = {data, size};
    const uint8_t which = takeByte(&in);
    const uint8_t endingChoice = takeByte(&in);
    const uint8_t behaviour = takeByte(&in);
    const uint8_t versionChoice = takeByte(&in);
    const uint16_t refusePoint = takeU16LE(&in);
    const uint16_t refusePolygon = takeU16LE(&in);

    std::memset(&g_panel, 0, sizeof g_panel);
    g_panel.answers = takePiece(&in, PANEL_ANSWER_BYTES);
    g_panel.confirm = (behaviour & 1) ? 0 : 1;
    g_panelMissing = (behaviour & 2) ? 1 : 0;

    static const char* const ENDINGS[] = {"dem", "r32", "ter", "bil", "hgt", "pgm", "asc", "flt", "img", "txt"};
    const char* ending = ENDINGS[endingChoice % 10];
    const char* stem = (endingChoice & 0x80) ? "N45W122" : "map";
    const char* path = writeFuzzMap(&in, stem, ending);
    // Mostly the version this build accepts; now and then another.
    const int version = versionChoice == 0xFF ? TERRAVANE_OBJECT_IMPORT_VERSION - 1 : TERRAVANE_OBJECT_IMPORT_VERSION;

    if (which & 1) {
        runImageImport(path, version, (behaviour & 4) ? 1 : 0);
    } else {
        runObjectImport(path, version, refusePoint, refusePolygon);
    }
    return 0;
}
