// The call-log application "skclog": directories menu, line choice, call lists and entry actions.
#include "gui/apps/calllog.h"
#include "gui/apps/caller_id.h"
#include "gui/device/device_name.h"

#include "gui/apps/apps_seam.h"
#include "gui/base/strutil.h"
#include "kyru/device.h"
#include "gui/apps/menu_pos.h"
#include "gui/base/reqlist.h"
#include "gui/services/xml_services.h"
#include "gui/apps/directory.h"
#include "gui/apps/home.h"
#include "gui/apps/audio_path.h"
#include "gui/apps/media.h"
#include "gui/markup/element_types.h"
#include "gui/render/lang.h"
#include "gui/base/gui_post.h"
#include "gui/engine/prompt_stack.h"
#include "kyru/callctl.h"
#include "kyru/calllog.h"
#include "kyru/guivar.h"
#include "kyru/model.h"
#include "kyru/settings.h"
#include "platform/field.h"
#include "platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

// Turns requests addressed to "skclog" into call-log screens and actions. LOG_handleEvent copies
// the event name and hands it to handle(), which tries life-cycle events, then call lists,
// directory, clear and entry events, and gives what is left to call control. Screens are texts of
// "&amp;"-joined fields sent through post(). LOG_state carries everything between events:
// screenCode says which screen to rebuild after a resume or an edit, and restorePosition and
// repeat decide whether a menu position is pushed or popped. LOG_registerApp has to run first,
// since it adds the listener.
LogState LOG_state = {};

