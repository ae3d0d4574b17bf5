// The directory's record file: its line format, loading at start, writing of marked contacts
// (paced, paused during calls, flushed at once), files of other versions or damaged ones, failed
// writes, and a writer killed at any moment.
#include "tests/lib/directory/record_file_fixture.h"

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/* ---- Line format ---- */

TEST(RecordLine, HasTheFixedWidthAndFieldLayout)
{
    PerdirContact c = makeContact({.first = "Ann", .last = "Lee", .work = "100", .uuid = "U-1"});
    c.itemId = 42;
    c.flags = PERDIR_FLAG_MODIFIED;
    c.defaultPhone = 0;
    c.speedDial[0] = 7;
    std::string line = lineFor(c);
    ASSERT_EQ(line.size(), kRecordLineLength);
    EXPECT_EQ(line.back(), '\n');
    // Texts are right-aligned, padded with blanks on the left and closed by a comma: 132 blanks
    // and "Ann," fill the 136 characters of the first column. Numbers are set the same way in 10
    // characters and a comma.
    EXPECT_EQ(line.substr(0, 136), std::string(132, ' ') + "Ann,");
    EXPECT_EQ(line.substr(1080, 11), "        42,");
    EXPECT_EQ(line.substr(1146, 72 + 11), std::string(68, ' ') + "100," + "         7,");
    EXPECT_EQ(line.substr(1622 - 72), std::string(68, ' ') + "U-1\n");
    EXPECT_EQ(versionLine(0, 3), "v   0,   3\n");
}

TEST(RecordLine, DeletedContactIsWrittenWithItemIdZero)
{
    PerdirContact c = makeContact({.first = "Ann"});
    c.itemId = 42;
    c.flags = PERDIR_FLAG_DELETED;
    // The deleted contact keeps its line, with 0 in place of 42, so the lines of the slots behind
    // it stay where they are.
    EXPECT_EQ(lineFor(c).substr(1080, 11), "         0,");
}

// A comma ends a column, and a slash keeps the comma after it from doing so, so both must come
// back intact from inside a text. Leading blanks cannot: they look like the padding, which the
// parser skips. Trailing blanks stand right before the separator and are kept.
TEST(RecordLine, TextsSurviveAWriteAndReadExceptLeadingBlanks)
{
    struct Case {
        const char *stored;
        const char *readBack;
    } cases[] = {
        {"a,b", "a,b"},          {"a/b", "a/b"},       {",/,//,", ",/,//,"},  {"trailing  ", "trailing  "},
        {"  leading", "leading"}, {"", ""},            {"/", "/"},            {"x,", "x,"},
    };
    for (const Case &k : cases) {
        PerdirContact c = makeContact({.first = k.stored, .company = k.stored, .uuid = k.stored});
        strcpy(c.im, k.stored);
        c.itemId = 5;
        std::string line = lineFor(c);
        PerdirContact back;
        gDir_parsePerdirLine(line.c_str(), &back);
        EXPECT_STREQ(back.firstName, k.readBack) << k.stored;
        EXPECT_STREQ(back.company, k.readBack) << k.stored;
        EXPECT_STREQ(back.im, k.readBack) << k.stored;
        EXPECT_STREQ(back.uuid, k.readBack) << k.stored;
        EXPECT_EQ(back.itemId, 5) << k.stored;
    }
}

