// The directory block and its contacts: adding, merging, updating and deleting, with every index
// kept in step; the limits of the block; UTF-8 repair; clearing; and several processes at once.
#include "tests/lib/directory/directory_fixture.h"

#include "platform/path.h"

#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exercises the contact directory through its public calls and checks the shared block behind
// them. Most tests add contacts, change or delete one, and then look it up by id, phone, UUID and
// sorted list, because each change has to reach every index. Item ids name contacts to callers,
// while slots are positions in the block; tests that care about slots, flags or counters read them
// through the raw view. Some tests first write to the block directly to set up a state that the
// calls alone would not easily reach.
TEST(DirectoryAbsent, CallsFailWithoutTheBlock)
{
    PerdirContact c = makeContact({.first = "Ann"});
    EXPECT_EQ(perdir_add_entry(&c), 0);
    EXPECT_EQ(perdir_delete_entry(1), 0);
    EXPECT_EQ(perdir_update_email_addr(1, "a@b"), 0);
    EXPECT_EQ(perdir_get_info_by_item_id(1, &c), 0);
    EXPECT_EQ(c.firstName[0], '\0');
    EXPECT_LT(gDir_initBuffers(), 0);
    EXPECT_LT(gDir_delete_all(), 0);
}

TEST(DirectoryCreate, ALeftoverBlockIsMadeAnewAndInitialised)
{
    ASSERT_EQ(gDir_initVarStruct(1), 1);
    ASSERT_NE(addContact({.first = "Ann"}), 0);
    ASSERT_EQ(gDir_initVarStruct(1), 1);
    EXPECT_EQ(perdir_get_count_sorted_item(0), 0);
    // The view is mapped only after the second creation, so it shows the block which that call
    // left behind.
    PerdirBlock *b = rawDirectory();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->syncState, PERDIR_SYNC_CHECK);
    EXPECT_EQ(b->writeCursor, 256);
    EXPECT_EQ(b->spddialCount, 1);
    EXPECT_EQ(b->spddialReady, 1);
    shmdt(b);
}

TEST_F(DirectoryTest, AddedContactIsIndexedAndMarkedForWriting)
{
    PerdirContact in = makeContact({.first = "Ann", .last = "Lee", .home = "555-1", .cell = "555-2"});
    // The caller's reserved word, flags and speed-dial entry must not get into the block, so each
    // gets a value that would show up in the checks below.
    in.reserved = 77;
    in.flags = PERDIR_FLAG_DELETED;
    in.speedDial[1] = 9;
    int id = perdir_add_entry(&in);
    ASSERT_EQ(id, 1);
    EXPECT_EQ(addContact({.first = "Bob"}), 2);

    PerdirContact out;
    ASSERT_EQ(perdir_get_info_by_item_id(id, &out), 1);
    EXPECT_STREQ(out.firstName, "Ann");
    // The work number, slot 0, is empty, so the home number in slot 1 becomes both the default and
    // the display number.
    EXPECT_EQ(out.defaultPhone, 1) << "first non-empty slot";
    EXPECT_EQ(out.displayPhone, 1);
    EXPECT_EQ(out.reserved, 0);
    EXPECT_EQ(out.speedDial[1], 0);
    EXPECT_EQ(out.flags, PERDIR_FLAG_MODIFIED | PERDIR_FLAG_WRITE);
    EXPECT_EQ(block->dirtyCount, 2);
    EXPECT_EQ(block->writeCursor, 0);
    EXPECT_EQ(perdir_get_info_by_phone(PERDIR_PHONE_CELL, "555-2", &out), id);
    // Numbers are indexed by kind: the cell number is not found as a work number.
    EXPECT_EQ(perdir_get_info_by_phone(PERDIR_PHONE_WORK, "555-2", &out), 0);
    // 0 is the id stored in free slots, so the lookup has to refuse it and not return an empty
    // record.
    EXPECT_EQ(perdir_get_info_by_item_id(0, &out), 0);
    EXPECT_EQ(perdir_get_info_by_item_id(99, &out), 0);
}

