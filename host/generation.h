// The one build-time choice: the generation of the host's interfaces.
// TERRAVANE_GENERATION is a year of hostabi/generations.h, set by the build
// for each module.
#pragma once

#include "../hostabi/generations.h"

#ifndef TERRAVANE_GENERATION
#error "TERRAVANE_GENERATION must name a host generation (2018 or 2020)"
#endif

static_assert(hostGenerationIndex(TERRAVANE_GENERATION) >= 0,
              "TERRAVANE_GENERATION must be a year of hostabi/generations.h");

// What this module asks the host for and accepts from it.
inline constexpr HostGeneration MODULE_GENERATION = HOST_GENERATIONS[hostGenerationIndex(TERRAVANE_GENERATION)];
