/*
 * The compiled grammar of the markup. The table is written here as readable lists and packed into
 * its byte form at compile time, so the parser reads the same bytes the handset's table holds while
 * the source stays a list of names. Records 26-74 are the phone-service objects; the elements whose
 * content is their value carry one text entry, which names never match.
 */
#include "gui/markup/grammar.h"

#include <algorithm>
#include <array>
#include <bit>
#include <type_traits>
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
constexpr uint8_t T = MKP_ENTRY_TEXT;

/* Deck scan: the three container names all lead back to the deck recorder. */
constexpr Entry deckScan[] = {
    {A, MKP_ATTR_DECK_ID, "id"}, {C, MKP_REC_DECK_SCAN, "btxml"}, {C, MKP_REC_DECK_SCAN, "deck"},
    {C, MKP_REC_DECK_SCAN, "card"},
};
constexpr Entry btxml[] = {{C, MKP_REC_BTXML, "btxml"}, {C, MKP_REC_CARD_ROOT, "deck"}, {C, MKP_REC_CARD, "card"}};
constexpr Entry cardRoot[] = {
    {A, MKP_ATTR_ROOT_ID, "id"}, {C, MKP_REC_CARD, "card"}, {C, 27, "VarnuIPPhoneMenu"},
    {C, 28, "VarnuIPPhoneIconMenu"}, {C, 29, "VarnuIPPhoneIconFileMenu"}, {C, 69, "VarnuIPPhoneInput"},
    {C, 34, "VarnuIPPhoneGraphicMenu"}, {C, 35, "VarnuIPPhoneGraphicFileMenu"}, {C, 40, "VarnuIPPhoneImage"},
    {C, 41, "VarnuIPPhoneImageFile"}, {C, 36, "VarnuIPPhoneText"}, {C, 33, "VarnuIPPhoneDirectory"},
    {C, 42, "VarnuIPPhoneExecute"}, {C, 43, "setRingTone"}, {C, 44, "setRingTonePreview"},
    {C, 46, "setBackground"}, {C, 48, "setBackgroundPreview"}, {C, 49, "cancelBackgroundPreview"},
};
constexpr Entry card[] = {
    {A, MKP_ATTR_CARD_ID, "id"}, {A, MKP_ATTR_CARD_HREF, "href"}, {A, MKP_ATTR_CARD_INSICON, "insicon"},
    {A, MKP_ATTR_CARD_INSTRUCTION, "instruction"}, {C, MKP_REC_TIMER, "timer"}, {C, MKP_REC_TOPBAR, "topbar"},
    {C, MKP_REC_STATUS, "status"}, {C, MKP_REC_WINDOW, "window"}, {C, MKP_REC_KEYBINDINGS, "keybindings"},
    {C, MKP_REC_BACKGROUND, "background"}, {C, MKP_REC_UPDATE, "update"}, {C, MKP_REC_SET, "set"},
};
constexpr Entry status[] = {{C, MKP_REC_ICON, "icon"}};
constexpr Entry timer[] = {{A, MKP_ATTR_TIMER_VALUE, "value"}, {A, MKP_ATTR_TIMER_HREF, "href"}};
constexpr Entry calltimer[] = {{A, MKP_ATTR_CALLTIMER_VALUE, "value"}, {A, MKP_ATTR_CALLTIMER_CALLID, "callid"}};
constexpr Entry slider[] = {
    {A, MKP_ATTR_SLIDER_ID, "id"}, {A, MKP_ATTR_SLIDER_VALUE, "value"}, {A, MKP_ATTR_SLIDER_MAX, "max"},
};
constexpr Entry topbar[] = {{A, MKP_ATTR_TOPBAR_NAME, "name"}, {A, MKP_ATTR_TOPBAR_TIME, "time"}};
constexpr Entry image[] = {
    {A, MKP_ATTR_IMAGE_WIDTH, "width"}, {A, MKP_ATTR_IMAGE_HEIGHT, "height"}, {A, MKP_ATTR_IMAGE_ALIGN, "align"},
    {A, MKP_ATTR_IMAGE_HREF, "href"},
};
constexpr Entry icon[] = {
    {A, MKP_ATTR_ICON_ID, "id"}, {A, MKP_ATTR_ICON_NFRAME, "nframe"}, {A, MKP_ATTR_ICON_DELAY, "delay"},
};
constexpr Entry title[] = {
    {C, MKP_REC_ICON, "icon"}, {C, MKP_REC_IMAGE, "image"}, {C, MKP_REC_FONT, "font"}, {C, MKP_REC_RJ, "rj"},
    {C, MKP_REC_DATE, "date"}, {C, MKP_REC_DATE, "time"},
};
constexpr Entry prompt[] = {{C, MKP_REC_ICON, "icon"}, {C, MKP_REC_FONT, "font"}};
/* The item attributes skip 249-247 and 243: the phone-service items share their numbering. */
constexpr Entry item[] = {
    {A, MKP_ATTR_ITEM_TYPE, "type"}, {A, MKP_ATTR_ITEM_NAME, "name"}, {A, MKP_ATTR_ITEM_VALUE, "value"},
    {A, MKP_ATTR_ITEM_FLAGS, "flags"}, {A, MKP_ATTR_ITEM_ONPICK, "onpick"},
    {A, MKP_ATTR_ITEM_ONHILITE, "onhilite"}, {A, MKP_ATTR_ITEM_ID, "id"}, {A, MKP_ATTR_ITEM_MAXLEN, "maxlen"},
    {A, MKP_ATTR_ITEM_HIDE, "hide"}, {A, MKP_ATTR_ITEM_ONNAVUP, "onnavup"},
    {A, MKP_ATTR_ITEM_ONNAVDOWN, "onnavdown"}, {C, MKP_REC_ICON, "icon"}, {C, MKP_REC_FONT, "font"},
    {C, MKP_REC_WRJ, "wrj"}, {C, MKP_REC_IMAGE, "image"}, {C, MKP_REC_BR, "br"}, {C, MKP_REC_RJ, "rj"},
    {C, MKP_REC_DATE, "date"}, {C, MKP_REC_DATE, "time"},
};
constexpr Entry window[] = {
    {A, MKP_ATTR_WINDOW_WIDTH, "width"}, {A, MKP_ATTR_WINDOW_SCROLL, "scroll"}, {A, MKP_ATTR_WINDOW_HREF, "href"},
    {A, MKP_ATTR_WINDOW_ONHILITE, "onhilite"}, {A, MKP_ATTR_WINDOW_HEIGHT, "height"},
    {A, MKP_ATTR_WINDOW_LINEMENU, "linemenu"}, {A, MKP_ATTR_WINDOW_BACKGND, "backgnd"},
    {A, MKP_ATTR_WINDOW_HIGHLIGHT, "highlight"}, {A, MKP_ATTR_WINDOW_DELIMIT, "delimit"},
    {A, MKP_ATTR_WINDOW_HILITE, "hilite"}, {C, MKP_REC_ICON, "icon"}, {C, MKP_REC_FRAME, "frame"},
    {C, MKP_REC_WRJ, "wrj"}, {C, MKP_REC_IMAGE, "image"}, {C, MKP_REC_TITLE, "title"},
    {C, MKP_REC_PROMPT, "prompt"}, {C, MKP_REC_ITEM, "item"}, {C, MKP_REC_BR, "br"}, {C, MKP_REC_RJ, "rj"},
    {C, MKP_REC_TALL, "tall"}, {C, MKP_REC_CALLTIMER, "calltimer"}, {C, MKP_REC_FONT, "font"},
    {C, MKP_REC_SLIDER, "slider"}, {C, MKP_REC_DATE, "date"}, {C, MKP_REC_DATE, "time"},
};
constexpr Entry background[] = {
    {A, MKP_ATTR_BACKGROUND_HREF, "href"}, {C, MKP_REC_PROMPT, "prompt"}, {C, MKP_REC_FONT, "font"},
    {C, MKP_REC_ICON, "icon"}, {C, MKP_REC_IMAGE, "image"}, {C, MKP_REC_BR, "br"}, {C, MKP_REC_RJ, "rj"},
    {C, MKP_REC_DATE, "date"}, {C, MKP_REC_DATE, "time"},
};
constexpr Entry keybindings[] = {{C, MKP_REC_ITEM, "item"}};
constexpr Entry update[] = {{C, MKP_REC_ITEM, "item"}, {C, MKP_REC_SLIDER, "slider"}};
constexpr Entry font[] = {
    {A, MKP_ATTR_FONT_FORE, "fore"}, {A, MKP_ATTR_FONT_BACK, "back"}, {A, MKP_ATTR_FONT_CODE, "code"},
    {A, MKP_ATTR_FONT_RVSE, "rvse"}, {A, MKP_ATTR_FONT_BORDER, "border"}, {C, MKP_REC_BR, "br"},
    {C, MKP_REC_RJ, "rj"}, {C, MKP_REC_CALLTIMER, "calltimer"}, {C, MKP_REC_ICON, "icon"},
    {C, MKP_REC_DATE, "date"},
};
constexpr Entry date[] = {{A, MKP_ATTR_DATE_FORM, "form"}, {A, MKP_ATTR_DATE_VALUE, "value"}};
constexpr Entry set[] = {{A, MKP_ATTR_SET_NAME, "name"}, {A, MKP_ATTR_SET_VALUE, "value"}};
/* Phone-service objects. */
constexpr Entry xMenu[] = {{C, 52, "Prompt"}, {C, 65, "Title"}, {C, 53, "MenuItem"},
                           {C, 37, "SoftKeyItem"}, {C, 39, "KeyItem"}, {C, 53, "DirectoryEntry"}};
