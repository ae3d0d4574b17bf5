// The directory and speed-dial events of the "skclog" handler: what each soft key, pick and timer
// of the phone-book cards asks for.
#include "gui/apps/calllog.h"
#include "gui/apps/directory.h"
#include "gui/apps/menu_pos.h"
#include "gui/base/gui_post.h"
#include "gui/base/strutil.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "kyru/callctl.h"
#include "kyru/calllog.h"
#include "kyru/directory.h"
#include "platform/field.h"
#include "platform/log.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns an event name and its request parameters into directory-store calls, changes to DIR_state
// and LOG_state, and the next card or prompt. LOG_handleDirectoryEvent picks a helper by name.
// Longer tasks span several events, so what one step chose (currentItem, editedItem,
// speedDialNumber, storeOrigin, purpose) waits in the shared state for the next. Storing a number
// runs from LOG_selectStore through STORE_CONTACT to SEL_PHTYPE; assigning a speed dial runs from
// SEL_SP or NEWSP to ASSIGN_SPDIAL. The load helpers overwrite one shared contact record, so a
// reference to it shows whatever was loaded last.
constexpr int kPhraseNotActive = 350, kPhraseLoading = 6194, kPhraseFull = 6129, kPhraseNameRequired = 6130,
              kPhraseUpdated = 6147, kPhraseSaved = 6033, kPhraseNotSaved = 6032, kPhraseDefaultSet = 6155,
              kPhraseDeleteAll = 6156, kPhraseDeleteOne = 6144, kPhraseDeleteSpeedDial = 6143, kPhraseNoContacts = 6126,
              kPhraseUnassignedSpeedDial = 6037, kPhraseAssigned = 6140, kPhraseEmptyNumber = 6136,
              kPhraseSpeedDialDeleted = 6135, kPhraseDeleted = 6145, kPhraseAllDeleted = 6157;
constexpr int kAssignPromptId = 0x60001, kAssignPromptSeconds = 3;
constexpr int kCallOffHook = 1, kCallConnected = 4;
constexpr int kConfirmRegion = 3;
constexpr int kTypeEdited = 0, kTypeDetail = 2, kTypeNumbers = 3;

// A null request gives null just as a missing parameter does, so handlers can run for events that
// arrive without a request.
const char *param(RequestList *request, const char *name)
{
    return request ? static_cast<const char *>(GUI_listGet(request, name)) : nullptr;
}
// Null never matches, not even another null, so a missing parameter simply fails each comparison
// made with it.
bool is(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }
// Tests presence only: a parameter sent with an empty value still counts as present.
bool present(const char *text) { return text != nullptr; }

void list(int mode) { LOG_showPersonalDirectory(mode); }
void toDirectoryList(int mode)
{
    LOG_state.screenCode = LOG_SCREEN_DIRECTORY;
    list(mode);
}
int contactCount() { return perdir_get_count_sorted_item(0); }
bool full() { return contactCount() >= DIR_MAX_CONTACTS; }

// Gives -1 for a missing, empty or out-of-range value, so a result of 0 or more can index the
// phone array directly. Text without leading digits becomes slot 0, because atoi returns 0 for it.
int phoneSlotParam(RequestList *request, const char *name)
{
    const char *text = param(request, name);
    if (!text || !*text)
        return -1;
    int slot = atoi(text);
    return slot >= 0 && slot < PERDIR_PHONE_SLOTS ? slot : -1;
}

// Fills the shared record from currentItem. If the lookup fails the record is zeroed, so callers
// see empty numbers instead of those of the contact loaded before. The record keeps the store's
// text; only the display copy is converted.
void loadCurrent()
{
    LogContact &c = *LOG_contactRecord();
    if (!perdir_get_info_by_item_id(DIR_state.currentItem, &c.record))
        c.record = PerdirContact{};
    c.display = c.record;
    LOG_contactToDisplayText(&c.display);
}

// The same for editedItem, the contact being changed, which can differ from the one selected in
// the list. An id of 0 or less means no stored contact and gives an empty record without asking
// the store.
void loadEdited()
{
    LogContact &c = *LOG_contactRecord();
    if (DIR_state.editedItem <= 0 || !perdir_get_info_by_item_id(DIR_state.editedItem, &c.record))
        c.record = PerdirContact{};
    c.display = c.record;
    LOG_contactToDisplayText(&c.display);
}

