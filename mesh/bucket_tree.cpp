// The ordered bucket tree as a 4-ary heap of (key, stamp, record) entries.
//
// The whole order is entryOutranks: the greater key first, and among equal
// keys the greater insertion stamp, that is the record inserted last. Every
// other function only keeps the heap in that order and tells each record
// where its entry went, so that removal by identity finds it at once.
//
// Four children per entry halve the depth of a binary heap, and the four sit
// side by side in memory: a pop reads about log4(n) pairs of cache lines. The
// array grows by doubling; it never shrinks until the tree is destroyed.
#include "bucket_tree.h"

#include "../elevation/memory.h"

namespace {

constexpr uint32_t FIRST_CAPACITY = 256;
constexpr uint32_t ARITY = 4;

#if defined(__GNUC__)
#define PREFETCH_LINE(address) __builtin_prefetch(address)
#else
#define PREFETCH_LINE(address) ((void)(address))
#endif

// The order of the tree, in one place.
inline bool entryOutranks(const BucketEntry& a, const BucketEntry& b) {
    if (a.key != b.key) return a.key > b.key;
    return a.stamp > b.stamp;
}

inline void placeEntry(BucketTree* tree, uint32_t index, const BucketEntry& entry) {
    tree->entries[index] = entry;
    *tree->slot(entry.record) = index;
}

void siftUp(BucketTree* tree, uint32_t index, BucketEntry entry) {
    while (index > 0) {
        uint32_t parent = (index - 1) / ARITY;
        if (!entryOutranks(entry, tree->entries[parent])) break;
        placeEntry(tree, index, tree->entries[parent]);
        index = parent;
    }
    placeEntry(tree, index, entry);
}

void siftDown(BucketTree* tree, uint32_t index, BucketEntry entry) {
    const uint32_t count = tree->count;
    for (;;) {
        uint64_t first = static_cast<uint64_t>(index) * ARITY + 1;
        if (first >= count) break;
        uint32_t last = first + ARITY - 1 < count ? static_cast<uint32_t>(first + ARITY - 1) : count - 1;
        // Each level waits for its children's lines; asking for all sixteen
        // grandchildren now overlaps the next level's wait with this one.
        const uint64_t grandchildren = first * ARITY + 1;
        if (grandchildren < count) {
            const char* from = reinterpret_cast<const char*>(tree->entries + grandchildren);
            const uint64_t end = grandchildren + ARITY * ARITY < count ? grandchildren + ARITY * ARITY : count;
            const char* to = reinterpret_cast<const char*>(tree->entries + end);
            for (const char* line = from; line < to; line += 64) PREFETCH_LINE(line);
            PREFETCH_LINE(to - 1);
        }
        uint32_t best = static_cast<uint32_t>(first);
        for (uint32_t child = best + 1; child <= last; ++child)
            if (entryOutranks(tree->entries[child], tree->entries[best])) best = child;
        if (!entryOutranks(tree->entries[best], entry)) break;
        placeEntry(tree, index, tree->entries[best]);
        index = best;
    }
    placeEntry(tree, index, entry);
}

// Takes out the entry at index: the last entry fills the hole and moves up
// or down to its place.
void takeEntry(BucketTree* tree, uint32_t index) {
    uint32_t last = --tree->count;
    if (index == last) return;
    BucketEntry moved = tree->entries[last];
    if (index > 0 && entryOutranks(moved, tree->entries[(index - 1) / ARITY]))
        siftUp(tree, index, moved);
    else
        siftDown(tree, index, moved);
}

}  // namespace

void initBucketTree(BucketTree* tree, BucketKey key, BucketSlot slot) {
    *tree = BucketTree{};
    tree->key = key;
    tree->slot = slot;
}

int insertIntoBucketTree(BucketTree* tree, void* record) {
    if (tree->count == tree->capacity) {
        uint32_t grown = tree->capacity ? tree->capacity * 2 : FIRST_CAPACITY;
        if (grown <= tree->capacity) return 0;
        auto* entries = static_cast<BucketEntry*>(
            tree->entries ? reallocZeroed(tree->entries, tree->capacity, grown, sizeof(BucketEntry))
                          : allocZeroed(grown, sizeof(BucketEntry)));
        if (!entries) return 0;
        tree->entries = entries;
        tree->capacity = grown;
    }
    BucketEntry entry{tree->key(record), tree->nextStamp++, record};
    siftUp(tree, tree->count++, entry);
    return 1;
}

void* greatestInBucketTree(const BucketTree* tree) {
    return tree->count ? tree->entries[0].record : nullptr;
}

void popGreatestFromBucketTree(BucketTree* tree) {
    if (tree->count) takeEntry(tree, 0);
}

void removeFromBucketTree(BucketTree* tree, void* record) {
    // The slot is only a hint: a record that is not in the tree has a stale
    // one, so the entry must hold that very pointer.
    uint32_t index = *tree->slot(record);
    if (index >= tree->count || tree->entries[index].record != record) return;
    takeEntry(tree, index);
}

void destroyBucketTree(BucketTree* tree) {
    releaseMemory(tree->entries);
    BucketKey key = tree->key;
    BucketSlot slot = tree->slot;
    initBucketTree(tree, key, slot);
}
