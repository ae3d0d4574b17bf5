// The personal directory's screens: the list with its search, the contact cards, the editors and
// the speed-dial list. The events that drive them are directory_events.cpp.
#include "gui/apps/directory.h"

#include "gui/apps/calllog.h"
#include "gui/apps/menu_pos.h"
#include "gui/base/gui_post.h"
#include "gui/base/strutil.h"
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "gui/render/lang.h"
#include "gui/render/layers.h"
#include "kyru/directory.h"
#include "kyru/guivar.h"
#include "platform/field.h"
#include "platform/log.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Turns directory records into card request texts: list rows, contact cards, editor forms and the
// speed-dial list. DIR_state carries the search text, page position, selected item and loaded
// contact from one call to the next. Drawing the contact list fills a page through a search
// callback and leaves the selected item's number for the cards to load. A loaded contact is held
// twice, as stored UTF-8 and as display text; the editors show the second, and a submission is
// compared with it before the first is changed. So a contact has to be loaded and shown before its
// submitted fields are read and stored.
DirState DIR_state = {};

namespace {

constexpr int kPhraseLoading = 6194, kPhraseOneContact = 6128, kPhraseContacts = 6081, kPhraseStoreContact = 6063,
              kPhraseChangeContact = 6083, kPhraseNewContact = 6084, kPhraseEmpty = 6137, kPhraseUnassigned = 6171,
              kPhraseSpeedDials = 6132;
// The size readChanged gives the converter, well below the 260 bytes of its buffer.
constexpr int kUtf8FieldBytes = 64;
constexpr int kCountPromptId = 0x60000, kCountPromptSeconds = 2;
constexpr const char *kSecondLine = "\v         ";  /* a list row's second line (the request scan makes it a line break), nine blanks in */
constexpr const char *kCardLine = "\v        ";     /* a contact card's further lines, eight blanks in */
/* Field lengths the editors offer (characters). */
constexpr int kNameLength = 63, kNumberLength = 31, kMailLength = 31, kImLength = 31;
// In the order street, city, region, postal code, country. contactValues and LOG_readContactFields
// number the address fields 0 to 4 in the same order, so the three must change together.
constexpr int kAddressLengths[5] = {63, 31, 31, 15, 31};

// Indexed by phone slot, like the speed-dial variants below. An added slot needs an icon in both
// tables, or a null pointer would be appended to the request text.
const char *const kSlotIcons[PERDIR_PHONE_SLOTS] = {"icon_work.png", "icon_home.png", "icon_cell.png", "icon_fax.png"};
const char *const kSlotSpeedIcons[PERDIR_PHONE_SLOTS] = {"icon_work_sp.png", "icon_home_sp.png", "icon_cell_sp.png",
                                                         "icon_fax_sp.png"};

/* ---- list rows ---- */

struct ListRow {
    // A copy, because the title and the current item number are taken from it after the search has
    // returned.
    PerdirContact record;
    std::string params;
};

// The page being built, passed through the directory search as an integer word. Space is counted
// in screen lines, not contacts, because one contact may take two lines.
struct FillContext {
    int rows;
    // Row of the selected contact within the page, taken from DIR_state at the start of each fill.
    // addDirectoryItem shortens only contacts below it.
    int cursor;
    // Lines used so far; larger than shown.size() once a contact has a second line.
    int lines;
    std::vector<ListRow> shown;
};

bool hasAnyNumber(const PerdirContact &c)
{
    for (const auto &p : c.phone)
        if (p[0])
            return true;
    return false;
}

// Contacts without a number get the person icon before a slot is asked for. Otherwise the icon
// follows the slot currently displayed, in its speed-dial form when that slot has a speed dial; a
// slot out of range counts as slot 0.
std::string rowIcon(const PerdirContact &c)
{
    if (!hasAnyNumber(c))
        return "icon_person.png";
    int slot = perdir_get_display_phone_item(&c);
    if (slot < 0 || slot >= PERDIR_PHONE_SLOTS)
        slot = 0;
    return c.speedDial[slot] ? kSlotSpeedIcons[slot] : kSlotIcons[slot];
}

/* Runs inside the directory's lock: it only copies and formats. */
int addDirectoryItem(const char *, int, const PerdirContact *contact, int first, int last, int nickname, int company,
                     intptr_t word1, intptr_t)
{
    auto *fill = reinterpret_cast<FillContext *>(word1);
    // Nothing is added without a context or a contact, or once the rows or the lines are used up.
    if (!fill || !contact || int(fill->shown.size()) >= fill->rows || fill->lines >= fill->rows)
        return 0;
    int index = int(fill->shown.size());
    // This order, first name, last name, nickname, company, is the one LOG_splitDirectoryNames
    // indexes by.
    const int lengths[4] = {first, last, nickname, company};
    std::string names;
    int lines = LOG_splitDirectoryNames(contact, lengths, DIR_NAME_WIDTH, index, names);
    // With 5 rows and 4 lines used, a two-line contact at index 3 is shortened when the cursor is
    // at 1. With the cursor at 3 it keeps both lines, is refused below, and fillPage then scrolls
    // to make room for it.
    if (lines > 1 && fill->lines + lines > fill->rows && index > fill->cursor) {
        // The second line does not fit at the page's bottom: items after the selected one lose it.
        names.clear();
        // LOG_splitDirectoryNames appends to its output, so the first attempt was cleared before
        // this second one. The lengths for nickname and company are zeroed along with the fields.
        PerdirContact oneLine = *contact;
        oneLine.nickname[0] = oneLine.company[0] = '\0';
        const int none[4] = {first, last, 0, 0};
        lines = LOG_splitDirectoryNames(&oneLine, none, DIR_NAME_WIDTH, index, names);
    }
    if (fill->lines + lines > fill->rows)
        return 0;
    char head[64];
    snprintf(head, sizeof head, "&amp;icon%d=%s&amp;h%d=0", index, rowIcon(*contact).c_str(), index);
    fill->shown.push_back({*contact, head + names});
    fill->lines += lines;
    // Becomes zero as soon as the page is full, otherwise there is room for another contact.
    return int(fill->shown.size()) < fill->rows && fill->lines < fill->rows;
}

// The search text in the form the directory expects: mode 1 passes the typed keys unchanged, other
// modes convert display text to UTF-8.
std::string searchKey()
{
    // Multi-tap text is the display code page's; the store holds UTF-8.
    if (DIR_state.searchMode == 1 || !DIR_state.search[0])
        return DIR_state.search;
    // Room for four UTF-8 bytes per typed character; the last byte is forced to zero after the
    // conversion.
    char utf8[4 * DIR_SEARCH_MAX + 4] = "";
    ConvertString2UTF8(DIR_state.search, utf8, int(sizeof utf8));
    utf8[sizeof utf8 - 1] = '\0';
    return utf8;
}

int fill(FillContext &ctx)
{
    // The context is reset here because fillPage may fill the same one several times.
    ctx.lines = 0;
    ctx.shown.clear();
    ctx.cursor = DIR_state.cursor;
    std::string key = searchKey();
    // The callback gets the context's address, so the context must stay in place until the search
    // returns.
    return perdir_search_multi_fields(key.c_str(), DIR_state.searchMode, 0, DIR_state.top,
                                      reinterpret_cast<intptr_t>(&ctx), 0, addDirectoryItem);
}

/* Fills the page so that the selected row is shown; returns the match count. */
int fillPage(FillContext &ctx)
{
    int matches = 0;
    // Each pass changes the position and fills again until the page settles; the guard bounds the
    // passes at DIR_SLOTS + 1.
    for (int guard = 0; guard <= DIR_SLOTS; guard++) {
        matches = fill(ctx);
        int shown = int(ctx.shown.size());
        // The selected contact fell off the page because two-line contacts used up the space. With
        // top 0, cursor 4 and 4 contacts shown out of 20, top becomes 1 and cursor 3: the sum
        // stays 4, so the same contact remains selected.
        if (shown > 0 && DIR_state.cursor >= shown && DIR_state.top + shown < matches && DIR_state.cursor > 0) {
            DIR_state.top++;
            DIR_state.cursor--;
            continue;
        }
        // The position may lie beyond a result that has shrunk: top 12 with 5 matches goes back to
        // 4, the last match.
        int lastTop = matches > 0 ? matches - 1 : 0;
        if (DIR_state.top > lastTop) {
            DIR_state.top = lastTop;
            continue;
        }
        break;
    }
    int shown = int(ctx.shown.size());
    // With nothing shown this gives -1, which the next test brings back to 0.
    if (DIR_state.cursor >= shown)
        DIR_state.cursor = shown - 1;
    if (DIR_state.cursor < 0)
        DIR_state.cursor = 0;
    return matches;
}

// Status values up to 3 count as not ready; the fresh contact and speed-dial lists show a progress
// card meanwhile.
bool loading() { return gDir_get_status() <= 3; }

void saveMenuPositionOnce()
{
    // Clearing the flag makes this a single push. The loading card uses it up too, so the list
    // that follows it does not push the position again unless the flag is set anew.
    if (DIR_state.pushOnShow) {
        SET_pushMenuPos();
        DIR_state.pushOnShow = 0;
    }
}

// The selected contact's displayed number, or one blank when no row is selected or the slot is
// empty. It reads the cursor against the filled page, so fillPage must have run first.
std::string selectedNumberTitle(const FillContext &ctx)
{
    if (DIR_state.cursor < int(ctx.shown.size())) {
        const PerdirContact &c = ctx.shown[size_t(DIR_state.cursor)].record;
        int slot = perdir_get_display_phone_item(&c);
        if (slot >= 0 && slot < PERDIR_PHONE_SLOTS && c.phone[slot][0])
            return DIR_escaped(c.phone[slot]);
    }
    return " ";
}

// The order of the tests is a priority: choosing a contact for a speed dial comes before storing
// to an existing contact, then the list-only form, then the ordinary keys. The storing form sends
// currentItem, which must therefore be set before the call.
void postListSoftKeys(bool matches)
{
    bool predictive = DIR_state.searchMode == 1;
    char text[96];
    if (DIR_state.purpose == DIR_PURPOSE_NEW_SPEED_DIAL || DIR_state.purpose == DIR_PURPOSE_SPEED_DIAL_CONFIRM)
        snprintf(text, sizeof text, "card=%s&amp;h1=%d&amp;ev=%s", predictive ? "newspkeys" : "newmtapspkeys",
                 matches ? 0 : 1, matches ? "DETAIL" : "NULL");
    else if (DIR_state.storeToExisting)
        snprintf(text, sizeof text, "card=%s&amp;pid=%d", predictive ? "selconkeys" : "selconmtapkeys",
                 DIR_state.currentItem);
    else if (DIR_state.listOnly)
        snprintf(text, sizeof text, "card=%s", predictive ? "listonlykeys" : "listonlymtapkeys");
    else if (matches)
        snprintf(text, sizeof text, "card=%s", predictive ? "contactkeys" : "contactmtapskeys");
    else
        snprintf(text, sizeof text, "card=%s", predictive ? "pbnomatchkeys" : "pbnomatchkeysm");
    std::string request = text;
    // Sent while the search is empty, whichever card was chosen above.
    if (!DIR_state.search[0])
        request += "&amp;hdel=1";
    SET_request(request.c_str());
}

void showCountPrompt(int count)
{
    // Only exactly one contact takes the singular phrase; zero uses the plural form with its
    // number.
    std::string text = count == 1 ? DIR_phrase(kPhraseOneContact) : DIR_formatNumber(kPhraseContacts, "%d Contacts", count);
    GUI_putPromptKind5(kCountPromptId, kCountPromptSeconds, text.c_str());
}

/* The typed keys split where the last search with hits ended: the keys that matched and the rest. */
std::string noMatchText()
{
    // If three keys still had hits and a fourth had none, typing 2345 gives 234 in sA and 5 in sB.
    // Both parts share one line's width.
    std::string a, b;
    int width = DIR_NAME_WIDTH;
    LOG_splitMatchedText(a, b, DIR_state.search, DIR_state.matchedLength, &width);
    return "&amp;sA=" + GUI_escapeValue(a) + "&amp;sB=" + GUI_escapeValue(b);
}

/* ---- contact cards ---- */

void loadCurrentContact()
{
    // A failed lookup leaves an empty contact rather than the one loaded before. The display form
    // is rebuilt on each load so that it matches the record.
    LogContact &c = DIR_state.contact;
    if (!perdir_get_info_by_item_id(DIR_state.currentItem, &c.record))
        c.record = PerdirContact{};
    c.display = c.record;
    LOG_contactToDisplayText(&c.display);
}

// Builds the number rows and works out the starting cursor. An override slot moves the cursor
// only; the primary icon stays with the contact's own default.
std::string phoneRows(const PerdirContact &d, int slotOverride, int *cursor)
{
    std::string text;
    int filled = 0, before = 0;
    int defaultSlot = slotOverride >= 0 && slotOverride < PERDIR_PHONE_SLOTS ? slotOverride : d.defaultPhone;
    for (int p = 0; p < PERDIR_PHONE_SLOTS; p++) {
        char item[160];
        if (!d.phone[p][0]) {
            snprintf(item, sizeof item, "&amp;hp%d=1", p);
            text += item;
            continue;
        }
        if (d.speedDial[p])
            snprintf(item, sizeof item, "&amp;pic%d=%s&amp;icsp%d=icon_speeddial.png&amp;sp%d=%d", p, kSlotIcons[p],
                     p, p, d.speedDial[p]);
        else
            snprintf(item, sizeof item, "&amp;pic%d=%s", p, kSlotIcons[p]);
        text += item;
        text += "&amp;p" + std::to_string(p) + "=" + DIR_escaped(d.phone[p]);
        if (p == d.defaultPhone)
            text += "&amp;def" + std::to_string(p) + "=icon_primary.png";
        // Counts the filled slots ahead of the wanted one, since empty slots take no place. With
        // slots 0, 2 and 3 filled and slot 2 wanted, one lies before it and the cursor is 3;
        // without any number it is 1.
        if (p < defaultSlot)
            before++;
        filled++;
    }
    *cursor = filled == 0 ? 1 : 2 + before;
    return text;
}

std::string contactAddress(const PerdirContact &d)
{
    // Empty parts are skipped without leaving a blank line. The result is not escaped; the caller
    // escapes it as a whole.
    const char *parts[] = {d.street, d.city, d.region, d.postalCode, d.country};
    std::string text;
    for (const char *part : parts) {
        if (!part[0])
            continue;
        if (!text.empty())
            text += kCardLine;
        text += part;
    }
    return text;
}

/* ---- speed dials ---- */

struct SpeedDialRow {
    // The speed-dial number; number 1 has its own fixed row.
    int number;
    bool bound;
    // The slot and record below have meaning only when bound is set.
    int slot;
    PerdirContact record;
};

// Adds a row for unbound numbers as well, so row indexes follow the order of the walk. Number 1 is
// left unbound whatever the entry holds.
int addSpeedDialItem(int number, const SpeedDialEntry *entry, const PerdirContact *contact, intptr_t word1, intptr_t)
{
    auto *rows = reinterpret_cast<std::vector<SpeedDialRow> *>(word1);
    if (!rows)
        return 0;
    SpeedDialRow row{number, false, 0, PerdirContact{}};
    if (number != 1 && entry && contact) {
        row.bound = true;
        // An entry with a slot out of range falls back to slot 0, since the slot later indexes the
        // icon table and the record's numbers.
        row.slot = entry->phoneSlot < PERDIR_PHONE_SLOTS ? entry->phoneSlot : 0;
        row.record = *contact;
    }
    rows->push_back(row);
    return 1;
}

} // namespace

