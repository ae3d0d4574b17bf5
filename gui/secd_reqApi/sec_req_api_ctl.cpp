/*
 * Requests about the certificate trust list: fetch and install a new list, erase it, ask whether a
 * server is in it, and read one of its entries.
 */
#include "gui/secd_common/sec_common.h"
#include "gui/secd_reqApi/sec_req_deps.h"
#include "gui/secd_reqApi/sec_req_private.h"
#include "kyru/cfgfiles.h"
#include "platform/field.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cstring>
#include <string>
#include <unistd.h>

// Carries four requests about the trust list to the security daemon, each as one exchange. A call
// clears the last error, checks its pointer arguments, fills a SecExchange for secReq_exchange and
// reads the answer from the reply copy. Updating does more: it first fetches the list by TFTP into
// a local file and then asks the daemon. The remote name depends on the MAC address, so it is
// built on first need and kept in g_ctl.
#define SEC_LOG_SOURCE "sec_req_api_ctl"

namespace {

const char kCtlLocalFile[] = "/usr/tmp/CTLFile.tlv";
constexpr int kMaxItemIndex = 100;
constexpr int kServerNameSize = 64;
/* The status handed back when the list's remote name cannot be built. */
constexpr int kTftpStatusNoMac = 21;

struct CtlState {
    std::string remoteName; /* "CTL" "HXD" <MAC> ".tlv", built once */
};
CtlState g_ctl;

int badArg(const char *text)
{
    SEC_LOG(SEC_LOG_EROR, "%s", text);
    secErr_set(SEC_ERR_INTERNAL, SEC_INT_BAD_ARG, text);
    return SEC_ST_FAILED;
}

/* The list's name on the TFTP server. The MAC reader leaves its destination alone when it fails,
 * so an empty text counts as a failure too. */
bool buildRemoteName()
{
    // The MAC is read again only while earlier attempts have left the name empty.
    if (!g_ctl.remoteName.empty())
        return true;
    char mac[13] = {0};
    if (getWLANMacAddress(mac) != 0 || mac[0] == '\0') {
        kyru_syslog(LOG_ERR, "Reading Manufactering info failed");
        return false;
    }
    kyru_syslog(LOG_DEBUG, "Read Manufactering info mac=%s", mac);
    // A MAC text of 001122AABBCC gives CTLHXD001122AABBCC.tlv.
    g_ctl.remoteName = std::string("CTL") + "HXD" + mac + ".tlv";
    return true;
}

void debugUpdateResult(int result)
{
    switch (result) {
    case SEC_ST_FAILED_NO_CTL: secDebug("CTL tftp/update failed, and have NO old CTL\n"); break;
    case SEC_ST_FAILED_OLD_CTL: secDebug("CTL tftp/update failed, but have old CTL\n"); break;
    case SEC_ST_OK_INITIAL: secDebug("got phone's first CTL!\n"); break;
    case SEC_ST_OK_NO_UPDATE: secDebug("tftp'd CTL, but no update detected\n"); break;
    case SEC_ST_UPDATED: secDebug("tftp'd CTL, and updates detected\n"); break;
    default: secDebug("API failure!!\n"); break;
    }
}

} // namespace

