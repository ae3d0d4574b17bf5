/*
 * The directory's record file "/etc/perdir_list.rec" and the task "PerDirSyncData" that keeps it:
 * a version line and one fixed-width text line per contact slot. After start-up the task loads the
 * file into the block in short bursts; afterwards it writes each contact marked for writing, one
 * per tick and never while a call is up. `perdir_flush_to_flash` writes everything still pending.
 *
 * The file must survive a power cut at any moment, so it is never changed in place: every write
 * patches a copy of the file as it stands and replaces it whole (new file, fsync, rename, fsync of
 * the folder). A contact's write mark is cleared only once its line is on flash. Whoever reads or
 * writes the file holds the block's semaphore, so the copy patched is always the current file.
 *
 * The file is outside input: another program or a damaged flash may have left anything there.
 * The loader reads it from a bounded snapshot, refuses lines that are too long or cut short (with
 * a log line) and hands every field to bounded parsers.
 */
#include "kyru/callctl.h"
#include "kyru/directory.h"
#include "kyru/task.h"
#include "lib/directory/record_file_private.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

static int formatRecord(char *buffer, int size, PerdirContact *record);

namespace {

constexpr const char *kRecordFilePath = "/etc/perdir_list.rec";
constexpr int kCallIdle = 2;

/* The process's side of the file: its one open handle, the line buffer and the load position.
 * Threads of one process also take `lock` inside the block's semaphore. */
struct RecordFileModule {
    std::mutex lock;
    PerdirRecordFile *open = nullptr;
    char lineBuffer[kRecordLineBufferSize];
    int fileLine = 0;
};
RecordFileModule recfile;

/* ---- The file on disk ---- */

/* Reads at most the read limit of the file; false when it cannot be read. */
bool readBounded(const std::string &path, std::string *out)
{
    out->clear();
    KyruFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok())
        return false;
    char chunk[8192];
    for (;;) {
        ssize_t n = kyru_read_retry(fd.fd, chunk, sizeof chunk);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        size_t room = kRecordFileReadLimit - out->size();
        if (size_t(n) > room) {
            out->append(chunk, room);
            kyru_syslog(LOG_WARNING, "perdir: %s is larger than %zu bytes; the rest is ignored", path.c_str(),
                        kRecordFileReadLimit);
            return true;
        }
        out->append(chunk, size_t(n));
    }
}

std::string formatVersion()
{
    char version[16];
    snprintf(version, sizeof version, "v%4d,%4d\n", kRecordVersionMajor, kRecordVersionMinor);
    return std::string(version, kRecordVersionLength);
}

std::string formatLine(const PerdirContact &record)
{
    char buffer[kRecordLineBufferSize];
    PerdirContact copy = record;
    int n = formatRecord(buffer, int(sizeof buffer), &copy);
    return std::string(buffer, size_t(n));
}

/* The line a slot without a contact gets when a later slot is written first. */
const std::string &emptyLine()
{
    static const std::string line = formatLine(PerdirContact{});
    return line;
}

/* Starts patching: the file as it stands now, cut to whole lines, or nothing after "wt+". */
void beginPatch(PerdirRecordFile *file)
{
    if (file->patching)
        return;
    file->patching = true;
    file->work.clear();
    if (file->truncate || !readBounded(file->path, &file->work))
        file->work.clear();
    if (file->work.size() < kRecordVersionLength) {
        file->work.clear();
        return;
    }
    size_t lines = (file->work.size() - kRecordVersionLength) % kRecordLineLength;
    if (lines != 0) {
        kyru_syslog(LOG_WARNING, "perdir: %s ends in a partial line of %zu bytes; it is dropped",
                    file->path.c_str(), lines);
        file->work.resize(file->work.size() - lines);
    }
}

void patchAt(PerdirRecordFile *file, size_t offset, const std::string &bytes)
{
    beginPatch(file);
    std::string &w = file->work;
    if (offset > 0 && w.size() < kRecordVersionLength)
        w = formatVersion();
    while (w.size() < offset)
        w += emptyLine();
    w.replace(offset, bytes.size() < w.size() - offset ? bytes.size() : w.size() - offset, bytes);
}