/* ---- texts ---- */

std::string DIR_phrase(int index)
{
    char buffer[KYRU_PHRASE_BUFFER_SIZE] = "";
    GUI_lookupPhraseByIndex(index, buffer);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

// The phrase serves as a printf format here, so it is tested before use: "%d Contacts" with 12
// gives "12 Contacts", while a phrase with "%s", "%5d" or a second percent sign, even "%%", gives
// way to the fallback.
std::string DIR_formatNumber(int index, const char *fallback, int number)
{
    // A translated phrase is outside input: only one "%d" may stand in it.
    std::string form = DIR_phrase(index);
    size_t percent = form.find('%');
    bool usable = percent != std::string::npos && form.compare(percent, 2, "%d") == 0 &&
                  form.find('%', percent + 2) == std::string::npos;
    char out[KYRU_PHRASE_BUFFER_SIZE + 16];
    snprintf(out, sizeof out, usable ? form.c_str() : fallback, number);
    return out;
}

std::string DIR_escaped(const char *text) { return GUI_escapeValue(text ? text : ""); }

// Posts to the application recorded in LOG_state, or to the current one when none is recorded.
void DIR_post(const std::string &text)
{
    GUI_postText(LOG_state.app ? LOG_state.app : GUI_currentApp(), text.c_str());
}

// Decodes UTF-8 and writes each character in the display code page. The output ends on a whole
// character and is terminated whenever size is positive; the input must not overlap the output.
void LOG_toDisplayText(const char *text, char *out, int size)
{
    if (!out || size <= 0)
        return;
    int at = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : "");
    while (*p && at < size - 1) {
        unsigned c = *p;
        // Number of continuation bytes announced by the lead byte; -1 marks a stray continuation
        // byte or an invalid lead, which is skipped.
        int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        p++;
        if (more < 0)
            continue; /* not a lead byte */
        // The mask keeps the lead byte's payload. For C3 A9 it is 1F, leaving 3; the next byte
        // adds 29 hex, so 3 * 64 + 41 gives 233, the letter e with acute.
        unsigned character = more == 0 ? c : c & (0x3Fu >> more);
        bool whole = true;
        for (int i = 0; i < more; i++) {
            // The terminator fails this test too, so a sequence cut short cannot lead past the end
            // of the text. The byte that broke it is not consumed and is read again as a lead
            // byte.
            if ((*p & 0xC0) != 0x80) {
                whole = false;
                break;
            }
            character = character << 6 | (*p++ & 0x3Fu);
        }
        if (!whole)
            continue;
        char bytes[2];
        int n = LANG_encodeChar(character, bytes);
        // Ends the text at a character without an encoding or one that no longer fits, so a
        // two-byte character is not split.
        if (n < 1 || at + n > size - 1)
            break;
        memcpy(out + at, bytes, size_t(n));
        at += n;
    }
    out[at] = '\0';
}