constexpr Entry xIconMenu[] = {{C, 52, "Prompt"}, {C, 65, "Title"}, {C, 53, "MenuItem"}, {C, 53, "DirectoryEntry"},
                               {C, 30, "IconItem"}, {C, 37, "SoftKeyItem"}, {C, 39, "KeyItem"}};
constexpr Entry xText[] = {{C, 65, "Title"}, {C, 52, "Prompt"}, {C, 66, "Text"},
                           {C, 67, "Icon"},  {C, 37, "SoftKeyItem"}, {C, 39, "KeyItem"}};
constexpr Entry xInput[] = {{C, 65, "Title"}, {C, 52, "Prompt"}, {C, 56, "URL"},
                            {C, 68, "InputItem"}, {C, 37, "SoftKeyItem"}, {C, 39, "KeyItem"}};
constexpr Entry xImage[] = {{C, 65, "Title"}, {C, 52, "Prompt"}, {C, 58, "LocationX"}, {C, 59, "LocationY"},
                            {C, 61, "Width"}, {C, 62, "Height"}, {C, 63, "Depth"},    {C, 64, "Data"},
                            {C, 37, "SoftKeyItem"}, {C, 39, "KeyItem"}};
constexpr Entry xImageFile[] = {{C, 65, "Title"}, {C, 52, "Prompt"}, {C, 58, "LocationX"}, {C, 59, "LocationY"},
                                {C, 56, "URL"}, {C, 37, "SoftKeyItem"}, {C, 39, "KeyItem"}};
