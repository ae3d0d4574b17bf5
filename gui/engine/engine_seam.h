/*
 * Calls of the engine spine into the card page, element instances and the prompt stack, whose
 * modules declare them once they land (engine_seam.cpp stands in until then).
 */
#pragma once
#include <cstdint>

/* Prompt stack. */
void GUI_resetPromptStack();
void GUI_putPromptMessage(int kind, int promptId, uint32_t idMask, int timeout, int flag, const char *text);
void GUI_putPromptKind0(const char *text);
void GUI_putPromptKind1(const char *text);
void GUI_putPromptKind5(int promptId, int timeout, const char *text);
/* One second of the top prompt's time-out (the prompt goes when it runs out). */
void GUI_promptSecondTick();
/* Soft keys: the soft keys of the XML services, saved across a keypad lock. */
void GUI_saveSoftkeys();
/* Element instances. */
int WDG_onMessage(void *userData, int code, uintptr_t word);
void WDG_stopTickIfIdle();
/* Card body: forget the saved selection and saved text. */
void GUI_bodyForgetPosition();
/* A new 256-byte percent-encoded text (null when memory runs out). */
char *STR_urlEncode(const char *text);
