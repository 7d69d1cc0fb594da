// A scripted stand-in for the 3D host, for in-process tests of the module's
// activations and panels: a global function that offers the panel services,
// panels that record every control, value and call and answer from a script,
// an object import local and an image loader local with its protocol that
// record what they are handed.
//
// One FakeHost is current at a time (the module runs one activation at a
// time too); construct it at the start of a test and it makes itself current.
// Anything the module does that a real host would not accept (a value record
// of the wrong type, a tag for a polygon other than the newest, a call after
// done, text lines that changed before the panel opened) is written to
// `misuse`, which every test expects to be empty.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/lwhost.h"

struct FakeControl {
    LWControl record;                // what the module holds
    std::string typeName;            // "ChoiceControl", "TextControl", ...
    std::string label;
    int32_t descType = 0;
    std::vector<std::string> lines;  // text lines or choice items
    const char** linePointers = nullptr;
    int32_t vertical = 0;
    int32_t rangeMin = 0;
    int32_t rangeMax = 0;
    bool hasValue = false;
    int32_t intValue = 0;            // choices
    double floatValue = 0.0;         // float and percent controls
};

struct FakePanel {
    std::string title;
    std::vector<std::unique_ptr<FakeControl>> controls;
    int openFlags = -1;
    bool destroyed = false;
};

// How the host answers.
struct HostScript {
    std::string panelServices = "LWPanelServices 3";  // offered under this name only; "" offers none
    bool refuseCreate = false;
    int refuseControlAt = -1;                     // index of the addControl call answered with nullptr
    bool confirm = true;                          // open's answer: OK or Cancel
    std::map<std::string, double> answers;        // by label: what get answers (choices: the item)
    long refusePointAt = -1;                      // index of the point call answered with nullptr
    long refusePolygonAt = -1;
    bool answerProtocol = true;                   // begin answers a protocol
    int protocolResult = IPSTAT_OK;               // the image protocol's done answers this
};

struct ImageLine {
    int number;
    std::vector<uint8_t> bytes;
};

struct FakeHost;
inline FakeHost* g_fakeHost = nullptr;

struct FakeHost {
    HostScript script;
    std::vector<std::string> misuse;

    // Every call the module made, consecutive repeats folded: {"point", 4}.
    std::vector<std::pair<std::string, long>> calls;
    std::vector<std::string> servicesAsked;

    // Panels.
    std::vector<std::unique_ptr<FakePanel>> panels;
    std::vector<std::string> gets;  // labels in the order they were read back
    int addControlCalls = 0;
    LWPanelFuncs panelFuncs;

    // Object import.
    LWObjectImport objectLocal;
    char failedBuf[128];
    int16_t layerNumber = -1;
    const char* layerName = "unset";
    std::array<float, 3> pivot = {{-1, -1, -1}};
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<long, 3>> polygons;  // point indices
    std::vector<std::string> polygonTags;       // one per polygon, "" until tagged
    std::string surfaceBase, surfaceRef;
    bool done = false;

    // Image import.
    LWImageLoaderLocal imageLocal;
    LWImageProtocol protocol;
    int pixelType = -1;
    int width = -1, height = -1;
    std::vector<ImageLine> lines;
    int protocolDoneError = -1;
    int resultAtLocalDone = -1;
    LWImageProtocol* finishedProtocol = nullptr;

    FakeHost() {
        g_fakeHost = this;
        panelFuncs = {create, destroy, open, addControl};
        std::memset(&objectLocal, 0, sizeof objectLocal);
        std::memset(failedBuf, '#', sizeof failedBuf);
        objectLocal.result = -12345;
        objectLocal.failedBuf = failedBuf;
        objectLocal.failedLen = sizeof failedBuf;
        objectLocal.data = this;
        objectLocal.done = objDone;
        objectLocal.layer = objLayer;
        objectLocal.pivot = objPivot;
        objectLocal.point = objPoint;
        objectLocal.polygon = objPolygon;
        objectLocal.polTag = objPolTag;
        objectLocal.surface = objSurface;
        imageLocal = {this, -12345, nullptr, imgBegin, imgDone};
        protocol = {this, imgSetSize, imgSendLine, imgProtocolDone};
    }
    ~FakeHost() { g_fakeHost = nullptr; }
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    void call(const std::string& name) {
        if (done) misuse.push_back(name + " after done");
        if (!calls.empty() && calls.back().first == name) {
            ++calls.back().second;
        } else {
            calls.push_back({name, 1});
        }
    }
    // The summary of the calls of the object import local, or of the image
    // loader local and its protocol, panel calls left out.
    std::string objectCalls() const { return summaryOf({"layer", "pivot", "point", "polygon", "surface", "done"}); }
    std::string imageCalls() const {
        return summaryOf({"begin", "setSize", "sendLine", "protocolDone", "localDone"});
    }
    std::string summaryOf(const std::set<std::string>& names) const {
        std::vector<std::pair<std::string, long>> kept;
        for (const auto& c : calls) {
            if (!names.count(c.first)) continue;
            if (!kept.empty() && kept.back().first == c.first) {
                kept.back().second += c.second;
            } else {
                kept.push_back(c);
            }
        }
        std::string text;
        for (const auto& c : kept) {
            if (!text.empty()) text += ' ';
            text += c.first;
            if (c.second > 1) text += '*' + std::to_string(c.second);
        }
        return text;
    }
    // The failure buffer up to its first zero; all '#' when nothing was written.
    std::string message() const { return std::string(failedBuf, strnlen(failedBuf, sizeof failedBuf)); }
    const FakePanel* panel() const { return panels.empty() ? nullptr : panels.back().get(); }
    const FakeControl* control(const std::string& label) const {
        if (!panel()) return nullptr;
        for (const auto& c : panel()->controls)
            if (c->label == label) return c.get();
        return nullptr;
    }

