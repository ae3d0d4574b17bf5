// Directory queries and speed dials: lookups, the name filter, the keypad-predictive search with
// its cache of earlier texts, and binding, moving and walking speed-dial numbers.
#include "tests/lib/directory/directory_fixture.h"

#include <string>
#include <vector>

namespace {

// Fills a directory through the DirectoryTest fixture, runs searches, lookups and speed-dial calls
// on it, and checks what they return against the fields of the shared block. Visitors receive the
// address of a collector as an integer and append each hit to it, so a test can compare names,
// positions and match lengths afterwards. Steps inside a test depend on each other: cached
// searches stay in the block until a name or chart update empties them or the test sets the cache
// count to 0. The speed-dial tests check a binding from two sides, the entry for the number and
// the byte in the contact.
struct Seen {
    std::vector<std::string> names;
    std::vector<int> positions;
    std::vector<std::vector<int>> lengths;
};

// Lengths are kept in the order first, last, nick, company. The space is added even when the last
// name is empty, which is why expected names read "Kate ".
int collectFields(const char *, int position, const PerdirContact *c, int first, int last, int nick, int company,
                  intptr_t seen, intptr_t limit)
{
    Seen *s = reinterpret_cast<Seen *>(seen);
    s->names.push_back(std::string(c->firstName) + " " + c->lastName);
    s->positions.push_back(position);
    s->lengths.push_back({first, last, nick, company});
    // Nonzero asks for the next hit and 0 stops. The hit is stored before the test, so limit 2
    // gives 1 < 2, go on, then 2 < 2, stop, with two names kept; limit 0 never stops.
    return limit == 0 || int(s->names.size()) < int(limit);
}

// Returns 1 for every hit, so the filter runs to its end and the names hold all matches.
int collectNames(const PerdirContact *, int position, const PerdirContact *c, intptr_t seen, intptr_t)
{
    Seen *s = reinterpret_cast<Seen *>(seen);
    s->names.push_back(std::string(c->firstName) + " " + c->lastName);
    s->positions.push_back(position);
    return 1;
}

/* An English-like keypad: letters of both cases and the digit on each key; '.' and ' ' on key 0. */
void setEnglishChart()
{
    // The row index is the key: 'J', 'j' and '5' are all on key 5. Because '.' and ' ' are on row
    // 0 only, predictive search can pass over them when another key is pressed.
    const char *keys[12] = {"0 .", "1", "abc2ABC", "def3DEF", "ghi4GHI", "jkl5JKL", "mno6MNO", "pqrs7PQRS",
                            "tuv8TUV", "wxyz9WXYZ", "*", "#"};
    ASSERT_EQ(gDir_update_keypad_chart(keys), 0);
}

struct SearchTest : DirectoryTest {
    // Mode 1 matches keypad digits and mode 0 matches the text as typed. The result receives the
    // number of hits for the whole text, which can be larger than the number of names collected
    // when a start position or a limit cuts the visit short.
    Seen search(const char *text, int mode, int start = 0, int limit = 0, int *result = nullptr, int list = 0)
    {
        Seen s;
        int r = perdir_search_multi_fields(text, mode, list, start, reinterpret_cast<intptr_t>(&s), limit,
                                           collectFields);
        if (result)
            *result = r;
        return s;
    }
};

TEST_F(SearchTest, PredictiveKeysSkipCharactersOnNoLetterKey)
{
    setEnglishChart();
    addContact({.first = "J. Cole"});
    addContact({.first = "Jo Cole"});
    addContact({.first = "Kate", .company = "Jalopy"});
    int count = 0;
    // For "J. Cole", J is on key 5, the dot and space are skipped, and C is on key 2, so the match
    // covers the four characters "J. C". "Jo Cole" fails because o is a letter on key 6. Kate is
    // found through her company: "Ja" gives length 2 in the last column.
    Seen s = search("52", 1, 0, 0, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(s.names, (std::vector<std::string>{"J. Cole ", "Kate "}));
    EXPECT_EQ(s.lengths[0], (std::vector<int>{4, 0, 0, 0}));
    EXPECT_EQ(s.lengths[1], (std::vector<int>{2, 0, 0, 2}));

    /* Prefix mode compares the text itself, case-insensitively. */
    s = search("jo", 0, 0, 0, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(s.names, (std::vector<std::string>{"Jo Cole "}));
    EXPECT_EQ(s.lengths[0], (std::vector<int>{2, 0, 0, 0}));
}

TEST_F(SearchTest, EachDigitNarrowsTheHitsOfTheTextBefore)
{
    setEnglishChart();
    addContact({.first = "Abel"});
    addContact({.first = "Bert"});
    addContact({.first = "Carl"});
    int dora = addContact({.first = "Dora"});

    // A, B and C are on key 2, while the D of Dora is on key 3.
    EXPECT_EQ(search("2", 1).names.size(), 3u);
    ASSERT_EQ(block->cache.count, 1);
    EXPECT_EQ(block->cache.entries[0].hitCount, 3);

    /* A contact renamed behind the cache's back shows whether a search walks the list again. */
    int doraSlot = slotOf(dora);
    // Writing into the slot directly leaves the cache as it is. "Cebu" would match "23" (C on 2, e
    // on 3), so its absence from the next result shows that the walk was confined to the earlier
    // hits.
    strcpy(block->contacts[doraSlot].firstName, "Cebu");
    EXPECT_EQ(search("23", 1).names, (std::vector<std::string>{"Bert "})) << "only the hits of \"2\" were examined";
    ASSERT_EQ(block->cache.count, 2);
    // The entries share one run of hits: "2" occupies places 0 to 2, so the single hit of "23"
    // begins at 3.
    EXPECT_EQ(block->cache.entries[1].hitStart, 3);
    EXPECT_EQ(block->cache.entries[1].hitCount, 1);

    // Item 2 is Bert. "Zed" starts on key 9, so testing the cached hits of "2" again would leave
    // only Abel and Carl, while the stored entry still gives three.
    strcpy(block->contacts[slotOf(2)].firstName, "Zed");
    int count = 0;
    Seen back = search("2", 1, 0, 0, &count);
    EXPECT_EQ(count, 3) << "deleting a digit replays the cached entry";
    EXPECT_EQ(back.names.size(), 3u);
    EXPECT_EQ(back.lengths[0], (std::vector<int>{1, 0, 0, 0}));
    // Going back to a shorter text neither adds an entry nor drops the one for "23".
    EXPECT_EQ(block->cache.count, 2);

    /* A real change empties the cache and the next search walks every contact. */
    ASSERT_EQ(perdir_update_personal_name(dora, "Cedu", "", "", ""), 1);
    EXPECT_EQ(block->cache.count, 0);
    // Bert is "Zed" by now, and Abel and Carl have a key 2 letter in second place, so only the
    // renamed Dora is left.
    EXPECT_EQ(search("23", 1).names, (std::vector<std::string>{"Cedu "}));
}

TEST_F(SearchTest, StartPositionsAndVisitorsThatStopEarly)
{
    for (const char *name : {"Al", "Amy", "Ann", "Ava", "Bo"})
        addContact({.first = name});
    int count = 0;
    // Al, Amy, Ann and Ava match at positions 0 to 3. Starting at 2 visits only the last two, yet
    // the count still covers all four.
    Seen s = search("a", 0, 2, 0, &count);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(s.positions, (std::vector<int>{2, 3}));

    s = search("a", 0, 9, 0, &count);
    EXPECT_TRUE(s.names.empty());
    EXPECT_EQ(count, 4) << "after an exact hit: the cached count";

    // Only Ann begins with "an". The start lies past that hit, so nothing is visited, but the
    // count is still 1.
    s = search("an", 0, 7, 0, &count);
    EXPECT_TRUE(s.names.empty());
    EXPECT_EQ(count, 1);

    /* A visitor that stops early still leaves the whole result cached. */
    s = search("b", 0, 0, 1, &count);
    s = search("", 0, 0, 2, &count);
    EXPECT_EQ(s.names.size(), 2u);
    EXPECT_EQ(count, 5) << "an empty text visits the list itself";
    s = search("", 0, 3, 0, &count);
    EXPECT_EQ(s.positions, (std::vector<int>{3, 4}));

    // Emptying the cache forces a fresh search for "a", so the visitor stops during the same call
    // that fills the entry. Had the entry held only the visited hit, the unlimited search below
    // would return one name instead of four.
    block->cache.count = 0;
    s = search("a", 0, 0, 1, &count);
    EXPECT_EQ(s.names.size(), 1u);
    EXPECT_EQ(block->cache.entries[0].hitCount, 4);
    s = search("a", 0, 0, 0, &count);
    EXPECT_EQ(s.names.size(), 4u);
}

TEST_F(SearchTest, LongTextsWorkUncachedAndTheTenthEntryIsReplaced)
{
    std::string longName(63, 'q');
    addContact({.first = longName.c_str()});
    // One character longer than the stored name, so it cannot match, and it is also too long to be
    // cached. The 63-character text after it gets an entry.
    std::string text(64, 'q');
    int count = 0;
    search(text.c_str(), 0, 0, 0, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(block->cache.count, 0);
    search(longName.c_str(), 0, 0, 0, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(block->cache.count, 1);

    // Starts a new chain, so the entry numbers below depend only on the loop.
    block->cache.count = 0;
    std::string typed;
    for (int i = 0; i < 12; i++) {
        typed += 'q';
        search(typed.c_str(), 0, 0, 0, &count);
        EXPECT_EQ(count, 1) << typed;
    }
    // Texts of one to nine characters stay in entries 0 to 8. The tenth entry takes the text of
    // ten, then eleven, then twelve characters. Each earlier entry holds one hit, so its hits
    // start at 9.
    EXPECT_EQ(block->cache.count, 10);
    EXPECT_STREQ(block->cache.entries[9].text, typed.c_str());
    EXPECT_EQ(block->cache.entries[9].hitStart, 9);
    EXPECT_EQ(block->cache.entries[9].hitCount, 1);
}

TEST_F(SearchTest, TheCacheKeepsListsModesAndChartsApart)
{
    setEnglishChart();
    addContact({.first = "Ann", .last = "Dee"});
    int count = 0;
    search("2", 1, 0, 0, &count);
    EXPECT_EQ(count, 1);
    // The same text as a prefix finds nothing, since no field starts with the character '2'.
    // Reusing the predictive entry would have given 1.
    search("2", 0, 0, 0, &count);
    EXPECT_EQ(count, 0) << "prefix mode is its own entry";
    // Matches through the last name: the D of "Dee" is on key 3. The final argument selects list
    // 1.
    search("3", 1, 0, 0, &count, 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(block->cache.count, 1) << "no prefix: the new entry starts the chain again";
    // Every row is null, so no key carries a character and "2" can no longer reach Ann. A cached
    // hit surviving the chart change would still give 1.
    const char *none[12] = {};
    ASSERT_EQ(gDir_update_keypad_chart(none), 0);
    EXPECT_EQ(block->cache.count, 0);
    search("2", 1, 0, 0, &count);
    EXPECT_EQ(count, 0);
}

TEST_F(SearchTest, LookupsByNameAndTheDuplicateTest)
{
    int first = addContact({.first = "Ann", .last = "Lee", .work = "1"});
    int second = addContact({.first = "ann", .last = "LEE", .work = "2"});
    addContact({.nickname = "Ace"});
    addContact({.company = "Acme"});
    PerdirContact out;
    int found = perdir_get_info_by_name("ANN", "lee", nullptr, nullptr, &out);
    // The two contacts differ only in letter case and number, and the lookup ignores case, so
    // either one is a correct answer.
    EXPECT_TRUE(found == first || found == second);
    EXPECT_EQ(found, out.itemId);
    // A last name left out is not a wildcard here, unlike in perdir_search_by_names, where an
    // empty or null name drops that condition.
    EXPECT_EQ(perdir_get_info_by_name("Ann", nullptr, nullptr, nullptr, &out), 0);
    EXPECT_EQ(perdir_get_info_by_name(nullptr, nullptr, "Ace", nullptr, &out), 0) << "only first or last names";
    EXPECT_EQ(perdir_get_info_by_name(nullptr, nullptr, nullptr, nullptr, &out), 0);

    EXPECT_EQ(perdir_find_duplicate_name(block, "ann", "lee", "", "", &out), 1);
    // A nickname alone is enough for a duplicate, as is a company alone, although the lookup above
    // finds nothing by nickname.
    EXPECT_EQ(perdir_find_duplicate_name(block, "", "", "ACE", "", &out), 1);
    EXPECT_STREQ(out.nickname, "Ace");
    EXPECT_EQ(perdir_find_duplicate_name(block, "", "", "", "acme", &out), 1);
    EXPECT_EQ(perdir_find_duplicate_name(block, "", "", "", "", &out), 0) << "empty companies never pair";
    EXPECT_EQ(perdir_find_duplicate_name(block, "Ann", "", "", "", &out), 0);
}

TEST_F(SearchTest, NameFilterMatchesWholeFieldsOfEveryGivenName)
{
    addContact({.first = "Ann", .last = "Lee"});
    addContact({.first = "Ann", .last = "Moss"});
    addContact({.first = "Annie", .last = "Lee"});
    Seen s;
    // Null and "" both leave a field unchecked. "ann" must equal the whole first name, so "Annie"
    // is not taken.
    perdir_search_by_names("ann", nullptr, "", nullptr, 0, reinterpret_cast<intptr_t>(&s), 0, collectNames);
    EXPECT_EQ(s.names, (std::vector<std::string>{"Ann Lee", "Ann Moss"}));
    s = {};
    perdir_search_by_names("", "LEE", "", "", 1, reinterpret_cast<intptr_t>(&s), 0, collectNames);
    EXPECT_EQ(s.names, (std::vector<std::string>{"Ann Lee", "Annie Lee"}));
    EXPECT_EQ(s.positions, (std::vector<int>{0, 1}));
    s = {};
    // List 2 gives no visits, and a null visitor is accepted and leaves the result empty.
    perdir_search_by_names("Ann", "", "", "", 2, reinterpret_cast<intptr_t>(&s), 0, collectNames);
    perdir_search_by_names("Ann", "", "", "", 0, reinterpret_cast<intptr_t>(&s), 0, nullptr);
    EXPECT_TRUE(s.names.empty());
}

/* ---- Speed dials ---- */

struct WalkSeen {
    std::vector<int> numbers;
    std::vector<std::string> names;
    int withEntry = 0;
};

// Returning 0 does not end this walk, unlike the search visitors: the test below still counts 99
// visits.
int collectDials(int number, const SpeedDialEntry *entry, const PerdirContact *c, intptr_t seen, intptr_t)
{
    WalkSeen *w = reinterpret_cast<WalkSeen *>(seen);
    w->numbers.push_back(number);
    if (entry)
        w->withEntry++;
    // Number 1 is bound to item 0, which is no directory contact, so its name is never collected.
    if (number != 1 && c)
        w->names.push_back(c->firstName);
    return 0;
}

TEST_F(DirectoryTest, SpeedDialsBindMoveAndUnbind)
{
    int ann = addContact({.first = "Ann", .work = "1", .cell = "3"});
    int bob = addContact({.first = "Bob", .home = "2"});
    EXPECT_EQ(spddial_add_entry(1, ann, 0), 0) << "number 1 is not the user's";
    EXPECT_EQ(spddial_add_entry(128, ann, 0), 0);
    EXPECT_EQ(spddial_add_entry(5, 99, 0), 0) << "no such contact";
    // Phone slots run from 0 to 3, so 4 is refused.
    EXPECT_EQ(spddial_add_entry(5, ann, 4), 0);
    ASSERT_EQ(spddial_add_entry(5, ann, PERDIR_PHONE_CELL), 1);
    ASSERT_EQ(spddial_add_entry(5, ann, PERDIR_PHONE_CELL), 1) << "the same binding again";
    // This count is one more than the number of bindings: a single binding gives 2, and repeating
    // it adds nothing.
    EXPECT_EQ(block->spddialCount, 2);

    SpeedDialEntry e;
    PerdirContact c;
    ASSERT_EQ(spddial_get_entry(5, &e, &c), 1);
    EXPECT_EQ(e.itemId, ann);
    EXPECT_EQ(e.phoneSlot, PERDIR_PHONE_CELL);
    EXPECT_STREQ(c.firstName, "Ann");
    EXPECT_EQ(c.speedDial[PERDIR_PHONE_CELL], 5);

    /* Another number for the same slot takes its place. */
    ASSERT_EQ(spddial_add_entry(7, ann, PERDIR_PHONE_CELL), 1);
    EXPECT_EQ(spddial_get_entry(5, &e, &c), 0);
    // A failed get clears the caller's entry, which still held number 5 from the call above.
    EXPECT_EQ(e.number, 0);
    ASSERT_EQ(perdir_get_info_by_item_id(ann, &c), 1);
    EXPECT_EQ(c.speedDial[PERDIR_PHONE_CELL], 7);

    /* A number bound to another contact moves, and the old contact's byte is cleared. */
    ASSERT_EQ(spddial_add_entry(7, bob, PERDIR_PHONE_HOME), 1);
    ASSERT_EQ(perdir_get_info_by_item_id(ann, &c), 1);
    EXPECT_EQ(c.speedDial[PERDIR_PHONE_CELL], 0);
    ASSERT_EQ(perdir_get_info_by_item_id(bob, &c), 1);
    EXPECT_EQ(c.speedDial[PERDIR_PHONE_HOME], 7);
    EXPECT_EQ(block->spddialCount, 2);

    ASSERT_EQ(spddial_add_entry(9, ann, PERDIR_PHONE_WORK), 1);
    // Each call returns the lowest bound number above the one given. Starting from 0 yields 7,
    // then 9, and then 0 as the end mark.
    EXPECT_EQ(spddial_getnext_entry(0, &e, &c), 7);
    EXPECT_EQ(spddial_getnext_entry(7, &e, &c), 9);
    EXPECT_STREQ(c.firstName, "Ann");
    EXPECT_EQ(spddial_getnext_entry(9, &e, &c), 0);
    EXPECT_EQ(spddial_getnext_entry(127, &e, &c), 0);
    EXPECT_EQ(block->spddialListCount, 2);
    EXPECT_EQ(block->spddialList[0], 7);
    EXPECT_EQ(block->spddialList[1], 9);

    ASSERT_EQ(spddial_delete_entry(9), 1);
    EXPECT_EQ(spddial_delete_entry(9), 0);
    EXPECT_EQ(spddial_delete_entry(1), 0);
    ASSERT_EQ(perdir_get_info_by_item_id(ann, &c), 1);
    EXPECT_EQ(c.speedDial[PERDIR_PHONE_WORK], 0);
}

TEST_F(DirectoryTest, DeletingAContactOrItsNumberFreesItsSpeedDials)
{
    int ann = addContact({.first = "Ann", .work = "1", .cell = "3"});
    int bob = addContact({.first = "Bob", .home = "2"});
    ASSERT_EQ(spddial_add_entry(4, ann, 0), 1);
    ASSERT_EQ(spddial_add_entry(6, ann, 2), 1);
    ASSERT_EQ(spddial_add_entry(8, bob, 1), 1);
    ASSERT_EQ(perdir_delete_entry(ann), 1);
    // Both outputs may be null when only the existence of a binding matters.
    EXPECT_EQ(spddial_get_entry(4, nullptr, nullptr), 0);
    EXPECT_EQ(spddial_get_entry(6, nullptr, nullptr), 0);
    EXPECT_EQ(spddial_get_entry(8, nullptr, nullptr), 1);
    EXPECT_EQ(block->spddialCount, 2);

    // Emptying the phone number in a slot also frees the speed dial bound to that slot, while the
    // contact itself stays.
    ASSERT_EQ(perdir_update_phone_number(bob, "", 1), 1);
    EXPECT_EQ(spddial_get_entry(8, nullptr, nullptr), 0);
    PerdirContact c;
    ASSERT_EQ(perdir_get_info_by_item_id(bob, &c), 1);
    EXPECT_EQ(c.speedDial[1], 0);
    EXPECT_EQ(block->spddialListCount, 0);
}

TEST_F(DirectoryTest, NumberOneHasNoContactAndTheWalkVisitsOneToNinetyNine)
{
    int ann = addContact({.first = "Ann", .work = "1"});
    SpeedDialEntry e;
    EXPECT_EQ(spddial_get_entry(1, &e, nullptr), 0);
    // Number 1 has to be bound through this call, because spddial_add_entry refuses it.
    ASSERT_EQ(spddial_new_entry(block, 1, 0, 0, 0), 1);
    ASSERT_EQ(spddial_new_entry(block, 1, 0, 0, 0), 1);
    EXPECT_EQ(block->spddialCount, 2) << "binding number 1 again replaces it";
    ASSERT_EQ(spddial_get_entry(1, &e, nullptr), 1);
    EXPECT_EQ(e.itemId, 0);
    ASSERT_EQ(spddial_add_entry(3, ann, 0), 1);
    // Ann has no home number, yet the binding is accepted. Number 100 lies beyond the walk, so the
    // entries seen below are two and not three.
    ASSERT_EQ(spddial_add_entry(100, ann, PERDIR_PHONE_HOME), 1);

    WalkSeen w;
    // The visitor is called for unbound numbers as well, with a null entry, hence 99 visits for
    // two bindings.
    EXPECT_EQ(spddial_walk_list(0, reinterpret_cast<intptr_t>(&w), 0, collectDials), 99);
    ASSERT_EQ(w.numbers.size(), 99u);
    EXPECT_EQ(w.numbers.front(), 1);
    EXPECT_EQ(w.numbers.back(), 99);
    EXPECT_EQ(w.withEntry, 2) << "number 1 and number 3";
    EXPECT_EQ(w.names, (std::vector<std::string>{"Ann"}));
    // The collector address is 0, so a single visit would write through a null pointer. Both
    // refused walks must return before calling the visitor.
    EXPECT_EQ(spddial_walk_list(128, 0, 0, collectDials), 0);
    block->spddialReady = 0;
    EXPECT_EQ(spddial_walk_list(0, 0, 0, collectDials), 0);
    EXPECT_EQ(spddial_new_entry(block, 4, ann, 0, 0), 0) << "not ready";
}

TEST_F(DirectoryTest, MergedSpeedDialBytesBindTheExistingContact)
{
    int ann = addContact({.first = "Ann", .work = "1", .uuid = "U-1"});
    PerdirContact again = makeContact({.first = "Ann", .uuid = "U-1"});
    again.speedDial[0] = 12;
    // The known UUID makes this a merge: the existing item id comes back, and the speed-dial byte
    // carried by the record becomes a real binding of Ann.
    ASSERT_EQ(perdir_add_entry(&again), ann);
    SpeedDialEntry e;
    ASSERT_EQ(spddial_get_entry(12, &e, nullptr), 1);
    EXPECT_EQ(e.itemId, ann);
}

} // namespace