namespace {

constexpr int kCallerIdWidth = 157;
constexpr int kPhraseMissed = 353, kPhraseReceived = 354, kPhrasePlaced = 355, kPhraseIntercom = 718;
constexpr int kPhraseCleared = 359, kPhraseRecords = 361, kPhraseNoRecords = 362, kPhraseOneRecord = 6127;
constexpr int kPhraseDirectories = 4983, kPhraseCorporate = 5688, kPhrasePersonal = 5689;
// Characters of a number kept when a call-log entry is stored as a contact. The copy in
// LOG_handleEntryAction asks for one byte more for the terminator, and a static_assert there ties
// the sum to the field's size.
constexpr size_t kStoreNumberLength = 31;

// A null request reads like a request without the parameter, so handlers can pass theirs on
// untested and need only check the result.
const char *param(RequestList *request, const char *name)
{
    return request ? static_cast<const char *>(GUI_listGet(request, name)) : nullptr;
}

// Neither argument may be null: callers test a parameter before comparing it.
bool is(const char *a, const char *b) { return strcmp(a, b) == 0; }
bool startsWith(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }
bool nonEmpty(const char *text) { return text && *text; }

/* A field of a record, up to its terminator or its width. */
std::string field(const char *text, size_t size) { return std::string(text, strnlen(text, size)); }

std::string phrase(int index)
{
    char buffer[KYRU_PHRASE_BUFFER_SIZE] = "";
    GUI_lookupPhraseByIndex(index, buffer);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

/* A translated phrase used as a format of one integer: any other conversion gives the fallback. */
std::string formatCount(int index, const char *fallback, int count)
{
    // With a count of 7, "%d Records" gives "7 Records". A form such as "%s Records" or "%d of %d"
    // is refused, and so is one with "%%" anywhere, because snprintf would read it with arguments
    // that are not there or of another type.
    std::string form = phrase(index);
    size_t percent = form.find('%');
    bool usable = percent != std::string::npos && form.compare(percent, 2, "%d") == 0 &&
                  form.find('%', percent + 2) == std::string::npos;
    char out[KYRU_PHRASE_BUFFER_SIZE + 16];
    snprintf(out, sizeof out, usable ? form.c_str() : fallback, count);
    return out;
}

// Looks at the leading number only: "5551234" and "+1555" pass, while "*97", "000", an empty text
// and a name give zero and fail. A number too long for the type is held at the largest value and
// still passes.
bool readsAsPositiveInteger(const char *text) { return text && strtoll(text, nullptr, 10) > 0; }

/* Formats into the application's request buffer and posts from there. */
void post(AppRecord *app, const std::string &text)
{
    const char *out = text.c_str();
    // Without the buffer (before LOG_registerApp) the text is posted from the string itself. With
    // it, a longer text is cut to LOG_REQUEST_BUFFER_SIZE - 1 bytes, so callers with long lists
    // have to limit them beforehand, as LOG_showCallList does.
    if (LOG_state.requestBuffer) {
        if (text.size() >= LOG_REQUEST_BUFFER_SIZE)
            kyru_syslog(LOG_WARNING, "call log: request cut to %d bytes\n", LOG_REQUEST_BUFFER_SIZE - 1);
        kyru_copy(LOG_state.requestBuffer, LOG_REQUEST_BUFFER_SIZE, out);
        out = LOG_state.requestBuffer;
    }
    GUI_postText(app, out);
}

void postToSelf(const char *text) { GUI_postText(LOG_state.app, text); }
void toCallControl(const char *event) { SK_handleEvent(event, nullptr); }

/* ---- the line-choice screens ---- */

struct LogsScreen {
    // Ends in "title=", so the title phrase is appended directly and the line items follow it.
    const char *card;
    int title;
    const char *clearEvent;
    void (*showList)(RequestList *, int);
};

const LogsScreen kMissedLogs = {"card=missedlogs&amp;title=", kPhraseMissed, "CLR_MISSED0", LOG_showMissedList};
const LogsScreen kReceivedLogs = {"card=recvdlogs&amp;title=", kPhraseReceived, "CLR_RECVED0", LOG_showReceivedList};
const LogsScreen kPlacedLogs = {"card=placedlogs&amp;title=", kPhrasePlaced, "CLR_PLACED0", LOG_showPlacedList};

void showLogsScreen(const LogsScreen &screen, RequestList *request)
{
    // Has to come before the test of lineCount: it also refreshes the line names used below, so a
    // changed line set shows on the next visit.
    LOG_countLines();
    // With one line there is nothing to choose, so the list itself is shown. screenCode keeps the
    // code of the choice screen in that case, which the delete action in LOG_handleEntryAction
    // relies on to find its way back.
    if (LOG_state.lineCount == 1) {
        screen.showList(request, 0);
        return;
    }
    std::string text = screen.card + phrase(screen.title);
    for (int i = 1; i <= LOG_LINES; i++) {
        const char *name = LOG_state.lineNames[i - 1];
        if (!name[0])
            continue;
        char item[160];
        snprintf(item, sizeof item, "&amp;l%d=%d,&amp;name%d=%s&amp;i%d=%s", i, i, i, GUI_escapeValue(name).c_str(), i,
                 "icon_onhook.png");
        text += item;
    }
    post(LOG_state.app, text);
    post(LOG_state.app, std::string("card=dirkeys3&amp;clear=") + screen.clearEvent);
    const char *reason = param(request, "reason");
    // A return to this screen takes the saved menu position back, a first visit saves one. The
    // flag serves a single drawing, so it is cleared afterwards; left set, the next new screen
    // would pop instead of push.
    if (LOG_state.restorePosition == 1 || (reason && is(reason, "back")))
        SET_popMenuPos();
    else
        SET_pushMenuPos();
    LOG_state.restorePosition = 0;
}

/* ---- the call lists ---- */

struct ListKind {
    const char *clearEvent;
    const char *logsEvent;
};

// Indexed by list type, so the rows must stay in the order of the KYRU_CID_ values: missed,
// placed, received, intercom. The intercom list has no line-choice screen, hence its way back is
// "ALL_LOGS".
const ListKind kListKinds[KYRU_CID_LISTS] = {
    {"CLR_MISSED", "MISSED"}, {"CLR_PLACED", "PLACED"}, {"CLR_RECVED", "RECVED"}, {"CLR_INTCOM", "ALL_LOGS"}};

struct VisitedEntry {
    CidEntry entry;
    // Where the entry sits in the stored list, which can differ from its place on the screen. It
    // goes into the item's event so that the entry can be fetched again when it is picked.
    int slot;
};

/* Copies the entries out: the block stays held for the walk only, not for the formatting. */
int collectEntry(void *context, int, const CidEntry *entry, int slot)
{
    auto *entries = static_cast<std::vector<VisitedEntry> *>(context);
    // The bound is tested before the entry is added as well as after, so the vector stays within
    // LOG_LIST_ITEMS, the capacity reserved for it, even if the walk calls again after a 0.
    if (!entries || !entry || entries->size() >= LOG_LIST_ITEMS)
        return 0;
    entries->push_back({*entry, slot});
    return entries->size() < LOG_LIST_ITEMS ? 1 : 0;
}

int callerIdKind(int listType, int status)
{
    // The result is the type that GUI_formatCallerId takes: 1 the bare text, 2 "From %s", 3 "To
    // %s". Only intercom entries get a direction; in the other lists the same status field picks
    // an icon and says nothing about direction.
    if (listType != KYRU_CID_INTERCOM)
        return 1;
    if (status == 1 || status == 3)
        return 2;
    if (status == 2 || status == 4)
        return 3;
    return 1;
}

const char *entryIcon(int listType, int status)
{
    // For intercom entries the status pairs up differently than in callerIdKind: 1 and 2 share the
    // whisper icon, 3 and 4 the connect icon, while the direction pairs 1 with 3 and 2 with 4.
    if (listType == KYRU_CID_INTERCOM)
        return status == 1 || status == 2 ? "icon_ic_whisper.png"
               : status == 3 || status == 4 ? "icon_ic_connect.png"
                                            : "icon_intercom.png";
    return status == 1 ? "icon_blf.png" : status == 2 ? "icon_blfbusy.png" : "icon_speeddial.png";
}

std::string entryTemplate()
{
    char time[64] = "", date[64] = "";
    SIG3GUI_getTimeTemplate(time);
    SIG3GUI_getDateTemplate(date);
    time[sizeof time - 1] = date[sizeof date - 1] = '\0';
    char yearless[64];
    // The year is dropped because entryItem fills in only month, day, hour and minute; a year left
    // in the template would be printed from a zero field.
    LOG_dateWithoutYear(date, yearless, sizeof yearless);
    return std::string(time) + " " + yearless;
}

std::string entryItem(int number, const char *eventPrefix, int line, int listType, const VisitedEntry &visited,
                      const std::string &form)
{
    const CidEntry &e = visited.entry;
    std::string name = field(e.name, sizeof e.name), dialled = field(e.number, sizeof e.number);
    int kind = callerIdKind(listType, e.presence);
    // The two texts complement each other. For a missed call with name "Ann" and number "5551234"
    // the primary is the number and the secondary the name; with the number alone the primary is
    // empty and the secondary is the number. Both are cut to the pixel width before escaping, so
    // the cut cannot fall inside an escape.
    std::string primary = GUI_escapeValue(GUI_formatCallerId2(kind, name.c_str(), dialled.c_str(), kCallerIdWidth));
    std::string secondary = GUI_escapeValue(GUI_formatCallerId(kind, name.c_str(), dialled.c_str(), kCallerIdWidth));
    tm when{};
    when.tm_mon = e.month;
    when.tm_mday = e.day;
    when.tm_hour = e.hour;
    when.tm_min = e.minute;
    char time[64] = "";
    STR_formatDateTime(form.c_str(), time, sizeof time, &when);
    char head[96];
    snprintf(head, sizeof head, "&amp;s%d=%s%d%d&amp;i%d=%s&amp;p%d=", number, eventPrefix, line, visited.slot, number,
             entryIcon(listType, e.presence), number);
    std::string item = head + primary;
    item += "&amp;n" + std::to_string(number) + "=" + secondary;
    item += "&amp;t" + std::to_string(number) + "=  " + GUI_escapeValue(time);
    return item;
}

std::string listPrompt(int count)
{
    // Counts the entries placed on the screen, not those stored. One record has a phrase of its
    // own because the other form is a plural.
    if (count == 1)
        return phrase(kPhraseOneRecord);
    if (count > 1)
        return formatCount(kPhraseRecords, "%d Records", count < LOG_LIST_ITEMS ? count : LOG_LIST_ITEMS);
    return phrase(kPhraseNoRecords);
}

std::string listSoftKeys(int listType, int line, int count)
{
    const ListKind &kind = kListKinds[listType];
    // With a single line, "back" must skip the line-choice event: showLogsScreen would answer it
    // with the same list again and the user could not leave. It goes to "ALL_LOGS" instead.
    if (count == 0)
        return std::string("card=norecordkeys&amp;back=") + (LOG_state.lineCount < 2 ? "ALL_LOGS" : kind.logsEvent);
    if (listType == KYRU_CID_INTERCOM)
        return "card=intercomkeys&amp;clr=CLR_INTCOM0&amp;back=ALL_LOGS";
    return std::string("card=calllistkeys&amp;clr=") + kind.clearEvent + std::to_string(line) +
           "&amp;back=" + (LOG_state.lineCount == 1 ? "ALL_LOGS" : kind.logsEvent);
}

void showList(RequestList *request, int listType, int title, const char *prefix, int line)
{
    // A request with "rep" redraws a list that is already up, so LOG_showCallList is told not to
    // push another menu position for it.
    if (nonEmpty(param(request, "rep")))
        LOG_state.repeat = 1;
    LOG_showCallList(listType, title, prefix, line < 0 || line > LOG_LINES ? 0 : line);
}

/* ---- the directories menu ---- */

struct VarnuDirectory {
    // Compared with the whole of what follows "Application:Varnu/" in a service URL.
    const char *name;
    // The separators are escaped twice because the event sits in an attribute of the card: parsing
    // the markup takes one level off and leaves "&amp;", the separator that posted texts use. A
    // format here takes exactly two strings, the server first and the device name second.
    const char *event; /* with the server's address and the device name when it names a page */
    int label;
};

const VarnuDirectory kVarnuDirectories[] = {
    {"MissedCalls", "MISSED", kPhraseMissed},
    {"ReceivedCalls", "RECVED", kPhraseReceived},
    {"PlacedCalls", "PLACED", kPhrasePlaced},
    {"IntercomCalls", "INTCOM", kPhraseIntercom},
    {"PersonalDirectory",
     "APP_REQUEST&amp;amp;simple=true&amp;amp;target=kvxml://%s:8080/qvxpd/pdCheckLogin.do?name=%s", kPhrasePersonal},
    {"CorporateDirectory",
     "APP_REQUEST&amp;amp;simple=true&amp;amp;target=kvxml://%s:8080/qvxvex/xmldirectoryinput.jsp?name=%s",
     kPhraseCorporate},
};

// Returned unescaped: each caller escapes it once, either alone or as part of a whole URL.
std::string deviceName()
{
    char device[64] = "";
    GUI_copyDeviceName(device, sizeof device);
    device[sizeof device - 1] = '\0';
    return device;
}

std::string primaryServerText()
{
    uint32_t address = 0;
    uint16_t port = 0;
    char name[KYRU_SERVER_NAME_BYTES] = "";
    SIG3GUI_getPrimaryQVX(name, &address, &port);
    char dotted[20];
    // The highest byte of the address is the first number of the dotted text. The longest result
    // has 15 characters, so the 20 bytes suffice.
    snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", address >> 24 & 0xff, address >> 16 & 0xff, address >> 8 & 0xff,
             address & 0xff);
    return dotted;
}

/* The event and label of one service entry, false when it has no place in the menu. */
bool serviceItem(const ServiceEntry &entry, std::string &event, std::string &label)
{
    std::string url = field(entry.url, sizeof entry.url);
    const char *varnu = "Application:Varnu/";
    if (startsWith(url.c_str(), varnu)) {
        std::string name = url.substr(strlen(varnu));
        for (const VarnuDirectory &d : kVarnuDirectories) {
            if (name != d.name)
                continue;
            label = phrase(d.label);
            // Events without "%s" are complete and must not go through snprintf; the others name a
            // page and get the server address and the device name.
            if (!strstr(d.event, "%s")) {
                event = d.event;
                return true;
            }
            char text[512];
            snprintf(text, sizeof text, d.event, primaryServerText().c_str(), GUI_escapeValue(deviceName().c_str()).c_str());
            event = text;
            return true;
        }
        // A name under this prefix that the table does not know leaves the entry out of the menu;
        // it is not tried as a web address.
        return false;
    }
    if (startsWith(url.c_str(), "http://")) {
        const char *name = XSVC_serviceEntryName(&entry);
        // A quote would end the attribute the URL stands in: such an entry has no safe place here.
        if (url.find('"') != std::string::npos)
            return false;
        event = "APP_REQUEST&amp;amp;simple=true&amp;amp;target=kvxml://" + GUI_escapeValue(url.c_str() + 7);
        label = GUI_escapeValue(name ? field(name, sizeof entry.displayName).c_str() : "");
        return true;
    }
    return false;
}

void postBuiltMenu(const ServicesSettings &services)
{
    std::string card = LOG_buildDirectoriesCard(services);
    char *text = static_cast<char *>(malloc(LOG_MENU_CARD_SIZE));
    if (!text)
        return;
    // The text is copied to the heap because the message carries only a pointer and the string
    // dies with this function. The buffer is not freed here: it goes with the message.
    kyru_copy(text, LOG_MENU_CARD_SIZE, card.c_str());
    GUI_dispatchMessage(GUI_MSG_CARD_TEXT, reinterpret_cast<uintptr_t>(text));
}

void postDeckMenu()
{
    std::string text = "card=calllogs";
    URLSettings urls{};
    getURLSettings(&urls);
    std::string url = field(urls.directoriesUrl, sizeof urls.directoriesUrl);
    // The first four characters are taken to be "http" and exchanged for "kvxml", so anything that
    // short has no address left after them. In that case the card is posted without title and URL.
    if (url.size() > 4) {
        UISettings ui{};
        getUISettings(&ui);
        std::string locale = field(ui.userLocale, sizeof ui.userLocale);
        // The device name opens the query, or joins an existing one after a semicolon. By then
        // there is always a query, so the locale can follow with a plain ";".
        std::string target = "kvxml" + url.substr(4) + (url.find('?') != std::string::npos ? ";name=" : "?name=");
        target += deviceName();
        if (!locale.empty())
            target += ";locale=" + locale;
        text += "&amp;title=" + GUI_escapeValue(phrase(kPhraseDirectories)) + "&amp;url=" + GUI_escapeValue(target);
    }
    post(GUI_currentApp(), text);
}

/* ---- life cycle ---- */

/* A call-list screen code of the family base (base + line). */
bool listOf(int code, int base) { return code >= base && code <= base + int(LOG_LINES); }

void rebuildScreen(RequestList *request, bool restoreAllLists)
{
    // The list and line-choice screens pop the menu position themselves when restorePosition is
    // set, so these branches only set the flag. The screens of the switch know nothing of it,
    // hence the single pop after the switch. An unknown code leaves both screen and position
    // alone.
    int code = LOG_state.screenCode;
    if (listOf(code, LOG_SCREEN_MISSED_LIST)) {
        // Only the missed list depends on the caller: leaving the number editor restores its
        // position, while a resume draws it as a new visit.
        if (restoreAllLists)
            LOG_state.restorePosition = 1;
        LOG_showMissedList(request, code - LOG_SCREEN_MISSED_LIST);
    } else if (listOf(code, LOG_SCREEN_PLACED_LIST)) {
        LOG_state.restorePosition = 1;
        LOG_showPlacedList(request, code - LOG_SCREEN_PLACED_LIST);
    } else if (listOf(code, LOG_SCREEN_RECEIVED_LIST)) {
        LOG_state.restorePosition = 1;
        LOG_showReceivedList(request, code - LOG_SCREEN_RECEIVED_LIST);
    } else if (code == LOG_SCREEN_MISSED_LOGS || code == LOG_SCREEN_RECEIVED_LOGS || code == LOG_SCREEN_PLACED_LOGS) {
        LOG_state.restorePosition = 1;
        showLogsScreen(code == LOG_SCREEN_MISSED_LOGS     ? kMissedLogs
                       : code == LOG_SCREEN_RECEIVED_LOGS ? kReceivedLogs
                                                          : kPlacedLogs,
                       request);
    } else if (code == LOG_SCREEN_INTERCOM) {
        LOG_state.restorePosition = 1;
        LOG_showIntercomList();
    } else {
        switch (code) {
        case LOG_SCREEN_DIRECTORIES: LOG_showDirectoriesMenu(0); break;
        case LOG_SCREEN_DIRECTORY: LOG_showPersonalDirectory(LOG_personalDirectoryMode()); break;
        case LOG_SCREEN_CONTACT: LOG_showContactView(); break;
        case LOG_SCREEN_NEW_CONTACT: LOG_showNewContact(); break;
        case LOG_SCREEN_EDIT_CONTACT: LOG_showContactEditor(); break;
        case LOG_SCREEN_SPEED_DIALS: LOG_showSpeedDialList(LOG_speedDialMode()); break;
        case LOG_SCREEN_CONTACT_SPEED_DIALS:
            LOG_rereadCurrentContact();
            LOG_showSpeedDialList(1);
            break;
        default: return;
        }
        SET_popMenuPos();
    }
}

int onExitEditDial(RequestList *request)
{
    int code = LOG_state.screenCode;
    bool known = code == LOG_SCREEN_MISSED_LOGS || code == LOG_SCREEN_RECEIVED_LOGS ||
                 code == LOG_SCREEN_PLACED_LOGS || code == LOG_SCREEN_INTERCOM || code == LOG_SCREEN_DIRECTORY ||
                 code == LOG_SCREEN_SPEED_DIALS || code == LOG_SCREEN_CONTACT ||
                 listOf(code, LOG_SCREEN_MISSED_LIST) ||
                 listOf(code, LOG_SCREEN_PLACED_LIST) ||
                 listOf(code, LOG_SCREEN_RECEIVED_LIST);
    // Screens from which the number editor is not expected, such as the directories menu or a
    // contact being edited, fall back to the placed calls.
    if (known)
        rebuildScreen(request, true);
    else
        LOG_showPlacedLogs(request);
    return 1;
}

// Declared early because onAppInit passes its first event back into handle().
int handle(const std::string &name, RequestList *request);

int onAppInit(RequestList *request)
{
    SET_menuStackReset();
    LOG_state.foregroundKind = 2;
    LOG_state.app = GUI_currentApp();
    GUI_holdAppPointer(&LOG_state.app); // its release must not leave this pointing at freed memory
    GUI_setCallLogApp(LOG_state.app);
    LOG_state.inFront = 1;
    LOG_state.suspended = 0;
    const char *action = param(request, "action"), *sp = param(request, "sp"), *store = param(request, "store");
    // The first match wins: texts waiting to be stored, then an explicit action, a speed-dial
    // number, a number to save, a contact request, and the directories menu when nothing is asked.
    std::string next = "ALL_LOGS";
    if (LOG_storeTextsPending()) {
        next = "STORE_DIR";
    } else if (nonEmpty(action)) {
        next = action;
    } else if (nonEmpty(sp)) {
        LOG_state.speedDialNumber = atoi(sp);
        next = "CONFIRM_ASSIGN_SP";
    } else if (nonEmpty(store)) {
        kyru_copy(LOG_state.storeNumber, sizeof LOG_state.storeNumber, store);
        next = "SAVE_NUM";
    } else if (nonEmpty(param(request, "contact"))) {
        next = "PDIR";
    }
    // An action of APP_INIT itself would start the application over and over.
    if (next == "APP_INIT")
        next = "ALL_LOGS";
    // Handled at once instead of posted, so the chosen event still sees the parameters of this
    // request, for example "src" for "ALL_LOGS".
    return handle(next, request);
}

int onAppResume(RequestList *request)
{
    // A release asked for earlier outranks everything: the application closes instead of drawing
    // itself again. The flag is cleared first so that a later start is not taken for the same
    // release.
    if (LOG_state.releasing) {
        LOG_state.releasing = 0;
        toCallControl("CLOG_BLF_CANCEL");
        postToSelf("event=APP_RELEASE");
        return 1;
    }
    if (LOG_storeTextsPending()) {
        postToSelf("event=STORE_DIR");
        return 1;
    }
    LOG_state.inFront = 1;
    rebuildScreen(request, false);
    return 1;
}

// Names that LOG_handleDirectoryEvent gets to see. An event added there has to be listed here too,
// or handle() will pass it on to the later steps.
const char *const kDirectoryEvents[] = {
    "PDIR",          "PD_DIGIT",        "KEY_DELETE",     "SEARCH_MODE",    "DETAIL",         "DEFAULT",
    "SEL_PHONE",     "DIAL_CONTACT",    "DEL_CONTACT",    "NEW_CONTACT",    "EDIT_CONTACT",   "SUBMIT_NAME",
    "CANCEL_NAME",   "SUBMIT_PHONE",    "SEL_PHTYPE",     "SUBMIT_CONTACT", "STORE_CONTACT",  "CANCEL_STORE",
    "SELECT_STORE",  "SEL_CON_STORE",   "ABORT",          "SPDLIST",        "SEL_SP",         "SP_HILITE",
    "NEWSP",         "SEL_CONTACT",     "SAVE_NUM",       "CONFIRM_ASSIGN_SP", "ASSIGN_SPDIAL", "DEL_YES",
    "DEL_NO",        "STORE_DIR",       "IMPORT_CONTACT", "EXPORT_CONTACT",
};

bool isDirectoryEvent(const char *name)
{
    if (startsWith(name, "PD_DIGIT"))
        return true; /* the key's character follows */
    for (const char *e : kDirectoryEvents)
        if (is(name, e))
            return true;
    return false;
}

/* "MISSED", "RECVED", "PLACED" alone or with a line number. */
int onLogsEvent(const char *name, RequestList *request)
{
    struct Row {
        const char *event;
        // The digit follows the order of the list types (missed 0, placed 1, received 2), not the
        // order of these rows.
        const char *blf;
        int logsCode, listCode;
        const LogsScreen *screen;
        void (*showList)(RequestList *, int);
    } rows[] = {
        {"MISSED", "REQ_BLF0", LOG_SCREEN_MISSED_LOGS, LOG_SCREEN_MISSED_LIST, &kMissedLogs, LOG_showMissedList},
        {"RECVED", "REQ_BLF2", LOG_SCREEN_RECEIVED_LOGS, LOG_SCREEN_RECEIVED_LIST, &kReceivedLogs, LOG_showReceivedList},
        {"PLACED", "REQ_BLF1", LOG_SCREEN_PLACED_LOGS, LOG_SCREEN_PLACED_LIST, &kPlacedLogs, LOG_showPlacedList},
    };
    for (const Row &row : rows) {
        if (is(name, row.event)) {
            toCallControl(row.blf);
            LOG_state.screenCode = row.logsCode;
            showLogsScreen(*row.screen, request);
            return 1;
        }
        if (startsWith(name, row.event) && strlen(name) > 6) {
            int line = atoi(name + 6);
            if (line < 0 || line > LOG_LINES)
                line = 0;
            LOG_state.screenCode = row.listCode + line;
            row.showList(request, line);
            return 1;
        }
    }
    // Negative means the name is not one of these, and handle() goes on to the next group; 0 and
    // above ends the search.
    return -1;
}

/* "CLR_MISSED", "CLR_PLACED", "CLR_RECVED" with an optional line, and "CLR_INTCOM". */
int onClearEvent(const char *name, RequestList *request)
{
    if (is(name, "CLR_INTCOM")) {
        SIG3GUI_clearCidLineList(KYRU_CID_INTERCOM, 0);
        LOG_showIntercomList();
        // Drawing the list normally pushes a menu position; the pop takes it back, so clearing
        // does not make the stack grow.
        SET_popMenuPos();
        return 1;
    }
    for (int type = KYRU_CID_MISSED; type <= KYRU_CID_RECEIVED; type++) {
        if (!startsWith(name, kListKinds[type].clearEvent))
            continue;
        int line = strlen(name) > 10 ? atoi(name + 10) : 0;
        if (line < 0 || line > LOG_LINES)
            line = 0;
        SIG3GUI_clearCidLineList(type, line);
        if (type == KYRU_CID_MISSED)
            LOG_showMissedList(request, line);
        else if (type == KYRU_CID_PLACED)
            LOG_showPlacedList(request, line);
        else
            LOG_showReceivedList(request, line);
        SET_popMenuPos();
        return 1;
    }
    return -1;
}

/* "CID_MISSED", "CID_PLACED", "CID_RECVED", "CID_INTCOM" followed by the line digit and the slot. */
int onEntryEvent(const char *name, RequestList *request)
{
    const char *prefixes[KYRU_CID_LISTS] = {"CID_MISSED", "CID_PLACED", "CID_RECVED", "CID_INTCOM"};
    for (int type = 0; type < KYRU_CID_LISTS; type++) {
        if (!startsWith(name, prefixes[type]) || strlen(name) < 12)
            continue;
        char digit = name[10];
        int line = digit >= '0' && digit <= '9' ? digit - '0' : 0;
        return LOG_handleEntryAction(request, name, type, atoi(name + 11), line);
    }
    return -1;
}

int lastStep(const char *name)
{
    if (is(name, "KEY_HEADHOOK"))
        toCallControl("KEY_HEADHOOK");
    if (is(name, "KEY_OFFHOOK"))
        postToSelf("event=APP_RELEASE");
    // Keys and the release count as not handled and return 0, even when the lines above acted on
    // them. Other events go to call control, whose result is masked to 0 to 255 so that it cannot
    // be mistaken for the negative "not mine".
    if (is(name, "APP_RELEASE") || startsWith(name, "KEY_"))
        return 0;
    return SK_handleEvent(name, nullptr) & 0xff;
}

int handle(const std::string &event, RequestList *request)
{
    const char *name = event.c_str();
    if (is(name, "APP_INIT"))
        return onAppInit(request);
    if (is(name, "APP_RELEASE_ALL")) {
        LOG_state.inFront = 0;
        LOG_state.suspended = 0;
        // Remembered because the application may be resumed before the release arrives;
        // onAppResume then repeats the release instead of drawing a screen.
        LOG_state.releasing = 1;
        toCallControl("CLOG_BLF_CANCEL");
        postToSelf("event=APP_RELEASE");
        return 1;
    }
    if (is(name, "APP_SUSPEND")) {
        // Saves the selection before another application covers the screen, for rebuildScreen to
        // take back.
        SET_pushMenuPos();
        LOG_state.inFront = 0;
        LOG_state.suspended = 1;
        return 1;
    }
    if (is(name, "APP_EXIT")) {
        LOG_state.foregroundKind = 0;
        SET_menuStackReset();
        LOG_state.inFront = 0;
        LOG_state.suspended = 0;
        return 1;
    }
    if (is(name, "APP_RESUME"))
        return onAppResume(request);
    if (is(name, "ALL_LOGS")) {
        toCallControl("CLOG_BLF_CANCEL");
        LOG_state.screenCode = LOG_SCREEN_DIRECTORIES;
        const char *src = param(request, "src");
        LOG_showDirectoriesMenu(src && is(src, "basic"));
        SET_popMenuPos();
        return 1;
    }
    int result = onLogsEvent(name, request);
    if (result >= 0)
        return result;
    if (is(name, "INTCOM")) {
        LOG_state.screenCode = LOG_SCREEN_INTERCOM;
        LOG_showIntercomList();
        return 1;
    }
    if (isDirectoryEvent(name)) {
        result = LOG_handleDirectoryEvent(name, request);
        if (result >= 0)
            return result;
        // A directory event that was declined skips the clear, entry and dial steps below, as none
        // of them knows its name.
        return lastStep(name);
    }
    if (is(name, "EXIT_EDITDIAL"))
        return onExitEditDial(request);
    if (is(name, "CLEARCLOG")) {
        for (int type = 0; type < KYRU_CID_LISTS; type++)
            SIG3GUI_clearCidList(type);
        GUI_putPhrasePrompt(kPhraseCleared);
        return 1;
    }
    if ((result = onClearEvent(name, request)) >= 0)
        return result;
    if ((result = onEntryEvent(name, request)) >= 0)
        return result;
    if (is(name, "DIAL_EDITDIAL")) {
        const char *dial = param(request, "dial");
        if (!dial)
            return 1;
        // Copied before LOG_cancelBlf posts anything, because a post may change the request that
        // "dial" points into.
        kyru_copy(HOME_state.preDial, sizeof HOME_state.preDial, dial);
        LOG_cancelBlf();
        SK_handleEvent("DIAL_EDITDIAL", HOME_state.preDial);
        return 1;
    }
    if (KYRU_MODEL_HAS_BLUETOOTH && is(name, "SELECT_AP")) {
        const char *ap = param(request, "ap");
        AP_applySelectedPath(ap ? atoi(ap) : 0);
        // The resume event makes the call log redraw the screen that the path choice had covered.
        postToSelf("event=APP_RESUME");
        return 1;
    }
    if (KYRU_MODEL_HAS_BLUETOOTH && is(name, "UPDATE_AP")) {
        AP_showSelectAudioPath();
        return 1;
    }
    return lastStep(name);
}

} // namespace

