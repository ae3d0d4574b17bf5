/*
 * The compiled grammar of the markup. The table is written here as readable lists and packed into
 * its byte form at compile time, so the parser reads the same bytes the handset's table holds while
 * the source stays a list of names. The name lists of the phone-service objects (records 26-74)
 * join the end of `lists` when their handlers arrive; until then those records have no list, and a
 * page that reaches one fails at its first child as an unknown element.
 */
#include "gui/markup/grammar.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace {

struct Entry {
    uint8_t kind;
    uint8_t id;
    const char *name;
};

struct List {
    const Entry *entries;
    uint8_t count;
};

struct Record {
    uint8_t handler;
    uint8_t list; /* index into `lists`, or MKP_NO_LIST */
};

constexpr uint8_t C = MKP_ENTRY_CHILD;
constexpr uint8_t A = MKP_ENTRY_ATTRIBUTE;

/* Deck scan: the three container names all lead back to the deck recorder. */
constexpr Entry deckScan[] = {{A, 255, "id"}, {C, 0, "btxml"}, {C, 0, "deck"}, {C, 0, "card"}};
constexpr Entry btxml[] = {{C, 1, "btxml"}, {C, 2, "deck"}, {C, 3, "card"}};
constexpr Entry cardRoot[] = {
    {A, 255, "id"},
    {C, 3, "card"},
    {C, 27, "VarnuIPPhoneMenu"},
    {C, 28, "VarnuIPPhoneIconMenu"},
    {C, 29, "VarnuIPPhoneIconFileMenu"},
    {C, 69, "VarnuIPPhoneInput"},
    {C, 34, "VarnuIPPhoneGraphicMenu"},
    {C, 35, "VarnuIPPhoneGraphicFileMenu"},
    {C, 40, "VarnuIPPhoneImage"},
    {C, 41, "VarnuIPPhoneImageFile"},
    {C, 36, "VarnuIPPhoneText"},
    {C, 33, "VarnuIPPhoneDirectory"},
    {C, 42, "VarnuIPPhoneExecute"},
    {C, 43, "setRingTone"},
    {C, 44, "setRingTonePreview"},
    {C, 46, "setBackground"},
    {C, 48, "setBackgroundPreview"},
    {C, 49, "cancelBackgroundPreview"},
};
constexpr Entry card[] = {
    {A, 255, "id"},       {A, 254, "href"},      {A, 253, "insicon"},     {A, 252, "instruction"},
    {C, 5, "timer"},      {C, 8, "topbar"},      {C, 4, "status"},        {C, 19, "window"},
    {C, 21, "keybindings"}, {C, 20, "background"}, {C, 22, "update"},     {C, 25, "set"},
};
constexpr Entry status[] = {{C, 10, "icon"}};
constexpr Entry timer[] = {{A, 255, "value"}, {A, 254, "href"}};
constexpr Entry calltimer[] = {{A, 255, "value"}, {A, 254, "callid"}};
constexpr Entry slider[] = {{A, 255, "id"}, {A, 254, "value"}, {A, 253, "max"}};
constexpr Entry topbar[] = {{A, 255, "name"}, {A, 254, "time"}};
constexpr Entry image[] = {{A, 255, "width"}, {A, 254, "height"}, {A, 253, "align"}, {A, 252, "href"}};
constexpr Entry icon[] = {{A, 255, "id"}, {A, 254, "nframe"}, {A, 253, "delay"}};
constexpr Entry title[] = {{C, 10, "icon"}, {C, 9, "image"}, {C, 23, "font"},
                           {C, 16, "rj"},   {C, 24, "date"}, {C, 24, "time"}};
