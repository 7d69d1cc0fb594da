// Worker threads for the long loops of one import: the error scan of large
// triangles, decoding, conditioning.
//
// A pool belongs to one activation: it is set up empty when the activation
// starts, starts its threads only when the first job large enough to share
// arrives (a small map never starts one), and joins them all in
// releaseWorkerPool before the activation returns, so no thread outlives the
// call and nothing is left running when the host unloads the module.
//
// A job is a count of tasks numbered 0..count-1; the calling thread takes
// tasks too, and runWorkerTasks returns once every task is done. Each task
// also hears the number of the thread running it (0: the calling thread,
// below workerShare), for scratch memory of its own. Work is
// shared by task number only: each task writes its own slots and the caller
// merges them in task order afterwards, which is what keeps every result
// byte-identical for any number of threads. Tasks never call the host and
// never allocate (the allocation helper's failure hooks count allocations in
// order, and the host is called on the activation's thread only).
//
// A pool that cannot start its threads (no memory, the system refuses) works
// on the calling thread alone: the same results, later.
#pragma once

#include <cstdint>

// Threads one pool may run, the calling one included.
constexpr uint32_t WORKER_THREAD_CAP = 64;

struct WorkerThreads;  // the platform's threads, lock and current job (workers.cpp)

struct WorkerPool {
    uint32_t limit;           // threads that may work at once, the calling one included; 1: none is started
    WorkerThreads* threads;   // owned; nullptr until the first shared job (or when they could not start)
    uint8_t startFailed;      // starting was tried and failed: the caller works alone from now on
};

// The threads an import may use: the processors this process may run on,
// capped by the environment variable TERRAVANE_THREADS (a whole number from
// 1; anything else is ignored) and by WORKER_THREAD_CAP.
uint32_t workerLimitFromEnvironment();

// An empty pool for up to limit threads (0 is taken as 1).
void initWorkerPool(WorkerPool* pool, uint32_t limit);

// Joins and frees the pool's threads; safe on a zeroed or released pool.
void releaseWorkerPool(WorkerPool* pool);

// How many threads a job may be shared among: 1 without a pool.
uint32_t workerShare(const WorkerPool* pool);

typedef void (*WorkerTask)(void* context, uint32_t index, uint32_t thread);

// Runs task(context, i, thread) for every i below count, on the calling
// thread and the pool's workers, and returns when all have finished. Without
// a pool, with a limit of 1 or a single task, everything runs on the calling
// thread (thread 0) in task order. Tasks must not run jobs of their own.
void runWorkerTasks(WorkerPool* pool, uint32_t count, WorkerTask task, void* context);