constexpr Entry xGraphicMenu[] = {{C, 52, "Prompt"}, {C, 53, "MenuItem"}, {C, 37, "SoftKeyItem"}, {C, 39, "KeyItem"},
                                  {C, 58, "LocationX"}, {C, 59, "LocationY"}, {C, 56, "URL"}, {C, 61, "Width"},
                                  {C, 62, "Height"}, {C, 63, "Depth"}, {C, 64, "Data"}, {C, 65, "Title"}};
constexpr Entry xGraphicFileMenu[] = {{C, 52, "Prompt"}, {C, 53, "MenuItem"}, {C, 37, "SoftKeyItem"},
                                      {C, 39, "KeyItem"}, {C, 58, "LocationX"}, {C, 59, "LocationY"},
                                      {C, 56, "URL"}, {C, 65, "Title"}};
constexpr Entry xExecute[] = {{C, 38, "ExecuteItem"}};
constexpr Entry xSetRing[] = {{C, 45, "ringTone"}};
constexpr Entry xSetBackground[] = {{C, 47, "background"}};
constexpr Entry xBackground[] = {{C, 50, "image"}, {C, 51, "icon"}};
constexpr Entry xBackgroundPreview[] = {{C, 50, "image"}};
constexpr Entry xMenuItem[] = {{C, 54, "Name"}, {C, 56, "URL"}, {C, 74, "Telephone"}, {C, 31, "IconIndex"}};
constexpr Entry xSoftKeyItem[] = {{C, 54, "Name"}, {C, 56, "URL"}, {C, 57, "URLDown"}, {C, 60, "Position"}};
constexpr Entry xKeyItem[] = {{C, 55, "Key"}, {C, 56, "URL"}, {C, 57, "URLDown"}};
constexpr Entry xIconItem[] = {{C, 32, "Index"}, {C, 61, "Width"}, {C, 62, "Height"},
                               {C, 63, "Depth"}, {C, 64, "Data"},  {C, 56, "URL"}};