TEST_F(DirectoryTest, RecordsWithoutAnyNameAreRefused)
{
    // A phone number does not count as a name.
    EXPECT_EQ(addContact({.work = "1234"}), 0);
    /* Bytes that repair to nothing leave no name either. */
    EXPECT_EQ(addContact({.first = "\xFF\xFD"}), 0);
    EXPECT_EQ(perdir_add_entry(nullptr), 0);
    EXPECT_EQ(perdir_get_count_sorted_item(0), 0);
    EXPECT_EQ(block->dirtyCount, 0);
}

TEST_F(DirectoryTest, SameUuidMergesOnlyTheNonEmptyFields)
{
    PerdirContact first = makeContact({.first = "Ann", .last = "Lee", .work = "100", .uuid = "Kx-AB12"});
    strcpy(first.jobTitle, "Boss");
    strcpy(first.city, "Oslo");
    int id = perdir_add_entry(&first);
    ASSERT_NE(id, 0);

    PerdirContact again = makeContact({.last = "Lee-Smith", .cell = "200", .uuid = "Kx-AB12"});
    // The job title is not among the merged fields: "Boss" stays although "Clerk" is not empty.
    // Email is merged, and the city stays because the second record leaves it empty.
    strcpy(again.jobTitle, "Clerk");
    strcpy(again.email, "ann@x");
    EXPECT_EQ(perdir_add_entry(&again), id);

    PerdirContact out;
    ASSERT_EQ(perdir_get_info_by_item_id(id, &out), 1);
    EXPECT_STREQ(out.firstName, "Ann");
    EXPECT_STREQ(out.lastName, "Lee-Smith");
    EXPECT_STREQ(out.jobTitle, "Boss");
    EXPECT_STREQ(out.city, "Oslo");
    EXPECT_STREQ(out.email, "ann@x");
    EXPECT_STREQ(out.phone[0], "100");
    EXPECT_STREQ(out.phone[2], "200");
    EXPECT_EQ(perdir_get_count_sorted_item(0), 1);
    // The merge also has to update the indexes: the new cell number is found, and the last-name
    // list shows the new name.
    EXPECT_EQ(perdir_get_info_by_phone(PERDIR_PHONE_CELL, "200", &out), id);
    EXPECT_EQ(listNames(1), (std::vector<std::string>{"Ann Lee-Smith"}));
}

TEST_F(DirectoryTest, NameListsFollowTheirOwnOrders)
{
    addContact({.first = "bob", .last = "Zed"});
    addContact({.first = "Carl", .last = "Adams"});
    addContact({.company = "Acme"});
    addContact({.last = "Moss"});
    addContact({.first = "Bob", .last = "Able"});
    addContact({.nickname = "Dizzy"});
    // Case is ignored, so "bob Zed" comes before "Carl Adams". A contact without the leading name
    // is placed by what it has: "Acme" by its company, "Dizzy" by its nickname and " Moss" by the
    // last name.
    EXPECT_EQ(listNames(0), (std::vector<std::string>{"Acme", "Bob Able", "bob Zed", "Carl Adams", "Dizzy", " Moss"}));
    // This list goes by last name first: Able, Acme, Adams, Dizzy, Moss, Zed.
    EXPECT_EQ(listNames(1), (std::vector<std::string>{"Bob Able", "Acme", "Carl Adams", "Dizzy", " Moss", "bob Zed"}));
    EXPECT_EQ(perdir_get_count_sorted_item(2), 0);
    // Six contacts have indexes 0 to 5, so 6 is the first one past the end.
    EXPECT_EQ(perdir_get_sorted_item(6, 0, nullptr), 0);
    EXPECT_EQ(perdir_get_sorted_item(-1, 0, nullptr), 0);
}

