// The Bluetooth screens of the settings application (model with Bluetooth): the on/off menu, the
// paired-device list, the scan, pairing with PIN entry, renaming, connecting, disconnecting and
// unpairing. The client (gui/apps/bluetooth_client.h) follows the manager's events and comes back
// here through requests; names from the devices reach the cards only as escaped values.
#include "gui/apps/audio_path.h"
#include "gui/apps/bluetooth_client.h"
#include "gui/apps/config_cache.h"
#include "gui/apps/home.h"
#include "gui/apps/settings/settings.h"
#include "gui/base/strutil.h"
#include "gui/engine/prompt_stack.h"
#include "kyru/guimsg.h"
#include "kyru/settings_bluetooth.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kInquirySeconds = 10;
constexpr int kInquiryMode = 1;
// Ten rounds of 300 ms sleep at most 3000 ms and three unpair tries of 250 ms another 750 ms, so
// SET_onConfUnpair sleeps 3750 ms at worst and stays under kScreenWaitBudgetMs. Raise any of these
// only with that sum in mind.
constexpr int kDisconnectRounds = 10;
constexpr int kDisconnectGapMs = 300;
constexpr int kUnpairTries = 3;
constexpr int kUnpairGapMs = 250;
constexpr int kAutoConnectGapMs = 500;
constexpr int kDeviceRows = 10;
/* The waits of one screen operation stay inside this (the stuck watchdog allows 10 s). */
constexpr int kScreenWaitBudgetMs = 4000;
constexpr int kConnectingPromptId = 0x20000;
constexpr int kPromptSeconds = 3;
constexpr const char *kPrimaryIcon = "icon_primary.png";
constexpr const char *kProgressIcon = "icon_progress.png";
enum { PHRASE_DISABLED = 5897, PHRASE_ENABLED = 5898, PHRASE_CONNECTING = 697, PHRASE_FAILED = 701, PHRASE_OPERATION_FAILED = 6372,
       PHRASE_NOT_READY = 6374, PHRASE_ALREADY_PAIRED = 6376, PHRASE_TOO_MANY = 6378, PHRASE_UNPAIR_ASK = 6387,
       PHRASE_DEVICES_FOUND = 6388, PHRASE_PAIRED = 6391, PHRASE_PAIRING = 6392 };

/* The device the list's highlight, a pick or a soft key names (GUI thread). */
struct BtScreens {
    // Kept between requests: the list, SET_onSelDev and SET_onUnpair set it, and SET_onConfUnpair
    // and SET_onSubmitName act on it without reading a device from their own request. Zero means
    // no choice, and then nothing is unpaired.
    uint32_t chosenDevice;
    std::string chosenName;
};
BtScreens screens;

// Blocks the calling thread, so each caller has to keep its own total wait short. The widening
// comes before the multiplication so that the microseconds cannot overflow an int.
void sleepMs(int ms) { kyru_real_sleep_usec(int64_t(ms) * 1000); }

// Reads the "dev" parameter in the form hex() writes, since base 0 accepts the 0x prefix:
// "0x0000001f" gives 31. A missing or empty text gives the fallback.
uint32_t deviceParam(RequestList *params, uint32_t fallback)
{
    const char *text = SET_param(params, "dev");
    if (!text || !*text)
        return fallback;
    char *end = nullptr;
    unsigned long value = strtoul(text, &end, 0);
    // The whole text must be a number: "12x" stops at the x and gives the fallback rather than 12.
    return end && *end == '\0' ? uint32_t(value) : fallback;
}

/* A device name that comes back in a request a card raised: the card held it escaped. */
std::string nameParam(RequestList *params, const char *name)
{
    const char *text = SET_param(params, name);
    if (!text)
        return "";
    // Unescaping comes first, so that BTUI_safeName sees the real characters of the name and not
    // their escaped spelling.
    std::string plain = GUI_unescapeValue(text);
    return BTUI_safeName(plain.c_str(), plain.size());
}

bool hasParam(RequestList *params, const char *name) { return SET_param(params, name) != nullptr; }

