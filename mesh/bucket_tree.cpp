// The ordered bucket tree: a search tree of buckets of equal keys.
//
// The order handed out is: greatest key first; within a bucket, the newest
// record still present. A bucket is an array in insertion order in which a
// record taken out leaves a hole (nullptr) instead of moving its successors
// down; holes at the end are trimmed at once, so the last entry is always a
// record present, and the holes in between are squeezed out when the array
// would otherwise have to grow while at least half of it is holes. Each record
// remembers its index in the bucket (its slot), so removal by identity costs
// a descent of the tree plus O(1), and appends are amortised O(1) however
// many records share one key (terraced 8-bit maps make buckets of millions).
//
// Balance: the mesher pops the greatest error and inserts the slightly
// smaller errors of the pieces, so keys arrive in roughly falling order and a
// plain search tree grows into a chain thousands of nodes deep. Nodes carry
// treap priorities from a fixed-seed sequence; a new node rotates up while it
// outranks its parent, and an emptied node rotates down (towards its
// higher-ranked child) until it has at most one child, which takes its place.
// Every comparison is made, as before, between a record and a node's last
// record, so the order of records is the same as without balancing.
//
// Nodes come from blocks owned by the tree and are recycled through a spare
// list; buckets of one or two records live inside their node. Every walk is
// a loop.
#include "bucket_tree.h"

#include "../elevation/memory.h"

struct BucketNodeBlock {
    BucketNodeBlock* next;
    uint32_t nodeCount;  // nodes that follow this header
    uint32_t used;       // of them handed out at least once
};

namespace {

constexpr uint32_t FIRST_BLOCK_NODES = 64;
constexpr uint32_t LARGEST_BLOCK_NODES = 65536;

BucketNode* blockNodes(BucketNodeBlock* block) { return reinterpret_cast<BucketNode*>(block + 1); }

BucketNode* takeNode(BucketTree* tree) {
    if (tree->spareNodes) {
        BucketNode* node = tree->spareNodes;
        tree->spareNodes = node->right;
        return node;
    }
    BucketNodeBlock* block = tree->blocks;
    if (!block || block->used == block->nodeCount) {
        uint32_t nodes = tree->nextBlockNodes ? tree->nextBlockNodes : FIRST_BLOCK_NODES;
        block = static_cast<BucketNodeBlock*>(
            allocZeroed(1, sizeof(BucketNodeBlock) + static_cast<size_t>(nodes) * sizeof(BucketNode)));
        if (!block) return nullptr;
        block->nodeCount = nodes;
        block->next = tree->blocks;
        tree->blocks = block;
        if (nodes < LARGEST_BLOCK_NODES) tree->nextBlockNodes = nodes * 2;
    }
    return &blockNodes(block)[block->used++];
}

void releaseBucket(BucketNode* node) {
    if (node->items != node->inlineItems) releaseMemory(node->items);
    node->items = nullptr;
}

void recycleNode(BucketTree* tree, BucketNode* node) {
    releaseBucket(node);
    node->left = nullptr;
    node->parent = nullptr;
    node->right = tree->spareNodes;
    tree->spareNodes = node;
}

uint32_t nextPriority(BucketTree* tree) {
    uint32_t x = tree->random;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    tree->random = x;
    return x;
}

BucketNode* newNode(BucketTree* tree, void* record) {
    BucketNode* node = takeNode(tree);
    if (!node) return nullptr;
    *node = BucketNode{};
    node->priority = nextPriority(tree);
    node->items = node->inlineItems;
    node->capacity = 2;
    node->items[0] = record;
    node->length = 1;
    node->count = 1;
    *tree->slot(record) = 0;
    return node;
}

// Moves the records present to the front, in their order, and tells each
// its new index.
void squeezeBucket(const BucketTree* tree, BucketNode* node) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < node->length; ++i) {
        void* record = node->items[i];
        if (!record) continue;
        node->items[kept] = record;
        *tree->slot(record) = kept;
        ++kept;
    }
    node->length = kept;
}

int appendToBucket(const BucketTree* tree, BucketNode* node, void* record) {
    if (node->length == node->capacity) {
        if (node->count <= node->capacity / 2) {
            squeezeBucket(tree, node);
        } else {
            uint32_t grown = node->capacity * 2;
            if (grown < node->capacity) return 0;
            void** items;
            if (node->items == node->inlineItems) {
                items = allocArray<void*>(grown);
                if (!items) return 0;
                for (uint32_t i = 0; i < node->length; ++i) items[i] = node->items[i];
            } else {
                items = static_cast<void**>(reallocZeroed(node->items, node->capacity, grown, sizeof(void*)));
                if (!items) return 0;
            }
            node->items = items;
            node->capacity = grown;
        }
    }
    node->items[node->length] = record;
    *tree->slot(record) = node->length;
    ++node->length;
    ++node->count;
    return 1;
}

