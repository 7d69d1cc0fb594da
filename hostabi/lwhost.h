// The 3D host's plug-in records, declared in our own words, member for member
// as the host lays them out in memory (64-bit builds: int 4 bytes, pointers
// 8, natural alignment; Windows x64 and Linux x86-64 agree). The host fills
// and reads these bytes itself, so every member up to the last one we know
// is declared, including the many the module never calls: a record that
// leaves one out shifts every member after it, and the module then calls the
// wrong function with the wrong data inside the user's application.
//
// This is the contract between the module (host/) and every host that plays
// the host's part (hostmodel/, which cli/, the tests and the fuzzer play);
// it belongs to neither. Newer host generations append members after the
// last one declared here; nothing declared here ever moves. The
// static_asserts at the end pin every offset and size, in every build that
// includes this file.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// ---- Activation and global function ---------------------------------------

// The host's service lookup: (service name, use mode 0) -> service record, or
// nullptr when the host lacks it.
typedef void* GlobalFunc(const char* serviceName, int useMode);

// Activation: 0 = handled (outcome in the local's result), 1 = version not
// supported.
typedef int ActivateFunc(int version, GlobalFunc* global, void* local, void* serverData);

enum {
    AFUNC_OK = 0,
    AFUNC_BADVERSION = 1,
};
// Result codes written to the locals.
enum {
    IPSTAT_OK = 0,        // imported
    IPSTAT_NOREC = 1,     // not recognised
    IPSTAT_BADFILE = 2,   // recognised but unreadable
    IPSTAT_ABORT = 3,     // cancelled or aborted by the user
    IPSTAT_FAILED = 99,   // failed
};

// ---- Progress monitor -------------------------------------------------------

// May be absent (a null pointer in the local): then nothing is called.
typedef struct LWMonitor {
    void* data;                                    // first argument of the three calls
    void (*init)(void* data, uint32_t total);      // a task of total steps begins
    int (*step)(void* data, uint32_t increment);   // 1: the user asked to abort
    void (*done)(void* data);                      // the task ended, possibly early
} LWMonitor;

// ---- Panel services -----------------------------------------------------------

// Value records passed through a control's get and set (tag CTL_VALUE). The
// host writes the member of the control's type into whatever record it is
// given, and may copy the whole union: always pass a whole LWValue.
enum {
    LWT_INTEGER = 2,   // value records of choice controls
    LWT_FLOAT = 3,     // value records of float and percent controls
    LWT_CHOICE = 9,    // "ChoiceControl" descriptors
    LWT_TEXT = 12,     // "TextControl" descriptors
    LWT_RANGE = 15,    // "PercentControl" descriptors
};
typedef struct LWValString {
    int32_t type;
    char* buf;
    int32_t bufLen;
} LWValString;
typedef struct LWValInt {
    int32_t type;      // LWT_INTEGER
    int32_t value;     // choices: item index from 0
    int32_t defVal;
} LWValInt;
typedef struct LWValFloat {
    int32_t type;      // LWT_FLOAT
    double value;      // percent controls hold 0..100
    double defVal;
} LWValFloat;
typedef struct LWValIVector {
    int32_t type;
    int32_t val[3];
    int32_t defVal;
} LWValIVector;
typedef struct LWValFVector {
    int32_t type;
    double val[3];
    double defVal;
} LWValFVector;
typedef struct LWValPointer {
    int32_t type;
    void* ptr;
} LWValPointer;
typedef union LWValue {
    int32_t type;
    LWValString str;
    LWValInt intv;
    LWValFloat flt;
    LWValIVector ivec;
    LWValFVector fvec;
    LWValPointer ptr;
} LWValue;

// Control descriptors, chosen by the control type name given to addControl.
// Only the members our controls use are named; the rest of the host's union
// (strings, areas, pop-ups, list boxes, trees) is held by `reserved`, so a
// host that copies the whole union reads no further than our variable.
enum { LWT_FLOAT_CONTROL = LWT_FLOAT };  // "FloatControl": the type alone
typedef struct LWChoiceDesc {
    int32_t type;              // LWT_CHOICE
    const char** items;        // nullptr-terminated
    int32_t vertical;          // 1
} LWChoiceDesc;
typedef struct LWTextDesc {
    int32_t type;              // LWT_TEXT
    const char** text;         // nullptr-terminated lines
} LWTextDesc;
typedef struct LWNumberDesc {
    int32_t type;              // LWT_FLOAT_CONTROL
} LWNumberDesc;
typedef struct LWRangeDesc {
    int32_t type;              // LWT_RANGE
    int32_t width;             // 0: the host's own width
    int32_t min;               // 0
    int32_t max;               // 100
} LWRangeDesc;
typedef union LWPanControlDesc {
    int32_t type;
    LWChoiceDesc choice;
    LWTextDesc text;
    LWNumberDesc number;
    LWRangeDesc range;
    void* reserved[6];
} LWPanControlDesc;

