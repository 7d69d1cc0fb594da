// The ordered bucket tree: stored buckets below a threshold, a 4-ary heap of
// (key, tag) entries at and above it, lazy removal.
//
// The whole order is entryOutranks: the greater key first, and among equal
// keys the greater tag, whose high half is the insertion stamp: the record
// inserted last. Equal keys always share a bucket, and a lower bucket only
// holds smaller keys, so which live record comes out next follows from that
// order alone, wherever the entries sit.
//
// The heap: four children per entry halve the depth of a binary heap, and the
// array is placed so that the four children of every entry fill one cache
// line. It holds one bucket at a time plus whatever comes in above it, so it
// is small (a few thousand entries on maps of millions of nodes); it is
// filled by Floyd's construction, which is linear. It never has less room
// than the largest stored bucket, since moving a bucket into it must not
// fail: growing it is the insertion's business, which may answer 0.
//
// The stored buckets: chains of chunks taken from 2 MB slabs, which are never
// moved or freed before the tree is, so growing copies nothing and the peak is
// the entries held, not twice that. Small chunks keep the partly filled last
// chunks of a few hundred buckets from costing more, on small runs, than one
// heap of all the entries would. A bucket's chunks go back to the free chain when the
// bucket is moved to the heap. Stale entries are dropped when a bucket is
// moved (their records' tags are asked for a few entries ahead, the loads
// overlapping), from one bucket before the heap would grow for it, and
// everywhere when a chunk is needed while half the entries are stale, or when
// a slab is needed while a quarter are (dropping them is a random read per
// entry held; at an eighth it cost as much as all appends, for a few MB less).
#include "bucket_tree.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "../base/memory.h"