// Ten characters and the terminator, well inside the buffer. Cards send this text back as "dev" or
// an id, and deviceParam reads it again.
std::string hex(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// Builds the numbered keys the list cards use: row("id", 3) gives "id3".
std::string row(const char *name, int n) { return name + std::to_string(n); }

// Only the low byte is the on/off switch: 0x0100 counts as off. The higher bits carry something
// else, which SET_commitBtEnable preserves.
bool enabledInCache() { return (SET_cache.bluetooth.enabled & 0xFF) != 0; }

void promptText(const std::string &text) { GUI_putPromptKind5(0x60001, kPromptSeconds, text.c_str()); }

/* The paired devices in the manager's order, at most kDeviceRows. */
std::vector<BtDeviceRecord> pairedDevices()
{
    std::vector<BtDeviceRecord> out;
    uint32_t previous = 0;
    BtDeviceRecord rec{};
    // Walks the manager's list by key: 0 asks for the first device, and each id found is the key
    // for the next. An error, an id of 0 or a full list of rows ends the walk.
    while (out.size() < size_t(kDeviceRows) && BTUI_nextPairedDevice(previous, &rec) == BT_OK && rec.id) {
        out.push_back(rec);
        previous = rec.id;
    }
    return out;
}

// The result points into the list passed in, so it is valid only while that vector lives and is
// not changed. Null means the id is not there.
const BtDeviceRecord *findIn(const std::vector<BtDeviceRecord> &list, uint32_t id)
{
    for (const auto &d : list)
        if (d.id == id)
            return &d;
    return nullptr;
}

// Needs six readable bytes; 17 characters and the terminator fit the buffer.
std::string addressText(const uint8_t *a)
{
    char text[24];
    snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
    return text;
}

void forgetPairing()
{
    BtClient &c = BTUI_client;
    // The exchange takes the waiting device out, so a second call cannot refuse the same request
    // again. The refusal goes out only while the PIN is still being asked for, not after the user
    // has sent one; the pairing state is cleared in either case.
    uint32_t waiting = c.pinDevice.exchange(0);
    if (waiting && c.pinState == BTUI_PIN_ASKED)
        kyru_syslog(LOG_INFO, "BT: PIN refused %d\n", bt_pin_code_req_neg_reply(waiting));
    c.pinState = BTUI_PIN_NONE;
    c.pendingDevice = 0;
}

void showPairingKeys(SettingsState *state)
{
    // Posts only the keys and leaves the drawn card alone. The screen value matters more than it
    // seems: SET_onPairDone and SET_onPairFail do nothing unless it is SET_SCREEN_BT_PASSKEY.
    SET_post("card=pairingkeys");
    state->screen = SET_SCREEN_BT_PASSKEY;
}

void showScanList(SettingsState *state)
{
    // Without parameters SET_onBtScan starts no inquiry; it redraws the results gathered so far,
    // here from the first page.
    SET_app.page = 0;
    SET_onBtScan(state, nullptr);
}

} // namespace

/* ---- the screens ---- */

void SET_onBtSet(SettingsState *state, RequestList *)
{
    if (!SET_settingsAccess()) {
        GUI_putPhrasePrompt(PHRASE_KEY_NOT_ACTIVE);
        return;
    }
    state->screen = SET_SCREEN_BT_MENU;
    bool on = enabledInCache();
    SettingsRequest r = SET_startRequest("card=BLUETOOTH_MENU");
    SET_addValue(&r, "bt", SET_phrase(on ? PHRASE_ENABLED : PHRASE_DISABLED));
    SET_addNumber(&r, "hd", on ? 0 : 1);
    SET_send(&r);
    SET_trackMenuPos(state);
}