/* ---- interfaces ---- */

void LOG_registerApp()
{
    // The buffer doubles as the mark of a finished set-up: a second call finds it and registers
    // only the name, so the listener is not added twice.
    if (!LOG_state.requestBuffer) {
        LOG_state.requestBuffer = static_cast<char *>(calloc(1, LOG_REQUEST_BUFFER_SIZE));
        LOG_state.lineCount = 1;
        GUI_addRequestListener(LOG_handleEvent);
    }
    GUI_registerAppName("skclog");
}

int LOG_isBusy() { return LOG_state.inFront || LOG_state.suspended; }

void LOG_setReleasing(int releasing) { LOG_state.releasing = releasing; }

// Reads storedName and storedNumber. The similarly named storeName and storeNumber, which
// LOG_setStoreTexts fills, do not count as pending.
int LOG_storeTextsPending() { return LOG_state.storedName[0] || LOG_state.storedNumber[0]; }

const char *LOG_storedNumberText() { return LOG_state.storedNumber; }

void LOG_setStoreTexts(const char *number, const char *name)
{
    kyru_copy(LOG_state.storeNumber, sizeof LOG_state.storeNumber, number ? number : "");
    kyru_copy(LOG_state.storeName, sizeof LOG_state.storeName, name ? name : "");
}

