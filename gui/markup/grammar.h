/*
 * The compiled grammar of the markup: a read-only byte table of 76 element records, the name lists
 * they point to and the lists' offsets, and the table of element handlers the records select.
 *
 * Table layout (offsets from its first byte):
 *   0 ... 227          76 records of 3 bytes: handler, name count, list index (255: no list)
 *   228 ...            the name lists back to back; an entry is kind, id, NUL-terminated name
 *   last 2 * lists     the lists' offsets from byte 228, big-endian 16-bit
 */
#pragma once
#include <cstddef>
#include <cstdint>

enum {
    MKP_GRAMMAR_RECORDS = 76,
    MKP_GRAMMAR_RECORD_BYTES = 3,
    MKP_GRAMMAR_LISTS_START = MKP_GRAMMAR_RECORDS * MKP_GRAMMAR_RECORD_BYTES,
    MKP_NO_LIST = 255,
    MKP_RECORD_UNKNOWN = 75,       /* the record of any name the context does not list */
    MKP_FIRST_ATTRIBUTE_ID = 76    /* ids of this value and above are attribute codes */
};

/* Kinds of a name-list entry. */
enum : uint8_t { MKP_ENTRY_CHILD = 2, MKP_ENTRY_ATTRIBUTE = 3, MKP_ENTRY_TEXT = 4 };

/* Records of the user-interface language (the phone-service objects are records 26-74). */
enum {
    MKP_REC_DECK_SCAN = 0,
    MKP_REC_BTXML = 1,
    MKP_REC_CARD_ROOT = 2,  /* root of card texts and service pages */
    MKP_REC_CARD = 3,
    MKP_REC_STATUS = 4,
    MKP_REC_TIMER = 5,
    MKP_REC_CALLTIMER = 6,
    MKP_REC_SLIDER = 7,
    MKP_REC_TOPBAR = 8,
    MKP_REC_IMAGE = 9,
    MKP_REC_ICON = 10,
    MKP_REC_FRAME = 11,
    MKP_REC_WRJ = 12,
    MKP_REC_TITLE = 13,
    MKP_REC_PROMPT = 14,
    MKP_REC_BR = 15,
    MKP_REC_RJ = 16,
    MKP_REC_TALL = 17,
    MKP_REC_ITEM = 18,
    MKP_REC_WINDOW = 19,
    MKP_REC_BACKGROUND = 20,
    MKP_REC_KEYBINDINGS = 21,
    MKP_REC_UPDATE = 22,
    MKP_REC_FONT = 23,
    MKP_REC_DATE = 24,
    MKP_REC_SET = 25
};

/* Attribute codes of the user-interface language, by element: the event an element's handler gets
 * with the value of that attribute. */
enum : uint8_t {
    MKP_ATTR_DECK_ID = 255, MKP_ATTR_ROOT_ID = 255,
    MKP_ATTR_CARD_ID = 255, MKP_ATTR_CARD_HREF = 254, MKP_ATTR_CARD_INSICON = 253,
    MKP_ATTR_CARD_INSTRUCTION = 252,
    MKP_ATTR_TIMER_VALUE = 255, MKP_ATTR_TIMER_HREF = 254,
    MKP_ATTR_CALLTIMER_VALUE = 255, MKP_ATTR_CALLTIMER_CALLID = 254,
    MKP_ATTR_SLIDER_ID = 255, MKP_ATTR_SLIDER_VALUE = 254, MKP_ATTR_SLIDER_MAX = 253,
    MKP_ATTR_TOPBAR_NAME = 255, MKP_ATTR_TOPBAR_TIME = 254,
    MKP_ATTR_IMAGE_WIDTH = 255, MKP_ATTR_IMAGE_HEIGHT = 254, MKP_ATTR_IMAGE_ALIGN = 253,
    MKP_ATTR_IMAGE_HREF = 252,
    MKP_ATTR_ICON_ID = 255, MKP_ATTR_ICON_NFRAME = 254, MKP_ATTR_ICON_DELAY = 253,
    MKP_ATTR_ITEM_TYPE = 255, MKP_ATTR_ITEM_NAME = 254, MKP_ATTR_ITEM_VALUE = 253, MKP_ATTR_ITEM_FLAGS = 252,
    MKP_ATTR_ITEM_ONPICK = 251, MKP_ATTR_ITEM_ONHILITE = 250, MKP_ATTR_ITEM_ID = 246,
    MKP_ATTR_ITEM_MAXLEN = 245, MKP_ATTR_ITEM_HIDE = 244, MKP_ATTR_ITEM_ONNAVUP = 242,
    MKP_ATTR_ITEM_ONNAVDOWN = 241,
    MKP_ATTR_WINDOW_WIDTH = 255, MKP_ATTR_WINDOW_SCROLL = 254, MKP_ATTR_WINDOW_HREF = 253,
    MKP_ATTR_WINDOW_ONHILITE = 252, MKP_ATTR_WINDOW_HEIGHT = 251, MKP_ATTR_WINDOW_LINEMENU = 250,
    MKP_ATTR_WINDOW_BACKGND = 246, MKP_ATTR_WINDOW_HIGHLIGHT = 245, MKP_ATTR_WINDOW_DELIMIT = 244,
    MKP_ATTR_WINDOW_HILITE = 243,
    MKP_ATTR_BACKGROUND_HREF = 255,
    MKP_ATTR_FONT_FORE = 255, MKP_ATTR_FONT_BACK = 254, MKP_ATTR_FONT_CODE = 253, MKP_ATTR_FONT_RVSE = 252,
    MKP_ATTR_FONT_BORDER = 251,
    MKP_ATTR_DATE_FORM = 255, MKP_ATTR_DATE_VALUE = 254,
    MKP_ATTR_SET_NAME = 255, MKP_ATTR_SET_VALUE = 254,
};

/* The handler of an element: event (MKP_EV_... or an attribute code) and its data. */
typedef void (*MarkupHandler)(int16_t event, void *data);
/* ElementHandlerTable, indexed by a record's handler byte; slot 0 the deck recorder, 1-25 the user-interface language,
 * 26-74 the phone-service objects, 75 the unknown element. The phone services sit above the markup
 * and register their handlers (MKP_registerServiceHandlers); until then their objects are ignored. */
const MarkupHandler *MKP_elementHandlers();
enum { MKP_FIRST_SERVICE_RECORD = 26, MKP_SERVICE_RECORDS = 49 };
/* The handlers of records 26-74, in record order (a null one ignores its element). */
void MKP_registerServiceHandlers(const MarkupHandler handlers[MKP_SERVICE_RECORDS]);

const uint8_t *MKP_grammar();
int MKP_grammarSize();
int MKP_grammarListCount();
/* Looks name up in the record's list (exact, first match): the entry, with *id set to the child's
 * record or the attribute code; null when absent or the record has no list. */
const uint8_t *MKP_lookupName(int record, const char *name, uint8_t *id);
/* The same for a name of `length` characters that need not be terminated (a name in the text). */
const uint8_t *MKP_lookupNameLength(int record, const char *name, size_t length, uint8_t *id);
/* The record a child element of that name leads to from `record` (the first entry of the name, as
 * MKP_lookupNameLength finds it, when it is a child entry), or -1. */
int MKP_childRecord(int record, const char *name, size_t length);
/* The same for a name of one to eight bytes given as the word that holds it, its first byte lowest
 * and the bytes after it 0. */
int MKP_childRecordOfWord(int record, uint64_t word);