void SET_onBtDevList(SettingsState *state, RequestList *)
{
    if (!SET_settingsAccess()) {
        GUI_putPhrasePrompt(PHRASE_KEY_NOT_ACTIVE);
        return;
    }
    BtClient &c = BTUI_client;
    // Opening the list ends any pairing retry still noted in the client.
    c.retryDevice = 0;
    c.retryCount = 0;
    c.pinState = BTUI_PIN_NONE;
    state->screen = SET_SCREEN_BT_DEVICES;
    std::vector<BtDeviceRecord> paired = pairedDevices();
    uint32_t link = 0, linked = 0;
    // The result has to be kept beside the id: without a link, linked stays 0 and must not be
    // compared with a row.
    bool hasLink = BTUI_findServiceLink(&link, &linked) == 0;
    SettingsRequest r = SET_startRequest("card=DEVLIST_MENU");
    int n = 0;
    for (const auto &d : paired) {
        std::string name = BTUI_deviceDisplayName(&d);
        SET_addNumber(&r, row("h", n).c_str(), 0);
        SET_addValue(&r, row("id", n).c_str(), hex(d.id));
        SET_addValue(&r, row("n", n).c_str(), name);
        SET_addValue(&r, row("dev", n).c_str(), name);
        // Drawing the list also updates the client: the row that holds the service link gets the
        // icon and is recorded as connected, which BTUI_notifyConnection passes on below.
        if (hasLink && d.id == linked) {
            SET_addValue(&r, row("ic", n).c_str(), kPrimaryIcon);
            c.connectedDevice = d.id;
            c.connected = 1;
        }
        n++;
    }
    // The unused rows are marked too: with three paired devices, rows 0 to 2 get h=0 and rows 3 to
    // 9 get h=1.
    for (; n < kDeviceRows; n++)
        SET_addNumber(&r, row("h", n).c_str(), 1);
    SET_send(&r);
    c.pairedShown = int(paired.size());
    // A choice that is still paired survives a redraw. Otherwise the first row becomes the choice,
    // so that a soft key pressed before any move names a device on the list.
    if (!paired.empty() && !findIn(paired, screens.chosenDevice)) {
        screens.chosenDevice = paired[0].id;
        screens.chosenName = BTUI_deviceDisplayName(&paired[0]);
    }
    BTUI_notifyConnection(c.connected);
    SET_trackMenuPos(state);
    // The switch decides before the list does: with Bluetooth off, devlistkeys is posted even when
    // devices are paired.
    if (!enabledInCache())
        SET_post("card=devlistkeys");
    else
        SET_post(paired.empty() ? "card=devemptykeys" : "card=devscankeys");
}

void SET_onBtScan(SettingsState *state, RequestList *params)
{
    if (!SET_settingsAccess()) {
        GUI_putPhrasePrompt(PHRASE_KEY_NOT_ACTIVE);
        return;
    }
    BtClient &c = BTUI_client;
    // Two uses share this method: with "start" it begins a new inquiry and draws an empty list,
    // without it the current results are redrawn and a pairing the user has left is refused.
    bool start = SET_param(params, "start") != nullptr;
    const char *event = SET_param(params, "event");
    if (start) {
        {
            // The inner block releases the lock before the inquiry starts, so results that arrive
            // during that call can be stored. Old results go first, or they would mix with the new
            // ones.
            std::lock_guard<std::mutex> hold(c.scanLock);
            c.scanned.clear();
            c.toResolve.clear();
            c.resolving = 0;
            c.scanning = 1; // before the call: its first results may come before its answer
        }
        int rc = bt_perform_inquiry(kInquirySeconds, 0, kInquiryMode);
        kyru_syslog(LOG_INFO, "BT: start inquiry%d\n", rc);
        if (rc != BT_OK) {
            // A refused start takes the flag back and returns before the screen value changes, so
            // the screen on display stays.
            c.scanning = 0;
            GUI_putPhrasePrompt(PHRASE_NOT_READY);
            return;
        }
    } else if (c.pinState == BTUI_PIN_ASKED || (event && strcmp(event, "CANCEL_PAIR") == 0)) {
        // The user left the PIN entry or the pairing: the device is told no, not given a PIN.
        kyru_syslog(LOG_INFO, "BT: pairing left\n");
        forgetPairing();
    }
    state->screen = SET_SCREEN_BT_SCAN;
    SettingsRequest r = SET_startRequest("card=SCAN_MENU");
    SET_addValue(&r, "ic", c.scanning ? kProgressIcon : "");
    int count = 0;
    if (!start) {
        // Fetched before the lock is taken, so the manager is not queried while scanLock is held.
        // The vector outlives the loop, as known points into it.
        std::vector<BtDeviceRecord> paired = pairedDevices();
        std::lock_guard<std::mutex> hold(c.scanLock);
        for (const auto &d : c.scanned) {
            const BtDeviceRecord *known = findIn(paired, d.id);
            // A paired device shows its display name, another one the cleaned name from the scan,
            // and one without a usable name its address, such as 00:1a:2b:3c:4d:5e, so no row is
            // blank.
            std::string name = known ? BTUI_deviceDisplayName(known) : BTUI_safeName(d.name, sizeof d.name);
            if (name.empty())
                name = addressText(d.address);
            SET_addNumber(&r, row("h", count).c_str(), 0);
            SET_addValue(&r, row("id", count).c_str(), hex(d.id));
            SET_addValue(&r, row("n", count).c_str(), name);
            SET_addValue(&r, row("dev", count).c_str(), name);
            count++;
        }
    }
    for (int free = count; free < BTUI_MAX_SCANNED; free++)
        SET_addNumber(&r, row("h", free).c_str(), 1);
    SET_addValue(&r, "pro", SET_phraseNumber(PHRASE_DEVICES_FOUND, count));
    SET_send(&r);
    if (start)
        SET_trackMenuPos(state);
    // A running scan offers stopping even when devices are already listed; pairing or scanning
    // again is offered only once it has ended.
    if (c.scanning)
        SET_post("card=stopscankeys");
    else
        SET_post(count ? "card=pairkeys" : "card=rescankeys");
}

