// The pool's threads: POSIX threads on both systems (on Windows the
// MinGW-w64 runtime's, linked into the module, so it still imports only
// KERNEL32 and msvcrt).
//
// Workers wait for a job by watching its generation number for a short
// while, then asleep on a condition. Large triangles come one after another
// with little in between, and a worker woken from sleep would often arrive
// after the caller had finished the job alone. A worker enters a job under
// the lock, and the caller publishes the next job only once every worker has
// left the last one, so a worker never sees half of a job.
#include "workers.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "memory.h"

struct WorkerThreads;

// What a worker thread starts with: its pool and its number (from 1).
struct WorkerStart {
    WorkerThreads* threads;
    uint32_t number;
};

struct WorkerThreads {
    pthread_mutex_t lock;
    pthread_cond_t wake;
    pthread_t thread[WORKER_THREAD_CAP];
    WorkerStart start[WORKER_THREAD_CAP];
    uint32_t started;                     // entries of thread that run
    std::atomic<uint64_t> generation;     // the job's number; a new number wakes the workers
    uint32_t sleepers;                    // workers asleep on wake (under lock)
    int quit;                             // under lock: leave at the next generation
    // The job, written by the caller only while no worker is inside one.
    WorkerTask task;
    void* context;
    uint32_t count;
    std::atomic<uint32_t> next;           // the next task to take
    std::atomic<uint32_t> finished;       // tasks done
    std::atomic<uint32_t> busy;           // workers inside the job
};

namespace {

// Rounds of waiting before going to sleep (a worker) or giving the processor
// away between looks (the caller): some tens of microseconds, about the time
// between two large triangles of one insertion.
constexpr int SPIN_ROUNDS = 20000;

inline void pauseBriefly() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// A wait's step once the spinning is over: the waited-for worker may have
// lost its processor (more threads than processors, a busy machine), and
// spinning on would only keep it from getting one back.
inline void waitRound(int* rounds) {
    if (++*rounds < SPIN_ROUNDS) {
        pauseBriefly();
    } else {
        sched_yield();
    }
}

void takeTasks(WorkerThreads* threads, WorkerTask task, void* context, uint32_t count, uint32_t number) {
    for (;;) {
        const uint32_t i = threads->next.fetch_add(1, std::memory_order_relaxed);
        if (i >= count) return;
        task(context, i, number);
        threads->finished.fetch_add(1, std::memory_order_release);
    }
}

void* workerMain(void* argument) {
    const WorkerStart* start = static_cast<const WorkerStart*>(argument);
    WorkerThreads* threads = start->threads;
    const uint32_t number = start->number;
    uint64_t seen = 0;
    for (;;) {
        for (int i = 0; i < SPIN_ROUNDS && threads->generation.load(std::memory_order_acquire) == seen; ++i)
            pauseBriefly();
        pthread_mutex_lock(&threads->lock);
        while (threads->generation.load(std::memory_order_acquire) == seen && !threads->quit) {
            ++threads->sleepers;
            pthread_cond_wait(&threads->wake, &threads->lock);
            --threads->sleepers;
        }
        if (threads->quit) {
            pthread_mutex_unlock(&threads->lock);
            return nullptr;
        }
        seen = threads->generation.load(std::memory_order_acquire);
        WorkerTask task = threads->task;
        void* context = threads->context;
        const uint32_t count = threads->count;
        threads->busy.fetch_add(1, std::memory_order_relaxed);
        pthread_mutex_unlock(&threads->lock);
        takeTasks(threads, task, context, count, number);
        threads->busy.fetch_sub(1, std::memory_order_release);
    }
}

uint32_t processorsAvailable() {
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process) {
        uint32_t count = 0;
        for (; process; process &= process - 1) ++count;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1;
#else
    // The processors this process may run on, not those the machine has: a
    // run pinned to one processor must not share it among threads.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<uint32_t>(count);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<uint32_t>(online) : 1;
#endif
}

void stopThreads(WorkerThreads* threads) {
    pthread_mutex_lock(&threads->lock);
    threads->quit = 1;
    threads->generation.fetch_add(1, std::memory_order_release);
    pthread_cond_broadcast(&threads->wake);
    pthread_mutex_unlock(&threads->lock);
    for (uint32_t i = 0; i < threads->started; ++i) pthread_join(threads->thread[i], nullptr);
    pthread_cond_destroy(&threads->wake);
    pthread_mutex_destroy(&threads->lock);
}

// Starts limit - 1 workers; nullptr when not even one could start.
WorkerThreads* startThreads(uint32_t limit) {
    WorkerThreads* threads = allocArray<WorkerThreads>(1);
    if (!threads) return nullptr;
    new (threads) WorkerThreads();
    if (pthread_mutex_init(&threads->lock, nullptr) != 0) {
        releaseMemory(threads);
        return nullptr;
    }
    if (pthread_cond_init(&threads->wake, nullptr) != 0) {
        pthread_mutex_destroy(&threads->lock);
        releaseMemory(threads);
        return nullptr;
    }
#if !defined(_WIN32)
    // Signals stay with the host's own threads: the workers start with all
    // of them blocked.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
#endif
    for (; threads->started + 1 < limit; ++threads->started) {
        WorkerStart* start = &threads->start[threads->started];
        *start = WorkerStart{threads, threads->started + 1};
        if (pthread_create(&threads->thread[threads->started], nullptr, workerMain, start) != 0) break;
    }
#if !defined(_WIN32)
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
    if (threads->started == 0) {
        stopThreads(threads);
        releaseMemory(threads);
        return nullptr;
    }
    return threads;
}

}  // namespace

