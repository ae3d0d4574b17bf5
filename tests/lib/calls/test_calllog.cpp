// Call logs: the lists checked against a simple model over random changes, the files they keep
// (round trips of hostile text and wide numbers, damaged files refused without a hang), iteration,
// transaction ids, call control and the gui changing lists from two processes, the reboot code and
// the device-capabilities answer.
#include "calls_fixture.h"
#include "kyru/shstruct.h"
#include "lib/state/calllog_private.h"
#include "lib/state/shstruct_internal.h"
#include "platform/field.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "kyru/cfgblock.h"
#include "kyru/settings.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks the call logs in up to three places: the lists in the shared block, the files that mirror
// them and, for random changes, a plain vector model. The tests change lists mostly through the
// SIG3GUI calls and read the block directly with chainNumbers and expectWellFormed, while loadFile
// parses the file on its own. restartAndRemap drops the block and builds it again from the files,
// which shows what lasts; it maps block anew, so references from list() must be taken again after
// it. The last tests cover the reboot code and the device capabilities without the fixture.
const char *const kFiles[] = {"/etc/missedcalls.log", "/etc/placedcalls.log", "/etc/recvedcalls.log",
                              "/etc/intcomcalls.log"};
// The version line is 26 bytes with its newline and the 99 slot lines are 335 bytes each, 33191 in
// all. This holds only while no value is wider than its column, since wide values make a line
// longer.
constexpr size_t kWholeFileBytes = 26 + 99 * 335;

CidEntry makeEntry(const std::string &number, int line = 1, const std::string &name = "")
{
    // Zeroing first leaves the fields not set below at 0 or empty. The date and time are fixed so
    // that a test can compare them after a reload.
    CidEntry e{};
    e.line = line;
    kyru_field_put(e.number, sizeof e.number, number.c_str());
    kyru_field_put(e.name, sizeof e.name, name.c_str());
    e.month = 3;
    e.day = 14;
    e.hour = 15;
    e.minute = 9;
    return e;
}

/* The numbers of the chain from the newest, walked at most 99 steps. */
std::vector<std::string> chainNumbers(const CidList &list)
{
    std::vector<std::string> numbers;
    // The range test and the step limit both end the walk, so a damaged chain gives a wrong list
    // of numbers but no endless loop and no read outside the 99 slots.
    for (int at = list.newest, steps = 0; at >= 0 && at < 99 && steps < 99; steps++) {
        char n[34];
        kyru_field_get(n, sizeof n, list.slots[at].number, sizeof list.slots[at].number);
        numbers.push_back(n);
        at = list.slots[at].next;
    }
    return numbers;
}

/* The shape every list keeps: valid links, a used and a free chain that cover the 99 slots once,
 * in-use flags and own slots that agree, and a count that is the used chain's length. */
void expectWellFormed(const CidList &list)
{
    ASSERT_GE(list.newest, -1);
    ASSERT_LT(list.newest, 99);
    ASSERT_GE(list.firstFree, -1);
    ASSERT_LT(list.firstFree, 99);
    std::vector<int> seen(99, 0);
    int used = 0;
    for (int at = list.newest; at != -1; at = list.slots[at].next) {
        ASSERT_TRUE(at >= 0 && at < 99) << at;
        // The mark is raised as it is tested, so a loop ends at its first repeated slot: with c,
        // b, a and a pointing back to c, the fourth step fails. ASSERT returns from this helper
        // only; the calling test goes on.
        ASSERT_EQ(seen[at]++, 0) << "slot " << at << " twice";
        ASSERT_EQ(list.slots[at].inUse, 1);
        ASSERT_EQ(list.slots[at].ownSlot, at);
        used++;
    }
    for (int at = list.firstFree; at != -1; at = list.slots[at].next) {
        ASSERT_TRUE(at >= 0 && at < 99) << at;
        ASSERT_EQ(seen[at]++, 0) << "slot " << at << " twice";
        ASSERT_EQ(list.slots[at].inUse, 0);
    }
    // With repeats ruled out above, 99 ones mean that no slot is missing from both chains. A slot
    // lost by a faulty removal would leave a 0 here.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 99);
    EXPECT_EQ(list.count, used);
}

/* The list as its file holds it. */
bool loadFile(int list, CidList *out, std::string *why)
{
    // The list number is the index into kFiles, so the order of the names there has to follow the
    // list numbers.
    std::string text = read_file(test_path(kFiles[list]));
    int orphans = 0;
    // The link check may repair the list and count the slots it found on no chain. A file written
    // by the library must need no repair, hence orphans has to be 0.
    return cid_parse_file(text.data(), text.size(), out, why) && cid_check_links(out, &orphans, why) && orphans == 0;
}

/* A restart of the whole handset: the block is gone and is made again from the files. */
void restart()
{
    const KyruShStruct &s = kKyruGSCCPVar;
    rm_shstruct(s.key, s.size, s.semKey, s.semCount, s.semIndex);
    ASSERT_EQ(initGSCCPVarStruct(), 1);
}

