// The host's side of an import, written once: the records a module is handed
// (object import local, image loader local and protocol, panel services,
// controls, progress monitor), laid out as the host lays them out, the rules
// the host holds a module to, and the recording of everything the module did.
// The command-line host, the tests' scripted host and the activation fuzzer
// all play the host through this; each adds only what is its own (flags and
// file writers, scripts, answers drawn from the fuzzer's bytes).
//
// Rules: whatever breaks one is refused (the host answers none, or an error)
// and written to `faults`, and nothing the module passes is trusted to index
// memory. A polygon must be a FACE of three points this import created, with
// flags 0; a tag must name a polygon of this import; an image line must lie
// inside the size set before it; a value record handed to a control's set
// must be of the control's type. A control's get writes the whole 40-byte
// value record, as a host that copies unions does. The UV map: at most one
// vmap (TXUV, dimension 2, a name), before the first point; once it is
// given, every point is followed at once by one vmapVal for that point, with
// two finite values within [0, 1] (the values checked when the import ends). A surface's chunk must be a whole number
// of sub-chunks whose lengths add up to its size exactly; a smoothing angle
// (SMAN) must be one finite float. Every member the module
// has no business calling (parent, lFlags, vmapPDV and the
// members after the last one declared, the panel's handle, draw, close, get,
// set and nextControl, a control's draw, the protocol's setParam and setMap)
// records a fault when called. After a step of the monitor answered "abort",
// the only calls allowed are the protocol's done, the local's done and the
// monitor's done. checkObjectImport/checkImageImport add what only the whole
// picture shows (success without done, a message past its buffer, a monitor
// left without done).
//
// The panel services take no context, so one HostModel is current at a time:
// the newest one constructed (the module runs one activation at a time too).
#pragma once

#include <array>
#include <csignal>
#include <initializer_list>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bulk_allocator.h"
#include "hostabi/generations.h"
#include "hostabi/lwhost.h"

enum HostControlKind {
    CONTROL_TEXT,
    CONTROL_FLOAT,
    CONTROL_PERCENT,
    CONTROL_CHOICE,   // "ChoiceControl" and "PopupControl": an item of a list
};

struct HostControl {
    LWControl record;                // handed to the module; priv_data points back here
    HostControlKind kind;
    std::string typeName;            // "ChoiceControl", "TextControl", ...
    std::string label;
    int32_t descType;
    std::vector<std::string> lines;  // text lines or choice items, copied when added
    const char** linePointers;       // as handed over; must not change before open
    int32_t vertical;                // choices; popups: the width (the same bytes)
    int32_t rangeWidth, rangeMin, rangeMax;  // percent controls
    int hasValue;                    // the module set a value
    double setNumber;                // the last value the module set (float and percent controls)
    int32_t setItem;                 // the last item the module set (choices)
    double number;                   // float and percent controls: the value now (the user may type one)
    int32_t item;                    // choices: the item now
    int readBack;                    // the module read the value after open
};

struct HostPanel {
    std::string title;
    std::vector<std::unique_ptr<HostControl>> controls;
    int openFlags;                   // -1 until opened
    int destroyed;
};

struct HostModel;

// How the host answers. Every field has the answer a plain host gives.
struct HostScript {
    std::string panelServices = NEWEST_HOST_GENERATION.panelServices;  // offered under this name only; "" offers none
    bool refuseCreate = false;
    int refuseControlAt = -1;        // index of the addControl call answered with nullptr
    bool confirm = true;             // open's answer: OK or Cancel
    std::map<std::string, double> answers;  // typed at open, by label (choices: the item)
    // Called when a panel opens, after `answers`: the user at the panel.
    // Answers 1 for OK, 0 for Cancel.
    int (*atOpen)(HostModel* host, HostPanel* panel) = nullptr;
    void* panelUser = nullptr;       // the caller's own, for atOpen
    long refusePointAt = -1;         // index of the point call answered with nullptr
    long refusePolygonAt = -1;
    bool answerProtocol = true;      // begin answers a protocol
    int protocolResult = IPSTAT_OK;  // the protocol's done answers this after a faultless image
    bool offerMonitor = false;       // the locals carry a monitor
    long abortAtStep = 0;            // the monitor's advancing step call (from 1) that answers "abort"; 0 none
    volatile std::sig_atomic_t* abortFlag = nullptr;  // a step answers "abort" while this is set
    // Called after each call of the monitor (the command-line host's bar).
    void (*atMonitor)(HostModel* host) = nullptr;
    void* monitorUser = nullptr;     // the caller's own, for atMonitor
};


struct HostMonitorRecord {
    int initCalls;
    uint32_t total;                  // as given to init
    long stepCalls;
    long advancingCalls;             // step calls of more than 0 steps (the others only ask whether to stop)
    uint64_t steps;                  // increments added up
    int doneCalls;
    long abortedAtStep;              // the advancing step call that answered "abort", 0 none
};

// One call of the module's, for the order of calls: consecutive repeats are
// folded into one entry with a count.
enum HostCall {
    CALL_CREATE, CALL_DESTROY, CALL_OPEN, CALL_ADD_CONTROL, CALL_SET, CALL_GET,
    CALL_LAYER, CALL_PIVOT, CALL_VMAP, CALL_POINT, CALL_VMAP_VAL, CALL_POLYGON, CALL_SURFACE, CALL_DONE,
    CALL_BEGIN, CALL_SET_SIZE, CALL_SEND_LINE, CALL_PROTOCOL_DONE, CALL_LOCAL_DONE,
    CALL_MONITOR_INIT, CALL_MONITOR_STEP, CALL_MONITOR_DONE,
    CALL_KIND_COUNT,
};
const char* hostCallName(HostCall call);

enum { HOST_LATER_MEMBERS = 8 };  // members past the end of each local, all forbidden

