// The Bluetooth client (model with Bluetooth): start and stop of the client and of Bluetooth, the
// hands-free gateway service, and the event callback on the library's thread. What the callback
// wants on the screen goes through the GUI queue; the retries that wait do so on the callback
// thread or within kGuiWaitBudgetMs on the GUI thread, well inside the stuck watchdog.
#include "gui/apps/bluetooth_client.h"
#include "gui/apps/audio_path.h"
#include "gui/apps/audio_path_model.h"
#include "gui/apps/settings/settings.h"
#include "gui/base/gui_post.h"
#include "gui/base/gui_thread_id.h"
#include "gui/device/platform_state.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "kyru/audio.h"
#include "kyru/callctl.h"
#include "kyru/evmgr.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/settings.h"
#include "kyru/settings_bluetooth.h"
#include "kyru/status.h"
#include "kyru/task.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

// Holds the state that the GUI thread and the library's callback thread share. BTUI_startClient
// initialises the library, registers BTUI_onBluetoothEvent and, if the settings ask for it, calls
// BTUI_start; the started event then leads to BTUI_startHandsfreeService. From there the
// dispatcher hands each event to a handler that updates this state, moves the audio path under
// AP_pathLock and posts requests to the settings screens. The scan handlers work on the scan lists
// under scanLock, and the pair name is kept under nameLock.
BtClient BTUI_client;

