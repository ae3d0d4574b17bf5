// The pushed-request service. The thread reads the relay's frames, checks the user, hands the
// request to the GUI thread (which alone parses objects and draws) and writes the answer with the
// request's tag. The wire of the relay, as the library builds it:
//   request: FIFO "/var/tmp/POSTMSG", id = kind (low 16 bits: 0 object, 1 screenshot, 2 change)
//            | tag << 16 (1 to 0x7FFF), the words after the count the request's text;
//            credentials in the GUI block (user, then password, 32 bytes each) while it waits;
//   answer:  FIFO "/var/tmp/RESPMSG", id = code (low 16 bits) | the same tag << 16, the words the
//            answer as text; a screenshot answer names "/var/tmp/screen.bmp", which the relay
//            reads and removes.
// Credentials are never logged and never kept: the cache holds salted SHA-256 digests of the
// pairs, compared in constant time, and is emptied when the authentication URL changes.
#include "gui/services/push_service.h"

#include "gui/base/gui_post.h"
#include "gui/base/url_encode.h"
#include "gui/device/device_name.h"
#include "gui/render/image_cache.h"
#include "gui/services/http.h"
#include "gui/services/xml_exec.h"
#include "kyru/calllog.h"
#include "kyru/fifo.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/settings.h"
#include "kyru/shstruct.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

const char PUSH_REFUSED_TEXT[] = "020\r\n<VarnuIPPhoneError Number=\"4\" />";

namespace {

constexpr int kDigestBytes = 32;
constexpr int kSaltBytes = 16;

struct CacheEntry {
    uint64_t lastUse; /* a use counter: 0 is a free entry */
    uint8_t digest[kDigestBytes];
};

struct AuthWait {
    HttpRequest *request = nullptr; /* the request whose answer counts; others are late */
    int answer = 0;                 /* 0 none yet, 1 authorized, 2 refused */
    int redirects = 0;
};

struct PushState {
    std::mutex lock;
    std::condition_variable changed;
    CacheEntry cache[PUSH_CACHE_ENTRIES];
    uint64_t uses = 0;
    uint8_t salt[kSaltBytes];
    bool salted = false;
    std::string cacheUrl; /* the authentication URL the cached pairs were accepted by */
    AuthWait auth;
};
PushState push;

/* A request handed to the GUI thread; whichever of the two sides lets go last frees it. */
struct PushJob {
    int kind;
    std::string text;
    int code = PUSH_ANSWER_OK;
    std::string answer;
    bool done = false;
    std::atomic<int> holders{2};
};

void letGo(PushJob *job)
{
    if (job && job->holders.fetch_sub(1) == 1)
        delete job;
}

void cleanse(std::string &s)
{
    if (!s.empty())
        OPENSSL_cleanse(&s[0], s.size());
    s.clear();
}

/* Under push.lock. */
void ensureSalt()
{
    if (push.salted)
        return;
    if (RAND_bytes(push.salt, kSaltBytes) != 1) {
        // Without the random source a salt of the clock still keeps digests from being looked up.
        uint64_t t = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        memcpy(push.salt, &t, sizeof t);
    }
    push.salted = true;
}

bool digestOf(const char *user, const char *password, uint8_t out[kDigestBytes])
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!ctx)
        return false;
    const uint8_t separator = 0;
    unsigned length = 0;
    bool ok = EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 && EVP_DigestUpdate(ctx, push.salt, kSaltBytes) == 1 &&
              EVP_DigestUpdate(ctx, user, strlen(user)) == 1 && EVP_DigestUpdate(ctx, &separator, 1) == 1 &&
              EVP_DigestUpdate(ctx, password, strlen(password)) == 1 && EVP_DigestFinal_ex(ctx, out, &length) == 1 &&
              length == kDigestBytes;
    EVP_MD_CTX_free(ctx);
    return ok;
}

