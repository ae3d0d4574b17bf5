/*
 * What the element handlers ask of the element types while a card is parsed: the named call
 * timers, the numbered image registry, the built-in spacer icons, the date records and the widths
 * of inline elements that the layout measures.
 */
#pragma once
#include <cstdint>

struct ScreenRegion;

enum {
    WDG_CALL_TIMER_SLOTS = 24,
    WDG_CALL_TIMER_NAME_BYTES = 16,
    WDG_IMAGE_REGISTRY_ENTRIES = 8,
    WDG_BUILTIN_ICONS = 6,
    WDG_DATE_FORM_BYTES = 32,
    WDG_DATE_SHOWN_BYTES = 64,
    WDG_DATE_ID_MASK = 0x3F
};

/* A date or time element of a card. */
struct DateRecord {
    uint8_t id;           /* 6 significant bits */
    uint8_t now;          /* shows the current time */
    int32_t value;        /* seconds since 1970 */
    char form[WDG_DATE_FORM_BYTES];
    char shown[WDG_DATE_SHOWN_BYTES];
    int32_t shownSpan;    /* the minute (the second for a form with seconds) spanText was made for */
    char spanText[WDG_DATE_SHOWN_BYTES]; /* the current time's text made then; empty: none yet */
    ScreenRegion *region; /* the region whose card made it */
};

/* The row of that name, else the last empty row (named, start 0); 0 and no slot for an empty name. */
int WDG_callTimerSlot(const char *name, int *slot);
void WDG_setCallTimerStart(int slot, int32_t time);
/* The entry for "period,text", else the first unused one; 0 when all are taken. */
int WDG_registryEntry(const char *text);
/* The built-in spacer icon of that name ("LTSPACE3" ...): its index 0-5, or -1. */
int WDG_builtinIconByName(const char *name);
/* A new date record joins the date registry. */
void WDG_addDate(DateRecord *record);
/* Removes the date records of a region before its card is rebuilt. */
void WDG_dropDates(ScreenRegion *region);
/* Width of an inline element escape {0x80, code, id, sub}; 0 for codes above 0x88. */
int WDG_inlineWidth(int code, int id, int sub);