namespace {

constexpr const char *kModel = "HX-WexaR";
// Exists only while bt_client_init runs, so finding it at start means the last initialisation did
// not return.
constexpr const char *kNoBtMarker = "/var/tmp/gui-no-bt";
constexpr const char *kPinSettings = "/etc/btpins.conf";
constexpr const char *kDefaultPin1 = "8316";
constexpr const char *kDefaultPin2 = "9427";
constexpr uint32_t kClassOfDevice = 0x400200;
constexpr int kStartMode = 2;
constexpr int kStopTimeoutUs = 500000;
// An upper limit only: the time budget in BTUI_stop normally ends the tries sooner.
constexpr int kServiceStopTries = 10;
constexpr int kServiceStartTries = 8;
constexpr int kRetryGapMs = 500;
constexpr int kServiceStartGapMs = 1000;
/* What the waits of one GUI-thread operation may add up to (the stuck watchdog allows 10 s). */
constexpr int kGuiWaitBudgetMs = 4000;
constexpr int kButtonGraceSeconds = 3;
/* A busy device database is asked again this often, this far apart. */
constexpr int kAgainTries = 4;
// With the first ask and four repeats, a database that stays busy costs 5 x 250 = 1250 ms per
// record.
constexpr int kAgainGapMs = 250;
constexpr int kReconnectTries = 5;
constexpr int kEvMgrClass = 0x20;
constexpr int kEvMgrSubId = 3;
constexpr int kPromptKind = 5;
constexpr int kPromptId = 0x60000;
constexpr int kPromptSeconds = 3;
constexpr int kPromptFlag = 9;
// Picks bits 8 to 12 of the class of device, which hold the major class.
constexpr uint32_t kAudioMajorMask = 0x1F00;
constexpr uint32_t kAudioMajor = 0x400;
/* Every event but number 12. */
constexpr uint8_t kEventMask[BT_EVENT_MASK_BYTES] = {0xFF, 0xFF, 0xEF, 0xFF};
constexpr int kSniffAttempts = 6, kSniffMax = 800, kSniffMin = 8, kSniffTimeout = 1;
enum { PHRASE_ERROR = 575, PHRASE_FAILED = 701, PHRASE_CONNECT_FAILED = 6377, PHRASE_DISCONNECTED = 6382,
       PHRASE_CONNECTED = 6383, PHRASE_UNPAIRED = 6389 };

int32_t nowSeconds() { return int32_t(lib_getSystemClock(nullptr)); }

void sleepMs(int ms) { kyru_real_sleep_usec(int64_t(ms) * 1000); }

/* A request for the settings application, from any thread: the GUI thread's listener takes it. */
void postForSettings(const char *text)
{
    std::string request = std::string("href=settings&amp;") + text;
    GUI_postRequest(nullptr, request.c_str(), nullptr, nullptr, nullptr);
}

// Both tests are needed, because the screen number alone does not tell whether the settings
// application is active.
bool settingsShows(int screen) { return SET_app.active.load() && SET_state.screen.load() == screen; }

void postStatusBar() { GUI_post(GUI_MSG_REFRESH_STATUS, nullptr); }

void sendPrompt(const std::string &text)
{
    SendStatusPromptMsgToGui(kPromptKind, kPromptId, 1, kPromptSeconds, kPromptFlag, text.c_str());
}

/* The stored settings, read fresh: the settings screens keep their own copy. */
bool readSettings(BluetoothSettings *bt) { return getBluetoothSettings(bt) == 1; }

void writeEnable(int on)
{
    BluetoothSettings bt{};
    // Without a successful read the record is all zeros, and writing it back would wipe the other
    // Bluetooth settings.
    if (!readSettings(&bt))
        return;
    // Only the low byte is the on/off switch and the upper three are kept: 0x01020301 switched off
    // becomes 0x01020300. Readers mask with 0xFF for the same reason.
    bt.enabled = int32_t((uint32_t(bt.enabled) & ~0xFFu) | uint32_t(on ? 1 : 0));
    setBluetoothSettings(&bt);
}

void writeUserDisconnected(int word)
{
    BluetoothSettings bt{};
    // The settings are written only when the word really changes, which spares a store on every
    // reconnect.
    if (readSettings(&bt) && bt.userDisconnected != word) {
        bt.userDisconnected = word;
        setBluetoothSettings(&bt);
    }
}

bool wiredHeadset() { return AP_state.headsetPlugged.load() != 0; }

void takeBluetoothPath()
{
    // The headset test and the switch share one hold of the lock; otherwise a headset plugged in
    // between would lose the audio to Bluetooth.
    std::lock_guard<std::recursive_mutex> hold(AP_pathLock());
    if (wiredHeadset())
        return;
    AUD_setAudioPath(AUDIO_PATH_BLUETOOTH);
    AP_noteAudioPath(AUDIO_PATH_BLUETOOTH);
}

bool callUp()
{
    StatusInfo s{};
    // Either of the two low flag bits counts as a call, and a failed status read counts as none.
    return getStatusInfo(&s) == 1 && (s.flags & 0x03) != 0;
}

bool isAudioDevice(uint32_t cod)
{
    // The minor class is bits 2 to 7. For 0x240404 the major part is 0x400 and the minor is 1, so
    // it is accepted; 0x240418 has minor 6 and is refused.
    uint32_t minor = (cod >> 2) & 0x3F;
    return (cod & kAudioMajorMask) == kAudioMajor && (minor == 1 || minor == 2);
}

std::string macText(const uint8_t *a)
{
    // Twelve hex digits and the terminator take 13 of the 16 bytes.
    char text[16];
    snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
    return text;
}

const char *eventName(const BtEventRecord *ev) { return ev->event == BT_EV_DEVICE_FOUND ? "device found" : "inquiry result"; }

void postStopScan() { postForSettings("event=STOPSCAN&amp;done=1"); }

/* ---- the scan (events 3, 4, 5) ---- */

void requestNextName()
{
    // The caller must hold scanLock and have checked that resolving is below the size of
    // toResolve. The answer comes back as a device-found event, which asks for the next name.
    uint32_t device = BTUI_client.toResolve[BTUI_client.resolving];
    int rc = bt_request_device_name(device);
    kyru_syslog(LOG_INFO, "BT: resolve name %x\n", device);
    if (rc != BT_OK)
        kyru_syslog(LOG_WARNING, "BT: resolve name failed %d\n", rc);
}

void onDeviceSeen(const BtEventRecord *ev)
{
    BtClient &c = BTUI_client;
    std::unique_lock<std::mutex> hold(c.scanLock);
    // Results that arrive after scanning has been cleared are dropped, so they cannot fill the
    // lists of a scan that is over.
    if (!c.scanning)
        return;
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(ev);
    BtDeviceRecord rec{};
    // A device-found event carries a whole device record, while an inquiry result has the same
    // facts in separate fields; both end up in rec so that the checks below are shared.
    if (ev->event == BT_EV_DEVICE_FOUND) {
        memcpy(&rec, raw + BT_EVF_DEVICE, sizeof rec);
    } else {
        rec.id = BT_eventWord(ev, BT_EVF_ID);
        memcpy(rec.address, raw + BT_EVF_ADDRESS, sizeof rec.address);
        memcpy(rec.name, raw + BT_EVF_NAME, sizeof rec.name);
        rec.classOfDevice = BT_eventWord(ev, BT_EVF_CLASS);
    }
    std::string name = BTUI_safeName(rec.name, sizeof rec.name);
    kyru_syslog(LOG_INFO, "BT ev: %s %s dev=0x%08x cod=0x%x MAC=%s\n", eventName(ev), name.c_str(), rec.id,
                rec.classOfDevice, macText(rec.address).c_str());
    bool full = c.scanned.size() >= BTUI_MAX_SCANNED;
    bool taken = false;
    if (full) {
        kyru_syslog(LOG_INFO, "BT: too many devices\n");
    } else if (ev->status != 0) {
        kyru_syslog(LOG_INFO, "BT: no name dev=0x%08x (%d)\n", rec.id, ev->status);
    } else if (!isAudioDevice(rec.classOfDevice)) {
        kyru_syslog(LOG_INFO, "BT: not supported\n");
    } else if (!name.empty()) {
        bool known = false;
        for (auto &d : c.scanned)
            known = known || d.id == rec.id;
        // A device already listed is not added twice, but it still counts as taken and refreshes
        // the scan screen.
        if (!known)
            c.scanned.push_back(rec);
        taken = true;
    } else if (ev->event == BT_EV_INQUIRY_RESULT) {
        // Only a nameless inquiry result is queued. A device-found event is already the answer to
        // a name request, so queueing it again could ask for the same name without end.
        c.toResolve.push_back(rec.id);
    }
    if (taken && settingsShows(SET_SCREEN_BT_SCAN))
        postForSettings("event=BT_SCAN");
    // Inquiry results only collect devices; the name requests wait for the inquiry to finish.
    if (ev->event != BT_EV_DEVICE_FOUND)
        return;
    // One name came (or did not): the next is asked for, or the scan is over.
    c.resolving++;
    // With three queued ids, the third answer raises resolving from 2 to 3 and ends the scan. A
    // full list ends it at once, since no further device could be added.
    if (c.scanned.size() >= BTUI_MAX_SCANNED || c.resolving >= c.toResolve.size()) {
        kyru_syslog(LOG_INFO, c.scanned.size() >= BTUI_MAX_SCANNED ? "BT: too many devices\n" : "BT: all names resolved\n");
        postStopScan();
        return;
    }
    requestNextName();
}

void onInquiryDone(const BtEventRecord *ev)
{
    BtClient &c = BTUI_client;
    kyru_syslog(LOG_INFO, "BT: inquiry done(%d)\n", ev->status);
    {
        // The inner block releases scanLock before the pairing below, which needs none of the scan
        // lists.
        std::lock_guard<std::mutex> hold(c.scanLock);
        // This sends the first name request; each later one is sent by onDeviceSeen as the
        // previous answer comes in.
        if (c.resolving < c.toResolve.size() && c.scanned.size() < BTUI_MAX_SCANNED) {
            requestNextName();
            return;
        }
        // With no name left to resolve, no device-found event would follow to end the scan, so it
        // is ended here.
        if (c.scanning)
            postStopScan();
    }
    // A pairing put aside during the scan starts now. The exchange reads and clears the id in one
    // step, so it is taken up once.
    if (uint32_t again = c.retryDevice.exchange(0)) {
        // Set before bt_pair, because the PIN request may arrive on its heels and onPinRequest
        // refuses a device that is not the pending one.
        c.pendingDevice = again;
        c.retryCount = BTUI_PAIR_RETRIES;
        c.pinState = BTUI_PIN_NONE;
        int rc = bt_pair(again);
        kyru_syslog(LOG_INFO, "BT: retry pair dev=0x%08x %d\n", again, rc);
        // No result will come for a pairing that did not start, so the device must not stay
        // pending.
        if (rc != BT_OK)
            c.pendingDevice = 0;
    }
}

/* ---- the pairing (events 8, 9, 10) ---- */

void onPinRequest(const BtEventRecord *ev)
{
    BtClient &c = BTUI_client;
    uint32_t device = BT_eventWord(ev, BT_EVF_ID);
    kyru_syslog(LOG_INFO, "BT ev: PIN req dev=0x%08x\n", device);
    c.pinDevice = device;
    if (!settingsShows(SET_SCREEN_BT_PASSKEY) || c.pendingDevice.load() != device) {
        // Nobody started this pairing here: it is refused rather than left open.
        kyru_syslog(LOG_INFO, "BT: PIN refused %d\n", bt_pin_code_req_neg_reply(device));
        c.pinDevice = 0;
        return;
    }
    std::string first, second;
    BTUI_defaultPins(&first, &second);
    // Each PIN request belongs to a new pairing attempt and gets the next PIN: the first default,
    // then the second, then one typed by the user. onPairResult restarts the pairing between these
    // steps.
    int state = c.pinState;
    if (state == BTUI_PIN_NONE) {
        kyru_syslog(LOG_INFO, "BT: send def. PIN1:%d\n", bt_pin_code_req_reply(device, first.c_str()));
        c.pinState = BTUI_PIN_FIRST_DEFAULT;
    } else if (state == BTUI_PIN_FIRST_DEFAULT) {
        kyru_syslog(LOG_INFO, "BT: send def. PIN2:%d\n", bt_pin_code_req_reply(device, second.c_str()));
        c.pinState = BTUI_PIN_SECOND_DEFAULT;
    } else {
        c.pinState = BTUI_PIN_ASKED;
        char text[48];
        snprintf(text, sizeof text, "event=PAIR&amp;dev=0x%x", device);
        postForSettings(text); // the pairing screen asks the user for the PIN

    }
}

// Ends the pairing for good. With pendingDevice at zero, a late PIN request for this device is
// refused and a late failure is ignored.
void pairingFailed(uint32_t device)
{
    BtClient &c = BTUI_client;
    char text[64];
    snprintf(text, sizeof text, "event=PAIR_FAIL&amp;dev=0x%x", device);
    postForSettings(text);
    c.pinState = BTUI_PIN_NONE;
    c.pendingDevice = 0;
    c.pinDevice = 0;
}

void onPairResult(const BtEventRecord *ev)
{
    BtClient &c = BTUI_client;
    uint32_t device = BT_eventWord(ev, BT_EVF_ID);
    if (ev->status == 0) {
        kyru_syslog(LOG_INFO, "BT ev: paired: dev=0x%08x\n", device);
        postForSettings("event=PAIR_DONE");
        bt_save_device_database();
        // Back to the start state, so that the next pairing begins with the first default PIN
        // again.
        c.pinState = BTUI_PIN_NONE;
        c.retryCount = 0;
        c.pinDevice = 0;
        return;
    }
    kyru_syslog(LOG_ERR, "BT ev: pair failed: dev=0x%08x(%d)\n", device, ev->status);
    if (c.pendingDevice.load() != device) {
        c.pinDevice = 0;
        return; // a pairing nobody here waits for
    }
    int state = c.pinState;
    // The range test relies on the three PIN states being numbered in the order they are tried.
    // After the first default fails the state stays, and the next request sends the second
    // default; after the second fails the state moves to asked before bt_pair, so that the next
    // request goes to the user.
    if (state >= BTUI_PIN_FIRST_DEFAULT && state <= BTUI_PIN_ASKED) {
        // The default PINs did not fit: the pairing starts again for the next PIN.
        if (state == BTUI_PIN_SECOND_DEFAULT)
            c.pinState = BTUI_PIN_ASKED;
        else
            sleepMs(kRetryGapMs);
        int rc = bt_pair(device);
        kyru_syslog(LOG_INFO, "BT: pair again %d\n", rc);
        // A pairing that started reports through another pair-result event, so the user is not
        // told of a failure yet.
        if (rc == BT_OK)
            return;
    } else if (state == BTUI_PIN_NONE && --c.retryCount > 0) {
        // Reached only when no PIN was ever asked for. The count drops before it is tested: a
        // count of 3 allows two retries (3 to 2, 2 to 1), and the third failure reaches 0 and
        // gives up.
        sleepMs(kRetryGapMs);
        int rc = bt_pair(device);
        kyru_syslog(LOG_INFO, "BT: pair retry(%d) %d\n", c.retryCount.load(), rc);
        if (rc == BT_OK)
            return;
    }
    // Every way to a new attempt has returned above, so the failure is now final.
    pairingFailed(device);
}

void onUnpairResult(const BtEventRecord *ev)
{
    uint32_t device = BT_eventWord(ev, BT_EVF_ID);
    if (ev->status != 0) {
        kyru_syslog(LOG_INFO, "BT ev: unpair failed: dev=0x%08x(%d)\n", device, ev->status);
        GUI_sendPhrasePrompt(PHRASE_FAILED);
        return;
    }
    kyru_syslog(LOG_INFO, "BT ev: unpaired: dev=0x%08x\n", device);
    if (SET_app.active.load())
        postForSettings("event=BT_DEVLIST");
    // The name comes from BTUI_setPairName, not from the database, where the device may no longer
    // be found once it is unpaired.
    std::string name = BTUI_pairName();
    sendPrompt(BTUI_phraseWithText(PHRASE_UNPAIRED, name));
    bt_save_device_database();
}

/* ---- the links (events 11, 13, 17, 18, 19) ---- */

void onServiceConnected(const BtEventRecord *ev)
{
    BtClient &c = BTUI_client;
    uint32_t device = BT_eventWord(ev, BT_EVF_ID);
    uint32_t link = BT_eventWord(ev, BT_EVF_LINK);
    if (ev->status != 0) {
        // The device record has not been looked up yet at this point, so the prompt goes out
        // without a name.
        sendPrompt(BTUI_phraseWithText(PHRASE_CONNECT_FAILED, ""));
        kyru_syslog(LOG_ERR, "BT ev: failed to connect to dev=0x%08x", device);
        return;
    }
    BtDeviceRecord rec{};
    // A device that is not in the paired list changes neither the connection state nor the audio
    // path.
    if (BTUI_findPairedDevice(&rec, device) != 0) {
        kyru_syslog(LOG_INFO, "BT: connect from unknown device dev=0x%08x\n", device);
        return;
    }
    bt_set_auto_reconnect_params(link, kReconnectTries, 0);
    GUI_post(GUI_MSG_WAKE_LCD, nullptr);
    sendPrompt(BTUI_phraseWithText(PHRASE_CONNECTED, BTUI_deviceDisplayName(&rec)));
    kyru_syslog(LOG_INFO, "BT ev: dev=0x%08x sl=0x%08x connected\n", device, link);
    kyru_syslog(LOG_INFO, "BT: enable Sniff on device connect: %d\n",
                bt_sniff_enable(device, kSniffAttempts, kSniffMax, kSniffMin, kSniffTimeout));
    bt_save_device_database();
    // The id is stored before the flag, so a thread that sees connected set also finds the device;
    // the disconnect clears them in the opposite order.
    c.connectedDevice = device;
    c.connected = 1;
    BTUI_notifyConnection(1);
    // onButton measures its grace period from this moment.
    c.connectSecond = nowSeconds();
    // A new connection cancels an earlier disconnect by the user, both here and in the stored
    // settings, so that the next service start may reconnect by itself.
    c.userDisconnected = 0;
    writeUserDisconnected(0);
    takeBluetoothPath();
    postStatusBar();
    if (settingsShows(SET_SCREEN_BT_DEVICES))
        postForSettings("event=BT_DEVLIST");
    // A call that was up before the headset connected needs its audio link opened now.
    if (callUp())
        bt_create_audio_link(link);
}

void onServiceDisconnected(const BtEventRecord *ev)
{
    BtClient &c = BTUI_client;
    uint32_t device = BT_eventWord(ev, BT_EVF_ID);
    if (ev->status != 0) {
        kyru_syslog(LOG_WARNING, "BT ev: fail to disconnect dev=0x%08x\n", device);
        return;
    }
    BtDeviceRecord rec{};
    bool paired = BTUI_findPairedDevice(&rec, device) == 0;
    // Kept apart from the paired test, because a connected device may already have been unpaired;
    // its disconnect must still clear the connection state.
    bool wasConnected = c.connected && c.connectedDevice.load() == device;
    if (!paired && !wasConnected) {
        kyru_syslog(LOG_INFO, "BT: disconnect from unknown device dev=0x%08x\n", device);
        return;
    }
    // When the id matches the one marked as disconnected by the user, the stored word becomes 1,
    // and BTUI_startHandsfreeService then makes no automatic connection.
    int byUser = c.userDisconnected.load() == device;
    kyru_syslog(LOG_INFO, "BT ev: dev=0x%08x disconnected, user %d\n", device, byUser);
    sendPrompt(BTUI_phraseWithText(PHRASE_DISCONNECTED, paired ? BTUI_deviceDisplayName(&rec) : ""));
    bt_save_device_database();
    // The disconnect of some other paired device must not mark the current one as gone.
    if (wasConnected) {
        c.connected = 0;
        c.connectedDevice = 0;
        BTUI_notifyConnection(0);
        writeUserDisconnected(byUser);
    }
    BTUI_leaveBluetoothPath();
    postStatusBar();
    if (settingsShows(SET_SCREEN_BT_DEVICES))
        postForSettings("event=BT_DEVLIST");
}

void onButton(const BtEventRecord *ev)
{
    BtClient &c = BTUI_client;
    // In the button and audio events this field holds the service link, not the device, which is
    // why the sniff calls take the device from connectedDevice.
    uint32_t link = BT_eventWord(ev, BT_EVF_ID);
    kyru_syslog(LOG_INFO, "BT ev: button press sl=0x%08x\n", link);
    sleepMs(kRetryGapMs);
    kyru_syslog(LOG_INFO, "BT: enable Sniff mode on button press: %d\n",
                bt_sniff_enable(c.connectedDevice, kSniffAttempts, kSniffMax, kSniffMin, kSniffTimeout));
    // With a connection at second 100, a clock reading of 102 is ignored and one of 103 is
    // handled. The clock is read after the wait above, so that half second counts too.
    if (nowSeconds() - c.connectSecond.load() < kButtonGraceSeconds) {
        kyru_syslog(LOG_INFO, "BT: ignore button\n");
        return;
    }
    GUI_post(GUI_MSG_WAKE_LCD, nullptr);
    // The button acts as the hook key only while the audio is on the Bluetooth headset.
    if (AUD_getAudioPath() == AUDIO_PATH_BLUETOOTH)
        SK_handleEvent("KEY_HEADHOOK", nullptr);
}

void onAudioConnected(const BtEventRecord *ev)
{
    uint32_t link = BT_eventWord(ev, BT_EVF_ID);
    kyru_syslog(LOG_INFO, "BT: audio connected sl=0x%08x\n", link);
    // The wired headset has priority, so the new audio link is closed again instead of taking the
    // path.
    if (wiredHeadset()) {
        kyru_syslog(LOG_INFO, "BT: discon audio(headset in)\n");
        bt_disconnect_audio_link(link);
        return;
    }
    // The path is already right, so neither the remembered path nor the status bar needs an
    // update.
    if (AUD_getAudioPath() == AUDIO_PATH_BLUETOOTH)
        return;
    takeBluetoothPath();
    postStatusBar();
}

void onAudioDisconnected(const BtEventRecord *ev)
{
    kyru_syslog(LOG_INFO, "BT: audio disconnected sl=0x%08x\n", BT_eventWord(ev, BT_EVF_ID));
    kyru_syslog(LOG_INFO, "BT: enable Sniff mode on audio disconnect: %d\n",
                bt_sniff_enable(BTUI_client.connectedDevice, kSniffAttempts, kSniffMax, kSniffMin, kSniffTimeout));
}

/* ---- start and stop (events 1, 2) ---- */

void onStarted(const BtEventRecord *ev)
{
    BTUI_client.busy = 0;
    kyru_syslog(LOG_INFO, "BT ev: start %d\n", ev->status);
    if (ev->status != 0) {
        // The stored switch is put back to off so that it matches a Bluetooth that did not start;
        // a failed stop puts it back to on.
        writeEnable(0);
        postStatusBar();
        return;
    }
    // The service can start only now, because bt_start merely accepts the request and this event
    // reports that it succeeded.
    BTUI_startHandsfreeService();
}

void onStopped(const BtEventRecord *ev)
{
    BTUI_client.busy = 0;
    kyru_syslog(LOG_INFO, "BT ev: stop %d\n", ev->status);
    if (ev->status != 0) {
        writeEnable(1);
        postStatusBar();
        return;
    }
    BtClient &c = BTUI_client;
    // A disconnect event may already have cleared the flag; the exchange makes sure the event
    // manager hears of the loss only if it has not.
    if (c.connected.exchange(0)) {
        c.connectedDevice = 0;
        BTUI_notifyConnection(0);
    }
    BTUI_leaveBluetoothPath();
    postStatusBar();
}

bool managerRunning()
{
    int state = BT_MANAGER_IDLE;
    // A failed query counts as not running, and every state other than idle counts as running.
    return bt_get_btman_state(&state) == BT_OK && state != BT_MANAGER_IDLE;
}

void removeMarker() { unlink(kyru_path(kNoBtMarker).c_str()); }

} // namespace

