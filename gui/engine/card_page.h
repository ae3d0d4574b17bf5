/*
 * The card on screen as the engine keeps it: the records the handlers fill and the painters draw
 * (region_records.h), the 28 key bindings of the current card, and the screen regions as the
 * handlers touch them while a card is parsed. The regions move through the records with the keypad.
 *
 * Everything here is used on the GUI thread only.
 */
#pragma once
#include <cstdint>

#include "gui/base/strutil.h"
#include "gui/render/region_records.h"

struct AppRecord;
struct ScreenRegion;

KeyBinding **GUI_keyBindings(); /* KEY_BINDING_SLOTS pointers, null when empty */

/* Region n (REGION_STATUS ... REGION_PROMPT) as the handlers touch it while a card is parsed. */
ScreenRegion *GUI_region(int n);
void GUI_resetRegion(int n);                      /* its reset operation */
void GUI_markRegionChanged(int n);                /* repaint after prepare */
void GUI_setRegionOwner(int n, AppRecord *owner);