// A host record followed directly by members of later host generations.
template <typename Record>
struct WithLaterMembers {
    Record record;
    void (*later[HOST_LATER_MEMBERS])(void*);
};

// What an object import hands over, as the model keeps it.
using HostPoints = std::vector<std::array<float, 3>, BulkAllocator<std::array<float, 3>>>;
using HostPolygons = std::vector<std::array<uint32_t, 3>, BulkAllocator<std::array<uint32_t, 3>>>;
using HostUvs = std::vector<std::array<float, 2>, BulkAllocator<std::array<float, 2>>>;

// One sub-chunk of a surface, as the module handed it over.
struct HostSurfaceChunk {
    std::string id;              // four characters
    std::vector<uint8_t> data;   // big-endian, as stored; the pad byte left out
};

struct HostModel {
    HostScript script;
    std::vector<std::string> faults;  // rules the module broke, in order

    std::vector<std::pair<HostCall, long>> calls;
    std::vector<std::string> servicesAsked;
    std::vector<std::string> refusedServices;  // asked for and not offered

    // Panels.
    LWPanelFuncs panelFuncs;
    std::vector<std::unique_ptr<HostPanel>> panels;
    std::vector<std::string> gets;   // labels in the order the module read them
    int addControlCalls = 0;

    // Object import. The local is followed by members of later generations.
    WithLaterMembers<LWObjectImport> objectRecord;
    LWObjectImport& objectLocal = objectRecord.record;
    std::vector<char> failedBuf;     // offeredFailedLen bytes for the module, then a canary
    int32_t offeredFailedLen = 0;
    int32_t layerNumber = -1;
    const char* layerName = "unset";
    int layerCalls = 0, pivotCalls = 0, surfaceCalls = 0, doneCalls = 0;
    std::array<float, 3> pivot = {{-1, -1, -1}};
    HostPoints points;      // as received: left-handed, y up
    HostPolygons polygons;  // point indices, corners as received
    std::vector<int32_t, BulkAllocator<int32_t>> polygonTag;  // index into tagNames per polygon, -1 until tagged
    std::vector<std::string> tagNames;  // distinct surface tag names, first seen first
    std::string surfaceBase, surfaceRef;
    std::vector<HostSurfaceChunk> surfaceChunks;  // of the last surface, in order
    // The UV map: given once (vmapCalls), then one value per point.
    int vmapCalls = 0;
    uint32_t vmapType = 0;
    int32_t vmapDimension = 0;
    std::string vmapName;
    HostUvs uvs;            // u, v per point, in point order; empty without a UV map

    // Image import. The local and the protocol are followed by later members.
    WithLaterMembers<LWImageLoaderLocal> imageRecord;
    LWImageLoaderLocal& imageLocal = imageRecord.record;
    WithLaterMembers<LWImageProtocol> protocolRecord;
    LWImageProtocol& protocol = protocolRecord.record;
    int begun = 0;
    int pixelType = -1;
    int sized = 0;
    int width = -1, height = -1;
    std::vector<uint8_t> pixels;     // height rows of width pixels; row 0 is line 0, the top
    std::vector<uint8_t> lineSeen;   // 1 per line once sent
    std::vector<int> lineOrder;      // line numbers as they arrived
    int protocolDoneCalls = 0, localDoneCalls = 0;
    int protocolDoneError = -1;
    int doneResult = -1;             // what the protocol's done answered
    int resultAtLocalDone = -1;
    LWImageProtocol* finishedProtocol = nullptr;

    // Progress.
    LWMonitor monitor;
    HostMonitorRecord monitored = {};

    HostModel();
    ~HostModel();
    HostModel(const HostModel&) = delete;
    HostModel& operator=(const HostModel&) = delete;

    // The host's global function: the panel services under the script's name.
    static void* global(const char* serviceName, int useMode);

    // A failure buffer of `length` bytes filled with `fill` (the default is
    // 128 bytes of '#'), followed by a canary the module must leave alone.
    void offerFailureBuffer(int32_t length, char fill);
    // The failure buffer up to its first zero (all of it when it has none).
    std::string message() const;

    // Runs an activation with this host's records and adds the checks only the
    // whole import shows. Answers what the activation answered. Call
    // objectLocal/imageLocal filename first; offerMonitor before, too.
    int runObjectImport(ActivateFunc* activate, int version);
    int runImageImport(ActivateFunc* activate, int version);
    void checkObjectImport(int activation);
    void checkImageImport();

    // The folded calls of the given kinds, as "point*4 polygon*2 done".
    std::string summaryOf(std::initializer_list<HostCall> kinds) const;
    std::string objectCalls() const;  // layer, pivot, vmap, point, polygon, surface, done
    std::string imageCalls() const;   // begin, setSize, sendLine, protocolDone, localDone
    std::string monitorCalls() const;  // init, step, done
    // The last surface's smoothing angle in radians; -1 when it has none.
    double smoothingAngle() const;
    long callCount(HostCall kind) const { return callCounts[kind]; }

    // The newest panel; a control of it by label; a control of any panel by
    // label (the last made).
    const HostPanel* panel() const;
    const HostControl* control(const std::string& label) const;
    const HostControl* anyControl(const std::string& label) const;
    // The bytes of a line as last sent; empty when never sent.
    std::vector<uint8_t> lineBytes(int number) const;
    // Bytes of one pixel of a host pixel type, 0 for a type the host does not know.
    static size_t pixelBytes(int pixelType);

    // Used by the records' functions.
    void call(HostCall kind);
    void fault(const std::string& what);

    long callCounts[CALL_KIND_COUNT] = {};
    int aborted = 0;                 // a step answered "abort"
};

// The current host, or nullptr.
HostModel* currentHostModel();