void SET_onStopScan(SettingsState *state, RequestList *params)
{
    BtClient &c = BTUI_client;
    // The exchange clears the flag and tells whether a scan was running, so a repeated stop sends
    // no second cancel. With "done" the inquiry has ended by itself and needs none.
    bool wasScanning = c.scanning.exchange(0);
    if (!SET_param(params, "done") && wasScanning)
        kyru_syslog(LOG_INFO, "BT: stop scan %d\n", bt_cancel_inquiry());
    // The end of an inquiry reported late finds another screen: it stays.
    if (state->screen != SET_SCREEN_BT_SCAN || !SET_app.active.load())
        return;
    showScanList(state);
}

void SET_onPair(SettingsState *state, RequestList *params)
{
    BtClient &c = BTUI_client;
    uint32_t device = deviceParam(params, 0);
    uint32_t pending = c.pendingDevice;
    // The test for a nonzero pending id keeps a request without a device (0) from matching the
    // idle state (also 0).
    if (pending && device == pending) {
        // The pending device waits for the user's PIN.
        if (c.pinState == BTUI_PIN_ASKED && state->screen == SET_SCREEN_BT_PASSKEY && SET_app.active.load()) {
            SettingsRequest r = SET_startRequest("card=PASSKEY");
            SET_addValue(&r, "name", BTUI_pairName());
            SET_send(&r);
        }
        return;
    }
    if (!device)
        return;
    // The limit and the check for another pending pairing both come before any state changes, so a
    // refused request leaves a running pairing and its name untouched.
    if (int(pairedDevices().size()) >= BTUI_MAX_PAIRED) {
        GUI_putPhrasePrompt(PHRASE_TOO_MANY);
        return;
    }
    if (pending) {
        promptText(SET_phrase(PHRASE_PAIRING) + " " + BTUI_pairName());
        return;
    }
    BTUI_setPairName(nameParam(params, "name"));
    // The pairing's first events may come before bt_pair returns: they must find it pending.
    int shown = state->screen;
    c.retryCount = BTUI_PAIR_RETRIES;
    c.pinState = BTUI_PIN_NONE;
    c.pendingDevice = device;
    state->screen = SET_SCREEN_BT_PASSKEY;
    int rc = bt_pair(device);
    if (rc == BT_ERR_ALREADY_PAIRED) {
        c.pendingDevice = 0;
        state->screen = shown;
        GUI_putPhrasePrompt(PHRASE_ALREADY_PAIRED);
        return;
    }
    kyru_syslog(LOG_INFO, "BT: Pair dev=0x%08x %d\n", device, rc);
    if (rc != BT_OK) {
        // A pairing that did not start is no longer pending, but its device is noted for a retry
        // together with the count set above, and the pairing keys are still shown.
        c.pendingDevice = 0;
        c.retryDevice = device;
    }
    showPairingKeys(state);
}