/* ---- Reading lines from the snapshot ---- */

enum LineResult { kLineEnd = 0, kLineOk = 1, kLineRefused = -1 };

void loadSnapshot(PerdirRecordFile *file)
{
    if (file->readAt == 0 && file->snapshot.empty() && !file->truncate)
        readBounded(file->path, &file->snapshot);
}

/* The next line with its newline into buffer (terminated). A line that does not fit or has no
 * newline is consumed whole and refused, so line numbers stay those of the file. */
LineResult readLine(PerdirRecordFile *file, char *buffer, int size)
{
    if (size < 2)
        return kLineEnd;
    loadSnapshot(file);
    const std::string &s = file->snapshot;
    if (file->readAt >= s.size())
        return kLineEnd;
    size_t newline = s.find('\n', file->readAt);
    size_t end = newline == std::string::npos ? s.size() : newline + 1;
    size_t length = end - file->readAt;
    size_t from = file->readAt;
    file->readAt = end;
    if (newline == std::string::npos) {
        kyru_syslog(LOG_WARNING, "perdir: %s ends in a line cut short (%zu bytes); it is skipped",
                    file->path.c_str(), length);
        return kLineRefused;
    }
    if (length > size_t(size - 1)) {
        kyru_syslog(LOG_WARNING, "perdir: %s has a line of %zu bytes at byte %zu; it is skipped", file->path.c_str(),
                    length, from);
        return kLineRefused;
    }
    memcpy(buffer, s.data() + from, length);
    buffer[length] = '\0';
    return kLineOk;
}

/* ---- The open handle ---- */

void closeOpenFile()
{
    delete recfile.open;
    recfile.open = nullptr;
}

PerdirRecordFile *openFileFallingBack(PerdirBlock *block)
{
    PerdirRecordFile *f = recfile.open;
    if (!f)
        f = gDir_openRecordFile(block->rewriteFile ? "wt+" : "rt+");
    if (!f) {
        f = gDir_openRecordFile("wt+");
        if (f)
            block->rewriteFile = 1;
    }
    return f;
}

bool callIsUp() { return getCurrentCallState() != kCallIdle; }

/* ---- Ticks by state ---- */

void checkFile(PerdirBlock *block, int *sleep)
{
    block->rewriteFile = 1;
    block->syncState = PERDIR_SYNC_IDLE;
    PerdirRecordFile *f = gDir_openRecordFile("rt+");
    if (f) {
        int major = 0, minor = 0;
        if (readLine(f, recfile.lineBuffer, kRecordLineBufferSize) != kLineOk ||
            !gDir_parseVersion(recfile.lineBuffer, &major, &minor)) {
            kyru_syslog(LOG_WARNING, "perdir: %s has no version line; it will be written anew", f->path.c_str());
            closeOpenFile();
        } else {
            block->rewriteFile = (major == kRecordVersionMajor && minor == kRecordVersionMinor) ? 0 : 1;
            if (major == kRecordVersionMajor) {
                block->syncState = PERDIR_SYNC_LOAD;
                *sleep = kSyncSleepLoad;
                recfile.fileLine = 0;
            } else {
                kyru_syslog(LOG_WARNING, "perdir: %s has version %d.%d; it is not loaded", f->path.c_str(), major,
                            minor);
                closeOpenFile();
            }
        }
    }
    /* Speed dial 1 is the voice mail's and never a contact's. */
    spddial_new_entry(block, 1, 0, 0, 0);
}

/* Line positions of a damaged file no longer tell slots apart: it is written anew from the block,
 * with everything loaded so far and everything still to come. */
void rebuildFromBlock(PerdirBlock *block, PerdirRecordFile *f)
{
    kyru_syslog(LOG_WARNING, "perdir: %s is damaged at line %d; it will be written anew", f->path.c_str(),
                recfile.fileLine);
    block->rewriteFile = 1;
    for (int slot = 0; slot < kPerdirSlots; slot++)
        if (block->contacts[slot].itemId != 0)
            perdir_mark_for_flash_write(block, slot);
}