constexpr Entry prompt[] = {{C, 10, "icon"}, {C, 23, "font"}};
/* The item attributes skip 249-247 and 243: the phone-service items share their numbering. */
constexpr Entry item[] = {
    {A, 255, "type"},    {A, 254, "name"},     {A, 253, "value"}, {A, 252, "flags"},
    {A, 251, "onpick"},  {A, 250, "onhilite"}, {A, 246, "id"},    {A, 245, "maxlen"},
    {A, 244, "hide"},    {A, 242, "onnavup"},  {A, 241, "onnavdown"},
    {C, 10, "icon"},     {C, 23, "font"},      {C, 12, "wrj"},    {C, 9, "image"},
    {C, 15, "br"},       {C, 16, "rj"},        {C, 24, "date"},   {C, 24, "time"},
};
constexpr Entry window[] = {
    {A, 255, "width"},  {A, 254, "scroll"},    {A, 253, "href"},    {A, 252, "onhilite"},
    {A, 251, "height"}, {A, 250, "linemenu"},  {A, 246, "backgnd"}, {A, 245, "highlight"},
    {A, 244, "delimit"}, {A, 243, "hilite"},
    {C, 10, "icon"},    {C, 11, "frame"},      {C, 12, "wrj"},      {C, 9, "image"},
    {C, 13, "title"},   {C, 14, "prompt"},     {C, 18, "item"},     {C, 15, "br"},
    {C, 16, "rj"},      {C, 17, "tall"},       {C, 6, "calltimer"}, {C, 23, "font"},
    {C, 7, "slider"},   {C, 24, "date"},       {C, 24, "time"},
};
constexpr Entry background[] = {
    {A, 255, "href"}, {C, 14, "prompt"}, {C, 23, "font"}, {C, 10, "icon"}, {C, 9, "image"},
    {C, 15, "br"},    {C, 16, "rj"},     {C, 24, "date"}, {C, 24, "time"},
};
constexpr Entry keybindings[] = {{C, 18, "item"}};
constexpr Entry update[] = {{C, 18, "item"}, {C, 7, "slider"}};
constexpr Entry font[] = {
    {A, 255, "fore"}, {A, 254, "back"}, {A, 253, "code"}, {A, 252, "rvse"}, {A, 251, "border"},
    {C, 15, "br"},    {C, 16, "rj"},    {C, 6, "calltimer"}, {C, 10, "icon"}, {C, 24, "date"},
};
constexpr Entry date[] = {{A, 255, "form"}, {A, 254, "value"}};
constexpr Entry set[] = {{A, 255, "name"}, {A, 254, "value"}};
/* Never matched: names are letters and digits. */
constexpr Entry unknown[] = {{C, 75, "--"}};

template <size_t N> constexpr List listOf(const Entry (&entries)[N]) { return {entries, uint8_t(N)}; }

enum ListIndex : uint8_t {
    L_DECK_SCAN, L_BTXML, L_CARD_ROOT, L_CARD, L_STATUS, L_TIMER, L_CALLTIMER, L_SLIDER, L_TOPBAR,
    L_IMAGE, L_ICON, L_TITLE, L_PROMPT, L_ITEM, L_WINDOW, L_BACKGROUND, L_KEYBINDINGS, L_UPDATE,
    L_FONT, L_DATE, L_SET, L_UNKNOWN, LIST_COUNT
};

constexpr List lists[LIST_COUNT] = {
    listOf(deckScan), listOf(btxml),     listOf(cardRoot),    listOf(card),     listOf(status),
    listOf(timer),    listOf(calltimer), listOf(slider),      listOf(topbar),   listOf(image),
    listOf(icon),     listOf(title),     listOf(prompt),      listOf(item),     listOf(window),
    listOf(background), listOf(keybindings), listOf(update),  listOf(font),     listOf(date),
    listOf(set),      listOf(unknown),
};

constexpr uint8_t NONE = MKP_NO_LIST;

constexpr std::array<uint8_t, MKP_GRAMMAR_RECORDS> recordLists()
{
    std::array<uint8_t, MKP_GRAMMAR_RECORDS> r{};
    for (auto &x : r)
        x = NONE;
    const uint8_t ui[26] = {L_DECK_SCAN, L_BTXML,    L_CARD_ROOT, L_CARD,   L_STATUS,      L_TIMER,
                            L_CALLTIMER, L_SLIDER,   L_TOPBAR,    L_IMAGE,  L_ICON,        NONE,
                            NONE,        L_TITLE,    L_PROMPT,    NONE,     NONE,          NONE,
                            L_ITEM,      L_WINDOW,   L_BACKGROUND, L_KEYBINDINGS, L_UPDATE, L_FONT,
                            L_DATE,      L_SET};
    for (int i = 0; i < 26; i++)
        r[size_t(i)] = ui[i];
    r[MKP_RECORD_UNKNOWN] = L_UNKNOWN;
    return r;
}