TEST_F(DirectoryTest, TheHundredFirstContactIsRefusedAndADeletedSlotWaitsForItsWrite)
{
    std::vector<int> ids;
    for (int i = 0; i < kPerdirMaxContacts; i++) {
        std::string name = "N" + std::to_string(1000 + i);
        ids.push_back(addContact({.first = name.c_str()}));
        ASSERT_NE(ids.back(), 0) << i;
    }
    EXPECT_EQ(addContact({.first = "Extra"}), 0);
    EXPECT_EQ(perdir_get_count_sorted_item(0), kPerdirMaxContacts);

    int deletedSlot = slotOf(ids[3]);
    ASSERT_EQ(perdir_delete_entry(ids[3]), 1);
    EXPECT_EQ(perdir_delete_entry(ids[3]), 0);
    // A deleted contact loses its id at once, but its slot keeps the deleted and write flags until
    // the record file has been brought up to date.
    EXPECT_EQ(block->contacts[deletedSlot].itemId, 0);
    EXPECT_TRUE(block->contacts[deletedSlot].flags & PERDIR_FLAG_DELETED);
    EXPECT_TRUE(block->contacts[deletedSlot].flags & PERDIR_FLAG_WRITE);

    int extra = addContact({.first = "Extra"});
    ASSERT_NE(extra, 0);
    // The new contact fits although the deleted slot is still held, so the block has more slots
    // than the contact limit.
    EXPECT_NE(slotOf(extra), deletedSlot);

    /* Once the write has freed the slot, it is the next one taken. */
    perdir_free_entry(block, deletedSlot);
    // The directory is full again, so one contact must go before another can be added. The slot of
    // "Extra" now waits for its own write, which leaves the freed slot as the one to take.
    ASSERT_EQ(perdir_delete_entry(extra), 1);
    int reused = addContact({.first = "Reused"});
    EXPECT_EQ(slotOf(reused), deletedSlot);
}

TEST_F(DirectoryTest, ItemIdsSkipZeroAfterMinusOne)
{
    // Starting at -2, the next ids are -1 and then 1: 0 marks a free slot and may never be given
    // to a contact.
    block->lastItemId = -2;
    EXPECT_EQ(addContact({.first = "A"}), -1);
    EXPECT_EQ(addContact({.first = "B"}), 1);
    EXPECT_EQ(addContact({.first = "C"}), 2);
}

TEST_F(DirectoryTest, DeletingKeepsEveryIndexRight)
{
    // The names are added in reverse alphabetical order, so list positions and slots run in
    // opposite directions and a mix-up of the two shows.
    const char *names[] = {"Eve", "Dan", "Cid", "Bea", "Abe"};
    std::vector<int> ids;
    for (int i = 0; i < 5; i++) {
        std::string phone = "10" + std::to_string(i);
        ids.push_back(addContact({.first = names[i], .work = phone.c_str(), .uuid = names[i]}));
    }
    ASSERT_EQ(perdir_delete_entry(ids[2]), 1);
    EXPECT_EQ(listNames(0), (std::vector<std::string>{"Abe ", "Bea ", "Dan ", "Eve "}));
    EXPECT_EQ(listNames(1), (std::vector<std::string>{"Abe ", "Bea ", "Dan ", "Eve "}));
    PerdirContact out;
    EXPECT_EQ(perdir_get_info_by_phone(0, "102", &out), 0);
    // The neighbour of the deleted contact must still be found, by phone here and by UUID below,
    // which shows that removal closed the gap without losing an entry.
    EXPECT_EQ(perdir_get_info_by_phone(0, "103", &out), ids[3]);
    EXPECT_EQ(perdir_do_search_by_uuid(block, "Cid"), kNoSlot);
    EXPECT_EQ(perdir_do_search_by_uuid(block, "Bea"), slotOf(ids[3]));
    EXPECT_EQ(perdir_do_search_by_id(block, ids[2]), kNoSlot);
    /* A contact with the deleted one's UUID is new again. */
    EXPECT_NE(addContact({.first = "Cid", .uuid = "Cid"}), ids[2]);
}

TEST_F(DirectoryTest, AListWhoseOrderWasSpoiltStillLosesTheRemovedContact)
{
    int a = addContact({.first = "Ann"});
    int b = addContact({.first = "Bob"});
    int c = addContact({.first = "Cy"});
    int slotA = slotOf(a);
    // The name list now runs Cy, Bob, Ann, so a search that relies on its order can miss Ann. Her
    // slot must still leave the list, or the list would point to a deleted contact.
    std::swap(block->nameList[0][0], block->nameList[0][2]);
    ASSERT_EQ(perdir_delete_entry(a), 1);
    ASSERT_EQ(perdir_get_count_sorted_item(0), 2);
    EXPECT_NE(block->nameList[0][0], slotA);
    EXPECT_NE(block->nameList[0][1], slotA);
    EXPECT_EQ(perdir_get_count_sorted_item(1), 2);
    // The last-name list was not disturbed and must still be in order. For the first-name list
    // only the count and the missing slot are checked, since its order stays spoilt.
    EXPECT_EQ(listNames(1), (std::vector<std::string>{"Bob ", "Cy "}));
    PerdirContact out;
    EXPECT_EQ(perdir_get_info_by_item_id(b, &out), 1);
    EXPECT_EQ(perdir_get_info_by_item_id(c, &out), 1);
}

