// Progress and abort through the host's monitor. See progress.h.
#include "progress.h"

#include <chrono>

// Reading dominates small imports and meshing large adaptive ones; the
// shares only decide how the bar moves, never what is imported.
const ProgressShare OBJECT_PROGRESS_SHARES[PHASE_COUNT] = {{0, 60}, {60, 10}, {70, 80}, {150, 50}};
const ProgressShare IMAGE_PROGRESS_SHARES[PHASE_COUNT] = {{0, 100}, {100, 20}, {120, 0}, {120, 80}};

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The core's report, as whole monitor steps of the current phase, or a step
// of 0 when none was reached for a while.
int reportToMonitor(void* context, uint64_t done, uint64_t total) {
    ImportProgress* progress = static_cast<ImportProgress*>(context);
    const ProgressShare share = progress->shares[progress->phase];
    uint64_t reached = share.span;
    if (total > 0 && done < total) reached = share.span * done / total;
    const uint32_t target = share.first + static_cast<uint32_t>(reached);
    const double now = steadySeconds();
    if (target <= progress->stepsGiven && now - progress->lastCallSeconds < PROGRESS_HEARTBEAT_SECONDS) return 1;
    const uint32_t increment = target > progress->stepsGiven ? target - progress->stepsGiven : 0;
    progress->stepsGiven += increment;
    progress->lastCallSeconds = now;
    return progress->monitor->step(progress->monitor->data, increment) == 0;
}

}  // namespace

void initImportProgress(ImportProgress* progress, LWMonitor* monitor, const ProgressShare* shares) {
    progress->monitor = monitor;
    progress->meter = ProgressMeter{reportToMonitor, progress, 0};
    progress->shares = shares;
    progress->phase = PHASE_READING;
    progress->stepsGiven = 0;
    progress->lastCallSeconds = steadySeconds();
    if (monitor) monitor->init(monitor->data, PROGRESS_STEPS);
}

void releaseImportProgress(ImportProgress* progress) {
    if (progress->monitor) progress->monitor->done(progress->monitor->data);
}

ProgressMeter* importProgressMeter(ImportProgress* progress) {
    return progress->monitor ? &progress->meter : nullptr;
}

void enterImportPhase(ImportProgress* progress, ImportPhase phase) { progress->phase = phase; }

int importProgressContinues(ImportProgress* progress, uint64_t done, uint64_t total) {
    return progressContinues(importProgressMeter(progress), done, total);
}

int finishImportPhase(ImportProgress* progress) { return importProgressContinues(progress, 1, 1); }

int importAborted(const ImportProgress* progress) { return progress->meter.stopped; }