// One filled field of the four is enough, so a contact with only a company passes.
bool anyName(const PerdirContact &r) { return r.firstName[0] || r.lastName[0] || r.nickname[0] || r.company[0]; }

/* The call list a store from a call log came from, with its menu position restored. */
void backToCallList(RequestList *request)
{
    int code = LOG_state.screenCode;
    int line = code >= LOG_SCREEN_MISSED_LIST ? code % 100 : 0;
    LOG_state.restorePosition = 1;
    switch (LOG_state.listType) {
    case KYRU_CID_PLACED: LOG_showPlacedList(request, line); break;
    case KYRU_CID_RECEIVED: LOG_showReceivedList(request, line); break;
    default: LOG_showMissedList(request, line); break;
    }
}

int onPersonalDirectory(RequestList *request)
{
    LOG_state.screenCode = LOG_SCREEN_DIRECTORY;
    DIR_state.purpose = DIR_PURPOSE_NORMAL;
    // Opening with "init" starts a new visit: a pending store to an existing contact is dropped
    // and the list is built afresh. Without it the list is redrawn in the mode it last had.
    if (present(param(request, "init"))) {
        DIR_state.storeToExisting = 0;
        DIR_state.listOnly = is(param(request, "contact"), "1");
        DIR_state.pushOnShow = 1;
        list(DIR_LIST_FRESH);
    } else {
        list(DIR_state.listMode);
    }
    return 1;
}

// Appends the character that follows the eight letters of PD_DIGIT, so "PD_DIGIT5" adds 5. With 12
// characters typed, or no character after the prefix, the text stays as it is, but the list is
// still refreshed.
int onDigit(const char *event)
{
    size_t length = strlen(DIR_state.search);
    char key = event[8];
    if (key && length < DIR_SEARCH_MAX) {
        DIR_state.search[length] = key;
        DIR_state.search[length + 1] = '\0';
    }
    // The hits change with the search text, so the old scroll position no longer points at the
    // same contacts.
    DIR_state.top = DIR_state.cursor = 0;
    list(DIR_LIST_REFRESH);
    return 1;
}

int onDelete()
{
    if (LOG_state.screenCode != LOG_SCREEN_DIRECTORY)
        return -1; /* another screen's delete key */
    // On an empty search the key is still taken, but the position is kept and nothing is redrawn.
    size_t length = strlen(DIR_state.search);
    if (length > 0) {
        DIR_state.search[length - 1] = '\0';
        DIR_state.top = DIR_state.cursor = 0;
        list(DIR_LIST_REFRESH);
    }
    return 1;
}

// Makes the slot picked with SEL_PHONE the contact's default. The record is reloaded first so that
// the comparison uses the stored default; with no slot picked, or the same one, nothing is written
// and the card is just shown again.
int onDefault()
{
    loadCurrent();
    int slot = DIR_state.phoneSlot;
    const PerdirContact &r = LOG_contactRecord()->record;
    if (slot >= 0 && slot < PERDIR_PHONE_SLOTS && slot != r.defaultPhone) {
        // Default and display slot are moved together, so the list and later dialling, which ask
        // for the display slot, follow the new default.
        perdir_update_default_phone_item(DIR_state.currentItem, slot);
        perdir_update_display_phone_item(DIR_state.currentItem, slot);
        GUI_sendPhrasePrompt(kPhraseDefaultSet);
    }
    LOG_state.screenCode = LOG_SCREEN_CONTACT;
    LOG_showContact(kTypeEdited, -1);
    return 1;
}

// Off hook, the number is keyed into the open line one character at a time; otherwise it goes out
// whole as AUTODIAL. LOG_cancelBlf runs on every path, including the one for an empty number,
// which dials nothing.
void dialNumber(const char *number)
{
    if (!number[0]) {
        LOG_cancelBlf();
        return;
    }
    if (getCurrentCallState() == kCallOffHook) {
        for (const char *c = number; *c; c++) {
            // The initializer zeroes the rest of the array, so writing the character at index 5
            // leaves a terminated string: for "12" the events are DIGIT1 and DIGIT2.
            char event[8] = "DIGIT";
            event[5] = *c;
            SK_handleEvent(event, nullptr);
        }
    } else {
        char text[PERDIR_PHONE_SLOTS * 8 + 32];
        kyru_copy(text, sizeof text, number);
        SK_handleEvent("AUTODIAL", text);
    }
    LOG_cancelBlf();
}

