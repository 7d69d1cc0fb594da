// The ordered bucket tree: greatest key first and the newest among equal keys,
// removal by index, heap order and live entries after every kind of change,
// compaction of stale entries, stamps running out, memory failures, and long
// random sequences checked against a naive reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <set>
#include <random>
#include <vector>

#include "base/memory.h"
#include "mesh/bucket_tree.h"

namespace {

// A record as the tree reads it: its key and the tree's stamp.
struct Record {
    double key;
    uint32_t stamp;
};

BucketRecords viewOf(std::vector<Record>& records) {
    return {reinterpret_cast<unsigned char*>(records.data()), sizeof(Record), offsetof(Record, key),
            offsetof(Record, stamp)};
}

// A tree over records 0 .. size - 1 that the test keeps.
struct Tree {
    BucketTree tree;
    std::vector<Record> records;
    explicit Tree(uint32_t size = 64) : records(size, Record{0.0, 0}) {
        EXPECT_EQ(initBucketTree(&tree, size, viewOf(records)), 1);
    }
    ~Tree() { destroyBucketTree(&tree); }
    double key(int64_t index) const { return records[size_t(index)].key; }
    // A record's key changes only while it is out of the tree.
    void insert(uint32_t index, double key) {
        removeFromBucketTree(&tree, index);
        records[index].key = key;
        ASSERT_EQ(insertIntoBucketTree(&tree, index, key), 1);
    }
    int64_t greatest() { return greatestInBucketTree(&tree); }
    // Pops everything, answering the order in which records came out.
    std::vector<int64_t> drain() {
        std::vector<int64_t> order;
        for (int64_t index = greatest(); index >= 0; index = greatest()) {
            order.push_back(index);
            popGreatestFromBucketTree(&tree);
        }
        return order;
    }
};

// Checks the inside: the heap is in heap order, every heap entry outranks
// every live stored one, a stored bucket is below the heap's threshold and
// its live entries are its keys; every live entry holds its record's key (a record put
// back into the stored bucket that still holds its stale entry has two that
// read as live), and the live count is right. Answers the number of records
// in the tree.
size_t checkTree(const Tree& t) {
    const BucketTree& tree = t.tree;
    for (uint32_t i = 1; i < tree.heapCount; ++i) {
        const BucketEntry& entry = tree.heap[i];
        const BucketEntry& parent = tree.heap[(i - 1) / 4];
        EXPECT_TRUE(parent.key > entry.key || (parent.key == entry.key && parent.tag > entry.tag))
            << "heap entry " << i << " outranks its parent";
    }
    std::set<uint32_t> live;
    double lowestInHeap = 0, highestStored = 0;
    bool anyInHeap = false, anyStored = false;
    size_t entries = 0;
    visitBucketEntries(&tree, [&](const BucketEntry& entry, int32_t bucket) {
        ++entries;
        uint32_t index = uint32_t(entry.tag & 0xFFFFFFFFu);
        if (bucketEntryIsLive(&tree, entry)) {
            live.insert(index);
            EXPECT_EQ(entry.key, t.key(index)) << "record " << index;
        }
        if (bucket < 0) {
            EXPECT_GE(bucketOfKey(entry.key), tree.threshold) << "record " << index;
            lowestInHeap = anyInHeap ? std::min(lowestInHeap, entry.key) : entry.key;
            anyInHeap = true;
        } else {
            // A stored entry is visited with its record's key now, which for
            // a stale one may be another bucket's.
            EXPECT_LT(uint32_t(bucket), tree.threshold) << "record " << index;
            if (bucketEntryIsLive(&tree, entry)) {
                EXPECT_EQ(bucketOfKey(entry.key), uint32_t(bucket)) << "record " << index;
                highestStored = anyStored ? std::max(highestStored, entry.key) : entry.key;
                anyStored = true;
            }
        }
    });
    if (anyInHeap && anyStored) {
        EXPECT_LT(highestStored, lowestInHeap);
    }
    EXPECT_EQ(entries, size_t(tree.heapCount) + tree.stored);
    size_t holding = 0;
    for (uint32_t index = 0; index < tree.indexCount; ++index) holding += bucketTreeHolds(&tree, index);
    EXPECT_EQ(holding, live.size());
    EXPECT_EQ(size_t(tree.live), live.size());
    return live.size();
}

// Entries held, live and stale.
size_t entriesHeld(const BucketTree& tree) {
    size_t entries = 0;
    visitBucketEntries(&tree, [&](const BucketEntry&, int32_t) { ++entries; });
    return entries;
}

TEST(BucketTree, EmptyTree) {
    Tree t;
    EXPECT_EQ(t.greatest(), -1);
    popGreatestFromBucketTree(&t.tree);  // left to us: does nothing
    removeFromBucketTree(&t.tree, 3);
    removeFromBucketTree(&t.tree, 1000);  // past the indices: nothing either
    EXPECT_EQ(checkTree(t), 0u);
    EXPECT_EQ(insertIntoBucketTree(&t.tree, 64, 1.0), 0);  // no such record
    destroyBucketTree(&t.tree);
    EXPECT_EQ(entriesHeld(t.tree), 0u);
    EXPECT_EQ(initBucketTree(&t.tree, 64, viewOf(t.records)), 1);
}

TEST(BucketTree, NewestOfEqualKeysFirst) {
    Tree t;
    t.insert(1, 3);
    t.insert(2, 1);
    t.insert(3, 3);
    EXPECT_EQ(t.drain(), (std::vector<int64_t>{3, 1, 2}));
    EXPECT_EQ(t.greatest(), -1);
}

TEST(BucketTree, RemovalByIndex) {
    Tree t;
    const uint32_t a = 10, b = 11, c = 12, low = 13;
    t.insert(low, 2);
    for (uint32_t index : {a, b, c}) t.insert(index, 5);
    removeFromBucketTree(&t.tree, 20);  // not in the tree
    EXPECT_EQ(checkTree(t), 4u);

    removeFromBucketTree(&t.tree, b);
    EXPECT_EQ(checkTree(t), 3u);
    EXPECT_EQ(t.greatest(), c);
    removeFromBucketTree(&t.tree, b);  // a second time: no longer there
    EXPECT_EQ(checkTree(t), 3u);
    EXPECT_EQ(t.drain(), (std::vector<int64_t>{c, a, low}));
}

// Taking out the newest records of a bucket, the top of the heap among them,
// uncovers the next newest; a record put back is the newest of its bucket.
TEST(BucketTree, RemovingTheNewestUncoversTheNextNewest) {
    Tree t;
    for (uint32_t index = 0; index < 6; ++index) t.insert(index, 4);
    removeFromBucketTree(&t.tree, 5);
    removeFromBucketTree(&t.tree, 3);
    EXPECT_EQ(t.greatest(), 4);
    removeFromBucketTree(&t.tree, 4);
    EXPECT_EQ(t.greatest(), 2);
    t.insert(0, 4);  // already in: its old entry goes, the new one is newest
    EXPECT_EQ(checkTree(t), 3u);
    EXPECT_EQ(t.drain(), (std::vector<int64_t>{0, 2, 1}));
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
        Tree t(count);
        for (int i = 0; i < count; ++i) t.insert(uint32_t(i), double(((long(i) * c.step) % count + count) % count));
        EXPECT_EQ(checkTree(t), size_t(count)) << c.name;
        for (int i = 0; i < count; i += 3) removeFromBucketTree(&t.tree, uint32_t(i));
        for (int i = 0; i < 10; ++i) popGreatestFromBucketTree(&t.tree);
        size_t left = checkTree(t);
        EXPECT_EQ(left, size_t(count - (count + 2) / 3 - 10)) << c.name;
        std::vector<int64_t> order = t.drain();
        EXPECT_EQ(order.size(), left) << c.name;
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end(),
                                   [&](int64_t a, int64_t b) { return t.key(a) > t.key(b); }))
            << c.name;
    }
}

