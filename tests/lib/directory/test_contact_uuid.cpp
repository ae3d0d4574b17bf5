// Contact UUIDs made by several processes at once: every contact keeps its own, also across a
// reload of the record file.
#include "tests/lib/directory/record_file_fixture.h"

#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kWriters = 4;
constexpr int kContactsEach = kPerdirMaxContacts / kWriters;

std::set<std::string> uuidsInTheDirectory()
{
    std::set<std::string> uuids;
    int n = perdir_get_count_sorted_item(0);
    for (int i = 0; i < n; i++) {
        PerdirContact c;
        if (perdir_get_sorted_item(i, 0, &c))
            uuids.insert(c.uuid);
    }
    return uuids;
}

struct ContactUuidTest : RecordFileTest {
    /* Forks the writers, lets them all go at once and waits for them; false when one failed. */
    bool addFromSeveralProcessesAtOnce()
    {
        int go[2];
        if (pipe(go) != 0)
            return false;
        // The parent's generator is in use before the fork: a child must not repeat its sequence.
        char before[32];
        get_uuid_str(before, sizeof before);
        std::vector<pid_t> children;
        for (int w = 0; w < kWriters; w++) {
            pid_t child = fork();
            if (child == 0) {
                close(go[1]);
                char byte;
                if (read(go[0], &byte, 1) != 0)
                    _exit(3);
                for (int i = 0; i < kContactsEach; i++) {
                    std::string first = "W" + std::to_string(w), last = "C" + std::to_string(i);
                    if (addContact({.first = first.c_str(), .last = last.c_str()}) == 0)
                        _exit(1);
                }
                _exit(0);
            }
            children.push_back(child);
        }
        close(go[0]);
        close(go[1]); // every writer starts now
        bool ok = true;
        for (pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        return ok;
    }
};

TEST_F(ContactUuidTest, SeveralProcessesAddingInTheSameSecondLoseNoContact)
{
    settle();
    ASSERT_TRUE(addFromSeveralProcessesAtOnce());
    EXPECT_EQ(perdir_get_count_sorted_item(0), kWriters * kContactsEach);
    std::set<std::string> uuids = uuidsInTheDirectory();
    EXPECT_EQ(uuids.size(), size_t(kWriters * kContactsEach));
    for (const std::string &u : uuids)
        EXPECT_EQ(u.size(), 31u) << u;

    // The record file carries them all, and a restart loads them all again: no two merge.
    settle();
    restart();
    EXPECT_EQ(perdir_get_count_sorted_item(0), kWriters * kContactsEach);
    EXPECT_EQ(uuidsInTheDirectory(), uuids);
}

TEST_F(ContactUuidTest, ANewContactWhoseUuidIsTakenDrawsAgain)
{
    // The generator's next UUID already belongs to a contact (the other process drew it first).
    perdir_seedUuidForTest(12345);
    char taken[32];
    get_uuid_str(taken, sizeof taken);
    PerdirContact record = makeContact({.first = "Holder"});
    memcpy(record.uuid, taken, sizeof record.uuid);
    int holder = perdir_add_entry(&record);
    ASSERT_NE(holder, 0);
    perdir_seedUuidForTest(12345);
    int id = addContact({.first = "Newcomer"});
    ASSERT_NE(id, 0);
    EXPECT_NE(id, holder) << "merged into the contact that holds the UUID";
    EXPECT_EQ(perdir_get_count_sorted_item(0), 2);
    PerdirContact c;
    ASSERT_EQ(perdir_get_info_by_item_id(id, &c), 1);
    EXPECT_STRNE(c.uuid, taken);
    EXPECT_EQ(strlen(c.uuid), 31u);
}

} // namespace
