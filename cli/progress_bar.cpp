// The progress bar, Ctrl-C and the ending signals. See progress_bar.h.
#include "progress_bar.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "byte_sink.h"
#include "exit_status.h"
#include "platform.h"

namespace {

enum { BAR_WIDTH = 30 };
// Ten drawings a second: the clock's tenths change that often.
constexpr std::chrono::milliseconds CLOCK_TICK(100);

volatile std::sig_atomic_t g_interrupted = 0;

// Runs inside a signal handler: only the async-signal-safe removal, then
// the default action, which ends the process once the handler returns (the
// signal stays blocked until then).
void endBySignal(int signal) {
    removePartialOutputs();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

extern "C" void onEndingSignal(int signal) { endBySignal(signal); }

extern "C" void onInterrupt(int signal) {
    if (g_interrupted) {
        endBySignal(signal);
        return;
    }
    g_interrupted = 1;
    // Some systems restore the default handler before calling this one.
    std::signal(SIGINT, onInterrupt);
}

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char* phaseName(int phase) {
    static const char* const NAMES[] = {"reading", "building", "receiving", "writing"};
    return phase >= 0 && phase <= PROGRESS_WRITING ? NAMES[phase] : "working";
}

// The module reads its map before it puts up the panel, and builds (the
// mesh, or the image's pixels) once the panel is answered.
ProgressPhase phaseSeen(const HostModel* host) {
    if (host->callCount(CALL_POINT) || host->callCount(CALL_SEND_LINE)) return PROGRESS_RECEIVING;
    if (host->callCount(CALL_BEGIN)) return PROGRESS_RECEIVING;
    if (host->callCount(CALL_LAYER) || !host->panels.empty()) return PROGRESS_BUILDING;
    return PROGRESS_READING;
}

// "123.4 of ~456.7 MB" while writing; "123.4 MB" when the writer gave no total.
void writingText(const ProgressBar* bar, char* text, size_t room, int* percent) {
    const double mega = 1e6;
    const uint64_t written = bar->written.load(), expected = bar->expected.load();
    if (expected == 0) {
        std::snprintf(text, room, "%.1f MB", written / mega);
        *percent = 0;
        return;
    }
    std::snprintf(text, room, "%.1f of %s%.1f MB", written / mega, bar->estimated.load() ? "~" : "", expected / mega);
    // An estimate can be passed: the bar stays short of full until the end.
    const uint64_t share = written >= expected ? 99 : written * 100 / expected;
    *percent = static_cast<int>(share > 99 ? 99 : share);
}

// Draws one state of the bar; ending, when not null, closes the line.
// The caller holds bar->drawing.
void drawLocked(ProgressBar* bar, const char* ending) {
    const int phase = bar->phase.load();
    int percent = bar->percent.load();
    char detail[64] = "";
    if (phase == PROGRESS_WRITING) writingText(bar, detail, sizeof detail, &percent);
    const char* name = ending ? ending : g_interrupted ? "aborting" : phaseName(phase);
    if (ending && std::string(ending) == "done") percent = 100;
    char cells[BAR_WIDTH + 1];
    const int filled = percent * BAR_WIDTH / 100;
    for (int i = 0; i < BAR_WIDTH; ++i) cells[i] = i < filled ? '#' : '.';
    cells[BAR_WIDTH] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%  %-9s %-24s %6.1f s", cells, percent, name, detail,
                 nowSeconds() - bar->startSeconds);
    if (ending) std::fputc('\n', stderr);
    std::fflush(stderr);
}

void drawNow(ProgressBar* bar) {
    if (!bar->draw) return;
    std::lock_guard<std::mutex> lock(bar->drawing);
    if (!bar->stopping) drawLocked(bar, nullptr);
}

void runClock(ProgressBar* bar) {
    std::unique_lock<std::mutex> lock(bar->drawing);
    while (!bar->stopping) {
        drawLocked(bar, nullptr);
        bar->wake.wait_for(lock, CLOCK_TICK);
    }
}

void enterPhase(ProgressBar* bar, ProgressPhase phase) {
    if (bar->phase.exchange(phase) != phase) drawNow(bar);
}

// After each monitor call, on the module's thread.
void noteMonitorCall(HostModel* host) {
    ProgressBar* bar = static_cast<ProgressBar*>(host->script.monitorUser);
    const HostMonitorRecord& m = host->monitored;
    const uint64_t steps = m.steps < m.total ? m.steps : m.total;
    bar->percent.store(m.total > 0 ? static_cast<int>(steps * 100 / m.total) : 0);
    enterPhase(bar, phaseSeen(host));
}

void noteBytesWritten(void* user, uint64_t written) { static_cast<ProgressBar*>(user)->written.store(written); }

// Drawn at once, as a new phase is: a small file is written between ticks.
void noteBytesExpected(void* user, uint64_t expected, int estimated) {
    ProgressBar* bar = static_cast<ProgressBar*>(user);
    bar->estimated.store(estimated);
    bar->expected.store(expected);
    drawNow(bar);
}

}  // namespace

void catchInterrupts() {
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onEndingSignal);
#ifdef SIGHUP
    std::signal(SIGHUP, onEndingSignal);
#endif
    watchFileWrites(FileWriteWatch{&g_interrupted, nullptr, nullptr, nullptr});
}

int interrupted() { return g_interrupted != 0; }

void attachProgressBar(HostModel* host, ProgressBar* bar, int draw) {
    bar->draw = draw;
    bar->startSeconds = nowSeconds();
    bar->phase.store(PROGRESS_READING);
    bar->stopping = 0;
    host->script.offerMonitor = true;
    host->script.monitorUser = bar;
    host->script.abortFlag = &g_interrupted;
    host->script.atMonitor = noteMonitorCall;
    if (!draw) return;
    // The first phase is drawn here: the clock's thread may start late.
    drawNow(bar);
    bar->clock = std::thread(runClock, bar);
}

void enterWritingPhase(ProgressBar* bar) {
    bar->written.store(0);
    bar->expected.store(0);
    watchFileWrites(FileWriteWatch{&g_interrupted, noteBytesWritten, noteBytesExpected, bar});
    enterPhase(bar, PROGRESS_WRITING);
}

void finishProgressBar(ProgressBar* bar, int status) {
    watchFileWrites(FileWriteWatch{&g_interrupted, nullptr, nullptr, nullptr});
    if (!bar->draw) return;
    {
        std::lock_guard<std::mutex> lock(bar->drawing);
        bar->stopping = 1;
    }
    bar->wake.notify_all();
    if (bar->clock.joinable()) bar->clock.join();
    std::lock_guard<std::mutex> lock(bar->drawing);
    drawLocked(bar, status == EXIT_DONE ? "done" : status == EXIT_CANCELLED ? "cancelled" : "failed");
}
