// The command-line host's progress bar, Ctrl-C and the signals that end it.
//
// The bar is drawn on standard error: the phase as the host sees it (reading
// until the module shows a panel or begins an image, building once an
// object's layer is made, receiving while points, polygons or image lines
// arrive, writing while the output file is written), the percentage (of the
// monitor's total, or while writing of the bytes the writer expects), and
// the time since the import began. A clock thread redraws it ten times a
// second, so the time runs on while the module works between steps; a new
// phase is drawn at once, so that none goes unseen however short.
//
// Signals: the first Ctrl-C makes the monitor's next step answer "abort",
// and stops a writer at its next block; no output is left (exit 4). A second
// Ctrl-C, SIGTERM or SIGHUP removes the partial output the writers hold
// (holdPartialOutput), then ends the process by the signal's default action.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "hostmodel/host_model.h"

enum ProgressPhase {
    PROGRESS_READING,
    PROGRESS_BUILDING,
    PROGRESS_RECEIVING,
    PROGRESS_WRITING,
};

struct ProgressBar {
    int draw;                          // draw on standard error
    double startSeconds;               // steady clock at the start
    std::atomic<int> phase;            // ProgressPhase
    std::atomic<int> percent;          // of the monitor's total
    std::atomic<uint64_t> written;     // bytes of the output written so far
    std::atomic<uint64_t> expected;    // bytes the writer expects, 0 when it cannot say
    std::atomic<int> estimated;        // expected is an estimate (text formats)
    std::mutex drawing;                // one drawing at a time; guards stopping
    std::condition_variable wake;
    int stopping;
    std::thread clock;                 // redraws while draw is set
};

// Catches Ctrl-C, SIGTERM and SIGHUP from here on (see above), and lets the
// first Ctrl-C stop file writers.
void catchInterrupts();
// 1 once Ctrl-C was pressed.
int interrupted();

// Hands host a monitor that updates bar and answers "abort" after Ctrl-C,
// and starts the clock when draw is set.
void attachProgressBar(HostModel* host, ProgressBar* bar, int draw);
// The output is being written from now on: the bar counts its bytes.
void enterWritingPhase(ProgressBar* bar);
// Stops the clock and ends the bar's line with how the run ended ("done",
// "cancelled", "failed"). Call once, before anything else is printed.
void finishProgressBar(ProgressBar* bar, int status);
