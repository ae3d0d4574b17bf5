/*
 * Call logs: the four call lists inside the call-control block, the operations call control and
 * the call-log screens make on them, and the mirror of each list in its file in /etc.
 *
 * Every operation holds the block's semaphore from start to end, the file write included, so that
 * no process ever sees a list and its file disagree halfway through a change. The lists are written
 * by other processes too, so every slot number taken from the block is checked before it is used
 * and every walk along a chain stops after 99 steps: a damaged list costs a failed operation, never a
 * read past the block or a lock held for ever.
 */
#include "kyru/calllog.h"
#include "kyru/callctl.h"
#include "kyru/fifo.h"
#include "lib/state/callctl_layout.h"
#include "lib/state/calllog_private.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const kFileNames[KYRU_CID_LISTS] = {"missedcalls.log", "placedcalls.log", "recvedcalls.log",
                                                "intcomcalls.log"};

/* Per-process state. It is only touched while the block's semaphore is held, which keeps this
 * process's threads apart as well as other processes. */
struct CallLogModule {
    std::string paths[KYRU_CID_LISTS];
    int transCounter[KYRU_CID_LISTS] = {};
};
CallLogModule calllog;

bool validList(int list) { return list >= 0 && list < KYRU_CID_LISTS; }
bool validSlot(int slot) { return SIG3GUI_isValidCidIndex(slot) != 0; }

const std::string &listPath(int list)
{
    std::string &p = calllog.paths[list];
    if (p.empty())
        p = std::string("/etc/") + kFileNames[list];
    return p;
}

int writeList(int list, CidList *record) { return cid_write_file(listPath(list), record); }

void recount(CidList *record) { record->count = uint8_t(cid_chain_length(*record)); }

/* The slot a caller names: KYRU_CID_NEWEST stands for the newest entry of a list that is not empty. */
int resolveSlot(const CidList &record, int slot)
{
    if (slot == KYRU_CID_NEWEST && record.count != 0)
        return record.newest;
    return slot;
}

void makeEmpty(CidList *record)
{
    memset(record, 0, sizeof *record);
    record->majorVersion = 1;
    record->minorVersion = 1;
    record->newest = -1;
    record->firstFree = 0;
    record->highest = KYRU_CID_SLOTS - 1;
    record->count = 0;
    for (int k = 0; k < KYRU_CID_SLOTS; k++) {
        CidEntry &e = record->slots[k];
        e.line = -1;
        e.ownSlot = k;
        e.next = k + 1 < KYRU_CID_SLOTS ? k + 1 : -1;
        e.ccValue1 = -1;
        e.ccValue2 = -1;
    }
}

/* The slot before `slot` on the used chain (-1 when it is the newest); -2 when it is not on it. */
int predecessorOf(const CidList &record, int slot)
{
    int previous = -1;
    int at = record.newest;
    for (int steps = 0; validSlot(at) && steps < KYRU_CID_SLOTS; steps++) {
        if (at == slot)
            return previous;
        previous = at;
        at = record.slots[at].next;
    }
    return -2;
}

/* Unlinks the oldest entry without writing the file; the oldest slot, or -1 for an empty list. */
int unlinkOldest(CidList *record)
{
    int previous = -1;
    int at = record->newest;
    if (!validSlot(at))
        return -1;
    for (int steps = 1; steps < KYRU_CID_SLOTS; steps++) {
        int next = record->slots[at].next;
        if (!validSlot(next))
            break;
        previous = at;
        at = next;
    }
    if (previous >= 0)
        record->slots[previous].next = -1;
    else
        record->newest = -1; // the only entry: linking it again as the newest must not close a loop
    return at;
}

/* A slot for a new entry: the first free one, else the oldest entry's. */
int takeSlot(CidList *record)
{
    int slot = record->firstFree;
    if (validSlot(slot) && !record->slots[slot].inUse) {
        int next = record->slots[slot].next;
        record->firstFree = validSlot(next) ? next : -1;
        return slot;
    }
    record->firstFree = -1; // a damaged free chain is given up rather than followed
    return unlinkOldest(record);
}