    // ---- global function and panel services ----
    static void* global(const char* name, int useMode) {
        FakeHost* h = g_fakeHost;
        h->servicesAsked.push_back(name);
        if (useMode != 0) h->misuse.push_back("global use mode not 0");
        if (h->script.panelServices.empty() || h->script.panelServices != name) return nullptr;
        return &h->panelFuncs;
    }
    static LWPanelID create(const char* title, void* reserved) {
        FakeHost* h = g_fakeHost;
        h->call("create");
        if (reserved) h->misuse.push_back("create with a non-null second argument");
        if (h->script.refuseCreate) return nullptr;
        h->panels.push_back(std::make_unique<FakePanel>());
        h->panels.back()->title = title;
        return h->panels.back().get();
    }
    static void destroy(LWPanelID panel) {
        FakeHost* h = g_fakeHost;
        h->call("destroy");
        FakePanel* p = static_cast<FakePanel*>(panel);
        if (p->destroyed) h->misuse.push_back("panel destroyed twice");
        p->destroyed = true;
    }
    static std::vector<std::string> readLines(const char** list) {
        std::vector<std::string> out;
        for (; list && *list; ++list) out.push_back(*list);
        return out;
    }
    static int open(LWPanelID panel, int flags) {
        FakeHost* h = g_fakeHost;
        h->call("open");
        FakePanel* p = static_cast<FakePanel*>(panel);
        p->openFlags = flags;
        // A host may read text lines and items while the panel is up.
        for (const auto& c : p->controls)
            if (c->linePointers && readLines(c->linePointers) != c->lines)
                h->misuse.push_back("lines of " + c->label + " changed before open");
        return h->script.confirm ? 1 : 0;
    }
    static LWControl* addControl(LWPanelID panel, const char* typeName, LWPanControlDesc* desc, const char* label) {
        FakeHost* h = g_fakeHost;
        h->call("addControl");
        if (h->addControlCalls++ == h->script.refuseControlAt) return nullptr;
        FakePanel* p = static_cast<FakePanel*>(panel);
        auto c = std::make_unique<FakeControl>();
        c->typeName = typeName;
        c->label = label ? label : "(null)";
        c->descType = desc->type;
        if (c->typeName == "TextControl") {
            c->linePointers = desc->text.text;
        } else if (c->typeName == "ChoiceControl") {
            c->linePointers = desc->choice.items;
            c->vertical = desc->choice.vertical;
        } else if (c->typeName == "PercentControl") {
            c->rangeMin = desc->range.min;
            c->rangeMax = desc->range.max;
        }
        c->lines = readLines(c->linePointers);
        c->record = {controlGet, controlSet, c.get()};
        p->controls.push_back(std::move(c));
        return &p->controls.back()->record;
    }
    static bool isChoice(const FakeControl* c) { return c->typeName == "ChoiceControl"; }
    static void controlSet(LWControl* control, int what, LWValue* value) {
        FakeHost* h = g_fakeHost;
        h->call("set");
        FakeControl* c = static_cast<FakeControl*>(control->priv_data);
        if (what != CTL_VALUE) h->misuse.push_back("set of something other than the value");
        if (value->type != (isChoice(c) ? LWT_INTEGER : LWT_FLOAT)) h->misuse.push_back("set " + c->label + ": type");
        c->hasValue = true;
        if (isChoice(c)) {
            c->intValue = value->intv.value;
        } else {
            c->floatValue = value->flt.value;
        }
    }
    static void controlGet(LWControl* control, int what, LWValue* value) {
        FakeHost* h = g_fakeHost;
        h->call("get");
        FakeControl* c = static_cast<FakeControl*>(control->priv_data);
        h->gets.push_back(c->label);
        if (what != CTL_VALUE) h->misuse.push_back("get of something other than the value");
        auto answer = h->script.answers.find(c->label);
        if (isChoice(c)) {
            value->intv.type = LWT_INTEGER;
            value->intv.value = answer != h->script.answers.end() ? static_cast<int32_t>(answer->second) : c->intValue;
        } else {
            value->flt.type = LWT_FLOAT;
            value->flt.value = answer != h->script.answers.end() ? answer->second : c->floatValue;
        }
    }