constexpr size_t nameLength(const char *s)
{
    size_t n = 0;
    while (s[n])
        n++;
    return n;
}

constexpr size_t namesBytes()
{
    size_t n = 0;
    for (const List &l : lists)
        for (size_t i = 0; i < l.count; i++)
            n += 2 + nameLength(l.entries[i].name) + 1;
    return n;
}

constexpr size_t TABLE_SIZE = MKP_GRAMMAR_LISTS_START + namesBytes() + 2 * LIST_COUNT;

constexpr std::array<uint8_t, TABLE_SIZE> buildTable()
{
    std::array<uint8_t, TABLE_SIZE> t{};
    constexpr auto recList = recordLists();
    for (size_t r = 0; r < MKP_GRAMMAR_RECORDS; r++) {
        uint8_t list = recList[r];
        t[3 * r] = uint8_t(r); /* record n uses handler n */
        t[3 * r + 1] = list == NONE ? 0 : lists[list].count;
        t[3 * r + 2] = list;
    }
    size_t at = MKP_GRAMMAR_LISTS_START;
    size_t offsets = TABLE_SIZE - 2 * LIST_COUNT;
    for (size_t l = 0; l < LIST_COUNT; l++) {
        size_t offset = at - MKP_GRAMMAR_LISTS_START;
        t[offsets + 2 * l] = uint8_t(offset >> 8);
        t[offsets + 2 * l + 1] = uint8_t(offset);
        for (size_t i = 0; i < lists[l].count; i++) {
            const Entry &e = lists[l].entries[i];
            t[at++] = e.kind;
            t[at++] = e.id;
            for (const char *p = e.name; *p; p++)
                t[at++] = uint8_t(*p);
            t[at++] = 0;
        }
    }
    return t;
}

constexpr std::array<uint8_t, TABLE_SIZE> grammarTable = buildTable();

static_assert(TABLE_SIZE - 2 * LIST_COUNT - MKP_GRAMMAR_LISTS_START < 65536, "list offsets are 16-bit");
static_assert(grammarTable[3 * MKP_REC_ITEM + 1] == 19 && grammarTable[3 * MKP_REC_WINDOW + 1] == 25,
              "item and window lists");

uint16_t listOffset(int list)
{
    size_t at = TABLE_SIZE - 2 * LIST_COUNT + 2 * size_t(list);
    return uint16_t(grammarTable[at] << 8 | grammarTable[at + 1]);
}

} // namespace

const uint8_t *MKP_grammar() { return grammarTable.data(); }
int MKP_grammarSize() { return int(TABLE_SIZE); }
int MKP_grammarListCount() { return LIST_COUNT; }

const uint8_t *MKP_lookupName(int record, const char *name, uint8_t *id)
{
    if (record < 0 || record >= MKP_GRAMMAR_RECORDS || !name)
        return nullptr;
    const uint8_t *rec = grammarTable.data() + MKP_GRAMMAR_RECORD_BYTES * record;
    int count = rec[1];
    int list = rec[2];
    if (list >= LIST_COUNT)
        return nullptr;
    const uint8_t *end = grammarTable.data() + TABLE_SIZE - 2 * LIST_COUNT;
    const uint8_t *entry = grammarTable.data() + MKP_GRAMMAR_LISTS_START + listOffset(list);
    for (int i = 0; i < count && entry + 2 < end; i++) {
        const char *entryName = reinterpret_cast<const char *>(entry + 2);
        size_t length = strnlen(entryName, size_t(end - entry - 2));
        if (strcmp(entryName, name) == 0) {
            if (id)
                *id = entry[1];
            return entry;
        }
        entry += 2 + length + 1;
    }
    return nullptr;
}
