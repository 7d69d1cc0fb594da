// The one build-time choice: the generation of the host's interfaces.
// TERRAVANE_GENERATION is 2018 or 2020 (set by the build for each module).
#pragma once

#ifndef TERRAVANE_GENERATION
#error "TERRAVANE_GENERATION must be 2018 or 2020"
#endif

#if TERRAVANE_GENERATION == 2018
#define TERRAVANE_PANEL_SERVICES "LWPanelServices 2"
#define TERRAVANE_OBJECT_IMPORT_VERSION 4
#elif TERRAVANE_GENERATION == 2020
#define TERRAVANE_PANEL_SERVICES "LWPanelServices 3"
#define TERRAVANE_OBJECT_IMPORT_VERSION 5
#else
#error "TERRAVANE_GENERATION must be 2018 or 2020"
#endif