TEST_F(DirectoryTest, PhoneUpdatesMoveTheDefaultBelowThenAbove)
{
    int id = addContact({.first = "Ann", .work = "1", .cell = "3"});
    PerdirContact out;
    ASSERT_EQ(perdir_update_default_phone_item(id, PERDIR_PHONE_CELL), 1);
    // Clearing the default number in slot 2 looks downwards first: slot 1 is empty, so slot 0 is
    // chosen.
    ASSERT_EQ(perdir_update_phone_number(id, "", PERDIR_PHONE_CELL), 1);
    perdir_get_info_by_item_id(id, &out);
    EXPECT_EQ(out.defaultPhone, 0) << "the nearest slot below";
    // The record pointer may be null when just the id is wanted.
    EXPECT_EQ(perdir_get_info_by_phone(PERDIR_PHONE_CELL, "3", nullptr), 0);

    ASSERT_EQ(perdir_update_phone_number(id, "4", PERDIR_PHONE_OTHER), 1);
    // With slot 0 cleared there is nothing below, so the search turns upwards and reaches slot 3.
    ASSERT_EQ(perdir_update_phone_number(id, "", PERDIR_PHONE_WORK), 1);
    perdir_get_info_by_item_id(id, &out);
    EXPECT_EQ(out.defaultPhone, 3) << "none below: the first above";

    ASSERT_EQ(perdir_update_phone_number(id, "", PERDIR_PHONE_OTHER), 1);
    perdir_get_info_by_item_id(id, &out);
    EXPECT_EQ(out.defaultPhone, 3) << "no number left: unchanged";

    ASSERT_EQ(perdir_update_phone_number(id, "777", PERDIR_PHONE_HOME), 1);
    EXPECT_EQ(perdir_get_info_by_phone(PERDIR_PHONE_HOME, "777", nullptr), id);
    // The work slot was emptied above, so asking for it as the default ends at the home number in
    // slot 1.
    ASSERT_EQ(perdir_update_default_phone_item(id, PERDIR_PHONE_WORK), 1);
    perdir_get_info_by_item_id(id, &out);
    EXPECT_EQ(out.defaultPhone, 1) << "an empty slot falls back to the nearest number";

    // Slots run from 0 to 3, so 4 is the first one refused; null text and an unknown id are
    // refused as well.
    EXPECT_EQ(perdir_update_phone_number(id, "1", 4), 0);
    EXPECT_EQ(perdir_update_phone_number(id, nullptr, 0), 0);
    EXPECT_EQ(perdir_update_phone_number(999, "1", 0), 0);
    EXPECT_EQ(perdir_update_default_phone_item(id, -1), 0);
}

TEST_F(DirectoryTest, DisplaySlotIsNotMarkedForWriting)
{
    int id = addContact({.first = "Ann", .work = "1", .home = "2", .other = "4"});
    int slot = slotOf(id);
    // Adding the contact set the write flag. It is cleared here so that a flag set by the display
    // update would be seen.
    block->contacts[slot].flags = 0;
    // The cell slot is empty, so the search goes down from 2 to 1. The display slot is not a
    // change for the record file, hence no flag.
    ASSERT_EQ(perdir_update_display_phone_item(id, PERDIR_PHONE_CELL), 1);
    EXPECT_EQ(block->contacts[slot].displayPhone, 1) << "first number from the given slot down";
    EXPECT_EQ(block->contacts[slot].flags, 0);
    EXPECT_EQ(perdir_get_display_phone_item(&block->contacts[slot]), 1);

    // A copy is changed, so the block and its phone index stay consistent.
    PerdirContact copy = block->contacts[slot];
    copy.phone[1][0] = '\0';
    EXPECT_EQ(perdir_get_display_phone_item(&copy), 0) << "no number in the display slot: the default";
    // A value that differs from the default, slot 0, makes the reset visible.
    block->contacts[slot].displayPhone = 3;
    EXPECT_EQ(perdir_initDisplayPhoneNumbers(), 1);
    EXPECT_EQ(block->contacts[slot].displayPhone, block->contacts[slot].defaultPhone);
}

