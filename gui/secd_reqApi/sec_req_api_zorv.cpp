/*
 * Requests of the certificate enrolment through the certificate-authority proxy: its server table,
 * starting and cancelling an enrolment, and its progress. The last progress the daemon gave is
 * kept, so that the security screens can go on showing it while the daemon is busy.
 */
#include "gui/secd_common/sec_common.h"
#include "gui/secd_reqApi/sec_req_private.h"
#include "platform/field.h"
#include "platform/log.h"

#include <cstring>

// Passes enrolment requests to the security daemon and answers progress questions even when the
// daemon cannot. Clearing, setting, starting and cancelling use simpleRequest, since their status
// is the whole answer; reading a server entry or the progress needs a reply body and fills its own
// SecExchange. An accepted start resets the progress kept in g_zorv, a good status reply replaces
// it, and a failed status read is answered from it.
#define SEC_LOG_SOURCE "sec_req_api_zorv"

namespace {

constexpr int kZorvTimeout = 20;
constexpr int kAuthStringSize = 64;
/* Busy answers in a row after which the kept progress is dropped. */
constexpr int kBusyLimit = 10;
/* The end reason given when the enrolment's state can no longer be had. */
constexpr int kEndUnexpected = 2;

// Progress -1 means that no enrolment is known. busyCount returns to 0 on a good status reply, on
// an accepted start, and when the limit is passed.
struct ZorvState {
    SecZorvStatus cached{{0}, -1, -1};
    int busyCount = 0;
};
ZorvState g_zorv;

int badArg(const char *text)
{
    SEC_LOG(SEC_LOG_EROR, "%s", text);
    secErr_set(SEC_ERR_INTERNAL, SEC_INT_BAD_ARG, text);
    return SEC_ST_FAILED;
}

int simpleRequest(int type, const void *body, int bodyLen)
{
    // replyNeeds stays 0, so a reply of just the header is enough.
    SecExchange x{};
    x.type = type;
    x.timeout = kZorvTimeout;
    x.body = body;
    x.bodyLen = bodyLen;
    return secReq_exchange(x);
}

void setCached(const char *ip, int progress, int endReason)
{
    kyru_field_put(g_zorv.cached.srvrIpAddr, sizeof g_zorv.cached.srvrIpAddr, ip);
    g_zorv.cached.progress = progress;
    g_zorv.cached.endReason = endReason;
}

} // namespace

int secReq_clearZorv()
{
    secErr_clear();
    return simpleRequest(SEC_REQ_ZORV_CLEAR, nullptr, 0);
}

int secReq_setZorv(const SecZorvServer *server)
{
    secErr_clear();
    if (!server)
        return badArg("NULL arg");
    // Zero is accepted for both; only negative values are refused.
    if (server->port < 0 || server->priority < 0)
        return badArg("bad port/prio arg");
    return simpleRequest(SEC_REQ_ZORV_SET, server, sizeof *server);
}

int secReq_getZorv(int index, SecZorvServer *server)
{
    secErr_clear();
    if (!server)
        return badArg("NULL arg");
    if (index < 0)
        return badArg("bad index arg");
    uint8_t body[4];
    kyru_put_i32(body, index);
    SecExchange x{};
    x.type = SEC_REQ_ZORV_GET;
    x.timeout = kZorvTimeout;
    x.body = body;
    x.bodyLen = sizeof body;
    // The body is the index word followed by the server entry, hence the extra 4.
    x.replyNeeds = 4 + int(sizeof(SecZorvServer));
    int status = secReq_exchange(x);
    if (status != SEC_ST_OK)
        return status;
    memcpy(server, x.reply + SEC_REP_HEADER_SIZE + 4, sizeof *server);
    int gotIndex = secReq_replyWord(x, SEC_REP_HEADER_SIZE);
    // The struct is already filled at this point, so its content counts only together with
    // SEC_ST_OK.
    if (gotIndex != index) {
        SEC_LOG(SEC_LOG_WARN, "requested index %d, got index %d, ignoring", index, gotIndex);
        return SEC_ST_FAILED;
    }
    return SEC_ST_OK;
}

