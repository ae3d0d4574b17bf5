/*
 * The region painters: the paint operations of the screen regions, which draw the current card
 * into the layers from the pages the element handlers filled, over the handset's pictures, and
 * publish what the screen shows (title, prompt line, soft keys) in the GUI block.
 *
 * GUI thread only.
 */
#pragma once
#include <cstdint>

#include "gui/render/region_records.h"
#include "kyru/guimsg.h"

struct ScreenRegion;

/* What the region painters are given by the layers above them: the service audio streams, the
 * settings list's page, the contact list windows, the custom background, and whom to tell when a
 * push-to-talk key is bound (the status icons follow it). The painters sit below the applications
 * and the runtime, so start-up hands these down (GUI_givePaintSources); the home screen's line
 * texts are pushed into the home-line record instead (region_records.h). */
struct PaintSources {
    /* The open service RTP streams: 0x1 unicast receive, 0x2 unicast transmit, 0x4 multicast
     * receive, 0x8 multicast transmit. */
    uint8_t (*serviceStreams)();
    /* The settings list's page for the arrows: -1 not a paged settings list, 0 first page, 1 last,
     * 2 in between. */
    int (*listPagePosition)();
    /* In a contact list window: the screen code of the list (18 the speed-dial list), and whether
     * contacts lie above and below the shown page. */
    int (*contactListScreen)();
    int (*contactListMore)(int *above, int *below);
    /* 1 when a custom background is configured and both of its files exist. */
    int (*hasCustomBackground)();
    /* The push-to-talk binding of the soft keys changed. */
    void (*talkBindingChanged)();
};
/* Until sources are given (and for a field left null) the painters see no stream, no paged list, no
 * contact list window and no custom background, and tell no one. */
void DRAW_setPaintSources(const PaintSources &sources);

/* What the painters are given by the engine above them (it registers these at its start): the paint
 * pass of the inline elements, the prompt line's redraw mark, the top of the prompt stack, the
 * application now in front, the held delete key, and how far a tall input field pushes the body's
 * top line. A field left null is skipped: no pass, no mark, no prompt, no application, no repeat,
 * no scroll. */
struct RegionPaintHooks {
    void (*beginPaint)(ScreenRegion *region);
    void (*endPaint)(ScreenRegion *region);
    void (*markPromptDirty)();
    const StatusPromptMsg *(*topPrompt)();
    const char *(*topPromptText)();
    AppRef (*currentApp)();
    int (*deleteRepeating)();
    int (*isDeleteSoftkey)(const char *action);
    int (*tallItemScroll)(const CardPage *page);
};
void DRAW_setRegionPaintHooks(const RegionPaintHooks &hooks);

/* The prompt-line icons by the flag byte of a prompt (icon codes 1 to 9). */
struct PromptIcon {
    uint8_t frames;
    uint8_t delay;
    char picture[30];
};
#define GUI_PROMPT_ICONS 9
extern const PromptIcon GUI_promptIcons[GUI_PROMPT_ICONS];
/* Row of GUI_promptIcons for an icon code, or -1. */
int GUI_promptIconIndex(int code);

/* Region 0: status line, title band and body background, and the status page's lines (layer 1). */
void GUI_paintStatus(ScreenRegion *region);
/* Region 3: the card body (layer 2), its title band (layer 7) and side panel (layer 6). */
void GUI_paintBody(ScreenRegion *region);
/* Region 1: the soft-key line (layer 3) and the soft-key menu (layer 5). */
void GUI_paintSoftkeys(ScreenRegion *region);
/* The prompt line (layer 1, y 183), inside region 4's paint pass. */
void GUI_paintPromptLine();
/* The navigation arrows between the soft-key buttons (layer 3). */
void GUI_paintNavArrows();

/* A log of every picture (by name) and text the painters draw, with the layer and the position, for
 * tests and tools; null stops it. */
enum { PAINT_PICTURE = 0, PAINT_TEXT = 1 };
typedef void (*PaintLog)(int kind, const char *what, int layer, int x, int y);
void DRAW_setPaintLog(PaintLog log);
/* Forgets what the painters remember between paints: the last title, the push-to-talk state (tests). */
void DRAW_resetPainters();