int addEntry(int list, CidList *record, const CidEntry *entry)
{
    int slot = takeSlot(record);
    if (!validSlot(slot))
        return -1;
    CidEntry &e = record->slots[slot];
    e = *entry;
    e.inUse = 1;
    e.ownSlot = slot;
    if (list < KYRU_CID_INTERCOM)
        SIG3GUI_GetTransId(list, record, slot);
    e.next = record->newest;
    record->newest = slot;
    recount(record);
    record->rewrite = 0;
    return slot;
}

void freeSlot(CidList *record, int slot)
{
    CidEntry &e = record->slots[slot];
    memset(&e, 0, sizeof e);
    e.inUse = 0;
    e.ownSlot = slot;
    e.next = record->firstFree;
    record->firstFree = slot;
}

/* Removes the entry at `slot` (whose predecessor on the chain is `previous`, -1 for none): an older
 * entry moves into its slot and the older slot is freed, or the oldest is unlinked. The freed slot,
 * or -1 when the chain is damaged there. */
int removeEntry(CidList *record, int slot, int previous)
{
    CidEntry &e = record->slots[slot];
    int freed;
    if (e.next != -1) {
        int older = e.next;
        if (!validSlot(older) || !record->slots[older].inUse)
            return -1;
        int olderNext = record->slots[older].next;
        e = record->slots[older];
        e.ownSlot = slot;
        e.next = olderNext;
        freed = older;
    } else {
        if (previous >= 0)
            record->slots[previous].next = -1;
        else
            record->newest = -1;
        freed = slot;
    }
    freeSlot(record, freed);
    recount(record);
    record->rewrite = 0;
    return freed;
}

void loadList(int list, CidList *record, const std::string &path)
{
    memset(record, 0, sizeof *record);
    record->highest = KYRU_CID_SLOTS - 1;
    record->majorVersion = KYRU_CID_MAJOR;
    record->minorVersion = KYRU_CID_MINOR;
    std::string real = kyru_path(path.c_str());
    KyruFd fd(open(real.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) {
        makeEmpty(record);
        writeList(list, record);
        return;
    }
    // A whole file is 33,191 bytes; anything far larger is not one of ours and is not read whole.
    std::vector<char> text(256 * 1024);
    size_t have = 0;
    for (;;) {
        ssize_t n = kyru_read_retry(fd.fd, text.data() + have, text.size() - have);
        if (n <= 0 || (have += size_t(n)) == text.size())
            break;
    }
    std::string why;
    int orphans = 0;
    CidList loaded;
    if (!cid_parse_file(text.data(), have, &loaded, &why) || !cid_check_links(&loaded, &orphans, &why)) {
        kyru_syslog(LOG_WARNING, "CID: call log %s is damaged (%s); it starts empty\n", path.c_str(), why.c_str());
        makeEmpty(record);
        writeList(list, record);
        return;
    }
    *record = loaded;
    record->highest = KYRU_CID_SLOTS - 1;
    record->rewrite = 0;
    recount(record);
    if (orphans) {
        kyru_syslog(LOG_WARNING, "CID: call log %s: %d slots on no chain were freed\n", path.c_str(), orphans);
        writeList(list, record);
    } else if (record->minorVersion != KYRU_CID_MINOR) {
        writeList(list, record);
    }
}

void postListChanged(int list)
{
    int32_t payload[KYRU_SKCP_EVENT_WORDS] = {};
    int id = list << 16 | KYRU_SKCP_CALL_LIST;
    payload[0] = id;
    fifoNameSend("/var/tmp/skcpque", id, KYRU_SKCP_EVENT_WORDS, payload, 0);
}

bool sameText(const char *a, const char *b, size_t n) { return strncmp(a, b, n) == 0; }

bool sameCall(const CidEntry &a, const CidEntry &b)
{
    return a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           sameText(a.number, b.number, sizeof a.number) &&
           sameText(reinterpret_cast<const char *>(a.ccData) + KYRU_CID_CALL_TEXT_OFFSET,
                    reinterpret_cast<const char *>(b.ccData) + KYRU_CID_CALL_TEXT_OFFSET, KYRU_CID_CALL_TEXT_BYTES) &&
           sameText(a.ccText4, b.ccText4, sizeof a.ccText4);
}

} // namespace

