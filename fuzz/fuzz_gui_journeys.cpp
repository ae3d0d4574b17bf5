// Sequences of what reaches the GUI thread - keys, ticks, request texts and the texts other
// processes post under the GUI thread's own codes - run through the real GUI-thread handling, the
// dispatcher, the application manager and the applications, in this process. Applications come
// and go in any order here (a key releases the one in front while its card timer still runs, a
// message arrives for an application that was left), so every holder of an application must cope
// with it being gone. The input is a list of operations; each is one byte and its operands.
#include "gui/apps/calllog.h"
#include "gui/apps/home.h"
#include "gui/apps/audio_path.h"
#include "gui/engine/engine.h"
#include "gui/engine/regions.h"
#include "gui/markup/element_types.h"
#include "gui/render/lang.h"
#include "gui/runtime/gui_queue.h"
#include "gui/runtime/gui_thread.h"
#include "gui/runtime/runtime.h"
#include "kyru/fifo.h"
#include "tests/gui/support/gui_queue_drain.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "kyru/callctl.h"
#include "kyru/initclient.h"
#include "platform/log.h"
#include "tests/gui/support/engine_hooks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

/* The keys of the handset's keypad, by the numbers the key rules and the dispatcher see. */
const int kKeys[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 18, 19, 20,
                     21, 22, 23, 24, 25, 28, 29, 31, 32, 40, 41, 42, 43, 49};

/* Requests an application, a card item or another process would post; the fuzzer recombines them
 * with its own texts. */
const char *const kRequests[] = {
    "event=APP_REQUEST&amp;target=skclog",
    "event=APP_REQUEST&amp;target=basic",
    "event=APP_REQUEST&amp;target=volume",
    "event=APP_REQUEST&amp;target=settings",
    "event=APP_REQUEST&amp;target=calllog",
    "event=APP_REQUEST&amp;target=skclog&amp;init=1&amp;store=5551234",
    "event=MISSED&amp;href=skclog",
    "event=PLACED&amp;href=skclog",
    "event=RECVED&amp;href=skclog",
    "event=INTCOM&amp;href=skclog",
    "event=MISSED0&amp;href=skclog&amp;rep=1",
    "event=ALL_LOGS&amp;href=skclog",
    "event=PDIR&amp;href=skclog&amp;init=1",
    "event=SPDLIST&amp;href=skclog&amp;init=1",
    "event=KEY_OFFHOOK&amp;href=skclog",
    "event=APP_RELEASE&amp;href=skclog",
    "event=APP_RELEASE_ALL&amp;href=skclog",
    "event=APP_RELEASE&amp;href=basic",
    "event=APP_RELEASE&amp;href=volume",
    "event=APP_TRANSFER&amp;target=skclog&amp;action=MISSED",
    "event=APP_TRANSFER&amp;target=basic",
    "event=APP_SUSPEND&amp;href=skclog",
    "event=APP_RESUME&amp;href=skclog",
    "href=skclog&amp;card=calllist",
    "href=basic&amp;card=idle",
    "href=basic&amp;card=back",
    "event=KEY_UP",
    "event=KEY_DOWN",
    "event=KEY_ACCEPT",
};

/* Texts other processes post under the GUI thread's own codes. */
const char *const kOwnTexts[] = {
    "",
    "5",
    "1001",
    "x&amp;event=PLACED&amp;href=skclog",
    "x&event=MISSED&href=skclog",
    "<card id=\"x\"><timer value=\"1\" onexpire=\"event=PLACED\"/></card>",
    "href=basic&amp;card=back",
    "card=init",
};

/* The GUI thread's own codes that come from outside (leaving the GUI, files, the battery and the
 * status prompt record are other targets' or need the peers). */
const int kOwnCodes[] = {GUI_MSG_SERVICE_REQUEST, GUI_MSG_CARD_REQUEST,   GUI_MSG_WAKE_LCD,
                         GUI_MSG_RELEASE_APP,     GUI_MSG_PROMPT_TEXT,    GUI_MSG_REFRESH_STATUS,
                         GUI_MSG_SERVICES_URL,    GUI_MSG_SPEED_DIAL,     GUI_MSG_STORE_NUMBER,
                         GUI_MSG_SETTINGS_PROFILE, GUI_MSG_WLAN_CONNECTED, GUI_MSG_RESUME_SERVICE,
                         GUI_MSG_LOGIN,           GUI_MSG_FLAG_ON,        GUI_MSG_FLAG_OFF};

enum Op {
    OP_KEY,            /* key: down and up */
    OP_HOLD,           /* key: down, one repeat, up */
    OP_TICKS,          /* count: that many one-second ticks (1-6), as seconds pass */
    OP_TENTH,          /* a tenth-second tick */
    OP_REQUEST,        /* canned request for no application */
    OP_REQUEST_CURRENT,/* canned request for the application in front */
    OP_TEXT,           /* length, bytes: a request text of the input's own */
    OP_OWN,            /* own code, canned text */
    OP_OWN_TEXT,       /* own code, length, bytes */
    OP_COUNT
};