void LOG_contactToDisplayText(PerdirContact *record)
{
    if (!record)
        return;
    // The fields and sizes are paired by position and must be changed together. Phone numbers are
    // not converted.
    char *fields[] = {record->firstName, record->lastName, record->nickname, record->jobTitle,
                      record->company,   record->street,   record->city,     record->region,
                      record->postalCode, record->country, record->email,    record->im};
    const size_t sizes[] = {sizeof record->firstName, sizeof record->lastName, sizeof record->nickname,
                            sizeof record->jobTitle,  sizeof record->company,  sizeof record->street,
                            sizeof record->city,      sizeof record->region,   sizeof record->postalCode,
                            sizeof record->country,   sizeof record->email,    sizeof record->im};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++) {
        // The copy is needed because the result is written over the field it comes from; strnlen
        // also bounds a field that has no terminator.
        std::string utf8(fields[i], strnlen(fields[i], sizes[i]));
        LOG_toDisplayText(utf8.c_str(), fields[i], int(sizes[i]));
    }
}

/* ---- list ---- */

void LOG_splitMatchedText(std::string &partA, std::string &partB, const char *text, int matchedLength, int *width)
{
    std::string utf8 = text ? text : "";
    // The matched length counts UTF-8 bytes, so the cut is made before the conversion. It is
    // limited to the text's length, and zero or less puts everything in the second part.
    size_t cut = matchedLength > 0 ? std::min(utf8.size(), size_t(matchedLength)) : 0;
    char a[2 * 64 + 4], b[2 * 64 + 4];
    LOG_toDisplayText(utf8.substr(0, cut).c_str(), a, int(sizeof a));
    LOG_toDisplayText(utf8.substr(cut).c_str(), b, int(sizeof b));
    int room = width ? *width : DIR_NAME_WIDTH;
    if (room < 0)
        room = 0;
    // The matched part takes its width first and the rest gets what remains. With 100 available,
    // 60 used by the first and 30 by the second, the caller gets 10 back for the next name.
    room -= DRAW_cutToWidth(a, room);
    if (room < 0)
        room = 0;
    room -= DRAW_cutToWidth(b, room);
    if (width)
        *width = room < 0 ? 0 : room;
    partA = a;
    partB = b;
}