constexpr Entry xInputItem[] = {{C, 70, "DisplayName"}, {C, 71, "QueryStringParam"}, {C, 72, "InputFlags"},
                                {C, 73, "DefaultValue"}};
constexpr Entry xExecuteItem[] = {{A, 255, "Priority"}, {A, 254, "URL"}};
constexpr Entry xTextOnly[] = {{T, 255, "*"}};

/* Never matched: names are letters and digits. */
constexpr Entry unknown[] = {{C, 75, "--"}};

template <size_t N> constexpr List listOf(const Entry (&entries)[N]) { return {entries, uint8_t(N)}; }

enum ListIndex : uint8_t {
    L_DECK_SCAN, L_BTXML, L_CARD_ROOT, L_CARD, L_STATUS, L_TIMER, L_CALLTIMER, L_SLIDER, L_TOPBAR,
    L_IMAGE, L_ICON, L_TITLE, L_PROMPT, L_ITEM, L_WINDOW, L_BACKGROUND, L_KEYBINDINGS, L_UPDATE,
    L_FONT, L_DATE, L_SET, L_UNKNOWN, X_MENU, X_ICON_MENU, X_TEXT, X_INPUT, X_IMAGE, X_IMAGE_FILE,
    X_GRAPHIC_MENU, X_GRAPHIC_FILE_MENU, X_EXECUTE, X_SET_RING, X_SET_BACKGROUND, X_BACKGROUND,
    X_BACKGROUND_PREVIEW, X_MENU_ITEM, X_SOFTKEY_ITEM, X_KEY_ITEM, X_ICON_ITEM, X_INPUT_ITEM, X_EXECUTE_ITEM,
    X_TEXT_ONLY, LIST_COUNT
};

