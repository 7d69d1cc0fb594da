// The ordered bucket tree: greatest key first and the newest among equal keys,
// removal by identity, heap order and slots after every kind of change,
// memory failures, and long random sequences checked against a naive
// reference.
#include <gtest/gtest.h>

#include <algorithm>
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

double itemKey(const void* record) { return static_cast<const Item*>(record)->key; }

uint32_t* itemSlot(void* record) { return &static_cast<Item*>(record)->slot; }

struct Tree {
    BucketTree tree;
    Tree() { initBucketTree(&tree, itemKey, itemSlot); }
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

// Checks the heap: no entry outranks its parent, every entry holds its
// record's key and its record names the entry. Answers the number of records.
size_t checkTree(const BucketTree& tree) {
    for (uint32_t i = 0; i < tree.count; ++i) {
        const BucketEntry& entry = tree.entries[i];
        const Item* item = static_cast<const Item*>(entry.record);
        EXPECT_EQ(item->slot, i);
        EXPECT_EQ(entry.key, item->key);
        if (i == 0) continue;
        const BucketEntry& parent = tree.entries[(i - 1) / 4];
        EXPECT_TRUE(parent.key > entry.key || (parent.key == entry.key && parent.stamp > entry.stamp))
            << "entry " << i << " outranks its parent";
    }
    return tree.count;
}

TEST(BucketTree, EmptyTree) {
    Tree t;
    EXPECT_EQ(t.greatest(), nullptr);
    popGreatestFromBucketTree(&t.tree);  // left to us: does nothing
    Item stray{1.0, 0};
    removeFromBucketTree(&t.tree, &stray);
    EXPECT_EQ(t.tree.count, 0u);
    destroyBucketTree(&t.tree);
    EXPECT_EQ(t.tree.count, 0u);
}

TEST(BucketTree, NewestOfEqualKeysFirst) {
    Tree t;
    Item r1{3, 0}, r2{1, 0}, r3{3, 0};
    t.insert(&r1);
    t.insert(&r2);
    t.insert(&r3);
    EXPECT_EQ(t.greatest(), &r3);
    popGreatestFromBucketTree(&t.tree);
    EXPECT_EQ(t.greatest(), &r1);
    popGreatestFromBucketTree(&t.tree);
    EXPECT_EQ(t.greatest(), &r2);
    popGreatestFromBucketTree(&t.tree);
    EXPECT_EQ(t.greatest(), nullptr);
}

TEST(BucketTree, RemovalByIdentity) {
    Tree t;
    Item a{5, 0}, b{5, 0}, c{5, 0}, low{2, 0};
    for (Item* item : {&low, &a, &b, &c}) t.insert(item);

    Item sameKeyNotInTree{5, 1};  // its stale slot names an occupied entry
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

// Keys arriving in order (the mesher's errors mostly fall), reversed or
// scattered; removals from anywhere and pops must keep the order.
TEST(BucketTree, RemovalsAnywhereKeepTheOrder) {
    struct Case {
        const char* name;
        int step;  // key of record i: (i * step) mod count
    } cases[] = {{"Rising", 1}, {"Falling", -1}, {"Scattered", 7919}};
    const int count = 20000;
    for (const Case& c : cases) {
        Tree t;
        std::vector<Item> items(count);
        for (int i = 0; i < count; ++i) {
            items[i] = Item{double(((long(i) * c.step) % count + count) % count), 0};
            t.insert(&items[i]);
        }
        EXPECT_EQ(checkTree(t.tree), size_t(count)) << c.name;
        for (int i = 0; i < count; i += 3) removeFromBucketTree(&t.tree, &items[i]);
        for (int i = 0; i < 10; ++i) popGreatestFromBucketTree(&t.tree);
        size_t left = checkTree(t.tree);
        EXPECT_EQ(left, size_t(count - (count + 2) / 3 - 10)) << c.name;
        std::vector<Item*> order = t.drain();
        EXPECT_EQ(order.size(), left) << c.name;
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), [](Item* a, Item* b) { return a->key > b->key; }))
            << c.name;
    }
}

// The insertion that cannot get memory answers 0 and leaves the tree as it
// was; the memory already held is released by destroy (leak checks in the
// sanitizer build).
TEST(BucketTree, InsertionWithoutMemoryChangesNothing) {
    struct Case {
        const char* name;
        int recordsBefore;  // the array holds 256, then 512 entries
        double key;
    } cases[] = {
        {"FirstArray", 0, 1.0},  // existing keys are 0, 1 and 2
        {"GrowingArrayWithAnEqualKey", 256, 2.0},
        {"GrowingArrayWithANewGreatest", 512, 5.0},
    };
    for (const Case& c : cases) {
        Tree t;
        std::vector<Item> items(c.recordsBefore + 1);
        for (int i = 0; i < c.recordsBefore; ++i) {
            items[i] = Item{double(i % 3), 0};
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
            if (step % 5000 == 0) checkTree(t.tree);
        }
        size_t present = 0;
        for (long at : insertedAt) present += at >= 0;
        EXPECT_EQ(checkTree(t.tree), present) << c.name;
    }
}

}  // namespace
