/*
 * What the element handlers ask of the soft-key region: the "More" paging of a long soft-key set.
 */
#pragma once

struct SoftkeyPage;

enum { SOFTKEY_MORE_AT = 9, SOFTKEY_MORE_PHRASE = 610 };

/* Inserts the two "More" items (id "More", onpick "MORESK") at positions 9 and 10, moving the rest
 * up by two; called when an eleventh soft key arrives. */
void GUI_addMoreSoftkeys(SoftkeyPage *page);