int onDialContact(RequestList *request)
{
    const char *reason = param(request, "reason");
    int callState = getCurrentCallState();
    bool choosing = DIR_state.purpose == DIR_PURPOSE_NEW_SPEED_DIAL || DIR_state.purpose == DIR_PURPOSE_SPEED_DIAL_CONFIRM;
    // Lifting the handset must not dial the highlighted contact while the list is being used to
    // pick one. During a speed-dial choice this holds unless a call is connected; during a store
    // to an existing contact it holds in any call state.
    if (is(reason, "offhook") && ((choosing && callState != kCallConnected) || DIR_state.storeToExisting))
        return 1;
    loadCurrent();
    const PerdirContact &r = LOG_contactRecord()->record;
    // A slot given in "src" is also kept in dialSlot, because onAssignSpeedDial uses it when the
    // assignment started on a contact card. Without "src" the contact's display slot is used, and
    // slot 0 if that is out of range.
    int slot = phoneSlotParam(request, "src");
    if (slot >= 0)
        DIR_state.dialSlot = slot;
    else
        slot = perdir_get_display_phone_item(&r);
    if (slot < 0 || slot >= PERDIR_PHONE_SLOTS)
        slot = 0;
    // A local copy, because the events and screens below may reload the shared record that r
    // refers to.
    char number[sizeof r.phone[0] + 1];
    kyru_copy(number, sizeof number, r.phone[slot]);
    if (is(reason, "edial")) {
        LOG_showEditDial(number, 0);
    } else if (is(reason, "spdial")) {
        DIR_state.speedDialOrigin = DIR_SP_FROM_CONTACT;
        LOG_state.screenCode = LOG_SCREEN_SPEED_DIALS;
        LOG_showSpeedDialList(DIR_LIST_FRESH);
    } else if (is(reason, "offhook") && callState == kCallConnected) {
        // With a call already connected the key is passed on as a plain KEY_OFFHOOK, and the
        // contact's number is not dialled.
        SK_handleEvent("KEY_OFFHOOK", nullptr);
        LOG_cancelBlf();
    } else if (is(reason, "detail")) {
        LOG_state.screenCode = LOG_SCREEN_CONTACT;
        LOG_showContact(kTypeDetail, -1);
    } else {
        dialNumber(number);
    }
    return 1;
}

// Deletes nothing itself. The card carries the "all" flag, which onDeleteYes reads once the user
// agrees.
int onDeleteContact(RequestList *request)
{
    bool all = is(param(request, "all"), "1");
    DIR_post("card=confirm&amp;pro=" + GUI_escapeValue(DIR_phrase(all ? kPhraseDeleteAll : kPhraseDeleteOne)) +
             "&amp;all=" + (all ? "1" : "0") + "&amp;tev=PDIR");
    GUI_invalidateRegion(kConfirmRegion);
    return 1;
}

int onNewContact()
{
    // The capacity is the directory's count, not the count of the last search.
    if (full()) {
        GUI_putPhrasePrompt(kPhraseFull);
        list(DIR_LIST_SHOWN);
        return 1;
    }
    LOG_state.screenCode = LOG_SCREEN_NEW_CONTACT;
    // The origin decides what a later submit or cancel does; DIR_EDIT_NEW makes onSubmit add a
    // contact instead of updating one. The shared record is cleared before the editor opens so
    // that no earlier contact shows through.
    LOG_state.storeOrigin = DIR_EDIT_NEW;
    LOG_clearContactRecord();
    LOG_showEditContact(-1);
    return 1;
}