void LOG_setDirectoryCount(int count) { LOG_state.directoryCount = count; }

void LOG_resetForTest()
{
    // The buffer's presence tells that the listener was added, so this test has to come before the
    // free and the clearing of the state.
    if (LOG_state.requestBuffer)
        GUI_removeRequestListener(LOG_handleEvent);
    free(LOG_state.requestBuffer);
    LOG_state = LogState{};
    SET_resetMenuPosForTest();
}

int LOG_handleEvent(RequestList *request)
{
    const char *href = param(request, "href");
    const char *event = param(request, "event");
    if (!href || !is(href, "skclog"))
        return 0;
    // Cleared for every request addressed to this application, even one without an event.
    LOG_state.speedDialHint = 0;
    LOG_state.lastRequest = request;
    if (!event)
        return 0;
    std::string name = event; // what is posted below may change the request
    return handle(name, request);
}

void LOG_cancelBlf()
{
    // Does more than its name says: the posted event also closes the call log, so callers use it
    // just before handing over to dialling.
    toCallControl("CLOG_BLF_CANCEL");
    postToSelf("event=APP_RELEASE_ALL");
}

void LOG_showEditDial(const char *number, int push)
{
    post(LOG_state.app, "card=editdial&amp;phone=" + GUI_escapeValue(number));
    if (push)
        SET_pushMenuPos();
}

