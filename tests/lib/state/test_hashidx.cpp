// Hash and sorted indexes: chains, direct tables, bisection over runs of equal keys, cursors, and
// walks over chains that another process has corrupted.
#include "kyru/hashidx.h"
#include "lib/state/hashidx_bounded.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// Small arrays owned by the test stand in for the shared tables, and a record is a number that
// indexes the key array and, in the hash half, the link array too. The hash_ and sort_ calls
// receive those arrays with compareInt as the callback, and NONE serves as chain end, empty bucket
// and "not found". Both fixtures reset their arrays before a test, since links and counts carry
// over from call to call. Results are then read back as plain record lists through bucket() and
// order(), and the random test compares such a list with a vector model after each step.
constexpr uint16_t NONE = KYRU_NO_RECORD;

// Records are plain int keys; the key pointer points at an int.
int32_t compareInt(const void *key, uint16_t record, int32_t, const void *base)
{
    // The sign tells where the sought key lies relative to the record's key, negative meaning
    // before it. The third argument goes unused because int keys have a fixed width. Comparing
    // instead of subtracting avoids overflow on distant values.
    int k = *static_cast<const int *>(key);
    int r = static_cast<const int *>(base)[record];
    return k < r ? -1 : k > r ? 1 : 0;
}

// Record r owns both keys[r] and chain[r], so the two arrays have the same length. With four
// buckets the bucket number is the hash's low two bits, which lets a test force collisions by
// hand.
struct HashFixture : ::testing::Test {
    static constexpr uint16_t N = 4;
    uint16_t buckets[N];
    uint16_t chain[16];
    int keys[16];
    void SetUp() override
    {
        hash_init_hash_table(buckets, N, chain, 16);
        // Keys are distinct and unlike their record numbers, record 1 having key 101, so a
        // returned key can't pass for a record.
        for (int i = 0; i < 16; i++)
            keys[i] = 100 + i;
    }
    // Key and hash are independent here: the hash picks the bucket and the comparison picks the
    // record. A null c selects the direct table without chains.
    uint16_t find(int key, int32_t hash, const uint16_t *c)
    {
        return hash_search_entry(&key, hash, 0, keys, compareInt, buckets, N, c);
    }
    std::vector<uint16_t> bucket(uint32_t b) const
    {
        std::vector<uint16_t> out;
        // The limit of 20 exceeds the 16 possible records, so it cuts off a walk that has gone
        // into a cycle without shortening a valid chain. NONE is tested before it could be used as
        // an index.
        for (uint16_t r = buckets[b]; r != NONE && out.size() < 20; r = chain[r])
            out.push_back(r);
        return out;
    }
};

TEST_F(HashFixture, InitFillsBothArraysWithNoRecord)
{
    for (uint16_t b : buckets)
        EXPECT_EQ(b, NONE);
    for (uint16_t c : chain)
        EXPECT_EQ(c, NONE);
    hash_init_hash_table(nullptr, N, chain, 16); // nothing happens
}

TEST_F(HashFixture, ChainedAddPutsNewRecordsInFrontAndIgnoresDuplicates)
{
    hash_add_entry(1, 5, buckets, N, chain); // 5 & 3 = bucket 1
    hash_add_entry(2, 9, buckets, N, chain);
    hash_add_entry(3, 1, buckets, N, chain);
    // Record 2 now sits behind the head, so finding the duplicate needs a walk. Linking it in
    // front again would give 2 -> 3 -> 2, a cycle that loses record 1.
    hash_add_entry(2, 9, buckets, N, chain); // already there
    EXPECT_EQ(bucket(1), (std::vector<uint16_t>{3, 2, 1}));
    // NONE is the end marker, so it can't be stored as a record and the bucket has to stay as it
    // was.
    hash_add_entry(NONE, 1, buckets, N, chain);
    EXPECT_EQ(bucket(1), (std::vector<uint16_t>{3, 2, 1}));
    EXPECT_EQ(find(101, 5, chain), 1);
    EXPECT_EQ(find(102, 9, chain), 2);
    EXPECT_EQ(find(103, 1, chain), 3);
    EXPECT_EQ(find(104, 1, chain), NONE);
    // Record 1 is in this bucket, yet without a comparison function no match can be established.
    EXPECT_EQ(hash_search_entry(&keys[1], 1, 0, keys, nullptr, buckets, N, chain), NONE);
}