/* ---- interfaces ---- */

int BTUI_startClient()
{
    BtClient &c = BTUI_client;
    c.connected = 0;
    c.busy = 0;
    c.status = BTUI_NOT_STARTED;
    std::string marker = kyru_path(kNoBtMarker);
    int rc;
    // The marker is made before bt_client_init and removed once it returns, even with an error. If
    // the process dies or hangs inside the call, the marker stays, and the next start skips
    // Bluetooth instead of repeating the failure.
    if (access(marker.c_str(), F_OK) != 0) {
        int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            kyru_close(fd);
        rc = bt_client_init(kModel);
        removeMarker();
    } else {
        kyru_syslog(LOG_ERR, "BT client_init: prev. failure \n");
        c.status = BTUI_SKIPPED;
        rc = 0;
    }
    kyru_syslog(LOG_INFO, "BT client_init %d\n", rc);
    // A skipped start returns 0 like a good one; BTUI_clientStatus tells the two apart.
    if (c.status == BTUI_SKIPPED)
        return 0;
    if (rc != BT_OK) {
        kyru_syslog(LOG_ERR, "BT client_init failed %d\n", rc);
        c.status = BTUI_FAILED;
        return 1;
    }
    c.status = BTUI_RUNNING;
    // The callback is registered before BTUI_start, or the started event could be missed and the
    // hands-free service would not be started.
    kyru_syslog(LOG_INFO, "BT Reg_event:%d\n", bt_register_event_callback(BTUI_onBluetoothEvent, kEventMask));
    BluetoothSettings bt{};
    if (readSettings(&bt) && (bt.enabled & 0xFF) && !BTUI_start())
        GUI_sendPhrasePrompt(PHRASE_ERROR);
    return 0;
}

