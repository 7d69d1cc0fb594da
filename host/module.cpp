// Module registration: the descriptor the host reads and the server table.
//
// `_mod_descrip` is the module's only export (hidden visibility everywhere
// else, plus a linker version script on Linux). Both servers carry the name
// "Terravane"; the host tells them apart by class.
#include "activations.h"

#if defined(_WIN32)
#define TERRAVANE_EXPORT __declspec(dllexport)
#else
#define TERRAVANE_EXPORT __attribute__((visibility("default")))
#endif

void* moduleStartup(void) { return reinterpret_cast<void*>(static_cast<uintptr_t>(4)); }

void moduleShutdown(void*) {}

static const ServerRecord SERVER_TABLE[3] = {
    {"ObjectLoader", "Terravane", objectImportActivate, nullptr},
    {"ImageLoader", "Terravane", imageImportActivate, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

extern "C" TERRAVANE_EXPORT const ModuleDescriptor _mod_descrip = {
    MOD_SYSSYNC, MOD_SYSVER, MOD_MACHINE, 0, moduleStartup, moduleShutdown, SERVER_TABLE,
};