namespace {

constexpr uint32_t FIRST_HEAP_CAPACITY = 256;
constexpr uint32_t ARITY = 4;
constexpr uint64_t INDEX_MASK = 0xFFFFFFFFu;
constexpr size_t SLAB_ENTRIES = size_t{BUCKET_SLAB_CHUNKS} * BUCKET_CHUNK_ENTRIES;
constexpr size_t SLAB_BYTES = SLAB_ENTRIES * sizeof(uint32_t);
static_assert(BUCKET_LINK_CHUNKS * BUCKET_CHUNK_ENTRIES * sizeof(uint32_t) == BUCKET_SLAB_CHUNKS * sizeof(uint32_t),
              "a slab's links fill its first chunks exactly");
// Mantissa bits in the bucket number: 2^6 buckets to a factor of two, and so
// BUCKET_COUNT / 64 = 64 factors of two around 1 (2^-32 .. 2^32) told apart;
// keys beyond share the end buckets, in order but with no gain. Finer buckets
// make smaller heaps but more partly filled chunks.
constexpr int BUCKET_MANTISSA_BITS = 6;
constexpr uint64_t LOWEST_BINADE = 1023 - (BUCKET_COUNT >> BUCKET_MANTISSA_BITS) / 2;
// How far ahead of its use a record (its live stamp, and for a stored entry
// its key) is asked for.
constexpr uint32_t STAMP_LOOKAHEAD = 16;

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

inline void askForRecord(const BucketTree* tree, uint32_t index) {
    prefetchLine(&bucketLiveStamp(tree, index));
    prefetchLine(bucketRecord(tree, index) + tree->records.keyOffset);
}

inline bool storedEntryIsLive(const BucketTree* tree, uint32_t index, uint32_t bucket) {
    return bucketEntryIsLive(tree, storedBucketEntry(tree, index, bucket));
}

// ---- the heap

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
// or count when it has none.
BUCKET_INLINE uint32_t greatestChildOf(const BucketEntry* entries, uint32_t count, uint32_t index) {
    const uint64_t first = static_cast<uint64_t>(index) * ARITY + 1;
    if (first >= count) return count;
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
    const uint32_t last = --tree->heapCount;
    if (last == 0) return;
    BucketEntry* entries = tree->heap;
    const BucketEntry moved = entries[last];
    uint32_t index = 0;
    for (uint32_t best = greatestChildOf(entries, last, index); best != last;
         best = greatestChildOf(entries, last, index)) {
        entries[index] = entries[best];
        index = best;
    }
    siftUp(entries, index, moved);
}

// Floyd's heap construction over the first count entries.
void rebuildHeap(BucketEntry* entries, uint32_t count) {
    if (count < 2) return;
    for (uint32_t i = (count - 2) / ARITY + 1; i-- > 0;) siftDown(entries, count, i, entries[i]);
}

// Where entries start within a block of capacity + 4 entries: entry 1, and so
// every group of four children, on a 64-byte boundary.
BucketEntry* alignedEntries(void* block) {
    uintptr_t second = reinterpret_cast<uintptr_t>(block) + sizeof(BucketEntry);
    uintptr_t skip = (64 - second % 64) % 64;
    return reinterpret_cast<BucketEntry*>(reinterpret_cast<uintptr_t>(block) + skip);
}

int growHeap(BucketTree* tree, uint32_t atLeast) {
    uint32_t grown = tree->heapCapacity ? tree->heapCapacity : FIRST_HEAP_CAPACITY;
    while (grown < atLeast && grown <= UINT32_MAX / 2) grown *= 2;
    if (grown < atLeast || grown > UINT32_MAX - 4) return 0;
    void* block = allocZeroed(static_cast<size_t>(grown) + 4, sizeof(BucketEntry));
    if (!block) return 0;
    BucketEntry* entries = alignedEntries(block);
    if (tree->heapCount) std::memcpy(entries, tree->heap, static_cast<size_t>(tree->heapCount) * sizeof(BucketEntry));
    releaseMemory(tree->heapBlock);
    tree->heapBlock = block;
    tree->heap = entries;
    tree->heapCapacity = grown;
    return 1;
}

// Drops the heap's stale entries and rebuilds it from the live ones.
void compactHeap(BucketTree* tree) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < tree->heapCount; ++i) {
        if (i + STAMP_LOOKAHEAD < tree->heapCount) askForRecord(tree, entryIndex(tree->heap[i + STAMP_LOOKAHEAD]));
        if (bucketEntryIsLive(tree, tree->heap[i])) tree->heap[kept++] = tree->heap[i];
    }
    tree->heapCount = kept;
    rebuildHeap(tree->heap, kept);
}

// ---- the stored buckets

void markOccupied(BucketTree* tree, uint32_t bucket) {
    tree->occupied[bucket / 64] |= uint64_t{1} << (bucket % 64);
    tree->occupiedWords |= uint64_t{1} << (bucket / 64);
}

void markEmpty(BucketTree* tree, uint32_t bucket) {
    tree->occupied[bucket / 64] &= ~(uint64_t{1} << (bucket % 64));
    if (!tree->occupied[bucket / 64]) tree->occupiedWords &= ~(uint64_t{1} << (bucket / 64));
}

inline int highestBit(uint64_t word) {
#if defined(__GNUC__)
    return 63 - __builtin_clzll(word);
#else
    int bit = 0;
    while (word >>= 1) ++bit;
    return bit;
#endif
}

// The highest stored bucket with entries, or -1.
int64_t highestStoredBucket(const BucketTree* tree) {
    if (!tree->occupiedWords) return -1;
    const int word = highestBit(tree->occupiedWords);
    return int64_t{word} * 64 + highestBit(tree->occupied[word]);
}

// Puts the chunks first .. last of a chain on the free chain.
void freeChunks(BucketTree* tree, uint32_t first, uint32_t last) {
    bucketChunkLink(tree, last) = tree->freeChunk;
    tree->freeChunk = first;
}

