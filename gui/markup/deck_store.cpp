/*
 * The deck store and the deck scan.
 *
 * The store is a list of decks, each a list of cards. Scanning a deck parses only the root, deck
 * and card start and end tags: when a card's start tag closes, its text is found from that tag's
 * '<' up to its "</card>", stored, and the parse cursor is moved on to the end tag, so the card's
 * content is never parsed at start-up and never copied.
 */
#include "gui/markup/deck_store.h"

#include "gui/markup/grammar.h"
#include "gui/markup/parser.h"
#include "platform/log.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char CARD_END[] = "</card>";
constexpr size_t CARD_END_LENGTH = sizeof CARD_END - 1;
constexpr int LOOK_BACK_FIRST = 5;

struct DeckScanState {
    uint8_t depth;
    char deckId[MKP_DECK_ID_MAX + 1];
    char cardId[MKP_DECK_ID_MAX + 1];
    const char *documentStart; /* the look-back for a card's '<' stops here */
};

struct DeckStoreState {
    RequestList *decks;
    const char *deckStart; /* the compiled deck: texts inside it are stored by pointer */
    const char *deckEnd;
    DeckScanState scan;
    const char *compiled; /* given by the engine */
};

DeckStoreState store;

bool insideCompiledDeck(const char *text) { return store.deckStart && text >= store.deckStart && text < store.deckEnd; }

void freeDeckList(void *list) { GUI_freeRequestList(static_cast<RequestList *>(list)); }

char *copyOf(const char *text, size_t length)
{
    char *copy = static_cast<char *>(malloc(length + 1));
    if (!copy)
        return nullptr;
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void copyId(char *field, const char *value)
{
    strncpy(field, value ? value : "", MKP_DECK_ID_MAX);
    field[MKP_DECK_ID_MAX] = '\0';
}

/* The '<' of the start tag that ends just before `cursor`: looked for from 5 characters back, at
 * most MKP_CARD_TAG_MAX characters back, never before the document. */
const char *cardTagStart(const char *cursor)
{
    const char *limit = store.scan.documentStart;
    for (int back = LOOK_BACK_FIRST; back <= MKP_CARD_TAG_MAX; back++) {
        if (cursor - back < limit)
            return nullptr;
        if (cursor[-back] == '<')
            return cursor - back;
    }
    return nullptr;
}

/* A card's start tag has closed: store its text and skip its content. */
void takeCard(const char **cursor)
{
    const char *end = strstr(*cursor, CARD_END);
    if (!end)
        return; /* not stored; its content is read as deck content */
    const char *start = cardTagStart(*cursor);
    size_t length = start ? size_t(end + CARD_END_LENGTH - start) : 0;
    if (start && length <= MKP_CARD_TEXT_MAX)
        MKP_storeCard(store.scan.deckId, store.scan.cardId, start, length);
    else
        kyru_syslog(LOG_WARNING, "deck %s: card %s not stored\n", store.scan.deckId, store.scan.cardId);
    *cursor = end;
}

RequestList *newCardList() { return GUI_newRequestList(MKP_deckKeyEqual, MKP_freeDeckKey, MKP_freeCardText); }

void ensureStore()
{
    if (!store.decks)
        store.decks = GUI_newRequestList(MKP_deckKeyEqual, MKP_freeDeckKey, freeDeckList);
}

} // namespace

int MKP_deckKeyEqual(const void *wanted, const void *key)
{
    return wanted && key && strcmp(static_cast<const char *>(wanted), static_cast<const char *>(key)) == 0;
}

void MKP_freeDeckKey(void *key) { free(key); }

void MKP_freeCardText(void *text)
{
    if (!insideCompiledDeck(static_cast<const char *>(text)))
        free(text);
}

