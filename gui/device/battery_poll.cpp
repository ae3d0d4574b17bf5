// The battery poll. The battery timer's mode is written by the thread that owns the screen and
// read by any thread that polls.
#include "gui/device/battery_poll.h"
#include "kyru/audio.h"

#include <atomic>

namespace {

struct BatteryPollModule {
    std::atomic<bool> timerNormal{false};
};
BatteryPollModule batteryPoll;

} // namespace

void PWR_pollBatteryLevel()
{
    if (batteryPoll.timerNormal)
        AUD_MT_GetBatteryLevel();
}

void PWR_setBatteryTimerNormal(bool normal) { batteryPoll.timerNormal = normal; }