typedef struct LWControl LWControl;
struct LWControl {
    void (*draw)(LWControl* control, int mode);
    void (*get)(LWControl* control, int tag, LWValue* value);  // tag CTL_VALUE: the value
    void (*set)(LWControl* control, int tag, LWValue* value);
    void* priv_data;
};
enum { CTL_VALUE = 4 };

typedef void* LWPanelID;
typedef struct LWPanelFuncs {
    LWPanelID (*create)(const char* title, void* reserved);
    void (*destroy)(LWPanelID panel);
    int (*open)(LWPanelID panel, int flags);  // non-zero: confirmed
    int (*handle)(LWPanelID panel, int flags);
    void (*draw)(LWPanelID panel, int mode);
    void (*close)(LWPanelID panel);
    void (*get)(LWPanelID panel, int tag, void* value);
    void (*set)(LWPanelID panel, int tag, void* value);
    LWControl* (*addControl)(LWPanelID panel, const char* typeName, LWPanControlDesc* desc,
                             const char* label);
    LWControl* (*nextControl)(LWPanelID panel, LWControl* control);
    void* drawFuncs;
    void* user_data;
    GlobalFunc* globalFun;
} LWPanelFuncs;
enum { PANF_BLOCKING = 1, PANF_CANCEL = 2 };  // open(panel, PANF_BLOCKING | PANF_CANCEL)

// ---- Object import ------------------------------------------------------------

typedef void* LWPntID;
typedef void* LWPolID;
typedef float LWFVector[3];

// Four-character codes, first letter in the most significant byte.
enum : uint32_t {
    LWPOLTYPE_FACE = 0x46414345u,  // 'FACE'
    LWPTAG_SURF = 0x53555246u,     // 'SURF'
    LWVMAP_TXUV = 0x54585556u,     // 'TXUV': texture coordinates, two values a point
};

// A surface's sub-chunks travel as the host's own object files store them:
// a four-character ID, a 2-byte big-endian length of the data, the data
// (big-endian), padded to an even length; the pad byte is not counted.
enum : uint32_t {
    LWSURF_SMAN = 0x534D414Eu,  // 'SMAN': the smoothing angle, one float in radians
};

typedef struct LWObjectImport {
    int32_t result;            // written by the module
    const char* filename;
    LWMonitor* monitor;        // may be null
    char* failedBuf;           // message buffer, failedLen bytes
    int32_t failedLen;
    void* data;                // first argument of every call below
    void (*done)(void* data);
    void (*layer)(void* data, int32_t layerNumber, const char* name);
    void (*pivot)(void* data, const LWFVector position);
    void (*parent)(void* data, int32_t layerNumber);
    void (*lFlags)(void* data, int32_t flags);
    LWPntID (*point)(void* data, const LWFVector position);
    void (*vmap)(void* data, uint32_t type, int32_t dimension, const char* name);
    void (*vmapVal)(void* data, LWPntID point, const float* values);
    LWPolID (*polygon)(void* data, uint32_t type, int32_t flags, int32_t numPoints, const LWPntID* points);
    void (*polTag)(void* data, LWPolID polygon, uint32_t tagType, const char* tag);
    // The trailing flags argument is not the host's: an extra integer
    // argument is harmless on both calling conventions, and the module has
    // always passed 0 there.
    void (*surface)(void* data, const char* base, const char* ref, int32_t chunkSize,
                    const void* surfChunk, int32_t flags);
    void (*vmapPDV)(void* data, LWPntID point, LWPolID polygon, const float* values);
} LWObjectImport;

// ---- Image import ---------------------------------------------------------------

