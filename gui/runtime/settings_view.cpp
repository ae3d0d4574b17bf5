// The configuration values the start-up, the GUI thread and the key handler read: most straight from
// the configuration manager's block, each through its getter into a zero-filled record; the
// push-to-talk and out-of-range options from the configuration cache (settings_view_cache.cpp).
#include "gui/runtime/settings_view.h"
#include "kyru/model.h"
#include "kyru/profiles.h"
#include "kyru/settings.h"
#include "kyru/status.h"
#include "platform/field.h"

#include <cstdlib>

namespace {

/* Authentication types whose user name and password the user types at the login prompt. */
bool asksForCredentials(int authMode) { return authMode == 3 || authMode == 4 || authMode == 5 || authMode == 7; }

/* A URL field as terminated text in the caller's buffer. */
template <size_t N> int copyUrl(char *url, int size, const char (&field)[N])
{
    if (!url || size <= 0)
        return 0;
    kyru_field_get(url, size_t(size), field, N);
    return 1;
}

} // namespace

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

#if KYRU_MODEL_HAS_BLUETOOTH
int SETV_radioEnable(uint8_t *enable)
{
    BluetoothSettings bt{};
    if (!enable || getBluetoothSettings(&bt) != 1)
        return 0;
    *enable = uint8_t(bt.enabled & 0xFF); // the record's enable byte is the low byte of its first word
    return 1;
}

#endif

int SETV_profile0WantsLogin(int *wants)
{
    WlanProfile profile{};
    MiscSettings misc{};
    if (!wants || getWlanProfileNew(&profile, nullptr, 0) != 1 || getMiscSettings(&misc) != 1)
        return 0;
    // Profile 0 takes the typed credentials only while the handset prompts for a login at all.
    *wants = misc.wlanCredentialPrompt != 0 && misc.promptMode != 0 && asksForCredentials(profile.authMode);
    return 1;
}

int SETV_messagesUrl(char *url, int size)
{
    URLSettings urls{};
    if (getURLSettings(&urls) != 1)
        return 0;
    return copyUrl(url, size, urls.messagesUrl);
}

int SETV_pttUrl(char *url, int size)
{
    URLSettings urls{};
    if (getURLSettings(&urls) != 1)
        return 0;
    return copyUrl(url, size, urls.pttUrl);
}

int SETV_servicesWords(uint32_t *first, uint32_t *third)
{
    if (!first || !third)
        return 0;
    // The record is 40 KB: too big for the stack frame of a key press.
    auto *services = static_cast<ServicesSettings *>(calloc(1, sizeof(ServicesSettings)));
    int read = services && getServicesSettings(services) == 1;
    if (read) {
        *first = uint32_t(services->provisioning);
        *third = uint32_t(services->numServices);
    }
    free(services);
    return read;
}

int SETV_anyKeyAnswer(int *on)
{
    GlobalModeSettings mode{};
    if (!on || getGlobalModeSettings(&mode) != 1)
        return 0;
    *on = mode.anyKeyAnswer != 0;
    return 1;
}

int SETV_speakerDisabled(int *on)
{
    UISettings ui{};
    if (!on || getUISettings(&ui) != 1)
        return 0;
    *on = ui.speakerDisabled != 0;
    return 1;
}