void SET_onSubmitKey(SettingsState *state, RequestList *params)
{
    BtClient &c = BTUI_client;
    const char *key = SET_param(params, "key");
    uint32_t device = c.pinDevice;
    // The new state also matters to showScanList below: were it still BTUI_PIN_ASKED, SET_onBtScan
    // would take this for a user leaving and call forgetPairing, refusing the device just
    // answered.
    c.pinState = BTUI_PIN_USER_SENT; // before the reply: its result may come before it returns
    int rc;
    if (!key || !*key) {
        // No PIN given: the request is refused, never answered with a PIN of our own.
        rc = bt_pin_code_req_neg_reply(device);
    } else {
        char pin[BTUI_PIN_BYTES + 1];
        kyru_copy(pin, sizeof pin, key);
        rc = bt_pin_code_req_reply(device, pin);
    }
    kyru_syslog(LOG_INFO, "BT: pin reply; %d\n", rc);
    // The order counts: showScanList sets the screen to SET_SCREEN_BT_SCAN and showPairingKeys
    // sets it back to SET_SCREEN_BT_PASSKEY. Reversed, the outcome of the pairing would be ignored
    // by SET_onPairDone and SET_onPairFail.
    showScanList(state);
    showPairingKeys(state);
}

void SET_onPairFail(SettingsState *state, RequestList *)
{
    // A failure reported after the user has moved to another screen, or left the application,
    // draws nothing over it.
    if (state->screen != SET_SCREEN_BT_PASSKEY || !SET_app.active.load())
        return;
    SettingsRequest r = SET_startRequest("card=PAIRFAIL");
    SET_addValue(&r, "name", BTUI_pairName());
    SET_send(&r);
}

void SET_onPairDone(SettingsState *state, RequestList *)
{
    BtClient &c = BTUI_client;
    // Cleared before the screen test, so a pairing that finishes after the user has left does not
    // block the next SET_onPair.
    uint32_t device = c.pendingDevice.exchange(0);
    if (state->screen != SET_SCREEN_BT_PASSKEY || !SET_app.active.load())
        return;
    state->back = 1; // the list comes back in place of the scan
    SET_onBtDevList(state, nullptr);
    promptText(BTUI_phraseWithText(PHRASE_PAIRED, BTUI_pairName()));
    // Only when nothing is connected, which SET_onBtDevList above may just have found out. The
    // pause holds this thread for half a second before the link is requested.
    if (!c.connected && device) {
        sleepMs(kAutoConnectGapMs);
        kyru_syslog(LOG_INFO, "BT: auto connect dev=0x%08x\n", device);
        bt_create_service_link(device, BT_SERVICE_HANDSFREE);
    }
}

void SET_onSelDev(SettingsState *, RequestList *params)
{
    // A request without a usable device keeps the present choice.
    screens.chosenDevice = deviceParam(params, screens.chosenDevice);
    if (hasParam(params, "name"))
        screens.chosenName = nameParam(params, "name");
    // Three cases pick the keys: no link posts hd=1, a link to the chosen device posts hc=1, and a
    // link to another device posts both.
    uint32_t link = 0, linked = 0;
    if (BTUI_findServiceLink(&link, &linked) != 0)
        SET_post("card=devscankeys&amp;hd=1");
    else if (linked == screens.chosenDevice)
        SET_post("card=devscankeys&amp;hc=1");
    else
        SET_post("card=devscankeys&amp;hc=1&amp;hd=1");
}

