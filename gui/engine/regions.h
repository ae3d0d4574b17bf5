/*
 * The five screen regions and what they do with keys: the status and title region with the card
 * timer and the home screen's highlight flash, the soft keys with their menu, the label rows, the
 * card body that moves its selection, picks items and selects them by number, and the prompt line.
 * The records they hold are in card_page.h; the painters that draw them are the render area's.
 *
 * GUI thread only.
 */
#pragma once
#include <cstdint>

#include "gui/engine/card_page.h"
#include "gui/engine/screen_region.h"
#include "gui/base/reqlist.h"
#include "gui/engine/softkeys.h"

/* ---- region operations ---- */
void GUI_statusReset(ScreenRegion *region);
void GUI_statusPrepare(ScreenRegion *region);
int GUI_statusOnKey(ScreenRegion *region, int value, uintptr_t word);
void GUI_softkeyReset(ScreenRegion *region);
int GUI_softkeyOnKey(ScreenRegion *region, int value, uintptr_t word);
void GUI_labelsPaint(ScreenRegion *region);
void GUI_bodyReset(ScreenRegion *region);
void GUI_bodyPrepare(ScreenRegion *region);
int GUI_bodyOnMessage(ScreenRegion *region, int value, uintptr_t word);
void GUI_promptReset(ScreenRegion *region);
void GUI_promptPaint(ScreenRegion *region);

/* ---- card body ---- */

/* Request listener of the card body (navigation, picking, number selection, contact lists). */
int GUI_onCardRequest(RequestList *request);
/* Frees the page's texts, line buffer, the region's element instances and its items. */
void GUI_clearCardPage(ScreenRegion *region);
void GUI_contactRowSelect(CardPage *page);
/* Marks the prompt line dirty. */
void GUI_invalidateCardWindow();
/* Lines by which the top line must grow after a move down so that the item below a tall field shows. */
int GUI_tallItemScroll(const CardPage *page);
/* Forgets the body's saved selection and top line (engine start). */
void GUI_bodyForgetPosition();
/* Lines per page of the body: 7, or the contact page size in a contact list window. */
int GUI_linesPerPage(const CardPage *page);
/* Scrolls the page so that item index is shown. */
void GUI_scrollItemIntoView(CardPage *page, int index);

/* ---- status region ---- */

/* Shows the navigation highlight of a key over the home screen for a moment (no-op elsewhere). */
void GUI_flashHighlight(int key);
/* The sleep of the flash (tests make it instant). */
void GUI_setFlashSleep(void (*sleeper)(int milliseconds));

/* ---- prompt-line region ---- */
struct PromptLinePage {
    uint8_t shown; /* the prompt line was painted since its reset */
};

/* ---- soft keys ---- */

enum { SOFTKEY_MENU_PAGE = 9 };

void GUI_clearTalkActions();

void GUI_saveSoftkeys();
void GUI_restoreSoftkeys();
/* 1 while a saved soft-key set exists. */
int GUI_hasSavedSoftkeys();
/* A callback that GUI_restoreSoftkeys runs once (null clears it). */
void GUI_setSoftkeyRestoreCallback(void (*callback)());
int GUI_isDeleteSoftkey(const char *action);
void GUI_mergeQueryParam(SoftkeyPage *page, int index);
/* Closes the soft-key menu: state 0, soft key 1 loses its menu marks, the menu layer is hidden. */
void GUI_closeSoftkeyMenu();
/* Sets the repeat action (what a held delete key repeats); cut safely at its size. */
void GUI_setRepeatAction(const char *action);
