// Keyed lists, pools, string hash and query strings: ownership of keys and values, the pools'
// growth and reuse, and the request-string parser.
#include "gui/base/reqlist.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Counts every free the list asks for, per pointer, so a double free or a free of live memory shows
// as a count other than the expected one (and ASan catches the rest).
std::map<void *, int> freedKeys, freedValues;

// The count is taken per address and stays in the map after the block is gone, so a test can ask
// about a pointer it gave away. A second free of one address raises its count to 2.
void countKeyFree(void *p)
{
    freedKeys[p]++;
    free(p);
}

void countValueFree(void *p)
{
    freedValues[p]++;
    free(p);
}

// Nonzero means equal, the reverse of strcmp's own result. The list takes this as its key
// comparison, so handing it strcmp directly would make it match the keys that differ.
int textsEqual(const void *a, const void *b) { return strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0; }

char *dup(const char *text) { return strdup(text); }

// The list owns what it is given and releases it through the two counting callbacks, which call
// free. Keys and values put into it must therefore come from malloc or strdup, not from literals.
struct CountingList : ::testing::Test {
    void SetUp() override
    {
        // The allocator may hand out an address again that an earlier test freed, and a count left
        // over from that test would be taken for a free in this one.
        freedKeys.clear();
        freedValues.clear();
        list = GUI_newRequestList(textsEqual, countKeyFree, countValueFree);
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override { GUI_freeRequestList(list); }

    // Adds both maps, because a node that holds one pointer as key and value may release it
    // through either callback. The count() checks keep operator[] from inserting an entry, which
    // would spoil the tests that expect the maps to be empty or of a given size.
    int frees(void *p) const { return (freedKeys.count(p) ? freedKeys[p] : 0) + (freedValues.count(p) ? freedValues[p] : 0); }

    // Collects the entries in list order, so comparing the result checks positions as well as
    // contents. Keys and values must be non-null texts, since each is turned into a std::string.
    std::vector<std::pair<std::string, std::string>> pairs() const
    {
        std::vector<std::pair<std::string, std::string>> out;
        RequestListIter *it = GUI_listIterBegin(list);
        for (; !GUI_listIterAtEnd(it); GUI_listIterNext(it))
            out.emplace_back(static_cast<char *>(GUI_listIterKey(it)), static_cast<char *>(GUI_listIterValue(it)));
        GUI_listIterEnd(it);
        return out;
    }

    RequestList *list = nullptr;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST_F(CountingList, PutOnExistingKeyKeepsPositionAndOldKeyAndFreesGivenKeyAndOldValue)
{
    char *keyB = dup("b");
    char *oldValue = dup("2");
    GUI_listPut(list, dup("a"), dup("1"));
    GUI_listPut(list, keyB, oldValue);
    GUI_listPut(list, dup("c"), dup("3"));

    char *givenKey = dup("b");
    char *newValue = dup("20");
    GUI_listPut(list, givenKey, newValue);

    EXPECT_EQ(pairs(), (Pairs{{"a", "1"}, {"b", "20"}, {"c", "3"}}));
    RequestListNode *node = GUI_listFind(list, "b");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->key, keyB) << "the node keeps its own key";
    EXPECT_EQ(node->value, newValue);
    EXPECT_EQ(freedKeys[givenKey], 1);
    EXPECT_EQ(freedValues[oldValue], 1);
    // Each map has one entry per distinct pointer: the given key makes 1 and the old value makes
    // 1. A free of anything else would raise the sum above 2.
    EXPECT_EQ(freedKeys.size() + freedValues.size(), 2u);
}

TEST_F(CountingList, PutNeverFreesWhatStaysInTheNode)
{
    char *key = dup("k");
    char *value = dup("v");
    GUI_listPut(list, key, value);

    GUI_listPut(list, key, value); // the node's own key and its own value: nothing to free
    EXPECT_TRUE(freedKeys.empty() && freedValues.empty());
    EXPECT_STREQ(static_cast<char *>(GUI_listGet(list, "k")), "v");

    char *other = dup("w");
    GUI_listPut(list, key, other); // the node's own key with a new value: only the old value goes
    // Both maps are asked, since the node's key must not go through the value callback either.
    EXPECT_EQ(frees(key), 0);
    EXPECT_EQ(freedValues[value], 1);

    char *sameKey = dup("k");
    GUI_listPut(list, sameKey, other); // a new key with the value already stored: only the key goes
    EXPECT_EQ(freedKeys[sameKey], 1);
    EXPECT_EQ(frees(other), 0);
    EXPECT_STREQ(static_cast<char *>(GUI_listGet(list, "k")), "w");
}

// GUI_listAddValue stores one pointer as both key and value, so running both callbacks on such a
// node would free it twice. The test takes both ways out: removing a single node and freeing the
// whole list.
TEST_F(CountingList, NodeWhoseKeyIsItsValueIsFreedOnce)
{
    char *a = dup("a");
    char *b = dup("b");
    GUI_listAddValue(list, a);
    GUI_listAddValue(list, b);
    GUI_listRemove(list, "a");
    EXPECT_EQ(frees(a), 1);
    GUI_freeRequestList(list);
    // TearDown frees whatever list still points to. Null makes that call do nothing instead of
    // freeing the list a second time.
    list = nullptr;
    EXPECT_EQ(frees(b), 1);
}

// After the put, the node's key is still a while its value is a separate block, so it no longer
// counts as a key-is-value node. Removing it must then release two pointers, once each.
TEST_F(CountingList, ReplacingTheValueOfAKeyValueNodeKeepsItsKeyAlive)
{
    char *a = dup("a");
    GUI_listAddValue(list, a);
    char *given = dup("a");
    char *value = dup("1");
    GUI_listPut(list, given, value);
    EXPECT_EQ(frees(a), 0) << "the old value is still the node's key";
    EXPECT_EQ(freedKeys[given], 1);
    GUI_listRemove(list, "a");
    EXPECT_EQ(frees(a), 1);
    EXPECT_EQ(frees(value), 1);
}

TEST_F(CountingList, PopReturnsTheFirstValueWithoutFreeingIt)
{
    char *first = dup("first");
    char *second = dup("second");
    GUI_listAddValue(list, second);
    // Push puts its value at the front while add puts it at the end, so the order is first, second
    // although they went in the other way round.
    GUI_listPushValue(list, first);
    EXPECT_EQ(GUI_listFirstValue(list), first);
    EXPECT_EQ(GUI_listSecondValue(list), second);

    EXPECT_EQ(GUI_listPopValue(list), first);
    EXPECT_EQ(frees(first), 0);
    EXPECT_EQ(GUI_listFirstValue(list), second);
    EXPECT_EQ(GUI_listSecondValue(list), nullptr) << "one node: nothing after it";
    // A popped value belongs to the caller. The list has dropped the node and will not free it in
    // TearDown.
    free(first);
}

TEST_F(CountingList, RemoveOfAnAbsentKeyChangesNothing)
{
    GUI_listPut(list, dup("a"), dup("1"));
    GUI_listRemove(list, "z");
    GUI_listRemove(list, nullptr);
    EXPECT_EQ(pairs(), (Pairs{{"a", "1"}}));
    EXPECT_TRUE(freedKeys.empty() && freedValues.empty());
}

TEST(RequestList, EmptyListHasNoValuesAndItsIteratorIsAtTheEnd)
{
    RequestList *list = GUI_newStringList();
    EXPECT_EQ(GUI_listFirstValue(list), nullptr);
    EXPECT_EQ(GUI_listSecondValue(list), nullptr);
    EXPECT_EQ(GUI_listPopValue(list), nullptr);
    EXPECT_EQ(GUI_listGet(list, "a"), nullptr);
    RequestListIter *it = GUI_listIterBegin(list);
    EXPECT_EQ(GUI_listIterAtEnd(it), 1);
    EXPECT_EQ(GUI_listIterKey(it), nullptr);
    EXPECT_EQ(GUI_listIterValue(it), nullptr);
    // Stepping an iterator that is already at the end leaves it there, so an extra step does no
    // harm.
    GUI_listIterNext(it);
    EXPECT_EQ(GUI_listIterAtEnd(it), 1);
    GUI_listIterEnd(it);
    GUI_freeRequestList(list);
}

TEST(RequestList, NullListsAndKeysAreHarmless)
{
    EXPECT_EQ(GUI_listFind(nullptr, "a"), nullptr);
    EXPECT_EQ(GUI_listGet(nullptr, "a"), nullptr);
    EXPECT_EQ(GUI_listFirstValue(nullptr), nullptr);
    EXPECT_EQ(GUI_listPopValue(nullptr), nullptr);
    GUI_listSet(nullptr, "a", "1");
    GUI_freeRequestList(nullptr);
    EXPECT_EQ(GUI_listIterAtEnd(nullptr), 1);
    RequestListIter *it = GUI_listIterBegin(nullptr);
    EXPECT_EQ(GUI_listIterAtEnd(it), 1);
    GUI_listIterEnd(it);

    RequestList *list = GUI_newStringList();
    GUI_listSet(list, "a", "1");
    // The list holds an entry on purpose: with a key present, the null key has to be turned down
    // before it reaches the text comparison. On an empty list no comparison would be needed and
    // the check would prove little.
    EXPECT_EQ(GUI_listFind(list, nullptr), nullptr);
    GUI_freeRequestList(list);
}

TEST(RequestList, SetCopiesBothTexts)
{
    RequestList *list = GUI_newStringList();
    char name[] = "card";
    char value[] = "idle";
    GUI_listSet(list, name, value);
    // Had the list kept the caller's pointers, its key would now read "Xard" and the lookup of
    // "card" below would fail.
    name[0] = 'X';
    value[0] = 'X';
    EXPECT_STREQ(static_cast<char *>(GUI_listGet(list, "card")), "idle");
    GUI_listSet(list, "card", "home");
    EXPECT_STREQ(static_cast<char *>(GUI_listGet(list, "card")), "home");
    GUI_freeRequestList(list);
}

TEST(RequestList, SamePointerListFindsOnlyThatPointer)
{
    RequestList *list = GUI_newRequestList(GUI_listSamePointer, GUI_listNoFree, GUI_listNoFree);
    // Two arrays rather than two literals, because equal literals may share one address. Here the
    // texts match but the addresses differ, which is what the lookup must go by.
    static char one[] = "x", two[] = "x";
    GUI_listAddValue(list, one);
    EXPECT_EQ(GUI_listGet(list, one), one);
    EXPECT_EQ(GUI_listGet(list, two), nullptr);
    GUI_freeRequestList(list);
}

// Takes nodes from the pool until none is free, so the next one needs a new block.
void drainNodePool(RequestList *holder)
{
    // The nodes taken stay in holder, so holder must outlive the part of the test that counts on
    // an empty pool. Null values are fine there, as that list compares addresses and frees
    // nothing.
    GuiPoolStats stats;
    for (GUI_poolStats(&stats); stats.nodesFree > 0; GUI_poolStats(&stats))
        GUI_listAddValue(holder, nullptr);
}

// The pool is shared by the whole process, so block counts are compared with those read after
// draining. From 0 free nodes the first add opens a block and leaves 29, the 30th leaves 0, and
// the 31st opens a second block.
TEST(NodePool, GrowsByBlocksOfThirtyAndReusesFreedNodes)
{
    RequestList *holder = GUI_newRequestList(GUI_listSamePointer, GUI_listNoFree, GUI_listNoFree);
    drainNodePool(holder);
    GuiPoolStats before;
    GUI_poolStats(&before);

    RequestList *list = GUI_newRequestList(GUI_listSamePointer, GUI_listNoFree, GUI_listNoFree);
    GuiPoolStats stats;
    for (int i = 1; i <= 30; i++) {
        GUI_listAddValue(list, nullptr);
        GUI_poolStats(&stats);
        ASSERT_EQ(stats.nodeBlocks, before.nodeBlocks + 1) << "node " << i;
        ASSERT_EQ(stats.nodesFree, 30 - i);
    }
    GUI_listAddValue(list, nullptr); // the 31st
    GUI_poolStats(&stats);
    EXPECT_EQ(stats.nodeBlocks, before.nodeBlocks + 2);
    EXPECT_EQ(stats.nodesFree, 29);

    GUI_freeRequestList(list);
    GUI_poolStats(&stats);
    // 29 nodes were still free and the list gives back its 31, which makes 60. The nodes held by
    // holder are not among them.
    EXPECT_EQ(stats.nodesFree, 60);
    list = GUI_newRequestList(GUI_listSamePointer, GUI_listNoFree, GUI_listNoFree);
    for (int i = 0; i < 60; i++)
        GUI_listAddValue(list, nullptr);
    GUI_poolStats(&stats);
    EXPECT_EQ(stats.nodeBlocks, before.nodeBlocks + 2) << "freed nodes are used again";
    GUI_freeRequestList(list);
    GUI_freeRequestList(holder);
}

TEST(RecordPool, SeededRecordsAreReusedLastInFirstOutAndThePoolGrowsPastThem)
{
    static_assert(GUI_POOL_RECORD_SIZE >= 28, "seven words at least as large as the handset's");
    // Static, because the pool goes on handing out these records after the test has returned.
    static GuiPoolRecord seed[28];
    static bool seeded = false; // once per process, as the engine does, even when cases repeat
    const bool firstSeeding = !seeded;
    if (firstSeeding)
        GUI_poolSeed(seed, 28);
    seeded = true;
    GuiPoolStats stats;
    GUI_poolStats(&stats);
    const int seededFree = stats.recordsFree;
    const int blocks = stats.recordBlocks;
    ASSERT_GE(seededFree, 28);

    void *a = GUI_poolAlloc();
    void *b = GUI_poolAlloc();
    // The addresses are known only straight after seeding. In a repeated run, the order depends on
    // how the previous run gave its records back.
    if (firstSeeding) {
        EXPECT_EQ(a, &seed[0]);
        EXPECT_EQ(b, &seed[1]);
    }
    // Dirties the record so that the check for zero bytes below has something to catch. Freeing b
    // and then a puts a on top, to be handed out first.
    memset(a, 0xAB, GUI_POOL_RECORD_SIZE);
    GUI_poolFree(b);
    GUI_poolFree(a);
    void *again = GUI_poolAlloc();
    EXPECT_EQ(again, a) << "last freed, first handed out";
    EXPECT_EQ(GUI_poolAlloc(), b);
    const unsigned char *bytes = static_cast<unsigned char *>(again);
    for (int i = 0; i < GUI_POOL_RECORD_SIZE; i++)
        ASSERT_EQ(bytes[i], 0) << "records are handed out zeroed, byte " << i;

    // Two records are already out, so the loop starts at 2. Taking exactly seededFree records
    // empties the pool without a new block.
    std::vector<void *> taken{again, b};
    for (int i = 2; i < seededFree; i++)
        taken.push_back(GUI_poolAlloc());
    GUI_poolStats(&stats);
    EXPECT_EQ(stats.recordsFree, 0);
    EXPECT_EQ(stats.recordBlocks, blocks);

    void *grown = GUI_poolAlloc();
    ASSERT_NE(grown, nullptr);
    GUI_poolStats(&stats);
    EXPECT_EQ(stats.recordBlocks, blocks + 1);
    EXPECT_EQ(stats.recordsFree, 29);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % alignof(void *), 0u);
    void *next = GUI_poolAlloc();
    // A fresh block is handed out from its low end upwards, so two allocations in a row are
    // neighbours exactly one record size apart.
    EXPECT_EQ(static_cast<char *>(next), static_cast<char *>(grown) + GUI_POOL_RECORD_SIZE);