void LOG_countLines()
{
    int count = 0;
    for (int line = 0; line < LOG_LINES; line++) {
        char *name = LOG_state.lineNames[line];
        // Old names are wiped first: a button that is no longer a directory number must leave an
        // empty name, which hides it on the line-choice screens.
        memset(name, 0, LOG_LINE_NAME_SIZE);
        if (getMultiLineButtonDef(line) == KYRU_LINE_BUTTON_DIRECTORY_NUMBER) {
            char number[KYRU_LINE_NUMBER_BYTES + 8] = "";
            getMultiLineNumber(line, number);
            number[sizeof number - 1] = '\0';
            kyru_copy(name, LOG_LINE_NAME_SIZE, number);
        }
        if (name[0])
            count++;
    }
    // At least 1, so that a phone without any named line goes straight to the list instead of an
    // empty choice.
    LOG_state.lineCount = count > 0 ? count : 1;
}

void LOG_showMissedLogs(RequestList *request) { showLogsScreen(kMissedLogs, request); }
void LOG_showReceivedLogs(RequestList *request) { showLogsScreen(kReceivedLogs, request); }
void LOG_showPlacedLogs(RequestList *request) { showLogsScreen(kPlacedLogs, request); }

void LOG_dateWithoutYear(const char *dateTemplate, char *out, int size)
{
    if (!out || size <= 0)
        return;
    std::string form = dateTemplate ? dateTemplate : "";
    // Takes the year as one letter with one separator beside it. "Y-M-D" loses its first two
    // characters and becomes "M-D"; in "M/D/Y" the letter is at index 4 and the text is cut to 3,
    // leaving "M/D". A template without a year stays as it is.
    size_t year = form.find_first_of("Yy");
    if (year == 0)
        form.erase(0, 2);
    else if (year != std::string::npos)
        form.resize(year - 1);
    kyru_copy(out, size_t(size), form.c_str());
}