int secReq_startZorv(int authMode, const char *authString)
{
    // A null or empty string means an automatic start, any other text a manual one.
    bool manual = authString && authString[0];
    SEC_LOG(SEC_LOG_WARN, "assuming ZORV_REASON_%s", manual ? "MANUAL" : "AUTO");
    return secReq_initiateZorv(authMode, manual ? SEC_ZORV_REASON_MANUAL : SEC_ZORV_REASON_AUTO, authString);
}

int secReq_initiateZorv(int authMode, int initReason, const char *authString)
{
    secErr_clear();
    kyru_syslog(LOG_DEBUG, "secReq_initiateZorv initReason=%d,mode=%d\n", initReason, authMode);
    const char *text = authString ? authString : "";
    // An oversized text does not stop the request: 70 characters are logged and go out cut to the
    // first 63.
    if (strnlen(text, kAuthStringSize) >= size_t(kAuthStringSize))
        SEC_LOG(SEC_LOG_WARN, "auth string is too big");
    uint8_t body[8 + kAuthStringSize];
    kyru_put_i32(body, authMode);
    kyru_put_i32(body + 4, initReason);
    kyru_field_put(body + 8, kAuthStringSize, text); /* at most 63 characters, terminated */
    int status = simpleRequest(SEC_REQ_ZORV_START, body, sizeof body);
    if (status == SEC_ST_OK) {
        // Replaces what an earlier enrolment left, so that a busy answer right after the start
        // shows the new one, at progress 1 with no end reason.
        setCached("", 1, -1);
        g_zorv.busyCount = 0;
    }
    return status;
}

int secReq_cancelZorv()
{
    secErr_clear();
    return simpleRequest(SEC_REQ_ZORV_CANCEL, nullptr, 0);
}

int secReq_getZorvStatus(SecZorvStatus *status)
{
    secErr_clear();
    if (!status)
        return badArg("null status arg");
    memset(status->srvrIpAddr, 0, sizeof status->srvrIpAddr);
    status->progress = -1;
    status->endReason = -1;
    SecExchange x{};
    x.type = SEC_REQ_ZORV_STATUS;
    x.timeout = kZorvTimeout;
    x.replyNeeds = sizeof(SecZorvStatus);
    int result = secReq_exchange(x);
    if (result == SEC_ST_OK) {
        memcpy(status, x.reply + SEC_REP_HEADER_SIZE, sizeof *status);
        g_zorv.cached = *status;
        g_zorv.busyCount = 0;
        return SEC_ST_OK;
    }
    // Other statuses go straight to the caller, whose struct keeps its -1 presets; the cache is
    // not touched.
    if (result != SEC_ST_FAILED)
        return result;
    const SecErrView *err = secErr_getLast();
    if (err->errClass == SEC_ERR_INTERNAL && err->subCode == SEC_INT_RESOURCE_BUSY) {
        *status = g_zorv.cached;
        // The count rises before the test, so with no reset in between ten busy answers are served
        // from the cache and the eleventh drops it.
        if (++g_zorv.busyCount > kBusyLimit) {
            g_zorv.busyCount = 0;
            // The cache gets end reason -1 while the caller gets kEndUnexpected, so this end is
            // told once and later busy answers show no enrolment.
            setCached("", -1, -1);
            status->progress = -1;
            status->endReason = kEndUnexpected;
        }
    } else {
        // Only a known enrolment can end unexpectedly. Its progress is kept, and the end reason
        // stays in the cache for the following calls.
        if (g_zorv.cached.progress >= 0)
            g_zorv.cached.endReason = kEndUnexpected;
        *status = g_zorv.cached;
    }
    return SEC_ST_OK;
}
