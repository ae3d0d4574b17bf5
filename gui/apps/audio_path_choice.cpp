// The audio-path choice card "selectap" of the model with Bluetooth: the three paths offered from
// the current one, and the switch to the path the user picks.
#include "gui/apps/audio_path.h"

#include "gui/apps/apps_seam.h"
#include "gui/base/strutil.h"
#include "kyru/device.h"
#include "gui/apps/menu_pos.h"
#include "gui/services/xml_services.h"
#include "gui/apps/settings/settings.h"
#include "gui/apps/config_cache.h"
#include "gui/apps/bluetooth_client.h"
#include "gui/render/lang.h"
#include "gui/base/gui_post.h"
#include "gui/engine/prompt_stack.h"
#include "kyru/audio.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/settings.h"

#include <cstdio>
#include <string>

namespace {

// Both entry points find the current path's row in kChoices: one builds the card from its three
// targets, the other turns the picked index back into a target. An index means nothing without the
// current path, so both look the row up through AP_currentPath and must keep sharing this table.
// The switch itself goes through AUD_setAudioPath, followed by a confirmation and a status
// refresh.
struct ChoiceRow {
    int current;
    int targets[3];
};

// The column is the item number on the card: on the speaker item 1 is Bluetooth, on the wired
// headset item 1 is the speaker.
const ChoiceRow kChoices[] = {
    {AUDIO_PATH_BLUETOOTH, {AUDIO_PATH_SPEAKER, AUDIO_PATH_HANDSET, AUDIO_PATH_HEADSET}},
    {AUDIO_PATH_SPEAKER, {AUDIO_PATH_HANDSET, AUDIO_PATH_BLUETOOTH, AUDIO_PATH_HEADSET}},
    {AUDIO_PATH_HANDSET, {AUDIO_PATH_SPEAKER, AUDIO_PATH_BLUETOOTH, AUDIO_PATH_HEADSET}},
    {AUDIO_PATH_HEADSET, {AUDIO_PATH_HANDSET, AUDIO_PATH_SPEAKER, AUDIO_PATH_BLUETOOTH}},
};

// A path without a row, such as the dock speaker (6), gives null, and both callers then change
// nothing.
const ChoiceRow *rowOf(int path)
{
    for (const ChoiceRow &row : kChoices)
        if (row.current == path)
            return &row;
    return nullptr;
}

int namePhrase(int target)
{
    switch (target) {
    case AUDIO_PATH_SPEAKER: return 5732;
    case AUDIO_PATH_HANDSET: return 5733;
    case AUDIO_PATH_HEADSET: return 5956;
    // The default stands for Bluetooth here but for the wired headset in confirmationPhrase, so a
    // new target needs its own case in both.
    default: return 6400;
    }
}

int confirmationPhrase(int target)
{
    switch (target) {
    case AUDIO_PATH_BLUETOOTH: return 6371;
    case AUDIO_PATH_SPEAKER: return 6370;
    case AUDIO_PATH_HANDSET: return 6369;
    default: return 6368;
    }
}

/* Dictionary texts go into the request with its delimiters neutralised. */
std::string phraseText(int phrase)
{
    char text[KYRU_PHRASE_BUFFER_SIZE] = "";
    GUI_lookupPhraseByIndex(phrase, text);
    text[sizeof text - 1] = '\0';
    return GUI_escapeValue(text);
}

bool speakerDisabledNow()
{
    UISettings ui{};
    return getUISettings(&ui) == 1 && ui.speakerDisabled != 0;
}

} // namespace

void AP_selectAccessoryPath() { AUD_setAudioPath(AUDIO_PATH_BLUETOOTH); }

void AP_showSelectAudioPath()
{
    bool speakerDisabled = speakerDisabledNow();
    const ChoiceRow *row = rowOf(AP_currentPath());
    if (!row)
        return;
    if (XSVC_pageActive())
        XSVC_onAppSuspend();
    bool headset = AP_state.headsetPlugged != 0;
    bool bluetooth = BTUI_deviceConnected() != 0;
    std::string text = "card=selectap";
    for (int i = 0; i < 3; i++) {
        int target = row->targets[i];
        // On the speaker with Bluetooth connected and no wired headset, items 0 and 1 show and
        // item 2, the headset, gets h2=1.
        bool hidden = (target == AUDIO_PATH_HEADSET && !headset) || (target == AUDIO_PATH_BLUETOOTH && !bluetooth);
        // A greyed item stays visible but gets an empty selap value; a plugged headset greys
        // Bluetooth even while a device is connected.
        bool greyed = (target == AUDIO_PATH_BLUETOOTH && headset) || (target == AUDIO_PATH_SPEAKER && speakerDisabled);
        char item[256];
        snprintf(item, sizeof item, "&amp;ap%d=%s&amp;h%d=%d&amp;selap%d=%s&amp;color%d=%s", i,
                 phraseText(namePhrase(target)).c_str(), i, hidden ? 1 : 0, i, greyed ? "" : "SELECT_AP", i,
                 greyed ? "DARKGRAY" : "");
        text += item;
    }
    if (SET_inFront())
        SET_pushMenuPos();
    GUI_postText(GUI_currentApp(), text.c_str());
}

void AP_applySelectedPath(int item)
{
    const ChoiceRow *row = rowOf(AP_currentPath());
    if (!row || item < 0 || item > 2)
        return;
    int target = row->targets[item];
    if (target == AUDIO_PATH_SPEAKER && SET_cache.ui.speakerDisabled) {
        GUI_sendPhrasePrompt(6011); // "Speaker Disabled"
        return;
    }
    AUD_setAudioPath(target);
    GUI_putPhrasePrompt(confirmationPhrase(target));
    // Only the handset and the speaker are handed to AP_noteAudioPath; picking the headset or
    // Bluetooth switches without it.
    if (target == AUDIO_PATH_HANDSET || target == AUDIO_PATH_SPEAKER)
        AP_noteAudioPath(target);
    SendMsgToGuiNamedQ(GUI_QUEUE_PATH, GUI_MSG_REFRESH_STATUS, "");
}
