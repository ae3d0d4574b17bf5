// The FIPS status flags shared by all processes, and the test-vector file's reader and parser.
#include "kyru/fips.h"

#include "platform/path.h"
#include "tests/support/test_support.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/shm.h>

namespace {

/* The first byte of a flag block as another process would set it. */
void putFlagByte(int project, unsigned char value)
{
    // Without IPC_EXCL this opens a block that exists already and creates one otherwise, so
    // successive cases for the same flag overwrite one and the same byte.
    int id = shmget(kyru_ftok("/tmp", project), 4, IPC_CREAT | 0666);
    // A failed ASSERT in a helper returns from the helper only; the calling test runs on with its
    // failure recorded.
    ASSERT_GE(id, 0);
    void *at = shmat(id, nullptr, 0);
    // shmat reports failure as the pointer value -1, not as null, so a null check would miss it.
    ASSERT_NE(at, reinterpret_cast<void *>(-1));
    *static_cast<unsigned char *>(at) = value;
    // Detaching ends only this mapping. The segment and its byte stay, which is what lets the
    // reader called next find the value.
    shmdt(at);
}

// Permission bits of a flag's block, or -1 when there is none. The lookup passes size 0 and no
// IPC_CREAT, so asking whether a block exists cannot bring it into being.
int blockMode(int project)
{
    struct shmid_ds info;
    int id = shmget(kyru_ftok("/tmp", project), 0, 0);
    if (id < 0 || shmctl(id, IPC_STAT, &info) < 0)
        return -1;
    // The mode word can also carry the kernel's status flags for the segment; the mask keeps the
    // nine permission bits.
    return info.shm_perm.mode & 0777;
}

} // namespace

TEST(FipsStatus, MissingBlocksReadAsOffAndUnknown)
{
    LogCapture log;
    // Without a block the two readers fall back to different values: 1 for the mode and 0 for the
    // test status. That 0 differs from the 5 returned for an unrecognised byte in a block that
    // exists.
    EXPECT_EQ(getFIPSModeStatus(), 1);
    EXPECT_TRUE(log.contains("getFIPSModeStatus: FIPS Shared Memory Access Failed. Returning Error."));
    EXPECT_EQ(getFIPSTestStatus(), 0);
    EXPECT_TRUE(log.contains("getFIPSTestStatus: FIPS Shared Memory Access Failed. Returning Error."));
    // Reading never creates the block.
    EXPECT_EQ(blockMode('k'), -1);
    EXPECT_EQ(blockMode('j'), -1);
}

TEST(FipsStatus, ReadersFoldUnknownValues)
{
    // The mode reader passes 7 through and turns 2 and 0 into 1. The test reader passes 2 through
    // and turns 3 and 0 into 5. Byte 2 is given to both, to show that each reader has its own set
    // of accepted values.
    const struct {
        int project;
        unsigned char byte;
        int (*reader)();
        int expected;
    } cases[] = {
        {'k', 7, getFIPSModeStatus, 7}, {'k', 2, getFIPSModeStatus, 1}, {'k', 0, getFIPSModeStatus, 1},
        {'j', 2, getFIPSTestStatus, 2}, {'j', 3, getFIPSTestStatus, 5}, {'j', 0, getFIPSTestStatus, 5},
    };
    for (const auto &c : cases) {
        putFlagByte(c.project, c.byte);
        EXPECT_EQ(c.reader(), c.expected) << char(c.project) << " byte " << int(c.byte);
    }
}

TEST(FipsStatus, WritersCreateTheBlockAndStoreTheLowByte)
{
    // 0x107 is 263, whose low byte is 7, so the reader returns 7 although a larger number was
    // passed in. The 0666 expected next is exact because shmget does not apply the umask.
    setFIPSModeStatus(0x107);
    EXPECT_EQ(blockMode('k'), 0666);
    EXPECT_EQ(getFIPSModeStatus(), 7);
    setFIPSModeStatus(1);
    EXPECT_EQ(getFIPSModeStatus(), 1);

    setFIPSTestStatus(2);
    EXPECT_EQ(blockMode('j'), 0666);
    EXPECT_EQ(getFIPSTestStatus(), 2);
    // Each flag has its own block.
    setFIPSModeStatus(7);
    EXPECT_EQ(getFIPSTestStatus(), 2);
}

TEST(FipsStatus, AWriterThatCannotAttachWritesNothing)
{
    // A block of the key that is too small for the flag is another program's: leave it alone.
    int id = shmget(kyru_ftok("/tmp", 'k'), 2, IPC_CREAT | 0600);
    // This needs a key with no block yet: a larger one left over would be returned as it is, and
    // the writer could then attach. With the 2-byte block in place, a request for a larger size
    // fails in shmget.
    ASSERT_GE(id, 0);
    LogCapture log;
    setFIPSModeStatus(7);
    EXPECT_TRUE(log.contains("setFIPSModeStatus: FIPS Shared Memory Write Failed. Returning Error."));
    EXPECT_EQ(getFIPSModeStatus(), 1);
}

