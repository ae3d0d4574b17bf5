// Stand-ins for the status and syslog-settings calls until their modules land. The status record is
// read as its module reads it; the field setters store nothing and say what they were given.
#include "kyru/cfgblock.h"
#include "lib/calls_seam.h"
#include "platform/seam.h"

KYRU_SEAM int setUIActiveStatus(int active)
{
    kyru_syslog(LOG_DEBUG, "status: UI active %d not stored", active);
    return 0;
}
KYRU_SEAM int getStatusInfo(StatusInfo *dest) { return getCfgData(dest, 0, 11, 0); }
KYRU_SEAM int setPreserveSyslogStatus(int value)
{
    kyru_syslog(LOG_DEBUG, "status: preserve syslog %d not stored", value);
    return 0;
}
KYRU_SEAM int setSignalStrengthStatus(int value)
{
    kyru_syslog(LOG_DEBUG, "status: signal strength %d not stored", value);
    return 0;
}
KYRU_SEAM int setAPNameStatus(const char *name)
{
    kyru_syslog(LOG_DEBUG, "status: AP name %s not stored", name ? name : "");
    return 0;
}
KYRU_SEAM int setDTIMPeriodStatus(int value)
{
    kyru_syslog(LOG_DEBUG, "status: DTIM period %d not stored", value);
    return 0;
}
KYRU_SEAM int setSelectedProfileStatus(int profile, const int32_t *, int count)
{
    kyru_syslog(LOG_DEBUG, "status: selected profile %d (%d words) not stored", profile, count);
    return 0;
}
KYRU_SEAM int read_syslog(void)
{
    KYRU_SEAM_ONCE("read_syslog");
    return 0;
}