int addSlab(BucketTree* tree) {
    if (tree->slabCount == tree->slabCapacity) {
        const uint32_t grown = tree->slabCapacity ? tree->slabCapacity * 2 : 16;
        if (static_cast<uint64_t>(grown) * BUCKET_SLAB_CHUNKS > UINT32_MAX) return 0;
        char** slabs = static_cast<char**>(reallocZeroed(tree->slabs, tree->slabCapacity, grown, sizeof(char*)));
        if (!slabs) return 0;
        tree->slabs = slabs;
        tree->slabCapacity = grown;
    }
    char* slab = static_cast<char*>(allocZeroed(SLAB_BYTES, 1));
    if (!slab) return 0;
    tree->slabs[tree->slabCount] = slab;
    const uint32_t base = tree->slabCount++ * BUCKET_SLAB_CHUNKS;
    const uint32_t first = base + BUCKET_LINK_CHUNKS, last = base + BUCKET_SLAB_CHUNKS - 1;
    for (uint32_t c = first; c < last; ++c) bucketChunkLink(tree, c) = c + 1;
    freeChunks(tree, first, last);
    return 1;
}

// Calls use(index) for every entry of a stored bucket, in chain order. Each
// entry's record is asked for STAMP_LOOKAHEAD entries ahead, across chunks,
// so that those random reads overlap.
template <typename Use>
void walkChain(const BucketTree* tree, const BucketChain& chain, Use&& use) {
    const uint32_t count = chain.count;
    uint32_t aheadChunk = chain.first, aheadSlot = 0, asked = 0;
    auto askNext = [&]() {
        askForRecord(tree, bucketChunk(tree, aheadChunk)[aheadSlot]);
        ++asked;
        if (++aheadSlot == BUCKET_CHUNK_ENTRIES && asked < count) {
            aheadSlot = 0;
            aheadChunk = bucketChunkLink(tree, aheadChunk);
        }
    };
    while (asked < count && asked < STAMP_LOOKAHEAD) askNext();
    uint32_t chunk = chain.first, slot = 0;
    const uint32_t* indices = bucketChunk(tree, chunk);
    for (uint32_t done = 0; done < count; ++done) {
        if (asked < count) askNext();
        use(indices[slot]);
        if (++slot == BUCKET_CHUNK_ENTRIES && done + 1 < count) {
            slot = 0;
            chunk = bucketChunkLink(tree, chunk);
            indices = bucketChunk(tree, chunk);
        }
    }
}

// Drops a stored bucket's stale entries, closing the gaps in chain order (the
// writing trails the reading), and frees the chunks no longer needed.
void compactChain(BucketTree* tree, uint32_t bucket) {
    BucketChain& chain = tree->chains[bucket];
    if (chain.count == 0) return;
    uint32_t writeChunk = chain.first, written = 0;
    uint32_t* write = bucketChunk(tree, writeChunk);
    walkChain(tree, chain, [&](uint32_t index) {
        if (!storedEntryIsLive(tree, index, bucket)) return;
        if (written > 0 && written % BUCKET_CHUNK_ENTRIES == 0) {
            writeChunk = bucketChunkLink(tree, writeChunk);
            write = bucketChunk(tree, writeChunk);
        }
        write[written++ % BUCKET_CHUNK_ENTRIES] = index;
    });
    tree->stored -= chain.count - written;
    chain.count = written;
    if (written == 0) {
        freeChunks(tree, chain.first, chain.last);
        markEmpty(tree, bucket);
    } else if (writeChunk != chain.last) {
        freeChunks(tree, bucketChunkLink(tree, writeChunk), chain.last);
        chain.last = writeChunk;
    }
}

void compactEverything(BucketTree* tree) {
    compactHeap(tree);
    for (uint32_t bucket = 0; bucket < BUCKET_COUNT; ++bucket)
        if (tree->chains[bucket].count) compactChain(tree, bucket);
}