TEST_F(DirectoryTest, RenamingReSortsAndEmptiesTheSearchCache)
{
    int a = addContact({.first = "Ann"});
    addContact({.first = "Bob"});
    // This pretends that a search has left three results. A rename can make cached results wrong,
    // so it must empty the cache.
    block->cache.count = 3;
    ASSERT_EQ(perdir_update_personal_name(a, "Zoe", "", "", ""), 1);
    EXPECT_EQ(listNames(0), (std::vector<std::string>{"Bob ", "Zoe "}));
    EXPECT_EQ(block->cache.count, 0);
    EXPECT_EQ(perdir_update_personal_name(a, "", "", "", ""), 0);
    EXPECT_EQ(perdir_update_personal_name(a, "\xC3", "", "", ""), 1) << "a cut sequence is repaired to '?'";
    EXPECT_EQ(perdir_update_personal_name(a, "\xFF", "", "", ""), 0) << "repaired to nothing: no name left";
    EXPECT_EQ(perdir_update_personal_name(a, nullptr, "", "", ""), 0);
    // The two refused updates left the contact as it was, with the name "?", which sorts before
    // "Bob" because '?' has the lower character code.
    EXPECT_EQ(listNames(0), (std::vector<std::string>{"? ", "Bob "}));
}

TEST_F(DirectoryTest, TextUpdatesAreBoundedAndTerminated)
{
    int id = addContact({.first = "Ann"});
    std::string longText(200, 'x');
    ASSERT_EQ(perdir_update_email_addr(id, longText.c_str()), 1);
    ASSERT_EQ(perdir_update_im_addr(id, "im:ann"), 1);
    ASSERT_EQ(perdir_update_street_addr(id, longText.c_str(), "Oslo", nullptr, "0150", "NO"), 1);
    PerdirContact out;
    ASSERT_EQ(perdir_get_info_by_item_id(id, &out), 1);
    // 200 characters are cut to 31 and 63, which leaves the last byte of each field for the
    // terminator.
    EXPECT_EQ(std::string(out.email), std::string(31, 'x'));
    EXPECT_EQ(std::string(out.street), std::string(63, 'x'));
    EXPECT_STREQ(out.im, "im:ann");
    EXPECT_STREQ(out.city, "Oslo");
    // A null part of the street address is taken as empty, whereas the email update below refuses
    // null.
    EXPECT_STREQ(out.region, "");
    EXPECT_STREQ(out.postalCode, "0150");
    EXPECT_EQ(perdir_update_email_addr(id, nullptr), 0);
    EXPECT_EQ(perdir_update_email_addr(0, "x"), 0);

    /* An unterminated name from a caller's record is cut at its field. */
    PerdirContact raw = makeContact({});
    // The whole field is filled, so there is no terminator and a plain string read would run into
    // the next field.
    memset(raw.firstName, 'y', sizeof raw.firstName);
    int id2 = perdir_add_entry(&raw);
    ASSERT_NE(id2, 0);
    ASSERT_EQ(perdir_get_info_by_item_id(id2, &out), 1);
    EXPECT_EQ(std::string(out.firstName), std::string(63, 'y'));
}

// The third field is the expected return value, which counts repairs and not bytes: three stray
// continuation bytes in a row become one '?' and count as 1.
struct Utf8Case {
    const char *in;
    const char *out;
    int repairs;
};

TEST(DirectoryUtf8, BrokenSequencesAreRepairedInPlace)
{
    // A cut sequence becomes '?', while a byte that can begin nothing is dropped; both count as
    // repairs. The older five-byte and six-byte forms pass unchanged. The literal after \xFD is
    // split because the following b would otherwise be read as another hex digit.
    const Utf8Case cases[] = {
        {"", "", 0},
        {"plain", "plain", 0},
        {"caf\xC3\xA9", "caf\xC3\xA9", 0},
        {"\xE2\x82\xAC!", "\xE2\x82\xAC!", 0},
        {"a\xC3", "a?", 1},                  /* cut by the end */
        {"\xE2\x82x", "?x", 1},              /* cut by an ASCII character */
        {"\xE2\xC3\xA9", "?\xC3\xA9", 1},    /* cut by a new lead byte */
        {"\x80\x81\x82z", "?z", 1},          /* continuation bytes without a lead */
        {"a\xFD" "b\xFF", "ab", 2},          /* bytes that begin nothing */
        {"\xFC\x80\x80\x80\x80\x80", "\xFC\x80\x80\x80\x80\x80", 0},
        {"\xFE\x80", "?", 1},
        {"\xF8\x80\x80\x80\x80", "\xF8\x80\x80\x80\x80", 0},
    };
    for (const Utf8Case &c : cases) {
        char buffer[32];
        // The repair writes into its argument, so each case needs a writable copy of the literal.
        strcpy(buffer, c.in);
        EXPECT_EQ(perdir_check_valid_utf_8(buffer), c.repairs) << c.in;
        EXPECT_STREQ(buffer, c.out);
    }
    EXPECT_EQ(perdir_check_valid_utf_8(nullptr), 0);
}