enum {
    LWIMTYP_GREY8 = 1,
    LWIMTYP_GREYFP = 3,
    LWIMTYP_RGBFP = 4,
    LWIMTYP_RGBA32 = 5,
};

typedef struct LWImageProtocol {
    int32_t type;              // the pixel type
    void* priv_data;           // first argument of the calls below
    int (*done)(void* priv_data, int error);  // the import's result
    void (*setSize)(void* priv_data, int width, int height);
    int (*setParam)(void* priv_data, int parameter, const char* value);
    int (*sendLine)(void* priv_data, int lineNumber, const void* pixels);
    void (*setMap)(void* priv_data, int index, const unsigned char rgb[3]);
} LWImageProtocol;

typedef struct LWImageLoaderLocal {
    void* priv_data;           // first argument of begin and done
    int32_t result;
    const char* filename;
    LWMonitor* monitor;        // may be null
    LWImageProtocol* (*begin)(void* priv_data, int pixelType);
    void (*done)(void* priv_data, LWImageProtocol* protocol);
} LWImageLoaderLocal;

// ---- Module descriptor and server table -------------------------------------

typedef struct ServerRecord {
    const char* className;
    const char* name;
    ActivateFunc* activate;
    const void* tagInfo;       // none in every record
} ServerRecord;

typedef struct ModuleDescriptor {
    uint32_t sysSync;          // MOD_SYSSYNC
    uint32_t sysVersion;       // MOD_SYSVER
    uint32_t sysMachine;       // MOD_MACHINE
    uint32_t padding;
    void* (*startup)(void);
    void (*shutdown)(void* serverData);
    const ServerRecord* serverDefs;
} ModuleDescriptor;

enum : uint32_t {
    MOD_SYSSYNC = 0x04121994u,
    MOD_SYSVER = 3u,
    MOD_MACHINE = 0x300u,
};

}  // extern "C"