void takeFromBucket(BucketNode* node, uint32_t index) {
    node->items[index] = nullptr;
    --node->count;
    while (node->length > 0 && !node->items[node->length - 1]) --node->length;
}

BucketNode** linkTo(BucketTree* tree, const BucketNode* node) {
    BucketNode* parent = node->parent;
    if (!parent) return &tree->root;
    return parent->left == node ? &parent->left : &parent->right;
}

/*
 * Lifts node x above its parent p, keeping the in-order sequence:
 *
 *         p              x                p                x
 *        / \            / \              / \              / \
 *       x   C    =>    A   p            A   x     =>     p   C
 *      / \                / \              / \          / \
 *     A   B              B   C            B   C        A   B
 */
void rotateUp(BucketTree* tree, BucketNode* x) {
    BucketNode* p = x->parent;
    BucketNode** link = linkTo(tree, p);
    if (p->left == x) {
        p->left = x->right;
        if (x->right) x->right->parent = p;
        x->right = p;
    } else {
        p->right = x->left;
        if (x->left) x->left->parent = p;
        x->left = p;
    }
    x->parent = p->parent;
    p->parent = x;
    *link = x;
}

// The node has become empty: rotate it down below its higher-ranked child
// until one side is free, then let the other side take its place.
void unlinkEmptyNode(BucketTree* tree, BucketNode* node) {
    while (node->left && node->right)
        rotateUp(tree, node->left->priority > node->right->priority ? node->left : node->right);
    BucketNode* child = node->left ? node->left : node->right;
    *linkTo(tree, node) = child;
    if (child) child->parent = node->parent;
    recycleNode(tree, node);
}

void* lastRecord(const BucketNode* node) { return node->items[node->length - 1]; }

}  // namespace

void initBucketTree(BucketTree* tree, BucketCompare compare, BucketSlot slot) {
    *tree = BucketTree{};
    tree->compare = compare;
    tree->slot = slot;
    tree->nextBlockNodes = FIRST_BLOCK_NODES;
    tree->random = 2463534242u;
}

int insertIntoBucketTree(BucketTree* tree, void* record) {
    BucketNode* parent = nullptr;
    BucketNode** link = &tree->root;
    while (*link) {
        parent = *link;
        int order = tree->compare(record, lastRecord(parent));
        if (order == 0) return appendToBucket(tree, parent, record);
        link = order < 0 ? &parent->left : &parent->right;
    }
    BucketNode* node = newNode(tree, record);
    if (!node) return 0;
    node->parent = parent;
    *link = node;
    while (node->parent && node->priority > node->parent->priority) rotateUp(tree, node);
    return 1;
}

void* greatestInBucketTree(const BucketTree* tree) {
    const BucketNode* node = tree->root;
    if (!node) return nullptr;
    while (node->right) node = node->right;
    return lastRecord(node);
}

void popGreatestFromBucketTree(BucketTree* tree) {
    BucketNode* node = tree->root;
    if (!node) return;
    while (node->right) node = node->right;
    takeFromBucket(node, node->length - 1);
    if (node->count == 0) unlinkEmptyNode(tree, node);
}

void removeFromBucketTree(BucketTree* tree, void* record) {
    BucketNode* node = tree->root;
    while (node) {
        int order = tree->compare(record, lastRecord(node));
        if (order < 0) {
            node = node->left;
        } else if (order > 0) {
            node = node->right;
        } else {
            // The slot is only a hint: a record that is not in this bucket
            // has a stale one, so the entry must be that very pointer.
            uint32_t index = *tree->slot(record);
            if (index >= node->length || node->items[index] != record) return;
            takeFromBucket(node, index);
            if (node->count == 0) unlinkEmptyNode(tree, node);
            return;
        }
    }
}

void destroyBucketTree(BucketTree* tree) {
    BucketNodeBlock* block = tree->blocks;
    while (block) {
        BucketNode* nodes = blockNodes(block);
        for (uint32_t i = 0; i < block->used; ++i) {
            if (nodes[i].items) releaseBucket(&nodes[i]);
        }
        BucketNodeBlock* next = block->next;
        releaseMemory(block);
        block = next;
    }
    BucketCompare compare = tree->compare;
    BucketSlot slot = tree->slot;
    initBucketTree(tree, compare, slot);
}
