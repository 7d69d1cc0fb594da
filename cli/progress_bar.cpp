// The progress bar and Ctrl-C. See progress_bar.h.
#include "progress_bar.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

enum { BAR_WIDTH = 30, INTERRUPTED_STATUS = 130 };

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int) {
    if (g_interrupted) std::_Exit(INTERRUPTED_STATUS);
    g_interrupted = 1;
    // Some systems restore the default handler before calling this one.
    std::signal(SIGINT, onInterrupt);
}

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char* phaseSeen(const HostModel* host) {
    if (host->callCount(CALL_POINT) || host->callCount(CALL_SEND_LINE)) return "receiving";
    if (host->callCount(CALL_LAYER)) return "building";
    if (host->callCount(CALL_BEGIN)) return "receiving";
    return "reading";
}

void drawBar(HostModel* host) {
    ProgressBar* bar = static_cast<ProgressBar*>(host->script.monitorUser);
    const HostMonitorRecord& m = host->monitored;
    if (!bar->draw || bar->finished) return;
    const int done = m.doneCalls > 0;
    uint64_t steps = m.steps < m.total ? m.steps : m.total;
    int percent = m.total > 0 ? static_cast<int>(steps * 100 / m.total) : 0;
    if (done && !host->aborted) percent = 100;
    if (percent == bar->lastPercent && !done) return;
    bar->lastPercent = percent;
    char cells[BAR_WIDTH + 1];
    const int filled = percent * BAR_WIDTH / 100;
    for (int i = 0; i < BAR_WIDTH; ++i) cells[i] = i < filled ? '#' : '.';
    cells[BAR_WIDTH] = '\0';
    const char* phase = host->aborted ? "aborting" : done ? "done" : phaseSeen(host);
    std::fprintf(stderr, "\r[%s] %3d%%  %-9s %6.1f s", cells, percent, phase, nowSeconds() - bar->startSeconds);
    if (done) {
        std::fputc('\n', stderr);
        bar->finished = 1;
    }
    std::fflush(stderr);
}

}  // namespace

void catchInterrupts() { std::signal(SIGINT, onInterrupt); }

int interrupted() { return g_interrupted != 0; }

void attachProgressBar(HostModel* host, ProgressBar* bar, int draw) {
    *bar = ProgressBar{draw, nowSeconds(), -1, 0};
    host->script.offerMonitor = true;
    host->script.monitorUser = bar;
    host->script.abortFlag = &g_interrupted;
    host->script.atMonitor = drawBar;
}
