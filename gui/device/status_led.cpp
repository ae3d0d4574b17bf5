// The status LED, which the audio server drives; any thread may set it.
#include "gui/device/status_led.h"
#include "kyru/audio.h"

namespace {

/* The four values the audio server takes for each colour. */
struct LedCode {
    int a, b, c, d;
};
constexpr LedCode kChargingCodes[] = {
    {2, 1, 0, 0}, /* charging */
    {2, 1, 1, 0}, /* charged */
    {2, 0, 2, 0}, /* not charging */
};

} // namespace

void PWR_setChargingLed(PwrChargingLed colour)
{
    const LedCode &code = kChargingCodes[colour];
    LED_Set_Status_Color(code.a, code.b, code.c, code.d);
}