uint32_t workerLimitFromEnvironment() {
    uint32_t limit = processorsAvailable();
    if (const char* text = std::getenv("TERRAVANE_THREADS")) {
        char* end = nullptr;
        const unsigned long asked = std::strtoul(text, &end, 10);
        if (end != text && *end == '\0' && text[0] != '-' && asked >= 1 && asked < limit)
            limit = static_cast<uint32_t>(asked);
    }
    return limit < WORKER_THREAD_CAP ? limit : WORKER_THREAD_CAP;
}

void initWorkerPool(WorkerPool* pool, uint32_t limit) {
    *pool = WorkerPool{};
    pool->limit = limit == 0 ? 1 : limit > WORKER_THREAD_CAP ? WORKER_THREAD_CAP : limit;
}

void releaseWorkerPool(WorkerPool* pool) {
    if (pool->threads) {
        stopThreads(pool->threads);
        pool->threads->~WorkerThreads();
        releaseMemory(pool->threads);
        pool->threads = nullptr;
    }
}

uint32_t workerShare(const WorkerPool* pool) {
    if (!pool || pool->startFailed) return 1;
    if (pool->threads) return pool->threads->started + 1;
    return pool->limit;
}

void runWorkerTasks(WorkerPool* pool, uint32_t count, WorkerTask task, void* context) {
    if (count == 0) return;
    if (pool && pool->limit > 1 && count > 1 && !pool->threads && !pool->startFailed) {
        pool->threads = startThreads(pool->limit);
        pool->startFailed = pool->threads == nullptr;
    }
    WorkerThreads* threads = pool && count > 1 ? pool->threads : nullptr;
    if (!threads) {
        for (uint32_t i = 0; i < count; ++i) task(context, i, 0);
        return;
    }
    // Under the lock with no worker inside a job: a worker enters only under
    // the lock, so none can be reading the last job's fields while they change.
    int rounds = 0;
    pthread_mutex_lock(&threads->lock);
    while (threads->busy.load(std::memory_order_acquire) != 0) {
        pthread_mutex_unlock(&threads->lock);
        waitRound(&rounds);
        pthread_mutex_lock(&threads->lock);
    }
    threads->task = task;
    threads->context = context;
    threads->count = count;
    threads->next.store(0, std::memory_order_relaxed);
    threads->finished.store(0, std::memory_order_relaxed);
    threads->generation.fetch_add(1, std::memory_order_release);
    if (threads->sleepers) pthread_cond_broadcast(&threads->wake);
    pthread_mutex_unlock(&threads->lock);
    takeTasks(threads, task, context, count, 0);
    rounds = 0;
    while (threads->finished.load(std::memory_order_acquire) != count) waitRound(&rounds);
}