    // ---- object import local ----
    static FakeHost* self(void* data) {
        FakeHost* h = static_cast<FakeHost*>(data);
        if (h != g_fakeHost) g_fakeHost->misuse.push_back("local called with foreign data");
        return h;
    }
    static void objDone(void* data) {
        FakeHost* h = self(data);
        h->call("done");
        h->done = true;
    }
    static void objLayer(void* data, int16_t number, const char* name) {
        FakeHost* h = self(data);
        h->call("layer");
        h->layerNumber = number;
        h->layerName = name;
    }
    static void objPivot(void* data, const LWFVector position) {
        FakeHost* h = self(data);
        h->call("pivot");
        h->pivot = {{position[0], position[1], position[2]}};
    }
    static LWPntID objPoint(void* data, const LWFVector position) {
        FakeHost* h = self(data);
        h->call("point");
        if (static_cast<long>(h->points.size()) == h->script.refusePointAt) return nullptr;
        h->points.push_back({{position[0], position[1], position[2]}});
        return reinterpret_cast<LWPntID>(static_cast<uintptr_t>(h->points.size()));  // index + 1
    }
    static LWPolID objPolygon(void* data, uint32_t type, int32_t flags, int32_t count, const LWPntID* ids) {
        FakeHost* h = self(data);
        h->call("polygon");
        if (type != LWPOLTYPE_FACE || flags != 0 || count != 3) h->misuse.push_back("polygon: type, flags or count");
        if (static_cast<long>(h->polygons.size()) == h->script.refusePolygonAt) return nullptr;
        std::array<long, 3> corners;
        for (int k = 0; k < 3; ++k) {
            long id = static_cast<long>(reinterpret_cast<uintptr_t>(ids[k]));
            if (id < 1 || id > static_cast<long>(h->points.size())) h->misuse.push_back("polygon with an unknown point");
            corners[k] = id - 1;
        }
        h->polygons.push_back(corners);
        h->polygonTags.push_back("");
        return reinterpret_cast<LWPolID>(static_cast<uintptr_t>(h->polygons.size()));
    }
    static void objPolTag(void* data, LWPolID polygon, uint32_t tagType, const char* tag) {
        FakeHost* h = self(data);
        // Folded into the polygon's entry: the summary then reads "polygon*n".
        if (reinterpret_cast<uintptr_t>(polygon) != h->polygons.size() || !h->polygonTags.back().empty())
            h->misuse.push_back("tag for a polygon other than the newest untagged one");
        else if (tagType != LWPTAG_SURF)
            h->misuse.push_back("tag of a type other than SURF");
        else
            h->polygonTags.back() = tag;
    }
    static void objSurface(void* data, const char* base, const char* ref, int32_t chunkSize, const void* chunk,
                           int32_t flags) {
        FakeHost* h = self(data);
        h->call("surface");
        if (chunkSize != 0 || chunk != nullptr || flags != 0) h->misuse.push_back("surface with a chunk");
        h->surfaceBase = base;
        h->surfaceRef = ref;
    }

    // ---- image loader local and protocol ----
    static int bytesPerPixel(int type) {
        switch (type) {
            case LWIMTYP_GREY8: return 1;
            case LWIMTYP_GREYFP: return 4;
            case LWIMTYP_RGBFP: return 12;
            case LWIMTYP_RGBA32: return 4;
            default: return 0;
        }
    }
    static LWImageProtocol* imgBegin(void* priv, int type) {
        FakeHost* h = self(priv);
        h->call("begin");
        h->pixelType = type;
        return h->script.answerProtocol ? &h->protocol : nullptr;
    }
    static void imgDone(void* priv, LWImageProtocol* protocol) {
        FakeHost* h = self(priv);
        h->call("localDone");
        h->finishedProtocol = protocol;
        h->resultAtLocalDone = h->imageLocal.result;
    }
    static void imgSetSize(void* priv, int w, int hgt) {
        FakeHost* h = self(priv);
        h->call("setSize");
        h->width = w;
        h->height = hgt;
    }
    static int imgSendLine(void* priv, int number, const void* pixels) {
        FakeHost* h = self(priv);
        h->call("sendLine");
        const size_t size = static_cast<size_t>(h->width) * bytesPerPixel(h->pixelType);
        const uint8_t* bytes = static_cast<const uint8_t*>(pixels);
        h->lines.push_back({number, std::vector<uint8_t>(bytes, bytes + size)});
        return 0;
    }
    static int imgProtocolDone(void* priv, int error) {
        FakeHost* h = self(priv);
        h->call("protocolDone");
        h->protocolDoneError = error;
        return h->script.protocolResult;
    }
};
