// Progress and abort through the host's monitor, for both imports.
//
// An import is cut into phases (reading the samples, conditioning them,
// building the mesh, handing the result over), each owning a fixed share of
// PROGRESS_STEPS monitor steps. The core's reports within a phase are turned
// into steps, and the monitor hears only whole steps, so one import makes at
// most PROGRESS_STEPS step calls however large the map; besides them, while
// reports come in without reaching a new step, a step of 0 every
// PROGRESS_HEARTBEAT_SECONDS, so that the host can hear the user's abort
// while a large map's work stands between two steps (its first huge
// triangles, a long phase). A step answered with 1 is the user's abort: the
// meter stops, and the work gives up at its next report. Without a monitor nothing is reported and nothing is called: the
// core gets no meter at all.
#pragma once

#include <cstdint>

#include "../base/progress_meter.h"
#include "../hostabi/lwhost.h"

enum { PROGRESS_STEPS = 200 };
constexpr double PROGRESS_HEARTBEAT_SECONDS = 0.2;

enum ImportPhase {
    PHASE_READING,
    PHASE_CONDITIONING,
    PHASE_BUILDING,   // object import: the mesh
    PHASE_HANDING_OVER,  // points and polygons, or image lines
    PHASE_COUNT,
};

struct ProgressShare {
    uint32_t first;  // the step the phase starts at
    uint32_t span;   // steps it owns
};

struct ImportProgress {
    LWMonitor* monitor;                 // nullptr: no monitor, nothing reported
    ProgressMeter meter;                // what the core reports to
    const ProgressShare* shares;        // PHASE_COUNT entries
    ImportPhase phase;
    uint32_t stepsGiven;                // steps the monitor has heard of so far
    double lastCallSeconds;             // when the monitor was last called (a steady clock)
};

extern const ProgressShare OBJECT_PROGRESS_SHARES[PHASE_COUNT];
extern const ProgressShare IMAGE_PROGRESS_SHARES[PHASE_COUNT];

// Calls the monitor's init (when there is a monitor); releaseImportProgress must
// follow on every path.
void initImportProgress(ImportProgress* progress, LWMonitor* monitor, const ProgressShare* shares);
// The monitor's done, once, when there is a monitor.
void releaseImportProgress(ImportProgress* progress);

// The meter to hang on the grid: nullptr without a monitor.
ProgressMeter* importProgressMeter(ImportProgress* progress);

void enterImportPhase(ImportProgress* progress, ImportPhase phase);
// done of total of the current phase. Answers 0 when the user aborted.
int importProgressContinues(ImportProgress* progress, uint64_t done, uint64_t total);
// The whole of the current phase. Answers 0 when the user aborted.
int finishImportPhase(ImportProgress* progress);
// 1 once the user aborted.
int importAborted(const ImportProgress* progress);
