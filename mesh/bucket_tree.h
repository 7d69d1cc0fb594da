// The ordered bucket tree: the adaptive mesher's priority structure.
//
// It keeps the caller's records, named by their index, ordered by a key, hands
// out the greatest one and, among records with equal keys (a "bucket"), the
// most recently inserted one still present; any record can be taken out by
// its index before its key changes.
//
// Inside, it is an implicit 4-ary heap of 16-byte entries (key, tag) in one
// array, four children to a cache line. The tag is the insertion stamp in its
// high 32 bits and the record index in its low 32 bits, so "greatest key, then
// newest" is one comparison of (key, tag) and no entry ever refers back to a
// record. Removal is lazy: each record has a live tag, the tag of its live
// entry (0 when it has none), kept where the caller says (beside the rest of
// the record, so that taking a record out and refreshing it touch one line)
// or in an array of the tree's own; taking a record out only clears that tag, and an entry whose tag is no longer its record's is skipped when
// it reaches the top, or dropped when the heap is compacted. The order in
// which live records come out is exactly the order of removal by identity.
//
// A linked search tree was the first design (the mesher's keys arrive in
// roughly falling order, which made it a chain), then a heap whose every move
// wrote the entry's new place back into its record: a cache miss per level.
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

struct BucketTree {
    BucketEntry* entries;  // heap order: no entry outranks its parent (index (i - 1) / 4)
    void* block;           // the allocation behind entries (entries is aligned within it)
    char* liveTags;        // record i's live tag (0: not in the tree) at liveTags + i * tagStride
    size_t tagStride;
    uint64_t* ownTags;     // the tags' array when the tree keeps them itself, or nullptr
    uint32_t indexCount;   // records
    uint32_t count;        // entries in the heap, live and stale
    uint32_t capacity;     // entries allocated
    uint32_t live;         // records in the tree
    uint32_t nextStamp;
};

// An empty tree for records 0 .. indexCount - 1, whose live tags are the
// zero-filled u64 at tags + i * tagStride bytes, or, when tags is nullptr, in
// an array of the tree's own. Answers 0 when memory could not be had; the
// tree must be destroyed either way.
int initBucketTree(BucketTree* tree, uint32_t indexCount, uint64_t* tags = nullptr,
                   size_t tagStride = sizeof(uint64_t));

// Record i's live tag: its live entry's tag, or 0 when it is not in the tree.
inline uint64_t& bucketLiveTag(const BucketTree* tree, uint32_t index) {
    return *reinterpret_cast<uint64_t*>(tree->liveTags + index * tree->tagStride);
}

// Puts the record in the tree with this key (taking out an entry it already
// had). Answers 1, or 0 when memory could not be had (the tree is then
// unchanged).
int insertIntoBucketTree(BucketTree* tree, uint32_t index, double key);

// The index of the greatest record, the newest among equals; -1 when empty.
// Drops stale entries that have reached the top.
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
