/*
 * Seam: the syslog settings live in the configuration block, which arrives with the configuration
 * client. Until then the getter reports what it reports when the block cannot be attached: 0, with
 * the destination left as it was.
 */
#include "lib/config/syslog_settings_seam.h"
#include "platform/log.h"

#include <atomic>

int getSyslogSettings(struct SyslogSettings *)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        kyru_syslog(LOG_DEBUG, "getSyslogSettings: configuration block not available\n");
    return 0;
}
