// Our own declarations of the 3D host's plug-in records: what the module calls
// and what the command-line host implements. Written from the host's published
// behaviour only. Member names are the host's own.
//
// Shared by the module (host/) and the command-line host (cli/); declarations
// only, nothing here links the core.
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

// Result codes written to the locals.
enum {
    AFUNC_OK = 0,
    AFUNC_BADVERSION = 1,
};
enum {
    IPSTAT_OK = 0,        // imported
    IPSTAT_NOREC = 1,     // not recognised
    IPSTAT_BADFILE = 2,   // recognised but unreadable
    IPSTAT_ABORT = 3,     // cancelled by the user
    IPSTAT_FAILED = 99,   // failed
};

// ---- Panel services ---------------------------------------------------------

// Value records passed through a control's set and get (second argument 4).
enum {
    LWT_INTEGER = 2,   // LWValInt
    LWT_FLOAT = 3,     // LWValFloat (float and percent controls)
};
typedef struct LWValInt {
    int32_t type;      // LWT_INTEGER
    int32_t value;     // choices: item index from 0
} LWValInt;
typedef struct LWValFloat {
    int32_t type;      // LWT_FLOAT
    double value;      // percent controls hold 0..100
} LWValFloat;
typedef union LWValue {
    int32_t type;
    LWValInt intv;
    LWValFloat flt;
} LWValue;

// Control descriptors, chosen by the control type name given to addControl.
enum {
    LWT_FLOAT_CONTROL = 3,     // "FloatControl"
    LWT_CHOICE = 9,            // "ChoiceControl"
    LWT_TEXT = 12,             // "TextControl"
    LWT_RANGE = 15,            // "PercentControl"
};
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
    int32_t min;               // 0
    int32_t max;               // 100
} LWRangeDesc;
typedef union LWPanControlDesc {
    int32_t type;
    LWChoiceDesc choice;
    LWTextDesc text;
    LWNumberDesc number;
    LWRangeDesc range;
} LWPanControlDesc;

typedef struct LWControl LWControl;
struct LWControl {
    void (*get)(LWControl* control, int what, LWValue* value);  // what = 4: the value
    void (*set)(LWControl* control, int what, LWValue* value);
    void* priv_data;
};
enum { CTL_VALUE = 4 };

typedef void* LWPanelID;
typedef struct LWPanelFuncs {
    LWPanelID (*create)(const char* title, void* reserved);
    void (*destroy)(LWPanelID panel);
    int (*open)(LWPanelID panel, int flags);  // non-zero: confirmed
    LWControl* (*addControl)(LWPanelID panel, const char* typeName, LWPanControlDesc* desc,
                             const char* label);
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
};

typedef struct LWObjectImport {
    int32_t result;            // written by the module
    const char* filename;
    char* failedBuf;           // message buffer, failedLen bytes
    int32_t failedLen;
    void* data;                // first argument of every call below
    void (*done)(void* data);
    void (*layer)(void* data, int16_t layerNumber, const char* name);
    void (*pivot)(void* data, const LWFVector position);
    LWPntID (*point)(void* data, const LWFVector position);
    LWPolID (*polygon)(void* data, uint32_t type, int32_t flags, int32_t numPoints, const LWPntID* points);
    void (*polTag)(void* data, LWPolID polygon, uint32_t tagType, const char* tag);
    void (*surface)(void* data, const char* base, const char* ref, int32_t chunkSize,
                    const void* surfChunk, int32_t flags);
} LWObjectImport;

// ---- Image import ---------------------------------------------------------------

enum {
    LWIMTYP_GREY8 = 1,
    LWIMTYP_GREYFP = 3,
    LWIMTYP_RGBFP = 4,
    LWIMTYP_RGBA32 = 5,
};

typedef struct LWImageProtocol {
    void* priv_data;
    void (*setSize)(void* priv_data, int width, int height);
    int (*sendLine)(void* priv_data, int lineNumber, const void* pixels);
    int (*done)(void* priv_data, int error);  // the import's result
} LWImageProtocol;

typedef struct LWImageLoaderLocal {
    void* priv_data;
    int32_t result;
    const char* filename;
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
static_assert(sizeof(void*) == 8, "the host's records are laid out for 64-bit builds");
static_assert(offsetof(ModuleDescriptor, sysSync) == 0, "descriptor layout");
static_assert(offsetof(ModuleDescriptor, sysVersion) == 4, "descriptor layout");
static_assert(offsetof(ModuleDescriptor, sysMachine) == 8, "descriptor layout");
static_assert(offsetof(ModuleDescriptor, startup) == 16, "descriptor layout");
static_assert(offsetof(ModuleDescriptor, shutdown) == 24, "descriptor layout");
static_assert(offsetof(ModuleDescriptor, serverDefs) == 32, "descriptor layout");
static_assert(sizeof(ModuleDescriptor) == 40, "descriptor layout");
static_assert(offsetof(ServerRecord, className) == 0, "server record layout");
static_assert(offsetof(ServerRecord, name) == 8, "server record layout");
static_assert(offsetof(ServerRecord, activate) == 16, "server record layout");
static_assert(offsetof(ServerRecord, tagInfo) == 24, "server record layout");
static_assert(sizeof(ServerRecord) == 32, "server record layout");
