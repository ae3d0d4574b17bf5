/*
 * Requests that describe what the phone holds: the certificate trust list's summary and the
 * manufacturing or locally significant certificate.
 */
#include "gui/secd_common/sec_common.h"
#include "gui/secd_reqApi/sec_req_private.h"
#include "platform/field.h"

#include <cstring>

// Reads two summaries from the security daemon, one of the trust list and one of a certificate,
// each as a whole struct. Both calls clear the last error, refuse bad arguments, preset the
// caller's struct to nothing held, and copy the reply body over it only on SEC_ST_OK.
#define SEC_LOG_SOURCE "sec_req_api_info"

namespace {

int badArg(const char *text)
{
    SEC_LOG(SEC_LOG_EROR, "%s", text);
    secErr_set(SEC_ERR_INTERNAL, SEC_INT_BAD_ARG, text);
    return SEC_ST_FAILED;
}

} // namespace

int secReq_getCTLInfo(SecCtlInfo *info)
{
    secErr_clear();
    if (!info)
        return badArg("null info arg");
    // A failed exchange leaves these zeros, so the caller sees no list.
    info->hasCtl = 0;
    info->isValid = 0;
    info->hashLen = 0;
    info->signerLen = 0;
    info->issuerLen = 0;
    info->serialLen = 0;
    info->timestamp = 0;
    SecExchange x{};
    x.type = SEC_REQ_CTL_INFO;
    x.timeout = SEC_REQ_NORMAL_MAX_TIMEOUT;
    x.replyNeeds = sizeof(SecCtlInfo);
    int status = secReq_exchange(x);
    if (status == SEC_ST_OK)
        memcpy(info, x.reply + SEC_REP_HEADER_SIZE, sizeof *info);
    return status;
}

int secReq_getCertInfo(int certType, SecCertInfo *info)
{
    secErr_clear();
    if (!info)
        return badArg("null info arg");
    // Checked before the struct is touched, so a bad type leaves the caller's info as it was.
    if (certType != 0 && certType != 1)
        return badArg("invalid cert type");
    info->certType = certType;
    info->hasCert = 0;
    info->isValid = 0;
    info->hashLen = 0;
    info->subjectLen = 0;
    info->issuerLen = 0;
    info->serialLen = 0;
    uint8_t body[4];
    kyru_put_i32(body, certType);
    SecExchange x{};
    x.type = SEC_REQ_CERT_INFO;
    x.timeout = SEC_REQ_NORMAL_MAX_TIMEOUT;
    x.body = body;
    x.bodyLen = sizeof body;
    // Matches the size copied below, so a shorter successful reply is turned into a failure before
    // the copy.
    x.replyNeeds = sizeof(SecCertInfo);
    int status = secReq_exchange(x);
    if (status == SEC_ST_OK)
        memcpy(info, x.reply + SEC_REP_HEADER_SIZE, sizeof *info);
    return status;
}
