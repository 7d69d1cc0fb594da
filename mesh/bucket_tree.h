// The ordered bucket tree: the adaptive mesher's priority structure.
//
// It keeps the caller's records ordered by a key, hands out the greatest one
// and, among records with equal keys (a "bucket"), the most recently inserted
// one still present; any record can be taken out by identity before its key
// changes. The tree stores record pointers and never releases a record.
//
// Inside, it is not a linked tree but an implicit 4-ary heap of entries
// (key, insertion stamp, record) in one array. The key is read once, when the
// record is inserted, and kept in the entry, so ordering never touches the
// records themselves; the stamp makes "newest among equal keys" part of the
// heap order. Each record keeps its entry's index in one u32 (reached through
// the BucketSlot function), so removal by identity costs O(log n) however many
// records share one key. A linked search tree was the first design: the
// mesher's keys arrive in roughly falling order, which makes an unbalanced
// tree a chain, and even balanced its every comparison was a cache miss.
//
// Limits: a record may be in the tree at most once, and its key must not
// change while it is there. Keys must be ordered numbers (not NaN). Nothing
// recurses.
#pragma once

#include <cstdint>

// The key by which a record is ordered; greater keys come out first.
typedef double (*BucketKey)(const void* record);
// The u32 the tree may use in a record to remember where the record is.
typedef uint32_t* (*BucketSlot)(void* record);

struct BucketEntry {
    double key;       // the record's key when it was inserted
    uint64_t stamp;   // insertion number: among equal keys the greater is newer
    void* record;
};

struct BucketTree {
    BucketEntry* entries;  // heap order: no entry outranks its parent (index (i - 1) / 4)
    uint32_t count;        // records present
    uint32_t capacity;     // entries allocated
    uint64_t nextStamp;
    BucketKey key;
    BucketSlot slot;
};

void initBucketTree(BucketTree* tree, BucketKey key, BucketSlot slot);

// Answers 1, or 0 when memory could not be had (the tree is then unchanged).
int insertIntoBucketTree(BucketTree* tree, void* record);

// The greatest record, the newest among equals; nullptr when empty.
void* greatestInBucketTree(const BucketTree* tree);

// Takes out the record greatestInBucketTree names; nothing on an empty tree.
void popGreatestFromBucketTree(BucketTree* tree);

// Takes out that very record if it is in the tree; otherwise nothing changes.
void removeFromBucketTree(BucketTree* tree, void* record);

// Releases the tree's memory; the tree is empty and reusable afterwards.
void destroyBucketTree(BucketTree* tree);