void readCredentials(std::string &user, std::string &password)
{
    void *block = nullptr;
    int semId = 0;
    user.clear();
    password.clear();
    if (getGGuiVarPoint(&block, &semId) != 0 || !block)
        return;
    const uint8_t *b = static_cast<const uint8_t *>(block);
    char field[PUSH_CREDENTIAL_MAX + 1];
    kyru_field_get(field, sizeof field, b + KYRU_GGUI_PUSH_USER, KYRU_GGUI_PUSH_FIELD_SIZE);
    user = field;
    kyru_field_get(field, sizeof field, b + KYRU_GGUI_PUSH_PASSWORD, KYRU_GGUI_PUSH_FIELD_SIZE);
    password = field;
    OPENSSL_cleanse(field, sizeof field);
    releaseGGuiVarPoint(block, &semId);
}

bool httpUrl(const char *url) { return url && strncmp(url, "http://", 7) == 0 && url[7]; }

std::string encoded(const std::string &text)
{
    char *e = STR_urlEncode(text.c_str());
    std::string out = e ? e : "";
    if (e) {
        OPENSSL_cleanse(e, strlen(e));
        free(e);
    }
    return out;
}

/* Starts the check of a pair at url; false when no request could be opened. */
bool startAuthRequest(const char *url, const std::string &body)
{
    HTTP_setAuthResult(0);
    std::vector<char> copy(body.begin(), body.end());
    copy.push_back('\0');
    HttpRequest *r = OpenURL(url, copy.data(), 0, PUSH_onAuthDone, 1);
    OPENSSL_cleanse(copy.data(), copy.size());
    if (!r)
        return false;
    if (HTTP_neverQueued(r)) {
        HTTP_releaseRequest(r);
        return false;
    }
    std::lock_guard<std::mutex> g(push.lock);
    push.auth.request = r;
    return true;
}

/* Asks the authentication server; true when it answered "AUTHORIZED" in time. */
bool askServer(const char *url, const std::string &user, const std::string &password)
{
    std::string body = "UserID=" + encoded(user) + "&Password=" + encoded(password) + "&devicename=" +
                       encoded(GUI_getDeviceName());
    {
        std::lock_guard<std::mutex> g(push.lock);
        push.auth = AuthWait{};
    }
    bool started = startAuthRequest(url, body);
    cleanse(body);
    if (!started)
        return false;
    std::unique_lock<std::mutex> g(push.lock);
    push.changed.wait_for(g, std::chrono::milliseconds(PUSH_AUTH_WAIT_MS), [] { return push.auth.answer != 0; });
    int answer = push.auth.answer;
    HttpRequest *left = answer == 0 ? push.auth.request : nullptr;
    push.auth.request = nullptr; // from now on every answer is late
    g.unlock();
    if (left)
        HTTP_cancelUndelivered(left); // a request that answered meanwhile is its completion's to free
    return answer == 1;
}

bool authorized(const std::string &user, const std::string &password)
{
    if (user.empty() && password.empty())
        return false; // nothing to check: a blank pair never matches a free entry
    // Read afresh: the configuration may have changed since the gui's copy was made.
    URLSettings urls{};
    getURLSettings(&urls);
    char field[sizeof urls.authenticationUrl + 1];
    kyru_field_get(field, sizeof field, urls.authenticationUrl, sizeof urls.authenticationUrl);
    std::string current = field;
    const char *url = current.c_str();
    {
        std::lock_guard<std::mutex> g(push.lock);
        if (current != push.cacheUrl) {
            memset(push.cache, 0, sizeof push.cache);
            push.cacheUrl = current;
        }
    }
    if (PUSH_findAuth(user.c_str(), password.c_str()))
        return true;
    if (!httpUrl(url)) {
        if (!current.empty())
            kyru_syslog(LOG_NOTICE, "push: the authentication URL is not an http URL: refused\n");
        return false;
    }
    if (!askServer(url, user, password))
        return false;
    PUSH_storeAuth(user.c_str(), password.c_str());
    return true;
}

/* Runs a job on the GUI thread and waits a while for it. */
PushAnswer throughGuiThread(int kind, const char *text)
{
    auto *job = new PushJob{};
    job->kind = kind;
    job->text = text ? text : "";
    if (GUI_post(GUI_MSG_PUSH_JOB, job) != 4) {
        delete job;
        return {PUSH_ANSWER_FAILED, ""};
    }
    PushAnswer answer{kind == PUSH_KIND_SCREENSHOT ? PUSH_ANSWER_FAILED : PUSH_ANSWER_OK, ""};
    {
        std::unique_lock<std::mutex> g(push.lock);
        if (push.changed.wait_for(g, std::chrono::milliseconds(PUSH_JOB_WAIT_MS), [job] { return job->done; }))
            answer = {job->code, job->answer};
    }
    letGo(job);
    return answer;
}

