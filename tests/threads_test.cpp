// Worker threads: every task of a job runs exactly once, on a thread of the
// pool; the thread cap comes from the processors and TERRAVANE_THREADS;
// releasing a pool joins every thread it started; and what the threads
// share out (the adaptive mesher's error scan, whole imports through the
// command-line host) gives the same result for any number of threads.
//
// CI runs this program under ThreadSanitizer.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elevation/grid.h"
#include "base/memory.h"
#include "base/workers.h"
#include "mesh/adaptive.h"
#include "mesh/build_terrain_mesh.h"
#include "mesh/mesh.h"
#include "test_support.h"
#include "tools/built_grid.h"
#include "tools/terrain_generator.h"

namespace {

struct CountingJob {
    std::vector<std::atomic<int>>* runs;
    std::vector<uint32_t>* threadOfTask;
};

void countTask(void* context, uint32_t index, uint32_t thread) {
    CountingJob* job = static_cast<CountingJob*>(context);
    (*job->runs)[index].fetch_add(1, std::memory_order_relaxed);
    (*job->threadOfTask)[index] = thread;
}

// Threads of this process now (Linux: the entries of /proc/self/task).
int threadsOfThisProcess() {
    DIR* folder = opendir("/proc/self/task");
    if (!folder) return -1;
    int count = 0;
    while (const dirent* entry = readdir(folder))
        if (entry->d_name[0] != '.') ++count;
    closedir(folder);
    return count;
}

// The threads of this process once a pool has started and joined its own:
// a sanitizer's runtime starts a thread of its own with the first thread
// created, and that one stays.
int threadsAfterAPool() {
    WorkerPool pool;
    initWorkerPool(&pool, 2);
    std::vector<std::atomic<int>> runs(2);
    std::vector<uint32_t> threadOfTask(2);
    CountingJob job{&runs, &threadOfTask};
    runWorkerTasks(&pool, 2, countTask, &job);
    releaseWorkerPool(&pool);
    return threadsOfThisProcess();
}

TEST(Threads, EveryTaskRunsOnceOnAThreadOfThePool) {
    const int before = threadsAfterAPool();
    for (uint32_t limit : {1u, 2u, 3u, 8u}) {
        WorkerPool pool;
        initWorkerPool(&pool, limit);
        // Many jobs one after another, as the mesher runs them: a worker
        // late for one job must not take a task of the next.
        for (uint32_t count : {1u, 2u, 3u, 7u, 64u, 1000u}) {
            for (int repeat = 0; repeat < 200; ++repeat) {
                std::vector<std::atomic<int>> runs(count);
                std::vector<uint32_t> threadOfTask(count, UINT32_MAX);
                CountingJob job{&runs, &threadOfTask};
                runWorkerTasks(&pool, count, countTask, &job);
                for (uint32_t i = 0; i < count; ++i) {
                    ASSERT_EQ(runs[i].load(), 1) << "limit " << limit << ", " << count << " tasks, task " << i;
                    ASSERT_LT(threadOfTask[i], workerShare(&pool)) << "limit " << limit << ", task " << i;
                }
            }
        }
        EXPECT_LE(workerShare(&pool), limit);
        if (limit > 1 && before > 0) {
            EXPECT_EQ(threadsOfThisProcess(), before + int(limit) - 1) << "limit " << limit;
        }
        releaseWorkerPool(&pool);
        releaseWorkerPool(&pool);  // a second release changes nothing
        if (before > 0) {
            EXPECT_EQ(threadsOfThisProcess(), before) << "limit " << limit << ": a thread outlived its pool";
        }
    }
    // Without a pool everything runs on the calling thread, in task order.
    std::vector<std::atomic<int>> runs(5);
    std::vector<uint32_t> threadOfTask(5, UINT32_MAX);
    CountingJob job{&runs, &threadOfTask};
    runWorkerTasks(nullptr, 5, countTask, &job);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(threadOfTask[i], 0u);
}

TEST(Threads, PoolStartsNothingUntilAJobIsShared) {
    const int before = threadsAfterAPool();
    WorkerPool pool;
    initWorkerPool(&pool, 4);
    std::vector<std::atomic<int>> runs(1);
    std::vector<uint32_t> threadOfTask(1);
    CountingJob job{&runs, &threadOfTask};
    const long allocations = liveAllocations();
    runWorkerTasks(&pool, 1, countTask, &job);
    EXPECT_EQ(pool.threads, nullptr);
    EXPECT_EQ(liveAllocations(), allocations);
    if (before > 0) {
        EXPECT_EQ(threadsOfThisProcess(), before);
    }
    releaseWorkerPool(&pool);
}

TEST(Threads, CapFromTheEnvironment) {
    const char* saved = std::getenv("TERRAVANE_THREADS");
    const std::string kept = saved ? saved : "";
    unsetenv("TERRAVANE_THREADS");
    const uint32_t processors = workerLimitFromEnvironment();
    ASSERT_GE(processors, 1u);
    ASSERT_LE(processors, WORKER_THREAD_CAP);
    struct Case {
        const char* value;
        uint32_t expected;
    };
    const Case cases[] = {
        {"1", 1},
        {"2", processors < 2 ? processors : 2},
        {"100000", processors},  // a cap, never more than the processors
        {"0", processors},       // not a count: ignored
        {"-2", processors},
        {"two", processors},
        {"2x", processors},
        {"", processors},
    };
    for (const Case& c : cases) {
        setenv("TERRAVANE_THREADS", c.value, 1);
        EXPECT_EQ(workerLimitFromEnvironment(), c.expected) << "TERRAVANE_THREADS=\"" << c.value << "\"";
    }
    if (saved)
        setenv("TERRAVANE_THREADS", kept.c_str(), 1);
    else
        unsetenv("TERRAVANE_THREADS");
}

struct MeshCopy {
    std::vector<MeshVertex> vertices;
    std::vector<MeshTriangle> triangles;
    bool poolStarted;  // the mesher shared a scan: the pool's threads were started
};

MeshCopy meshWithThreads(uint32_t width, uint32_t height, const std::vector<float>& samples, uint32_t budget,
                         float maxError, uint32_t threads) {
    BuiltGrid built(width, height, samples);
    WorkerPool pool;
    initWorkerPool(&pool, threads);
    built.grid.workers = &pool;
    MeshCopy copy;
    if (buildTerrainMesh(&built.grid, budget, MESH_ADAPTIVE, maxError)) {
        const TerrainMesh* mesh = built.grid.mesh;
        copy.vertices.assign(mesh->vertices, mesh->vertices + mesh->vertexCount);
        copy.triangles.assign(mesh->triangles, mesh->triangles + mesh->triangleCount);
    }
    copy.poolStarted = pool.threads != nullptr;
    releaseElevationGrid(&built.grid);
    releaseWorkerPool(&pool);
    return copy;
}

// Big enough that the first triangles' columns are shared (the map's two
// start triangles hold about 150,000 nodes each, asserted below, and the
// pool is seen to start) and that insertions go on long after the shared
// scans stop.
TEST(Threads, AdaptiveMeshIsTheSameForAnyThreadCount) {
    constexpr uint32_t width = 601, height = 500;
    static_assert(int64_t(width) * height / 2 >= ADAPTIVE_SHARED_SCAN_NODES,
                  "the start triangles must be scanned by several threads");
    TerrainRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.seed = 11;
    recipe.featureCells = 24.0f;
    const std::vector<float> samples = generateTerrain(recipe);
    struct Case {
        const char* name;
        uint32_t budget;
        float maxError;
    };
    const Case cases[] = {{"budget", 40000, 0.0f}, {"error bound", 600000, 0.02f}};
    for (const Case& c : cases) {
        const MeshCopy alone = meshWithThreads(width, height, samples, c.budget, c.maxError, 1);
        ASSERT_GT(alone.triangles.size(), 1000u) << c.name;
        EXPECT_FALSE(alone.poolStarted) << c.name;
        for (uint32_t threads : {2u, 3u, 8u}) {
            const MeshCopy shared = meshWithThreads(width, height, samples, c.budget, c.maxError, threads);
            EXPECT_TRUE(shared.poolStarted) << c.name << ", " << threads << " threads";
            ASSERT_EQ(shared.vertices.size(), alone.vertices.size()) << c.name << ", " << threads << " threads";
            ASSERT_EQ(shared.triangles.size(), alone.triangles.size()) << c.name << ", " << threads << " threads";
            EXPECT_EQ(0, std::memcmp(shared.vertices.data(), alone.vertices.data(),
                                     alone.vertices.size() * sizeof(MeshVertex)))
                << c.name << ", " << threads << " threads";
            EXPECT_EQ(0, std::memcmp(shared.triangles.data(), alone.triangles.data(),
                                     alone.triangles.size() * sizeof(MeshTriangle)))
                << c.name << ", " << threads << " threads";
        }
    }
}

// The module reads its cap when an import starts; --threads sets it. The
// files written must be the same, byte for byte.
TEST(Threads, CommandLineFilesAreTheSameForAnyThreadCount) {
#ifndef TERRAVANE_CLI_PATH
    GTEST_SKIP() << "the command-line host is not built";
#endif
    const std::string map = std::string(TERRAVANE_SOURCE_DIR) + "/examples/N46E008.hgt";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* ending;
    };
    const Case cases[] = {
        {"adaptive object", {"object", map, "--mesh-type", "adaptive", "--density", "5"}, ".ply"},
        {"grid object", {"object", map, "--mesh-type", "grid-bilinear", "--density", "20"}, ".ply"},
        {"image", {"image", map, "--as", "grey-float"}, ".tif"},
    };
    for (const Case& c : cases) {
        std::string first;
        for (const char* threads : {"1", "2", "3", "8"}) {
            const std::string output = tempPath(std::string("threads-") + threads + c.ending);
            std::vector<std::string> arguments = c.arguments;
            arguments.insert(arguments.end(), {"-o", output, "--threads", threads, "--no-progress"});
            const CommandResult run = runTerravane(arguments);
            ASSERT_EQ(run.exitStatus, 0) << c.name << ", --threads " << threads << ": " << run.err;
            const std::string written = readWholeFile(output);
            ASSERT_FALSE(written.empty()) << c.name;
            if (first.empty())
                first = written;
            else
                EXPECT_TRUE(written == first) << c.name << ": --threads " << threads << " wrote another file";
        }
    }
}

}  // namespace