constexpr List lists[LIST_COUNT] = {
    listOf(deckScan), listOf(btxml),     listOf(cardRoot),    listOf(card),     listOf(status),
    listOf(timer),    listOf(calltimer), listOf(slider),      listOf(topbar),   listOf(image),
    listOf(icon),     listOf(title),     listOf(prompt),      listOf(item),     listOf(window),
    listOf(background), listOf(keybindings), listOf(update),  listOf(font),     listOf(date),
    listOf(set),      listOf(unknown),
    listOf(xMenu),    listOf(xIconMenu), listOf(xText),       listOf(xInput),   listOf(xImage),
    listOf(xImageFile), listOf(xGraphicMenu), listOf(xGraphicFileMenu), listOf(xExecute), listOf(xSetRing),
    listOf(xSetBackground), listOf(xBackground), listOf(xBackgroundPreview), listOf(xMenuItem),
    listOf(xSoftKeyItem), listOf(xKeyItem), listOf(xIconItem), listOf(xInputItem), listOf(xExecuteItem),
    listOf(xTextOnly),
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
    const struct {
        uint8_t record;
        uint8_t list;
    } objects[] = {
        {27, X_MENU},         {28, X_ICON_MENU},  {29, X_ICON_MENU},    {30, X_ICON_ITEM},
        {33, X_MENU},         {34, X_GRAPHIC_MENU}, {35, X_GRAPHIC_FILE_MENU}, {36, X_TEXT},
        {37, X_SOFTKEY_ITEM}, {38, X_EXECUTE_ITEM}, {39, X_KEY_ITEM},   {40, X_IMAGE},
        {41, X_IMAGE_FILE},   {42, X_EXECUTE},    {43, X_SET_RING},     {44, X_SET_RING},
        {46, X_SET_BACKGROUND}, {47, X_BACKGROUND}, {48, X_BACKGROUND_PREVIEW}, {53, X_MENU_ITEM},
        {68, X_INPUT_ITEM},   {69, X_INPUT},
    };
    const uint8_t textOnly[] = {31, 32, 45, 50, 51, 52, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,
                                64, 65, 66, 67, 70, 71, 72, 73, 74};
    for (const auto &o : objects)
        r[o.record] = o.list;
    for (uint8_t record : textOnly)
        r[record] = X_TEXT_ONLY;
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

} // namespace

const uint8_t *MKP_grammar() { return grammarTable.data(); }
int MKP_grammarSize() { return int(TABLE_SIZE); }
int MKP_grammarListCount() { return LIST_COUNT; }

