/*
 * The records the screen regions show: the items of a card, the body page with its lines of laid-out
 * display text, the status page the "background" element fills, the five label rows, the soft-key
 * page, the card timer, the home screen's line texts and the push-to-talk actions of the soft keys.
 * One of each exists for the process. The element handlers fill them while a card is parsed, the
 * regions of the engine move through them with the keypad, and the region painters draw what they
 * hold; they sit here, under all three, so that none of them reaches up for them.
 *
 * Everything here is used on the GUI thread only.
 */
#pragma once
#include <cstdint>

#include "gui/base/strutil.h"

typedef uint32_t AppRef; /* an application as its holders keep it (the engine's handle) */
struct AppRecord;
struct ScreenRegion;

/* The five screen regions as the dispatcher sees them: a record with four operations (reset,
 * prepare, paint, handle a key or message) and the flags the engine keeps for each; the element
 * types keep the inline elements of each paint pass in it. */
struct ScreenRegionOps {
    void (*reset)(ScreenRegion *region);
    void (*prepare)(ScreenRegion *region);
    void (*paint)(ScreenRegion *region);
    int (*handleKey)(ScreenRegion *region, int value, uintptr_t word); /* 1 when taken */
};

enum { REGION_STATUS = 0, REGION_SOFTKEYS = 1, REGION_LABELS = 2, REGION_BODY = 3, REGION_PROMPT = 4, REGION_COUNT = 5 };

struct ScreenRegion {
    void *instances;         /* element instances of this paint pass */
    void *previousInstances; /* and of the previous one */
    uint8_t fresh;           /* set by reset, cleared by prepare */
    uint8_t changed;         /* repaint after prepare */
    uint8_t number;          /* 15 + region number */
    uint8_t dirty;           /* paint at the next repaint */
    void *data;
    const ScreenRegionOps *ops;
    AppRecord *owner;
};


enum {
    CARD_MAX_ITEMS = 100,
    CARD_LINE_BYTES = 108,    /* one display line: text with inline escapes and its NUL */
    CARD_WINDOW_LINES = 300,  /* the line buffer a "window" lays out into */
    CARD_STATUS_LINES = 24,   /* the status page's own line buffer */
    CARD_LINES_PER_PAGE = 7,
    CARD_NO_LINE_ITEM = 255,  /* first line-item line and index when the card has none */
    SOFTKEY_MAX_ITEMS = 20,
    LABEL_ROWS = 5,
    KEY_BINDING_SLOTS = 28,
    CARD_LABEL_LIMIT = 320    /* an item's label stays below this many characters */
};

/* CardItem flags: the letters of the "flags" attribute. */
enum : uint32_t {
    ITEM_FLAG_SELECT = 0x1,          /* "s", "a": kept key binding; label row; no press marking */
    ITEM_FLAG_N = 0x2,               /* "n"; soft keys: shown pressed */
    ITEM_FLAG_D = 0x4,               /* "D"; soft keys: the right button opened the menu */
    ITEM_FLAG_DASH = 0x8,            /* "-" on items that are not menu or line items */
    ITEM_FLAG_STAR = 0x10,           /* "*": hidden input */
    ITEM_FLAG_CURSOR_START = 0x20,   /* "c" */
    ITEM_FLAG_DOT = 0x40,            /* "." */
    ITEM_FLAG_TALL = 0x200,          /* "t" */
    ITEM_FLAG_NO_BLINK = 0x400,      /* "e" */
    ITEM_FLAG_HEX = 0x800,           /* "h" */
    ITEM_FLAG_FIXED = 0x1000,        /* "u", "x": not editable, unnumbered */
    ITEM_FLAG_P = 0x2000,            /* "p" */
    ITEM_FLAG_COMPLETE = 0x8000,     /* "#" */
    ITEM_FLAG_MENU_DASH = 0x200000,  /* "-" on menu and line items: selected but not picked */
    ITEM_FLAGS_DEFAULT = 0x3         /* an empty "flags" attribute */
};

/* CardPage flags. */
enum : uint32_t {
    PAGE_FLAG_FRAME = 0x20000,       /* the window holds a "frame": always restore the selection */
    PAGE_FLAG_NO_HIGHLIGHT = 0x80000,
    PAGE_FLAG_NO_DELIMIT = 0x100000
};

/* Line-menu modes of a window ("linemenu"). */
enum { LINEMENU_NONE = 0, LINEMENU_ICON = 1, LINEMENU_WIDE = 2, LINEMENU_FULL = 3 };

/* One item of a card: a menu entry, input field, soft key, label or key binding. Owned by the page
 * that holds it and freed with GUI_freeItem. */