/* SUBMIT_NAME and SUBMIT_CONTACT: the editor's fields into a stored or a new contact. */
int onSubmit(RequestList *request, bool wholeContact)
{
    LogContact &c = *LOG_contactRecord();
    // A new contact from the store dialogue keeps nothing but what the editor sends.
    c = LogContact{};
    // For an edit, the stored contact is loaded before the form is read, so the submitted fields
    // are laid over its present contents and not over an empty record.
    if (is(param(request, "reason"), "edit")) {
        const char *pabid = param(request, "pabid");
        DIR_state.editedItem = pabid ? atoi(pabid) : 0;
        LOG_state.storeOrigin = DIR_EDIT_STORED;
        loadEdited();
    }
    LOG_readNameFields(request, &c.record, &c.display);
    // Checked before the screen code changes and before anything is written, so a form without a
    // name leaves the store untouched.
    if (!anyName(c.record)) {
        GUI_putPhrasePrompt(kPhraseNameRequired);
        return 1;
    }
    if (wholeContact)
        LOG_readContactFields(request, &c.record, &c.display);
    LOG_state.screenCode = LOG_SCREEN_DIRECTORY;
    // Updates the stored contact. A name-only submit goes on to the phone editor, while a whole
    // contact returns to the list.
    if (LOG_state.storeOrigin == DIR_EDIT_STORED) {
        GUI_putPhrasePrompt(kPhraseUpdated);
        LOG_storeContactFields(DIR_state.editedItem, &c.record);
        if (wholeContact)
            list(DIR_LIST_FRESH);
        else
            LOG_showEditPhone(0);
        return 1;
    }
    // A full directory and a failed add both end up as id 0 and share one failure path; only the
    // prompt tells them apart.
    int id = full() ? 0 : perdir_add_entry(&c.record);
    if (id == 0) {
        // Nothing was stored: no success is shown and no contact is edited.
        GUI_putPhrasePrompt(full() ? kPhraseFull : kPhraseNotSaved);
        list(DIR_LIST_FRESH);
        return 1;
    }
    GUI_putPhrasePrompt(kPhraseSaved);
    // The new id becomes the edited contact because the phone-type step that follows a name-only
    // submit reloads and writes editedItem.
    DIR_state.editedItem = id;
    DIR_state.currentItem = id;
    if (wholeContact)
        list(DIR_LIST_FRESH);
    else
        LOG_showEditPhoneType(id);
    return 1;
}

// Leaves by the way the edit came in: back to the call list, or by releasing the application when
// the number was handed in. Other origins return -1 and are left to the handler's last step.
int onCancelName(RequestList *request)
{
    if (LOG_state.storeOrigin == DIR_EDIT_FROM_CALL_LOG) {
        backToCallList(request);
        return 1;
    }
    if (LOG_state.storeOrigin == DIR_EDIT_HANDED_IN) {
        DIR_post("event=APP_RELEASE");
        return 1;
    }
    return -1;
}

// Reloads the edited contact before reading the form, so the fields are applied to the stored
// state.
int onSubmitPhone(RequestList *request)
{
    loadEdited();
    LogContact &c = *LOG_contactRecord();
    LOG_readContactFields(request, &c.record, &c.display);
    LOG_state.screenCode = LOG_SCREEN_DIRECTORY;
    LOG_storeContactFields(DIR_state.editedItem, &c.record);
    list(DIR_LIST_FRESH);
    GUI_putPhrasePrompt(kPhraseUpdated);
    return 1;
}

// Last step of storing a number: puts storeNumber into the chosen slot of editedItem, replacing
// what was there. A missing or invalid type is taken but changes nothing.
int onPhoneType(RequestList *request)
{
    int type = phoneSlotParam(request, "type");
    if (type < 0)
        return 1;
    loadEdited();
    PerdirContact &r = LOG_contactRecord()->record;
    kyru_copy(r.phone[type], size_t(DIR_NUMBER_FIELD + 1), LOG_state.storeNumber);
    // Runs after the copy, so a default slot that has just been filled counts as usable. With
    // default 0 and type 1, the default moves to 1 if slot 0 is empty and stays 0 if it holds a
    // number.
    if (r.defaultPhone >= PERDIR_PHONE_SLOTS || !r.phone[r.defaultPhone][0])
        r.defaultPhone = uint16_t(type);
    LOG_storeContactFields(DIR_state.editedItem, &r);
    DIR_state.currentItem = DIR_state.editedItem;
    GUI_putPhrasePrompt(kPhraseUpdated);
    LOG_state.screenCode = LOG_SCREEN_CONTACT;
    LOG_showContact(kTypeEdited, type);
    // Ends the store to an existing contact; until this is cleared, onDialContact ignores the
    // handset.
    DIR_state.storeToExisting = 0;
    return 1;
}

// "new" opens the name editor if there is room. Any other target shows the list so that an
// existing contact can be picked, which arrives as SEL_CON_STORE.
int onStoreContact(RequestList *request)
{
    DIR_state.purpose = DIR_PURPOSE_NORMAL;
    if (is(param(request, "dst"), "new")) {
        if (full())
            GUI_putPhrasePrompt(kPhraseFull);
        else
            LOG_showEditName(-1);
        return 1;
    }
    DIR_state.storeToExisting = 1;
    toDirectoryList(DIR_LIST_FRESH);
    return 1;
}

