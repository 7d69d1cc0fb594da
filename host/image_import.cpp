// PLACEHOLDER until the image import lands.
#include "activations.h"

extern "C" int imageImportActivate(int, GlobalFunc*, void* local, void*) {
    static_cast<LWImageLoaderLocal*>(local)->result = IPSTAT_NOREC;
    return AFUNC_OK;
}