void loadSome(PerdirBlock *block, int *sleep)
{
    block->syncState = PERDIR_SYNC_IDLE;
    PerdirRecordFile *f = recfile.open;
    if (!f)
        return;
    for (int lines = 0;;) {
        PerdirContact record;
        if (!gDir_readPerdirRec(f, recfile.lineBuffer, kRecordLineBufferSize, &record)) {
            closeOpenFile();
            return;
        }
        if (recfile.fileLine >= kPerdirSlots) {
            kyru_syslog(LOG_WARNING, "perdir: %s has more lines than slots; the rest is ignored", f->path.c_str());
            closeOpenFile();
            return;
        }
        int line = recfile.fileLine++;
        if (f->damaged && !block->rewriteFile)
            rebuildFromBlock(block, f);
        if (record.itemId != 0 && !(record.flags & PERDIR_FLAG_DELETED))
            gDir_loadPerdirRec(block, &record, line, block->rewriteFile);
        if (++lines >= kSyncLinesPerTick) {
            block->syncState = PERDIR_SYNC_LOAD;
            *sleep = kSyncSleepLoad;
            return;
        }
        if (callIsUp()) {
            block->syncState = PERDIR_SYNC_LOAD;
            *sleep = kSyncSleepIdle;
            return;
        }
    }
}

void startWriting(PerdirBlock *block, int *sleep)
{
    if (block->dirtyCount == 0)
        return;
    if (!openFileFallingBack(block))
        return;
    block->syncState = PERDIR_SYNC_WRITE;
    *sleep = kSyncSleepWrite;
}

void writeOne(PerdirBlock *block, int *sleep)
{
    PerdirRecordFile *f = recfile.open;
    if (!f) {
        block->syncState = PERDIR_SYNC_IDLE;
        return;
    }
    if (callIsUp())
        return;
    if (block->writeCursor >= kPerdirSlots)
        block->writeCursor = 0;
    /* A file being written anew holds only what was written since: every pending contact goes in
     * the same replacement, so that no moment leaves contacts off the file. */
    int count = block->rewriteFile ? -1 : 1;
    int next = gDir_write_to_flash(block, f, recfile.lineBuffer, block->writeCursor, count);
    block->writeCursor = uint16_t(next < kPerdirSlots ? next : kPerdirSlots);
    if (next >= kPerdirSlots || block->dirtyCount == 0) {
        closeOpenFile();
        block->syncState = PERDIR_SYNC_IDLE;
        return;
    }
    *sleep = kSyncSleepWrite;
}

bool loading(const PerdirBlock *block)
{
    return block->syncState == PERDIR_SYNC_CHECK || block->syncState == PERDIR_SYNC_LOAD;
}

template <size_t N> const char *parseText(const char *at, char (&field)[N])
{
    return gDir_getNextStr(at, field, int(N) - 1);
}

template <size_t N> char *formatText(char *at, char *end, const char (&field)[N])
{
    char text[N];
    std::string_view v = fieldText(field);
    memcpy(text, v.data(), v.size());
    text[v.size()] = '\0';
    return gDir_formatStr(at, end, text, int(N) - 1);
}

} // namespace

/* One line of a record, newline included; its length. */
static int formatRecord(char *buffer, int size, PerdirContact *r)
{
    if (r->flags & PERDIR_FLAG_DELETED)
        r->itemId = 0;
    char *at = buffer, *end = buffer + size;
    at = formatText(at, end, r->firstName);
    at = formatText(at, end, r->lastName);
    at = formatText(at, end, r->nickname);
    at = formatText(at, end, r->jobTitle);
    at = formatText(at, end, r->company);
    at = formatText(at, end, r->street);
    at = formatText(at, end, r->city);
    at = formatText(at, end, r->region);
    at = formatText(at, end, r->postalCode);
    at = formatText(at, end, r->country);
    at = formatText(at, end, r->email);
    at = gDir_formatInt(at, end, r->itemId);
    at = gDir_formatInt(at, end, r->link);
    at = gDir_formatInt(at, end, r->flags);
    at = gDir_formatInt(at, end, r->defaultPhone);
    at = gDir_formatInt(at, end, r->modifiedTime);
    at = gDir_formatInt(at, end, r->reserved);
    for (int p = 0; p < PERDIR_PHONE_SLOTS; p++) {
        at = formatText(at, end, r->phone[p]);
        at = gDir_formatInt(at, end, r->speedDial[p]);
    }
    at = formatText(at, end, r->im);
    at = formatText(at, end, r->uuid);
    if (at > buffer && at[-1] == ',')
        at[-1] = '\n';
    return int(at - buffer);
}