struct CallLogTest : CallsTest {
    CidList &list(int n) { return block->lists[n]; }
    /* The slot of the k-th entry from the newest. */
    int slotAt(int n, int k)
    {
        // k has to be less than the number of entries, or the walk would use -1 as an index. With
        // c, b, a from the newest, k = 2 gives the slot of a.
        int at = list(n).newest;
        while (k-- > 0)
            at = list(n).slots[at].next;
        return at;
    }
    void restartAndRemap()
    {
        // The old mapping is let go before the block is removed. A System V segment lasts until
        // its last detach, so block would otherwise still point at the old lists and not at those
        // read from the files.
        shmdt(block);
        restart();
        block = rawLayout();
        ASSERT_NE(block, nullptr);
    }
};

/* ---- The model ------------------------------------------------------------------------------ */

struct ModelEntry {
    std::string number;
    int line;
};

TEST_F(CallLogTest, RandomChangesKeepListFileAndModelAlike)
{
    // The fixed seed makes a failing run repeat with the same steps, and the trace below names the
    // step.
    std::mt19937 random(20240607);
    std::vector<ModelEntry> model; // newest first
    int serial = 0;
    const int kList = KYRU_CID_RECEIVED;
    for (int step = 0; step < 400; step++) {
        int what = int(random() % 100);
        std::string did;
        // An empty model forces an add, so the branches below can use model[0] and take a
        // remainder by model.size(). Otherwise what spreads the steps as 55 % add, 10 % replace,
        // 25 % remove, 6 % clear a line and 4 % clear all.
        if (what < 55 || model.empty()) {
            // Numbers repeat now and then, so that calls share transaction ids.
            std::string number = (random() % 5 == 0 && !model.empty()) ? model[random() % model.size()].number
                                                                         : "n" + std::to_string(serial++);
            int line = 1 + int(random() % 3);
            CidEntry e = makeEntry(number, line);
            ASSERT_GE(SIG3GUI_addToCidList(kList, &e), 0);
            model.insert(model.begin(), {number, line});
            if (model.size() > 99)
                model.pop_back(); // the 100th call takes the oldest's place
            did = "add";
        } else if (what < 65) {
            std::string number = "r" + std::to_string(serial++);
            CidEntry e = makeEntry(number, 2);
            ASSERT_GE(SIG3GUI_replaceLastInCidList(kList, &e, 0), 0);
            // Replacing overwrites the newest entry in place, so the model keeps its length.
            model[0] = {number, 2};
            did = "replace";
        } else if (what < 90) {
            int k = int(random() % model.size()); // middle, oldest or only
            int slot = slotAt(kList, k);
            int newestBefore = list(kList).newest;
            CidEntry copy;
            ASSERT_GE(SIG3GUI_removeFromCidList(kList, &copy, slot), 0);
            EXPECT_EQ(std::string(copy.number), model[size_t(k)].number);
            model.erase(model.begin() + k);
            if (!model.empty()) {
                // This holds for k = 0 too: the next older entry is moved into the newest slot and
                // its own slot is freed, so the index stays while the contents change.
                EXPECT_EQ(list(kList).newest, newestBefore) << "the newest slot does not move";
            }
            did = "remove " + std::to_string(k);
        } else if (what < 96) {
            int line = 1 + int(random() % 3);
            ASSERT_EQ(SIG3GUI_clearCidLineList(kList, line), 1);
            model.erase(std::remove_if(model.begin(), model.end(), [line](const ModelEntry &m) { return m.line == line; }),
                        model.end());
            did = "clear line";
        } else {
            ASSERT_EQ(SIG3GUI_clearCidList(kList), 0);
            model.clear();
            did = "clear";
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + did);
        expectWellFormed(list(kList));
        std::vector<std::string> expected;
        for (const ModelEntry &m : model)
            expected.push_back(m.number);
        ASSERT_EQ(chainNumbers(list(kList)), expected);
        CidList fromFile;
        std::string why;
        // The file is parsed after each step and not just at the end, so a change that reached the
        // block but not the file is caught at the step that caused it.
        ASSERT_TRUE(loadFile(kList, &fromFile, &why)) << why;
        ASSERT_EQ(chainNumbers(fromFile), expected);
        EXPECT_EQ(read_file(test_path(kFiles[kList])).size(), kWholeFileBytes);
    }
}