/* A handling that keeps posting to itself must not keep the target busy forever. */
constexpr int kMaxBatchesPerStep = 64;
constexpr size_t kMaxTextBytes = 96;
constexpr int kMaxOperations = 64;
/* More than a card timer of the call lists (4 seconds) in one step. */
constexpr int kMaxTicksPerStep = 6;

void noSleep(int) {}
/* The gui logs every request it handles; a socket per line would be most of the target's time. */
void dropLogLine(int, const char *, void *) {}

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::string text()
    {
        size_t n = byte() % (kMaxTextBytes + 1);
        if (n > size - at)
            n = size - at;
        std::string t(reinterpret_cast<const char *>(data + at), n);
        at += n;
        t.erase(std::find(t.begin(), t.end(), '\0'), t.end());
        return t;
    }
};

/* Handles what is waiting in the GUI queue as the GUI thread does, batch by batch. */
void pump()
{
    runGuiQueue(kMaxBatchesPerStep);
}

/* A text-form frame as another process posts it, handled at once. */
void ownMessage(int code, const std::string &text)
{
    GuiQueueItem item{};
    item.code = code;
    item.text = text.c_str();
    item.textBytes = int(text.size()) + 1;
    GUI_handleMessage(&item, false);
}

void setUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    kyru_log_set_capture(dropLogLine, nullptr);
    GUI_forgetGuiQueueForTest();
    GUI_createGuiQueue();
    if (GUI_queueDescriptor() < 0)
        abort();
    if (init_shstruct(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0) != 1)
        abort();
    initGSCCPVarStruct();
    // Call control's queue, so that the applications' events to it are sent and not waited for.
    fifoCreate("/var/tmp/skcpque");
    GUI_setFlashSleep(noSleep);
}

/* What the last input left on screen, freed: the engine's test reset leaves the regions' content. */
void dropScreen()
{
    if (GUI_hasSavedSoftkeys())
        GUI_restoreSoftkeys();
    for (int n = 0; n < GUI_REGION_COUNT; n++)
        GUI_resetRegion(n);
    WDG_resetForTest();
    KeyBinding **bindings = GUI_keyBindings();
    for (int slot = 0; slot < KEY_BINDING_SLOTS; slot++)
        if (KeyBinding *b = bindings[slot]) {
            STR_clear(&b->name);
            STR_clear(&b->action);
            free(b);
            bindings[slot] = nullptr;
        }
    LabelPage *labels = GUI_labelPage();
    for (CardItem *&item : labels->items) {
        GUI_freeItem(item);
        item = nullptr;
    }
    CardTimer *timer = GUI_cardTimer();
    STR_clear(&timer->action);
    *timer = CardTimer{};
    GUI_clearTalkActions();
}

/* Everything back to a fresh start, so that an input replays the same way. */
void startFresh()
{
    GUI_createGuiQueue(); // empties it
    dropScreen();
    LOG_resetForTest();
    HOME_resetForTest();
    AP_resetForTest();
    GUI_resetEngineForTest();
    GUI_resetKeyRulesForTest();
    registerEngineHooks();
    GUI_initEngine();
    GUI_giveMarkupSources();
    // The input brings its own ticks; the tick tasks' would make a replay differ.
    GUI_cancelTick(GUI_MSG_TICK_1S);
    GUI_cancelTick(GUI_MSG_TICK_100MS);
    GUI_createGuiQueue();
    GUI_postText(nullptr, "event=APP_REQUEST&amp;target=basic");
    pump();
}

void key(int number, bool hold)
{
    GUI_post(GUI_MSG_KEY_DOWN, reinterpret_cast<void *>(uintptr_t(number)));
    if (hold)
        GUI_post(GUI_MSG_KEY_REPEAT, reinterpret_cast<void *>(uintptr_t(number)));
    GUI_post(GUI_MSG_KEY_UP, reinterpret_cast<void *>(uintptr_t(number)));
}

template <typename T, size_t N> const T &pick(const T (&table)[N], uint8_t b) { return table[b % N]; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUpOnce();
    startFresh();
    Reader in{data, size};
    for (int step = 0; step < kMaxOperations && in.more(); step++) {
        switch (in.byte() % OP_COUNT) {
        case OP_KEY: key(pick(kKeys, in.byte()), false); break;
        case OP_HOLD: key(pick(kKeys, in.byte()), true); break;
        case OP_TICKS:
            for (int n = 1 + in.byte() % kMaxTicksPerStep; n > 0; n--)
                GUI_post(GUI_MSG_TICK_1S, nullptr);
            break;
        case OP_TENTH: GUI_post(GUI_MSG_TICK_100MS, nullptr); break;
        case OP_REQUEST: GUI_postText(nullptr, pick(kRequests, in.byte())); break;
        case OP_REQUEST_CURRENT: GUI_postText(GUI_currentApp(), pick(kRequests, in.byte())); break;
        case OP_TEXT: GUI_postText(nullptr, in.text().c_str()); break;
        case OP_OWN: {
            int code = pick(kOwnCodes, in.byte());
            ownMessage(code, pick(kOwnTexts, in.byte()));
            break;
        }
        case OP_OWN_TEXT: {
            int code = pick(kOwnCodes, in.byte());
            ownMessage(code, in.text());
            break;
        }
        }
        pump();
    }
    return 0;
}
