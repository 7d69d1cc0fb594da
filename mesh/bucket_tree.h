// The ordered bucket tree: the adaptive mesher's priority structure.
//
// It keeps the caller's records, named by their index, ordered by a key, hands
// out the greatest one and, among records with equal keys, the most recently
// inserted one still present; any record can be taken out by its index before
// its key changes.
//
// Every insertion is an entry (key, tag), 16 bytes. The tag is the insertion
// stamp in its high 32 bits and the record index in its low 32 bits, so
// "greatest key, then newest" is one comparison of (key, tag) and no entry
// ever refers back to a record. Removal is lazy: each record has a live
// stamp, the stamp of its live entry (0 when it has none), in an array of the
// tree's own; taking a record out only clears that stamp, and an entry whose
// stamp is no longer its record's is stale, dropped wherever it is next met.
// The stamps are 4 bytes a record, side by side: walking a bucket asks
// whether each entry is live, and a small dense array answers from the cache
// far more often than the caller's records would.
//
// The mesher inserts far more than it takes out: most entries are never the
// greatest before the run stops, and its keys mostly fall. So the entries are
// split by key range into buckets, a bucket number being a few top bits of the
// key (monotone in the key). Only the buckets at and above a threshold are
// kept in order, in a small 4-ary heap; an entry for a lower bucket is
// appended, unordered, to its bucket's chain of chunks. When the heap holds
// no live entry, the highest stored bucket becomes the threshold and its live
// entries the heap. A bucket's entries are all below every entry of a higher
// bucket, so the live records come out in exactly the (key, tag) order; most
// entries are written once and never ordered, and the heap that is ordered is
// small enough to stay in cache.
//
// Limits: indices below the count given at initialisation; keys must be
// ordered numbers (not NaN). Stamps are renumbered, keeping their order, when
// 32 bits run out. Nothing recurses.
#pragma once

#include <cstddef>
#include <cstdint>

struct BucketEntry {
    double key;    // the record's key when it was inserted
    uint64_t tag;  // insertion stamp << 32 | record index; stamps start at 1
};

constexpr uint32_t BUCKET_COUNT = 4096;
constexpr uint32_t BUCKET_CHUNK_ENTRIES = 32;    // a chunk: 512 bytes of entries
constexpr uint32_t BUCKET_SLAB_CHUNKS = 4096;    // chunks are allocated 2 MB at a time
// A slab's first chunks hold the links of all its chunks (4 bytes each), so
// that a slab fills one 2 MB page exactly; those chunks are never handed out.
constexpr uint32_t BUCKET_LINK_CHUNKS =
    static_cast<uint32_t>(BUCKET_SLAB_CHUNKS * sizeof(uint32_t) / (BUCKET_CHUNK_ENTRIES * sizeof(BucketEntry)));
constexpr uint32_t BUCKET_NO_CHUNK = UINT32_MAX;

// A stored bucket: its entries fill its chunks in chain order, every chunk but
// the last one full.
struct BucketChain {
    uint32_t first, last;  // chunk numbers; meaningless when count is 0
    uint32_t count;        // entries, live and stale
};

struct BucketTree {
    BucketEntry* heap;       // buckets >= threshold; no entry outranks its parent (index (i - 1) / 4)
    void* heapBlock;         // the allocation behind heap (heap is aligned within it)
    uint32_t heapCount;      // entries in the heap, live and stale
    uint32_t heapCapacity;   // never below any stored bucket's count, so that a bucket always fits
    uint32_t threshold;      // the lowest bucket kept in the heap
    uint32_t stored;         // entries in stored buckets, live and stale
    BucketChain* chains;     // BUCKET_COUNT of them
    uint64_t occupied[BUCKET_COUNT / 64];  // stored buckets with entries
    uint64_t occupiedWords;  // bit w: occupied[w] is not 0
    char** slabs;            // each BUCKET_SLAB_CHUNKS chunks, the first ones their u32 links
    uint32_t slabCount;
    uint32_t slabCapacity;
    uint32_t freeChunk;      // first of the chain of unused chunks
    uint32_t* stamps;        // record i's live stamp, 0 when it is not in the tree
    uint32_t indexCount;     // records
    uint32_t live;           // records in the tree
    uint32_t nextStamp;
};

// An empty tree for records 0 .. indexCount - 1. Answers 0 when memory could
// not be had; the tree must be destroyed either way.
int initBucketTree(BucketTree* tree, uint32_t indexCount);

// Record i's live stamp: its live entry's stamp, or 0 when it is not in the tree.
inline uint32_t& bucketLiveStamp(const BucketTree* tree, uint32_t index) { return tree->stamps[index]; }

// Whether an entry is its record's live one.
inline bool bucketEntryIsLive(const BucketTree* tree, const BucketEntry& entry) {
    return tree->stamps[static_cast<uint32_t>(entry.tag)] == static_cast<uint32_t>(entry.tag >> 32);
}

// Puts the record in the tree with this key (taking out an entry it already
// had). Answers 1, or 0 when memory could not be had (the tree then holds the
// same records with the same keys).
int insertIntoBucketTree(BucketTree* tree, uint32_t index, double key);

// The index of the greatest record, the newest among equals; -1 when empty.
// Drops stale entries on its way.
int64_t greatestInBucketTree(BucketTree* tree);

// Takes out the record greatestInBucketTree names; nothing on an empty tree.
void popGreatestFromBucketTree(BucketTree* tree);

// Takes out that record if it is in the tree; otherwise nothing changes.
void removeFromBucketTree(BucketTree* tree, uint32_t index);

// Whether the record is in the tree.
bool bucketTreeHolds(const BucketTree* tree, uint32_t index);

// Releases the tree's memory; the tree is empty afterwards and must be
// initialised again before use.
void destroyBucketTree(BucketTree* tree);

// The bucket of a key: 0 for keys not above 0, and never smaller for a
// greater key.
uint32_t bucketOfKey(double key);

// The entries of chunk c and its link to the next chunk of its chain.
inline BucketEntry* bucketChunk(const BucketTree* tree, uint32_t chunk) {
    return reinterpret_cast<BucketEntry*>(tree->slabs[chunk / BUCKET_SLAB_CHUNKS]) +
           static_cast<size_t>(chunk % BUCKET_SLAB_CHUNKS) * BUCKET_CHUNK_ENTRIES;
}
inline uint32_t& bucketChunkLink(const BucketTree* tree, uint32_t chunk) {
    return reinterpret_cast<uint32_t*>(tree->slabs[chunk / BUCKET_SLAB_CHUNKS])[chunk % BUCKET_SLAB_CHUNKS];
}

// Calls visit(entry, bucket) for every entry, live and stale: bucket is -1 for
// the heap's entries (in heap order), or the stored bucket holding it. For
// checks and renumbering; the entries may be changed but not their keys.
template <typename Visit>
void visitBucketEntries(const BucketTree* tree, Visit&& visit) {
    for (uint32_t i = 0; i < tree->heapCount; ++i) visit(tree->heap[i], int32_t{-1});
    if (!tree->chains) return;
    for (uint32_t bucket = 0; bucket < BUCKET_COUNT; ++bucket) {
        const BucketChain& chain = tree->chains[bucket];
        uint32_t chunk = chain.first;
        for (uint32_t done = 0; done < chain.count; chunk = bucketChunkLink(tree, chunk)) {
            BucketEntry* entries = bucketChunk(tree, chunk);
            for (uint32_t k = 0; k < BUCKET_CHUNK_ENTRIES && done < chain.count; ++k, ++done)
                visit(entries[k], static_cast<int32_t>(bucket));
        }
    }
}