namespace {

/* The names of every list in tables without collisions, one per list, built with the grammar table
 * at compile time: every element name of a card is looked up here. A name is keyed by its length
 * and two words that together hold all of its bytes up to 16 (its first and last eight, or four,
 * bytes; shorter names byte by byte). Each list's hash is seeded so that no two of its names share
 * a slot: a name is found in its one slot or not at all, read and compared in two words. Of a name
 * a list holds twice only the first is entered, as the first match wins. */
static_assert(std::endian::native == std::endian::little, "names are keyed as the words load");

enum { NAME_WORD = 8, NAME_HALF_WORD = 4, NAME_KEY_BYTES = 2 * NAME_WORD, NAME_NONE = 0xFFFF };

struct NameKey {
    uint64_t head;
    uint64_t tail;
};

constexpr uint64_t bytesAt(const char *at, size_t n)
{
    uint64_t w = 0;
    for (size_t i = 0; i < n; i++)
        w |= uint64_t(static_cast<unsigned char>(at[i])) << (8 * i);
    return w;
}

/* The key of a name of `length` bytes (at least 1), reading no byte outside it. */
constexpr NameKey keyOf(const char *name, size_t length)
{
    if (std::is_constant_evaluated()) {
        if (length >= NAME_WORD)
            return {bytesAt(name, NAME_WORD), bytesAt(name + length - NAME_WORD, NAME_WORD)};
        if (length >= NAME_HALF_WORD)
            return {bytesAt(name, NAME_HALF_WORD), bytesAt(name + length - NAME_HALF_WORD, NAME_HALF_WORD)};
        return {bytesAt(name, length), 0};
    }
    if (length >= NAME_WORD) {
        uint64_t head, tail;
        memcpy(&head, name, NAME_WORD);
        memcpy(&tail, name + length - NAME_WORD, NAME_WORD);
        return {head, tail};
    }
    if (length >= NAME_HALF_WORD) {
        uint32_t head, tail;
        memcpy(&head, name, NAME_HALF_WORD);
        memcpy(&tail, name + length - NAME_HALF_WORD, NAME_HALF_WORD);
        return {head, tail};
    }
    return {bytesAt(name, length), 0};
}

/* What a seed adds to the key before the product. */
constexpr uint64_t mixOf(unsigned seed) { return uint64_t(seed) * 0xD6E8FEB86659FD93ull; }

constexpr unsigned hashOf(const NameKey &k, size_t length, uint64_t mix)
{
    uint64_t h = (k.head ^ (k.tail * 0x9E3779B97F4A7C15ull) ^ length ^ mix) * 0xC2B2AE3D27D4EB4Full;
    return unsigned(h >> 56); // the top bits of a product depend on every bit of the key
}

struct NameSlot {
    NameKey key;
    uint16_t entry;   /* offset of the entry in the table */
    uint8_t length;   /* 0: an empty slot */
    uint8_t position; /* in its list: a record lists only its first `count` entries */
    uint8_t kind;     /* the entry's kind and id, as the table holds them */
    uint8_t id;
};

/* Each list's table has at least twice as many slots as names, a power of two. */
constexpr size_t slotsFor(size_t names)
{
    size_t n = 4;
    while (n < 2 * names)
        n *= 2;
    return n;
}

constexpr size_t allSlots()
{
    size_t n = 0;
    for (const List &l : lists)
        n += slotsFor(l.count);
    return n;
}

constexpr size_t SLOT_COUNT = allSlots();

struct ListTable {
    uint64_t mix;   /* of its hash's seed */
    uint16_t first; /* its first slot */
    uint16_t mask;  /* slots - 1 */
    unsigned seed;
};

enum { SEEDS_TRIED = 20000, SLOTS_MAX = 256 };

constexpr bool sameListedName(const char *a, const char *b)
{
    size_t i = 0;
    for (; a[i] && a[i] == b[i]; i++) {
    }
    return a[i] == b[i];
}

/* Whether the list's name n is one it held before. */
constexpr bool listedEarlier(const List &l, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (sameListedName(l.entries[i].name, l.entries[n].name))
            return true;
    return false;
}

/* The first seed under which `names` names all have slots of their own, SEEDS_TRIED when none has:
 * slotOf (n, mix) is name n's slot under the seed's mix, below SLOTS_MAX. */
template <typename SlotOf> constexpr unsigned firstSeedApart(size_t names, SlotOf slotOf)
{
    for (unsigned seed = 0; seed < SEEDS_TRIED; seed++) {
        uint64_t taken[SLOTS_MAX / 64] = {};
        bool clash = false;
        for (size_t n = 0; n < names && !clash; n++) {
            size_t h = size_t(slotOf(n, mixOf(seed)));
            clash = (taken[h / 64] >> (h % 64)) & 1;
            taken[h / 64] |= uint64_t(1) << (h % 64);
        }
        if (!clash)
            return seed;
    }
    return SEEDS_TRIED;
}

/* The first seed under which the list's names all have slots of their own. */
constexpr unsigned seedFor(const List &l, size_t slots)
{
    enum { NAMES_MAX = 64 };
    NameKey keys[NAMES_MAX] = {};
    size_t lengths[NAMES_MAX] = {};
    size_t names = 0;
    for (size_t n = 0; n < l.count && names < NAMES_MAX; n++) {
        if (listedEarlier(l, n))
            continue;
        lengths[names] = nameLength(l.entries[n].name);
        keys[names] = keyOf(l.entries[n].name, lengths[names]);
        names++;
    }
    return firstSeedApart(names, [&](size_t n, uint64_t mix) { return hashOf(keys[n], lengths[n], mix) & (slots - 1); });
}

/* What a lookup needs of a record, in one place: its list's table and the record's count. */
struct RecordNames {
    ListTable table;
    uint8_t count;
    bool listed; /* the record has a list */
};

struct NameIndex {
    ListTable list[LIST_COUNT];
    NameSlot slot[SLOT_COUNT];
    RecordNames record[MKP_GRAMMAR_RECORDS];
};

static_assert(SLOT_COUNT < NAME_NONE && TABLE_SIZE < NAME_NONE, "slots and entries are numbered in 16 bits");

constexpr bool namesAreNotEmpty()
{
    for (const List &l : lists)
        for (size_t i = 0; i < l.count; i++)
            if (nameLength(l.entries[i].name) == 0 || nameLength(l.entries[i].name) > 255)
                return false;
    return true;
}
static_assert(namesAreNotEmpty(), "an empty slot is told by its length 0");

constexpr NameIndex buildNameIndex()
{
    NameIndex index = {};
    size_t first = 0;
    size_t at = MKP_GRAMMAR_LISTS_START; // where the entry stands in the table, as buildTable put it
    for (size_t l = 0; l < LIST_COUNT; l++) {
        size_t slots = slotsFor(lists[l].count);
        unsigned seed = seedFor(lists[l], slots);
        index.list[l] = {mixOf(seed), uint16_t(first), uint16_t(slots - 1), seed};
        for (size_t n = 0; n < lists[l].count; n++) {
            const char *name = lists[l].entries[n].name;
            size_t length = nameLength(name);
            if (!listedEarlier(lists[l], n)) {
                size_t h = hashOf(keyOf(name, length), length, mixOf(seed)) & (slots - 1);
                index.slot[first + h] = {keyOf(name, length), uint16_t(at), uint8_t(length), uint8_t(n),
                                         lists[l].entries[n].kind, lists[l].entries[n].id};
            }
            at += 2 + length + 1;
        }
        first += slots;
    }
    for (size_t r = 0; r < MKP_GRAMMAR_RECORDS; r++) {
        uint8_t count = grammarTable[MKP_GRAMMAR_RECORD_BYTES * r + 1];
        uint8_t list = grammarTable[MKP_GRAMMAR_RECORD_BYTES * r + 2];
        bool listed = list < LIST_COUNT;
        index.record[r] = {listed ? index.list[list] : ListTable{}, count, listed};
    }
    return index;
}

constexpr bool everyListSeeded(const NameIndex &index)
{
    for (const ListTable &t : index.list)
        if (t.seed >= SEEDS_TRIED || t.mask >= SLOTS_MAX)
            return false;
    return true;
}

constexpr NameIndex nameIndex = buildNameIndex();
static_assert(everyListSeeded(nameIndex), "every list's names have slots of their own");

} // namespace

