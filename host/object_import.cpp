// PLACEHOLDER until the object import lands.
#include "activations.h"

extern "C" int objectImportActivate(int, GlobalFunc*, void*, void*) { return AFUNC_BADVERSION; }