/* ---- Loading ------------------------------------------------------------------------------- */

void SIG3GUI_InitCallLogs(const char *directory)
{
    std::string dir = directory ? directory : "";
    for (int list = 0; list < KYRU_CID_LISTS; list++) {
        HeldGSCCPVar held;
        if (!held.ok())
            return;
        calllog.paths[list] = dir + kFileNames[list];
        calllog.transCounter[list] = 0;
        loadList(list, &held.block->lists[list], calllog.paths[list]);
        if (list < KYRU_CID_INTERCOM)
            SIG3GUI_InitTransId(&held.block->lists[list], list);
    }
}

void SIG3GUI_InitCallList(int list, const char *path)
{
    if (!validList(list))
        return;
    HeldGSCCPVar held;
    if (!held.ok())
        return;
    if (path)
        calllog.paths[list] = path;
    loadList(list, &held.block->lists[list], listPath(list));
}

void SIG3GUI_InitCallListV1(int list, const char *path)
{
    if (!validList(list))
        return;
    HeldGSCCPVar held;
    if (!held.ok())
        return;
    makeEmpty(&held.block->lists[list]);
    if (path) {
        calllog.paths[list] = path;
        writeList(list, &held.block->lists[list]);
    }
}

/* ---- Changes ------------------------------------------------------------------------------- */

int SIG3GUI_addToCidList(int list, const CidEntry *entry)
{
    if (!validList(list) || !entry)
        return 0;
    int slot;
    int stale;
    {
        HeldGSCCPVar held;
        if (!held.ok())
            return 0;
        CidList *record = &held.block->lists[list];
        slot = addEntry(list, record, entry);
        if (slot < 0) {
            kyru_syslog(LOG_ERR, "CID::Add to Cid failed\n");
            return -1;
        }
        writeList(list, record);
        stale = record->slots[slot].blfStale;
    }
    // Told after the block is given back: call control reads its FIFO and then takes the block.
    if (stale == 0)
        postListChanged(list);
    return slot;
}

int SIG3GUI_replaceLastInCidList(int list, const CidEntry *entry, int)
{
    if (!validList(list))
        return -1;
    if (!entry) {
        kyru_syslog(LOG_ERR, "CID::replaceLast null new id\n");
        return -1;
    }
    HeldGSCCPVar held;
    if (!held.ok())
        return -1;
    CidList *record = &held.block->lists[list];
    int slot = record->newest;
    if (!validSlot(slot)) {
        slot = addEntry(list, record, entry);
    } else {
        CidEntry &e = record->slots[slot];
        int next = e.next;
        e = *entry;
        e.next = next;
        e.inUse = 1;
        e.ownSlot = slot;
        record->rewrite = 0;
    }
    if (slot >= 0)
        writeList(list, record);
    return slot;
}

int SIG3GUI_updateDurationCidList(int list, const CidEntry *entry)
{
    if (!validList(list) || !entry)
        return 0;
    HeldGSCCPVar held;
    if (!held.ok())
        return 0;
    CidList *record = &held.block->lists[list];
    int at = record->newest;
    for (int steps = 0; validSlot(at) && steps < KYRU_CID_SLOTS; steps++) {
        CidEntry &e = record->slots[at];
        if (sameCall(e, *entry)) {
            e.duration = entry->duration;
            record->rewrite = 0;
            // The duration is kept in the file too, or it is gone after the next restart.
            writeList(list, record);
            break;
        }
        at = e.next;
    }
    return 0;
}