/* The screenshot goes to its fixed name through a new file renamed over it, never through a link. */
bool writeScreenshot()
{
    uint8_t *bmp = IMG_captureScreen();
    if (!bmp)
        return false;
    std::string target = kyru_path(KYRU_SCREENSHOT_FILE);
    std::string temporary = target + ".new";
    unlink(temporary.c_str());
    KyruFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    bool ok = fd.ok() && kyru_write_all(fd.fd, bmp, IMG_CAPTURE_BYTES) == 0 && fsync(fd.fd) == 0;
    free(bmp);
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

void sendAnswer(int code, int tag, const std::string &text)
{
    std::vector<int32_t> words((text.size() + 4) / 4, 0);
    memcpy(words.data(), text.data(), text.size());
    if (fifoNameSend(KYRU_POST_ANSWER_QUEUE, KYRU_POST_ID(code, tag), int(words.size()), words.data(), 0) != 0)
        kyru_syslog(LOG_WARNING, "push: answer not sent\n");
}

} // namespace

int PUSH_clearAuthCache()
{
    std::lock_guard<std::mutex> g(push.lock);
    memset(push.cache, 0, sizeof push.cache);
    return 1;
}

int PUSH_findAuth(const char *user, const char *password)
{
    if (!user || !password)
        return 0;
    std::lock_guard<std::mutex> g(push.lock);
    ensureSalt();
    uint8_t digest[kDigestBytes];
    if (!digestOf(user, password, digest))
        return 0;
    int found = -1;
    for (int i = 0; i < PUSH_CACHE_ENTRIES; i++) {
        // Every entry is compared, each in constant time.
        bool match = push.cache[i].lastUse != 0 && CRYPTO_memcmp(push.cache[i].digest, digest, kDigestBytes) == 0;
        if (match && found < 0)
            found = i;
    }
    OPENSSL_cleanse(digest, sizeof digest);
    if (found < 0)
        return 0;
    push.cache[found].lastUse = ++push.uses;
    return 1;
}

void PUSH_storeAuth(const char *user, const char *password)
{
    if (!user || !password)
        return;
    std::lock_guard<std::mutex> g(push.lock);
    ensureSalt();
    int oldest = 0;
    for (int i = 1; i < PUSH_CACHE_ENTRIES; i++)
        if (push.cache[i].lastUse < push.cache[oldest].lastUse)
            oldest = i;
    if (digestOf(user, password, push.cache[oldest].digest))
        push.cache[oldest].lastUse = ++push.uses;
}

void PUSH_onAuthDone(HttpRequest *request)
{
    if (!request || !HTTP_takeDelivery(request))
        return; // given up meanwhile, and now freed
    // The response parser set the result just before this completion, on this same thread.
    bool said = request->state == HTTP_STATE_COMPLETE && HTTP_authResult() == 1;
    bool redirect = request->status == 301 || request->status == 302 || request->status == 303 || request->status == 307;
    HttpRequest *next = nullptr;
    {
        std::unique_lock<std::mutex> g(push.lock);
        if (request != push.auth.request) {
            g.unlock();
            HTTP_releaseRequest(request); // a late answer: it decides nothing
            return;
        }
        // A redirect gets the same form once more, at most a few times and only to an http URL.
        if (redirect && httpUrl(request->url) && push.auth.redirects < PUSH_AUTH_REDIRECTS_MAX) {
            push.auth.redirects++;
            std::vector<char> body(request->body, request->body + strnlen(request->body, sizeof request->body));
            body.push_back('\0');
            std::string url = request->url;
            g.unlock();
            next = OpenURL(url.c_str(), body.data(), 0, PUSH_onAuthDone, 1);
            OPENSSL_cleanse(body.data(), body.size());
            g.lock();
            if (push.auth.request == request)
                push.auth.request = next && !HTTP_neverQueued(next) ? next : nullptr;
            if (!push.auth.request)
                push.auth.answer = 2;
        } else {
            push.auth.answer = said ? 1 : 2;
            push.auth.request = nullptr;
        }
    }
    push.changed.notify_all();
    if (next && HTTP_neverQueued(next))
        HTTP_releaseRequest(next);
    OPENSSL_cleanse(request->body, sizeof request->body);
    HTTP_releaseRequest(request);
}