// Records taken out and put back again and again (the mesher's refreshes),
// in stored buckets and, once the greatest has been asked for, in the heap
// (their keys above it): stale entries are dropped, so after more insertions
// than one slab of chunks holds, the tree still holds a small multiple of its
// records.
TEST(BucketTree, StaleEntriesAreCompacted) {
    struct Case {
        const char* name;
        bool inTheHeap;
    } cases[] = {{"StoredBuckets", false}, {"Heap", true}};
    const uint32_t records = 1000;
    for (const Case& c : cases) {
        Tree t(records + 1);
        std::mt19937 random(5);
        t.insert(records, 0.5);
        if (c.inTheHeap) {
            EXPECT_EQ(t.greatest(), int64_t(records)) << c.name;
        }
        for (uint32_t i = 0; i < records; ++i) t.insert(i, double(1 + random() % 100));
        const uint32_t rounds = 2 * BUCKET_SLAB_CHUNKS * BUCKET_CHUNK_ENTRIES / records;
        for (uint32_t round = 0; round < rounds; ++round)
            for (uint32_t i = round % 7; i < records; i += 7) t.insert(i, double(1 + random() % 100));
        EXPECT_EQ(checkTree(t), size_t(records + 1)) << c.name;
        // Every stored bucket may have a chunk not yet full.
        EXPECT_LE(entriesHeld(t.tree), 2 * records + 101 * BUCKET_CHUNK_ENTRIES) << c.name;
        EXPECT_EQ(c.inTheHeap ? t.tree.stored : t.tree.heapCount, 0u) << c.name;  // all where the case says
        EXPECT_EQ(t.tree.slabCount, 1u) << c.name;
        EXPECT_LE(t.tree.heapCapacity, 4 * records) << c.name;
        std::vector<int64_t> order = t.drain();
        ASSERT_EQ(order.size(), size_t(records + 1)) << c.name;
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end(),
                                   [&](int64_t a, int64_t b) { return t.key(a) > t.key(b); }))
            << c.name;
    }
}

