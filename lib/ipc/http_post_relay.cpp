/*
 * Relay of pushed HTTP requests: the handset's web server hands each POST to GUI_Handle_HTTP_Post,
 * which passes it to the gui program on "/var/tmp/POSTMSG" and waits up to 10 seconds for the
 * answer on "/var/tmp/RESPMSG". Both FIFOs are writable by every process, so:
 *  - one relay runs at a time in the whole system (an flock on a lock file), and each request
 *    carries a tag that its answer must echo, so a late answer never passes for the next one's;
 *  - a screenshot answer is read only from the one file the gui writes, never from a path an
 *    answer names, and no other file is ever removed;
 *  - the credentials the gui checks sit in the GUI block only while the relay waits.
 */
#include "kyru/fifo.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "kyru/task.h"
#include "lib/ipc/gui_msg_private.h"
#include "platform/clock.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNoRequest = 6, kNoAnswer = 7;
constexpr int64_t kAnswerWaitUsec = 10 * 1000000LL;
constexpr int64_t kLongestSingleWaitUsec = 250 * 1000; // the clock is looked at again after this
constexpr const char *kRelayLock = "/var/tmp/httppost.lock";

enum PostKind { kXmlObject = 0, kScreenshot = 1, kChange = 2 };

struct PostRequest {
    int kind;
    const char *text;
};

bool classify(const char *body, PostRequest &request)
{
    if (!body)
        return false;
    if (strncasecmp(body, "XML=", 4) == 0)
        request = {kXmlObject, body + 4};
    else if (strcmp(body, "Screenshot") == 0)
        request = {kScreenshot, body};
    else if (strncasecmp(body, "Change?", 7) == 0)
        request = {kChange, body + 7};
    else
        return false;
    return true;
}

/* The system-wide relay lock. The lock file also holds the last request tag, so that tags differ
 * from one relay to the next whichever process runs them. Relays may run under different users,
 * so the file is left readable and writable by all; a process that can only read it still locks
 * it and takes a tag from the clock. */
struct RelayLock {
    KyruFd fd;
    bool writable = true;
    bool held = false;
    RelayLock()
    {
        std::string path = kyru_path(kRelayLock);
        fd.fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd.ok()) {
            fchmod(fd.fd, 0666); // whatever the creator's umask; fails harmlessly when not ours
        } else if (errno == EACCES) {
            fd.fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            writable = false;
        }
        if (!fd.ok()) {
            kyru_syslog(LOG_ERR, "HTTP POST: lock %s: %s\n", kRelayLock, strerror(errno));
            return;
        }
        int rc;
        do
            rc = flock(fd.fd, LOCK_EX);
        while (rc < 0 && errno == EINTR);
        held = rc == 0;
    }
    ~RelayLock()
    {
        if (held)
            flock(fd.fd, LOCK_UN);
    }
    RelayLock(const RelayLock &) = delete;
    RelayLock &operator=(const RelayLock &) = delete;

    int nextTag()
    {
        uint8_t word[4] = {};
        uint32_t last = pread(fd.fd, word, sizeof word, 0) == ssize_t(sizeof word) ? kyru_get_u32(word) : 0;
        uint32_t tag = last % 0x7FFF + 1; // 1 to 0x7FFF
        kyru_put_u32(word, tag);
        if (!writable || pwrite(fd.fd, word, sizeof word, 0) != ssize_t(sizeof word))
            tag = uint32_t(kyru_real_ms() % 0x7FFF) + 1;
        return int(tag);
    }
};

/* Puts the credentials (cut to 31 characters) into the GUI block, or clears them with nulls. */
bool storeCredentials(const char *user, const char *password)
{
    void *block;
    int semId;
    if (getGGuiVarPoint(&block, &semId) != 0)
        return false;
    uint8_t *b = static_cast<uint8_t *>(block);
    kyru_field_put(b + KYRU_GGUI_PUSH_USER, KYRU_GGUI_PUSH_FIELD_SIZE, user);
    kyru_field_put(b + KYRU_GGUI_PUSH_PASSWORD, KYRU_GGUI_PUSH_FIELD_SIZE, password);
    return releaseGGuiVarPoint(block, &semId) == 0;
}