TEST(RecordLine, FullWidthFieldsOfSeparatorsStayInTheirWidth)
{
    // The {} leaves a zero byte behind each filled text, so memcmp can compare the whole array
    // with its terminator.
    PerdirContact c{};
    memset(c.firstName, ',', sizeof c.firstName - 1);
    memset(c.jobTitle, '/', sizeof c.jobTitle - 1);
    memset(c.postalCode, ',', sizeof c.postalCode - 1);
    memset(c.uuid, '/', sizeof c.uuid - 1);
    c.itemId = -7;
    // INT32_MIN needs 11 characters with its sign, one more than a number column holds. The writer
    // limits it to a minus and nine digits, since a wider number would push the later columns out
    // of place.
    c.reserved = INT32_MIN;
    std::string line = lineFor(c);
    ASSERT_EQ(line.size(), kRecordLineLength);
    PerdirContact back;
    gDir_parsePerdirLine(line.c_str(), &back);
    EXPECT_EQ(memcmp(back.firstName, c.firstName, sizeof c.firstName), 0);
    EXPECT_EQ(memcmp(back.jobTitle, c.jobTitle, sizeof c.jobTitle), 0);
    EXPECT_EQ(memcmp(back.postalCode, c.postalCode, sizeof c.postalCode), 0);
    EXPECT_EQ(memcmp(back.uuid, c.uuid, sizeof c.uuid), 0);
    EXPECT_EQ(back.itemId, -7);
    EXPECT_EQ(back.reserved, -999999999); // the narrowest value that keeps the width
}

