// The ordered bucket tree: greatest key first and the newest among equal keys,
// removal by identity, the shape after deletions, memory failures, and long
// random sequences checked against a naive reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "elevation/memory.h"
#include "mesh/bucket_tree.h"

namespace {

struct Item {
    double key;
    uint32_t slot;
};

int compareItems(const void* first, const void* second) {
    double a = static_cast<const Item*>(first)->key, b = static_cast<const Item*>(second)->key;
    return a < b ? -1 : a > b ? 1 : 0;
}

uint32_t* itemSlot(void* record) { return &static_cast<Item*>(record)->slot; }

struct Tree {
    BucketTree tree;
    Tree() { initBucketTree(&tree, compareItems, itemSlot); }
    ~Tree() { destroyBucketTree(&tree); }
    void insert(Item* item) { ASSERT_EQ(insertIntoBucketTree(&tree, item), 1); }
    Item* greatest() const { return static_cast<Item*>(greatestInBucketTree(&tree)); }
    // Pops everything, answering the order in which records came out.
    std::vector<Item*> drain() {
        std::vector<Item*> order;
        while (Item* item = greatest()) {
            order.push_back(item);
            popGreatestFromBucketTree(&tree);
        }
        return order;
    }
};

// The records of a bucket still present, oldest first.
std::vector<Item*> bucketRecords(const BucketNode* node) {
    std::vector<Item*> records;
    for (uint32_t i = 0; i < node->length; ++i)
        if (node->items[i]) records.push_back(static_cast<Item*>(node->items[i]));
    return records;
}

// Walks the tree in order (without recursion) and checks its invariants:
// no empty node, equal keys within a bucket, keys strictly increasing from
// bucket to bucket, the last entry present, every slot right. Answers the
// number of records.
size_t checkTree(const BucketTree& tree) {
    std::vector<const BucketNode*> stack;
    const BucketNode* node = tree.root;
    const Item* previous = nullptr;
    size_t records = 0;
    while (node || !stack.empty()) {
        while (node) {
            stack.push_back(node);
            node = node->left;
        }
        node = stack.back();
        stack.pop_back();
        std::vector<Item*> bucket = bucketRecords(node);
        EXPECT_EQ(bucket.size(), node->count);
        EXPECT_GT(node->count, 0u);
        EXPECT_LE(node->length, node->capacity);
        if (node->length > 0) {
            EXPECT_NE(node->items[node->length - 1], nullptr);
        }
        for (uint32_t i = 0; i < node->length; ++i) {
            const Item* item = static_cast<const Item*>(node->items[i]);
            if (item) {
                EXPECT_EQ(item->slot, i);
            }
        }
        for (const Item* item : bucket) EXPECT_EQ(item->key, bucket.front()->key);
        if (previous && !bucket.empty()) {
            EXPECT_LT(previous->key, bucket.front()->key);
        }
        if (!bucket.empty()) previous = bucket.front();
        records += bucket.size();
        node = node->right;
    }
    return records;
}

TEST(BucketTree, EmptyTree) {
    Tree t;
    EXPECT_EQ(t.greatest(), nullptr);
    popGreatestFromBucketTree(&t.tree);  // left to us: does nothing
    Item stray{1.0, 0};
    removeFromBucketTree(&t.tree, &stray);
    EXPECT_EQ(t.tree.root, nullptr);
    destroyBucketTree(&t.tree);
    EXPECT_EQ(t.tree.root, nullptr);
}

TEST(BucketTree, NewestOfEqualKeysFirst) {
    Tree t;
    Item r1{3, 0}, r2{1, 0}, r3{3, 0};
    t.insert(&r1);
    t.insert(&r2);
    t.insert(&r3);
    ASSERT_NE(t.tree.root, nullptr);
    EXPECT_EQ(bucketRecords(t.tree.root), (std::vector<Item*>{&r1, &r3}));
    EXPECT_EQ(t.greatest(), &r3);
    popGreatestFromBucketTree(&t.tree);
    EXPECT_EQ(t.greatest(), &r1);
    popGreatestFromBucketTree(&t.tree);
    EXPECT_EQ(t.greatest(), &r2);
    popGreatestFromBucketTree(&t.tree);
    EXPECT_EQ(t.greatest(), nullptr);
    EXPECT_EQ(t.tree.root, nullptr);
}

TEST(BucketTree, RemovalByIdentity) {
    Tree t;
    Item a{5, 0}, b{5, 0}, c{5, 0}, low{2, 0};
    for (Item* item : {&low, &a, &b, &c}) t.insert(item);

    Item sameKeyNotInTree{5, 1};  // its slot names b's place
    Item unknownKey{7, 0};
    removeFromBucketTree(&t.tree, &sameKeyNotInTree);
    removeFromBucketTree(&t.tree, &unknownKey);
    EXPECT_EQ(checkTree(t.tree), 4u);

    removeFromBucketTree(&t.tree, &b);
    EXPECT_EQ(checkTree(t.tree), 3u);
    EXPECT_EQ(t.greatest(), &c);
    removeFromBucketTree(&t.tree, &b);  // a second time: no longer there
    EXPECT_EQ(t.drain(), (std::vector<Item*>{&c, &a, &low}));
}

TEST(BucketTree, RemovingTheNewestUncoversTheNextNewest) {
    Tree t;
    Item items[6];
    for (Item& item : items) {
        item = Item{4, 0};
        t.insert(&item);
    }
    removeFromBucketTree(&t.tree, &items[5]);
    removeFromBucketTree(&t.tree, &items[3]);
    EXPECT_EQ(t.greatest(), &items[4]);
    removeFromBucketTree(&t.tree, &items[4]);
    EXPECT_EQ(t.greatest(), &items[2]);
    EXPECT_EQ(t.drain(), (std::vector<Item*>{&items[2], &items[1], &items[0]}));
}

// Keys inserted in the order given build the shape; removing the root's only
// record must put its in-order successor in its place.
TEST(BucketTree, DeletedNodeIsReplacedByItsSuccessor) {
    struct Case {
        const char* name;
        std::vector<double> keys;      // first is the root
        double successorKey;
        double successorRightKey;      // the successor's right child afterwards, or -1
    } cases[] = {
        // 50 -> right 70 -> left 60 -> right 65: the successor 60 leaves 65 to 70
        {"DeepSuccessor", {50, 30, 70, 60, 65, 80}, 60, 70},
        // 50 -> right 70 with no left: 70 keeps its own right subtree 80
        {"DirectRightChild", {50, 30, 70, 80, 75}, 70, 80},
    };
    for (const Case& c : cases) {
        Tree t;
        std::vector<Item> items(c.keys.size());
        for (size_t i = 0; i < c.keys.size(); ++i) {
            items[i] = Item{c.keys[i], 0};
            t.insert(&items[i]);
        }
        removeFromBucketTree(&t.tree, &items[0]);
        ASSERT_NE(t.tree.root, nullptr) << c.name;
        const Item* root = static_cast<const Item*>(t.tree.root->items[0]);
        EXPECT_EQ(root->key, c.successorKey) << c.name;
        ASSERT_NE(t.tree.root->left, nullptr) << c.name;
        EXPECT_EQ(static_cast<const Item*>(t.tree.root->left->items[0])->key, 30) << c.name;
        ASSERT_NE(t.tree.root->right, nullptr) << c.name;
        EXPECT_EQ(static_cast<const Item*>(t.tree.root->right->items[0])->key, c.successorRightKey) << c.name;
        EXPECT_EQ(checkTree(t.tree), c.keys.size() - 1) << c.name;
    }
}

TEST(BucketTree, PoppingARootWithOnlyALeftSubtree) {
    Tree t;
    Item top{9, 0}, left{4, 0}, leftLeft{1, 0}, leftRight{6, 0};
    for (Item* item : {&top, &left, &leftLeft, &leftRight}) t.insert(item);
    popGreatestFromBucketTree(&t.tree);
    ASSERT_NE(t.tree.root, nullptr);
    EXPECT_EQ(t.tree.root->items[0], &left);
    EXPECT_EQ(t.greatest(), &leftRight);
    EXPECT_EQ(checkTree(t.tree), 3u);
}

// The insertion that cannot get memory answers 0 and leaves the tree as it
// was; the memory already held is released by destroy (leak checks in the
// sanitizer build).
TEST(BucketTree, InsertionWithoutMemoryChangesNothing) {
    struct Case {
        const char* name;
        int recordsBefore;  // all with key 1: the bucket outgrows its node at 3
        double key;
    } cases[] = {
        {"FirstNode", 0, 1.0},
        {"GrowingBucket", 2, 1.0},
        {"RegrowingBucket", 4, 1.0},
    };
    for (const Case& c : cases) {
        Tree t;
        std::vector<Item> items(c.recordsBefore + 1);
        for (int i = 0; i < c.recordsBefore; ++i) {
            items[i] = Item{1.0, 0};
            t.insert(&items[i]);
        }
        Item* before = t.greatest();
        items.back() = Item{c.key, 0};
        failAllocationAt(1);
        EXPECT_EQ(insertIntoBucketTree(&t.tree, &items.back()), 0) << c.name;
        failAllocationAt(0);
        EXPECT_EQ(t.greatest(), before) << c.name;
        EXPECT_EQ(checkTree(t.tree), static_cast<size_t>(c.recordsBefore)) << c.name;
        EXPECT_EQ(insertIntoBucketTree(&t.tree, &items.back()), 1) << c.name;
        EXPECT_EQ(t.greatest(), &items.back()) << c.name;
    }
}

// Random inserts, pops and removals (a record taken out gets a new key and may
// come back), against a plain list that knows the order by definition: the
// greatest key, then the latest insertion.
TEST(BucketTree, AgreesWithANaiveReference) {
    struct Case {
        const char* name;
        int distinctKeys;  // few keys make huge buckets (terraced maps)
        int records;
        int steps;
        uint32_t seed;
    } cases[] = {
        {"ManyKeys", 1 << 20, 300, 20000, 7},
        {"FewKeys", 4, 2000, 40000, 11},
        {"OneKey", 1, 500, 20000, 13},
    };
    for (const Case& c : cases) {
        std::mt19937 random(c.seed);
        std::vector<Item> items(c.records);
        std::vector<long> insertedAt(c.records, -1);  // -1: not in the tree
        long clock = 0;
        Tree t;
        auto reference = [&]() -> Item* {
            int best = -1;
            for (int i = 0; i < c.records; ++i) {
                if (insertedAt[i] < 0) continue;
                if (best < 0 || items[i].key > items[best].key ||
                    (items[i].key == items[best].key && insertedAt[i] > insertedAt[best]))
                    best = i;
            }
            return best < 0 ? nullptr : &items[best];
        };
        for (int step = 0; step < c.steps; ++step) {
            int i = static_cast<int>(random() % c.records);
            int action = static_cast<int>(random() % 10);
            if (action < 5) {
                if (insertedAt[i] < 0) {
                    items[i].key = static_cast<double>(random() % c.distinctKeys);
                    t.insert(&items[i]);
                    insertedAt[i] = clock++;
                }
            } else if (action < 8) {
                removeFromBucketTree(&t.tree, &items[i]);
                insertedAt[i] = -1;
            } else if (Item* top = t.greatest()) {
                popGreatestFromBucketTree(&t.tree);
                insertedAt[top - items.data()] = -1;
            }
            ASSERT_EQ(t.greatest(), reference()) << c.name << " step " << step;
        }
        size_t present = 0;
        for (long at : insertedAt) present += at >= 0;
        EXPECT_EQ(checkTree(t.tree), present) << c.name;
    }
}

}  // namespace