void LOG_showCallList(int listType, int titlePhrase, const char *eventPrefix, int line)
{
    if (listType < 0 || listType >= KYRU_CID_LISTS || !eventPrefix || strlen(eventPrefix) < 4)
        return;
    LOG_state.listType = listType;
    std::string text = "card=calllist&amp;ev=" + std::string(eventPrefix + 4) + std::to_string(line) +
                       "&amp;title=" + phrase(titlePhrase);
    std::vector<VisitedEntry> entries;
    entries.reserve(LOG_LIST_ITEMS);
    SIG3GUI_iterateCidList(collectEntry, &entries, listType, line);
    std::string form = entryTemplate();
    // Room for the prompt: a list whose texts would not fit the buffer shows the entries that do.
    const size_t room = LOG_REQUEST_BUFFER_SIZE - 2 * KYRU_PHRASE_BUFFER_SIZE;
    int count = 0;
    for (const VisitedEntry &visited : entries) {
        std::string item = entryItem(count, eventPrefix, line, listType, visited, form);
        // Stops at the first entry that does not fit, so the list has no gaps, and count then
        // holds what is really shown for the prompt and the soft keys.
        if (text.size() + item.size() >= room) {
            kyru_syslog(LOG_WARNING, "call log: list shows %d of %d entries\n", count, int(entries.size()));
            break;
        }
        text += item;
        count++;
    }
    text += "&amp;pro=" + listPrompt(count);
    post(LOG_state.app, text);
    post(LOG_state.app, listSoftKeys(listType, line, count));
    // A restored screen takes its old position back, a repeated one leaves the stack alone, and
    // any other saves a new position. Both flags are spent here so that they do not reach the next
    // list.
    if (LOG_state.restorePosition == 1)
        SET_popMenuPos();
    else if (!LOG_state.repeat)
        SET_pushMenuPos();
    LOG_state.restorePosition = 0;
    LOG_state.repeat = 0;
}