TEST_F(HashFixture, DeleteInTheMiddleRelinksTheChain)
{
    for (uint16_t r : {1, 2, 3})
        hash_add_entry(r, 1, buckets, N, chain);
    // Front insertion made the chain 3, 2, 1, so this must turn the link of record 3 from 2 to 1
    // and then clear record 2's own link.
    hash_delete_entry(2, 1, buckets, N, chain);
    EXPECT_EQ(bucket(1), (std::vector<uint16_t>{3, 1}));
    EXPECT_EQ(chain[2], NONE);
    hash_delete_entry(7, 1, buckets, N, chain); // not in the bucket
    EXPECT_EQ(bucket(1), (std::vector<uint16_t>{3, 1}));
    // Removing the head changes the bucket entry, not another record's link, and record 1 must
    // become the new head.
    hash_delete_entry(3, 1, buckets, N, chain); // the head
    EXPECT_EQ(bucket(1), (std::vector<uint16_t>{1}));
    hash_delete_entry(1, 1, buckets, N, chain);
    EXPECT_EQ(buckets[1], NONE);
}

TEST_F(HashFixture, DirectTableOverwritesItsBucketAndMissesTheOlderRecord)
{
    hash_add_entry(1, 2, buckets, N, nullptr);
    hash_add_entry(5, 6, buckets, N, nullptr); // same bucket 2
    EXPECT_EQ(buckets[2], 5);
    EXPECT_EQ(find(105, 6, nullptr), 5);
    EXPECT_EQ(find(101, 2, nullptr), NONE) << "only the head is tried without a chain";
    hash_delete_entry(1, 2, buckets, N, nullptr); // not the head: no change
    EXPECT_EQ(buckets[2], 5);
    // The record was added with hash 6 but leaves with hash 2. Both give bucket 2, since 6 & 3 =
    // 2, and that is all the delete needs.
    hash_delete_entry(5, 2, buckets, N, nullptr);
    EXPECT_EQ(buckets[2], NONE);
}

TEST_F(HashFixture, NullOrEmptyBucketArraysDoNothing)
{
    hash_add_entry(1, 1, nullptr, N, chain);
    // With zero buckets there is no index to compute, so the call has to return before choosing
    // one.
    hash_add_entry(1, 1, buckets, 0, chain);
    hash_delete_entry(1, 1, nullptr, N, chain);
    EXPECT_EQ(hash_search_entry(&keys[1], 1, 0, keys, compareInt, nullptr, N, chain), NONE);
    EXPECT_EQ(hash_search_entry(&keys[1], 1, 0, keys, compareInt, buckets, 0, chain), NONE);
    EXPECT_EQ(buckets[1], NONE);
}

TEST_F(HashFixture, CorruptChainsEndTheWalk)
{
    LogCapture log;
    // A cycle 1 -> 2 -> 1 in bucket 1, as a writer that died half-way could leave it.
    buckets[1] = 1;
    chain[1] = 2;
    chain[2] = 1;
    // Key 999 belongs to no record, so no match can end the search early and it has to cope with
    // the cycle itself.
    EXPECT_EQ(find(999, 1, chain), NONE);
    // Record 3 is not in the cycle either, so the check for duplicates runs into the same loop as
    // the search.
    hash_add_entry(3, 1, buckets, N, chain); // must return
    hash_delete_entry(9, 1, buckets, N, chain);
    hash_analyze_table(buckets, N, chain);

    // With the caller's record count, a link beyond it is not followed and not written.
    hash_init_hash_table(buckets, N, chain, 16);
    buckets[1] = 1;
    chain[1] = 40000;
    int key = 999;
    // The kyru_hash calls take the length of the chain array as a last argument. Links of 16 and
    // above can then be recognised, where following 40000 would read far beyond the array.
    EXPECT_EQ(kyru_hash::search(&key, 1, 0, keys, compareInt, buckets, N, chain, 16), NONE);
    kyru_hash::remove(5, 1, buckets, N, chain, 16);
    EXPECT_EQ(chain[1], 40000) << "nothing relinked past a bad link";
    // Valid records are 0 to 15, so 16 is the first that would put its link outside the array. The
    // head must still be 1 afterwards.
    kyru_hash::add(16, 1, buckets, N, chain, 16); // record beyond the chain array
    EXPECT_EQ(buckets[1], 1);
    // A cycle under the caller's limit stops after at most that many steps.
    chain[1] = 2;
    chain[2] = 1;
    EXPECT_EQ(kyru_hash::search(&key, 1, 0, keys, compareInt, buckets, N, chain, 16), NONE);
    EXPECT_TRUE(log.contains("hash chain corrupt"));
}

