// The ordered bucket tree: an unbalanced search tree of buckets of equal keys.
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
// Nodes come from blocks owned by the tree and are recycled through a spare
// list; buckets of one or two records live inside their node. Every walk is
// a loop: the tree is never rebalanced and may be deep.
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
    node->right = tree->spareNodes;
    tree->spareNodes = node;
}

BucketNode* newNode(BucketTree* tree, void* record) {
    BucketNode* node = takeNode(tree);
    if (!node) return nullptr;
    *node = BucketNode{};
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

/*
 * The node that *link holds has become empty: put the right subtree, the left
 * subtree or the in-order successor in its place.
 *
 *        node                  succ
 *       /    \                /    \
 *      A      R       =>     A      R
 *            / \                   / \
 *          ...  ...              ...  ...
 *          /                     /
 *        succ                  succ.right
 *           \
 *            succ.right
 */
void unlinkEmptyNode(BucketTree* tree, BucketNode** link) {
    BucketNode* node = *link;
    if (!node->left) {
        *link = node->right;
    } else if (!node->right) {
        *link = node->left;
    } else {
        BucketNode** successorLink = &node->right;
        BucketNode* successor = node->right;
        while (successor->left) {
            successorLink = &successor->left;
            successor = successor->left;
        }
        if (successor != node->right) {
            *successorLink = successor->right;
            successor->right = node->right;
        }
        successor->left = node->left;
        *link = successor;
    }
    recycleNode(tree, node);
}

void* lastRecord(const BucketNode* node) { return node->items[node->length - 1]; }

}  // namespace

void initBucketTree(BucketTree* tree, BucketCompare compare, BucketSlot slot) {
    *tree = BucketTree{};
    tree->compare = compare;
    tree->slot = slot;
    tree->nextBlockNodes = FIRST_BLOCK_NODES;
}

int insertIntoBucketTree(BucketTree* tree, void* record) {
    BucketNode** link = &tree->root;
    while (*link) {
        BucketNode* node = *link;
        int order = tree->compare(record, lastRecord(node));
        if (order == 0) return appendToBucket(tree, node, record);
        link = order < 0 ? &node->left : &node->right;
    }
    BucketNode* node = newNode(tree, record);
    if (!node) return 0;
    *link = node;
    return 1;
}

void* greatestInBucketTree(const BucketTree* tree) {
    const BucketNode* node = tree->root;
    if (!node) return nullptr;
    while (node->right) node = node->right;
    return lastRecord(node);
}

void popGreatestFromBucketTree(BucketTree* tree) {
    if (!tree->root) return;
    BucketNode** link = &tree->root;
    while ((*link)->right) link = &(*link)->right;
    BucketNode* node = *link;
    takeFromBucket(node, node->length - 1);
    if (node->count > 0) return;
    *link = node->left;
    recycleNode(tree, node);
}

void removeFromBucketTree(BucketTree* tree, void* record) {
    BucketNode** link = &tree->root;
    while (*link) {
        BucketNode* node = *link;
        int order = tree->compare(record, lastRecord(node));
        if (order < 0) {
            link = &node->left;
        } else if (order > 0) {
            link = &node->right;
        } else {
            // The slot is only a hint: a record that is not in this bucket
            // has a stale one, so the entry must be that very pointer.
            uint32_t index = *tree->slot(record);
            if (index >= node->length || node->items[index] != record) return;
            takeFromBucket(node, index);
            if (node->count == 0) unlinkEmptyNode(tree, link);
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
