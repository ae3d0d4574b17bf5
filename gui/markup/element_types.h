/*
 * Inline elements of display text: call timers, images and icons, sliders, card item lines, input
 * fields, image slices and dates. Each kind is an element type with six operations. While a painter
 * paints a region, the text painter registers an instance for every element escape it meets; at the
 * end of the pass every instance draws itself, and between paints the instances get the GUI
 * messages, so that clocks, animations and cursors change without repainting the card.
 *
 * Escape arguments come from display text, and display text may hold bytes that outside sources put
 * there (caller names, network names, service pages), so every argument is checked where it indexes
 * something: an escape that names an item, registry entry, icon or timer that does not exist makes
 * no instance and measures 0.
 *
 * Also the date and time formatting of date elements and the date helpers of the cookie jar.
 * GUI thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "gui/markup/element_registries.h"

struct CardItem;
struct CardPage;
struct LayerSurface;
struct ScreenRegion;

enum {
    ELEMENT_NONE = 0,
    ELEMENT_CALL_TIMER = 1,
    ELEMENT_IMAGE = 2,
    ELEMENT_SLIDER = 3,
    ELEMENT_MENU_ITEM = 4,
    ELEMENT_INPUT = 5,
    ELEMENT_HYPER = 6,
    ELEMENT_IMAGE_SLICE = 7,
    ELEMENT_DATE = 8,
    ELEMENT_TYPE_COUNT = 9,
    ELEMENT_ESCAPE_BASE = 0x80 /* escape code = 0x80 + type */
};

/* Image escape subs (second argument of 0x82). */
enum {
    IMAGE_SUB_REGISTRY = 1, /* id = 0x80 + registry entry */
    IMAGE_SUB_BUILTIN = 2,  /* id = 0x80 + built-in icon */
    IMAGE_SUB_CACHED = 8    /* and above: cached image, frames = sub / 8, delay = sub % 8 tenths */
};

enum {
    CALL_TIMER_ROWS = WDG_CALL_TIMER_SLOTS,
    CALL_TIMER_NAME_BYTES = WDG_CALL_TIMER_NAME_BYTES,
    IMAGE_REGISTRY_ENTRIES = WDG_IMAGE_REGISTRY_ENTRIES,
    IMAGE_REGISTRY_TEXT_BYTES = 43,
    BUILTIN_ICON_COUNT = WDG_BUILTIN_ICONS,
    DATE_TEXT_BYTES = WDG_DATE_SHOWN_BYTES,
    PUBLISH_TEXT_BYTES = 512
};

/* An inline element placed in a region by the text painter. Lives in the engine's record pool,
 * whose records are seven words, 28 bytes on the handset: pointers first, then the narrow fields,
 * so that it fits there with 32-bit alignment too. */
struct ElementInstance {
    ElementInstance *next;
    LayerSurface *layer;     /* the layer it draws into */
    void *state;             /* type-specific */
    ScreenRegion *region;    /* whose card made it */
    int16_t textRow, backRow;/* colour-table rows */
    uint8_t x, y;            /* relative to the layer */
    uint8_t id, sub;         /* the escape's two arguments, masked */
    uint8_t type;
};

struct ElementTypeOps {
    void (*create)(ElementInstance *instance);
    void (*prepare)(ElementInstance *instance);
    void (*draw)(ElementInstance *instance);
    int (*handleEvent)(ElementInstance *instance, int code, uintptr_t word); /* 1: compose again */
    void (*destroy)(ElementInstance *instance);
    int (*width)(int id, int sub);
};
extern const ElementTypeOps ElementTypeTable[ELEMENT_TYPE_COUNT];

/* Named call timers. */
struct CallTimerRow {
    char name[CALL_TIMER_NAME_BYTES];
    int32_t start; /* seconds */
};
/* The call-timer table (CALL_TIMER_ROWS rows), for reading. */
const CallTimerRow *WDG_callTimers();