void LOG_showMissedList(RequestList *request, int line)
{
    showList(request, KYRU_CID_MISSED, kPhraseMissed, "CID_MISSED", line);
}
void LOG_showPlacedList(RequestList *request, int line)
{
    showList(request, KYRU_CID_PLACED, kPhrasePlaced, "CID_PLACED", line);
}
void LOG_showReceivedList(RequestList *request, int line)
{
    showList(request, KYRU_CID_RECEIVED, kPhraseReceived, "CID_RECVED", line);
}
void LOG_showIntercomList() { LOG_showCallList(KYRU_CID_INTERCOM, kPhraseIntercom, "CID_INTCOM", 0); }

int LOG_handleEntryAction(RequestList *request, const char *event, int listType, int slot, int line)
{
    CidEntry entry{};
    // A slot that cannot be read becomes an empty entry: editing then opens with no number, and
    // dialling ends without a call.
    if (SIG3GUI_getCidFromCidList(listType, &entry, slot) < 0)
        entry = CidEntry{};
    std::string number = field(entry.number, sizeof entry.number);
    const char *reason = param(request, "reason");
    reason = reason ? reason : "";
    if (is(reason, "edit")) {
        LOG_showEditDial(readsAsPositiveInteger(number.c_str()) ? number.c_str() : "", 1);
        return 1;
    }
    if (is(reason, "del")) {
        SIG3GUI_removeFromCidList(listType, nullptr, slot);
        // The choice-screen code is still set when a single line led directly to its list. Going
        // back through the same function keeps that case and the list of a chosen line apart.
        int code = LOG_state.screenCode;
        if (listType == KYRU_CID_PLACED)
            code == LOG_SCREEN_PLACED_LOGS ? LOG_showPlacedLogs(request) : LOG_showPlacedList(request, line);
        else if (listType == KYRU_CID_RECEIVED)
            code == LOG_SCREEN_RECEIVED_LOGS ? LOG_showReceivedLogs(request) : LOG_showReceivedList(request, line);
        else if (listType == KYRU_CID_MISSED)
            code == LOG_SCREEN_MISSED_LOGS ? LOG_showMissedLogs(request) : LOG_showMissedList(request, line);
        else
            LOG_showIntercomList();
        SET_popMenuPos();
        return 1;
    }
    if (is(reason, "store")) {
        // The record is emptied before the name is split into it, so nothing of an earlier contact
        // remains in the new one.
        LOG_clearContactRecord();
        LOG_splitCallerName(field(entry.name, sizeof entry.name).c_str(), LOG_contactRecord());
        static_assert(kStoreNumberLength + 1 <= sizeof LOG_state.storeNumber);
        kyru_copy(LOG_state.storeNumber, kStoreNumberLength + 1, number.c_str());
        LOG_state.storeOrigin = DIR_EDIT_FROM_CALL_LOG;
        SET_pushMenuPos();
        LOG_selectStore();
        return 1;
    }
    if (number.empty())
        return 1;
    HOME_state.dialPending = 1;
    // A number call control cannot dial as digits goes as nothing rather than as the last one.
    kyru_copy(HOME_state.preDial, sizeof HOME_state.preDial, readsAsPositiveInteger(number.c_str()) ? number.c_str() : "");
    LOG_cancelBlf();
    // The entry's own event name goes to call control together with the number. HOME_state holds
    // the number, so it outlives this function's local copy.
    return SK_handleEvent(event, HOME_state.preDial) & 0xff;
}