void MKP_onDeckElement(int16_t event, void *data)
{
    DeckScanState &scan = store.scan;
    switch (event) {
    case MKP_EV_START:
        if (scan.depth == 1) {
            scan.deckId[0] = '\0';
        } else if (scan.depth >= 2) {
            scan.cardId[0] = '\0';
            if (scan.depth < 255)
                scan.depth++;
        }
        break;
    case MKP_ATTR_DECK_ID:
        if (scan.depth == 1)
            copyId(scan.deckId, static_cast<const char *>(data));
        else if (scan.depth > 1)
            copyId(scan.cardId, static_cast<const char *>(data));
        break;
    case MKP_EV_OPENED:
        if (scan.depth <= 1)
            scan.depth++;
        else if (data)
            takeCard(static_cast<const char **>(data));
        break;
    case MKP_EV_END:
        if (scan.depth > 0)
            scan.depth--;
        break;
    default:
        break;
    }
}

const char *MKP_storeCard(const char *deckId, const char *cardId, const char *text, size_t length)
{
    ensureStore();
    if (!store.decks || !deckId || !cardId || !text)
        return nullptr;
    RequestList *cards = static_cast<RequestList *>(GUI_listGet(store.decks, deckId));
    if (!cards) {
        char *key = copyOf(deckId, strlen(deckId));
        cards = newCardList();
        if (!key || !cards) {
            free(key);
            GUI_freeRequestList(cards);
            return nullptr;
        }
        GUI_listPut(store.decks, key, cards);
    }
    char *stored = insideCompiledDeck(text) ? const_cast<char *>(text) : copyOf(text, length);
    char *key = copyOf(cardId, strlen(cardId));
    if (!stored || !key) {
        free(key);
        if (stored != text)
            free(stored);
        return nullptr;
    }
    GUI_listPut(cards, key, stored);
    return stored;
}

const char *MKP_findCard(const char *deckId, const char *cardId)
{
    if (!deckId || !cardId)
        return nullptr;
    RequestList *cards = static_cast<RequestList *>(GUI_listGet(store.decks, deckId));
    const char *text = cards ? static_cast<const char *>(GUI_listGet(cards, cardId)) : nullptr;
    if (!text)
        kyru_syslog(LOG_DEBUG, "deck store: no card %s/%s", deckId, cardId);
    return text;
}

int MKP_parseDeck(const char *text)
{
    if (!text)
        return 0;
    MKP_clearTokenBuffer();
    store.scan = DeckScanState{};
    store.scan.documentStart = text;
    const char *cursor = text;
    return MKP_parseElement(&cursor, MKP_REC_DECK_SCAN, nullptr);
}

void MKP_initDeckStoreFrom(const char *deck)
{
    GUI_freeRequestList(store.decks);
    store.decks = nullptr;
    ensureStore();
    store.deckStart = deck;
    store.deckEnd = deck ? deck + strlen(deck) : nullptr;
    // Only the deck built into the program stays as it is; a deck given here may go with its owner.
    MKP_setUnchangingText(deck && deck == store.compiled ? deck : nullptr, store.deckEnd);
    if (!MKP_parseDeck(deck))
        kyru_syslog(LOG_ERR, "deck scan did not end properly\n");
}

void MKP_setCompiledDeck(const char *deck) { store.compiled = deck; }

void MKP_initDeckStore() { MKP_initDeckStoreFrom(store.compiled); }

void MKP_forEachCard(MkpCardVisitor visit, void *context)
{
    if (!store.decks || !visit)
        return;
    RequestListIter *decks = GUI_listIterBegin(store.decks);
    for (; decks && !GUI_listIterAtEnd(decks); GUI_listIterNext(decks)) {
        const char *deckId = static_cast<const char *>(GUI_listIterKey(decks));
        RequestList *cards = static_cast<RequestList *>(GUI_listIterValue(decks));
        RequestListIter *it = GUI_listIterBegin(cards);
        for (; it && !GUI_listIterAtEnd(it); GUI_listIterNext(it))
            visit(deckId, static_cast<const char *>(GUI_listIterKey(it)), static_cast<const char *>(GUI_listIterValue(it)),
                  context);
        GUI_listIterEnd(it);
    }
    GUI_listIterEnd(decks);
}