int SIG3GUI_removeFromCidList(int list, CidEntry *copy, int slot)
{
    if (!validList(list))
        return -1;
    HeldGSCCPVar held;
    if (!held.ok())
        return 0;
    if (copy)
        memset(copy, 0, sizeof *copy);
    CidList *record = &held.block->lists[list];
    slot = resolveSlot(*record, slot);
    if (!validSlot(slot)) {
        kyru_syslog(LOG_ERR, "CID::remove -- no entry\n");
        return -1;
    }
    if (!record->slots[slot].inUse) {
        kyru_syslog(LOG_ERR, "CID:: releasing an none active cid\n");
        return -1;
    }
    if (copy)
        *copy = record->slots[slot];
    int freed = SIG3GUI_removeCidEntry(list, record, slot);
    if (freed < 0) {
        kyru_syslog(LOG_ERR, "CID:: can't remove cid entry,index %d\n", slot);
        return -1;
    }
    return freed;
}

int SIG3GUI_clearCidLineList(int list, int line)
{
    if (!validList(list))
        return 0;
    if (line == 0)
        return SIG3GUI_clearCidList(list) == 0 ? 1 : 0;
    HeldGSCCPVar held;
    if (!held.ok())
        return 0;
    CidList *record = &held.block->lists[list];
    int previous = -1;
    int at = record->newest;
    // Each step removes one entry or moves one along: never more than twice the slots.
    for (int steps = 0; validSlot(at) && steps < 2 * KYRU_CID_SLOTS; steps++) {
        if (record->slots[at].line != line) {
            previous = at;
            at = record->slots[at].next;
            continue;
        }
        int freed = removeEntry(record, at, previous);
        if (freed < 0 || freed == at)
            break; // the oldest went, or the chain is damaged here
    }
    writeList(list, record);
    return 1;
}

int SIG3GUI_clearCidList(int list)
{
    if (!validList(list))
        return -1;
    HeldGSCCPVar held;
    if (!held.ok())
        return -1;
    CidList *record = &held.block->lists[list];
    makeEmpty(record);
    calllog.transCounter[list] = 0;
    SIG3GUI_RewriteCallList(list, record);
    return 0;
}

int SIG3GUI_resetBlfStale(int list, int value)
{
    if (!validList(list))
        return -1;
    HeldGSCCPVar held;
    if (!held.ok())
        return -1;
    CidList *record = &held.block->lists[list];
    int at = record->newest;
    for (int steps = 0; validSlot(at) && steps < KYRU_CID_SLOTS; steps++) {
        record->slots[at].blfStale = value;
        at = record->slots[at].next;
    }
    return 0;
}

void SIG3GUI_updateCidListToFlash(void)
{
    HeldGSCCPVar held;
    if (!held.ok())
        return;
    for (int list = 0; list < KYRU_CID_LISTS; list++)
        if (held.block->lists[list].rewrite != 0)
            writeList(list, &held.block->lists[list]);
}

/* ---- Reading ------------------------------------------------------------------------------- */

int SIG3GUI_getCidFromCidList(int list, CidEntry *copy, int slot)
{
    if (!validList(list)) {
        kyru_syslog(LOG_ERR, "CID::Invalid CLOG_ID %d\n", list);
        return 0;
    }
    if (!copy)
        return 0;
    memset(copy, 0, sizeof *copy);
    HeldGSCCPVar held;
    if (!held.ok())
        return 0;
    const CidList &record = held.block->lists[list];
    slot = resolveSlot(record, slot);
    if (!validSlot(slot))
        return 0;
    *copy = record.slots[slot];
    return 1;
}

int SIG3GUI_getCountFromCidList(int list)
{
    if (!validList(list))
        return 0;
    HeldGSCCPVar held;
    return held.ok() ? held.block->lists[list].count : 0;
}

int SIG3GUI_iterateCidList(CidVisitor visitor, void *context, int list, int filter)
{
    if (!validList(list) || !visitor)
        return 0;
    HeldGSCCPVar held;
    if (!held.ok())
        return 0;
    const CidList &record = held.block->lists[list];
    int line = filter & KYRU_CID_FILTER_LINE_MASK;
    bool onePerCall = (filter & KYRU_CID_FILTER_ONE_PER_CALL) != 0;
    int32_t newerIds[KYRU_CID_SLOTS];
    int newerCount = 0;
    int accepted = 0;
    int at = record.newest;
    for (int steps = 0; validSlot(at) && steps < KYRU_CID_SLOTS; steps++) {
        const CidEntry &e = record.slots[at];
        int next = e.next;
        bool repeat = false;
        if (onePerCall)
            for (int i = 0; i < newerCount && !repeat; i++)
                repeat = newerIds[i] == e.transId;
        newerIds[newerCount++] = e.transId;
        if ((line == 0 || e.line == line) && !repeat) {
            if (!visitor(context, list, &e, at))
                break;
            accepted++;
        }
        at = next;
    }
    return accepted;
}