int secReq_CTLupdate(int *tftpStatus)
{
    secErr_clear();
    if (!tftpStatus)
        return badArg("null status arg");
    *tftpStatus = 0;
    // Removed before the fetch, so that a list found under this name afterwards is not one left by
    // an earlier update.
    unlink(kyru_path(kCtlLocalFile).c_str());
    if (!buildRemoteName()) {
        secErr_set(SEC_ERR_INTERNAL, SEC_INT_RESOURCE_BUSY, "Error reading WLAN macaddress");
        *tftpStatus = kTftpStatusNoMac;
        // The daemon is not asked on this path; the caller tells it apart by the TFTP status 21.
        return SEC_ST_FAILED;
    }
    int fetchStatus = -1;
    // The outcome does not stop the update: the daemon is asked either way, and fetchStatus
    // reaches the caller only when the daemon reports an error of the TFTP class.
    NETC_getFileUsingTftp(g_ctl.remoteName.c_str(), kCtlLocalFile, 1, 0, 0, &fetchStatus);
    kyru_syslog(LOG_DEBUG, "secReq_CTLupdate tftp file download st=%d", fetchStatus);

    // The daemon takes as long as the list's check takes: no limit.
    SecExchange x{};
    x.type = SEC_REQ_CTL_UPDATE;
    x.timeout = 0;
    x.replyNeeds = 4;
    int status = secReq_exchange(x);
    const SecErrView *err = secErr_getLast();
    kyru_syslog(LOG_DEBUG, " CTLUPdate Req response, st=%d,errcode=%d and errsubcode=%d\n", status, err->errClass,
                err->subCode);
    if (err->errClass == SEC_ERR_TFTP) {
        kyru_syslog(LOG_WARNING, "TFTP operation failed during CTL Update, tftperr=%d", err->subCode);
        *tftpStatus = fetchStatus;
    }
    // SEC_ST_OK only says that the exchange worked. The outcome of the update, such as a first
    // list or no change, is the first word of the body, which is why replyNeeds is 4.
    int result = status == SEC_ST_OK ? secReq_replyWord(x, SEC_REP_HEADER_SIZE) : status;
    debugUpdateResult(result);
    return result;
}

int secReq_CTLdelete()
{
    secErr_clear();
    SecExchange x{};
    x.type = SEC_REQ_CTL_DELETE;
    x.timeout = SEC_REQ_NORMAL_MAX_TIMEOUT;
    return secReq_exchange(x);
}

int secReq_LookupSrvr(const char *serverName, int serverType)
{
    secErr_clear();
    if (!serverName || !serverName[0])
        return badArg("bad srvr name");
    // The server type takes bytes 0 to 3 and the name a 64-byte field behind it, 68 bytes in all.
    uint8_t body[4 + kServerNameSize];
    kyru_put_i32(body, serverType);
    kyru_field_put(body + 4, kServerNameSize, serverName, false);
    SecExchange x{};
    x.type = SEC_REQ_LOOKUP_SRVR;
    x.timeout = SEC_REQ_NORMAL_MAX_TIMEOUT;
    x.body = body;
    x.bodyLen = sizeof body;
    // The answer is the word at body offset 68, so the body must reach 68 + 4 = 72 bytes.
    x.replyNeeds = 72;
    int status = secReq_exchange(x);
    // Only a slot that stayed busy is reported as a failure: nothing was sent and the last error
    // says resource busy. Other errors, a timeout among them, come back as SEC_ST_NOT_FOUND.
    if (!x.sent && status == SEC_ST_FAILED && secErr_getLast()->subCode == SEC_INT_RESOURCE_BUSY &&
        secErr_getLast()->errClass == SEC_ERR_INTERNAL)
        return SEC_ST_FAILED;
    if (status != SEC_ST_OK)
        return SEC_ST_NOT_FOUND;
    return secReq_replyWord(x, SEC_REP_HEADER_SIZE + 68);
}

int secReq_getCTLItem(int index, SecCtlItem *item)
{
    secErr_clear();
    if (!item)
        return badArg("NULL arg");
    // Both ends are accepted, so the valid indexes are 0 to 100.
    if (index < 0 || index > kMaxItemIndex)
        return badArg("invalid index");
    // These presets mark the item as absent and stay in place when the exchange fails.
    item->index = 0;
    item->hasItem = 0;
    item->hasCert = 0;
    memset(item->ipAddr, 0, 4);
    memset(item->dnsName, 0, 4);
    item->itemType = -1;
    uint8_t body[4];
    kyru_put_i32(body, index);
    SecExchange x{};
    x.type = SEC_REQ_CTL_ITEM;
    x.timeout = SEC_REQ_NORMAL_MAX_TIMEOUT;
    x.body = body;
    x.bodyLen = sizeof body;
    // The body is copied over the struct byte for byte, so the daemon must use the same layout.
    x.replyNeeds = sizeof(SecCtlItem);
    int status = secReq_exchange(x);
    if (status == SEC_ST_OK)
        memcpy(item, x.reply + SEC_REP_HEADER_SIZE, sizeof *item);
    return status;
}