/* Blinking texts named "BT=period,text" by icons. */
struct ImageRegistryEntry {
    int32_t period; /* tenths of a second */
    uint8_t uses;
    char text[IMAGE_REGISTRY_TEXT_BYTES];
};
/* The image registry (IMAGE_REGISTRY_ENTRIES entries), for reading. */
const ImageRegistryEntry *WDG_imageRegistry();

/* The built-in spacer icons, indexed by position (the "icon" element writes the index). */
struct BuiltinIcon {
    uint8_t code;
    char name[11];
    uint8_t frames;
    uint8_t delay;
    uint8_t width;
    uint8_t rows;
    const uint32_t *bitmap; /* one big-endian word a row */
};
extern const BuiltinIcon BuiltinIcons[BUILTIN_ICON_COUNT + 1]; /* a row of width 0 ends it */

/* ---- paint passes ---- */

/* Called by the text painter for each element escape, only during a paint pass. */
void WDG_registerInstance(LayerSurface *layer, int textRow, int backRow, int x, int y, int code, int id, int sub);
void WDG_beginPaint(ScreenRegion *region);
void WDG_endPaint(ScreenRegion *region);
/* Destroys every instance of the region (both lists) and turns the tenth tick off when idle. */
void WDG_freeInstances(ScreenRegion *region);
/* Message listener: every message to every current instance of regions 4 down to 0; never consumes. */
int WDG_onMessage(void *userData, int code, uintptr_t word);
int WDG_needsTick(int type, int id, int sub);
/* Turns the tenth tick off when no instance needs it and no other user holds it. */
void WDG_stopTickIfIdle();
/* Width of an element escape; 0 for codes above 0x88 and for arguments that name nothing. */
int WDG_inlineWidth(int code, int id, int sub);
/* The card page whose items the instances of a region stand for. */
CardPage *WDG_pageOfRegion(const ScreenRegion *region);
/* The item an item or input escape names, or null when the page has no such item. */
CardItem *WDG_itemOfInstance(const ElementInstance *instance);
/* Instances of a region's current pass (tests and the body painter). */
ElementInstance *WDG_currentInstances(const ScreenRegion *region);

/* ---- dates (the handlers make the records: WDG_addDate, WDG_dropDates in element_registries.h) ---- */

/* The record a date instance shows: the newest of its id made by its region's card. */
DateRecord *WDG_findDate(const ElementInstance *instance);

/* ---- call timers, registry, built-in icons (the handlers' calls are in element_registries.h) ---- */

/* The first built-in icon of that code, or BUILTIN_ICON_COUNT. */
int WDG_builtinIconIndex(int code);

/* ---- publishing ---- */

enum { PUBLISH_LABELS = 0, PUBLISH_INPUTS = 1, PUBLISH_LINES = 2 };
/* The selection (GUI block byte 1168) when it changed, and the item texts (field 656). */
void WDG_publishItems(const CardPage *page, int mode);
/* The selection alone, when it changed since it was last written. */
void WDG_publishSelection(const CardPage *page);
/* Forgets what was published, so that the next publish writes (tests, engine reset). */
void WDG_resetPublished();

/* ---- date and time texts ---- */

/* Formats tm (years from 1900, months from 1) by the letters of form into buffer (size bytes,
 * always terminated). */
void STR_formatDateTime(const char *form, char *buffer, size_t size, const struct tm *tm);
/* The value (seconds since 1970, or 0 for now) in local time by form. */
void WDG_formatDate(int32_t value, const char *form, char *buffer, size_t size);
/* "Err" -1, "Jan" 0 ... "Dec" 11 (first three characters, any case); no match 0. */
int STR_monthIndex(const char *text);
/* Seconds since 1970 of a broken-down time (years from 1900, months 0-11); -1 before 1970. */
long STR_tmToEpoch(const struct tm *tm);
/* The call-timer text of elapsed seconds: " mm:ss" under an hour, else " hh:mm". */
void WDG_callTimerText(long elapsed, char *buffer, size_t size);

/* Puts the module back to its start state (tests). */
void WDG_resetForTest();