TEST_F(CallLogTest, HundredthCallTakesTheOldestSlot)
{
    int oldest = -1, secondOldest = -1;
    for (int i = 0; i < 99; i++) {
        CidEntry e = makeEntry("c" + std::to_string(i));
        int slot = SIG3GUI_addToCidList(KYRU_CID_MISSED, &e);
        if (i == 0)
            oldest = slot;
        if (i == 1)
            secondOldest = slot;
    }
    EXPECT_EQ(SIG3GUI_getCountFromCidList(KYRU_CID_MISSED), 99);
    CidEntry e = makeEntry("c99");
    // All 99 slots are taken, so c99 gets the slot of c0. That leaves c1 as the end of the chain,
    // which is why its next must become -1.
    EXPECT_EQ(SIG3GUI_addToCidList(KYRU_CID_MISSED, &e), oldest);
    EXPECT_EQ(list(0).slots[secondOldest].next, -1);
    EXPECT_EQ(chainNumbers(list(0)).back(), "c1");
    expectWellFormed(list(0));
}

TEST_F(CallLogTest, RemovingTheOnlyEntryEmptiesTheList)
{
    CidEntry e = makeEntry("only");
    int slot = SIG3GUI_addToCidList(KYRU_CID_PLACED, &e);
    EXPECT_EQ(SIG3GUI_removeFromCidList(KYRU_CID_PLACED, nullptr, KYRU_CID_NEWEST), slot);
    EXPECT_EQ(list(1).newest, -1);
    EXPECT_EQ(list(1).count, 0);
    EXPECT_EQ(SIG3GUI_removeFromCidList(KYRU_CID_PLACED, nullptr, KYRU_CID_NEWEST), -1) << "an empty list has no newest";
    // The slot number is still in range but its entry is gone; a removal must refuse it, or the
    // slot would be put on the free chain twice. 99 is the first number out of range.
    EXPECT_EQ(SIG3GUI_removeFromCidList(KYRU_CID_PLACED, nullptr, slot), -1) << "a free slot";
    EXPECT_EQ(SIG3GUI_removeFromCidList(KYRU_CID_PLACED, nullptr, 99), -1);
    expectWellFormed(list(1));
}

TEST_F(CallLogTest, HeldListStepsRemoveAnEntryAndWriteTheWholeFile)
{
    for (const char *n : {"old", "middle", "new"}) {
        CidEntry e = makeEntry(n);
        SIG3GUI_addToCidList(KYRU_CID_RECEIVED, &e);
    }
    int newest = list(2).newest;
    int middle = slotAt(2, 1);
    int oldest = slotAt(2, 2);
    // The steps work on a list the caller holds; this test is the only user of the block.
    EXPECT_EQ(SIG3GUI_removeCidEntry(KYRU_CID_RECEIVED, &list(2), middle), oldest) << "the older entry moved in";
    EXPECT_EQ(list(2).newest, newest);
    EXPECT_EQ(chainNumbers(list(2)), (std::vector<std::string>{"new", "old"}));
    EXPECT_EQ(list(2).firstFree, oldest);
    expectWellFormed(list(2));
    CidList onFile;
    std::string why;
    ASSERT_TRUE(loadFile(KYRU_CID_RECEIVED, &onFile, &why)) << why;
    EXPECT_EQ(chainNumbers(onFile), chainNumbers(list(2))) << "the file follows the removal";
    // After the move above, oldest names a free slot although the entry "old" is still in the
    // list, now at middle. Slot numbers kept across a removal can go out of date this way.
    EXPECT_EQ(SIG3GUI_removeCidEntry(KYRU_CID_RECEIVED, &list(2), oldest), -1) << "a free slot";
    EXPECT_EQ(SIG3GUI_removeCidEntry(4, &list(2), middle), -1);

    kyru_field_put(list(2).slots[newest].name, sizeof list(2).slots[newest].name, "Renamed, Later");
    list(2).majorVersion = 1;
    list(2).minorVersion = 0;
    // The version numbers and the rewrite mark are set to values that a write has to replace, so
    // the checks for 6, 1 and 0 cannot pass by what was there before.
    list(2).rewrite = 1;
    EXPECT_EQ(SIG3GUI_WriteAllEntries(KYRU_CID_RECEIVED, &list(2)), 0);
    EXPECT_EQ(list(2).majorVersion, 6);
    EXPECT_EQ(list(2).minorVersion, 1);
    EXPECT_EQ(list(2).rewrite, 0);
    EXPECT_EQ(read_file(test_path(kFiles[KYRU_CID_RECEIVED])).size(), kWholeFileBytes);
    ASSERT_TRUE(loadFile(KYRU_CID_RECEIVED, &onFile, &why)) << why;
    EXPECT_STREQ(onFile.slots[newest].name, "Renamed, Later");
}

