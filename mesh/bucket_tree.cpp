// The ordered bucket tree as a 4-ary heap of (key, tag) entries with lazy
// removal.
//
// The whole order is entryOutranks: the greater key first, and among equal
// keys the greater tag, whose high half is the insertion stamp: the record
// inserted last. Every other function only keeps the heap in that order, or
// tells live entries from stale ones by the per-index live tags.
//
// Four children per entry halve the depth of a binary heap; the array is
// placed so that the four children of every entry fill one cache line, and a
// pop reads about log4(n) lines. When the array is full, it is compacted
// (stale entries dropped, the heap rebuilt) if an eighth of it is stale, and
// doubled otherwise. Rebuilding changes where entries sit, never which live
// record comes out next: that follows from the (key, tag) order alone.
#include "bucket_tree.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "../elevation/memory.h"
#include "huge_pages.h"

namespace {

constexpr uint32_t FIRST_CAPACITY = 256;
constexpr uint32_t ARITY = 4;
constexpr uint64_t INDEX_MASK = 0xFFFFFFFFu;

#if defined(__GNUC__)
// The heap's inner steps, kept inside the loops that use them.
#define BUCKET_INLINE inline __attribute__((always_inline))
#else
#define BUCKET_INLINE inline
#endif

// The order of the tree, in one place.
inline bool entryOutranks(const BucketEntry& a, const BucketEntry& b) {
    if (a.key != b.key) return a.key > b.key;
    return a.tag > b.tag;
}

inline uint32_t entryIndex(const BucketEntry& entry) { return static_cast<uint32_t>(entry.tag & INDEX_MASK); }

inline bool entryIsLive(const BucketTree* tree, const BucketEntry& entry) {
    return bucketLiveTag(tree, entryIndex(entry)) == entry.tag;
}

// The greatest of the children first .. last (last < first + 4).
BUCKET_INLINE uint32_t greatestChild(const BucketEntry* entries, uint64_t first, uint64_t last) {
    uint32_t best = static_cast<uint32_t>(first);
    if (last == first + 3) {
        const BucketEntry* c = entries + first;
        uint32_t left = entryOutranks(c[1], c[0]) ? 1 : 0;
        uint32_t right = entryOutranks(c[3], c[2]) ? 3 : 2;
        return best + (entryOutranks(c[right], c[left]) ? right : left);
    }
    for (uint64_t child = first + 1; child <= last; ++child)
        if (entryOutranks(entries[child], entries[best])) best = static_cast<uint32_t>(child);
    return best;
}

void siftUp(BucketEntry* entries, uint32_t index, BucketEntry entry) {
    while (index > 0) {
        uint32_t parent = (index - 1) / ARITY;
        if (!entryOutranks(entry, entries[parent])) break;
        entries[index] = entries[parent];
        index = parent;
    }
    entries[index] = entry;
}

// The greatest child of the entry at index among the first count entries,
// or count when it has none. Each level waits for its children's line;
// asking for the grandchildren's four lines now overlaps the next wait with
// this one.
BUCKET_INLINE uint32_t greatestChildOf(const BucketEntry* entries, uint32_t count, uint32_t index) {
    const uint64_t first = static_cast<uint64_t>(index) * ARITY + 1;
    if (first >= count) return count;
    const uint64_t grandchildren = first * ARITY + 1;
    if (grandchildren < count) {
        const BucketEntry* g = entries + grandchildren;
        prefetchLine(g);
        prefetchLine(g + 4);
        prefetchLine(g + 8);
        prefetchLine(g + 12);
    }
    return greatestChild(entries, first, first + ARITY - 1 < count ? first + ARITY - 1 : count - 1);
}

void siftDown(BucketEntry* entries, uint32_t count, uint32_t index, BucketEntry entry) {
    for (;;) {
        const uint32_t best = greatestChildOf(entries, count, index);
        if (best == count || !entryOutranks(entries[best], entry)) break;
        entries[index] = entries[best];
        index = best;
    }
    entries[index] = entry;
}

// Takes out the entry at the top. The hole goes down to a leaf, the greatest
// child moving up at each level, and the last entry fills it from there,
// moving up to its place: the last entry is nearly always among the smallest,
// so this saves comparing it at every level on the way down.
void takeTop(BucketTree* tree) {
    const uint32_t last = --tree->count;
    if (last == 0) return;
    BucketEntry* entries = tree->entries;
    const BucketEntry moved = entries[last];
    uint32_t index = 0;
    for (uint32_t best = greatestChildOf(entries, last, index); best != last;
         best = greatestChildOf(entries, last, index)) {
        entries[index] = entries[best];
        index = best;
    }
    siftUp(entries, index, moved);
}

// Where entries start within a block of capacity + 4 entries: entry 1, and so
// every group of four children, on a 64-byte boundary.
BucketEntry* alignedEntries(void* block) {
    uintptr_t second = reinterpret_cast<uintptr_t>(block) + sizeof(BucketEntry);
    uintptr_t skip = (64 - second % 64) % 64;
    return reinterpret_cast<BucketEntry*>(reinterpret_cast<uintptr_t>(block) + skip);
}

// Floyd's heap construction over the first count entries.
void rebuildHeap(BucketEntry* entries, uint32_t count) {
    if (count < 2) return;
    for (uint32_t i = (count - 2) / ARITY + 1; i-- > 0;) siftDown(entries, count, i, entries[i]);
}

// Drops the stale entries and rebuilds the heap from the live ones.
void compact(BucketTree* tree) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < tree->count; ++i)
        if (entryIsLive(tree, tree->entries[i])) tree->entries[kept++] = tree->entries[i];
    tree->count = kept;
    rebuildHeap(tree->entries, kept);
}