int onAbort(RequestList *request)
{
    GUI_putPhrasePrompt(kPhraseNotSaved);
    // An editor returns to the directory list. The listed call-log codes return to their own list,
    // and any other code gets the prompt without a new screen.
    int code = LOG_state.screenCode;
    if (code == LOG_SCREEN_NEW_CONTACT || code == LOG_SCREEN_EDIT_CONTACT) {
        toDirectoryList(DIR_LIST_FRESH);
        return 1;
    }
    LOG_state.restorePosition = 1;
    if (code == 1 || code == 3 || code == 4)
        LOG_showMissedList(request, 0);
    else if (code == 5 || code == 7 || code == 8)
        LOG_showReceivedList(request, 0);
    else if (code == 9 || code == 11 || code == 12)
        LOG_showPlacedList(request, 0);
    return 1;
}

int onSpeedDialList(RequestList *request)
{
    LOG_state.screenCode = LOG_SCREEN_SPEED_DIALS;
    const char *init = param(request, "init");
    // Three cases: "1" starts a new visit at speed dial 1, any other value of "init" refreshes
    // from the top, and no "init" redraws in the last mode.
    if (is(init, "1")) {
        LOG_state.speedDialNumber = 1;
        DIR_state.pushOnShow = 1;
        LOG_showSpeedDialList(DIR_LIST_FRESH);
    } else if (init) {
        DIR_state.top = DIR_state.cursor = 0;
        DIR_state.speedDialCount = contactCount();
        LOG_showSpeedDialList(DIR_LIST_REFRESH);
    } else {
        LOG_showSpeedDialList(DIR_state.speedDialMode);
    }
    return 1;
}

// Number stored under a speed dial, or an empty string if there is none. Numbers below 2 are never
// looked up; 1 is handled by the callers. The length is bounded by the field size, so an
// unterminated field is not read past its end.
std::string speedDialPhone(int number)
{
    SpeedDialEntry entry{};
    PerdirContact c{};
    if (number < 2 || !spddial_get_entry(number, &entry, &c) || entry.phoneSlot >= PERDIR_PHONE_SLOTS)
        return "";
    return std::string(c.phone[entry.phoneSlot], strnlen(c.phone[entry.phoneSlot], sizeof c.phone[0]));
}

int onSelectSpeedDial(RequestList *request)
{
    const char *spdno = param(request, "spdno");
    // Rows count from 0 and speed dials from 1, so spdno "4" means speed dial 5. A missing value
    // gives 0, which has no entry.
    int number = spdno && *spdno ? atoi(spdno) + 1 : 0;
    const char *reason = param(request, "reason");
    if (is(reason, "set")) {
        // Coming from a contact card, contact and number are both known, so the assignment follows
        // at once. Coming from the list, a contact must still be picked: the number is parked in
        // speedDialNumber, and the directory opens with an empty search.
        if (DIR_state.speedDialOrigin == DIR_SP_FROM_CONTACT) {
            LOG_state.speedDialNumber = number;
            DIR_post("event=ASSIGN_SPDIAL");
        } else if (contactCount() == 0) {
            GUI_sendPhrasePrompt(kPhraseNoContacts);
        } else {
            LOG_state.screenCode = LOG_SCREEN_DIRECTORY;
            DIR_state.purpose = DIR_PURPOSE_NEW_SPEED_DIAL;
            DIR_state.speedDialOrigin = DIR_SP_FROM_LIST;
            DIR_state.search[0] = '\0';
            LOG_state.speedDialNumber = number;
            list(DIR_LIST_FRESH);
        }
        return 1;
    }
    if (is(reason, "del")) {
        if (number > 1) {
            // The confirmation comes back as DEL_YES without a number, so onDeleteYes takes it
            // from here.
            LOG_state.speedDialNumber = number;
            DIR_post("card=confirm&amp;pro=" + GUI_escapeValue(DIR_phrase(kPhraseDeleteSpeedDial)) + "&amp;tev=SPDLIST");
            GUI_invalidateRegion(kConfirmRegion);
        } else {
            GUI_sendPhrasePrompt(kPhraseNotActive);
        }
        return 1;
    }
    if (number == 1) {
        SK_handleEvent("CALLVM", nullptr);
    } else {
        const char *sel = param(request, "sel");
        // A number sent with the pick wins over a lookup. If neither gives one, nothing is
        // dialled.
        std::string phone = sel && *sel ? sel : speedDialPhone(number);
        if (!phone.empty()) {
            char text[64];
            kyru_copy(text, sizeof text, phone.c_str());
            SK_handleEvent("AUTODIAL", text);
        }
    }
    LOG_cancelBlf();
    return 1;
}

