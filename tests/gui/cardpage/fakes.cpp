// The card engine's fixture and the fakes of what surrounds it: prompts, ticks, call state and
// registration, the phrase prompts, internal URIs and the call-log application's contact list.
// Each fake stands where a module that is not built yet has its stand-in.
#include "gui/apps/apps_seam.h"
#include "gui/engine/prompt_stack.h"
#include "gui/engine/regions.h"
#include "gui/markup/element_types.h"
#include "gui/runtime/gui_queue.h"
#include "gui/render/colours.h"
#include "gui/render/font.h"
#include "gui/render/image_cache.h"
#include "gui/render/lang.h"
#include "gui/runtime/runtime_seam.h"
#include "gui/runtime/runtime.h"
#include "gui/services/services_seam.h"
#include "kyru/callctl.h"
#include "kyru/fifo.h"
#include "tests/gui/support/gui_queue_drain.h"
#include "kyru/initclient.h"
#include "kyru/settings.h"
#include "platform/path.h"
#include "tests/gui/cardpage/cardpage_fixture.h"
#include "tests/gui/support/engine_hooks.h"

#include <dirent.h>
#include <unistd.h>

namespace cardpage_test {

// These fakes write what they are told into one World and answer from its fields, so a test sets
// the fields before an action and reads the lists after it. SetUp builds the engine for each test
// in a fixed order: shared variables, queue, hooks, engine, font and metrics, application, then
// the request recorder. A shown card is followed by a run of the queue, and requests that carry an
// event are noted on their way to the engine's own listeners.
World &world()
{
    static World w;
    return w;
}

std::vector<std::string> CardEngine::requests;

// For a PICK request with n set to 3 this gives "event=PICK;n=3"; an empty list gives an empty
// string.
std::string pairsOf(RequestList *list)
{
    std::string s;
    RequestListIter *it = GUI_listIterBegin(list);
    for (; it && !GUI_listIterAtEnd(it); GUI_listIterNext(it)) {
        if (!s.empty())
            s += ';';
        s += std::string(static_cast<const char *>(GUI_listIterKey(it))) + "=" +
             static_cast<const char *>(GUI_listIterValue(it));
    }
    GUI_listIterEnd(it);
    return s;
}

namespace {

// Matches the start of the name only: KEY_DOWN and NEXT_CON belong to the engine, PICK and HILITE
// do not.
bool engineEvent(const char *event)
{
    for (const char *prefix : {"KEY_", "MENU_POS_", "NEXT_", "PREV_"})
        if (strncmp(event, prefix, strlen(prefix)) == 0)
            return true;
    return false;
}

/* In front of every listener of the engine's start: records each request with an event and keeps
 * the ones only an application would take. */
int recordRequest(RequestList *request)
{
    const char *event = static_cast<const char *>(GUI_listGet(request, "event"));
    if (!event)
        return 0;
    CardEngine::requests.push_back(pairsOf(request));
    // 0 lets the request go on to the engine's listeners, so KEY_DOWN still moves the selection; 1
    // ends it here, as for PICK. Both are recorded.
    return engineEvent(event) ? 0 : 1;
}

// Returns at once, so a flash costs a test no real time.
void instantFlash(int) {}

/* The generated font and pictures of the build, linked into the sandbox root. */
void installResources()
{
    const std::string from = KYRU_RESOURCE_ROOT;
    for (const char *f : {"/etc/Kyru-font.dat", "/usr/share/graphics/default.font"})
        symlink((from + f).c_str(), kyru_path(f).c_str());
    std::string graphics = from + "/usr/share/graphics";
    if (DIR *dir = opendir(graphics.c_str())) {
        while (dirent *d = readdir(dir)) {
            std::string name = d->d_name;
            // The length test keeps size() - 4 from wrapping below zero on short names such as "."
            // and "..".
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
                symlink((graphics + "/" + name).c_str(), kyru_path(("/usr/share/graphics/" + name).c_str()).c_str());
        }
        closedir(dir);
    }
}

// Each character advances by 6 whatever the font, so "Item 1" measures 36 and line breaks don't
// depend on the font file. Inline elements keep their real widths.
int fixedAdvance(unsigned) { return 6; }
const MkpTextMetrics kFixedMetrics = {fixedAdvance, WDG_inlineWidth};

} // namespace

void CardEngine::SetUp()
{
    // Also clears tick, which has no initialiser of its own.
    world() = World{};
    requests.clear();
    installResources();
    ASSERT_EQ(init_shstruct(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0), 1);
    GUI_forgetGuiQueueForTest();
    GUI_createGuiQueue();
    ASSERT_GE(GUI_queueDescriptor(), 0);
    registerEngineHooks();
    GUI_initEngine();
    GUI_giveMarkupSources();
    T2K_Init();
    FONT_loadFont("/etc/Kyru-font.dat");
    MKP_setTextMetrics(&kFixedMetrics);
    GUI_setFlashSleep(instantFlash);
    STR_set(&app.name, "demo");
    app.parameters = GUI_newStringList();
    GUI_setCurrentApp(&app);
    GUI_addRequestListener(recordRequest);
    // Requests made while starting are run and dropped here, so a test's first taken() holds only
    // its own.
    run();
    taken();
}

// The regions are reset while the application and its parameters still exist; the application is
// then withdrawn before its list is freed.
void CardEngine::TearDown()
{
    for (int n = 0; n < GUI_REGION_COUNT; n++)
        GUI_resetRegion(n);
    GUI_setCurrentApp(nullptr);
    GUI_freeRequestList(app.parameters);
    STR_clear(&app.name);
    MKP_setTextMetrics(nullptr);
}

std::string CardEngine::menu(int n, const char *flags)
{
    std::string items;
    for (int i = 1; i <= n; i++) {
        items += "<item type=\"menu\"";
        if (flags)
            items += std::string(" flags=\"") + flags + "\"";
        // The ampersand is escaped twice: reading the card turns "&amp;amp;" into "&amp;", the
        // form in which request text separates its pairs.
        items += " onpick=\"event=PICK&amp;amp;n=" + std::to_string(i) + "\" onhilite=\"event=HILITE&amp;amp;n=" +
                 std::to_string(i) + "\">Item " + std::to_string(i) + "</item>";
    }
    return items;
}

void CardEngine::show(const std::string &card, std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    RequestList *list = GUI_newStringList();
    for (const auto &p : pairs)
        GUI_listSet(list, p.first, p.second);
    GUI_showCardText(card.c_str(), list);
    // The list belongs to this function and is freed before the queue runs.
    GUI_freeRequestList(list);
    run();
}

void CardEngine::run()
{
    runGuiQueue();
}

} // namespace cardpage_test

