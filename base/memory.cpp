// Allocation helper: calloc/realloc/free behind one counter that tests can
// arm to fail a chosen allocation.
//
// Large blocks (the samples, the adaptive mesher's arrays, the priority
// structure's slabs) are filled a page at a time at random places, and on a
// virtual machine every page fault is dear: a 200,000-triangle import spent
// a seventh of its time in them. The system's allocator places such blocks
// anywhere, so the 2 MB pages the system could back them with end up only in
// their middle, if at all. On Linux, blocks of 512 KB and more are therefore
// mapped here, starting on a 2 MB boundary, all with the huge-page hint.
// Blocks below 16 MB are rounded up to whole 2 MB pages: a block or a tail
// left to 4 KB pages costs up to 512 faults, dearer than the memory the last
// large page holds beyond what was asked for. Larger blocks end where they
// end, their tail in 4 KB pages: once per block, those faults are nothing
// beside the seconds such a map takes, and a big map's half a dozen blocks
// would otherwise hold up to 12 MB that no one asked for. A small table
// tells them apart from the allocator's own when they are released. Builds
// with the address sanitizer keep every block in the allocator, where the
// sanitizer watches it.
#include "memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define TERRAVANE_MAPPED_BLOCKS 1
#include <sys/mman.h>

#include <mutex>
#endif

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

#if defined(TERRAVANE_MAPPED_BLOCKS)
constexpr size_t HUGE_PAGE = size_t{2} << 20;
constexpr size_t SMALL_PAGE = size_t{4} << 10;
constexpr size_t SMALLEST_MAPPED_BLOCK = HUGE_PAGE / 4;
constexpr size_t SMALLEST_UNROUNDED_BLOCK = size_t{16} << 20;
constexpr int MAPPED_BLOCK_SLOTS = 64;

struct MappedBlock {
    void* start;
    size_t length;
};
// An import has a dozen large blocks at most; when the table is full, a
// block comes from the allocator as any other.
MappedBlock g_mapped[MAPPED_BLOCK_SLOTS];
int g_mappedCount = 0;
std::mutex g_mappedLock;

// A zero-filled block of at least bytes on a 2 MB boundary, or nullptr.
void* mapBlock(size_t bytes) {
    if (bytes < SMALLEST_MAPPED_BLOCK || bytes > SIZE_MAX - 2 * HUGE_PAGE) return nullptr;
    std::lock_guard<std::mutex> hold(g_mappedLock);
    if (g_mappedCount == MAPPED_BLOCK_SLOTS) return nullptr;
    const size_t unit = bytes < SMALLEST_UNROUNDED_BLOCK ? HUGE_PAGE : SMALL_PAGE;
    const size_t length = (bytes + unit - 1) / unit * unit;
    const size_t reserved = length + HUGE_PAGE;
    void* map = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(map);
    const uintptr_t start = (base + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    if (start > base) munmap(map, start - base);
    if (base + reserved > start + length) munmap(reinterpret_cast<void*>(start + length), base + reserved - start - length);
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    g_mapped[g_mappedCount++] = MappedBlock{reinterpret_cast<void*>(start), length};
    return reinterpret_cast<void*>(start);
}

// The length of a block mapBlock made, 0 for any other.
size_t mappedLength(void* block) {
    std::lock_guard<std::mutex> hold(g_mappedLock);
    for (int i = 0; i < g_mappedCount; ++i)
        if (g_mapped[i].start == block) return g_mapped[i].length;
    return 0;
}

// Unmaps a block mapBlock made; false for any other.
bool unmapBlock(void* block) {
    std::lock_guard<std::mutex> hold(g_mappedLock);
    for (int i = 0; i < g_mappedCount; ++i) {
        if (g_mapped[i].start != block) continue;
        munmap(block, g_mapped[i].length);
        g_mapped[i] = g_mapped[--g_mappedCount];
        return true;
    }
    return false;
}
#else
void* mapBlock(size_t) { return nullptr; }
size_t mappedLength(void*) { return 0; }
bool unmapBlock(void*) { return false; }
#endif
}  // namespace

void* allocZeroed(size_t count, size_t size) {
    if (count == 0 || size == 0 || !productFits(count, size)) return nullptr;
    if (refuseThisAllocation()) return nullptr;
    void* block = mapBlock(count * size);
    if (!block) block = std::calloc(count, size);
    if (block) ++g_live;
    return block;
}

void* reallocZeroed(void* block, size_t oldCount, size_t newCount, size_t size) {
    if (newCount == 0 || size == 0 || !productFits(newCount, size)) return nullptr;
    if (refuseThisAllocation()) return nullptr;
    if (block && mappedLength(block)) {
        // A mapped block moves to a new block of its own kind; the rest of
        // a new block is zero already.
        void* moved = mapBlock(newCount * size);
        if (!moved) moved = std::calloc(newCount, size);
        if (!moved) return nullptr;
        std::memcpy(moved, block, (newCount < oldCount ? newCount : oldCount) * size);
        unmapBlock(block);
        return moved;
    }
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
    if (!block) return;
    --g_live;
    if (!unmapBlock(block)) std::free(block);
}

void failAllocationAt(long n) {
    g_failAt = n;
    g_attempts = 0;
}

long allocationsSince() { return g_attempts; }

long liveAllocations() { return g_live; }