void LOG_showDirectoriesMenu(int fromHome)
{
    auto *services = static_cast<ServicesSettings *>(calloc(1, sizeof(ServicesSettings)));
    // The built menu needs three things: settings that were read, at least one service, and
    // provisioning switched off. Failed memory, a failed read or no services leave this true and
    // give the deck menu.
    bool provisioned = true;
    if (services && getServicesSettings(services) == 1 && services->numServices != 0)
        provisioned = services->provisioning != 0;
    if (provisioned || !services)
        postDeckMenu();
    else
        postBuiltMenu(*services);
    free(services);
    if (fromHome && MED_isCallIdle())
        toCallControl("CLEAR_NEW_MISSED_CALLS");
}

std::string LOG_buildDirectoriesCard(const ServicesSettings &services)
{
    std::string card = "<card id=\"calllogs\"><timer value=\"0\"/><window width=\"wide\"><title><icon "
                       "id=\"Directories.png\"/>&nbsp;__DIRECTORY;</title><prompt>__Select a directory;</prompt>";
    // Kept apart so that its length can be reserved while items are added: Phone Book and Speed
    // Dials stay in the menu however many services there are.
    const std::string tail =
        "<item type=\"menu\" onpick=\"event=PDIR&amp;amp;init=1\" onhilite=\"card=dirkeys2\">__Phone Book;</item>"
        "<item type=\"menu\" onpick=\"event=SPDLIST&amp;amp;init=1\" onhilite=\"card=dirkeys2\">__Speed Dials;</item>"
        "</window></card>";
    // The count comes from settings, so it is held between 0 and KYRU_MAX_SERVICES before it is
    // used as an index limit.
    int entries = services.numServices < 0 ? 0
                  : services.numServices > KYRU_MAX_SERVICES ? KYRU_MAX_SERVICES
                                                             : services.numServices;
    for (int i = 0; i < entries; i++) {
        const ServiceEntry &entry = services.service[i];
        std::string event, label;
        if (entry.type != 1 || entry.category != 0 || !serviceItem(entry, event, label))
            continue;
        std::string item = "<item type=\"menu\" onpick=\"event=" + event + "\" onhilite=\"card=dirkeys\">" + label +
                           "</item>";
        // The card stays below LOG_MENU_CARD_SIZE with the tail counted in, so the copy in
        // postBuiltMenu does not cut off the closing tags.
        if (card.size() + item.size() + tail.size() >= LOG_MENU_CARD_SIZE) {
            kyru_syslog(LOG_WARNING, "call log: directories menu full at service entry %d\n", i);
            break;
        }
        card += item;
    }
    card += tail;
    return card;
}
