/*
 * Calls of the engine spine into the card page and element instances, whose modules declare them
 * once they land (engine_seam.cpp stands in until then). The prompt stack has its own header.
 */
#pragma once
#include <cstdint>

#include "gui/engine/prompt_stack.h"

/* Element instances. */
int WDG_onMessage(void *userData, int code, uintptr_t word);
void WDG_stopTickIfIdle();
/* Card body: forget the saved selection and saved text. */
void GUI_bodyForgetPosition();
/* A new 256-byte percent-encoded text (null when memory runs out). */
char *STR_urlEncode(const char *text);
