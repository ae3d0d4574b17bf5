// The options the key handler, the application manager and the out-of-range alert take from the
// configuration cache rather than from the block: they change with the call-control settings, which
// the cache reads again whenever the configuration manager announces them.
#include "gui/apps/config_cache.h"
#include "gui/runtime/settings_view.h"

int SETV_pttMode(int *mode)
{
    if (!mode)
        return 0;
    // The application button is the push-to-talk key; its priority is the push-to-talk mode.
    *mode = SET_cache.sccp.appButtonPriority;
    return 1;
}

int SETV_pttHoldIndex(int *index)
{
    if (!index)
        return 0;
    // The application button's timer picks how long the key is held before it talks.
    *index = SET_cache.sccp.appButtonTimer;
    return 1;
}

int SETV_outOfRangeAlert(int *option)
{
    if (!option)
        return 0;
    *option = SET_cache.sccp.outOfRangeAlert;
    return 1;
}
