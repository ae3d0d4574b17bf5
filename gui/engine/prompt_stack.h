/*
 * The prompt stack: the messages waiting for the prompt line, ordered by kind (priority). The top
 * one is shown. A new prompt replaces the prompts of its kind and family; a timed prompt leaves
 * when its time runs out at the top. GUI thread only.
 */
#pragma once
#include <cstdint>

#include "gui/render/painters.h"
#include "kyru/guimsg.h"

#define GUI_PROMPT_STACK_SIZE 20
#define GUI_PROMPT_REGION 4 /* the screen region of the prompt line */

/* The kinds (priorities) of the prompts the handset pushes itself; other processes use others. */
enum PromptKind {
    GUI_PROMPT_KIND_GENERAL = 0,  /* cleared by the dynamic cards */
    GUI_PROMPT_KIND_SERVICE = 1,
    GUI_PROMPT_KIND_WLAN = 2,     /* the WLAN state; a card's own prompt stays above it */
    GUI_PROMPT_KIND_PAGE = 4,     /* a page's prompt, removed as every card starts */
    GUI_PROMPT_KIND_STATUS = 5,   /* the platform's status prompts and the phrase prompts */
    GUI_PROMPT_KIND_RINGER = 7,   /* "Ringer Off!" */
};
/* Id masks: a prompt replaces those of its family (the high half of the id) or of its exact id. */
constexpr uint32_t GUI_PROMPT_MASK_FAMILY = 0xFFFF0000u;
constexpr uint32_t GUI_PROMPT_MASK_EXACT = 0xFFFFFFFFu;
/* The family of the handset's own short prompts and the id they share. */
constexpr int GUI_PROMPT_FAMILY_SHORT = 0x60000;
constexpr int GUI_PROMPT_ID_SHORT = 0x60001;
/* How long a short prompt stays, in seconds, and the flag byte of the warning icon. */
constexpr int GUI_PROMPT_SHORT_SECONDS = 3;
constexpr int GUI_PROMPT_ICON_WARNING = 9;
/* SendStatusPromptMsgToGui's `exact`: the receiver replaces by the exact id. */
constexpr int GUI_PROMPT_BY_EXACT_ID = 1;

/* The icons a prompt's flag byte names are the prompt-line painter's (GUI_promptIcons). */

void GUI_resetPromptStack();
/* Pushes a prompt: at most 96 bytes of text (null: none), its phrase references resolved. A
 * prompt without text only removes the prompts it would replace. */
void GUI_putPromptMessage(int kind, int promptId, uint32_t idMask, int timeout, int flag, const char *text);
void GUI_putPromptKind0(const char *text);
void GUI_putPromptKind1(const char *text);
void GUI_putPromptKind4(int promptId, const char *text);
void GUI_putPromptKind5(int promptId, int timeout, const char *text);
void GUI_putServicePrompt(const char *text);
void GUI_clearServicePrompt();

/* The top prompt, or null when the stack is empty. Its text is bounded (96 bytes, perhaps without
 * a NUL); GUI_topPromptText gives it terminated. */
const StatusPromptMsg *GUI_topPrompt();
/* The top prompt's text, terminated; "" when the stack is empty. Valid until the next change. */
const char *GUI_topPromptText();
/* One second passed: the top prompt's time-out runs down, and the prompt leaves at 0. */
void GUI_tickPromptStack();
/* Number of prompts on the stack. */
int GUI_promptCount();
/* The prompt at stack position pos (0 the bottom), or null. */
const StatusPromptMsg *GUI_promptAt(int pos);

/* The dictionary's phrases that the engine shows as prompts. */
enum { PHRASE_KEY_NOT_ACTIVE = 350 /* "That key is not active here" */, PHRASE_URL_NOT_CONFIGURED = 5871 };

/* A phrase of the dictionary as a short prompt: on the GUI thread, and from any thread through the
 * GUI queue. */
void GUI_putPhrasePrompt(int phrase);
void GUI_sendPhrasePrompt(int phrase);
