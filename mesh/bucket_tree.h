// The ordered bucket tree: the adaptive mesher's priority structure.
//
// A binary search tree whose nodes are buckets: all records whose keys compare
// equal share one node. It hands out the greatest record and, among equal
// keys, the most recently inserted one still present; any record can be taken
// out by identity before its key changes. The tree stores the caller's record
// pointers and reads them only through the comparison, plus one u32 per record
// (reached through the BucketSlot function) in which it keeps the record's
// place inside its bucket, so that taking a record out of a bucket of any size
// is cheap.
//
// The tree is kept balanced as a treap (each node has a pseudo-random
// priority, never below that of its children): the mesher's keys arrive
// mostly in falling order, which would make an unbalanced tree a long chain.
// The shape is invisible through the interface; only speed depends on it.
//
// Limits: a record may be in the tree at most once, and its key must not
// change while it is there. Nothing recurses over the depth of the tree.
#pragma once

#include <cstdint>

// Negative when first orders before second, 0 when equal, positive after.
typedef int (*BucketCompare)(const void* first, const void* second);
// The u32 the tree may use in a record to remember its place in a bucket.
typedef uint32_t* (*BucketSlot)(void* record);

struct BucketNode {
    void** items;        // the bucket, oldest first; nullptr marks a record taken out
    uint32_t count;      // records present; never 0 while the node is in the tree
    uint32_t length;     // entries of items in use; items[length - 1] is always present
    uint32_t capacity;   // entries of items
    BucketNode* left;    // keys ordering before this bucket, or nullptr
    BucketNode* right;   // keys ordering after this bucket, or nullptr
    BucketNode* parent;  // nullptr at the root
    uint32_t priority;   // treap order: not below the children's
    void* inlineItems[2];  // items of a small bucket, with no allocation of its own
};

struct BucketNodeBlock;  // nodes are carved from blocks and recycled

struct BucketTree {
    BucketNode* root;          // nullptr when empty
    BucketCompare compare;
    BucketSlot slot;
    BucketNode* spareNodes;    // recycled nodes, linked through right
    BucketNodeBlock* blocks;   // every block of nodes, for destroyBucketTree
    uint32_t nextBlockNodes;   // size of the next block
    uint32_t random;           // state of the priority sequence (fixed seed)
};

void initBucketTree(BucketTree* tree, BucketCompare compare, BucketSlot slot);

// Answers 1, or 0 when memory for a node or a bucket could not be had (the
// tree is then unchanged).
int insertIntoBucketTree(BucketTree* tree, void* record);

// The greatest record, the newest among equals; nullptr when empty.
void* greatestInBucketTree(const BucketTree* tree);

// Takes out the record greatestInBucketTree names; nothing on an empty tree.
void popGreatestFromBucketTree(BucketTree* tree);

// Takes out that very record if it is in the tree; otherwise nothing changes.
void removeFromBucketTree(BucketTree* tree, void* record);

// Releases every node and bucket; the tree is empty and reusable afterwards.
void destroyBucketTree(BucketTree* tree);
