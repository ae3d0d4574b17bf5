// The utility block: created with its defaults, and the defaults put into a block that exists.
#include "kyru/shstruct.h"
#include "kyru/task.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// A private copy of the block, so the expectations run after the shared block has been released.
struct Block {
    uint8_t bytes[KYRU_GUTILVAR_SIZE];
};

// Gives false when the block cannot be obtained, and then there is nothing to release. After a
// successful get, the same address and semaphore id go back to the release call.
bool readBlock(Block &out)
{
    void *address = nullptr;
    int semId = -1;
    if (getGUtilVarPoint(&address, &semId) != 0)
        return false;
    memcpy(out.bytes, address, sizeof out.bytes);
    releaseGUtilVarPoint(address, &semId);
    return true;
}

void expectDefaults(const Block &b)
{
    int32_t first;
    // The block is a plain byte array with no alignment promise, so the integer is copied out
    // instead of read through a cast pointer.
    memcpy(&first, b.bytes, 4);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(b.bytes[10], 0xFF);
    // The explicit length 12 keeps the closing zero in the comparison: eleven characters and the
    // zero fill bytes 11 to 22.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.bytes + 11), 12), std::string("KORVELD.zup\0", 12));
}

} // namespace

TEST(GUtilVar, CreatedWithItsDefaults)
{
    // 1 means the block was created, 0 that it already existed.
    EXPECT_EQ(initGUtilVarStruct(), 1);
    Block b;
    ASSERT_TRUE(readBlock(b));
    expectDefaults(b);
    EXPECT_EQ(b.bytes[4], 0);
    EXPECT_EQ(b.bytes[KYRU_GUTILVAR_SIZE - 1], 0);
}

TEST(GUtilVar, ExistingBlockGetsTheDefaultsAndKeepsTheRest)
{
    ASSERT_EQ(init_shstruct(KYRU_GUTILVAR_KEY, KYRU_GUTILVAR_SIZE, KYRU_GUTILVAR_KEY, 1, 0), 1);
    void *address = nullptr;
    int semId = -1;
    ASSERT_EQ(getGUtilVarPoint(&address, &semId), 0);
    // The filler differs from every default, so bytes the initialisation touches stand out.
    memset(address, 0xAA, KYRU_GUTILVAR_SIZE);
    ASSERT_EQ(releaseGUtilVarPoint(address, &semId), 0);

    EXPECT_EQ(initGUtilVarStruct(), 0);
    Block b;
    ASSERT_TRUE(readBlock(b));
    expectDefaults(b);
    EXPECT_EQ(b.bytes[4], 0xAA) << "the other processes' bytes are theirs";
    // Byte 23 is the first one after the name.
    EXPECT_EQ(b.bytes[23], 0xAA);
    EXPECT_EQ(b.bytes[KYRU_GUTILVAR_SIZE - 1], 0xAA);

    EXPECT_EQ(rmGUtilVarStruct(), 1);
    EXPECT_FALSE(readBlock(b));
    EXPECT_EQ(initGUtilVarStruct(), 1) << "created again after removal";
}