// Swaps the soft keys for the highlighted row: speed dial 1, an assigned entry, or a free one. It
// returns -1 on every path, so the handler's last step still sees the event.
int onSpeedDialHilite(RequestList *request)
{
    if (gDir_get_status() <= 3)
        return -1;
    const char *sphi = param(request, "sphi");
    int number = sphi && *sphi ? atoi(sphi) + 1 : 0;
    std::string phone = speedDialPhone(number);
    if (number == 1)
        SET_request("card=spbackkeys");
    else if (!phone.empty())
        SET_request(("card=spdelkeys&amp;pro=" + GUI_escapeValue(phone)).c_str());
    else
        SET_request("card=spassignkeys");
    return -1;
}

// Links speedDialNumber to a phone slot of the current contact. The slot comes from "pt", else
// from the one chosen on the contact card if the assignment began there, else from the display
// slot, with 0 as the last resort.
int onAssignSpeedDial(RequestList *request)
{
    // Copied because the state is reset before the switch that uses it.
    int origin = DIR_state.speedDialOrigin;
    loadCurrent();
    const PerdirContact &r = LOG_contactRecord()->record;
    int slot = phoneSlotParam(request, "pt");
    if (slot < 0)
        slot = origin == DIR_SP_FROM_CONTACT && DIR_state.dialSlot >= 0 ? DIR_state.dialSlot
                                                                       : perdir_get_display_phone_item(&r);
    if (slot < 0 || slot >= PERDIR_PHONE_SLOTS)
        slot = 0;
    // Returns with the origin still set, so the user can pick another number or contact and carry
    // on with the same assignment.
    if (!r.phone[slot][0]) {
        GUI_sendPhrasePrompt(kPhraseEmptyNumber);
        return 1;
    }
    if (spddial_add_entry(LOG_state.speedDialNumber, DIR_state.currentItem, slot)) {
        std::string text = DIR_formatNumber(kPhraseAssigned, "Speed Dial %d assigned!", LOG_state.speedDialNumber);
        GUI_putPromptKind5(kAssignPromptId, kAssignPromptSeconds, text.c_str());
    }
    // The origin lives until the assignment it started is done.
    DIR_state.speedDialOrigin = 0;
    switch (origin) {
    case DIR_SP_FROM_LIST_MENU: list(DIR_state.listMode); break;
    case DIR_SP_FROM_CONTACT:
        LOG_state.screenCode = LOG_SCREEN_CONTACT;
        LOG_showContact(kTypeEdited, -1);
        break;
    case DIR_SP_FROM_LIST:
    case DIR_SP_FROM_CONFIRM:
        DIR_state.purpose = DIR_PURPOSE_NORMAL;
        LOG_state.screenCode = LOG_SCREEN_SPEED_DIALS;
        LOG_showSpeedDialList(DIR_LIST_FRESH);
        break;
    default: break;
    }
    return 1;
}

// The screen code tells which question was answered: on the speed-dial screen the parked speed
// dial is deleted, elsewhere the current contact or the whole directory. Changing the screen code
// while the confirm card is up would delete the wrong kind of entry.
int onDeleteYes(RequestList *request)
{
    if (LOG_state.screenCode == LOG_SCREEN_SPEED_DIALS) {
        if (spddial_delete_entry(LOG_state.speedDialNumber))
            GUI_sendPhrasePrompt(kPhraseSpeedDialDeleted);
        LOG_showSpeedDialList(DIR_LIST_FRESH);
        return 1;
    }
    if (is(param(request, "all"), "1")) {
        gDir_delete_all();
        GUI_sendPhrasePrompt(kPhraseAllDeleted);
    } else if (perdir_delete_entry(DIR_state.currentItem)) {
        // Only a contact that is gone is reported gone.
        GUI_sendPhrasePrompt(kPhraseDeleted);
    }
    toDirectoryList(DIR_LIST_FRESH);
    return 1;
}

