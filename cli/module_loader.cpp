// Module loading for the command-line host: descriptor checks, server lookup,
// start and stop. See module_loader.h.
#include "module_loader.h"

#include <cstdio>
#include <cstring>

#include "platform.h"

namespace {

std::string hexCode(uint32_t value) {
    // "0x", at most eight digits and the end byte take 11 of these 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Stops at the first code that differs, so reason names one mismatch even when several codes are
// wrong.
int descriptorCodesFit(const ModuleDescriptor& descriptor, std::string* reason) {
    if (descriptor.sysSync != MOD_SYSSYNC) {
        *reason = "its descriptor's synchronisation code is " + hexCode(descriptor.sysSync) + ", not " +
                  hexCode(MOD_SYSSYNC);
        return 0;
    }
    if (descriptor.sysVersion != MOD_SYSVER) {
        *reason = "its descriptor's interface version is " + std::to_string(descriptor.sysVersion) + ", not " +
                  std::to_string(MOD_SYSVER);
        return 0;
    }
    if (descriptor.sysMachine != MOD_MACHINE) {
        *reason = "its descriptor's machine code is " + hexCode(descriptor.sysMachine) + ", not " +
                  hexCode(MOD_MACHINE);
        return 0;
    }
    return 1;
}

}  // namespace

// Only a module that passes every check is handed over in *module. Each refusal after loading
// closes the library here, and the caller then holds a cleared module.
int initHostModule(const std::string& path, HostModule* module, std::string* reason) {
    *module = HostModule{nullptr, nullptr, nullptr, 0};
    std::string why;
    void* library = openLibrary(path, &why);
    if (!library) {
        *reason = "cannot be loaded: " + why;
        return 0;
    }
    const ModuleDescriptor* descriptor = static_cast<const ModuleDescriptor*>(librarySymbol(library, "_mod_descrip"));
    if (!descriptor) {
        *reason = "it exports no module descriptor _mod_descrip";
        closeLibrary(library);
        return 0;
    }
    if (!descriptorCodesFit(*descriptor, reason)) {
        closeLibrary(library);
        return 0;
    }
    module->library = library;
    module->descriptor = descriptor;
    return 1;
}

ActivateFunc* findHostServer(const HostModule& module, const char* className, const char* name,
                             std::string* reason) {
    // The first record matching class and name decides. One without an activation ends the search
    // as if the server were missing, and records without a name are passed over.
    const ServerRecord* server = module.descriptor->serverDefs;
    for (int i = 0; server && i < MODULE_SERVER_LIMIT && server[i].className; ++i) {
        if (std::strcmp(server[i].className, className) != 0) continue;
        if (!server[i].name || std::strcmp(server[i].name, name) != 0) continue;
        if (!server[i].activate) break;
        return server[i].activate;
    }
    *reason = std::string("it has no ") + className + " server named \"" + name + "\"";
    return nullptr;
}

void startHostModule(HostModule* module) {
    // started is set even without a start function, so a stop function still runs later, with a
    // null serverData.
    if (module->descriptor->startup) module->serverData = module->descriptor->startup();
    module->started = 1;
}

void releaseHostModule(HostModule* module) {
    // The stop function is the library's own code, so it must run before the library is closed.
    // Testing started first also keeps a null descriptor from being read, and clearing the record
    // keeps a second release from stopping the module again.
    if (module->started && module->descriptor->shutdown) module->descriptor->shutdown(module->serverData);
    module->started = 0;
    closeLibrary(module->library);
    *module = HostModule{nullptr, nullptr, nullptr, 0};
}
