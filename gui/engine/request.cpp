// Request strings: posting them as request lists or card texts, the key-name table and the mapping
// of keys to requests.
#include "gui/base/key_codes.h"
#include "gui/base/url_encode.h"
#include "gui/device/device_name.h"
#include "gui/engine/engine.h"
#include "gui/engine/engine_hooks.h"
#include "gui/engine/engine_private.h"
#include "gui/engine/prompt_stack.h"
#include "gui/engine/regions.h"
#include "gui/markup/element_types.h"
#include "gui/markup/deck_store.h"
#include "gui/markup/grammar.h"
#include "gui/markup/parser.h"
#include "gui/base/gui_post.h"
#include "kyru/task.h"
#include "kyru/callctl.h"
#include "kyru/initclient.h"
#include "platform/field.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns request strings and keys into messages for the GUI queue. GUI_postRequest is where they
// meet: text containing "<card" is queued as a plain string, while anything else becomes a string
// list filled from the text, then the extra list, then the app's stored parameters.
// GUI_keyToRequest maps a key to its slot and posts either the action bound to that slot or a
// "KEY_" event built from the slot's name. Whatever is queued must be freed here unless GUI_post
// returns 4, after which the receiver owns it.
const char *const kKeyNames[GUI_KEY_SLOTS] = {
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "POUND", "STAR", "OFFHOOK", "ONHOOK",
    "HEADSET", "SPEAKER", "MUTE", "VOL_UP", "VOL_DOWN", "UP", "DOWN", "EXECUTE", "HEADHOOK", "FLASH",
    "HALFHOOK", "LEFT", "RIGHT", "SERVICES",
};

/* The slots of kKeyNames past the digits, whose slots are their own numbers. */
enum {
    // Each number is the index of the matching name in kKeyNames, so both must change together.
    // Slot 27, "SERVICES", has no constant and no entry in kKeySlots; it is found by name only.
    SLOT_POUND = 10, SLOT_STAR = 11, SLOT_OFFHOOK = 12, SLOT_ONHOOK = 13, SLOT_HEADSET = 14, SLOT_SPEAKER = 15,
    SLOT_MUTE = 16, SLOT_VOL_UP = 17, SLOT_VOL_DOWN = 18, SLOT_UP = 19, SLOT_DOWN = 20, SLOT_EXECUTE = 21,
    SLOT_HEADHOOK = 22, SLOT_FLASH = 23, SLOT_HALFHOOK = 24, SLOT_LEFT = 25, SLOT_RIGHT = 26
};

/* Key numbers with a slot: {key, slot}. */
const struct { int key; int slot; } kKeySlots[] = {
    {KEY_STAR, SLOT_STAR},         {KEY_POUND, SLOT_POUND},       {KEY_UP, SLOT_UP},
    {KEY_DOWN, SLOT_DOWN},         {KEY_LEFT, SLOT_LEFT},         {KEY_RIGHT, SLOT_RIGHT},
    {KEY_VOL_UP, SLOT_VOL_UP},     {KEY_VOL_DOWN, SLOT_VOL_DOWN}, {KEY_HOOK, SLOT_HEADHOOK},
    {KEY_SELECT, SLOT_EXECUTE},    {KEY_HEADSET, SLOT_HEADSET},   {KEY_SPEAKER, SLOT_SPEAKER},
    {KEY_MUTE, SLOT_MUTE},         {KEY_ONHOOK, SLOT_ONHOOK},     {KEY_OFFHOOK, SLOT_OFFHOOK},
    {KEY_FLASH, SLOT_FLASH},       {KEY_HALFHOOK, SLOT_HALFHOOK},
};

/* "event=CALLVM" becomes the messages URL as a service request; "" when it stays as it is. */
std::string rewriteVoiceMail(const char *text)
{
    // The whole text must match; the same event with a parameter behind it is left as it is.
    if (!text || strcmp(text, "event=CALLVM") != 0)
        return "";
    char url[256] = "";
    if (!GUI_runtimeHooks().messagesUrl(url, sizeof url) || strncmp(url, "http://", 7) != 0)
        return "";
    char device[64] = "";
    GUI_copyDeviceName(device, sizeof device);
    // The first 7 characters, the scheme, are cut off because the request names its own. A URL
    // that already has a query gets ";name=": "x/vm" becomes "x/vm?name=DEV", and "x/vm?a=1"
    // becomes "x/vm?a=1;name=DEV".
    std::string target = std::string(url + 7) + (strchr(url, '?') ? ";name=" : "?name=") + device;
    std::string out = "event=APP_REQUEST&amp;simple=true&amp;target=kvxml://" + GUI_escapeValue(target);
    GUI_setLastServiceUrl(target.c_str());
    SK_handleEvent("TIMEOUT", nullptr);
    return out;
}

void parseRequestText(const char *text, RequestList *list)
{
    // The caller's text stays untouched (it may be a constant): neutralise and decode a copy.
    size_t n = strlen(text);
    char *copy = static_cast<char *>(malloc(n + 1));
    char *work = static_cast<char *>(calloc(1, n + 1)); // decoding never makes a text longer
    // If either buffer is missing the list simply stays as it was; the caller still posts it.
    if (copy && work) {
        memcpy(copy, text, n + 1);
        // Must come before the scan, since it works on the raw text; the query string is split
        // only after decoding, which turns "&amp;" into the separator.
        GUI_neutraliseMarkup(copy);
        const char *cursor = copy;
        MKP_scanText(&cursor, work, int(n + 1), 1, nullptr);
        GUI_parseQueryString(work, list);
    }
    free(copy);
    free(work);
}