TEST(HashValue, MatchesTheStringHash)
{
    // The hash multiplies by 33 and adds the next byte: "ab" gives 97 * 33 + 98 = 3299. Bytes
    // count as unsigned, so 0x80 is 128 and not -128, and a length of zero or less gives 0.
    struct Case {
        std::string text;
        int32_t length;
        int32_t expected;
    } cases[] = {
        {"a", 1, 97},
        {"ab", 2, 3299},
        {"\x80", 1, 128},
        {"\xff", 1, 255},
        {"ab", 1, 97},
        {"ab", 0, 0},
        {"ab", -3, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hash_get_str_hash_value(c.text.data(), c.length), c.expected) << c.text;
    EXPECT_EQ(hash_get_str_hash_value(nullptr, 5), 0);

    std::string longText(200, '\xfe');
    // Two hundred bytes overflow 32 bits many times. Unsigned arithmetic wraps by definition, and
    // the result is converted to the signed type just for the comparison.
    uint32_t h = 0;
    for (unsigned char ch : longText)
        h = h * 33u + ch;
    EXPECT_EQ(hash_get_str_hash_value(longText.data(), int32_t(longText.size())), int32_t(h));
}

TEST(HashAnalyze, LogsTheChainLengths)
{
    uint16_t buckets[4], chain[8];
    hash_init_hash_table(buckets, 4, chain, 8);
    for (uint16_t r = 0; r < 7; r++)
        hash_add_entry(r, r < 6 ? 1 : 2, buckets, 4, chain); // bucket 1: 6 records, bucket 2: 1
    LogCapture log;
    hash_analyze_table(buckets, 4, chain);
    // Buckets 0 and 3 are empty (t0=2), bucket 2 holds one record (t1=1) and bucket 1 holds six
    // (t6=1, also the maximum).
    EXPECT_TRUE(log.contains("hash_analyze_table: t0=2, t1=1, t2=0, t3=0, t4=0, t5=0, t6=1 (max = 6)"));
}

// Sorted index over int keys.
struct SortFixture : ::testing::Test {
    int keys[32];
    uint16_t array[32];
    uint16_t count = 0;
    void SetUp() override { sort_init_sorted_table(array, 32, &count); }
    void add(uint16_t record, int key)
    {
        // The key is stored first because later comparisons look it up by record number. Rewriting
        // the key of an indexed record with another value would break the order.
        keys[record] = key;
        sort_add_entry(record, &key, 0, keys, compareInt, array, &count);
    }
    void del(uint16_t record, int key) { sort_delete_entry(record, &key, 0, keys, compareInt, array, &count); }
    std::vector<uint16_t> order() const { return std::vector<uint16_t>(array, array + count); }
};

TEST_F(SortFixture, EmptyIndexGivesPositionZero)
{
    int key = 5, last = 7;
    // A high bound of -1 makes the range empty, so there is nothing to compare and the stale 7 in
    // last must be replaced by -1.
    EXPECT_EQ(sort_do_search(array, 0, -1, &key, 0, keys, compareInt, &last), 0);
    EXPECT_EQ(last, -1);
    int32_t pos = 9;
    EXPECT_EQ(sort_search_entry(&key, 0, keys, compareInt, array, count, &pos), NONE);
    EXPECT_EQ(pos, 0);
}

TEST_F(SortFixture, RunsOfEqualKeys)
{
    add(0, 10);
    add(1, 20);
    add(2, 20);
    add(3, 20);
    add(4, 30);
    EXPECT_EQ(order(), (std::vector<uint16_t>{0, 3, 2, 1, 4})) << "an equal key goes in front of its run";

    int key = 20;
    int32_t pos = -5;
    // Positions 1 to 3 all match 20, so the search can't stop at the first hit it meets. It has to
    // go on to position 1, where record 3 is.
    EXPECT_EQ(sort_search_entry(&key, 0, keys, compareInt, array, count, &pos), 3);
    EXPECT_EQ(pos, 1) << "leftmost of the run";

    add(5, 20);
    EXPECT_EQ(order(), (std::vector<uint16_t>{0, 5, 3, 2, 1, 4}));
    // Record 2 is fourth in the array and not at the front of its run, so the duplicate check must
    // look through the equal keys.
    add(2, 20); // already in the run
    EXPECT_EQ(count, 6);

    del(9, 20); // key present, number absent
    keys[9] = 20;
    del(9, 20);
    EXPECT_EQ(order(), (std::vector<uint16_t>{0, 5, 3, 2, 1, 4}));
    // Record 4 is indexed, but under key 30. A delete finds its place by key, so a wrong key
    // leaves the record in.
    del(4, 25); // key absent
    EXPECT_EQ(count, 6);
    del(2, 20);
    EXPECT_EQ(order(), (std::vector<uint16_t>{0, 5, 3, 1, 4}));

    key = 25;
    int32_t last = 0;
    EXPECT_EQ(sort_do_search(array, 0, count - 1, &key, 0, keys, compareInt, &last), 4);
    EXPECT_LT(last, 0) << "the last comparison, against the key 30 above it";
    EXPECT_EQ(sort_search_entry(&key, 0, keys, compareInt, array, count, &pos), NONE);
    EXPECT_EQ(pos, 4) << "the insertion point";
    EXPECT_EQ(sort_search_entry(&key, 0, keys, compareInt, array, count, nullptr), NONE);
}

TEST_F(SortFixture, CursorsStartAtMinusOneAndResetPastEitherEnd)
{
    add(0, 1);
    add(1, 2);
    add(2, 3);
    int32_t c = -1;
    EXPECT_EQ(sort_get_next_entry(array, count, &c), 0);
    EXPECT_EQ(sort_get_next_entry(array, count, &c), 1);
    EXPECT_EQ(sort_get_next_entry(array, count, &c), 2);
    EXPECT_EQ(sort_get_next_entry(array, count, &c), NONE);
    // The reset value works in both directions: from -1 the next call starts at the first entry
    // and the previous call at the last one.
    EXPECT_EQ(c, -1);
    EXPECT_EQ(sort_get_prev_entry(array, count, &c), 2);
    EXPECT_EQ(sort_get_prev_entry(array, count, &c), 1);
    EXPECT_EQ(sort_get_prev_entry(array, count, &c), 0);
    EXPECT_EQ(sort_get_prev_entry(array, count, &c), NONE);
    EXPECT_EQ(c, -1);
    // Adding one to this cursor would overflow, so the range has to be tested before stepping.
    c = 0x7FFFFFFF;
    EXPECT_EQ(sort_get_next_entry(array, count, &c), NONE);
    EXPECT_EQ(c, -1);
    c = -7;
    EXPECT_EQ(sort_get_prev_entry(array, count, &c), NONE);
    EXPECT_EQ(c, -1);
    EXPECT_EQ(sort_get_curr_entry(array, count, 1), 1);
    EXPECT_EQ(sort_get_curr_entry(array, count, 3), NONE);
    EXPECT_EQ(sort_get_curr_entry(array, count, -1), NONE);
    EXPECT_EQ(sort_get_next_entry(array, count, nullptr), NONE);
    EXPECT_EQ(sort_get_prev_entry(nullptr, count, &c), NONE);
}

TEST_F(SortFixture, NullArgumentsDoNothing)
{
    int key = 1;
    sort_add_entry(0, &key, 0, keys, nullptr, array, &count);
    sort_add_entry(0, &key, 0, keys, compareInt, nullptr, &count);
    sort_add_entry(0, &key, 0, keys, compareInt, array, nullptr);
    sort_add_entry(NONE, &key, 0, keys, compareInt, array, &count);
    EXPECT_EQ(count, 0);
    sort_init_sorted_table(nullptr, 32, &count);
    sort_init_sorted_table(array, 32, nullptr);
    EXPECT_EQ(sort_search_entry(&key, 0, keys, nullptr, array, count, nullptr), NONE);
}

// Random adds and deletes against a plain model: the index stays sorted by key, an equal key goes
// in front of its run, and a search gives the leftmost record of the run.
TEST_F(SortFixture, RandomOperationsAgreeWithAModel)
{
    // The fixed seed makes a failing step repeatable. Thirty-two records share six keys, which
    // produces long runs of equal keys, and a record is in at most once, so the array can't
    // overflow.
    std::mt19937 rng(7);
    std::vector<uint16_t> model;
    for (int step = 0; step < 4000; step++) {
        uint16_t r = uint16_t(rng() % 32);
        bool present = std::find(model.begin(), model.end(), r) != model.end();
        if (present) {
            del(r, keys[r]);
            model.erase(std::find(model.begin(), model.end(), r));
        } else {
            int k = int(rng() % 6);
            add(r, k);
            // The first key not below k is the front of its run or, if k is new, the insertion
            // point. The new record isn't in the model yet, so it can't find itself.
            auto at = std::find_if(model.begin(), model.end(), [&](uint16_t m) { return keys[m] >= k; });
            model.insert(at, r);
        }
        // The test stops at the first difference, since later steps would just repeat it.
        ASSERT_EQ(order(), model) << "step " << step;
        int k = int(rng() % 6);
        auto first = std::find_if(model.begin(), model.end(), [&](uint16_t m) { return keys[m] == k; });
        EXPECT_EQ(sort_search_entry(&k, 0, keys, compareInt, array, count, nullptr),
                  first == model.end() ? NONE : *first);
    }
}

} // namespace
