// The shared-structure store: block life cycle, value copies and their bounds, locking across
// processes (torn values, dead holders, signals during waits), and the accessors of every block.
#include "kyru/shstruct.h"
#include "lib/state/shstruct_internal.h"
#include "tests/support/test_support.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A block of our own for the store's tests; the handset's blocks are exercised by the accessor table.
constexpr KyruShStruct kBlock{10, 64, 10, 1, 0};

// The helpers down to takePointer spread a KyruShStruct over the store's long argument lists.
// Creation and removal report success as 1, whereas the value and pointer calls use 0 for success
// and -1 for failure.
int create(const KyruShStruct &s) { return init_shstruct(s.key, s.size, s.semKey, s.semCount, s.semIndex); }
int remove(const KyruShStruct &s) { return rm_shstruct(s.key, s.size, s.semKey, s.semCount, s.semIndex); }
int getVal(const KyruShStruct &s, int kind, int offset, void *dest)
{
    return getStructVal(s.key, s.size, s.semKey, s.semCount, s.semIndex, kind, offset, dest);
}
int setVal(const KyruShStruct &s, int kind, int offset, const void *src)
{
    return setStructVal(s.key, s.size, s.semKey, s.semCount, s.semIndex, kind, offset, src);
}
// On success the block is attached and its semaphore taken. Both last until releaseStructPointer
// gets the same address and semaphore id.
int takePointer(const KyruShStruct &s, void **address, int *semId)
{
    return getStructPointer(s.key, s.size, s.semKey, s.semCount, s.semIndex, address, semId);
}

/* The block's bytes as they are, read without the store. */
std::string rawBytes(int key)
{
    // Size 0 without flags finds an existing segment of whatever size and never creates one, so
    // looking can't change what a test observes.
    int id = shmget(key, 0, 0);
    if (id < 0)
        return "<absent>";
    shmid_ds ds;
    shmctl(id, IPC_STAT, &ds);
    void *p = shmat(id, nullptr, SHM_RDONLY);
    // The copy is made before detaching and without the lock, so it is a dependable snapshot just
    // while no other process writes.
    std::string bytes(static_cast<const char *>(p), ds.shm_segsz);
    shmdt(p);
    return bytes;
}

/* Fills the block's bytes without the store. */
void rawFill(int key, char byte)
{
    int id = shmget(key, 0, 0);
    // A fatal assertion leaves this helper but not the calling test, and it requires a void return
    // type.
    ASSERT_GE(id, 0);
    shmid_ds ds;
    shmctl(id, IPC_STAT, &ds);
    void *p = shmat(id, nullptr, 0);
    memset(p, byte, ds.shm_segsz);
    shmdt(p);
}

void rawWrite(int key, int offset, const std::string &bytes)
{
    int id = shmget(key, 0, 0);
    ASSERT_GE(id, 0);
    char *p = static_cast<char *>(shmat(id, nullptr, 0));
    // No bounds are checked here, so the caller must keep offset plus length within the segment.
    memcpy(p + offset, bytes.data(), bytes.size());
    shmdt(p);
}

int semValue(int semKey, int index = 0)
{
    int id = semget(semKey, 0, 0);
    // -100 means that the set is absent. It differs from the -1 of a failed semctl and from a
    // semaphore's value, which is never negative.
    return id < 0 ? -100 : semctl(id, index, GETVAL);
}

/* How many mappings of the block exist: the store must leave none behind when a call returns. */
int attachCount(int key)
{
    int id = shmget(key, 0, 0);
    shmid_ds ds;
    if (id < 0 || shmctl(id, IPC_STAT, &ds) < 0)
        return -1;
    // The kernel counts mappings across all processes, so a child that still has the block
    // attached would show up here too.
    return int(ds.shm_nattch);
}

// The store prints errno in hexadecimal without a prefix, so EEXIST, 17 on Linux, appears as 11.
std::string hexErr(int err)
{
    char b[16];
    snprintf(b, sizeof b, "%x", err);
    return b;
}

} // namespace

