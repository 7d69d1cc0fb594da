// Allocation helper: calloc/realloc/free behind one counter that tests can
// arm to fail a chosen allocation.
#include "memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
long g_failAt = 0;     // 0: never fail
long g_attempts = 0;   // allocations attempted since failAllocationAt
long g_live = 0;       // blocks handed out and not yet released

bool refuseThisAllocation() {
    ++g_attempts;
    return g_failAt != 0 && g_attempts == g_failAt;
}

bool productFits(size_t count, size_t size) {
    return size == 0 || count <= SIZE_MAX / size;
}
}  // namespace

void* allocZeroed(size_t count, size_t size) {
    if (count == 0 || size == 0 || !productFits(count, size)) return nullptr;
    if (refuseThisAllocation()) return nullptr;
    void* block = std::calloc(count, size);
    if (block) ++g_live;
    return block;
}

void* reallocZeroed(void* block, size_t oldCount, size_t newCount, size_t size) {
    if (newCount == 0 || size == 0 || !productFits(newCount, size)) return nullptr;
    if (refuseThisAllocation()) return nullptr;
    void* grown = std::realloc(block, newCount * size);
    if (!grown) return nullptr;
    if (!block) ++g_live;
    if (newCount > oldCount) {
        std::memset(static_cast<unsigned char*>(grown) + oldCount * size, 0,
                    (newCount - oldCount) * size);
    }
    return grown;
}

void releaseMemory(void* block) {
    if (block) --g_live;
    std::free(block);
}

void failAllocationAt(long n) {
    g_failAt = n;
    g_attempts = 0;
}

long allocationsSince() { return g_attempts; }

long liveAllocations() { return g_live; }