/* ---- Formatting and parsing ---- */

char *gDir_formatStr(char *at, char *end, const char *text, int maximum)
{
    if (end - at < 3)
        return at;
    char escaped[2 * 128 + 4];
    int n = 0;
    for (int i = 0; text[i] != '\0' && i < 2 * maximum && n < int(sizeof escaped) - 4; i++) {
        if (text[i] == ',' || text[i] == '/')
            escaped[n++] = '/';
        escaped[n++] = text[i];
    }
    escaped[n++] = ',';
    escaped[n] = '\0';
    int written = snprintf(at, size_t(end - at), "%*s", 2 * maximum + 10, escaped);
    if (written < 0)
        return at;
    return written < end - at ? at + written : end - 1;
}

char *gDir_formatInt(char *at, char *end, int value)
{
    if (end - at < 3)
        return at;
    /* A value of eleven characters would shift every later slot of the file. */
    constexpr int kNarrowest = -999999999;
    if (value < kNarrowest)
        value = kNarrowest;
    char format[8] = {'%', '1', '0', 'd', ',', '\0'};
    int written = snprintf(at, size_t(end - at), format, value);
    if (written < 0)
        return at;
    return written < end - at ? at + written : end - 1;
}

static const char *skipBlanks(const char *text)
{
    while (*text == ' ' || *text == '\t')
        text++;
    return text;
}

/* After the field's value: past its ',', or at the line's end. */
static const char *skipToNextField(const char *text)
{
    while (*text != '\0' && *text != '\n' && *text != ',') {
        if (*text == '/' && text[1] != '\0' && text[1] != '\n')
            text++;
        text++;
    }
    return *text == ',' ? text + 1 : text;
}

const char *gDir_getNextInt(const char *text, int32_t *out)
{
    text = skipBlanks(text);
    const char *at = text;
    bool negative = false;
    if (*at == '-' || *at == '+')
        negative = *at++ == '-';
    uint32_t value = 0;
    while (*at >= '0' && *at <= '9')
        value = value * 10u + uint32_t(*at++ - '0');
    *out = int32_t(negative ? 0u - value : value);
    return skipToNextField(at);
}

const char *gDir_getNextShort(const char *text, uint16_t *out)
{
    int32_t v;
    text = gDir_getNextInt(text, &v);
    *out = uint16_t(v);
    return text;
}

const char *gDir_getNextChar(const char *text, uint8_t *out)
{
    int32_t v;
    text = gDir_getNextInt(text, &v);
    *out = uint8_t(v);
    return text;
}

const char *gDir_getNextStr(const char *text, char *out, int maximum)
{
    text = skipBlanks(text);
    int n = 0;
    while (*text != '\0' && *text != '\n' && *text != ',') {
        if (*text == '/' && text[1] != '\0' && text[1] != '\n')
            text++;
        if (n < maximum)
            out[n++] = *text;
        text++;
    }
    out[n] = '\0';
    return *text == ',' ? text + 1 : text;
}

void gDir_parsePerdirLine(const char *line, PerdirContact *r)
{
    memset(r, 0, sizeof *r);
    const char *at = line;
    at = parseText(at, r->firstName);
    at = parseText(at, r->lastName);
    at = parseText(at, r->nickname);
    at = parseText(at, r->jobTitle);
    at = parseText(at, r->company);
    at = parseText(at, r->street);
    at = parseText(at, r->city);
    at = parseText(at, r->region);
    at = parseText(at, r->postalCode);
    at = parseText(at, r->country);
    at = parseText(at, r->email);
    at = gDir_getNextInt(at, &r->itemId);
    at = gDir_getNextInt(at, &r->link);
    at = gDir_getNextShort(at, &r->flags);
    at = gDir_getNextShort(at, &r->defaultPhone);
    at = gDir_getNextInt(at, &r->modifiedTime);
    at = gDir_getNextInt(at, &r->reserved);
    for (int p = 0; p < PERDIR_PHONE_SLOTS; p++) {
        at = parseText(at, r->phone[p]);
        at = gDir_getNextChar(at, &r->speedDial[p]);
    }
    at = parseText(at, r->im);
    parseText(at, r->uuid);
}

