/*
 * The menu-position stack the settings screens and the call-log screens share: the line chosen on
 * each screen left behind, so that going back selects it again. Positions are one byte (1-based
 * lines); at most MENU_POS_DEPTH are held. The settings application owns the stack (it allocates it
 * when it registers); until then the first use allocates it.
 */
#pragma once
#include <cstdint>

enum { MENU_POS_DEPTH = 32 };

struct MenuPosStack {
    uint8_t positions[MENU_POS_DEPTH];
    int top; /* positions held */
};

/* Allocates the shared stack (once) and empties it; the settings registration calls it. */
void SET_allocMenuPosStack();
void SET_menuStackPush(MenuPosStack *stack);
void SET_menuStackPop(MenuPosStack *stack);
void SET_menuStackReset();
/* Push and pop on the shared stack. */
void SET_pushMenuPos();
void SET_popMenuPos();
/* The line selected on the card shown: 0 when no card is shown. */
int SET_currentMenuPos();
/* Asks the card body to select line n (n >= 1, a card shown). */
void SET_requestMenuPos(int n);
/* Posts a request text for the current application. */
void SET_request(const char *text);
/* The shared stack (null before the first use); tests look into it. */
MenuPosStack *SET_menuPosStack();
/* Frees the shared stack (tests). */
void SET_resetMenuPosForTest();
