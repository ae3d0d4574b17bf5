// Stand-ins for the security screens' support until it lands: each says once that it is not built;
// no summary is read (a zeroed record), no file is found, no tool starts and no work is queued.
#include <cstring>

#include "gui/apps/settings/security.h"
#include "platform/seam.h"

KYRU_SEAM int SEC_getSecuritySummary(SecuritySummary *summary)
{
    KYRU_SEAM_ONCE("SEC_getSecuritySummary");
    if (!summary)
        return SEC_SUMMARY_NO_RECORD;
    std::memset(summary, 0, sizeof *summary);
    return SEC_SUMMARY_FAILED;
}
KYRU_SEAM int SEC_cancelLscUpdate() { KYRU_SEAM_ONCE("SEC_cancelLscUpdate"); return -1; }
KYRU_SEAM void SEC_eraseCtl() { KYRU_SEAM_ONCE("SEC_eraseCtl"); }
KYRU_SEAM bool isServerInCTL(const char *) { KYRU_SEAM_ONCE("isServerInCTL"); return false; }
KYRU_SEAM bool SEC_hasCertOkMarker() { KYRU_SEAM_ONCE("SEC_hasCertOkMarker"); return false; }
KYRU_SEAM bool SEC_hasLsc() { KYRU_SEAM_ONCE("SEC_hasLsc"); return false; }
KYRU_SEAM int SEC_startCertFetch() { KYRU_SEAM_ONCE("SEC_startCertFetch"); return -1; }
KYRU_SEAM void SEC_startLscClient(const char *) { KYRU_SEAM_ONCE("SEC_startLscClient"); }
KYRU_SEAM int SEC_queueWork(SecWork, SecDone, void *) { KYRU_SEAM_ONCE("SEC_queueWork"); return -1; }
