// Stand-ins for the call-control and GUI-block calls until their modules land. The keypad-lock flag
// is kept where its module keeps it (byte 4 of the GUI block), and phrases come from a small table
// of the English texts the gui's own prompts use, so that locks and prompts can be followed before
// the dictionary lands.
#include "kyru/shstruct.h"
#include "lib/calls_seam.h"
#include "platform/field.h"
#include "platform/seam.h"

#include <cstdio>

namespace {

constexpr int kKeypadLockOffset = 4;

struct EnglishPhrase {
    int index;
    const char *text;
};
const EnglishPhrase kPhrases[] = {
    {145, "Key Is Not Active"},
    {327, "From %s"},
    {329, "To %s"},
    {350, "That key is not active here"},
    {4980, "Connection failed"},
    {5687, "Press Unlock"},
    {5794, "Preserve Logs"},
    {5829, "Low battery..shutting down!"},
    {5834, "Vibrate On!"},
    {5835, "Vibrate Off!"},
    {5841, "Headset connected!"},
    {5842, "Headset disconnected!"},
    {5843, "Docking connected!"},
    {5844, "Docking disconnected!"},
    {5845, "USB connected!"},
    {5846, "USB disconnected!"},
    {5847, "AC connected!"},
    {5848, "AC disconnected!"},
    {5849, "Battery charger started!"},
    {5850, "Battery charger stopped!"},
    {5894, "Battery Low!"},
    {5896, "Charge complete!"},
    {5897, "Disabled"},
    {5898, "Enabled"},
    {5944, "Ringer Off!"},
    {6011, "Speaker Disabled"},
    {6012, "Speaker Enabled"},
    {6126, "No Contacts"},
    {6133, "Press and Hold to Deactivate"},
    {6134, "Press and Hold to Activate"},
    {6188, "Diagnostics enabled"},
    {6379, "Adjust Volume on Headset"},
    {7006, "Locating Network Services"},
    {7007, "Leaving Service Area!"},
    {7008, "No Network Profile"},
    {7009, "Authentication failed"},
};

} // namespace

KYRU_SEAM int initGSCCPVarStruct(void)
{
    KYRU_SEAM_ONCE("initGSCCPVarStruct");
    return 0;
}
KYRU_SEAM int getCurrentCallState(void)
{
    KYRU_SEAM_ONCE("getCurrentCallState");
    return 2; /* idle */
}
KYRU_SEAM int SIG3_getRegisterOk(void)
{
    KYRU_SEAM_ONCE("SIG3_getRegisterOk");
    return 0;
}
KYRU_SEAM int SK_handleEvent(const char *name)
{
    kyru_syslog(LOG_DEBUG, "call control: %s not sent", name ? name : "");
    return -1;
}
KYRU_SEAM int SK_Notify_LCD_State_Change(int state)
{
    char name[16];
    snprintf(name, sizeof name, "LCD_STATE%d", state);
    return SK_handleEvent(name);
}
KYRU_SEAM int getBasicView(void) { return 0; }
KYRU_SEAM int GUI_initGGuiVarStruct(void)
{
    KYRU_SEAM_ONCE("GUI_initGGuiVarStruct");
    return 0;
}
KYRU_SEAM int GUI_getKeypadLockStatus(void)
{
    uint8_t locked = 0;
    if (getGGuiVarVal(KYRU_VAL_BYTE, kKeypadLockOffset, &locked) != 0)
        return -1;
    return locked;
}
KYRU_SEAM int GUI_setKeypadLock(int locked)
{
    uint8_t value = uint8_t(locked);
    return setGGuiVarVal(KYRU_VAL_BYTE, kKeypadLockOffset, &value);
}
KYRU_SEAM char *GUI_lookupPhraseByIndex(int index, char *buffer)
{
    if (!buffer)
        return buffer;
    buffer[0] = '\0';
    for (const EnglishPhrase &p : kPhrases)
        if (p.index == index)
            kyru_copy(buffer, 96, p.text);
    return buffer;
}