// The host reads these records byte for byte: keep the 64-bit layout.
#define LWHOST_AT(record, member, offset) \
    static_assert(offsetof(record, member) == (offset), #record "." #member " must sit at byte " #offset)
#define LWHOST_SIZE(record, size) static_assert(sizeof(record) == (size), #record " must be " #size " bytes")

static_assert(sizeof(void*) == 8, "the host's records are laid out for 64-bit builds");
static_assert(sizeof(int) == 4, "the host's records are laid out for 4-byte ints");

LWHOST_AT(ModuleDescriptor, sysSync, 0);
LWHOST_AT(ModuleDescriptor, sysVersion, 4);
LWHOST_AT(ModuleDescriptor, sysMachine, 8);
LWHOST_AT(ModuleDescriptor, startup, 16);
LWHOST_AT(ModuleDescriptor, shutdown, 24);
LWHOST_AT(ModuleDescriptor, serverDefs, 32);
LWHOST_SIZE(ModuleDescriptor, 40);
LWHOST_AT(ServerRecord, className, 0);
LWHOST_AT(ServerRecord, name, 8);
LWHOST_AT(ServerRecord, activate, 16);
LWHOST_AT(ServerRecord, tagInfo, 24);
LWHOST_SIZE(ServerRecord, 32);

LWHOST_AT(LWMonitor, data, 0);
LWHOST_AT(LWMonitor, init, 8);
LWHOST_AT(LWMonitor, step, 16);
LWHOST_AT(LWMonitor, done, 24);
LWHOST_SIZE(LWMonitor, 32);

LWHOST_AT(LWObjectImport, result, 0);
LWHOST_AT(LWObjectImport, filename, 8);
LWHOST_AT(LWObjectImport, monitor, 16);
LWHOST_AT(LWObjectImport, failedBuf, 24);
LWHOST_AT(LWObjectImport, failedLen, 32);
LWHOST_AT(LWObjectImport, data, 40);
LWHOST_AT(LWObjectImport, done, 48);
LWHOST_AT(LWObjectImport, layer, 56);
LWHOST_AT(LWObjectImport, pivot, 64);
LWHOST_AT(LWObjectImport, parent, 72);
LWHOST_AT(LWObjectImport, lFlags, 80);
LWHOST_AT(LWObjectImport, point, 88);
LWHOST_AT(LWObjectImport, vmap, 96);
LWHOST_AT(LWObjectImport, vmapVal, 104);
LWHOST_AT(LWObjectImport, polygon, 112);
LWHOST_AT(LWObjectImport, polTag, 120);
LWHOST_AT(LWObjectImport, surface, 128);
LWHOST_AT(LWObjectImport, vmapPDV, 136);
LWHOST_SIZE(LWObjectImport, 144);

LWHOST_AT(LWImageLoaderLocal, priv_data, 0);
LWHOST_AT(LWImageLoaderLocal, result, 8);
LWHOST_AT(LWImageLoaderLocal, filename, 16);
LWHOST_AT(LWImageLoaderLocal, monitor, 24);
LWHOST_AT(LWImageLoaderLocal, begin, 32);
LWHOST_AT(LWImageLoaderLocal, done, 40);
LWHOST_SIZE(LWImageLoaderLocal, 48);

LWHOST_AT(LWImageProtocol, type, 0);
LWHOST_AT(LWImageProtocol, priv_data, 8);
LWHOST_AT(LWImageProtocol, done, 16);
LWHOST_AT(LWImageProtocol, setSize, 24);
LWHOST_AT(LWImageProtocol, setParam, 32);
LWHOST_AT(LWImageProtocol, sendLine, 40);
LWHOST_AT(LWImageProtocol, setMap, 48);
LWHOST_SIZE(LWImageProtocol, 56);

LWHOST_AT(LWPanelFuncs, create, 0);
LWHOST_AT(LWPanelFuncs, destroy, 8);
LWHOST_AT(LWPanelFuncs, open, 16);
LWHOST_AT(LWPanelFuncs, handle, 24);
LWHOST_AT(LWPanelFuncs, draw, 32);
LWHOST_AT(LWPanelFuncs, close, 40);
LWHOST_AT(LWPanelFuncs, get, 48);
LWHOST_AT(LWPanelFuncs, set, 56);
LWHOST_AT(LWPanelFuncs, addControl, 64);
LWHOST_AT(LWPanelFuncs, nextControl, 72);
LWHOST_AT(LWPanelFuncs, drawFuncs, 80);
LWHOST_AT(LWPanelFuncs, user_data, 88);
LWHOST_AT(LWPanelFuncs, globalFun, 96);
LWHOST_SIZE(LWPanelFuncs, 104);

LWHOST_AT(LWControl, draw, 0);
LWHOST_AT(LWControl, get, 8);
LWHOST_AT(LWControl, set, 16);
LWHOST_AT(LWControl, priv_data, 24);
LWHOST_SIZE(LWControl, 32);

LWHOST_AT(LWValString, buf, 8);
LWHOST_AT(LWValString, bufLen, 16);
LWHOST_AT(LWValInt, value, 4);
LWHOST_AT(LWValInt, defVal, 8);
LWHOST_AT(LWValFloat, value, 8);
LWHOST_AT(LWValFloat, defVal, 16);
LWHOST_AT(LWValIVector, val, 4);
LWHOST_AT(LWValIVector, defVal, 16);
LWHOST_AT(LWValFVector, val, 8);
LWHOST_AT(LWValFVector, defVal, 32);
LWHOST_AT(LWValPointer, ptr, 8);
LWHOST_SIZE(LWValue, 40);
static_assert(alignof(LWValue) == 8, "LWValue is 8-aligned");

LWHOST_AT(LWChoiceDesc, items, 8);
LWHOST_AT(LWChoiceDesc, vertical, 16);
LWHOST_AT(LWTextDesc, text, 8);
LWHOST_AT(LWRangeDesc, width, 4);
LWHOST_AT(LWRangeDesc, min, 8);
LWHOST_AT(LWRangeDesc, max, 12);
LWHOST_SIZE(LWPanControlDesc, 48);

// The codes typed as the host spells them, letter by letter.
#define LWHOST_CODE(code, a, b, c, d) \
    static_assert((code) == ((uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | uint32_t(d)), \
                  #code " must read " #a #b #c #d)
LWHOST_CODE(LWPOLTYPE_FACE, 'F', 'A', 'C', 'E');
LWHOST_CODE(LWPTAG_SURF, 'S', 'U', 'R', 'F');
LWHOST_CODE(LWVMAP_TXUV, 'T', 'X', 'U', 'V');
LWHOST_CODE(LWSURF_SMAN, 'S', 'M', 'A', 'N');

#undef LWHOST_AT
#undef LWHOST_SIZE
#undef LWHOST_CODE
