/*
 * The deck store: where each card of the compiled deck (and of decks fetched later) is, keyed by
 * deck id and card id. The store never interprets a card; the card-text loader parses what it
 * finds here with the request's parameters.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "gui/base/reqlist.h"

enum { MKP_DECK_ID_MAX = 31, MKP_CARD_TEXT_MAX = 65535, MKP_CARD_TAG_MAX = 104 };

/* The compiled deck, the document of all decks built into the program (NUL-terminated): the decks
 * are the applications' cards above the markup, so the engine gives it at its start (null: none). */
void MKP_setCompiledDeck(const char *deck);
/* Creates the empty store and scans the compiled deck into it (engine start). */
void MKP_initDeckStore();
/* Scans a deck document: 1 when its root element was closed properly, 0 for a null text or a
 * failed scan (cards stored until then stay). */
int MKP_parseDeck(const char *text);
/* Handler 0 of the handler table: records where each card is while a deck is scanned. */
void MKP_onDeckElement(int16_t event, void *data);
/* Stores a card text under its ids: texts inside the compiled deck by pointer, others as a copy.
 * A card of the same id in that deck is replaced. Returns the stored text. */
const char *MKP_storeCard(const char *deckId, const char *cardId, const char *text, size_t length);
/* The card's text, or null for an unknown deck or card. A text of the compiled deck is not
 * terminated at its end: the parser stops at the card's end tag. */
const char *MKP_findCard(const char *deckId, const char *cardId);

int MKP_deckKeyEqual(const void *wanted, const void *key);
void MKP_freeDeckKey(void *key);
void MKP_freeCardText(void *text);

/* For tests: the store emptied, with `deck` taken as the compiled deck (its cards stored by
 * pointer) and scanned. */
void MKP_initDeckStoreFrom(const char *deck);
/* Walks every stored card: deck id, card id, text. */
typedef void (*MkpCardVisitor)(const char *deckId, const char *cardId, const char *text, void *context);
void MKP_forEachCard(MkpCardVisitor visit, void *context);