// Nothing was deleted, so the list is brought back without being built afresh.
int onDeleteNo()
{
    if (LOG_state.screenCode == LOG_SCREEN_SPEED_DIALS)
        LOG_showSpeedDialList(DIR_LIST_REFRESH);
    else
        toDirectoryList(DIR_LIST_SHOWN);
    return 1;
}

/* A phone-service page left a name ("Last, First" or a caller's name) and a number to store. */
int onStoreFromPage()
{
    LOG_clearContactRecord();
    PerdirContact &r = LOG_contactRecord()->record;
    std::string name(LOG_state.storedName, strnlen(LOG_state.storedName, sizeof LOG_state.storedName));
    // Only the first comma splits: "Last, First" gives last name "Last" and first name "First"
    // once leading spaces are dropped, and a part made of spaces alone becomes empty. Without a
    // comma the caller-name splitter decides.
    size_t comma = name.find(',');
    if (comma != std::string::npos) {
        std::string last = name.substr(0, comma), first = name.substr(comma + 1);
        last.erase(0, std::min(last.find_first_not_of(' '), last.size()));
        first.erase(0, std::min(first.find_first_not_of(' '), first.size()));
        kyru_copy(r.lastName, size_t(DIR_NAME_FIELD + 1), last.c_str());
        kyru_copy(r.firstName, size_t(DIR_NAME_FIELD + 1), first.c_str());
    } else {
        LOG_splitCallerName(name.c_str(), LOG_contactRecord());
    }
    // storeNumber is what onPhoneType later writes into the chosen slot, so it must be set before
    // the store dialogue starts.
    kyru_copy(LOG_state.storeNumber, size_t(DIR_NUMBER_FIELD + 1), LOG_state.storedNumber);
    LOG_state.storeOrigin = DIR_EDIT_HANDED_IN;
    SET_pushMenuPos();
    LOG_selectStore();
    // The handed-over texts are used once; clearing them keeps an old name or number out of the
    // next store.
    LOG_state.storedName[0] = LOG_state.storedNumber[0] = '\0';
    return 1;
}

// Like onStoreFromPage, but the name is already in storeName, and storeNumber is used as it
// stands.
int onSaveNumber()
{
    LOG_clearContactRecord();
    LOG_splitCallerName(LOG_state.storeName, LOG_contactRecord());
    LOG_state.storeOrigin = DIR_EDIT_HANDED_IN;
    SET_pushMenuPos();
    LOG_selectStore();
    return 1;
}

} // namespace

// Entry to the store dialogue. While the directory status is 3 or lower only a loading prompt
// appears. With no contacts there is nothing to add the number to, so the choice card is skipped
// and a new contact is started.
void LOG_selectStore()
{
    if (gDir_get_status() <= 3) {
        GUI_putPhrasePrompt(kPhraseLoading);
        return;
    }
    if (contactCount() > 0)
        DIR_post("card=select_store");
    else
        DIR_post("event=STORE_CONTACT&amp;dst=new");
}

