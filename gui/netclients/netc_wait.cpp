// How long the network clients may hold their caller: without limit on a worker, and below the
// stuck watchdog's ten seconds on the GUI thread, which must keep its one-second housekeeping.
#include "gui/netclients/netclients_internal.h"
#include "gui/base/gui_thread_id.h"
#include "platform/clock.h"

namespace {

constexpr int kDefaultGuiWaitLimitMs = 8000;

bool onGuiThreadDefault() { return GUI_onGuiThread(); }

NetcTuning tuning = {kDefaultGuiWaitLimitMs, onGuiThreadDefault};

} // namespace

void NETC_setTuning(const NetcTuning *t)
{
    tuning = t ? *t : NetcTuning{kDefaultGuiWaitLimitMs, onGuiThreadDefault};
    if (!tuning.onGuiThread)
        tuning.onGuiThread = onGuiThreadDefault;
}

const NetcTuning &NETC_tuning() { return tuning; }

int NETC_waitLimitMs()
{
    if (!tuning.onGuiThread())
        return -1;
    int64_t realMs = kyru_clock_real_usec(int64_t(tuning.guiWaitLimitMs) * 1000) / 1000;
    return realMs < 1 ? 1 : int(realMs);
}
