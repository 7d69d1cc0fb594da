// Progress of the long steps of an import (reading samples, adaptive
// meshing), for whoever runs them: it hears how far the work has come and
// may ask it to stop.
//
// The core reports as often as is cheap for it (a stream block read, a
// thousand vertices inserted); the listener decides how often to pass that
// on. A stop is sticky: once the listener has answered 0, every later report
// answers 0 at once without asking again, and the work gives up along its
// ordinary failure path, releasing what it holds. The caller tells a stop
// from a failure by `stopped`. No meter (nullptr) means no reports at all.
#pragma once

#include <cstdint>

struct ProgressMeter {
    int (*report)(void* context, uint64_t done, uint64_t total);  // 0: stop the work
    void* context;
    int stopped;  // the listener asked the work to stop
};

// 1 when the work goes on; 0 when the listener asked it to stop, now or before.
inline int progressContinues(ProgressMeter* meter, uint64_t done, uint64_t total) {
    if (!meter) return 1;
    if (meter->stopped) return 0;
    if (!meter->report(meter->context, done, total)) meter->stopped = 1;
    return !meter->stopped;
}