void SET_onUnpair(SettingsState *state, RequestList *params)
{
    BtClient &c = BTUI_client;
    screens.chosenDevice = deviceParam(params, screens.chosenDevice);
    if (hasParam(params, "name"))
        screens.chosenName = nameParam(params, "name");
    BTUI_setPairName(screens.chosenName);
    uint32_t device = screens.chosenDevice;
    // One handler serves several keys: conn=1 connects, any other conn value disconnects,
    // action=unpair asks for confirmation, and any other action opens the rename card. Without an
    // action the screen stays as it is.
    const char *conn = SET_param(params, "conn");
    if (conn && strcmp(conn, "1") == 0) {
        int rc = bt_create_service_link(device, BT_SERVICE_HANDSFREE);
        GUI_putPromptKind5(kConnectingPromptId, kPromptSeconds, SET_phrase(PHRASE_CONNECTING).c_str());
        kyru_syslog(LOG_INFO, "BT: connect to %d dev=0x%08x\n", rc, device);
    } else if (conn) {
        uint32_t link = 0, linked = 0;
        if (BTUI_findServiceLink(&link, &linked) == 0) {
            // Noted before the disconnect is requested, so the mark is already there when the end
            // of the link is reported. The device is the one that holds the link, not necessarily
            // the highlighted one.
            c.userDisconnected = linked;
            int rc = bt_disconnect_service_link(link);
            kyru_syslog(LOG_INFO, "BT: disconnect %d sl=0x%08x dev=0x%08x\n", rc, link, linked);
        } else {
            kyru_syslog(LOG_INFO, "BT: can not disconnect %d %d sl=0x%08x\n", int(device), 0, link);
        }
    }
    const char *action = SET_param(params, "action");
    if (!action)
        return;
    if (strcmp(action, "unpair") == 0) {
        SettingsRequest r = SET_startRequest("card=unpairConf");
        SET_addValue(&r, "pro", BTUI_phraseWithText(PHRASE_UNPAIR_ASK, screens.chosenName));
        SET_send(&r);
        return;
    }
    state->screen = SET_SCREEN_BT_PASSKEY;
    SettingsRequest r = SET_startRequest("card=rename");
    SET_addValue(&r, "name", screens.chosenName);
    SET_send(&r);
}

void SET_onConfUnpair(SettingsState *state, RequestList *params)
{
    BtClient &c = BTUI_client;
    const char *ans = SET_param(params, "ans");
    uint32_t device = screens.chosenDevice;
    if (ans && strcmp(ans, "YES") == 0 && device) {
        // One deadline covers both loops below: time spent on disconnecting is taken from the time
        // left for unpairing.
        int64_t deadline = kyru_real_ms() + kScreenWaitBudgetMs;
        uint32_t link = 0, linked = 0;
        // Only a link held by this very device is taken down first; a link to another device is
        // left alone.
        if (BTUI_findServiceLink(&link, &linked) == 0 && linked == device) {
            for (int round = 0; round < kDisconnectRounds; round++) {
                int rc = bt_disconnect_service_link(link);
                kyru_syslog(LOG_INFO, "BT: disconnect dev=0x%08x sl=0x%08x st=%d\n", device, link, rc);
                // The link is looked up again after each request, which also refreshes its handle
                // for the next round. The loop ends once the device has no link or when another
                // pause would pass the deadline.
                if (BTUI_findServiceLink(&link, &linked) != 0 || linked != device ||
                    kyru_real_ms() + kDisconnectGapMs > deadline)
                    break;
                sleepMs(kDisconnectGapMs);
            }
            // Asked once more because the loop may also end by time or count with the link still
            // up; the client then keeps its connected state and the audio path is not left.
            if (BTUI_findServiceLink(nullptr, &linked) != 0 || linked != device) {
                c.connected = 0;
                c.connectedDevice = 0;
                BTUI_leaveBluetoothPath();
                BTUI_notifyConnection(0);
                updateicon();
            }
        }
        for (int attempt = 0; attempt < kUnpairTries; attempt++) {
            int rc = bt_unpair(device);
            kyru_syslog(LOG_INFO, "BT: unpair dev=0x%08x st=%d\n", device, rc);
            if (rc == BT_OK)
                return; // the unpair event shows the list again
            // Gives up early when the pause would overrun the deadline; the user then gets the
            // failure prompt and the list.
            if (kyru_real_ms() + kUnpairGapMs > deadline)
                break;
            sleepMs(kUnpairGapMs);
        }
        GUI_putPhrasePrompt(PHRASE_FAILED);
    }
    // Reached on any answer but YES, without a chosen device, or after failed tries.
    state->back = 1;
    SET_onBtDevList(state, nullptr);
}