int LOG_handleDirectoryEvent(const char *event, RequestList *request)
{
    if (!event)
        return -1;
    // Matched by prefix because the typed key is part of the event name; the other events need an
    // exact match.
    if (strncmp(event, "PD_DIGIT", 8) == 0)
        return onDigit(event);
    if (is(event, "PDIR"))
        return onPersonalDirectory(request);
    if (is(event, "KEY_DELETE"))
        return onDelete();
    if (is(event, "SEARCH_MODE")) {
        DIR_state.searchMode = !DIR_state.searchMode;
        list(DIR_LIST_FRESH);
        return 1;
    }
    if (is(event, "DETAIL")) {
        // While a contact is being picked for a speed dial, the card is shown in its numbers form,
        // as it also is when "sp" is sent.
        bool choosing =
            DIR_state.purpose == DIR_PURPOSE_NEW_SPEED_DIAL || DIR_state.purpose == DIR_PURPOSE_SPEED_DIAL_CONFIRM;
        LOG_state.screenCode = LOG_SCREEN_CONTACT;
        LOG_showContact(present(param(request, "sp")) || choosing ? kTypeNumbers : kTypeEdited, -1);
        return 1;
    }
    if (is(event, "DEFAULT"))
        return onDefault();
    if (is(event, "SEL_PHONE")) {
        // Remembered for a following DEFAULT event. An invalid slot is stored as -1, which makes
        // onDefault change nothing.
        DIR_state.phoneSlot = phoneSlotParam(request, "pt");
        SET_request(DIR_state.listOnly ? "card=dialkeys" : "card=phonekeys");
        return 1;
    }
    if (is(event, "DIAL_CONTACT"))
        return onDialContact(request);
    if (is(event, "DEL_CONTACT"))
        return onDeleteContact(request);
    if (is(event, "NEW_CONTACT"))
        return onNewContact();
    if (is(event, "EDIT_CONTACT")) {
        LOG_state.screenCode = LOG_SCREEN_EDIT_CONTACT;
        LOG_state.storeOrigin = DIR_EDIT_STORED;
        // Fixes the edit target now, so the phone editor's submit still writes to this contact if
        // the list selection moves.
        DIR_state.editedItem = DIR_state.currentItem;
        LOG_showEditContact(DIR_state.currentItem);
        return 1;
    }
    if (is(event, "SUBMIT_NAME"))
        return onSubmit(request, false);
    if (is(event, "SUBMIT_CONTACT"))
        return onSubmit(request, true);
    if (is(event, "CANCEL_NAME"))
        return onCancelName(request);
    if (is(event, "SUBMIT_PHONE"))
        return onSubmitPhone(request);
    if (is(event, "SEL_PHTYPE"))
        return onPhoneType(request);
    if (is(event, "STORE_CONTACT"))
        return onStoreContact(request);
    if (is(event, "CANCEL_STORE")) {
        LOG_selectStore();
        return 1;
    }
    // Opens the same dialogue as CANCEL_STORE but returns -1, so the handler's last step runs as
    // well.
    if (is(event, "SELECT_STORE")) {
        LOG_selectStore();
        return -1;
    }
    if (is(event, "SEL_CON_STORE")) {
        // The contact picked in the list becomes the edited one; onPhoneType then writes the
        // number into it.
        DIR_state.editedItem = DIR_state.currentItem;
        LOG_showEditPhoneType(DIR_state.editedItem);
        return 1;
    }
    if (is(event, "ABORT"))
        return onAbort(request);
    if (is(event, "SPDLIST"))
        return onSpeedDialList(request);
    if (is(event, "SEL_SP"))
        return onSelectSpeedDial(request);
    if (is(event, "SP_HILITE"))
        return onSpeedDialHilite(request);
    if (is(event, "NEWSP")) {
        if (contactCount() == 0) {
            GUI_sendPhrasePrompt(kPhraseNoContacts);
            return 1;
        }
        // The purpose makes the directory list a contact picker, and the origin sends
        // onAssignSpeedDial back to the speed-dial list when it is done.
        DIR_state.purpose = DIR_PURPOSE_NEW_SPEED_DIAL;
        DIR_state.speedDialOrigin = DIR_SP_FROM_LIST;
        toDirectoryList(DIR_LIST_FRESH);
        return 1;
    }
    if (is(event, "SEL_CONTACT")) {
        DIR_state.speedDialOrigin = DIR_SP_FROM_CONFIRM;
        DIR_state.purpose = DIR_PURPOSE_SPEED_DIAL_CONFIRM;
        toDirectoryList(DIR_LIST_FRESH);
        return 1;
    }
    if (is(event, "SAVE_NUM"))
        return onSaveNumber();
    if (is(event, "CONFIRM_ASSIGN_SP")) {
        std::string text = DIR_formatNumber(kPhraseUnassignedSpeedDial, "Speed Dial %d Unassigned", LOG_state.speedDialNumber);
        DIR_post("card=confirm_sp&amp;text=" + GUI_escapeValue(text));
        return 1;
    }
    if (is(event, "ASSIGN_SPDIAL"))
        return onAssignSpeedDial(request);
    if (is(event, "DEL_YES"))
        return onDeleteYes(request);
    if (is(event, "DEL_NO"))
        return onDeleteNo();
    if (is(event, "STORE_DIR"))
        return onStoreFromPage();
    if (is(event, "IMPORT_CONTACT")) {
        perdir_import();
        // The list is built afresh because the import may have changed which contacts exist.
        toDirectoryList(DIR_LIST_FRESH);
        return 1;
    }
    if (is(event, "EXPORT_CONTACT")) {
        perdir_export();
        return 1;
    }
    return -1;
}