// Room in the heap for one more entry.
int makeHeapRoom(BucketTree* tree) {
    if (tree->heapCount < tree->heapCapacity) return 1;
    compactHeap(tree);
    if (tree->heapCapacity && tree->heapCount <= tree->heapCapacity - tree->heapCapacity / 8) return 1;
    return growHeap(tree, tree->heapCapacity + 1);
}

// Room in a stored bucket for one more entry, and in the heap for the bucket.
int makeChainRoom(BucketTree* tree, uint32_t bucket) {
    if (tree->chains[bucket].count % BUCKET_CHUNK_ENTRIES == 0) {
        const uint64_t entries = uint64_t{tree->heapCount} + tree->stored;
        const uint64_t stale = entries - tree->live;
        if (stale > 0 && (stale >= entries / 2 || (tree->freeChunk == BUCKET_NO_CHUNK && stale >= entries / 4)))
            compactEverything(tree);
        if (tree->chains[bucket].count % BUCKET_CHUNK_ENTRIES == 0 && tree->freeChunk == BUCKET_NO_CHUNK &&
            !addSlab(tree))
            return 0;
    }
    // The heap must be able to take the bucket, but not its stale entries:
    // they are dropped first, and the heap grows only if that did not leave
    // an eighth of it free.
    const BucketChain& chain = tree->chains[bucket];
    if (chain.count < tree->heapCapacity) return 1;
    if (chain.count > 0) {
        compactChain(tree, bucket);
        if (chain.count % BUCKET_CHUNK_ENTRIES == 0 && tree->freeChunk == BUCKET_NO_CHUNK && !addSlab(tree)) return 0;
        if (chain.count < tree->heapCapacity - tree->heapCapacity / 8) return 1;
    }
    return growHeap(tree, chain.count + 1);
}

void appendToChain(BucketTree* tree, uint32_t bucket, uint32_t index) {
    BucketChain& chain = tree->chains[bucket];
    const uint32_t slot = chain.count % BUCKET_CHUNK_ENTRIES;
    if (slot == 0) {
        const uint32_t chunk = tree->freeChunk;
        tree->freeChunk = bucketChunkLink(tree, chunk);
        if (chain.count == 0) {
            chain.first = chunk;
            markOccupied(tree, bucket);
        } else {
            bucketChunkLink(tree, chain.last) = chunk;
        }
        chain.last = chunk;
    }
    bucketChunk(tree, chain.last)[slot] = index;
    ++chain.count;
    ++tree->stored;
}

// Makes the stored bucket the heap's lowest one: its live entries become the
// heap, which has no live entry left.
void moveBucketToHeap(BucketTree* tree, uint32_t bucket) {
    BucketChain& chain = tree->chains[bucket];
    BucketEntry* heap = tree->heap;
    uint32_t count = 0;
    walkChain(tree, chain, [&](uint32_t index) {
        const BucketEntry entry = storedBucketEntry(tree, index, bucket);
        if (bucketEntryIsLive(tree, entry)) heap[count++] = entry;
    });
    freeChunks(tree, chain.first, chain.last);
    tree->stored -= chain.count;
    chain = BucketChain{};
    markEmpty(tree, bucket);
    tree->heapCount = count;
    tree->threshold = bucket;
    rebuildHeap(heap, count);
}

// Gives the live entries the stamps 1, 2, ... in their present order, once
// 32 bits of stamps are used up. The order of tags is kept, so the heap stays
// a heap; a stored entry's stamp is its record's.
int renumberStamps(BucketTree* tree) {
    compactEverything(tree);
    const uint32_t entries = tree->heapCount + tree->stored;
    uint64_t* tags = allocArray<uint64_t>(entries ? entries : 1);
    if (!tags) return 0;
    uint32_t count = 0;
    visitBucketEntries(tree, [&](const BucketEntry& entry, int32_t) { tags[count++] = entry.tag; });
    std::sort(tags, tags + count);
    for (uint32_t i = 0; i < count; ++i) bucketLiveStamp(tree, static_cast<uint32_t>(tags[i] & INDEX_MASK)) = i + 1;
    for (uint32_t i = 0; i < tree->heapCount; ++i) {
        const uint32_t index = entryIndex(tree->heap[i]);
        tree->heap[i].tag = static_cast<uint64_t>(bucketLiveStamp(tree, index)) << 32 | index;
    }
    tree->nextStamp = count + 1;
    releaseMemory(tags);
    return 1;
}

}  // namespace