// Appends one row's name parameters to out and returns how many screen lines the row takes, 1 or
// 2. The main line uses the first and last name, else the nickname, else the company. A second
// line tells why a contact matched when the main line does not show it.
int LOG_splitDirectoryNames(const PerdirContact *record, const int lengths[4], int width, int row, std::string &out)
{
    if (!record)
        return 1;
    std::string fa, fb, la, lb, na, nb, breakText;
    int room = width;
    bool shown = false, secondLine = false;
    if (record->firstName[0]) {
        LOG_splitMatchedText(fa, fb, record->firstName, lengths[0], &room);
        shown = true;
        if (record->lastName[0]) {
            // The blank between the names costs width too; a negative remainder is treated as zero
            // by the split.
            room -= DRAW_textWidth(" ", 0);
            LOG_splitMatchedText(la, lb, record->lastName, lengths[1], &room);
        }
    } else if (record->lastName[0]) {
        // A last name on its own takes the first name's place in the row.
        LOG_splitMatchedText(fa, fb, record->lastName, lengths[1], &room);
        shown = true;
    }
    // A match in either name is visible on the main line, so it rules out a second line.
    bool namesMatched = lengths[0] > 0 || lengths[1] > 0;
    bool nicknameLine = false;
    if (record->nickname[0]) {
        if (!shown) {
            LOG_splitMatchedText(fa, fb, record->nickname, lengths[2], &room);
            shown = true;
        } else if (lengths[2] > 0 && !namesMatched) {
            // The second line starts with the full width. For Anna Berg with nickname Bobby and
            // lengths 0, 0, 3, 0, it shows Bob as matched and by as the rest.
            int second = width;
            LOG_splitMatchedText(na, nb, record->nickname, lengths[2], &second);
            secondLine = nicknameLine = true;
        }
    }
    if (record->company[0] && !nicknameLine) {
        if (!shown) {
            LOG_splitMatchedText(fa, fb, record->company, lengths[3], &room);
        } else if (lengths[3] > 0 && !namesMatched && lengths[2] == 0) {
            // The company gets the second line only when the nickname did not match, so a row has
            // at most two lines.
            int second = width;
            LOG_splitMatchedText(na, nb, record->company, lengths[3], &second);
            secondLine = true;
        }
    }
    if (secondLine)
        breakText = kSecondLine;
    std::string sp = !la.empty() || !lb.empty() || secondLine ? " " : "";
    std::string n = std::to_string(row);
    out += "&amp;nFA" + n + "=" + GUI_escapeValue(fa) + "&amp;nFB" + n + "=" + GUI_escapeValue(fb);
    out += "&amp;nLA" + n + "=" + GUI_escapeValue(la) + "&amp;nLB" + n + "=" + GUI_escapeValue(lb);
    out += "&amp;nNA" + n + "=" + GUI_escapeValue(na) + "&amp;nNB" + n + "=" + GUI_escapeValue(nb);
    out += "&amp;sp" + n + "=" + sp + "&amp;lb" + n + "=" + breakText;
    return secondLine ? 2 : 1;
}

