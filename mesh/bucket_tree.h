// The ordered bucket tree: the adaptive mesher's priority structure.
//
// It keeps the caller's records, named by their index, ordered by a key, hands
// out the greatest one and, among records with equal keys, the most recently
// inserted one still present; any record can be taken out by its index before
// its key changes.
//
// The tree orders the caller's own records: each holds its key (a double)
// and a live stamp (a 4-byte field the tree alone writes: the insertion stamp
// of the record's live entry, 0 when it has none), the caller's records being
// zero-filled at the start. An ordered entry is (key, tag), 16 bytes: the tag
// is the insertion stamp in its high 32 bits and the record index in its low
// 32 bits, so "greatest key, then newest" is one comparison of (key, tag).
// Removal is lazy: taking a record out only clears its stamp, and an entry
// whose stamp is no longer its record's is stale, dropped wherever it is next
// met. A record's key must not change while it is in the tree: taking it out
// first is the caller's business.
//
// The mesher inserts far more than it takes out: most entries are never the
// greatest before the run stops, and its keys mostly fall. So the entries are
// split by key range into buckets, a bucket number being a few top bits of the
// key (monotone in the key). Only the buckets at and above a threshold are
// kept in order, in a small 4-ary heap; an entry for a lower bucket is
// appended, unordered, to its bucket's chain of chunks as the record's index
// alone, 4 bytes: its key and stamp are the record's, and it is live while
// the record is in the tree with a key of that bucket. A record put back into
// the bucket its stale entry is still in has two entries there that both
// read as live; they come out as one, since the first taken out clears the
// stamp both carry into the heap. When the heap holds no live entry, the
// highest stored bucket becomes the threshold and its live entries the heap. A bucket's entries are all below every entry of a higher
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

// The caller's records as the tree reads them: record i starts at
// base + i * stride, its key (a double) at keyOffset and its live stamp (a
// uint32_t, 0 in every record at the start) at stampOffset.
struct BucketRecords {
    unsigned char* base;
    size_t stride;
    size_t keyOffset;
    size_t stampOffset;
};

constexpr uint32_t BUCKET_COUNT = 4096;
constexpr uint32_t BUCKET_CHUNK_ENTRIES = 128;   // a chunk: 512 bytes of record indices
constexpr uint32_t BUCKET_SLAB_CHUNKS = 4096;    // chunks are allocated 2 MB at a time
// A slab's first chunks hold the links of all its chunks (4 bytes each), so
// that a slab fills one 2 MB page exactly; those chunks are never handed out.
constexpr uint32_t BUCKET_LINK_CHUNKS =
    static_cast<uint32_t>(BUCKET_SLAB_CHUNKS * sizeof(uint32_t) / (BUCKET_CHUNK_ENTRIES * sizeof(uint32_t)));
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
    BucketRecords records;   // the caller's; the tree writes their stamps only
    uint32_t indexCount;     // records
    uint32_t live;           // records in the tree
    uint32_t nextStamp;
};

// An empty tree for records 0 .. indexCount - 1, whose stamps are all 0.
// Answers 0 when memory could not be had; the tree must be destroyed either way.
int initBucketTree(BucketTree* tree, uint32_t indexCount, BucketRecords records);

// Where record i starts.
inline unsigned char* bucketRecord(const BucketTree* tree, uint32_t index) {
    return tree->records.base + static_cast<size_t>(index) * tree->records.stride;
}
// Record i's live stamp: its live entry's stamp, or 0 when it is not in the tree.
inline uint32_t& bucketLiveStamp(const BucketTree* tree, uint32_t index) {
    return *reinterpret_cast<uint32_t*>(bucketRecord(tree, index) + tree->records.stampOffset);
}
// Record i's key.
inline double bucketRecordKey(const BucketTree* tree, uint32_t index) {
    return *reinterpret_cast<const double*>(bucketRecord(tree, index) + tree->records.keyOffset);
}

// Whether an ordered entry is its record's live one.
inline bool bucketEntryIsLive(const BucketTree* tree, const BucketEntry& entry) {
    return bucketLiveStamp(tree, static_cast<uint32_t>(entry.tag)) == static_cast<uint32_t>(entry.tag >> 32);
}

// Puts the record in the tree with this key, which is the record's own
// (taking out an entry it already had, with that key). Answers 1, or 0 when
// memory could not be had (the tree then holds the same records).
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

// The record indices of chunk c and its link to the next chunk of its chain.
inline uint32_t* bucketChunk(const BucketTree* tree, uint32_t chunk) {
    return reinterpret_cast<uint32_t*>(tree->slabs[chunk / BUCKET_SLAB_CHUNKS]) +
           static_cast<size_t>(chunk % BUCKET_SLAB_CHUNKS) * BUCKET_CHUNK_ENTRIES;
}
inline uint32_t& bucketChunkLink(const BucketTree* tree, uint32_t chunk) {
    return reinterpret_cast<uint32_t*>(tree->slabs[chunk / BUCKET_SLAB_CHUNKS])[chunk % BUCKET_SLAB_CHUNKS];
}

// A stored bucket's entry for record i as an ordered entry: the record's key
// and, while the entry is live, its stamp; a stale one carries a stamp that
// is not its record's.
inline BucketEntry storedBucketEntry(const BucketTree* tree, uint32_t index, uint32_t bucket) {
    const uint32_t stamp = bucketLiveStamp(tree, index);
    const double key = bucketRecordKey(tree, index);
    // Live while the record is in the tree with a key of this bucket.
    const bool live = stamp != 0 && bucketOfKey(key) == bucket;
    return BucketEntry{key, static_cast<uint64_t>(live ? stamp : ~stamp) << 32 | index};
}

// Calls visit(entry, bucket) for every entry, live and stale: bucket is -1 for
// the heap's entries (in heap order, which visit may change but not their
// keys), or the stored bucket holding it (visited as storedBucketEntry gives
// it). For checks and renumbering.
template <typename Visit>
void visitBucketEntries(const BucketTree* tree, Visit&& visit) {
    for (uint32_t i = 0; i < tree->heapCount; ++i) visit(tree->heap[i], int32_t{-1});
    if (!tree->chains) return;
    for (uint32_t bucket = 0; bucket < BUCKET_COUNT; ++bucket) {
        const BucketChain& chain = tree->chains[bucket];
        uint32_t chunk = chain.first;
        for (uint32_t done = 0; done < chain.count; chunk = bucketChunkLink(tree, chunk)) {
            const uint32_t* indices = bucketChunk(tree, chunk);
            for (uint32_t k = 0; k < BUCKET_CHUNK_ENTRIES && done < chain.count; ++k, ++done) {
                BucketEntry entry = storedBucketEntry(tree, indices[k], bucket);
                visit(entry, static_cast<int32_t>(bucket));
            }
        }
    }
}
