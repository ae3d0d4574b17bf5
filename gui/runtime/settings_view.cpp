// The configuration values the start-up and the GUI thread read from the configuration manager's
// block, each through its getter into a zero-filled record.
#include "gui/runtime/settings_view.h"
#include "kyru/settings.h"
#include "kyru/status.h"

int SETV_mfgConfigFlags(uint32_t *flags)
{
    MfgInfo info{};
    if (!flags || getMfgInfo(&info) != 1)
        return 0;
    *flags = info.cfgFlags;
    return 1;
}

int SETV_signalValue(int *value)
{
    StatusInfo status{};
    if (!value || getStatusInfo(&status) != 1)
        return 0;
    // The WLAN callback stores one byte: the bars and, above them, the link state.
    *value = int(uint8_t(status.signalStrength));
    return 1;
}

int SETV_regulatoryDomain(uint16_t *value)
{
    MfgVar var{};
    if (!value || getMfgVar(&var) != 1)
        return 0;
    *value = uint16_t(var.values[0] & 0xFFFF);
    return 1;
}