struct CardItem {
    DynString id;        /* "id": key or soft-key name; an input's placeholder */
    DynString label;     /* display text with its inline escapes */
    DynString name;      /* "name" and "value" go with every action of the item */
    DynString value;
    DynString onpick;    /* posted when the item is picked */
    uint32_t flags;
    uint16_t firstLine;  /* the item's lines in the card's line buffer */
    uint16_t lastLine;
    uint8_t maxLength;   /* "maxlen" */
    DynString onhilite;  /* posted when the item becomes selected */
    DynString onnavup;   /* posted for up and down pressed on it */
    DynString onnavdown;
    AppRef owner;        /* current when the item was parsed; its actions are posted for it */
};

typedef char CardLine[CARD_LINE_BYTES];

/* The card body (data of the body region). */
struct CardPage {
    uint8_t count;
    CardItem *items[CARD_MAX_ITEMS];
    uint8_t selected;          /* 1-based, 0 when none */
    uint8_t selectedIndex;     /* selected - 1 */
    uint8_t menuPosition;      /* first item of the scrolling part in the line-menu modes */
    uint8_t contactRow;        /* 1-based row of the selected contact in a contact list window */
    uint8_t savedSelection;
    int16_t savedTopLine;
    uint32_t cardHash;
    uint32_t flags;            /* PAGE_FLAG_... */
    uint8_t firstLineItemLine; /* CARD_NO_LINE_ITEM when none */
    uint8_t firstLineItemIndex;
    uint8_t lineMenuMode;      /* LINEMENU_... */
    DynString title;
    DynString prompt;
    DynString backgroundName;
    DynString windowOnhilite;
    uint16_t topLine;
    uint16_t lineCount;
    uint16_t lineCapacity;
    CardLine *lines;           /* owned by the page (the status page's are its own array) */
    uint8_t digitCountdown;    /* tenths left for a second digit of a number selection */
    uint16_t tallMark;         /* the line after which a tall input frame is drawn; 0 when none */
};

/* Data of the status region: the page the "background" element fills, with its own 24 lines. */
struct StatusPage {
    CardPage page;             /* page.lines points at lineStore, capacity CARD_STATUS_LINES */
    CardLine lineStore[CARD_STATUS_LINES];
};

/* Data of the label region: five small framed labels at the top right. */
struct LabelPage {
    uint8_t firstRow;
    CardItem *items[LABEL_ROWS];
};

/* Data of the soft-key region. */
struct SoftkeyPage {
    uint8_t menuState;         /* 0 closed; 1-9 highlighted entry of the first page; 10+ second */
    uint8_t count;
    CardItem *items[SOFTKEY_MAX_ITEMS];
};

/* One key binding of the current card; slot = index of the key's name in the key-name table. */
struct KeyBinding {
    DynString name;            /* the item's id */
    DynString action;          /* the item's onpick */
    uint16_t flags;            /* low half of the item's flags; bit 0 keeps it across cards */
    AppRef owner;
};

struct CardTimer {
    uint16_t secondsLeft;
    DynString action;
    AppRef owner;
};

/* What the home application shows on the prompt line and how its line highlight looks. The home
 * application sets these (it pushes them down whenever it rebuilds its status bar); the painters
 * only read them, and a card's reset leaves them alone. */
enum { HOME_LINE_TEXT_SIZE = 64 };
enum { HOME_LINE_FLAG_FIRST = 0x1, HOME_LINE_FLAG_SECOND = 0x2 };
struct HomeLineRecord {
    char text[HOME_LINE_TEXT_SIZE];    /* the home line text; empty when it is blanked */
    char altText[HOME_LINE_TEXT_SIZE]; /* the alternative line record's text */
    uint8_t altInUse;                  /* the alternative line record replaces the home line */
    uint8_t lineFlags;                 /* HOME_LINE_FLAG_...: both set, the lines view takes the phone highlight */
};

/* Soft-key display states in the item flags. */
enum : uint32_t { SOFTKEY_PRESSED = 0x2, SOFTKEY_MENU_OPENER = 0x4, SOFTKEY_OPENER_PRESSED = 0x8 };

/* The push-to-talk actions of the current card: found among the soft keys by the soft-key painter or
 * set by the XML services; used by key 49. */
struct SoftkeyTalk {
    DynString press;
    DynString release;
    AppRef owner;
};

/* The records, one of each for the process. */
CardPage *GUI_bodyPage();
StatusPage *GUI_statusPage();
LabelPage *GUI_labelPage();
SoftkeyPage *GUI_softkeyPage();
CardTimer *GUI_cardTimer();

const HomeLineRecord *GUI_homeLineRecord();
void GUI_setHomeLineText(const char *text);
/* Null puts the alternative line record out of use. */
void GUI_setHomeAltLineText(const char *text);
void GUI_setHomeLineFlags(int flags);
SoftkeyTalk *GUI_softkeyTalk();
/* The first line-item line of the card body, 255 when none. */
int GUI_firstLineItemLine();

void GUI_freeItem(CardItem *item);                /* the eight strings and the item; null is fine */
CardItem *GUI_copyItem(const CardItem *item);     /* a field-by-field copy; null when memory runs out */