int64_t systemClockUsec()
{
    timeval tv;
    lib_getSystemClock(&tv);
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

/* Waits until `deadline` (system clock) for the answer that carries `tag`; answers of earlier
 * requests are dropped. The caller frees the frame. */
FifoMsg *awaitAnswer(int fd, int tag, int64_t deadline)
{
    for (;;) {
        int64_t left = deadline - systemClockUsec();
        if (left <= 0)
            return nullptr;
        int64_t wait = kyru_clock_real_usec(left < kLongestSingleWaitUsec ? left : kLongestSingleWaitUsec);
        timeval tv{time_t(wait / 1000000), suseconds_t(wait % 1000000)};
        FifoMsg *m = nullptr;
        int rc = fifoTimedRead(fd, &m, 0, &tv);
        if (rc == 0 && m) {
            if (KYRU_POST_TAG(m->id) == tag)
                return m;
            kyru_syslog(LOG_WARNING, "HTTP POST: dropped an answer of another request (tag %d, waiting for %d)\n",
                        KYRU_POST_TAG(m->id), tag);
        } else if (rc != -8) {
            kyru_real_sleep_usec(1000); // a broken frame: do not spin on it
        }
        evqMsgFree(m);
    }
}

size_t answerTextLength(const FifoMsg *m) { return strnlen(reinterpret_cast<const char *>(m->data), size_t(m->count) * 4); }

void copyAnswerText(const FifoMsg *m, char *answer)
{
    if (!answer)
        return;
    size_t n = answerTextLength(m);
    if (n > KYRU_POST_ANSWER_MAX - 1)
        n = KYRU_POST_ANSWER_MAX - 1;
    memcpy(answer, m->data, n);
    answer[n] = '\0';
}

/* Reads the screenshot the gui wrote into answer and removes it. Only that one file is ever read,
 * and only when it is a plain file (not a link) that fits the answer. */
bool takeScreenshot(const FifoMsg *m, char *answer)
{
    std::string named(reinterpret_cast<const char *>(m->data), answerTextLength(m));
    if (named != KYRU_SCREENSHOT_FILE) {
        kyru_syslog(LOG_ERR, "HTTP POST: answer names an unexpected file, refused\n");
        return false;
    }
    std::string real = kyru_path(KYRU_SCREENSHOT_FILE);
    KyruFd fd(open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    bool ok = fd.ok() && fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= KYRU_POST_ANSWER_MAX;
    if (ok && answer) {
        size_t size = size_t(st.st_size);
        ok = kyru_read_all(fd.fd, answer, size) == ssize_t(size) || size == 0;
        if (ok && size < KYRU_POST_ANSWER_MAX)
            answer[size] = '\0';
    }
    if (!ok)
        kyru_syslog(LOG_ERR, "HTTP POST: %s unreadable or not a plain file of at most %d bytes\n",
                    KYRU_SCREENSHOT_FILE, KYRU_POST_ANSWER_MAX);
    unlink(real.c_str());
    return ok;
}

int relay(const PostRequest &request, const char *user, const char *password, char *answer)
{
    RelayLock lock;
    if (!lock.held)
        return kNoAnswer;
    if (!storeCredentials(user, password)) {
        kyru_syslog(LOG_ERR, "HTTP POST: credentials cannot be stored, request not sent\n");
        return kNoAnswer;
    }
    int result = kNoAnswer;
    int fd = fifoCreate(KYRU_POST_ANSWER_QUEUE);
    if (fd >= 0) {
        int tag = lock.nextTag();
        const int64_t deadline = systemClockUsec() + kAnswerWaitUsec;
        if (kyru_guimsg::sendTextFrame(KYRU_POST_QUEUE, KYRU_POST_ID(request.kind, tag), request.text) == 0) {
            if (FifoMsg *m = awaitAnswer(fd, tag, deadline)) {
                result = KYRU_POST_KIND(m->id);
                if (request.kind == kXmlObject || request.kind == kChange)
                    copyAnswerText(m, answer);
                else if (result == 0 && !takeScreenshot(m, answer))
                    result = kNoAnswer;
                evqMsgFree(m);
            }
        }
        fifoClose(fd);
    }
    fifoDelete(KYRU_POST_ANSWER_QUEUE);
    storeCredentials(nullptr, nullptr); // the password does not stay in a block every process can read
    return result;
}

} // namespace

extern "C" KYRU_API int GUI_Handle_HTTP_Post(const char *body, const char *user, const char *password, char *answer)
{
    if (answer)
        answer[0] = '\0';
    PostRequest request;
    if (!classify(body, request))
        return kNoRequest;
    nprintf("HTTP POST: msg=%d\n", request.kind);
    int result = relay(request, user, password, answer);
    nprintf("HTTP POST: ret=%d\n", result);
    return result;
}