/* ---- Steps on a held list ------------------------------------------------------------------ */

int SIG3GUI_addCidEntry(int list, CidList *listRecord, const CidEntry *entry)
{
    if (!validList(list) || !listRecord || !entry)
        return -1;
    return addEntry(list, listRecord, entry);
}

int SIG3GUI_getFreeCidIndex(int list, CidList *listRecord)
{
    if (!validList(list) || !listRecord)
        return -1;
    return takeSlot(listRecord);
}

int SIG3GUI_getCidLastEntry(int list, CidList *listRecord)
{
    if (!validList(list) || !listRecord)
        return -1;
    int oldest = unlinkOldest(listRecord);
    if (oldest >= 0)
        writeList(list, listRecord);
    return oldest;
}

void SIG3GUI_GetTransId(int list, CidList *listRecord, int slot)
{
    if (!validList(list) || !listRecord || !validSlot(slot))
        return;
    CidEntry &e = listRecord->slots[slot];
    int at = listRecord->newest;
    for (int steps = 0; validSlot(at) && steps < KYRU_CID_SLOTS; steps++) {
        const CidEntry &other = listRecord->slots[at];
        if (sameText(other.number, e.number, sizeof e.number)) {
            if (at == slot)
                break; // it is the newest call from its number: a call of its own
            e.presence = other.presence;
            e.transId = other.transId;
            e.blfStale = other.blfStale;
            return;
        }
        at = other.next;
    }
    e.presence = 0;
    e.blfStale = 0;
    e.transId = list | calllog.transCounter[list] << 4;
    calllog.transCounter[list]++;
}

void SIG3GUI_InitTransId(CidList *listRecord, int list)
{
    if (!validList(list) || !listRecord)
        return;
    int at = listRecord->newest;
    for (int steps = 0; validSlot(at) && steps < KYRU_CID_SLOTS; steps++) {
        SIG3GUI_GetTransId(list, listRecord, at);
        at = listRecord->slots[at].next;
    }
}

int SIG3GUI_removeCidEntry(int list, CidList *listRecord, int slot)
{
    if (!validList(list) || !listRecord || !validSlot(slot) || !listRecord->slots[slot].inUse)
        return -1;
    int previous = predecessorOf(*listRecord, slot);
    int freed = previous == -2 ? -1 : removeEntry(listRecord, slot, previous);
    if (freed >= 0)
        writeList(list, listRecord);
    return freed;
}

int SIG3GUI_RewriteCallList(int list, CidList *listRecord) { return SIG3GUI_WriteAllEntries(list, listRecord); }

int SIG3GUI_WriteAllEntries(int list, CidList *listRecord)
{
    if (!validList(list) || !listRecord)
        return -1;
    return writeList(list, listRecord);
}

int SIG3GUI_UpdateCallEntry(int list, CidList *listRecord, int slot, int, const CidEntry *entry)
{
    if (!validList(list) || !listRecord)
        return -1;
    if (entry && validSlot(slot) && entry != &listRecord->slots[slot])
        listRecord->slots[slot] = *entry;
    // The whole file is written: one line cannot be replaced in place when its length changed.
    return writeList(list, listRecord);
}

int SIG3GUI_majorVersionDiff(int major) { return major != KYRU_CID_MAJOR; }
int SIG3GUI_minorVersionDiff(int major, int minor) { return major != KYRU_CID_MAJOR || minor != KYRU_CID_MINOR; }
int SIG3GUI_isValidCidIndex(int slot) { return unsigned(slot) < unsigned(KYRU_CID_SLOTS); }