void BTUI_stopClientIfRunning()
{
    if (BTUI_client.status == BTUI_RUNNING && BTUI_enabledInSettings())
        BTUI_stop();
}

int BTUI_start()
{
    // A manager that is already running sends no new started event, so the service is started
    // directly in that case.
    if (!managerRunning()) {
        int result = 0;
        // Busy before the call: its event may come before its answer, and clears the flag.
        BTUI_client.busy = 1;
        int rc = bt_start(kModel, kClassOfDevice, kStartMode, &result);
        if (rc != BT_OK)
            BTUI_client.busy = 0;
        kyru_syslog(LOG_INFO, "bt_start: %d\n", rc);
        return rc == BT_OK;
    }
    kyru_syslog(LOG_INFO, "bt_start: running\n");
    BTUI_startHandsfreeService();
    return 1;
}

int BTUI_stop()
{
    kyru_syslog(LOG_INFO, "BT: Stop\n");
    if (!managerRunning()) {
        kyru_syslog(LOG_INFO, "bt_stop: not running\n");
        return 1;
    }
    // If the calls themselves take no time, a stop without a link makes tries at 0, 500 and so on
    // up to 4000 ms, nine in all. The pause after a disconnect costs one of them.
    int64_t deadline = kyru_real_ms() + kGuiWaitBudgetMs;
    uint32_t link = 0, device = 0;
    // An open link is closed before its service is stopped, and the pause gives the disconnect
    // time to take effect.
    if (BTUI_findServiceLink(&link, &device) == 0) {
        kyru_syslog(LOG_INFO, "BT: disconnect %d\n", bt_disconnect_service_link(link));
        sleepMs(kRetryGapMs);
    }
    for (int i = 0; i < kServiceStopTries; i++) {
        int rc = bt_stop_service(BT_SERVICE_AUDIO_GATEWAY);
        kyru_syslog(LOG_INFO, "BT: stop service %d\n", rc);
        if (rc == BT_OK || kyru_real_ms() + kRetryGapMs > deadline)
            break;
        sleepMs(kRetryGapMs);
    }
    BTUI_client.busy = 1; // as for the start: the stop's event may come before its answer
    int rc = bt_stop(kStopTimeoutUs);
    if (rc != BT_OK)
        BTUI_client.busy = 0;
    kyru_syslog(LOG_INFO, "BT: Stop %d\n", rc);
    // A 1 means that the stop was accepted; its outcome arrives as the stopped event.
    return rc == BT_OK;
}

