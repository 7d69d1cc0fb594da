// The module's two servers, as the host calls them.
#pragma once

#include "../hostabi/lwhost.h"

extern "C" {
int objectImportActivate(int version, GlobalFunc* global, void* local, void* serverData);
int imageImportActivate(int version, GlobalFunc* global, void* local, void* serverData);
}

void* moduleStartup(void);
void moduleShutdown(void* serverData);
