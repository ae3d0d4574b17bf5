// What the directory tests share: a fresh block in this test's sandbox, a raw view of it that takes
// no lock, and records built from a few names.
#pragma once
#include "kyru/directory.h"
#include "lib/directory/directory_private.h"
#include "tests/support/test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/shm.h>
#include <vector>

// Gives the directory tests a fresh shared-memory block and a direct pointer into it. Set-up
// creates the block, then its buffers, and maps it last, since the mapping finds an existing block
// and never creates one. Tests add records through the public call and then inspect or disturb
// slots through the pointer. That pointer takes no lock, so use it while no other process is
// changing the block.
inline PerdirBlock *rawDirectory()
{
    int id = shmget(6, 0, 0);
    if (id < 0)
        return nullptr;
    void *p = shmat(id, nullptr, 0);
    return p == reinterpret_cast<void *>(-1) ? nullptr : static_cast<PerdirBlock *>(p);
}

// Empty defaults let a test name just the fields it needs; designated initialisers must follow
// this order.
struct ContactSpec {
    const char *first = "";
    const char *last = "";
    const char *nickname = "";
    const char *company = "";
    const char *work = "";
    const char *home = "";
    const char *cell = "";
    const char *other = "";
    const char *uuid = "";
};

inline PerdirContact makeContact(const ContactSpec &s)
{
    // The zeroed record and the size - 1 limits keep each copied string terminated, however long
    // the input is.
    PerdirContact c{};
    strncpy(c.firstName, s.first, sizeof c.firstName - 1);
    strncpy(c.lastName, s.last, sizeof c.lastName - 1);
    strncpy(c.nickname, s.nickname, sizeof c.nickname - 1);
    strncpy(c.company, s.company, sizeof c.company - 1);
    strncpy(c.phone[0], s.work, sizeof c.phone[0] - 1);
    strncpy(c.phone[1], s.home, sizeof c.phone[1] - 1);
    strncpy(c.phone[2], s.cell, sizeof c.phone[2] - 1);
    strncpy(c.phone[3], s.other, sizeof c.phone[3] - 1);
    strncpy(c.uuid, s.uuid, sizeof c.uuid - 1);
    // No slot is chosen yet; adding the contact picks the first one that holds a number.
    c.defaultPhone = 0xFFFF;
    return c;
}

inline int addContact(const ContactSpec &s)
{
    PerdirContact c = makeContact(s);
    return perdir_add_entry(&c);
}

/* The names of a sorted list in order, as "first last/nickname/company". */
inline std::vector<std::string> listNames(int list)
{
    std::vector<std::string> names;
    int n = perdir_get_count_sorted_item(list);
    for (int i = 0; i < n; i++) {
        PerdirContact c;
        EXPECT_NE(perdir_get_sorted_item(i, list, &c), 0);
        std::string name = std::string(c.firstName) + " " + c.lastName;
        // A lone space means that both names are empty. With one name the space stays, as in "Ann
        // " or " Moss", and expected lists must include it.
        if (name == " ")
            name = c.nickname[0] ? c.nickname : c.company;
        names.push_back(name);
    }
    return names;
}

struct DirectoryTest : ::testing::Test {
    PerdirBlock *block = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(gDir_initVarStruct(0), 1);
        ASSERT_EQ(gDir_initBuffers(), 1);
        block = rawDirectory();
        ASSERT_NE(block, nullptr);
    }
    void TearDown() override
    {
        // This just detaches the view; the block itself stays.
        if (block)
            shmdt(block);
    }
    // Free and deleted slots have item id 0, so asking for 0 finds the first of those and not a
    // contact.
    int slotOf(int itemId)
    {
        for (int i = 0; i < kPerdirSlots; i++)
            if (block->contacts[i].itemId == itemId)
                return i;
        return -1;
    }
};