int BTUI_clientStatus() { return BTUI_client.status; }

int BTUI_managerRunning() { return managerRunning(); }

int BTUI_enabledInSettings()
{
    BluetoothSettings bt{};
    return readSettings(&bt) && (bt.enabled & 0xFF) != 0;
}

int BTUI_deviceConnected() { return BTUI_client.connected.load(); }

void BTUI_startHandsfreeService()
{
    UISettings ui{};
    getUISettings(&ui);
    // One byte longer than the field, so that a locale filling the whole field still gets its
    // terminator.
    char locale[sizeof ui.networkLocale + 1];
    kyru_field_get(locale, sizeof locale, ui.networkLocale, sizeof ui.networkLocale);
    int option = strstr(locale, "Australia") ? 0 : 1;
    // The callback thread may wait out every try; the GUI thread keeps within its budget.
    int64_t deadline = kyru_real_ms() + kGuiWaitBudgetMs;
    for (int i = 0; i < kServiceStartTries; i++) {
        int rc = bt_start_service(BT_SERVICE_AUDIO_GATEWAY, "Handsfree AG", "Varnu HX-WexaR Handsfree Audio Gateway",
                                  option);
        kyru_syslog(LOG_INFO, "BT: Start service:%d\n", rc);
        // A service that already runs is as good as started, and without a manager further tries
        // cannot succeed.
        if (rc == BT_OK || rc == BT_ERR_SERVICE_RUNNING || rc == BT_ERR_NO_MANAGER)
            break;
        // On the GUI thread, with instant calls, the tries fall at 0, 1000, 2000, 3000 and 4000 ms
        // and stop after the fifth; the callback thread may make all eight.
        if (GUI_onGuiThread() && kyru_real_ms() + kServiceStartGapMs > deadline)
            break;
        sleepMs(kServiceStartGapMs);
    }
    int signal = GUI_signalValue();
    // The value 255 is sent as 0, since masking alone would turn it into 15, the highest value.
    // Other values keep their low four bits.
    bt_hfg_notify_signal(signal == 255 ? 0 : signal & 0x0F);
    BtClient &c = BTUI_client;
    uint32_t link = 0, device = 0;
    if (BTUI_findServiceLink(&link, &device) != 0) {
        BluetoothSettings bt{};
        if (readSettings(&bt) && bt.userDisconnected) {
            kyru_syslog(LOG_INFO, "BT: no auto connect\n");
            return;
        }
        BtDeviceRecord last{};
        // The last device is called only if it is still paired. The outcome arrives as a
        // service-connected event, which sets the connection state.
        if (bt_get_last_connected_device_info(&last) == BT_OK && BTUI_findPairedDevice(nullptr, last.id) == 0)
            kyru_syslog(LOG_INFO, "BT: connect last: 0x%08x %d\n", last.id,
                        bt_create_service_link(last.id, BT_SERVICE_HANDSFREE));
    } else {
        // A link that is already up brings no new connect event, so its state and audio path are
        // taken over here.
        c.connectedDevice = device;
        c.connected = 1;
        takeBluetoothPath();
    }
    BTUI_notifyConnection(c.connected);
}