TEST_F(DirectoryTest, DeleteAllEmptiesTheBlockAndTheRecordFile)
{
    // Old content is put in the file first, so that the empty file below proves it was cleared and
    // not just never written.
    write_file(test_path("/etc/perdir_list.rec"), "v   0,   3\nold lines\n");
    int id = addContact({.first = "Ann", .work = "1"});
    // A speed-dial entry refers to a contact by id. It must go too, because ids start again at 1
    // and the entry would then point to a different contact.
    ASSERT_EQ(spddial_add_entry(5, id, 0), 1);
    ASSERT_EQ(gDir_delete_all(), 1);
    EXPECT_EQ(perdir_get_count_sorted_item(0), 0);
    EXPECT_EQ(spddial_get_entry(5, nullptr, nullptr), 0);
    EXPECT_EQ(read_file(test_path("/etc/perdir_list.rec")), "");
    EXPECT_EQ(block->syncState, PERDIR_SYNC_IDLE);
    // The next write has to build the file from the start, since its lines are gone.
    EXPECT_EQ(block->rewriteFile, 1);
    EXPECT_EQ(block->dirtyCount, 0);
    EXPECT_EQ(addContact({.first = "Bob"}), 1) << "item ids start again";
}

TEST_F(DirectoryTest, ProcessesAddingAtOnceAreSerialised)
{
    constexpr int kChildren = 4, kEach = 20;
    std::vector<pid_t> children;
    for (int k = 0; k < kChildren; k++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int bad = 0;
            for (int i = 0; i < kEach; i++) {
                std::string first = "P" + std::to_string(k), last = "L" + std::to_string(100 - i);
                // The numbers differ between processes, from 0 to 19 in the first up to 3000 to
                // 3019 in the last, so each contact can be looked up on its own afterwards.
                std::string phone = std::to_string(k * 1000 + i);
                if (addContact({.first = first.c_str(), .last = last.c_str(), .work = phone.c_str()}) == 0)
                    bad++;
            }
            // _exit ends the child without running the fixture's clean-up or the rest of the test.
            // The exit status carries the number of failed adds, at most 20, which fits in its
            // eight bits.
            _exit(bad);
        }
        children.push_back(pid);
    }
    // All children must have finished before the checks, because the raw view below takes no lock.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(perdir_get_count_sorted_item(0), kChildren * kEach);
    EXPECT_EQ(perdir_get_count_sorted_item(1), kChildren * kEach);
    // A set drops duplicates, so 80 entries mean that no two contacts share an id. The last id
    // being 80 too shows that none was skipped.
    std::set<int> ids;
    for (int i = 0; i < kPerdirSlots; i++)
        if (block->contacts[i].itemId)
            ids.insert(block->contacts[i].itemId);
    EXPECT_EQ(ids.size(), size_t(kChildren * kEach));
    EXPECT_EQ(block->lastItemId, kChildren * kEach);
    std::vector<std::string> names = listNames(0);
    // Comparing neighbours is enough to prove the whole order, and equal names are allowed. An
    // insertion at a stale position would show here.
    for (size_t i = 1; i < names.size(); i++)
        EXPECT_LE(strcasecmp(names[i - 1].c_str(), names[i].c_str()), 0) << i;
    for (int k = 0; k < kChildren; k++)
        for (int i = 0; i < kEach; i++)
            EXPECT_NE(perdir_get_info_by_phone(0, std::to_string(k * 1000 + i).c_str(), nullptr), 0);
}

} // namespace
