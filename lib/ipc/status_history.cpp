/*
 * The status message history "/var/tmp/StatusMsg" that the status screens show: at most 30 records
 * of 64 bytes ("<seconds> <text>" and NUL padding), newest first. Every process that adds a message
 * rewrites the file from its start under an fcntl write lock, so adds from several processes keep
 * their order and the count.
 */
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/task.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kRecord = KYRU_STATUS_RECORD_SIZE;
constexpr size_t kKeptRecords = KYRU_STATUS_RECORDS - 1;

/* Reads the whole records at the start of the file, at most kKeptRecords of them. */
std::vector<char> readKeptRecords(int fd)
{
    std::vector<char> kept(kKeptRecords * kRecord);
    size_t got = 0;
    while (got < kept.size()) {
        ssize_t n = pread(fd, kept.data() + got, kept.size() - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    kept.resize(got / kRecord * kRecord);
    return kept;
}

bool writeAt(int fd, const char *data, size_t n, off_t offset)
{
    size_t done = 0;
    while (done < n) {
        ssize_t w = pwrite(fd, data + done, n - done, offset + off_t(done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += size_t(w);
    }
    return true;
}

void formatRecord(char (&record)[kRecord], long seconds, const char *text)
{
    char cut[KYRU_STATUS_TEXT_MAX + 1];
    kyru_copy(cut, sizeof cut, text);
    memset(record, 0, sizeof record);
    snprintf(record, sizeof record, "%ld %s", seconds, cut);
}

} // namespace

extern "C" KYRU_API int GUI_AddStatusMessage(int phraseIndex, const char *text)
{
    char phrase[KYRU_PHRASE_BUFFER_SIZE];
    if (phraseIndex != 0)
        text = GUI_lookupPhraseByIndex(phraseIndex, phrase);
    else if (!text)
        return 0;

    long seconds = lib_getSystemClock(nullptr);
    int fd = open(kyru_path(KYRU_STATUS_HISTORY).c_str(),
                  O_RDWR | O_CREAT | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fd;
    if (kyru_lock_whole_file(fd, F_WRLCK) == 0) {
        std::vector<char> kept = readKeptRecords(fd);
        char record[kRecord];
        formatRecord(record, seconds, text);
        std::vector<char> file(record, record + kRecord);
        file.insert(file.end(), kept.begin(), kept.end());
        if (writeAt(fd, file.data(), file.size(), 0))
            (void)ftruncate(fd, off_t(file.size())); // a longer file left by anyone else shrinks to 30 records
        kyru_lock_whole_file(fd, F_UNLCK);
    }
    return close(fd);
}