// A one-line name for a UTF-8 record: first and last name, else whichever exists, else nickname,
// else company. It converts a copy, so the caller's record stays UTF-8. A width of zero or less
// means uncut.
std::string LOG_contactDisplayName(const PerdirContact *record, int width)
{
    if (!record)
        return "";
    PerdirContact d = *record;
    LOG_contactToDisplayText(&d);
    std::string name;
    if (d.firstName[0] && d.lastName[0])
        name = std::string(d.firstName) + " " + d.lastName;
    else if (d.firstName[0])
        name = d.firstName;
    else if (d.lastName[0])
        name = d.lastName;
    else if (d.nickname[0])
        name = d.nickname;
    else
        name = d.company;
    if (width > 0) {
        char cut[4 * 64 + 4];
        kyru_copy(cut, sizeof cut, name.c_str());
        DRAW_cutToWidth(cut, width);
        name = cut;
    }
    return name;
}

// Draws the list in one of its modes. A fresh list drops the search and starts at the top; the
// other modes keep both. Drawing also updates the match count, the selected item and the on-screen
// flag that the functions further down rely on.
void LOG_showPersonalDirectory(int mode)
{
    DirState &s = DIR_state;
    // Returns before the search and position are reset, so a later fresh call is still needed to
    // open the list.
    if (mode == DIR_LIST_FRESH && loading()) {
        DIR_post("card=pdir&amp;timer=2&amp;icon=icon_progress.png&amp;title=" + GUI_escapeValue(DIR_phrase(kPhraseLoading)));
        saveMenuPositionOnce();
        SET_request("card=loadingkeys");
        s.listOnScreen = 0;
        return;
    }
    s.listMode = mode;
    if (mode == DIR_LIST_FRESH) {
        s.search[0] = '\0';
        s.matchedLength = 0;
        perdir_initDisplayPhoneNumbers();
        s.top = s.cursor = 0;
    }
    s.currentItem = 0;
    bool predictive = s.searchMode == 1;
    // The multi-tap card has one contact row fewer than the predictive one. LOG_getContactList
    // reports the same page size, so both must change together.
    int rows = predictive ? DIR_PAGE_ROWS : DIR_PAGE_ROWS - 1;
    std::string text = predictive ? "card=pdir" : "card=pdirmtaps&amp;search=" + DIR_escaped(s.search);

    FillContext ctx{rows, s.cursor, 0, {}};
    s.matchCount = fillPage(ctx);
    s.itemsShown = int(ctx.shown.size());
    for (const ListRow &row : ctx.shown)
        text += row.params;
    int row = s.itemsShown;
    // Fills unused lines with blank rows. With 5 rows and three contacts on four lines, row 3 is
    // added blank; row indexes from 4 on go to the next loop, since the second line has taken
    // their space.
    for (int free = ctx.lines; free < rows && row < DIR_PAGE_ROWS; free++, row++)
        text += "&amp;h" + std::to_string(row) + "=0&amp;icon" + std::to_string(row) + "=LTSPACE8";
    for (; row < DIR_PAGE_ROWS; row++)
        text += "&amp;h" + std::to_string(row) + "=1&amp;icon" + std::to_string(row) + "=LTSPACE8";
    char position[48];
    // The predictive card selects the contact's own row; the multi-tap card keeps the selection at
    // rows + 1 and carries the contact's row in cur alone.
    snprintf(position, sizeof position, "&amp;sel=%d&amp;cur=%d", predictive ? s.cursor + 1 : rows + 1, s.cursor);
    text += position;

    bool matches = s.matchCount > 0;
    if (!matches) {
        // No match with nothing typed leads to the empty card, without a count prompt or new soft
        // keys.
        if (!s.search[0]) {
            DIR_post("card=pdirempty");
            if (mode == DIR_LIST_FRESH) {
                s.listMode = DIR_LIST_SHOWN;
                saveMenuPositionOnce();
            }
            s.listOnScreen = 0;
            return;
        }
        // The predictive card replaces the rows built so far, while multi-tap keeps its card and
        // the search text on it.
        if (predictive)
            text = "card=pdirnomatch" + noMatchText();
    } else {
        // Updated only when there are hits, so after a failed key it still tells noMatchText where
        // the last good search ended.
        s.matchedLength = int(strlen(s.search));
    }
    if (mode == DIR_LIST_FRESH || mode == DIR_LIST_REFRESH)
        showCountPrompt(s.matchCount);
    text += "&amp;title=" + selectedNumberTitle(ctx);
    // currentItem was zeroed above and stays 0 when no row is selected.
    if (s.cursor < int(ctx.shown.size()))
        s.currentItem = ctx.shown[size_t(s.cursor)].record.itemId;
    // A multi-tap list without matches still counts as the list on screen; the predictive no-match
    // card does not.
    s.listOnScreen = matches || !predictive;
    DIR_post(text);
    postListSoftKeys(matches);
    if (mode == DIR_LIST_FRESH) {
        // A fresh opening is used up here, after the card is posted; the mode then reads as shown.
        s.listMode = DIR_LIST_SHOWN;
        saveMenuPositionOnce();
    }
}

int LOG_personalDirectoryMode() { return DIR_state.listMode; }

int LOG_getContactList(LogContactList *list)
{
    // Returns 0 and leaves the caller's structure untouched unless a list is on the directory
    // screen.
    if (!list || LOG_state.screenCode != LOG_SCREEN_DIRECTORY || !DIR_state.listOnScreen)
        return 0;
    list->kind = LOG_SCREEN_DIRECTORY;
    list->size = DIR_state.matchCount;
    list->top = DIR_state.top;
    list->cursor = DIR_state.cursor;
    list->pageRows = DIR_state.searchMode == 1 ? DIR_PAGE_ROWS : DIR_PAGE_ROWS - 1;
    return 1;
}

void LOG_setContactListPosition(int top, int cursor)
{
    // Only negative values are corrected here. Positions past the end are brought back by fillPage
    // at the next drawing.
    DIR_state.top = top < 0 ? 0 : top;
    DIR_state.cursor = cursor < 0 ? 0 : cursor;
}