TEST_F(CallLogTest, BadListNumbersChangeNothing)
{
    CidEntry e = makeEntry("1");
    SIG3GUI_addToCidList(0, &e);
    // Compares the whole block byte by byte, so a stray write into some other list is seen as
    // well. The explicit length is needed because the block contains zero bytes.
    std::string before(reinterpret_cast<char *>(block), KYRU_GSCCPVAR_SIZE);
    for (int bad : {4, -1}) {
        EXPECT_EQ(SIG3GUI_clearCidList(bad), -1);
        // The refusals are not uniform: clearing a list, removing and resetBlfStale give -1, while
        // the other calls give 0.
        EXPECT_EQ(SIG3GUI_addToCidList(bad, &e), 0);
        EXPECT_EQ(SIG3GUI_removeFromCidList(bad, nullptr, 0), -1);
        EXPECT_EQ(SIG3GUI_clearCidLineList(bad, 1), 0);
        EXPECT_EQ(SIG3GUI_getCountFromCidList(bad), 0);
        EXPECT_EQ(SIG3GUI_resetBlfStale(bad, 1), -1);
        CidEntry copy;
        EXPECT_EQ(SIG3GUI_getCidFromCidList(bad, &copy, 0), 0);
    }
    EXPECT_EQ(std::string(reinterpret_cast<char *>(block), KYRU_GSCCPVAR_SIZE), before);
}

/* ---- Files ---------------------------------------------------------------------------------- */

TEST_F(CallLogTest, HostileTextAndWideNumbersSurviveARestart)
{
    // The comma separates columns and the newline ends a slot line, so either would break the file
    // if it were written as it is. The comma and the backslash must come back unchanged.
    CidEntry e = makeEntry("5551234", 2, "Smith, John \\ Jr\nX");
    kyru_field_put(e.ccText1, sizeof e.ccText1, "12345678901234567890123456789012"); // 32, full width
    kyru_field_put(e.ccText3, sizeof e.ccText3, "123456789012345678901234567890123456789"); // 39
    kyru_field_put(e.dialled, sizeof e.dialled, "9,5551234");
    e.ccValue1 = 77777;
    e.ccValue2 = 123456789;
    int slot = SIG3GUI_addToCidList(KYRU_CID_RECEIVED, &e);
    CidEntry ended = e;
    ended.duration = 12345; // wider than its column
    // The duration is not set by the add: the copy is matched with the entry already in the list,
    // and the duration is stored there.
    SIG3GUI_updateDurationCidList(KYRU_CID_RECEIVED, &ended);
    CidEntry second = makeEntry("2000", 1, "Next");
    SIG3GUI_addToCidList(KYRU_CID_RECEIVED, &second);

    restartAndRemap();
    // The slot number from before the restart is still right, because loading keeps an entry in
    // the slot its line belongs to.
    const CidEntry &back = list(2).slots[slot];
    EXPECT_STREQ(back.name, "Smith, John \\ JrX"); // the newline is dropped
    EXPECT_STREQ(back.ccText1, "12345678901234567890123456789012");
    EXPECT_STREQ(back.ccText3, "123456789012345678901234567890123456789");
    EXPECT_STREQ(back.dialled, "9,5551234");
    EXPECT_STREQ(back.number, "5551234");
    EXPECT_EQ(back.duration, 12345);
    EXPECT_EQ(back.ccValue1, 77777);
    EXPECT_EQ(back.ccValue2, 123456789);
    EXPECT_EQ(back.line, 2);
    EXPECT_EQ(back.month, 3);
    EXPECT_EQ(back.minute, 9);
    EXPECT_EQ(chainNumbers(list(2)), (std::vector<std::string>{"2000", "5551234"}));
    expectWellFormed(list(2));
}

TEST_F(CallLogTest, MissingFileIsMadeWithAnEmptyList)
{
    for (const char *f : kFiles) {
        std::string text = read_file(test_path(f));
        EXPECT_EQ(text.size(), kWholeFileBytes) << f;
        // Newest is -1 for an empty list and the free chain starts at slot 0. The compared text is
        // the whole 26-byte version line.
        EXPECT_EQ(text.substr(0, 26), "vers:    6,   1,  -1,   0\n");
    }
    expectWellFormed(list(3));
}

/* A valid file of three entries, as text, for the damage cases to change. */
std::string threeEntryFile(GSCCPVarLayout *block)
{
    // Added in this order, c is the newest and the chain reads c, b, a; the damage cases count on
    // that.
    for (const char *n : {"a", "b", "c"}) {
        CidEntry e = makeEntry(n);
        SIG3GUI_addToCidList(KYRU_CID_MISSED, &e);
    }
    (void)block;
    return read_file(test_path(kFiles[0]));
}

std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t eol = text.find('\n', at);
        // The newline stays with its line, so joinLines gives back the same bytes. The text has to
        // end in a newline, as the library's files do; without one, find gives npos and the loop
        // would start again at 0.
        lines.push_back(text.substr(at, eol - at + 1));
        at = eol + 1;
    }
    return lines;
}

std::string joinLines(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines)
        s += l;
    return s;
}