TEST(RecordLine, ParsersStopAtTheirMaximumAndAtTheLineEnd)
{
    char out[4];
    // Text beyond the maximum is dropped but still read through, so the next call starts at the
    // next column. The "/," belongs to the text, and the comma after g is the one that ends it.
    const char *rest = gDir_getNextStr("   abcdef/,g,next", out, 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_STREQ(rest, "next");
    // A newline ends the text too, but the returned pointer stays on it, so a line with missing
    // columns does not run on into the next.
    rest = gDir_getNextStr("ab\ncd", out, 3);
    EXPECT_STREQ(out, "ab");
    EXPECT_STREQ(rest, "\ncd");
    int32_t v = 1;
    EXPECT_STREQ(gDir_getNextInt("     ,x", &v), "x");
    EXPECT_EQ(v, 0);
    uint8_t b;
    // A number too large for its type keeps its low bits and is not clamped: 300 becomes 44 here,
    // and 70000 becomes 4464 in 16 bits.
    gDir_getNextChar("  300,", &b);
    EXPECT_EQ(b, 300 & 0xFF);
    uint16_t s;
    gDir_getNextShort("70000", &s);
    EXPECT_EQ(s, uint16_t(70000));
}

/* ---- Start-up, loading and writing ---- */

TEST_F(RecordFileTest, WithoutAFileTheDirectoryStartsEmptyAndTheFirstChangeMakesIt)
{
    // A missing file is no error. The task goes idle and leaves rewriteFile set, so the first
    // later write makes a full file with its version line.
    EXPECT_EQ(tick(), kSyncSleepIdle);
    EXPECT_EQ(block->syncState, PERDIR_SYNC_IDLE);
    EXPECT_EQ(block->rewriteFile, 1);
    EXPECT_EQ(block->speedDials[1].number, 1);
    EXPECT_FALSE(file_exists(recordPath()));

    int ann = addContact({.first = "Ann", .last = "Lee", .work = "100"});
    int bob = addContact({.first = "Bob", .home = "200"});
    ASSERT_EQ(spddial_add_entry(5, bob, 1), 1);
    EXPECT_EQ(tick(), kSyncSleepWrite);
    EXPECT_EQ(block->syncState, PERDIR_SYNC_WRITE);
    settle();
    expectWhole();
    EXPECT_EQ(file().substr(0, 11), versionLine(0, 3));
    EXPECT_EQ(block->rewriteFile, 0);

    restart();
    PerdirContact c;
    ASSERT_EQ(perdir_get_info_by_item_id(ann, &c), 1);
    EXPECT_STREQ(c.lastName, "Lee");
    EXPECT_STREQ(c.phone[0], "100");
    ASSERT_EQ(perdir_get_info_by_item_id(bob, &c), 1);
    SpeedDialEntry e;
    ASSERT_EQ(spddial_get_entry(5, &e, &c), 1);
    EXPECT_EQ(e.itemId, bob);
    EXPECT_EQ(e.phoneSlot, 1);
    // Loading must not mark contacts as changed, or each start would write the file again.
    EXPECT_EQ(block->dirtyCount, 0);
    EXPECT_GT(addContact({.first = "Cy"}), bob); // item ids go on from the loaded ones
}

TEST_F(RecordFileTest, WritesArePacedOneContactPerTick)
{
    tick();
    for (int i = 0; i < 3; i++)
        addContact({.first = "N", .last = std::to_string(i).c_str()});
    tick(); // opens: the version line goes with everything at the first write of a new file
    tick();
    EXPECT_EQ(block->dirtyCount, 0);
    settle();

    // Two marks are pending, for slots 0 and 2. One tick moves to the write state and the next two
    // write one contact each, so the count goes 2, 1, 0 and the task is idle again.
    ASSERT_EQ(perdir_update_email_addr(block->contacts[0].itemId, "a@b"), 1);
    ASSERT_EQ(perdir_update_email_addr(block->contacts[2].itemId, "c@d"), 1);
    EXPECT_EQ(block->dirtyCount, 2);
    tick();
    EXPECT_EQ(block->syncState, PERDIR_SYNC_WRITE);
    EXPECT_EQ(tick(), kSyncSleepWrite);
    EXPECT_EQ(block->dirtyCount, 1);
    tick();
    EXPECT_EQ(block->dirtyCount, 0);
    EXPECT_EQ(block->syncState, PERDIR_SYNC_IDLE);
    std::vector<PerdirContact> lines = parseFile(file());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_STREQ(lines[0].email, "a@b");
    EXPECT_STREQ(lines[2].email, "c@d");
}

TEST_F(RecordFileTest, NoWriteWhileACallIsUp)
{
    tick();
    addContact({.first = "Ann"});
    tick();
    ASSERT_EQ(block->syncState, PERDIR_SYNC_WRITE);
    // The call state is checked even when the write state is already reached. The tick leaves
    // state and marks as they are, so writing goes on from there once the call is over.
    setCurrentCallState(5);
    EXPECT_EQ(tick(), kSyncSleepIdle);
    EXPECT_EQ(block->syncState, PERDIR_SYNC_WRITE);
    EXPECT_FALSE(file_exists(recordPath()));
    setCurrentCallState(2);
    tick();
    EXPECT_TRUE(file_exists(recordPath()));
    EXPECT_EQ(block->dirtyCount, 0);
}

TEST_F(RecordFileTest, DeletedContactFreesItsSlotOnceWrittenAndIsNotLoadedAgain)
{
    tick();
    int ann = addContact({.first = "Ann"});
    int bob = addContact({.first = "Bob"});
    settle();
    int slot = slotOf(ann);
    ASSERT_EQ(perdir_delete_entry(ann), 1);
    // The delete only marks the slot, which joins the free list after its line is written with
    // item id 0. Without that line the old record would stay in the file and be loaded at the next
    // start.
    EXPECT_NE(block->contacts[slot].flags & PERDIR_FLAG_DELETED, 0);
    settle();
    EXPECT_EQ(block->freeHead, slot);
    EXPECT_EQ(block->contacts[slot].flags, 0);
    std::vector<PerdirContact> lines = parseFile(file());
    ASSERT_GT(lines.size(), size_t(slot));
    EXPECT_EQ(lines[size_t(slot)].itemId, 0);

    restart();
    PerdirContact c;
    EXPECT_EQ(perdir_get_info_by_item_id(ann, &c), 0);
    EXPECT_EQ(perdir_get_info_by_item_id(bob, &c), 1);
    EXPECT_EQ(perdir_get_count_sorted_item(0), 1);
}

/* A file written by hand: the version line and the given records, one per slot. */
void writeRecords(const std::string &version, const std::vector<PerdirContact> &records)
{
    std::string bytes = version;
    for (const PerdirContact &c : records)
        bytes += lineFor(c);
    write_file(recordPath(), bytes);
}

// Makes n records with item ids from 10 up, whose last name, work number and uuid share one text:
// L100, L101 and so on. Up to 100 records the texts have equal length, so they sort in the order
// of creation.
std::vector<PerdirContact> numberedContacts(int n)
{
    std::vector<PerdirContact> out;
    for (int i = 0; i < n; i++) {
        std::string last = "L" + std::to_string(100 + i);
        PerdirContact c = makeContact({.first = "F", .last = last.c_str(), .work = last.c_str(), .uuid = last.c_str()});
        c.itemId = 10 + i;
        c.defaultPhone = 0;
        out.push_back(c);
    }
    return out;
}

TEST_F(RecordFileTest, AnOlderMinorVersionIsLoadedAndRewrittenInTheCurrentFormat)
{
    writeRecords(versionLine(0, 2), numberedContacts(3));
    EXPECT_EQ(tick(), kSyncSleepLoad);
    EXPECT_EQ(block->syncState, PERDIR_SYNC_LOAD);
    EXPECT_EQ(block->rewriteFile, 1);
    // Records read from an older minor version are marked as changed while they load: three
    // records, three marks. The normal write path then brings the file to the current format.
    tick();
    EXPECT_EQ(perdir_get_count_sorted_item(0), 3);
    EXPECT_EQ(block->dirtyCount, 3);
    settle();
    expectWhole();
    EXPECT_EQ(parseFile(file()).size(), 3u);
    EXPECT_EQ(block->rewriteFile, 0);
    restart();
    EXPECT_EQ(perdir_get_count_sorted_item(0), 3);
    EXPECT_EQ(block->dirtyCount, 0);
}

// These files are treated like a missing one: nothing is loaded, although two of them hold a
// well-formed record, and rewriteFile is set. The next write therefore leaves the new contact
// alone in the file.
TEST_F(RecordFileTest, AFileOfAnotherKindIsIgnoredAndReplacedByTheFirstChange)
{
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"no version", "hello, world\n" + lineFor(numberedContacts(1)[0])},
        {"other major", versionLine(1, 3) + lineFor(numberedContacts(1)[0])},
        {"empty", ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        write_file(recordPath(), k.bytes);
        restart();
        EXPECT_EQ(perdir_get_count_sorted_item(0), 0);
        EXPECT_EQ(block->rewriteFile, 1);
        addContact({.first = "New"});
        settle();
        expectWhole();
        std::vector<PerdirContact> lines = parseFile(file());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_STREQ(lines[0].firstName, "New");
        ASSERT_EQ(gDir_delete_all(), 1);
    }
}

