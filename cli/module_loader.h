// Loading a module the way the 3D host does: the library, its exported
// descriptor `_mod_descrip`, the descriptor's codes, one server from its
// table, and the start and stop functions around the activations.
//
// A module is refused when it cannot be loaded, exports no descriptor, carries
// other codes than the host's, or lacks the server asked for. The server table
// is read up to its all-zero record, at most MODULE_SERVER_LIMIT records.
#pragma once

#include <string>

#include "hostabi/lwhost.h"

enum { MODULE_SERVER_LIMIT = 256 };  // a table without its end record stops here

struct HostModule {
    void* library;                       // nullptr until loaded
    const ModuleDescriptor* descriptor;  // the module's `_mod_descrip`
    void* serverData;                    // what the start function answered
    int started;                         // 1 between start and stop
};

// Loads the module at path and checks its descriptor. On 0, reason says why
// and nothing stays loaded.
int initHostModule(const std::string& path, HostModule* module, std::string* reason);

// The activation of the server with this class and name, or nullptr with a
// reason.
ActivateFunc* findHostServer(const HostModule& module, const char* className, const char* name,
                             std::string* reason);

// Calls the start function (when the module has one); the stop function and
// the unloading follow in releaseHostModule, which accepts a half-opened module.
void startHostModule(HostModule* module);
void releaseHostModule(HostModule* module);