int gDir_parseVersion(const char *line, int *major, int *minor)
{
    if (line[0] != 'v')
        return 0;
    int32_t a = 0, b = 0;
    const char *at = gDir_getNextInt(line + 1, &a);
    gDir_getNextInt(at, &b);
    *major = a;
    *minor = b;
    return 1;
}

/* ---- The file handle ---- */

PerdirRecordFile *gDir_openRecordImage(const char *data, size_t size)
{
    PerdirRecordFile *f = new PerdirRecordFile;
    f->snapshot.assign(data, size < kRecordFileReadLimit ? size : kRecordFileReadLimit);
    return f;
}

PerdirRecordFile *gDir_openRecordFile(const char *mode)
{
    closeOpenFile();
    std::string path = kyru_path(kRecordFilePath);
    bool fresh = mode && mode[0] == 'w';
    if (!fresh) {
        /* "rt+" needs the file to be there, readable and writable. */
        KyruFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
        struct stat st;
        if (!fd.ok() || fstat(fd.fd, &st) < 0 || !S_ISREG(st.st_mode))
            return nullptr;
    }
    PerdirRecordFile *f = new PerdirRecordFile;
    f->path = path;
    f->truncate = fresh;
    recfile.open = f;
    return f;
}

PerdirRecordFile *gDir_currentRecordFile(void) { return recfile.open; }

int gDir_commitRecordFile(PerdirRecordFile *file)
{
    if (!file->patching)
        return 0;
    file->patching = false;
    std::string bytes;
    bytes.swap(file->work);
    if (file->path.empty())
        return 0;
    if (kyru_write_file_atomic(file->path.c_str(), bytes.data(), bytes.size(), 0644) < 0) {
        kyru_syslog(LOG_ERR, "perdir: cannot write %s: %m", file->path.c_str());
        return -1;
    }
    file->truncate = false;
    return 0;
}

void gDir_closeRecordFile(void)
{
    std::lock_guard<std::mutex> guard(recfile.lock);
    closeOpenFile();
}

/* ---- Lines ---- */

int gDir_writeVersion(PerdirRecordFile *file, char *buffer)
{
    std::string version = formatVersion();
    memcpy(buffer, version.data(), version.size());
    buffer[version.size()] = '\0';
    patchAt(file, 0, version);
    return int(version.size());
}

int gDir_writePerdirRec(PerdirRecordFile *file, char *buffer, int size, int slot, const PerdirContact *record)
{
    if (!perdir_valid_slot(slot) || size < int(kRecordLineLength) + 1)
        return 0;
    PerdirContact copy = *record;
    int length = formatRecord(buffer, size, &copy);
    patchAt(file, kRecordVersionLength + size_t(slot) * kRecordLineLength, std::string(buffer, size_t(length)));
    return length;
}

int gDir_readPerdirRec(PerdirRecordFile *file, char *buffer, int size, PerdirContact *record)
{
    memset(record, 0, sizeof *record);
    LineResult r = readLine(file, buffer, size);
    if (r == kLineEnd)
        return 0;
    if (r == kLineOk)
        gDir_parsePerdirLine(buffer, record);
    if (r != kLineOk || strlen(buffer) != kRecordLineLength)
        file->damaged = true;
    return 1;
}

int gDir_loadPerdirRec(PerdirBlock *block, const PerdirContact *record, int fileLine, int fromApi)
{
    PerdirContact r = *record;
    /* A mark read from the file is no pending write of this run. */
    r.flags &= uint16_t(~PERDIR_FLAG_WRITE);
    int itemId = perdir_new_entry(block, r.itemId, fileLine, &r, fromApi);
    if (itemId == 0)
        return 0;
    for (int p = 0; p < PERDIR_PHONE_SLOTS; p++)
        if (r.speedDial[p] != 0)
            spddial_new_entry(block, r.speedDial[p], itemId, p, 0);
    return itemId;
}