// Moves the selected contact's displayed number to the next filled slot in the direction of step's
// sign; the size of step does not matter and zero goes forward. Nothing is redrawn here.
void LOG_stepContactPhoneSlot(int step)
{
    PerdirContact c{};
    if (!DIR_state.currentItem || !perdir_get_info_by_item_id(DIR_state.currentItem, &c))
        return;
    int from = perdir_get_display_phone_item(&c);
    for (int i = 1; i <= PERDIR_PHONE_SLOTS; i++) {
        // The second modulo keeps the result positive: from slot 0 one step back gives -1, then 3
        // with four slots. The last round comes back to the starting slot, so a single number
        // stays selected.
        int slot = ((from + (step < 0 ? -i : i)) % PERDIR_PHONE_SLOTS + PERDIR_PHONE_SLOTS) % PERDIR_PHONE_SLOTS;
        if (c.phone[slot][0]) {
            perdir_update_display_phone_item(DIR_state.currentItem, slot);
            return;
        }
    }
}

void LOG_searchTextChanged(const char *text)
{
    if (LOG_state.screenCode != LOG_SCREEN_DIRECTORY)
        return;
    kyru_copy(DIR_state.search, sizeof DIR_state.search, text ? text : "");
    // The old position belongs to the old matches. The refresh mode is used because a fresh one
    // would clear the text just copied.
    DIR_state.top = DIR_state.cursor = 0;
    LOG_showPersonalDirectory(DIR_LIST_REFRESH);
}

int LOG_contactListScreen() { return DIR_state.listOnScreen ? LOG_state.screenCode : 0; }

int LOG_contactListMore(int *above, int *below)
{
    LogContactList list{};
    int shown = LOG_getContactList(&list);
    if (above)
        *above = shown && list.top > 0;
    // Uses the contacts actually shown instead of the page size, since two-line contacts reduce
    // them. With top 3, 4 shown and 8 matches, 7 is below 8 and there is more.
    if (below)
        *below = shown && list.top + DIR_state.itemsShown < list.size;
    return shown;
}

/* ---- contact cards ---- */

void LOG_showContact(int type, int slotOverride)
{
    // Loads the contact of DIR_state.currentItem. Type 1 gives the view card, type 3 the number
    // choice for a speed dial, and other types the plain card; type 2 is the plain card without
    // mail and address.
    loadCurrentContact();
    const PerdirContact &d = DIR_state.contact.display;
    std::string name;
    if (d.firstName[0])
        name = std::string(d.firstName) + (d.lastName[0] ? " " : "") + d.lastName;
    else if (d.lastName[0])
        name = d.lastName;
    else
        name = LOG_contactDisplayName(&DIR_state.contact.record, 0);
    std::string text;
    if (type == 1) {
        text = "card=viewcontact&amp;name=" + GUI_escapeValue(name);
    } else if (type == 3) {
        // The card gets the speed-dial number counted from zero, so number 2 is sent as 1.
        text = "card=viewnumbers&amp;name=" + GUI_escapeValue(LOG_contactDisplayName(&DIR_state.contact.record, 0)) +
               "&amp;spno=" + std::to_string(LOG_state.speedDialNumber - 1);
    } else {
        text = "card=contact&amp;name=" + GUI_escapeValue(name);
    }
    // These lines extend the name value, which is still the last parameter in the text. A
    // parameter inserted before them would receive them instead.
    if (type != 3) {
        if (d.nickname[0])
            text += GUI_escapeValue(std::string(kCardLine) + d.nickname);
        if (d.company[0])
            text += GUI_escapeValue(std::string(kCardLine) + d.company);
    }
    int cursor = 1;
    text += phoneRows(d, slotOverride, &cursor);
    text += "&amp;cur=" + std::to_string(cursor);
    if (type != 3) {
        std::string mail;
        // Mail and messaging address share one value; the messaging address moves up to the first
        // line when there is no mail.
        if (d.email[0])
            mail = std::string(d.email) + (d.im[0] ? std::string(kCardLine) + d.im : "");
        else
            mail = d.im;
        text += type == 2 || mail.empty() ? "&amp;hem=1" : "&amp;em=" + GUI_escapeValue(mail);
        std::string address = contactAddress(d);
        text += type == 2 || address.empty() ? "&amp;had=1" : "&amp;addr=" + GUI_escapeValue(address);
    }
    DIR_post(text);
}

void LOG_showContactView() { LOG_showContact(0, -1); }

// Refreshes the loaded contact from the directory without drawing a card.
void LOG_rereadCurrentContact() { loadCurrentContact(); }

/* ---- editors ---- */

namespace {

// Expects the display form, since readChanged later compares a submission with these same texts.
std::string nameValues(const PerdirContact &d)
{
    return "&amp;fnamev=" + DIR_escaped(d.firstName) + "&amp;lnamev=" + DIR_escaped(d.lastName) +
           "&amp;nnamev=" + DIR_escaped(d.nickname) + "&amp;cov=" + DIR_escaped(d.company);
}

std::string fieldLengths(bool withNames)
{
    char text[256];
    int n = 0;
    if (withNames)
        n = snprintf(text, sizeof text, "&amp;nlen=%d&amp;colen=%d", kNameLength, kNameLength);
    snprintf(text + n, sizeof text - size_t(n),
             "&amp;phlen=%d&amp;mllen=%d&amp;imlen=%d&amp;adlen0=%d&amp;adlen1=%d&amp;adlen2=%d&amp;adlen3=%d&amp;"
             "adlen4=%d",
             kNumberLength, kMailLength, kImLength, kAddressLengths[0], kAddressLengths[1], kAddressLengths[2],
             kAddressLengths[3], kAddressLengths[4]);
    return text;
}

std::string contactValues(const PerdirContact &d)
{
    std::string text;
    for (int p = 0; p < PERDIR_PHONE_SLOTS; p++)
        text += "&amp;pic" + std::to_string(p) + "=" + kSlotIcons[p] + "&amp;ph" + std::to_string(p) +
                "v=" + DIR_escaped(d.phone[p]);
    text += "&amp;mailv=" + DIR_escaped(d.email) + "&amp;imv=" + DIR_escaped(d.im);
    const char *address[] = {d.street, d.city, d.region, d.postalCode, d.country};
    for (int i = 0; i < 5; i++)
        text += "&amp;addr" + std::to_string(i) + "v=" + DIR_escaped(address[i]);
    return text;
}

void loadForEditing(int itemId)
{
    LogContact &c = DIR_state.contact;
    // Without an item number the record already in DIR_state is kept, so a contact prepared
    // elsewhere can be shown in an editor. The display form is rebuilt in either case.
    if (itemId > 0) {
        if (!perdir_get_info_by_item_id(itemId, &c.record))
            c.record = PerdirContact{};
    }
    c.display = c.record;
    LOG_contactToDisplayText(&c.display);
}

} // namespace