// Outside a call a tick loads up to 11 records, during a call just one. The 30 records so arrive
// as 11, 12, 23 and 30, with 7 left for the last burst.
TEST_F(RecordFileTest, LoadingRunsInBurstsAndSlowsDownDuringACall)
{
    writeRecords(versionLine(0, 3), numberedContacts(30));
    EXPECT_EQ(tick(), kSyncSleepLoad);
    EXPECT_EQ(tick(), kSyncSleepLoad);
    EXPECT_EQ(perdir_get_count_sorted_item(0), 11);
    setCurrentCallState(4);
    EXPECT_EQ(tick(), kSyncSleepIdle);
    EXPECT_EQ(perdir_get_count_sorted_item(0), 12);
    EXPECT_EQ(block->syncState, PERDIR_SYNC_LOAD);
    setCurrentCallState(2);
    EXPECT_EQ(tick(), kSyncSleepLoad);
    EXPECT_EQ(perdir_get_count_sorted_item(0), 23);
    tick();
    EXPECT_EQ(perdir_get_count_sorted_item(0), 30);
    EXPECT_EQ(block->syncState, PERDIR_SYNC_IDLE);
    EXPECT_EQ(block->dirtyCount, 0);
    EXPECT_EQ(gDir_get_status(), PERDIR_SYNC_IDLE);
}

/* ---- Damaged files ---- */