using cardpage_test::world;

void GUI_putPromptMessage(int kind, int promptId, uint32_t, int timeout, int, const char *text)
{
    world().prompts.push_back({kind, promptId, timeout, text ? text : ""});
}
void GUI_tickOn(int code)
{
    // The code is an index once GUI_MSG_TICK_1S is taken off: 37 gives 0 and 38 gives 1. Any other
    // code would write outside the array, so it is ignored.
    if (code == GUI_MSG_TICK_1S || code == GUI_MSG_TICK_100MS)
        world().tick[code - GUI_MSG_TICK_1S] = true;
}
void GUI_tickOff(int code)
{
    if (code == GUI_MSG_TICK_1S || code == GUI_MSG_TICK_100MS)
        world().tick[code - GUI_MSG_TICK_1S] = false;
}
int getCurrentCallState(void) { return world().callState; }
int SIG3_getRegisterOk(void) { return world().registered; }
int getBasicView(void) { return world().basicView; }
int GUI_getCallStateBit() { return world().callBit; }
// Both phrase calls fill one list, which keeps their order but not which of them was used.
void GUI_putPhrasePrompt(int phrase) { world().phrasePrompts.push_back(phrase); }
void GUI_sendPhrasePrompt(int phrase) { world().phrasePrompts.push_back(phrase); }
void XSVC_runInternalUri(const char *uri) { world().internalUris.push_back(uri ? uri : ""); }
/* The pages under test are the services' own: the talk key goes past the push-to-talk rule to them. */
int XSVC_stateFlag() { return 1; }
int LOG_getContactList(LogContactList *list)
{
    // Without a contact list window the caller's record is left untouched.
    if (!world().contactList)
        return 0;
    *list = world().list;
    return 1;
}
void LOG_setContactListPosition(int top, int cursor)
{
    // The position is stored as well as logged, so the next LOG_getContactList returns the moved
    // list; top 0 and cursor 1 log "position 0 1".
    world().list.top = top;
    world().list.cursor = cursor;
    world().listCalls.push_back("position " + std::to_string(top) + " " + std::to_string(cursor));
}
void LOG_showPersonalDirectory(int mode) { world().listCalls.push_back("directory " + std::to_string(mode)); }
void LOG_showSpeedDialList(int mode) { world().listCalls.push_back("speed dials " + std::to_string(mode)); }
void LOG_stepContactPhoneSlot(int step) { world().listCalls.push_back("slot " + std::to_string(step)); }
// A null text is kept as an empty string, since a std::string can't be built from null.
void LOG_searchTextChanged(const char *text) { world().searches.push_back(text ? text : ""); }
