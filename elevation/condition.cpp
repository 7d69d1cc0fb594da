// PLACEHOLDER until conditioning lands.
#include "condition.h"

void normalizeSamples(ElevationGrid*) {}
void fillHoles(ElevationGrid*, int32_t, double) {}
void markHoleRegion(ElevationGrid*, uint32_t, uint32_t, double*, uint32_t*, float, float) {}
void replaceRegion(ElevationGrid*, uint32_t, uint32_t, float, float) {}
void fillRemainingHoles(ElevationGrid*, double) {}
