/*
 * The element handlers of the user-interface language (slots 1-25 of the handler table) and the
 * layout they share. While a card is parsed they turn its elements into the content of the screen
 * regions: lines of display text laid out to the line width, the items of the card body, soft keys,
 * key bindings, label rows, the title and prompt, the card timer and the inline elements. Text is
 * laid out once here so that painting only copies lines. GUI thread only, inside a parse.
 */
#pragma once
#include <cstdint>

struct CardItem;

enum {
    MKP_PENDING_BYTES = 320,
    MKP_HREF_BYTES = 320,
    MKP_SET_NAME_MAX = 63,
    MKP_SET_VALUE_MAX = 319,
    MKP_TITLE_MAX = 63,
    MKP_BACKGROUND_NAME_MAX = 74,
    MKP_IMAGE_MAX_HEIGHT = 500,
    MKP_ROW_PIXELS = 20
};

/* Where items go while a container element is open. */
enum { MKP_CONTAINER_NONE = 0, MKP_CONTAINER_UPDATE = 1, MKP_CONTAINER_WINDOW = 2, MKP_CONTAINER_KEYBINDINGS = 3 };

/* Item types of the "type" attribute. */
enum { MKP_ITEM_NONE = 0, MKP_ITEM_MENU = 1, MKP_ITEM_INPUT = 2, MKP_ITEM_HYPER = 3, MKP_ITEM_KEY = 4 };

void MKP_onCard(int16_t event, void *data);
void MKP_onTimer(int16_t event, void *data);
void MKP_onCallTimer(int16_t event, void *data);
void MKP_onSlider(int16_t event, void *data);
void MKP_onImage(int16_t event, void *data);
void MKP_onIcon(int16_t event, void *data);
void MKP_onFrame(int16_t event, void *data);
void MKP_onWrj(int16_t event, void *data);
void MKP_onTitle(int16_t event, void *data);
void MKP_onPrompt(int16_t event, void *data);
void MKP_onBr(int16_t event, void *data);
void MKP_onRj(int16_t event, void *data);
void MKP_onTall(int16_t event, void *data);
void MKP_onItem(int16_t event, void *data);
void MKP_onWindow(int16_t event, void *data);
void MKP_onBackground(int16_t event, void *data);
void MKP_onKeybindings(int16_t event, void *data);
void MKP_onUpdate(int16_t event, void *data);
void MKP_onFont(int16_t event, void *data);
void MKP_onDateTime(int16_t event, void *data);
void MKP_onSet(int16_t event, void *data);
void MKP_ignoreElement(int16_t event, void *data);
void MKP_onUnknownElement(int16_t event, void *data);

/* Lays text out into the lines of the card being built, from its current line; with wrap, a word
 * that does not fit moves to the next line. */
void MKP_layoutText(const char *text, int wrap);
/* Inserts an LF and two blanks at position of a label of at most size - 1 characters; 0 when they
 * do not fit. */
int STR_insertLineBreak(char *label, int size, int position);
/* The elapsed seconds of a "calltimer" value: digits with ':' between fields, each field before a
 * ':' counting 60 times the next ("2:05" is 125). */
int32_t MKP_elapsedSeconds(const char *text);
/* Fills a key binding from a "keybindings" item: owner, the low 16 bits of the flags, the id as
 * name and the onpick as action. */
struct KeyBinding;
void MKP_copyItemAttributes(KeyBinding *binding, const CardItem *item);

/* The background colour (RGB565) of the last "font" "back", for the inline elements. */
uint16_t MKP_currentBackColour();

/* What the layout measures with: the font driver and the element types unless a test puts a
 * fixed-width stand-in; null puts them back. */
struct MkpTextMetrics {
    int (*charAdvance)(unsigned character);
    int (*inlineWidth)(int code, int id, int sub);
};
void MKP_setTextMetrics(const MkpTextMetrics *metrics);
/* The width in pixels of the first `bytes` bytes of display text, measured as the layout does. */
int MKP_textWidth(const char *text, int bytes);