const uint8_t *MKP_lookupName(int record, const char *name, uint8_t *id)
{
    return name ? MKP_lookupNameLength(record, name, strlen(name), id) : nullptr;
}

namespace {

/* The slot of the first entry of the record's list that carries the name, or null. */
[[gnu::always_inline]] inline const NameSlot *slotOf(int record, const char *name, size_t length)
{
    if (record < 0 || record >= MKP_GRAMMAR_RECORDS || !name)
        return nullptr;
    const RecordNames &names = nameIndex.record[record];
    if (!names.listed || length == 0 || length > 255)
        return nullptr; // no list, or a name no list holds
    const NameKey key = keyOf(name, length);
    const ListTable &table = names.table;
    const int count = names.count;
    const NameSlot &s = nameIndex.slot[table.first + (hashOf(key, length, table.mix) & table.mask)];
    if (s.length == length && s.key.head == key.head && s.key.tail == key.tail && s.position < count &&
        (length <= NAME_KEY_BYTES ||
         memcmp(grammarTable.data() + s.entry + 2 + NAME_WORD, name + NAME_WORD, length - NAME_KEY_BYTES) == 0))
        return &s;
    return nullptr;
}

} // namespace

const uint8_t *MKP_lookupNameLength(int record, const char *name, size_t length, uint8_t *id)
{
    const NameSlot *s = slotOf(record, name, length);
    if (!s)
        return nullptr;
    if (id)
        *id = s->id;
    return grammarTable.data() + s->entry;
}

int MKP_childRecord(int record, const char *name, size_t length)
{
    const NameSlot *s = slotOf(record, name, length);
    return s && s->kind == MKP_ENTRY_CHILD ? s->id : -1;
}