    GUI_poolFree(next);
    GUI_poolFree(grown);
    for (void *r : taken)
        GUI_poolFree(r);
    GUI_poolFree(nullptr);
}

TEST(StringHash, KnownVectors)
{
    EXPECT_EQ(GUI_stringHash("", 0), 0xA5C3960Fu);
    const unsigned char zero = 0;
    EXPECT_EQ(GUI_stringHash(&zero, 1), 0xE1CB07D2u);
    // A null pointer counts as no bytes whatever length is given, so the result equals that of the
    // empty input. A single zero byte, by contrast, does change the hash.
    EXPECT_EQ(GUI_stringHash(nullptr, 5), 0xA5C3960Fu);
    EXPECT_NE(GUI_stringHash("ab", 2), GUI_stringHash("ba", 2));
}

struct ParseCase {
    const char *text;
    Pairs expected;
};

// Expected pairs stand in list order: in "a=1&b=2&a=3" the second a replaces the value but keeps
// the first place. A name that meets an ampersand before its equals sign ends the parsing, so
// "a=1&b&c=2" loses c as well. Only the first equals sign splits a pair.
TEST(QueryString, ParsesPairsSeparatedByAmpersands)
{
    const ParseCase cases[] = {
        {"a=1&b", {{"a", "1"}}},
        {"=x", {{"", "x"}}},
        {"a=1&", {{"a", "1"}}},
        {"a=1&b=2&a=3", {{"a", "3"}, {"b", "2"}}},
        {"a=&b=2", {{"a", ""}, {"b", "2"}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"a=1&b&c=2", {{"a", "1"}}},
        {"card=idle&event=KEY_Up", {{"card", "idle"}, {"event", "KEY_Up"}}},
        {"", {}},
        {"novalue", {}},
    };
    for (const ParseCase &c : cases) {
        RequestList *list = GUI_newStringList();
        GUI_parseQueryString(c.text, list);
        Pairs got;
        RequestListIter *it = GUI_listIterBegin(list);
        for (; !GUI_listIterAtEnd(it); GUI_listIterNext(it))
            got.emplace_back(static_cast<char *>(GUI_listIterKey(it)), static_cast<char *>(GUI_listIterValue(it)));
        GUI_listIterEnd(it);
        EXPECT_EQ(got, c.expected) << "text \"" << c.text << "\"";
        GUI_freeRequestList(list);
    }
}

// The 46 characters beyond the limit are skipped up to the equals sign, not taken as part of the
// value, so the value is still "v" and the next pair is still found.
TEST(QueryString, LongNameIsCutTo254Characters)
{
    std::string name(300, 'n');
    std::string text = name + "=v&b=2";
    RequestList *list = GUI_newStringList();
    GUI_parseQueryString(text.c_str(), list);
    EXPECT_STREQ(static_cast<char *>(GUI_listGet(list, std::string(254, 'n').c_str())), "v");
    EXPECT_STREQ(static_cast<char *>(GUI_listGet(list, "b")), "2");
    GUI_parseQueryString(nullptr, list);
    GUI_parseQueryString("x=1", nullptr);
    GUI_freeRequestList(list);
}

} // namespace
