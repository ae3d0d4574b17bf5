/*
 * FIPS status and test vectors. The two status flags are the first bytes of two small System V
 * blocks that whoever writes first creates; they carry no lock, as a byte is read or written
 * whole. The test-vector file is read whole and cut in place into the fields of fipsTestData.
 */
#include "kyru/fips.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

// After a parse the fields point into the text given to parseFIPSTestFile, not to copies, so that
// text must outlive their use.
FipsTestData fipsTestData;

namespace {

constexpr size_t kBlockBytes = 4;
// A flag's reader and writer must pass the same project id, since the block's key is made from it.
constexpr int kModeProject = 'k';
constexpr int kTestProject = 'j';

/* The first byte of the block, or -1 when there is no block to read. */
int readFlag(int project, const char *caller)
{
    // Without IPC_CREAT a missing block is an error, so a read never creates one.
    int id = shmget(kyru_ftok("/tmp", project), kBlockBytes, 0);
    // shmat reports failure as -1 cast to a pointer, not as null; a failed shmget is given the
    // same value so that one test covers both.
    void *at = id < 0 ? reinterpret_cast<void *>(-1) : shmat(id, nullptr, SHM_RDONLY);
    if (at == reinterpret_cast<void *>(-1)) {
        kyru_syslog(LOG_ERR, "%s: FIPS Shared Memory Access Failed. Returning Error.\n", caller);
        return -1;
    }
    // The byte is copied out before shmdt, after which the address is no longer mapped.
    int value = *static_cast<volatile unsigned char *>(at);
    shmdt(at);
    return value;
}

// Only the low byte of status is stored, and a failure is logged but not reported to the caller.
void writeFlag(int project, int status, const char *caller)
{
    // An existing block is opened as it is. A new one starts zero-filled.
    int id = shmget(kyru_ftok("/tmp", project), kBlockBytes, IPC_CREAT | 0666);
    void *at = id < 0 ? reinterpret_cast<void *>(-1) : shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void *>(-1)) {
        kyru_syslog(LOG_ERR, "%s: FIPS Shared Memory Write Failed. Returning Error.\n", caller);
        return;
    }
    *static_cast<volatile unsigned char *>(at) = static_cast<unsigned char>(status);
    shmdt(at);
}

/* Which field each tag fills. */
struct TagField {
    const char *tag;
    char *FipsTestData::*field;
};
// Several tags share a field: KEY, SEED and XKey all fill key, so the last of them in the text
// wins.
const TagField kTags[] = {
    {"LIBRARY", &FipsTestData::library},     {"TEST", &FipsTestData::test},
    {"TEST-TYPE", &FipsTestData::testType},  {"KEY", &FipsTestData::key},
    {"SEED", &FipsTestData::key},            {"XKey", &FipsTestData::key},
    {"KEY1", &FipsTestData::key1},           {"KEY2", &FipsTestData::key2},
    {"KEY3", &FipsTestData::key3},           {"IV", &FipsTestData::iv},
    {"PLAINTEXT", &FipsTestData::plainText}, {"CIPHERTEXT", &FipsTestData::cipherText},
    {"MSG", &FipsTestData::message},         {"MESSAGE", &FipsTestData::message},
    {"XSeed", &FipsTestData::seed},
};
// This tag has no field; its value is passed over without the log entry that an unknown tag gets.
const char kSkippedTag[] = "EXPECTEDRESULT";

char *FipsTestData::*fieldOf(const char *tag)
{
    for (const TagField &t : kTags)
        if (strcasecmp(tag, t.tag) == 0)
            return t.field;
    return nullptr;
}

// Takes over the buffer and frees it; failures before the allocation pass null, which free
// ignores.
int failRead(char *buffer, char **text, const char *what, const char *path)
{
    kyru_syslog(LOG_ERR, "%s: File (%s) %s Error!\n", "readFIPSTestFile", path, what);
    free(buffer);
    *text = nullptr;
    return -1;
}

} // namespace

int getFIPSModeStatus(void)
{
    // Any other byte, and the -1 of an unreadable block, counts as off.
    return readFlag(kModeProject, "getFIPSModeStatus") == FIPS_MODE_ON ? FIPS_MODE_ON : FIPS_MODE_OFF;
}

void setFIPSModeStatus(int status)
{
    writeFlag(kModeProject, status, "setFIPSModeStatus");
}

int getFIPSTestStatus(void)
{
    int value = readFlag(kTestProject, "getFIPSTestStatus");
    // A stored byte is 0 to 255, so a negative value can only mean that the block could not be
    // read.
    if (value < 0)
        return FIPS_TEST_UNKNOWN;
    return value == FIPS_TEST_PASSED ? FIPS_TEST_PASSED : FIPS_TEST_NOT_PASSED;
}

void setFIPSTestStatus(int status)
{
    writeFlag(kTestProject, status, "setFIPSTestStatus");
}

// Returns the byte count and hands over a buffer that the caller releases with free. On failure it
// returns -1, with *text null if text was given.
int readFIPSTestFile(const char *path, char **text)
{
    if (!text)
        return -1;
    *text = nullptr;
    if (!path)
        return -1;
    const std::string real = kyru_path(path);
    struct stat info;
    // The count read comes back as an int: a file larger than that cannot be handed over.
    if (stat(real.c_str(), &info) < 0 || info.st_size < 0 || info.st_size >= INT_MAX)
        return failRead(nullptr, text, "Stat", path);
    size_t size = size_t(info.st_size);
    // The extra zeroed byte terminates the text, which the string functions of the parser rely on.
    char *buffer = static_cast<char *>(calloc(size + 1, 1));
    if (!buffer)
        return failRead(nullptr, text, "Calloc", path);
    int fd;
    do {
        fd = open(real.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return failRead(buffer, text, "Open", path);
    size_t got = 0;
    // One read may deliver less than asked, so the loop collects pieces, but never more than the
    // size stat gave, even if the file has grown.
    while (got < size) {
        ssize_t n = kyru_read_retry(fd, buffer + got, size - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    kyru_close(fd);
    // An empty file ends here too and counts as a read error.
    if (got == 0)
        return failRead(buffer, text, "Read", path);
    *text = buffer;
    return int(got);
}

// Cuts the text by writing NULs into it, so it must be writable. The result is 0 in every case.
int parseFIPSTestFile(char *text)
{
    // Clears pointers left from an earlier text, whose buffer may be gone.
    fipsTestData = FipsTestData{};
    if (!text)
        return 0;
    char *rest = nullptr;
    // strtok_r gets the text once and then null to go on from rest. "KEY=0a1b\r\nIV=00\n" gives
    // tag KEY with value "0a1b\r", which stripInput cuts to "0a1b", then tag IV with value "00".
    for (char *from = text;; from = nullptr) {
        char *tag = strtok_r(from, "=", &rest);
        if (!tag)
            break;
        char *value = strtok_r(nullptr, "\n", &rest);
        if (!value)
            break;
        if (char *FipsTestData::*field = fieldOf(tag)) {
            fipsTestData.*field = value;
            stripInput(value, int(strlen(value)));
        } else if (strcasecmp(tag, kSkippedTag) != 0) {
            kyru_syslog(LOG_ERR, "Invalid input tag (%s)\n", tag);
        }
    }
    return 0;
}

// Removes at most one trailing character, and spaces stay: "0a\r" with length 3 becomes "0a".
void stripInput(char *text, int length)
{
    if (!text || length <= 0)
        return;
    char &last = text[length - 1];
    if (last == '\t' || last == '\n' || last == '\r')
        last = '\0';
}
