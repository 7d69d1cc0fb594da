// Reading and conditioning a map, the first half of either import, and the
// hole fill the user may choose in either panel.
//
// A grid whose raster could not be allocated when it was initialised is
// refused like an unreadable header, without looking at the file. Either way
// out leaves the reading's reason in the grid. An abort while the samples are
// read makes the reader fail; the progress tells the two apart.
#include "load_map.h"

#include "../elevation/condition.h"
#include "../elevation/formats.h"
#include "../elevation/terraces.h"
#include "../hostabi/lwhost.h"
#include "progress.h"

int loadConditionedMap(const char* filename, ElevationGrid* grid, ImportProgress* progress) {
    if (!filename) return IPSTAT_NOREC;
    if (!readElevationHeader(filename, grid)) return IPSTAT_NOREC;
    enterImportPhase(progress, PHASE_READING);
    grid->progress = importProgressMeter(progress);
    const int read = readElevationSamples(filename, grid);
    if (importAborted(progress)) return IPSTAT_ABORT;
    if (!read) return IPSTAT_BADFILE;
    if (!finishImportPhase(progress)) return IPSTAT_ABORT;
    enterImportPhase(progress, PHASE_CONDITIONING);
    normalizeSamples(grid);
    // Nothing for a map without missing samples; without memory for the
    // list, "Smooth" keeps the rim means.
    rememberHoleCells(grid);
    fillHoles(grid, FILL_RIM_MEAN, 0.0);
    if (!finishImportPhase(progress)) return IPSTAT_ABORT;
    return IPSTAT_OK;
}

int refillHoles(ElevationGrid* grid, int32_t fill) {
    if (fill == FILL_SMOOTH) smoothHoleCells(grid, nullptr);
    if (fill != FILL_OPEN || !grid->raster || grid->raster->hasNodata != 1) return 1;
    grid->raster->holesOpen = grid->raster->holeCellCount > 0;
    return grid->raster->holeCells != nullptr;
}

void applyTerraces(ElevationGrid* grid, int32_t terraces) {
    if (terraces == TERRACES_SMOOTH) smoothTerraces(grid, nullptr);
}

void beginImport(ImportFrame* frame, LWMonitor* monitor, const ProgressShare* shares) {
    initImportProgress(&frame->progress, monitor, shares);
    initWorkerPool(&frame->workers, workerLimitFromEnvironment());
    initElevationGrid(&frame->grid);
    frame->grid.workers = &frame->workers;
}

void endImport(ImportFrame* frame) {
    releaseElevationGrid(&frame->grid);
    releaseWorkerPool(&frame->workers);
    releaseImportProgress(&frame->progress);
}