// A value is stored for later requests as well; a null or empty value removes the stored
// parameter.
void updateAppParameters(AppRecord *app, const char *name, const char *value)
{
    if (!name || !*name)
        return;
    if (value && *value)
        GUI_listSet(app->parameters, name, value);
    else
        GUI_listRemove(app->parameters, name);
}

void mergeAppParameters(AppRecord *app, RequestList *list)
{
    const char *event = static_cast<const char *>(GUI_listGet(list, "event"));
    // Decided once before the loop, because the stored parameters may themselves contain "event"
    // and are written into the same list.
    bool urlEvent = event && strcmp(event, "URL") == 0;
    RequestListIter *it = GUI_listIterBegin(app->parameters);
    for (; it && !GUI_listIterAtEnd(it); GUI_listIterNext(it)) {
        const char *key = static_cast<const char *>(GUI_listIterKey(it));
        const char *value = static_cast<const char *>(GUI_listIterValue(it));
        if (!key || !value)
            continue;
        if (!urlEvent) {
            // For events other than URL every stored pair goes along unencoded.
            GUI_listSet(list, key, value);
        } else if (strcmp(key, "url") == 0 && strncmp(value, "http:", 5) == 0) {
            // A stored "url" starting with "http:" is passed as it stands. With any other value it
            // falls to the next test and goes along, encoded, only when passAllParams is set.
            GUI_listSet(list, key, value);
        } else if (strcmp(key, "href") == 0 || GUI_engine.passAllParams) {
            char *encoded = STR_urlEncode(value);
            if (encoded)
                GUI_listSet(list, key, encoded);
            free(encoded);
        }
    }
    GUI_listIterEnd(it);
}

} // namespace

// Returns the result of GUI_post, or 0 when memory for the message runs out. The app's parameters
// are updated only on the list path, not for card texts.
int GUI_postRequest(AppRecord *app, const char *text, const char *name, const char *value, RequestList *extra)
{
    const EngineRuntimeHooks &runtime = GUI_runtimeHooks();
    // The saved value must be handed back to leavePostRequest on each way out, so a new early
    // return needs that call too.
    int saved = runtime.enterPostRequest();
    // Lives until the function ends because text may point into it from here on.
    std::string rewritten = rewriteVoiceMail(text);
    if (!rewritten.empty())
        text = rewritten.c_str();
    int rc = 0;
    if (text && *text && strstr(text, "<card")) {
        char *card = strdup(text);
        if (!card) {
            // On 4 the copy belongs to the queue; on any other result it is freed here.
            nprintf("##out of memory\n");
        } else if ((rc = GUI_post(GUI_MSG_CARD_TEXT, card)) != 4) {
            free(card);
        }
        runtime.leavePostRequest(saved);
        return rc;
    }
    RequestList *list = GUI_newStringList();
    if (!list) {
        runtime.leavePostRequest(saved);
        return 0;
    }
    if (text && *text)
        parseRequestText(text, list);
    // The extra list is only read and stays the caller's.
    if (extra) {
        RequestListIter *it = GUI_listIterBegin(extra);
        for (; it && !GUI_listIterAtEnd(it); GUI_listIterNext(it))
            GUI_listSet(list, static_cast<const char *>(GUI_listIterKey(it)),
                        static_cast<const char *>(GUI_listIterValue(it)));
        GUI_listIterEnd(it);
    }
    if (app) {
        // Updating first lets the new value, or its removal, take effect in this very request.
        updateAppParameters(app, name, value);
        mergeAppParameters(app, list);
    }
    rc = GUI_post(GUI_MSG_REQUEST, list);
    if (rc != 4)
        GUI_freeRequestList(list); // not sent: nobody else will free it
    runtime.leavePostRequest(saved);
    return rc;
}

int GUI_postText(AppRecord *app, const char *text) { return GUI_postRequest(app, text, nullptr, nullptr, nullptr); }

// Expects the "KEY_" prefix and an exact, case-sensitive name: "KEY_STAR" gives 11, "KEY_5" gives
// 5, and "STAR" gives -1.
int GUI_keySlotByName(const char *text)
{
    if (!text || strncmp(text, "KEY_", 4) != 0)
        return -1;
    for (int i = 0; i < GUI_KEY_SLOTS; i++)
        if (strcmp(text + 4, kKeyNames[i]) == 0)
            return i;
    return -1;
}

int GUI_keySlotOfKey(int key)
{
    if (key >= KEY_DIGIT_FIRST && key <= KEY_DIGIT_LAST)
        return key;
    for (const auto &k : kKeySlots)
        if (k.key == key)
            return k.slot;
    return -1;
}

void GUI_keyToRequest(int key)
{
    int slot = GUI_keySlotOfKey(key);
    if (slot < 0)
        return;
    // A bound action goes to the app that owns the binding and replaces the plain key event.
    // Without a binding the current app gets the event, for example "event=KEY_STAR" for slot 11.
    KeyBinding *binding = GUI_engine.keyBindings[slot];
    if (binding) {
        GUI_postForOwner(binding->owner, STR_text(&binding->action), nullptr, nullptr, nullptr);
        return;
    }
    GUI_postText(GUI_engine.current, (std::string("event=KEY_") + kKeyNames[slot]).c_str());
}

void GUI_requestHome()
{
    // The default is written into the shared record, so later readers see "basic" too.
    if (!GUI_apps.homeReturnApp[0])
        kyru_copy(GUI_apps.homeReturnApp, sizeof GUI_apps.homeReturnApp, "basic");
    GUI_postText(GUI_engine.current, (std::string("event=APP_REQUEST&amp;target=") + GUI_apps.homeReturnApp).c_str());
}