// Returns 0 when a link exists and 1 otherwise; success with a device id of zero counts as no
// link. The outputs, either of which may be null, are written in both cases.
int BTUI_findServiceLink(uint32_t *link, uint32_t *device)
{
    uint32_t l = 0, d = 0;
    int rc = bt_get_service_link(&l, &d);
    if (link)
        *link = l;
    if (device)
        *device = d;
    return rc == BT_OK && d ? 0 : 1;
}

// Pass 0 to get the first device, then the id of the last one returned. Only the busy answer is
// repeated; any other result goes straight back to the caller.
int BTUI_nextPairedDevice(uint32_t previous, BtDeviceRecord *out)
{
    int rc = BT_OK;
    for (int again = 0; again <= kAgainTries; again++) {
        rc = bt_get_next_device_info(previous, out);
        if (rc != BT_ERR_AGAIN)
            return rc;
        kyru_syslog(LOG_INFO, "BT find paired: again\n");
        sleepMs(kAgainGapMs);
    }
    return rc;
}

int BTUI_findPairedDevice(BtDeviceRecord *out, uint32_t device)
{
    BtDeviceRecord rec{};
    uint32_t previous = 0;
    // The limit, one step more than the largest paired list, ends the walk even if the list
    // changes under it and ids come round again.
    for (int i = 0; i <= BTUI_MAX_PAIRED; i++) {
        if (BTUI_nextPairedDevice(previous, &rec) != BT_OK)
            return 1;
        if (rec.id == device) {
            // A null out turns the search into a plain test of whether the device is paired.
            if (out)
                *out = rec;
            return 0;
        }
        previous = rec.id;
    }
    return 1;
}