TEST_F(RecordFileTest, DamagedFilesAreLoadedAsFarAsTheyAreWholeAndRepairedOnWrite)
{
    std::vector<PerdirContact> three = numberedContacts(3);
    std::string good = versionLine(0, 3) + lineFor(three[0]) + lineFor(three[1]);
    // A bad line costs only itself: loading goes on behind the over-long and the binary one and
    // still finds the third record. In the other two cases that record is cut at 700 characters or
    // absent, which leaves two. The logged 5001 bytes are 5000 letters and the newline. The binary
    // text is given its length, 8, because it begins with a zero byte. An empty logged text means
    // that no message is checked.
    struct Case {
        const char *name;
        std::string bytes;
        int loaded;
        const char *logged;
    } cases[] = {
        {"cut short", good + lineFor(three[2]).substr(0, 700), 2, "cut short"},
        {"over-long line", good + std::string(5000, 'x') + "\n" + lineFor(three[2]), 3, "line of 5001 bytes"},
        {"binary", good + std::string("\0\xff,,//\n\n", 8) + lineFor(three[2]), 3, ""},
        {"fields missing", good + "a,b\n", 2, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        LogCapture log;
        write_file(recordPath(), k.bytes);
        restart();
        EXPECT_EQ(perdir_get_count_sorted_item(0), k.loaded);
        if (*k.logged) {
            EXPECT_TRUE(log.contains(k.logged));
        }
        addContact({.first = "New"});
        settle();
        std::string why;
        // Only one contact is new, yet the whole file must be in order: the write may not leave
        // damaged lines standing beside it.
        EXPECT_TRUE(fileIsWhole(file(), &why)) << why;
        ASSERT_EQ(gDir_delete_all(), 1);
    }
}

TEST_F(RecordFileTest, AHugeFileIsReadOnlyUpToItsLimit)
{
    LogCapture log;
    std::string bytes = versionLine(0, 3) + lineFor(numberedContacts(1)[0]);
    // The newlines alone pass the limit by 100, while the version line and the record lie at the
    // front, in the part that is read.
    bytes += std::string(kRecordFileReadLimit + 100, '\n');
    write_file(recordPath(), bytes);
    restart();
    EXPECT_EQ(perdir_get_count_sorted_item(0), 1);
    EXPECT_TRUE(log.contains("larger than"));
}

/* ---- Flush and failed writes ---- */

TEST_F(RecordFileTest, FlushWritesEverythingPendingAtOnce)
{
    tick();
    for (int i = 0; i < 5; i++)
        addContact({.first = "N", .last = std::to_string(i).c_str()});
    // No tick comes between the changes and the checks: the flush itself must write all five and
    // return to the idle state.
    EXPECT_EQ(perdir_flush_to_flash(), 0);
    EXPECT_EQ(block->dirtyCount, 0);
    EXPECT_EQ(block->syncState, PERDIR_SYNC_IDLE);
    expectWhole();
    EXPECT_EQ(parseFile(file()).size(), 5u);
    EXPECT_EQ(perdir_flush_to_flash(), 0); // nothing pending: nothing happens
}

TEST_F(RecordFileTest, FlushWaitsForTheLoadSoThatUnreadLinesAreNotOverwritten)
{
    LogCapture log;
    writeRecords(versionLine(0, 3), numberedContacts(20));
    tick();
    // Two ticks bring in 11 of the 20 records, so nine exist only in the file. Writing the block
    // out now would lose them.
    tick();
    ASSERT_EQ(perdir_update_email_addr(10, "a@b"), 1);
    std::string before = file();
    // The result is 0 although nothing was written; the unchanged file and the log show that the
    // flush was put off. The mark on item 10 stays for the write after the load.
    EXPECT_EQ(perdir_flush_to_flash(), 0);
    EXPECT_EQ(file(), before);
    EXPECT_EQ(block->syncState, PERDIR_SYNC_LOAD);
    EXPECT_TRUE(log.contains("still loading"));
    settle();
    restart();
    EXPECT_EQ(perdir_get_count_sorted_item(0), 20);
    PerdirContact c;
    ASSERT_EQ(perdir_get_info_by_item_id(10, &c), 1);
    EXPECT_STREQ(c.email, "a@b");
}

TEST_F(RecordFileTest, AFailedWriteKeepsTheMarksAndTheOldFile)
{
    tick();
    addContact({.first = "Ann"});
    settle();
    std::string before = file();
    addContact({.first = "Bob"});
    // The writer's new file cannot be made while its name is taken by a folder.
    std::string blocker = recordPath() + ".new";
    ASSERT_EQ(mkdir(blocker.c_str(), 0755), 0);
    LogCapture log;
    EXPECT_EQ(perdir_flush_to_flash(), 0);
    // The mark that stays is what makes settle() write Bob once the folder is gone; the flush
    // result is 0 in this case too.
    EXPECT_EQ(block->dirtyCount, 1);
    EXPECT_EQ(file(), before);
    EXPECT_TRUE(log.contains("cannot write"));
    ASSERT_EQ(rmdir(blocker.c_str()), 0);
    settle();
    EXPECT_EQ(parseFile(file()).size(), 2u);
}

TEST_F(RecordFileTest, DeleteAllEmptiesTheFileAndStartsItAnew)
{
    tick();
    addContact({.first = "Ann"});
    settle();
    // The file is empty as soon as the call returns, without a tick. The next write must start
    // again at the first line, with a new version line.
    ASSERT_EQ(gDir_delete_all(), 1);
    EXPECT_EQ(file(), "");
    addContact({.first = "Bob"});
    settle();
    std::vector<PerdirContact> lines = parseFile(file());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_STREQ(lines[0].firstName, "Bob");
}

/* ---- A writer killed at any moment ---- */

TEST_F(RecordFileTest, AWriterKilledAtAnyPointLeavesTheOldOrTheNewFile)
{
    tick();
    constexpr int kContacts = 40;
    std::vector<int> ids;
    for (int i = 0; i < kContacts; i++)
        ids.push_back(addContact({.first = "r0", .last = std::to_string(i).c_str()}));
    ASSERT_EQ(perdir_flush_to_flash(), 0);
    srandom(unsigned(getpid()));
    int serial = 1;
    for (int round = 0; round < 25; round++) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The child changes the same shared block as the parent. It leaves its endless loop only
        // by the kill or by _exit, so it never runs the parent's remaining tests or clean-up.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            for (int s = serial;; s++) {
                std::string name = "r" + std::to_string(s);
                for (int i = 0; i < kContacts; i++)
                    perdir_update_personal_name(ids[size_t(i)], name.c_str(), std::to_string(i).c_str(), "", "");
                // The round is reported only after its flush has returned. A kill between the two
                // leaves the file one round ahead of the pipe.
                if (perdir_flush_to_flash() != 0 || write(fds[1], &s, sizeof s) != sizeof s)
                    _exit(1);
            }
        }
        // While the parent held its own copy of the write end, the read loop below would never see
        // the end of the pipe and would hang.
        close(fds[1]);
        usleep(useconds_t(500 + random() % 30000));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        // An empty pipe means that the child reported no round, so the file is expected at the
        // round before serial, or at serial itself.
        int done = serial - 1, value;
        while (read(fds[0], &value, sizeof value) == sizeof value)
            done = value;
        close(fds[0]);
        SCOPED_TRACE("round " + std::to_string(round) + ", last flushed " + std::to_string(done));

        std::string bytes = file();
        std::string why;
        ASSERT_TRUE(fileIsWhole(bytes, &why)) << why;
        std::vector<PerdirContact> lines = parseFile(bytes);
        ASSERT_EQ(lines.size(), size_t(kContacts));
        // One replacement carries every contact: they all show the same round.
        std::string first = lines[0].firstName;
        for (const PerdirContact &c : lines)
            ASSERT_EQ(std::string(c.firstName), first);
        int onFile = atoi(first.c_str() + 1);
        // Suppose serial is 4 and the child reports 4 and 5, then dies with round 6 on file but
        // unreported: done is 5 and onFile is 6. The next child then starts at 7.
        ASSERT_TRUE(onFile == done || onFile == done + 1) << first;
        serial = onFile + 1;
        // The killed writer may have left marks in the block; they belong to it.
        for (int i = 0; i < kContacts; i++)
            perdir_update_personal_name(ids[size_t(i)], first.c_str(), std::to_string(i).c_str(), "", "");
        // Brings block and file to the same round without leftover marks, so the next child's
        // result does not depend on where this one was killed.
        perdir_flush_to_flash();
    }
}

} // namespace