namespace {

/* The child elements of each record whose names fit in one word, in a table of the record's own:
 * nearly every element name of a card is one of them. A name of up to eight bytes is its word read
 * from the text with the bytes after it cleared, which tells it from every other such name (names
 * hold no NUL) and is never 0. Each record's table is seeded so that no two of its names share a
 * slot, so a name is found in its one slot or not at all. Only the first entry of a name counts, as
 * the first match wins: a name whose first entry is an attribute is entered nowhere. */
enum { CHILD_WORD = 8, CHILD_SLOTS_MIN = 4 };

constexpr uint64_t CHILD_PRODUCT = 0x9E3779B97F4A7C15ull;

struct ChildSlot {
    uint64_t word;  /* 0: an empty slot */
    int16_t record; /* -1 in an empty slot */
};

struct ChildTable {
    uint64_t mix;
    uint16_t first; /* its first slot */
    uint8_t shift;  /* 64 - log2 of its slots */
};

constexpr unsigned childSlotOf(uint64_t word, uint64_t mix, unsigned shift)
{
    return unsigned(((word ^ mix) * CHILD_PRODUCT) >> shift);
}

/* The record's names that go in its table, by their words, and the records they lead to. */
struct ChildNames {
    uint64_t word[MKP_GRAMMAR_RECORDS];
    int16_t record[MKP_GRAMMAR_RECORDS];
    size_t count;
};

constexpr ChildNames childNamesOf(size_t r)
{
    ChildNames names = {};
    uint8_t listed = grammarTable[MKP_GRAMMAR_RECORD_BYTES * r + 1];
    uint8_t list = grammarTable[MKP_GRAMMAR_RECORD_BYTES * r + 2];
    if (list >= LIST_COUNT)
        return names;
    const List &l = lists[list];
    for (size_t n = 0; n < l.count && n < listed; n++) {
        const Entry &e = l.entries[n];
        size_t length = nameLength(e.name);
        if (e.kind != MKP_ENTRY_CHILD || length > CHILD_WORD || listedEarlier(l, n))
            continue;
        names.word[names.count] = bytesAt(e.name, length);
        names.record[names.count] = int16_t(e.id);
        names.count++;
    }
    return names;
}

constexpr unsigned childShiftFor(size_t names)
{
    unsigned bits = 2;
    while ((size_t(1) << bits) < std::max(size_t(CHILD_SLOTS_MIN), 2 * names))
        bits++;
    return 64 - bits;
}

constexpr size_t allChildSlots()
{
    size_t n = 0;
    for (size_t r = 0; r < MKP_GRAMMAR_RECORDS; r++)
        n += size_t(1) << (64 - childShiftFor(childNamesOf(r).count));
    return n;
}

constexpr size_t CHILD_SLOT_COUNT = allChildSlots();

struct ChildIndex {
    ChildTable table[MKP_GRAMMAR_RECORDS];
    ChildSlot slot[CHILD_SLOT_COUNT];
    bool seeded;
};

constexpr ChildIndex buildChildIndex()
{
    ChildIndex index = {};
    index.seeded = true;
    for (ChildSlot &s : index.slot)
        s = {0, -1};
    size_t first = 0;
    for (size_t r = 0; r < MKP_GRAMMAR_RECORDS; r++) {
        const ChildNames names = childNamesOf(r);
        const unsigned shift = childShiftFor(names.count);
        const size_t slots = size_t(1) << (64 - shift);
        const unsigned seed = firstSeedApart(
            names.count, [&](size_t n, uint64_t mix) { return childSlotOf(names.word[n], mix, shift); });
        index.seeded = index.seeded && seed < SEEDS_TRIED && slots <= 128;
        index.table[r] = {mixOf(seed), uint16_t(first), uint8_t(shift)};
        for (size_t n = 0; n < names.count; n++)
            index.slot[first + childSlotOf(names.word[n], mixOf(seed), shift)] = {names.word[n], names.record[n]};
        first += slots;
    }
    return index;
}

constexpr ChildIndex childIndex = buildChildIndex();
static_assert(childIndex.seeded, "every record's short child names have slots of their own");
static_assert(CHILD_SLOT_COUNT < 65536, "slots are numbered in 16 bits");

} // namespace

int MKP_childRecordOfWord(int record, uint64_t word)
{
    if (unsigned(record) >= unsigned(MKP_GRAMMAR_RECORDS))
        return -1;
    const ChildTable &t = childIndex.table[record];
    const ChildSlot &s = childIndex.slot[t.first + childSlotOf(word, t.mix, t.shift)];
    return s.word == word ? s.record : -1;
}