void BTUI_notifyConnection(int connected)
{
    const int32_t body[3] = {1, connected ? 1 : 0, 0};
    sendEventToEvMgr(kEvMgrClass, kEvMgrSubId, body, 0); // its sub-id 3 is the three-word body
}

void BTUI_leaveBluetoothPath()
{
    std::lock_guard<std::recursive_mutex> hold(AP_pathLock());
    // Nothing is changed if the audio has already moved elsewhere or a wired headset is in.
    if (wiredHeadset() || AUD_getAudioPath() != AUDIO_PATH_BLUETOOTH)
        return;
    int path = AP_defaultAudioPath();
    // The default path may itself be Bluetooth, which would leave the audio on the headset that
    // has just gone.
    if (path == AUDIO_PATH_BLUETOOTH)
        path = AUDIO_PATH_HANDSET;
    AUD_setAudioPath(path);
    AP_noteAudioPath(path);
}

void BTUI_onBluetoothEvent(const BtEventRecord *ev)
{
    if (!ev) {
        kyru_syslog(LOG_INFO, "BT connection closed\n");
        return;
    }
    // The manager can be idle after a successful stop or a failed start, so these two events must
    // pass; without them busy would stay set.
    if (!managerRunning() && ev->event != BT_EV_STARTED && ev->event != BT_EV_STOPPED) {
        kyru_syslog(LOG_ERR, "BT idle: ev=%d\n", ev->event);
        return;
    }
    switch (ev->event) {
    case BT_EV_STARTED: onStarted(ev); break;
    case BT_EV_STOPPED: onStopped(ev); break;
    case BT_EV_INQUIRY_RESULT:
    case BT_EV_DEVICE_FOUND: onDeviceSeen(ev); break;
    case BT_EV_INQUIRY_DONE: onInquiryDone(ev); break;
    case BT_EV_PIN_REQUEST: onPinRequest(ev); break;
    case BT_EV_PAIR_RESULT: onPairResult(ev); break;
    case BT_EV_UNPAIR_RESULT: onUnpairResult(ev); break;
    case BT_EV_SERVICE_CONNECTED: onServiceConnected(ev); break;
    case BT_EV_SERVICE_DISCONNECTED: onServiceDisconnected(ev); break;
    case BT_EV_AUTO_RECONNECT:
        // Only logged: this event changes neither the connection state nor the audio path.
        if (ev->status != 0)
            kyru_syslog(LOG_INFO, "BT ev: auto reconnect failed 0x%08x\n", BT_eventWord(ev, BT_EVF_ID));
        else
            kyru_syslog(LOG_INFO, "BT ev: auto reconnected dev=0x%08x\n", BT_eventWord(ev, BT_EVF_ID));
        break;
    case BT_EV_SPEAKER_VOLUME:
        kyru_syslog(LOG_INFO, "BT ev: Speaker Vol dev=0x%08x %d\n", BT_eventWord(ev, BT_EVF_ID),
                    int(BT_eventWord(ev, BT_EVF_VALUE)));
        break;
    case BT_EV_MIC_VOLUME:
        kyru_syslog(LOG_INFO, "BT ev: MIC Vol dev=0x%08x %d\n", BT_eventWord(ev, BT_EVF_ID),
                    int(BT_eventWord(ev, BT_EVF_VALUE)));
        break;
    case BT_EV_BUTTON: onButton(ev); break;
    case BT_EV_AUDIO_CONNECTED: onAudioConnected(ev); break;
    case BT_EV_AUDIO_DISCONNECTED: onAudioDisconnected(ev); break;
    default: kyru_syslog(LOG_INFO, "BT unknown event %d\n", ev->event); break;
    }
}