void LOG_showEditName(int itemId)
{
    loadForEditing(itemId);
    // Remembered so that LOG_showContactEditor can open the same contact.
    DIR_state.editedItem = itemId;
    int title = LOG_state.storeOrigin == DIR_EDIT_HANDED_IN || LOG_state.storeOrigin == DIR_EDIT_FROM_CALL_LOG ? kPhraseStoreContact
                                                                                                 : kPhraseChangeContact;
    std::string text = "card=editname&amp;title=" + GUI_escapeValue(DIR_phrase(title)) +
                       "&amp;pabid=" + std::to_string(itemId) + "&amp;nlen=" + std::to_string(kNameLength) +
                       "&amp;colen=" + std::to_string(kNameLength) + nameValues(DIR_state.contact.display);
    if (LOG_state.storeOrigin == DIR_EDIT_STORED)
        text += "&amp;src=edit";
    DIR_post(text);
}

void LOG_showEditPhone(int itemId)
{
    loadForEditing(itemId);
    const PerdirContact &d = DIR_state.contact.display;
    std::string text = "card=editphone&amp;name=" + GUI_escapeValue(LOG_contactDisplayName(&DIR_state.contact.record, 0)) +
                       "&amp;pabid=" + std::to_string(itemId) + fieldLengths(false) + contactValues(d) +
                       "&amp;src=edit";
    DIR_post(text);
}

void LOG_showEditContact(int itemId)
{
    // Cleared first because loadForEditing keeps the old record for such numbers.
    // LOG_showNewContact relies on this to open an empty form.
    if (itemId < 1)
        DIR_state.contact.record = PerdirContact{};
    loadForEditing(itemId);
    DIR_state.editedItem = itemId;
    int title = LOG_state.storeOrigin == DIR_EDIT_NEW ? kPhraseNewContact : kPhraseChangeContact;
    std::string text = "card=editcontact&amp;title=" + GUI_escapeValue(DIR_phrase(title)) +
                       "&amp;pabid=" + std::to_string(itemId) + fieldLengths(true) +
                       nameValues(DIR_state.contact.display) + contactValues(DIR_state.contact.display);
    if (LOG_state.storeOrigin == DIR_EDIT_STORED)
        text += "&amp;src=edit";
    DIR_post(text);
}

void LOG_showEditPhoneType(int itemId)
{
    // A local record, so the contact being edited in DIR_state is not disturbed; it stays empty
    // when the lookup fails, and the rows then show the phrase for empty.
    PerdirContact c{};
    if (itemId > 0)
        perdir_get_info_by_item_id(itemId, &c);
    std::string text = "card=edittype";
    for (int p = 0; p < PERDIR_PHONE_SLOTS; p++)
        text += "&amp;ph" + std::to_string(p) + "=" + (c.phone[p][0] ? DIR_escaped(c.phone[p]) : GUI_escapeValue(DIR_phrase(kPhraseEmpty)));
    DIR_post(text);
}

void LOG_showNewContact() { LOG_showEditContact(-1); }

void LOG_showContactEditor() { LOG_showEditContact(DIR_state.editedItem); }

// Writes the record group by group in separate calls; the item must already exist, and numbers of
// zero or less are ignored. The numbers are written before the default slot that refers to them.
void LOG_storeContactFields(int itemId, const PerdirContact *r)
{
    if (itemId <= 0 || !r)
        return;
    perdir_update_personal_name(itemId, r->firstName, r->lastName, r->nickname, r->company);
    for (int p = 0; p < PERDIR_PHONE_SLOTS; p++)
        perdir_update_phone_number(itemId, r->phone[p], p);
    if (r->defaultPhone < PERDIR_PHONE_SLOTS)
        perdir_update_default_phone_item(itemId, r->defaultPhone);
    perdir_update_email_addr(itemId, r->email);
    perdir_update_im_addr(itemId, r->im);
    perdir_update_street_addr(itemId, r->street, r->city, r->region, r->postalCode, r->country);
}

namespace {

const char *param(RequestList *request, const char *name)
{
    return request ? static_cast<const char *>(GUI_listGet(request, name)) : nullptr;
}

/* A submitted text that differs from what the editor showed replaces the stored UTF-8. */
void readChanged(RequestList *request, const char *name, char *field, size_t size, const char *shown)
{
    const char *value = param(request, name);
    // A value that is absent or unchanged leaves the field alone. Converting unchanged display
    // text back could lose characters the display form does not hold, so changing the mail address
    // does not touch the stored name.
    if (!value || strcmp(value, shown) == 0)
        return;
    char utf8[4 * 64 + 4] = "";
    ConvertString2UTF8(value, utf8, kUtf8FieldBytes);
    utf8[sizeof utf8 - 1] = '\0';
    kyru_copy(field, size, utf8);
}

} // namespace

// Here r is the stored record to update and d the display form the editor was filled from; both
// must come from the same load.
void LOG_readNameFields(RequestList *request, PerdirContact *r, const PerdirContact *d)
{
    if (!r || !d)
        return;
    readChanged(request, "fname", r->firstName, sizeof r->firstName, d->firstName);
    readChanged(request, "lname", r->lastName, sizeof r->lastName, d->lastName);
    readChanged(request, "nname", r->nickname, sizeof r->nickname, d->nickname);
    readChanged(request, "compn", r->company, sizeof r->company, d->company);
}