// When 32 bits of stamps are used up they are renumbered in their order:
// among equal keys the newest still comes first. Renumbering needs memory; an
// insertion that cannot have it changes nothing.
TEST(BucketTree, StampsRunningOutKeepTheOrder) {
    Tree t;
    t.tree.nextStamp = UINT32_MAX - 3;
    for (uint32_t index = 0; index < 3; ++index) t.insert(index, index % 2 ? 1.0 : 2.0);
    failAllocationAt(1);
    EXPECT_EQ(insertIntoBucketTree(&t.tree, 0, t.key(0)), 0);
    failAllocationAt(0);
    EXPECT_EQ(t.greatest(), 2);
    for (uint32_t index = 3; index < 8; ++index) t.insert(index, index % 2 ? 1.0 : 2.0);
    removeFromBucketTree(&t.tree, 4);
    EXPECT_EQ(checkTree(t), 7u);
    EXPECT_LT(t.tree.nextStamp, 100u);
    EXPECT_EQ(t.drain(), (std::vector<int64_t>{6, 2, 0, 7, 5, 3, 1}));
}

// Every insertion is tried first with its allocation, if it makes one, made
// to fail: it must then answer 0 and leave the tree as it was (without the
// record, taken out before its key changed), and succeed when tried again.
// Keys falling through the stored buckets (past one slab of chunks), one key
// for all (a bucket outgrowing the heap), and keys rising above the heap's
// threshold (the heap growing). The memory already held is released by
// destroy (leak checks in the sanitizer build).
TEST(BucketTree, InsertionWithoutMemoryChangesNothing) {
    struct Case {
        const char* name;
        uint32_t insertions;
        double (*key)(uint32_t step);
        int minimumFailures;  // the heap's growths for 2000 records, and the slabs' for falling keys
    } cases[] = {
        {"FallingKeys", BUCKET_SLAB_CHUNKS * BUCKET_CHUNK_ENTRIES + 1000,
         [](uint32_t step) { return 1e6 / (1.0 + step); }, 3},
        {"OneKey", 3000, [](uint32_t) { return 2.0; }, 3},
        {"RisingKeys", 3000, [](uint32_t step) { return 1.0 + step; }, 3},
    };
    const uint32_t records = 2000;
    for (const Case& c : cases) {
        Tree t(records);
        int failures = 0;
        for (uint32_t step = 0; step < c.insertions; ++step) {
            if (step == 10) t.greatest();  // from here, rising keys go into the heap
            const uint32_t index = step % records;
            removeFromBucketTree(&t.tree, index);
            t.records[index].key = c.key(step);
            failAllocationAt(1);
            const int answer = insertIntoBucketTree(&t.tree, index, c.key(step));
            failAllocationAt(0);
            if (answer == 0) {
                ++failures;
                const size_t others = std::min(step, records) - (step >= records ? 1 : 0);
                EXPECT_EQ(checkTree(t), others) << c.name << " step " << step;
                EXPECT_FALSE(bucketTreeHolds(&t.tree, index)) << c.name << " step " << step;
            }
            t.insert(index, c.key(step));
        }
        EXPECT_GE(failures, c.minimumFailures) << c.name;
        std::vector<int64_t> order = t.drain();
        ASSERT_EQ(order.size(), size_t(records)) << c.name;
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end(),
                                   [&](int64_t a, int64_t b) { return t.key(a) > t.key(b); }))
            << c.name;
    }
    failAllocationAt(1);
    BucketTree tree;
    std::vector<Record> few(10, Record{0.0, 0});
    EXPECT_EQ(initBucketTree(&tree, 10, viewOf(few)), 0);
    failAllocationAt(0);
    destroyBucketTree(&tree);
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
        std::vector<long> insertedAt(c.records, -1);  // -1: not in the tree
        long clock = 0;
        Tree t(c.records);
        auto reference = [&]() -> int64_t {
            int best = -1;
            for (int i = 0; i < c.records; ++i) {
                if (insertedAt[i] < 0) continue;
                if (best < 0 || t.key(i) > t.key(best) ||
                    (t.key(i) == t.key(best) && insertedAt[i] > insertedAt[best]))
                    best = i;
            }
            return best;
        };
        for (int step = 0; step < c.steps; ++step) {
            uint32_t i = random() % c.records;
            int action = static_cast<int>(random() % 10);
            if (action < 5) {
                if (insertedAt[i] < 0) {
                    t.insert(i, static_cast<double>(random() % c.distinctKeys));
                    insertedAt[i] = clock++;
                }
            } else if (action < 8) {
                removeFromBucketTree(&t.tree, i);
                insertedAt[i] = -1;
            } else if (int64_t top = t.greatest(); top >= 0) {
                popGreatestFromBucketTree(&t.tree);
                insertedAt[top] = -1;
            }
            ASSERT_EQ(t.greatest(), reference()) << c.name << " step " << step;
            if (step % 5000 == 0) checkTree(t);
        }
        size_t present = 0;
        for (long at : insertedAt) present += at >= 0;
        EXPECT_EQ(checkTree(t), present) << c.name;
    }
}

}  // namespace