PushAnswer PUSH_handleRequest(int kind, const char *text, const char *user, const char *password)
{
    std::string u = user ? user : "", p = password ? password : "";
    bool ok = authorized(u, p);
    cleanse(u);
    cleanse(p);
    if (!ok)
        return {PUSH_ANSWER_REFUSED, PUSH_REFUSED_TEXT};
    switch (kind) {
    case PUSH_KIND_OBJECT:
        kyru_syslog(LOG_NOTICE, "HTTP_POST received\n");
        if (text && SIG3GUI_IsGetDeviceCaps(text)) {
            char caps[512] = "";
            SIG3GUI_GetDeviceCaps(caps);
            caps[sizeof caps - 1] = '\0';
            return {PUSH_ANSWER_OK, caps};
        }
        return throughGuiThread(kind, text);
    case PUSH_KIND_SCREENSHOT:
        return throughGuiThread(kind, text);
    case PUSH_KIND_CHANGE:
        // A change naming nothing this handset knows is not reported as done.
        return XSVC_applyNetworkProfiles(text) ? PushAnswer{PUSH_ANSWER_OK, "ok"} : PushAnswer{PUSH_ANSWER_NOT_UNDERSTOOD, ""};
    default:
        return {-1, ""};
    }
}

void PUSH_runJob(void *object)
{
    auto *job = static_cast<PushJob *>(object);
    if (!job)
        return;
    int code = PUSH_ANSWER_OK;
    std::string answer;
    if (job->kind == PUSH_KIND_OBJECT) {
        XSVC_clearPushDone();
        XSVC_handlePushedXml(job->text.c_str(), 0);
        answer = XSVC_buildPushReply();
    } else if (job->kind == PUSH_KIND_SCREENSHOT) {
        bool written = writeScreenshot();
        code = written ? PUSH_ANSWER_OK : PUSH_ANSWER_FAILED;
        answer = written ? KYRU_SCREENSHOT_FILE : "";
    }
    {
        std::lock_guard<std::mutex> g(push.lock);
        job->code = code;
        job->answer = answer;
        job->done = true;
    }
    push.changed.notify_all();
    letGo(job);
}

void PUSH_releaseJob(void *object) { letGo(static_cast<PushJob *>(object)); }

void *PUSH_serviceThread(void *)
{
    PUSH_clearAuthCache();
    int fd = fifoCreate(KYRU_POST_QUEUE);
    if (fd < 0) {
        kyru_syslog(LOG_ERR, "push: %s cannot be made\n", KYRU_POST_QUEUE);
        return nullptr;
    }
    for (;;) {
        FifoMsg *m = nullptr;
        if (fifoRead(fd, &m, 1) != 0 || !m) {
            evqMsgFree(m);
            continue;
        }
        if (m->id == PUSH_CLEAR_CACHE_ID) {
            evqMsgFree(m);
            PUSH_clearAuthCache();
            kyru_syslog(LOG_NOTICE, "Auth cache cleared\n");
            continue;
        }
        int kind = KYRU_POST_KIND(m->id), tag = KYRU_POST_TAG(m->id);
        std::string text(reinterpret_cast<const char *>(m->data), strnlen(reinterpret_cast<const char *>(m->data),
                                                                           size_t(m->count) * 4));
        evqMsgFree(m);
        std::string user, password;
        readCredentials(user, password);
        PushAnswer answer = PUSH_handleRequest(kind, text.c_str(), user.c_str(), password.c_str());
        cleanse(user);
        cleanse(password);
        if (answer.code >= 0)
            sendAnswer(answer.code, tag, answer.text);
    }
}