void SET_onSubmitName(SettingsState *state, RequestList *params)
{
    // A cancel wins even if the request also carries a name; both ways end on the device list.
    if (hasParam(params, "newname") && !hasParam(params, "cancel")) {
        // The field started from the escaped name: what it holds is unescaped before it is sent.
        char friendly[BT_FRIENDLY_NAME_BYTES];
        // Unescaping before the copy makes the size limit count plain characters and not their
        // escapes.
        kyru_copy(friendly, sizeof friendly, GUI_unescapeValue(SET_param(params, "newname")).c_str());
        int rc = bt_set_friendly_name(screens.chosenDevice, friendly);
        kyru_syslog(LOG_INFO, "BT: rename %s\n", BTUI_safeName(friendly, strlen(friendly)).c_str());
        if (rc != BT_OK)
            GUI_putPhrasePrompt(PHRASE_FAILED);
    }
    state->back = 1;
    SET_onBtDevList(state, nullptr);
}

/* ---- what the framework asks ---- */

void SET_leaveBtScreens()
{
    // Stops the inquiry, refuses a PIN still asked for and drops the retry and the choice. The
    // client's connection fields are not touched, so leaving the screens does not end a link.
    BtClient &c = BTUI_client;
    if (c.scanning.exchange(0))
        kyru_syslog(LOG_INFO, "BT: exit inquiry %d\n", bt_cancel_inquiry());
    forgetPairing();
    c.retryDevice = 0;
    c.retryCount = 0;
    screens.chosenDevice = 0;
    screens.chosenName.clear();
}

void SET_cancelBtScan()
{
    // Stops only the inquiry; unlike SET_leaveBtScreens it keeps a pairing, its retry and the
    // choice.
    if (BTUI_client.scanning.exchange(0))
        kyru_syslog(LOG_INFO, "BT: cancel scan %d\n", bt_cancel_inquiry());
}

void SET_commitBtEnable()
{
    BluetoothSettings stored{};
    getBluetoothSettings(&stored);
    // Reduced to 0 or 1, so that it can be compared with the manager's state and merged into the
    // low byte below.
    int chosen = (SET_cache.bluetooth.enabled & 0xFF) != 0;
    // Compared with what runs, not with what is stored: the list's own save may have stored the
    // choice already, and Bluetooth must still follow it.
    int before = BTUI_managerRunning();
    if (chosen != before) {
        // While the client is busy nothing is started, stopped or saved, and the cache returns to
        // the stored value so that the menu does not show a choice that was not applied.
        if (BTUI_client.busy) {
            GUI_putPhrasePrompt(PHRASE_NOT_READY);
            SET_cache.bluetooth = stored;
            return;
        }
        if (!(chosen ? BTUI_start() : BTUI_stop())) {
            // After a failed start or stop the state from before is what gets saved, so store and
            // cache do not claim a change that did not happen.
            chosen = before;
            GUI_sendPhrasePrompt(PHRASE_OPERATION_FAILED);
        }
    }
    // The word of the user's last disconnect is the client's: it is kept as stored.
    stored.enabled = int32_t((uint32_t(stored.enabled) & ~0xFFu) | uint32_t(chosen));
    setBluetoothSettings(&stored);
    SET_cache.bluetooth = stored;
    updateicon();
}

// Overwrites the cache with the stored settings, so a choice not yet committed is dropped.
void SET_reloadBtSettings() { getBluetoothSettings(&SET_cache.bluetooth); }