// Gives the live entries the stamps 1, 2, ... in their present order, once
// 32 bits of stamps are used up.
void renumberStamps(BucketTree* tree) {
    compact(tree);
    std::sort(tree->entries, tree->entries + tree->count,
              [](const BucketEntry& a, const BucketEntry& b) { return a.tag >> 32 < b.tag >> 32; });
    for (uint32_t i = 0; i < tree->count; ++i) {
        BucketEntry& entry = tree->entries[i];
        entry.tag = static_cast<uint64_t>(i + 1) << 32 | entryIndex(entry);
        bucketLiveTag(tree, entryIndex(entry)) = entry.tag;
    }
    tree->nextStamp = tree->count + 1;
    rebuildHeap(tree->entries, tree->count);
}

int makeRoom(BucketTree* tree) {
    if (tree->count - tree->live >= tree->count / 8 && tree->count > 0) {
        compact(tree);
        if (tree->count < tree->capacity) return 1;
    }
    uint32_t grown = tree->capacity ? tree->capacity * 2 : FIRST_CAPACITY;
    if (grown <= tree->capacity || grown > UINT32_MAX - 4) return 0;
    void* block = allocZeroed(static_cast<size_t>(grown) + 4, sizeof(BucketEntry));
    if (!block) return 0;
    adviseHugePages(block, (static_cast<size_t>(grown) + 4) * sizeof(BucketEntry));
    BucketEntry* entries = alignedEntries(block);
    if (tree->count) std::memcpy(entries, tree->entries, static_cast<size_t>(tree->count) * sizeof(BucketEntry));
    releaseMemory(tree->block);
    tree->block = block;
    tree->entries = entries;
    tree->capacity = grown;
    return 1;
}

}  // namespace

int initBucketTree(BucketTree* tree, uint32_t indexCount, uint64_t* tags, size_t tagStride) {
    *tree = BucketTree{};
    tree->nextStamp = 1;
    if (!tags) {
        tree->ownTags = allocArray<uint64_t>(indexCount ? indexCount : 1);
        if (!tree->ownTags) return 0;
        tags = tree->ownTags;
        tagStride = sizeof(uint64_t);
    }
    tree->liveTags = reinterpret_cast<char*>(tags);
    tree->tagStride = tagStride;
    tree->indexCount = indexCount;
    return 1;
}

int insertIntoBucketTree(BucketTree* tree, uint32_t index, double key) {
    if (index >= tree->indexCount) return 0;
    if (tree->count == tree->capacity && !makeRoom(tree)) return 0;
    if (tree->nextStamp == UINT32_MAX) renumberStamps(tree);
    removeFromBucketTree(tree, index);
    BucketEntry entry{key, static_cast<uint64_t>(tree->nextStamp++) << 32 | index};
    bucketLiveTag(tree, index) = entry.tag;
    ++tree->live;
    siftUp(tree->entries, tree->count++, entry);
    return 1;
}

int64_t greatestInBucketTree(BucketTree* tree) {
    while (tree->count && !entryIsLive(tree, tree->entries[0])) takeTop(tree);
    return tree->count ? static_cast<int64_t>(entryIndex(tree->entries[0])) : -1;
}

void popGreatestFromBucketTree(BucketTree* tree) {
    if (greatestInBucketTree(tree) < 0) return;
    bucketLiveTag(tree, entryIndex(tree->entries[0])) = 0;
    --tree->live;
    takeTop(tree);
}

void removeFromBucketTree(BucketTree* tree, uint32_t index) {
    if (index >= tree->indexCount || bucketLiveTag(tree, index) == 0) return;
    bucketLiveTag(tree, index) = 0;
    --tree->live;
}

bool bucketTreeHolds(const BucketTree* tree, uint32_t index) {
    return index < tree->indexCount && bucketLiveTag(tree, index) != 0;
}

void destroyBucketTree(BucketTree* tree) {
    releaseMemory(tree->block);
    releaseMemory(tree->ownTags);
    *tree = BucketTree{};
}