std::string BTUI_safeName(const char *field, size_t width)
{
    char text[BT_NAME_BYTES + 1];
    BT_copyName(text, sizeof text < width + 1 ? sizeof text : width + 1, field, width);
    std::string out;
    for (const char *p = text; *p && out.size() < BTUI_SHOWN_NAME_BYTES; p++) {
        unsigned char ch = static_cast<unsigned char>(*p);
        // Control characters would upset logs and prompts, so a name with a tab shows a question
        // mark in its place. Bytes from 0x80 up pass unchanged, which keeps UTF-8 letters.
        out += ch < 0x20 || ch == 0x7f ? '?' : char(ch);
    }
    return out;
}

std::string BTUI_deviceDisplayName(const BtDeviceRecord *device)
{
    if (!device)
        return "";
    std::string friendly = BTUI_safeName(device->friendlyName, sizeof device->friendlyName);
    // The friendly name wins, and the device's own name is used only when the friendly one is
    // empty.
    return friendly.empty() ? BTUI_safeName(device->name, sizeof device->name) : friendly;
}

std::string BTUI_phraseWithText(int phrase, const std::string &text)
{
    char pattern[KYRU_PHRASE_BUFFER_SIZE] = "";
    GUI_lookupPhraseByIndex(phrase, pattern);
    pattern[sizeof pattern - 1] = '\0';
    std::string out;
    bool filled = false;
    // The phrase is expanded by hand rather than used as a printf format, so a stray percent sign
    // in a dictionary text does no harm. With the text Car, "100%% %s" becomes "100% Car"; a
    // second %s is copied as it stands.
    for (const char *p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else if (p[0] == '%' && p[1] == 's' && !filled) {
            out += text;
            filled = true;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

void BTUI_defaultPins(std::string *first, std::string *second)
{
    *first = kDefaultPin1;
    *second = kDefaultPin2;
    // Line one of the file replaces the first PIN and line two the second. A line that is empty,
    // too long or not all digits keeps the built-in value, as does a missing file.
    std::ifstream in(kyru_path(kPinSettings));
    std::string line;
    auto digits = [](const std::string &s) {
        return !s.empty() && s.size() < BTUI_PIN_BYTES && s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (std::getline(in, line) && digits(line))
        *first = line;
    if (std::getline(in, line) && digits(line))
        *second = line;
}

void BTUI_setPairName(const std::string &name)
{
    std::lock_guard<std::mutex> hold(BTUI_client.nameLock);
    BTUI_client.pairName = name;
}

std::string BTUI_pairName()
{
    std::lock_guard<std::mutex> hold(BTUI_client.nameLock);
    // Returns a copy made under the lock, so the caller may use it while another thread sets a new
    // name.
    return BTUI_client.pairName;
}

void BTUI_resetForTest()
{
    BtClient &c = BTUI_client;
    c.status = BTUI_NOT_STARTED;
    c.busy = 0;
    c.connected = 0;
    c.connectedDevice = 0;
    c.userDisconnected = 0;
    c.connectSecond = 0;
    {
        // The scan lists are emptied under their lock, as the event handlers use them from the
        // callback thread.
        std::lock_guard<std::mutex> hold(c.scanLock);
        c.scanning = 0;
        c.scanned.clear();
        c.toResolve.clear();
        c.resolving = 0;
    }
    c.pinDevice = 0;
    c.pendingDevice = 0;
    c.retryDevice = 0;
    c.retryCount = 0;
    c.pinState = BTUI_PIN_NONE;
    c.pairedShown = 0;
    BTUI_setPairName("");
}