TEST(FipsTestFile, ReadsTheWholeFile)
{
    const std::string body = "LIBRARY=ssl\nTEST=AES\n";
    write_file(test_path("/etc/vectors.txt"), body);
    char *text = reinterpret_cast<char *>(1);
    // The return value is the byte count, here 12 + 9 = 21, without the terminator.
    ASSERT_EQ(readFIPSTestFile("/etc/vectors.txt", &text), int(body.size()));
    ASSERT_NE(text, nullptr);
    // Building the string reads up to the first NUL, so equality also shows that the buffer is
    // terminated right after the file's last byte.
    EXPECT_EQ(std::string(text), body);
    // The buffer belongs to the caller and is released with free().
    free(text);
}

TEST(FipsTestFile, FailuresGiveNoBuffer)
{
    write_file(test_path("/etc/empty.txt"), "");
    const struct {
        const char *path;
        const char *log;
    } cases[] = {
        {"/etc/empty.txt", "readFIPSTestFile: File (/etc/empty.txt) Read Error!"},
        {"/etc/missing.txt", "readFIPSTestFile: File (/etc/missing.txt) Stat Error!"},
    };
    for (const auto &c : cases) {
        LogCapture log;
        // A non-null start value, so the null expected below must have been stored by the call
        // itself. An empty file counts as a failure too, with its own message.
        char *text = reinterpret_cast<char *>(1);
        EXPECT_EQ(readFIPSTestFile(c.path, &text), -1) << c.path;
        EXPECT_EQ(text, nullptr) << c.path;
        EXPECT_TRUE(log.contains(c.log)) << c.path;
    }
}

TEST(FipsTestFile, ParsesTagsIntoTheirFields)
{
    // A writable array, because the parser ends each value inside the text. Tags match in mixed
    // case, and the carriage return after "A" is dropped along with the line feed.
    char text[] = "key=A\r\nIV=B\nLIBRARY=ssl\nTest=AES\nTEST-TYPE=KAT\nKEY1=k1\nKEY2=k2\tKEY3=k3\n"
                  "PLAINTEXT=p\nCIPHERTEXT=c\nMessage=m\nXSeed=s\n";
    EXPECT_EQ(parseFIPSTestFile(text), 0);
    const struct {
        const char *name;
        const char *value;
        const char *expected;
    } fields[] = {
        {"key", fipsTestData.key, "A"},
        {"iv", fipsTestData.iv, "B"},
        {"library", fipsTestData.library, "ssl"},
        {"test", fipsTestData.test, "AES"},
        {"testType", fipsTestData.testType, "KAT"},
        {"key1", fipsTestData.key1, "k1"},
        {"key2", fipsTestData.key2, "k2\tKEY3=k3"}, /* only a line feed ends a value */
        {"plainText", fipsTestData.plainText, "p"},
        {"cipherText", fipsTestData.cipherText, "c"},
        {"message", fipsTestData.message, "m"},
        {"seed", fipsTestData.seed, "s"},
    };
    for (const auto &f : fields) {
        ASSERT_NE(f.value, nullptr) << f.name;
        EXPECT_STREQ(f.value, f.expected) << f.name;
    }
    // KEY3 follows a tab and not a line feed, so it was taken as part of KEY2's value and never
    // seen as a tag.
    EXPECT_EQ(fipsTestData.key3, nullptr);
    // Values point into the text itself.
    EXPECT_EQ(fipsTestData.key, text + 4);
}

TEST(FipsTestFile, LaterTagsOfAFieldWinAndUnknownTagsAreSkipped)
{
    // XKey and SEED both fill the key field, so the later one wins, while XSeed in the test above
    // fills seed. EXPECTEDRESULT is accepted without a message, and COLOUR is logged and skipped
    // without failing the parse.
    char text[] = "XKey=first\nEXPECTEDRESULT=pass\nCOLOUR=blue\nSEED=second\nMSG=";
    LogCapture log;
    EXPECT_EQ(parseFIPSTestFile(text), 0);
    EXPECT_STREQ(fipsTestData.key, "second");
    EXPECT_TRUE(log.contains("Invalid input tag (COLOUR)"));
    EXPECT_FALSE(log.contains("EXPECTEDRESULT"));
    // A tag without a value ends the parse.
    EXPECT_EQ(fipsTestData.message, nullptr);

    // A new parse starts from an empty table.
    char again[] = "IV=x\n";
    parseFIPSTestFile(again);
    EXPECT_EQ(fipsTestData.key, nullptr);
    EXPECT_STREQ(fipsTestData.iv, "x");
}

TEST(FipsTestFile, StripInputCutsOneTrailingControl)
{
    // The length decides which character is looked at. In "ab\r\n" with 4 only the line feed goes;
    // in "ab\r" with 2 the last character is 'b', so the carriage return behind it stays. A space
    // is no control character, and length 0 must leave the text alone.
    const struct {
        const char *in;
        int length;
        const char *out;
    } cases[] = {
        {"ab\r", 3, "ab"}, {"ab\n", 3, "ab"}, {"ab\t", 3, "ab"}, {"ab\r\n", 4, "ab\r"},
        {"ab ", 3, "ab "}, {"ab\r", 2, "ab\r"}, {"", 0, ""},
    };
    for (const auto &c : cases) {
        // A writable copy, since the cut is made in place. Eight bytes hold the longest input,
        // four characters and a NUL.
        char text[8];
        strcpy(text, c.in);
        stripInput(text, c.length);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}