int gDir_write_to_flash(PerdirBlock *block, PerdirRecordFile *file, char *buffer, int first, int count)
{
    if (block->dirtyCount == 0)
        return first;
    bool version = block->rewriteFile != 0;
    if (version)
        gDir_writeVersion(file, buffer);
    int written[kPerdirSlots];
    int writes = 0;
    int slot = first < 0 ? 0 : first;
    for (; slot < kPerdirSlots && writes < block->dirtyCount; slot++) {
        if (count >= 0 && writes >= count)
            break;
        PerdirContact line = block->contacts[slot];
        if (!(line.flags & PERDIR_FLAG_WRITE))
            continue;
        line.flags &= uint16_t(~PERDIR_FLAG_WRITE);
        gDir_writePerdirRec(file, buffer, kRecordLineBufferSize, slot, &line);
        written[writes++] = slot;
    }
    if (gDir_commitRecordFile(file) < 0)
        return kPerdirSlots; /* the marks stay: the contacts are written on a later try */
    if (version)
        block->rewriteFile = 0;
    for (int i = 0; i < writes; i++) {
        PerdirContact &c = block->contacts[written[i]];
        c.flags &= uint16_t(~PERDIR_FLAG_WRITE);
        if (c.flags & PERDIR_FLAG_DELETED) {
            c.flags &= uint16_t(~PERDIR_FLAG_DELETED);
            perdir_free_entry(block, written[i]);
        }
    }
    /* The count is kept by every process that marks: it is recounted here rather than trusted. */
    uint16_t marked = 0;
    for (const PerdirContact &c : block->contacts)
        if (c.flags & PERDIR_FLAG_WRITE)
            marked++;
    block->dirtyCount = marked;
    return slot;
}

/* ---- The task ---- */

int gDir_syncTick(PerdirBlock *block)
{
    std::lock_guard<std::mutex> guard(recfile.lock);
    int sleep = kSyncSleepIdle;
    switch (block->syncState) {
    case PERDIR_SYNC_CHECK:
        checkFile(block, &sleep);
        break;
    case PERDIR_SYNC_LOAD:
        loadSome(block, &sleep);
        break;
    case PERDIR_SYNC_IDLE:
        startWriting(block, &sleep);
        break;
    case PERDIR_SYNC_WRITE:
        writeOne(block, &sleep);
        break;
    default:
        break;
    }
    return sleep;
}

void *gDir_syncPerDir(void *)
{
    int sleep = kSyncSleepIdle;
    for (;;) {
        NU_Sleep(sleep);
        void *p = nullptr;
        int lock = -1;
        while (gDir_getVarPointer(&p, &lock) < 0 || !p)
            NU_Sleep(kSyncSleepIdle);
        sleep = gDir_syncTick(static_cast<PerdirBlock *>(p));
        gDir_releaseVarPointer(p, &lock);
    }
    return nullptr;
}

int perdir_flush_to_flash(void)
{
    void *p = nullptr;
    int lock = -1;
    int attached = gDir_getVarPointer(&p, &lock);
    if (attached < 0 || !p)
        return attached < 0 ? attached : -1;
    PerdirBlock *block = static_cast<PerdirBlock *>(p);
    {
        std::lock_guard<std::mutex> guard(recfile.lock);
        if (block->dirtyCount > 0 && loading(block)) {
            /* Lines not read yet would be overwritten by slots that took their place. */
            kyru_syslog(LOG_WARNING, "perdir: the record file is still loading; nothing is flushed");
        } else if (block->dirtyCount > 0) {
            PerdirRecordFile *f = openFileFallingBack(block);
            if (f)
                gDir_write_to_flash(block, f, recfile.lineBuffer, 0, -1);
            block->syncState = PERDIR_SYNC_IDLE;
            closeOpenFile();
        }
    }
    return gDir_releaseVarPointer(p, &lock);
}

int gDir_get_status(void)
{
    void *p = nullptr;
    int lock = -1;
    if (gDir_getVarPointer(&p, &lock) < 0 || !p)
        return 0;
    int state = static_cast<PerdirBlock *>(p)->syncState;
    gDir_releaseVarPointer(p, &lock);
    return state;
}