TEST(StoreLifecycle, CreateExistsRemoveRecreate)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(create(kBlock), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(rawBytes(kBlock.key), std::string(64, '\0'));
    // The semaphore is used as a lock: 1 means free and 0 means taken.
    EXPECT_EQ(semValue(kBlock.semKey), 1);
    EXPECT_EQ(attachCount(kBlock.key), 0);

    // A recognisable text at offset 9 shows later whether the second create cleared the block.
    ASSERT_EQ(setVal(kBlock, KYRU_VAL_STRING, 9, "kept"), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(create(kBlock), 0) << "an existing block is not created again";
    // The key is printed in decimal, 10 and not a, while the error number beside it is
    // hexadecimal.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "failed to create shm 10: -1 err " + hexErr(EEXIST) + "\n");
    // The explicit length of 5 keeps the terminator in the comparison, which a plain literal would
    // drop.
    EXPECT_EQ(rawBytes(kBlock.key).substr(9, 5), std::string("kept\0", 5)) << "contents unchanged";
    EXPECT_EQ(semValue(kBlock.semKey), 1);

    testing::internal::CaptureStdout();
    EXPECT_EQ(remove(kBlock), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_LT(shmget(kBlock.key, 0, 0), 0);
    EXPECT_LT(semget(kBlock.semKey, 0, 0), 0);

    // A set left behind with its semaphore taken (value 0) is reused and freed.
    ASSERT_GE(semget(kBlock.semKey, 1, IPC_CREAT | 0666), 0);
    EXPECT_EQ(semValue(kBlock.semKey), 0);
    ASSERT_EQ(create(kBlock), 1);
    EXPECT_EQ(rawBytes(kBlock.key), std::string(64, '\0'));
    EXPECT_EQ(semValue(kBlock.semKey), 1);
    char out[8] = {};
    // This read takes the lock, so it would block forever if create had left the reused semaphore
    // at 0.
    EXPECT_EQ(getVal(kBlock, KYRU_VAL_STRING, 9, out), 0);
    EXPECT_STREQ(out, "");
}

TEST(StoreLifecycle, RemovingAnAbsentBlockPrintsThreeMessages)
{
    testing::internal::CaptureStdout();
    // The result is 1 even though there was nothing to remove. Trouble shows in the printed lines
    // alone, one for each step, so a failed step doesn't stop the next.
    EXPECT_EQ(rm_shstruct(11, 100, 11, 1, 0), 1);
    std::string e = hexErr(EINVAL);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "failed to remove sem 11: -1 err " + e +
                                                          "\nfailed to detach shm 11: -1 err " + e +
                                                          "\nfailed to delete shm 11: -1 err " + e + "\n");
}

TEST(StoreLifecycle, RemoveFindsAStaleBlockOfAnOlderLayout)
{
    // Left by an older layout: a smaller segment and a set with fewer semaphores.
    ASSERT_GE(shmget(12, 100, IPC_CREAT | 0666), 0);
    int stale = semget(12, 1, IPC_CREAT | 0666);
    ASSERT_GE(stale, 0);
    // The semaphore is set free because removal waits for the lock and would hang on the 0 of a
    // new set.
    ASSERT_EQ(semctl(stale, 0, SETVAL, 1), 0);
    testing::internal::CaptureStdout();
    // The key is taken by a segment of 100 bytes, so a block of 4096 can't be created until the
    // old one is gone.
    EXPECT_EQ(init_shstruct(12, 4096, 12, 2, 0), 0);
    testing::internal::GetCapturedStdout();

    testing::internal::CaptureStdout();
    // Looking up an existing segment or set with a larger size than it has fails with EINVAL.
    // Removal must therefore find both by key, whatever size it was given.
    EXPECT_EQ(rm_shstruct(12, 4096, 12, 2, 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(init_shstruct(12, 4096, 12, 2, 0), 1);
    EXPECT_EQ(rawBytes(12).size(), 4096u);
    EXPECT_EQ(semValue(12, 0), 1);
    semid_ds ds;
    // Linux leaves it to the program to define the union that semctl takes as its fourth argument.
    union {
        int val;
        semid_ds *buf;
    } arg;
    arg.buf = &ds;
    ASSERT_EQ(semctl(semget(12, 0, 0), 0, IPC_STAT, arg), 0);
    EXPECT_EQ(ds.sem_nsems, 2u);
}

TEST(StoreLifecycle, RemoveWaitsForTheHolderToFinish)
{
    ASSERT_EQ(create(kBlock), 1);
    // Two pipes order the processes: held says that the child is inside the lock, done that it is
    // about to leave.
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    pid_t child = fork();
    if (child == 0) {
        void *p;
        int semId;
        if (takePointer(kBlock, &p, &semId) != 0)
            _exit(1);
        (void)!write(held[1], "h", 1);
        // The pause gives the parent time to reach remove while the lock is still taken.
        usleep(200 * 1000);
        (void)!write(done[1], "d", 1);
        // The child leaves through _exit so that it doesn't run the rest of the test program or
        // flush its copied buffers. Status 2 means that the release failed.
        _exit(releaseStructPointer(0, p, &semId) == 0 ? 0 : 2);
    }
    char c;
    // This blocks until the child has the lock, otherwise remove could win the race and prove
    // nothing.
    ASSERT_EQ(read(held[0], &c, 1), 1);
    EXPECT_EQ(remove(kBlock), 1);
    // Without blocking, the read fails at once if remove returned too early. A blocking read would
    // wait for the byte and hide the error.
    fcntl(done[0], F_SETFL, O_NONBLOCK);
    EXPECT_EQ(read(done[0], &c, 1), 1) << "removed while the holder was still inside";
    int status;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder's release found the block gone";
    EXPECT_LT(shmget(kBlock.key, 0, 0), 0);
    for (int fd : {done[0], done[1], held[0], held[1]})
        close(fd);
}

namespace {
// The copied field is separate from the value so that a case states how many bytes its kind may
// move.
struct KindCase {
    const char *name;
    int kind;
    int offset;
    std::string value;  // bytes the caller passes (strings with their terminator)
    size_t copied;      // bytes that must move
};
} // namespace

TEST(StoreValues, EachKindCopiesExactlyItsBytesAtAnyOffset)
{
    // The block has 64 bytes, so the cases also touch its last places: a byte at 63, a word at 60
    // to 63, and five digits with their terminator at 58 to 63. Odd offsets show that alignment
    // isn't required, and kind numbers without a meaning of their own act as strings.
    const KindCase cases[] = {
        {"byte", KYRU_VAL_BYTE, 13, "\x5a", 1},
        {"byte at the last byte", KYRU_VAL_BYTE, 63, "\x7f", 1},
        {"half, odd offset", KYRU_VAL_HALF, 13, "\x34\x12", 2},
        {"word, offset 1", KYRU_VAL_WORD, 1, "\x78\x56\x34\x12", 4},
        {"word, offset 2", KYRU_VAL_WORD, 2, "\x78\x56\x34\x12", 4},
        {"word, offset 3", KYRU_VAL_WORD, 3, std::string("\x01\x00\x00\x80", 4), 4},
        {"word at the block's end", KYRU_VAL_WORD, 60, "\xde\xad\xbe\xef", 4},
        {"string", KYRU_VAL_STRING, 13, std::string("abc\0", 4), 4},
        {"empty string", KYRU_VAL_STRING, 13, std::string("\0", 1), 1},
        {"other kind 0 is a string", 0, 21, std::string("xy\0", 3), 3},
        {"other kind 9 is a string", 9, 21, std::string("hello\0", 6), 6},
        {"negative kind is a string", -1, 58, std::string("12345\0", 6), 6},
    };
    ASSERT_EQ(create(kBlock), 1);
    for (const KindCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A background other than zero reveals both stray writes and unwanted clearing around the
        // value.
        rawFill(kBlock.key, '\xee');
        // A longer source than the kind takes shows that fixed kinds copy no more than their width.
        std::string src = c.value + std::string(8, '\x99');
        ASSERT_EQ(setVal(kBlock, c.kind, c.offset, src.data()), 0);
        std::string expect(64, '\xee');
        // Just the copied bytes differ from the background. For the half at offset 13 these are
        // bytes 13 and 14, and the other 62 must still be 0xee.
        expect.replace(size_t(c.offset), c.copied, c.value.substr(0, c.copied));
        EXPECT_EQ(rawBytes(kBlock.key), expect);

        char dest[16];
        // A second filler, unlike the block's, tells bytes left alone in the buffer from bytes
        // copied out of the block.
        memset(dest, '\xcc', sizeof dest);
        ASSERT_EQ(getVal(kBlock, c.kind, c.offset, dest), 0);
        EXPECT_EQ(std::string(dest, c.copied), c.value.substr(0, c.copied));
        EXPECT_EQ(dest[c.copied], '\xcc') << "wrote past the value";
    }
    EXPECT_EQ(attachCount(kBlock.key), 0);
    EXPECT_EQ(semValue(kBlock.semKey), 1);
}

TEST(StoreValues, CopiesOutsideTheBlockAreRefused)
{
    struct Case {
        const char *name;
        int kind;
        int offset;
        const char *src;
    };
    // Most cases miss by a single byte: a half at 63 and a word at 61 both end at 65. The string
    // "abc" at 61 needs four bytes with its terminator, one too many. INT_MAX plus a width
    // overflows an int, so the check can't rest on that sum.
    const Case cases[] = {
        {"negative offset", KYRU_VAL_BYTE, -1, "\x01"},
        {"most negative offset", KYRU_VAL_WORD, INT_MIN, "\x01\x02\x03\x04"},
        {"offset at the end", KYRU_VAL_BYTE, 64, "\x01"},
        {"half over the end", KYRU_VAL_HALF, 63, "\x01\x02"},
        {"word over the end", KYRU_VAL_WORD, 61, "\x01\x02\x03\x04"},
        {"offset that overflows", KYRU_VAL_WORD, INT_MAX, "\x01\x02\x03\x04"},
        {"string whose terminator falls outside", KYRU_VAL_STRING, 61, "abc"},
        {"string longer than the block", KYRU_VAL_STRING, 0, "0123456789012345678901234567890123456789"
                                                             "0123456789012345678901234"},
    };
    ASSERT_EQ(create(kBlock), 1);
    rawFill(kBlock.key, '\xee');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(setVal(kBlock, c.kind, c.offset, c.src), -1);
        char dest[8];
        memset(dest, '\xcc', sizeof dest);
        // String reads are left out because they stop at the block's end: reading from 61 or 0 is
        // valid even though writing these texts there is not.
        if (c.kind != KYRU_VAL_STRING) {
            EXPECT_EQ(getVal(kBlock, c.kind, c.offset, dest), -1);
            EXPECT_EQ(std::string(dest, sizeof dest), std::string(sizeof dest, '\xcc'));
        }
    }
    EXPECT_EQ(rawBytes(kBlock.key), std::string(64, '\xee'));
    // A refused call has to hand back the lock if it took it, otherwise the next case would block.
    EXPECT_EQ(semValue(kBlock.semKey), 1);
    EXPECT_EQ(attachCount(kBlock.key), 0);
}

TEST(StoreValues, StringReadsStopAtTheBlockEndAndAreTerminated)
{
    ASSERT_EQ(create(kBlock), 1);
    rawFill(kBlock.key, 'x'); // written by a peer without any terminator
    char dest[80];
    memset(dest, '\xcc', sizeof dest);
    ASSERT_EQ(getVal(kBlock, KYRU_VAL_STRING, 0, dest), 0);
    // All 64 bytes are x, so the last position is given up for the terminator and 63 characters
    // remain.
    EXPECT_EQ(std::string(dest), std::string(63, 'x'));
    EXPECT_EQ(dest[64], '\xcc') << "no more than the block's bytes are written";

    memset(dest, '\xcc', sizeof dest);
    // Three bytes are left from 61 on, which makes two characters and a terminator.
    ASSERT_EQ(getVal(kBlock, KYRU_VAL_STRING, 61, dest), 0);
    EXPECT_STREQ(dest, "xx");
    EXPECT_EQ(dest[3], '\xcc');
    // At the last byte there is room for the terminator alone, so the read succeeds with an empty
    // text. One further on, at 64, it is refused.
    ASSERT_EQ(getVal(kBlock, KYRU_VAL_STRING, 63, dest), 0);
    EXPECT_STREQ(dest, "");
    EXPECT_EQ(getVal(kBlock, KYRU_VAL_STRING, 64, dest), -1);
}

TEST(StoreValues, NullBuffersAndOutParametersAreRefused)
{
    ASSERT_EQ(create(kBlock), 1);
    void *p = reinterpret_cast<void *>(0x1);
    int semId = 1234;
    EXPECT_EQ(getVal(kBlock, KYRU_VAL_WORD, 0, nullptr), -1);
    EXPECT_EQ(getVal(kBlock, KYRU_VAL_STRING, 0, nullptr), -1);
    EXPECT_EQ(setVal(kBlock, KYRU_VAL_WORD, 0, nullptr), -1);
    EXPECT_EQ(setVal(kBlock, KYRU_VAL_STRING, 0, nullptr), -1);
    EXPECT_EQ(takePointer(kBlock, nullptr, &semId), -1);
    EXPECT_EQ(takePointer(kBlock, &p, nullptr), -1);
    EXPECT_EQ(releaseStructPointer(0, p, nullptr), -1);
    EXPECT_EQ(semValue(kBlock.semKey), 1) << "no refused call may keep or give the lock";
    EXPECT_EQ(attachCount(kBlock.key), 0);
}

TEST(StoreValues, AbsentBlocksAndFailedStepsLeaveNothingBehind)
{
    char out[8];
    // Neither starting value is one that a failed call leaves behind, so the null and the -1
    // checked below must have been written by the call.
    void *p = reinterpret_cast<void *>(0x1);
    int semId = 1234;
    testing::internal::CaptureStdout();
    EXPECT_EQ(getVal(kBlock, KYRU_VAL_WORD, 0, out), -1);
    EXPECT_EQ(setVal(kBlock, KYRU_VAL_WORD, 0, "abcd"), -1);
    EXPECT_EQ(takePointer(kBlock, &p, &semId), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "an absent block is not an error to report";
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(semId, -1);

    // The segment without its set: attached, then the set is missing.
    ASSERT_GE(shmget(kBlock.key, kBlock.size, IPC_CREAT | 0666), 0);
    // Attaching comes before the lookup of the set, so this failure path has a mapping to undo,
    // which the count below verifies.
    EXPECT_EQ(getVal(kBlock, KYRU_VAL_WORD, 0, out), -1);
    EXPECT_EQ(setVal(kBlock, KYRU_VAL_WORD, 0, "abcd"), -1);
    EXPECT_EQ(takePointer(kBlock, &p, &semId), -1);
    EXPECT_EQ(attachCount(kBlock.key), 0);

    // A semaphore the set does not have: the wait fails with its message, the block is detached.
    int set = semget(kBlock.semKey, 1, IPC_CREAT | 0666);
    ASSERT_GE(set, 0);
    testing::internal::CaptureStdout();
    // The set has one semaphore, index 0, and the call names index 1. The kernel answers EFBIG at
    // once, so the call fails instead of waiting on a new semaphore whose value is 0.
    EXPECT_EQ(getStructVal(kBlock.key, kBlock.size, kBlock.semKey, 1, 1, KYRU_VAL_WORD, 0, out), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "sem_p failed " + hexErr(set) + " 1 errno " + hexErr(EFBIG) + " \n");
    EXPECT_EQ(attachCount(kBlock.key), 0);
}

TEST(StoreValues, TextVariantsAreBoundedByFieldAndBuffer)
{
    ASSERT_EQ(create(kBlock), 1);
    rawFill(kBlock.key, '\xee');
    // A field of 8 bytes at 20: the writer pads with zeros and keeps the last byte a terminator.
    EXPECT_EQ(kyru_setStructText(kBlock, 20, "abc", 8), 0);
    // The ten bytes from 19 on cover the field and one neighbour on either side. The literal is
    // split after \xee because the letters of "abc" would otherwise be read as more hex digits.
    EXPECT_EQ(rawBytes(kBlock.key).substr(19, 10), std::string("\xee" "abc\0\0\0\0\0" "\xee", 10));
    // Ten letters into eight bytes leave seven and the terminator.
    EXPECT_EQ(kyru_setStructText(kBlock, 20, "abcdefghij", 8), 0);
    EXPECT_EQ(rawBytes(kBlock.key).substr(19, 10), std::string("\xee" "abcdefg\0" "\xee", 10));
    // The field would run from 60 to 64, one byte past the end. The width of the field counts
    // here, although "abc" with its terminator would fit.
    EXPECT_EQ(kyru_setStructText(kBlock, 60, "abc", 5), -1) << "field over the block's end";
    EXPECT_EQ(kyru_setStructText(kBlock, -1, "abc", 2), -1);
    EXPECT_EQ(kyru_setStructText(kBlock, 0, nullptr, 4), -1);
    // A width of 0 leaves no room even for the terminator.
    EXPECT_EQ(kyru_setStructText(kBlock, 0, "abc", 0), -1);
    EXPECT_EQ(rawBytes(kBlock.key).substr(0, 20), std::string(20, '\xee'));

    char dest[8];
    EXPECT_EQ(kyru_getStructText(kBlock, 20, dest, sizeof dest), 0);
    EXPECT_STREQ(dest, "abcdefg");
    EXPECT_EQ(kyru_getStructText(kBlock, 20, dest, 4), 0);
    EXPECT_STREQ(dest, "abc") << "cut to the buffer";
    rawWrite(kBlock.key, 40, "0123456789"); // an unterminated field of 4 at 40, next field after it
    // A buffer of field width plus one takes all four characters and the terminator without
    // reaching into the digits that follow.
    EXPECT_EQ(kyru_getStructText(kBlock, 40, dest, 4 + 1), 0);
    EXPECT_STREQ(dest, "0123");
    rawWrite(kBlock.key, 60, "wxyz");
    EXPECT_EQ(kyru_getStructText(kBlock, 60, dest, sizeof dest), 0);
    EXPECT_STREQ(dest, "wxyz") << "stops at the block's end";
    EXPECT_EQ(kyru_getStructText(kBlock, 64, dest, sizeof dest), -1);
    EXPECT_STREQ(dest, "");
    EXPECT_EQ(kyru_getStructText(kBlock, 0, dest, 0), -1);
    EXPECT_EQ(kyru_getStructText(kBlock, 0, nullptr, 8), -1);
    ASSERT_EQ(remove(kBlock), 1);
    // Old text goes in first, so an untouched buffer would be noticed after the failed read.
    strcpy(dest, "old");
    EXPECT_EQ(kyru_getStructText(kBlock, 0, dest, sizeof dest), -1);
    EXPECT_STREQ(dest, "") << "a failed read leaves a terminated, empty text";
    EXPECT_EQ(kyru_setStructText(kBlock, 0, "abc", 4), -1);
}

namespace {
// This block has its own key, and its size leaves ample room for the 256-byte record that starts
// at offset 1.
constexpr KyruShStruct kBig{13, 4096, 13, 1, 0};
constexpr int kRecord = 256;
constexpr int kRounds = 3000;

/* Writes the whole record one byte at a time, yielding half-way so an unlocked reader would see it
 * half written. */
int writerProcess()
{
    // The byte written is the low part of i, so successive rounds differ and a mixture of two
    // rounds is visible. It repeats after 256 rounds.
    for (int i = 0; i < kRounds; i++) {
        void *p;
        int semId;
        if (getStructPointer(kBig.key, kBig.size, kBig.semKey, 1, 0, &p, &semId) != 0)
            return 1;
        // Volatile keeps the byte writes separate and in order. Without it the loop could be
        // merged into one block write with hardly any half-written state to catch.
        volatile char *b = static_cast<char *>(p) + 1; // odd start, as fields often are
        for (int j = 0; j < kRecord; j++) {
            b[j] = char(i);
            if (j == kRecord / 2)
                sched_yield();
        }
        if (releaseStructPointer(0, p, &semId) != 0)
            return 2;
    }
    return 0;
}

int readerProcess()
{
    for (int i = 0; i < kRounds; i++) {
        void *p;
        int semId;
        if (getStructPointer(kBig.key, kBig.size, kBig.semKey, 1, 0, &p, &semId) != 0)
            return 1;
        const volatile char *b = static_cast<const char *>(p) + 1;
        char first = b[0];
        // An undisturbed record holds a single value throughout, zeros before the writer's first
        // round included, so one differing byte proves a torn read.
        for (int j = 1; j < kRecord; j++)
            if (b[j] != first)
                return 3; // torn
        if (releaseStructPointer(0, p, &semId) != 0)
            return 2;
        // Bytes 101 to 104 lie within the record, so the four must be equal as well. The call
        // comes after the release because it takes the same lock and would otherwise wait for its
        // own process.
        unsigned char word[4];
        if (getStructVal(kBig.key, kBig.size, kBig.semKey, 1, 0, KYRU_VAL_WORD, 101, word) != 0)
            return 4;
        if (word[0] != word[1] || word[1] != word[2] || word[2] != word[3])
            return 5; // torn word
    }
    return 0;
}
} // namespace

TEST(StoreLocking, TwoProcessesNeverSeeATornValue)
{
    ASSERT_EQ(create(kBig), 1);
    pid_t writer = fork();
    if (writer == 0)
        _exit(writerProcess());
    pid_t reader = fork();
    if (reader == 0)
        _exit(readerProcess());
    int ws, rs;
    waitpid(writer, &ws, 0);
    waitpid(reader, &rs, 0);
    // A process ended by a signal has no exit status, so this is checked before the codes are
    // read.
    ASSERT_TRUE(WIFEXITED(ws) && WIFEXITED(rs));
    EXPECT_EQ(WEXITSTATUS(ws), 0);
    EXPECT_EQ(WEXITSTATUS(rs), 0) << "3 or 5: a value was seen half written";
    EXPECT_EQ(semValue(kBig.semKey), 1);
}

TEST(StoreLocking, AHolderKilledInsideLeavesTheBlockFree)
{
    ASSERT_EQ(create(kBlock), 1);
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    pid_t child = fork();
    if (child == 0) {
        void *p;
        int semId;
        if (takePointer(kBlock, &p, &semId) != 0)
            _exit(1);
        (void)!write(held[1], "h", 1);
        // The child never gives the lock back itself, so it can end just by being killed.
        for (;;)
            pause();
    }
    char c;
    ASSERT_EQ(read(held[0], &c, 1), 1);
    EXPECT_EQ(semValue(kBlock.semKey), 0) << "the child holds the lock";
    // SIGKILL can't be caught, so no code of the child runs any more. The semaphore can return to
    // 1 just through the kernel's undo on process exit, which System V offers as SEM_UNDO.
    kill(child, SIGKILL);
    int status;
    // Waiting for the child first makes sure that its exit has been processed before the semaphore
    // is read.
    waitpid(child, &status, 0);
    EXPECT_EQ(semValue(kBlock.semKey), 1);
    char out[4];
    // The semaphore's value alone isn't the whole proof: this call really has to take the lock
    // again.
    EXPECT_EQ(getVal(kBlock, KYRU_VAL_WORD, 0, out), 0);
    close(held[0]);
    close(held[1]);
}

namespace {
// The handler counts in an atomic because it interrupts the same thread that reads the number.
// Relaxed order is enough for a bare count.
std::atomic<int> stormSignals{0};
void noteStormSignal(int) { stormSignals.fetch_add(1, std::memory_order_relaxed); }

/* Holds the lock most of the time until the stop byte appears, so the test's waits really block. */
int busyHolder()
{
    for (;;) {
        void *p;
        int semId;
        if (takePointer(kBlock, &p, &semId) != 0)
            return 1;
        // Byte 0 of the block is the stop flag. It is read under the lock but acted on after the
        // release, so the process doesn't exit while holding it.
        bool stop = static_cast<volatile char *>(p)[0] != 0;
        // Held for 300 microseconds and free for about 50, the lock is usually taken when the test
        // asks for it.
        usleep(300);
        if (releaseStructPointer(0, p, &semId) != 0)
            return 2;
        if (stop)
            return 0;
        usleep(50);
    }
}
} // namespace

TEST(StoreLocking, ASignalStormNeverTurnsAWaitIntoAFailure)
{
    ASSERT_EQ(create(kBlock), 1);
    // The fork comes before the handler and the thread, so the child is a plain single-threaded
    // process that the signals don't reach.
    pid_t holder = fork();
    if (holder == 0)
        _exit(busyHolder());

    // A handler without SA_RESTART: every signal that lands during a wait interrupts semop.
    struct sigaction sa, old;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = noteStormSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    // The handler must be in place before the storm starts, since the default action of SIGUSR1
    // ends the process.
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    stormSignals = 0;
    std::atomic<bool> stop{false};
    // The thread's identity is taken here because inside the lambda the same call would name the
    // storm thread.
    pthread_t waiter = pthread_self();
    std::thread storm([&] {
        while (!stop.load()) {
            pthread_kill(waiter, SIGUSR1);
            usleep(20);
        }
    });

    int semId = semget(kBlock.semKey, 0, 0);
    int failures = 0;
    // Enough rounds that many signals land during waits, however slowly a loaded machine runs us.
    for (int i = 0; (i < 300 || stormSignals.load() < 500) && i < 200000; i++) {
        // The bare semaphore calls are tried first, then the value copy and the pointer pair, so
        // that each way of waiting meets the signals.
        if (sem_p(semId, 0) != 0 || sem_v(semId, 0) != 0)
            failures++;
        char out[4];
        if (getVal(kBlock, KYRU_VAL_WORD, 4, out) != 0)
            failures++;
        void *p;
        int id;
        if (takePointer(kBlock, &p, &id) != 0 || releaseStructPointer(0, p, &id) != 0)
            failures++;
    }
    stop = true;
    // The storm has to end before the old action is restored, because a late signal would then
    // kill the test.
    storm.join();
    sigaction(SIGUSR1, &old, nullptr);

    EXPECT_EQ(failures, 0);
    EXPECT_GE(stormSignals.load(), 500) << "the storm did not reach the waiting thread";
    char one = 1;
    // Setting byte 0 through the store tells the holder to stop the next time it gets the lock.
    // Without it waitpid would never return.
    ASSERT_EQ(setVal(kBlock, KYRU_VAL_BYTE, 0, &one), 0);
    int status;
    waitpid(holder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

namespace {
// A row carries the block's key and size along with its accessors, so a single test body serves
// all blocks, and a null pointer skips the part that the block lacks.
struct AccessorCase {
    const char *name;
    int key;
    int size;
    int (*take)(void **, int *);
    int (*release)(void *, int *);
    int (*get)(int, int, void *);       // null where the block has no value pair
    int (*set)(int, int, const void *);
    int (*setInt)(int, int, int);        // null where the block has no 32-bit setter
};
const AccessorCase kAccessors[] = {
    {"GGuiVar", 1, 271292, getGGuiVarPoint, releaseGGuiVarPoint, getGGuiVarVal, setGGuiVarVal, nullptr},
    {"GSCCPVar", 2, 167132, getGSCCPVarPointer, releaseGSCCPVarPointer, nullptr, nullptr, nullptr},
    {"GAudioVar", 3, 2112, getGAudioVarPoint, releaseGAudioVarPoint, getGAudioVarVal, setGAudioVarVal,
     setGAudioVarIntVal},
    {"GUtilVar", 4, 84, getGUtilVarPoint, releaseGUtilVarPoint, getGUtilVarVal, setGUtilVarVal, setGUtilVarIntVal},
    {"GNetutilVar", 5, 28, getGNetutilVarPoint, releaseGNetutilVarPoint, getGNetutilVarVal, setGNetutilVarVal,
     setGNetutilVarIntVal},
};
} // namespace

TEST(StoreBlocks, EveryAccessorReachesItsBlock)
{
    for (const AccessorCase &a : kAccessors) {
        SCOPED_TRACE(a.name);
        // The key doubles as the semaphore key, with one semaphore at index 0, and this has to
        // match what the accessors use inside.
        const KyruShStruct s{a.key, a.size, a.key, 1, 0};
        void *p = nullptr;
        int semId = -1;
        EXPECT_EQ(a.take(&p, &semId), -1) << "absent";

        // A segment one byte short is not the block.
        int shortId = shmget(a.key, size_t(a.size - 1), IPC_CREAT | 0666);
        ASSERT_GE(shortId, 0);
        EXPECT_EQ(a.take(&p, &semId), -1);
        // The short segment must go before create, which fails while its key is in use.
        shmctl(shortId, IPC_RMID, nullptr);

        ASSERT_EQ(create(s), 1);
        ASSERT_EQ(a.take(&p, &semId), 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(semValue(a.key), 0);
        // Writing the last byte through the pointer shows that the mapping covers the full size,
        // and the raw read below confirms that it reached the shared block.
        static_cast<char *>(p)[a.size - 1] = 0x42;
        EXPECT_EQ(a.release(p, &semId), 0);
        EXPECT_EQ(semValue(a.key), 1);
        EXPECT_EQ(attachCount(a.key), 0);
        EXPECT_EQ(rawBytes(a.key)[size_t(a.size - 1)], 0x42);

        if (a.get) {
            const unsigned char word[4] = {0x11, 0x22, 0x33, 0x44};
            // The last full word starts at size - 4, for GAudioVar at 2108 of 2112. One byte later
            // it would end past the block.
            EXPECT_EQ(a.set(KYRU_VAL_WORD, a.size - 4, word), 0);
            EXPECT_EQ(rawBytes(a.key).substr(size_t(a.size - 4)), "\x11\x22\x33\x44");
            unsigned char out[4] = {};
            EXPECT_EQ(a.get(KYRU_VAL_WORD, a.size - 4, out), 0);
            EXPECT_EQ(memcmp(out, word, 4), 0);
            EXPECT_EQ(a.get(KYRU_VAL_WORD, a.size - 3, out), -1) << "bounded by this block's size";
            EXPECT_EQ(a.set(KYRU_VAL_BYTE, a.size, word), -1);
        }
        if (a.setInt) {
            // The integer is passed by value and stored in the machine's byte order, so on a
            // little-endian machine 0x01020304 appears as 04 03 02 01.
            EXPECT_EQ(a.setInt(KYRU_VAL_WORD, a.size - 8, 0x01020304), 0);
            EXPECT_EQ(rawBytes(a.key).substr(size_t(a.size - 8), 4), "\x04\x03\x02\x01");
            // A half keeps the low two bytes, 0d 0c, and drops the upper part of the integer.
            EXPECT_EQ(a.setInt(KYRU_VAL_HALF, a.size - 2, 0x0a0b0c0d), 0);
            EXPECT_EQ(rawBytes(a.key).substr(size_t(a.size - 2)), "\x0d\x0c");
            // A word given as a string stops after its own four bytes.
            EXPECT_EQ(a.setInt(KYRU_VAL_STRING, a.size - 4, 0x41414141), -1) << "four bytes left, five needed";
            // The four bytes 0x41 read as "AAAA", and a terminator follows them. This fills size -
            // 10 to size - 6, which fits even the smallest block of 28 bytes.
            EXPECT_EQ(a.setInt(KYRU_VAL_STRING, a.size - 10, 0x41414141), 0);
            EXPECT_EQ(rawBytes(a.key).substr(size_t(a.size - 10), 5), std::string("AAAA\0", 5));
        }
        ASSERT_EQ(remove(s), 1);
    }
}