uint32_t bucketOfKey(double key) {
    if (!(key > 0.0)) return 0;
    uint64_t bits;
    std::memcpy(&bits, &key, sizeof bits);
    const uint64_t top = bits >> (52 - BUCKET_MANTISSA_BITS);
    constexpr uint64_t LOWEST = LOWEST_BINADE << BUCKET_MANTISSA_BITS;
    if (top < LOWEST) return 1;
    return static_cast<uint32_t>(std::min<uint64_t>(top - LOWEST + 1, BUCKET_COUNT - 1));
}

int initBucketTree(BucketTree* tree, uint32_t indexCount, BucketRecords records) {
    *tree = BucketTree{};
    tree->nextStamp = 1;
    tree->threshold = BUCKET_COUNT;
    tree->freeChunk = BUCKET_NO_CHUNK;
    tree->chains = allocArray<BucketChain>(BUCKET_COUNT);
    if (!tree->chains) return 0;
    tree->records = records;
    tree->indexCount = indexCount;
    return 1;
}

int insertIntoBucketTree(BucketTree* tree, uint32_t index, double key) {
    if (index >= tree->indexCount) return 0;
    if (tree->nextStamp == UINT32_MAX && !renumberStamps(tree)) return 0;
    const uint32_t bucket = bucketOfKey(key);
    const bool inHeap = bucket >= tree->threshold;
    if (!(inHeap ? makeHeapRoom(tree) : makeChainRoom(tree, bucket))) return 0;
    removeFromBucketTree(tree, index);
    const uint32_t stamp = tree->nextStamp++;
    bucketLiveStamp(tree, index) = stamp;
    ++tree->live;
    if (inHeap)
        siftUp(tree->heap, tree->heapCount++, BucketEntry{key, static_cast<uint64_t>(stamp) << 32 | index});
    else
        appendToChain(tree, bucket, index);
    return 1;
}

int64_t greatestInBucketTree(BucketTree* tree) {
    for (;;) {
        while (tree->heapCount && !bucketEntryIsLive(tree, tree->heap[0])) takeTop(tree);
        if (tree->heapCount) return static_cast<int64_t>(entryIndex(tree->heap[0]));
        const int64_t bucket = highestStoredBucket(tree);
        if (bucket < 0) return -1;
        moveBucketToHeap(tree, static_cast<uint32_t>(bucket));
    }
}

void popGreatestFromBucketTree(BucketTree* tree) {
    if (greatestInBucketTree(tree) < 0) return;
    bucketLiveStamp(tree, entryIndex(tree->heap[0])) = 0;
    --tree->live;
    takeTop(tree);
}

void removeFromBucketTree(BucketTree* tree, uint32_t index) {
    if (index >= tree->indexCount || bucketLiveStamp(tree, index) == 0) return;
    bucketLiveStamp(tree, index) = 0;
    --tree->live;
}

bool bucketTreeHolds(const BucketTree* tree, uint32_t index) {
    return index < tree->indexCount && bucketLiveStamp(tree, index) != 0;
}

void destroyBucketTree(BucketTree* tree) {
    for (uint32_t i = 0; i < tree->slabCount; ++i) releaseMemory(tree->slabs[i]);
    releaseMemory(tree->slabs);
    releaseMemory(tree->chains);
    releaseMemory(tree->heapBlock);
    *tree = BucketTree{};
}