void LOG_readContactFields(RequestList *request, PerdirContact *r, const PerdirContact *d)
{
    if (!r || !d)
        return;
    for (int p = 0; p < PERDIR_PHONE_SLOTS; p++) {
        std::string name = "ph" + std::to_string(p);
        const char *value = param(request, name.c_str());
        // Numbers are copied without comparison or conversion, and an empty value clears the slot.
        if (value)
            kyru_copy(r->phone[p], size_t(kNumberLength + 1), value);
    }
    // The default must point at a filled slot. If slot 0 was the default and is now empty while
    // slot 2 is the first one filled, it becomes 2; with no numbers at all it is left as it was.
    if (r->defaultPhone >= PERDIR_PHONE_SLOTS || !r->phone[r->defaultPhone][0])
        for (int p = 0; p < PERDIR_PHONE_SLOTS; p++)
            if (r->phone[p][0]) {
                r->defaultPhone = uint16_t(p);
                break;
            }
    readChanged(request, "mail", r->email, sizeof r->email, d->email);
    readChanged(request, "im", r->im, sizeof r->im, d->im);
    readChanged(request, "addr0", r->street, sizeof r->street, d->street);
    readChanged(request, "addr1", r->city, sizeof r->city, d->city);
    readChanged(request, "addr2", r->region, sizeof r->region, d->region);
    readChanged(request, "addr3", r->postalCode, sizeof r->postalCode, d->postalCode);
    readChanged(request, "addr4", r->country, sizeof r->country, d->country);
}

/* ---- speed dials ---- */

void LOG_showSpeedDialList(int mode)
{
    DirState &s = DIR_state;
    if (mode == DIR_LIST_FRESH && loading()) {
        DIR_post("card=spdiallist&amp;timer=2&amp;icon=icon_progress.png&amp;pro=" +
                 GUI_escapeValue(DIR_phrase(kPhraseLoading)));
        saveMenuPositionOnce();
        SET_request("card=loadingkeys");
        return;
    }
    s.speedDialMode = mode;
    if (mode == DIR_LIST_FRESH) {
        s.speedDialCount = perdir_get_count_sorted_item(0);
        // The contact list uses the same position fields, so opening this list fresh resets its
        // place as well.
        s.top = s.cursor = 0;
    }
    std::string text = "card=spdiallist&amp;hilite=" + std::to_string(LOG_state.speedDialNumber) + "&amp;hk" +
                       std::to_string(LOG_state.speedDialHint) + "=1";
    std::vector<SpeedDialRow> rows;
    rows.reserve(DIR_SPEED_DIALS);
    // The callback appends to the local rows during the walk, and the text is built afterwards
    // from the copies.
    int walked = spddial_walk_list(0, reinterpret_cast<intptr_t>(&rows), 0, addSpeedDialItem);
    std::string unassigned = "(" + GUI_escapeValue(DIR_phrase(kPhraseUnassigned)) + ")";
    for (size_t i = 0; i < rows.size(); i++) {
        const SpeedDialRow &row = rows[i];
        std::string n = std::to_string(i);
        // Number 1 gets the CALLVM value and no name or icon.
        if (row.number == 1) {
            text += "&amp;phone" + n + "=CALLVM";
        } else if (row.bound) {
            text += "&amp;i" + n + "=" + kSlotIcons[row.slot] + "&amp;name" + n + "=" +
                    GUI_escapeValue(LOG_contactDisplayName(&row.record, DIR_SPEED_NAME_WIDTH)) + "&amp;phone" + n +
                    "=" + DIR_escaped(row.record.phone[row.slot]);
        } else {
            text += "&amp;name" + n + "=" + unassigned;
        }
    }
    std::string pro = walked ? DIR_phrase(kPhraseEmpty) : DIR_formatNumber(kPhraseSpeedDials, "%d Speed Dial Numbers", 0);
    text += "&amp;pro=" + GUI_escapeValue(pro);
    DIR_post(text);
    if (mode == DIR_LIST_FRESH) {
        // As with the contact list, a fresh opening is used up once the card is posted.
        s.speedDialMode = DIR_LIST_SHOWN;
        saveMenuPositionOnce();
    }
}

int LOG_speedDialMode() { return DIR_state.speedDialMode; }

// Gives access to the one shared contact, not a copy. The next card or editor that loads an item
// overwrites it.
LogContact *LOG_contactRecord() { return &DIR_state.contact; }

void LOG_clearContactRecord() { DIR_state.contact = LogContact{}; }

// Splits at the last blank: "  Anna Maria  Berg " gives last name Berg and first name Anna Maria.
// A single word becomes the first name, and empty or blank text clears both. Only the record's
// names change, not its display form.
void LOG_splitCallerName(const char *text, LogContact *contact)
{
    if (!contact)
        return;
    PerdirContact &r = contact->record;
    std::string name = text ? text : "";
    size_t begin = name.find_first_not_of(' ');
    if (begin == std::string::npos) {
        r.firstName[0] = r.lastName[0] = '\0';
        return;
    }
    name = name.substr(begin, name.find_last_not_of(' ') - begin + 1);
    size_t blank = name.rfind(' ');
    if (blank == std::string::npos) {
        kyru_copy(r.firstName, size_t(DIR_NAME_FIELD + 1), name.c_str());
        r.lastName[0] = '\0';
        return;
    }
    kyru_copy(r.lastName, size_t(DIR_NAME_FIELD + 1), name.c_str() + blank + 1);
    std::string first = name.substr(0, blank);
    // Removes blanks left before the last name. The text starts with a non-blank character, so
    // something remains.
    first.erase(first.find_last_not_of(' ') + 1);
    kyru_copy(r.firstName, size_t(DIR_NAME_FIELD + 1), first.c_str());
}

void DIR_resetForTest() { DIR_state = DirState{}; }