/* The line of slot k with its "next" column (field 16) set to value. */
std::string withNext(const std::string &line, int value)
{
    size_t at = 0;
    // Skipping 15 commas leads to the sixteenth column. Raw commas are counted, so this is meant
    // for entries without commas in their text.
    for (int comma = 0; comma < 15; comma++)
        at = line.find(',', at) + 1;
    size_t end = line.find(',', at);
    char v[8];
    // The width of four keeps the column and the file size as they were: 150 becomes " 150" and -1
    // becomes "  -1".
    snprintf(v, sizeof v, "%4d", value);
    return line.substr(0, at) + v + line.substr(end);
}

TEST_F(CallLogTest, DamagedFilesAreRefusedWithALogLineAndNoHang)
{
    const std::string good = threeEntryFile(block);
    std::vector<std::string> lines = splitLines(good);
    ASSERT_EQ(lines.size(), 100u);
    int newest = list(0).newest;              // "c"
    int middle = list(0).slots[newest].next;  // "b"
    int oldest = list(0).slots[middle].next;  // "a"
    // Works on a copy of the good lines, so the cases do not add up and each file has one kind of
    // damage.
    auto change = [&](std::function<void(std::vector<std::string> &)> f) {
        std::vector<std::string> l = lines;
        f(l);
        return joinLines(l);
    };
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"98 slot lines", change([](auto &l) { l.pop_back(); })},
        {"major version 5", change([](auto &l) { l[0][9] = '5'; })},
        {"newest equals first free", change([](auto &l) { l[0] = "vers:    6,   1,   3,   3\n"; })},
        {"next out of range", change([&](auto &l) { l[1 + middle] = withNext(l[1 + middle], 150); })},
        {"a cycle", change([&](auto &l) { l[1 + oldest] = withNext(l[1 + oldest], newest); })},
        {"a free slot pointing into the used chain",
         change([&](auto &l) { l[1 + 98] = withNext(l[1 + 98], middle); })},
        {"two lines for one slot", change([](auto &l) { l[5] = l[4]; })},
        {"a line too long", change([](auto &l) { l[7] = std::string(600, 'x') + "\n"; })},
        {"no version line", change([](auto &l) { l[0] = "\n"; })},
        {"not a call log", std::string("\x01\x02garbage\n", 10)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(test_path(kFiles[0]), c.text);
        // The capture has to exist before the restart, because the file is read and the complaint
        // logged while the block is being made.
        LogCapture log;
        restartAndRemap();
        EXPECT_TRUE(log.contains("is damaged")) << c.what;
        EXPECT_EQ(list(0).newest, -1);
        EXPECT_EQ(list(0).count, 0);
        expectWellFormed(list(0));
        EXPECT_EQ(read_file(test_path(kFiles[0])).size(), kWholeFileBytes) << "written again, whole";
    }
    // The unchanged text loads the same way, which shows that the refusals above came from the
    // damage and not from how the file was put back.
    write_file(test_path(kFiles[0]), good);
    restartAndRemap();
    EXPECT_EQ(chainNumbers(list(0)), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(CallLogTest, SlotOnNoChainIsFreedOnLoad)
{
    std::vector<std::string> lines = splitLines(threeEntryFile(block));
    int newest = list(0).newest;
    int middle = list(0).slots[newest].next;
    lines[1 + middle] = withNext(lines[1 + middle], -1); // "a" is cut off the chain
    write_file(test_path(kFiles[0]), joinLines(lines));
    LogCapture log;
    restartAndRemap();
    // The line of a still says in use but nothing leads to it. Such a file is not refused as
    // damaged: c and b stay and only the unreachable slot is given back.
    EXPECT_TRUE(log.contains("slots on no chain were freed"));
    EXPECT_EQ(chainNumbers(list(0)), (std::vector<std::string>{"c", "b"}));
    expectWellFormed(list(0));
}

TEST_F(CallLogTest, DamagedListInTheBlockFailsWithoutAHang)
{
    for (const char *n : {"a", "b", "c"}) {
        CidEntry e = makeEntry(n);
        SIG3GUI_addToCidList(KYRU_CID_MISSED, &e);
    }
    // Another process writes a loop into the chain.
    int newest = list(0).newest;
    // Found before the damage is done, because the chain no longer has an end afterwards.
    int oldest = list(0).slots[list(0).slots[newest].next].next;
    list(0).slots[oldest].next = newest;
    list(0).firstFree = 4000;
    struct Counter {
        static int visit(void *c, int, const CidEntry *, int)
        {
            ++*static_cast<int *>(c);
            return 1;
        }
    };
    int visits = 0;
    // There are only three entries, so 99 visits show that the walk is limited by the number of
    // slots and not by reaching -1.
    EXPECT_EQ(SIG3GUI_iterateCidList(Counter::visit, &visits, 0, 0), 99);
    CidEntry e = makeEntry("d");
    SIG3GUI_addToCidList(KYRU_CID_MISSED, &e); // bounded, whatever it takes
    // The results of these calls are left open on a damaged list. The test passes if they return
    // at all, without a loop or a crash.
    SIG3GUI_clearCidLineList(KYRU_CID_MISSED, 1);
    SIG3GUI_resetBlfStale(KYRU_CID_MISSED, 1);
    CidEntry probe = makeEntry("a");
    SIG3GUI_updateDurationCidList(KYRU_CID_MISSED, &probe);
    SUCCEED();
}

/* ---- Iteration and transaction ids ---------------------------------------------------------- */

struct Visit {
    std::vector<std::string> numbers;
    int stopAfter = 1000;
    static int record(void *context, int, const CidEntry *e, int)
    {
        Visit *v = static_cast<Visit *>(context);
        // Tested before the number is stored, so the refused entry is neither recorded nor
        // counted: with stopAfter 2 the third visit returns 0 and the iteration reports 2. The
        // default of 1000 is more than a list can hold.
        if (int(v->numbers.size()) >= v->stopAfter)
            return 0;
        v->numbers.push_back(e->number);
        return 1;
    }
};

TEST_F(CallLogTest, IterationFiltersAndStops)
{
    // Oldest first: x on line 1, y on line 2, x again on line 1 (the same call: one transaction id).
    const std::pair<const char *, int> calls[] = {{"x", 1}, {"y", 2}, {"x", 1}, {"z", 1}};
    for (const auto &c : calls) {
        CidEntry e = makeEntry(c.first, c.second);
        SIG3GUI_addToCidList(KYRU_CID_MISSED, &e);
    }
    const struct {
        int filter;
        int stopAfter;
        std::vector<std::string> visited;
    } rows[] = {
        {0, 1000, {"z", "x", "y", "x"}},
        {1, 1000, {"z", "x", "x"}},
        {2, 1000, {"y"}},
        {KYRU_CID_FILTER_ONE_PER_CALL, 1000, {"z", "x", "y"}},
        {KYRU_CID_FILTER_ONE_PER_CALL | 1, 1000, {"z", "x"}},
        {0x10000000 | 1, 1000, {"z", "x", "x"}}, // a bit the filter does not test
        {0, 2, {"z", "x"}},
    };
    for (const auto &r : rows) {
        Visit v;
        v.stopAfter = r.stopAfter;
        EXPECT_EQ(SIG3GUI_iterateCidList(Visit::record, &v, 0, r.filter), int(r.visited.size())) << r.filter;
        EXPECT_EQ(v.numbers, r.visited) << r.filter;
    }
    EXPECT_EQ(SIG3GUI_iterateCidList(nullptr, nullptr, 0, 0), 0);
}

TEST_F(CallLogTest, RepeatedNumberSharesTheEarlierCallsTransactionId)
{
    CidEntry first = makeEntry("100");
    int a = SIG3GUI_addToCidList(KYRU_CID_PLACED, &first);
    // Set directly in the block so that the later call to 100 has something to take over; a new
    // number starts with presence 0.
    list(1).slots[a].presence = 5;
    list(1).slots[a].blfStale = 1;
    CidEntry other = makeEntry("200");
    int b = SIG3GUI_addToCidList(KYRU_CID_PLACED, &other);
    CidEntry again = makeEntry("100");
    int c = SIG3GUI_addToCidList(KYRU_CID_PLACED, &again);
    // The id is the line in the low four bits with a counter above them: 1 for the first call and
    // 17 for the second. The repeated 100 takes 1 again and uses up no count, so 300 gets counter
    // 2, which is 33.
    EXPECT_EQ(list(1).slots[a].transId, 1 | 0 << 4);
    EXPECT_EQ(list(1).slots[b].transId, 1 | 1 << 4);
    EXPECT_EQ(list(1).slots[c].transId, list(1).slots[a].transId);
    EXPECT_EQ(list(1).slots[c].presence, 5);
    EXPECT_EQ(list(1).slots[c].blfStale, 1);
    CidEntry fresh = makeEntry("300");
    int d = SIG3GUI_addToCidList(KYRU_CID_PLACED, &fresh);
    EXPECT_EQ(list(1).slots[d].transId, 1 | 2 << 4);
    EXPECT_EQ(list(1).slots[d].presence, 0);
    // Loading gives every call of a number the id of its newest call, counters from 0.
    restartAndRemap();
    // The load counts from the newest entry: 300 gets 0, 100 gets 1 and 200 gets 2. The older call
    // to 100 takes the id of the newer, so ids are not stable over a restart.
    EXPECT_EQ(list(1).slots[d].transId, 1 | 0 << 4);
    EXPECT_EQ(list(1).slots[c].transId, 1 | 1 << 4);
    EXPECT_EQ(list(1).slots[a].transId, list(1).slots[c].transId);
    EXPECT_EQ(list(1).slots[b].transId, 1 | 2 << 4);
}

TEST_F(CallLogTest, AddTellsCallControlUnlessStale)
{
    FifoReader skcp("/var/tmp/skcpque");
    CidEntry e = makeEntry("1");
    SIG3GUI_addToCidList(KYRU_CID_RECEIVED, &e);
    std::vector<int32_t> notice = skcp.next();
    ASSERT_EQ(notice.size(), 20u);
    // The list number, 2 for received calls, is in the upper half and 23 in the lower, which makes
    // 131095. The same word is repeated as the third.
    EXPECT_EQ(notice[0], 2 << 16 | 23);
    EXPECT_EQ(notice[2], notice[0]);
    // Intercom calls keep the stale mark they are given (the other lists take it from their call).
    e.blfStale = 1;
    SIG3GUI_addToCidList(KYRU_CID_INTERCOM, &e);
    e.blfStale = 0;
    SIG3GUI_addToCidList(KYRU_CID_INTERCOM, &e);
    EXPECT_EQ(skcp.next()[0], 3 << 16 | 23);
    // Two intercom calls were added but one notice was read. That nothing follows is what proves
    // the stale call was not announced, since both notices would start with the same word.
    EXPECT_TRUE(skcp.next(100).empty());
}

/* ---- Two processes -------------------------------------------------------------------------- */

TEST_F(CallLogTest, CallControlAndGuiAddFromTwoProcesses)
{
    // The child inherits the attached shared memory, so both processes change the same list. It
    // reports by its exit code, and _exit keeps it from running the fixture's cleanup on the
    // parent's block.
    pid_t child = fork();
    if (child == 0) {
        for (int i = 0; i < 60; i++) {
            CidEntry e = makeEntry("child" + std::to_string(i));
            if (SIG3GUI_addToCidList(KYRU_CID_MISSED, &e) < 0)
                _exit(1);
        }
        _exit(0);
    }
    for (int i = 0; i < 60; i++) {
        CidEntry e = makeEntry("parent" + std::to_string(i));
        ASSERT_GE(SIG3GUI_addToCidList(KYRU_CID_MISSED, &e), 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    expectWellFormed(list(0));
    // 120 calls went into 99 slots, so the 21 oldest are gone. A lost update would show as a
    // broken chain or a wrong count.
    EXPECT_EQ(list(0).count, 99);
    std::vector<std::string> numbers = chainNumbers(list(0));
    // Each process's own calls stay in their order.
    for (const char *who : {"child", "parent"}) {
        // How the two processes interleave is not fixed, so only the order within one is checked.
        // Serials must fall from the newest on; 1000 is above the highest, 59.
        int last = 1000;
        for (const std::string &n : numbers)
            if (n.rfind(who, 0) == 0) {
                int k = atoi(n.c_str() + strlen(who));
                EXPECT_LT(k, last);
                last = k;
            }
    }
    CidList fromFile;
    std::string why;
    ASSERT_TRUE(loadFile(0, &fromFile, &why)) << why;
    EXPECT_EQ(chainNumbers(fromFile), numbers);
}

/* ---- A writer killed at random points --------------------------------------------------------- */

TEST_F(CallLogTest, WriterKilledAtRandomPointsLeavesWholeFilesAndEveryCompletedCall)
{
    std::mt19937 random(77);
    int nextSerial = 0;
    for (int round = 0; round < 25; round++) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        int first = nextSerial;
        pid_t child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            for (int i = first;; i++) {
                CidEntry e = makeEntry(std::to_string(i));
                e.duration = 100000 + i; // wide values: lines longer than the nominal 335 bytes
                SIG3GUI_addToCidList(KYRU_CID_PLACED, &e);
                // Reported only after the add has returned, so a serial read from the pipe stands
                // for a finished call. What was written stays readable after the child is killed.
                int32_t done = i;
                if (write(pipeFds[1], &done, sizeof done) != sizeof done)
                    _exit(1);
            }
        }
        // The parent has to give up its own writing end, or the read loop below would never see
        // the end of the pipe and would block.
        close(pipeFds[1]);
        usleep(useconds_t(1000 + random() % 40000));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        // Starts one below this round's first serial, which stands for no call finished in this
        // round.
        int32_t done = first - 1, value;
        while (read(pipeFds[0], &value, sizeof value) == sizeof value)
            done = value;
        close(pipeFds[0]);
        SCOPED_TRACE("round " + std::to_string(round) + ", last completed " + std::to_string(done));

        // The power goes with the writer: what is on the file is all there is.
        restartAndRemap();
        CidList fromFile;
        std::string why;
        ASSERT_TRUE(loadFile(KYRU_CID_PLACED, &fromFile, &why)) << why;
        expectWellFormed(list(1));
        std::vector<std::string> numbers = chainNumbers(list(1));
        ASSERT_EQ(numbers, chainNumbers(fromFile));
        // The newest is the last completed call or the one in flight when the writer died; below
        // it every call is there, newest first, as far back as the list reaches.
        int newest = numbers.empty() ? -1 : atoi(numbers[0].c_str());
        // The extra one is a call that was stored when the kill came before its serial reached the
        // pipe. If the very first call never landed, newest and done are both -1.
        ASSERT_TRUE(newest == done || newest == done + 1) << newest;
        for (size_t k = 0; k < numbers.size(); k++)
            ASSERT_EQ(atoi(numbers[k].c_str()), newest - int(k));
        ASSERT_EQ(numbers.size(), size_t(std::min(99, newest + 1)));
        // Counting on from what was really stored, not from done, avoids giving the same serial
        // twice when the last call landed unreported.
        nextSerial = newest + 1;
        if (numbers.empty())
            continue; // killed before its first call: nothing on top to read
        const CidEntry &top = list(1).slots[list(1).newest];
        EXPECT_EQ(top.duration, 100000 + newest);
    }
}

/* ---- Reboot code and device capabilities ---------------------------------------------------- */

TEST(CallControlServices, RebootCodeFileIsMadeAndRoundTrips)
{
    std::string path = test_path("/etc/sccprebootcode");
    ASSERT_FALSE(file_exists(path));
    // A first argument of 1 reads the code and 0 stores it. Reading without a file gives 0 and
    // creates the file.
    EXPECT_EQ(SIG3_LastError(1, 0), 0);
    EXPECT_TRUE(file_exists(path));
    EXPECT_EQ(SIG3_LastError(0, 0x01020304), 0);
    EXPECT_EQ(SIG3_LastError(1, 0), 0x01020304);
    // The file holds the four bytes of the number with the lowest first, and nothing else.
    EXPECT_EQ(read_file(path), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(SIG3_LastError(0, -5), 0);
    // A read returns the stored value itself, so a negative result is a code and not a failure.
    EXPECT_EQ(SIG3_LastError(1, 0), -5);
}

TEST(CallControlServices, DeviceCapsRequestIsRecognised)
{
    EXPECT_EQ(SIG3GUI_IsGetDeviceCaps("<getDeviceCaps/>"), 1);
    // White space before the tag is skipped and what follows it is ignored, but the tag must match
    // to the letter: a space before the slash is refused.
    EXPECT_EQ(SIG3GUI_IsGetDeviceCaps(" \r\n\t<getDeviceCaps/><x/>"), 1);
    EXPECT_EQ(SIG3GUI_IsGetDeviceCaps("<getDeviceCaps />"), 0);
    EXPECT_EQ(SIG3GUI_IsGetDeviceCaps(""), 0);
    EXPECT_EQ(SIG3GUI_IsGetDeviceCaps(nullptr), 0);
}

std::string capsWith(const char *language, const char *charset)
{
    // Builds the complete expected answer, so a change to any part of the response shows up. The
    // language and charset are inserted as given; a caller passes them already escaped.
    return std::string("<getDeviceCapsResponse><physical><modelNumber>") + KYRU_MODEL_NAME +
           "</modelNumber><display width=\"176\" height=\"220\" bitDepth=\"16\" isColor=\"true\"/></physical>"
           "<services sdkVersion=\"4.1.3\"><browser><accept>x-VarnuIPPhone/*,text/*,image/png,*/*</accept>"
           "<acceptLanguage>" +
           language + "</acceptLanguage><acceptCharset>utf-8," + charset +
           ";q=0.8</acceptCharset></browser></services></getDeviceCapsResponse>";
}

TEST(CallControlServices, DeviceCapsWithoutSettingsFallBack)
{
    char buffer[600];
    int n = SIG3GUI_GetDeviceCaps(buffer);
    EXPECT_EQ(std::string(buffer), capsWith("en", "iso-8859-1"));
    EXPECT_EQ(n, int(strlen(buffer)));
    // The answer with its terminating null has to fit in 512 bytes; the 600-byte buffer leaves
    // room to see it grow too long.
    EXPECT_LT(strlen(buffer), 512u);
}

TEST(CallControlServices, DeviceCapsCarryTheLanguageEscaped)
{
    // The settings service has to run before initCfg connects to it, and cleanup comes before the
    // service is stopped.
    ASSERT_EQ(cfgmgr_sim_start(), 0);
    ASSERT_EQ(initCfg(), 1);
    UISettings ui;
    // The current settings are read first, so that writing the structure back changes only the two
    // fields set below.
    ASSERT_EQ(getUISettings(&ui), 1);
    kyru_field_put(ui.langCode, sizeof ui.langCode, "fr");
    kyru_field_put(ui.userLocaleCharset, sizeof ui.userLocaleCharset, "x\"><a&b");
    setUISettings(&ui);
    char buffer[600];
    SIG3GUI_GetDeviceCaps(buffer);
    // Traced by character: the quote, the greater-than sign, the less-than sign and the ampersand
    // become entities, while x, a and b stay. Unescaped, the charset would break out of its
    // element.
    EXPECT_EQ(std::string(buffer), capsWith("fr", "x&quot;&gt;&lt;a&amp;b"));
    cleanup();
    cfgmgr_sim_stop();
}

} // namespace
