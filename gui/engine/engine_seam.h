/*
 * Calls of the engine spine into the prompt stack, whose module declares them once it lands
 * (engine_seam.cpp stands in until then), and the headers of the screen regions and element
 * instances it calls.
 */
#pragma once
#include <cstdint>

#include "gui/engine/regions.h"
#include "gui/markup/element_types.h"

/* Prompt stack. */
void GUI_resetPromptStack();
void GUI_putPromptMessage(int kind, int promptId, uint32_t idMask, int timeout, int flag, const char *text);
void GUI_putPromptKind0(const char *text);
void GUI_putPromptKind1(const char *text);
void GUI_putPromptKind4(int promptId, const char *text);
void GUI_putPromptKind5(int promptId, int timeout, const char *text);
