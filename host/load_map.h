// What the two imports share: reading a map and conditioning it.
#pragma once

#include <cstdint>

#include "../elevation/grid.h"
#include "../base/workers.h"
#include "../hostabi/lwhost.h"
#include "progress.h"

// What one activation owns from its start to its return: the progress on
// the host's monitor, the worker threads, and the grid, whose workers they
// are.
struct ImportFrame {
    ImportProgress progress;
    WorkerPool workers;   // started only by work large enough to share
    ElevationGrid grid;
};

// Starts the progress (the monitor's init, when there is a monitor) and sets
// up an empty pool and grid. endImport must follow.
void beginImport(ImportFrame* frame, LWMonitor* monitor, const ProgressShare* shares);
// Releases the grid, joins the pool's threads, so that none outlives the
// activation, and ends the progress (the monitor's done).
void endImport(ImportFrame* frame);

// Reads the named map into an initialised grid, normalises its samples to
// 0..1 and fills its holes with their rim means, remembering the missing
// cells for refillHoles, reporting the reading and conditioning phases to
// progress. Answers IPSTAT_OK, IPSTAT_NOREC (no grid raster, no name, or the
// header is not recognised), IPSTAT_BADFILE (the samples cannot be read or
// allocated), the reason then in the grid (elevationFailureReason), or
// IPSTAT_ABORT (the user aborted). The grid is left for releaseElevationGrid.
int loadConditionedMap(const char* filename, ElevationGrid* grid, ImportProgress* progress);

// Fills the missing samples again as the panel chose: FILL_SMOOTH re-solves
// the remembered cells from their rim means; FILL_OPEN marks them open for
// the meshers (their rim means stay, unread); any other fill keeps the rim
// means, as does a smooth fill that runs out of memory (nothing to report:
// the map stays sound). Answers 0 only when holes were to be left open and
// their list could not be kept (the map would be meshed over them), else 1.
int refillHoles(ElevationGrid* grid, int32_t fill);

// Smooths the terraces within their step when the panel chose so
// (TERRACES_SMOOTH), after the hole fill; "Keep" leaves the samples as they
// are, and so does a smoothing that runs out of memory (the map stays
// sound).
void applyTerraces(ElevationGrid* grid, int32_t terraces);
