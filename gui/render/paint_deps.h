/*
 * What the region painters are given by the layers above them: the service audio streams, the
 * settings list's page, the contact list windows, the custom background, and whom to tell when a
 * push-to-talk key is bound (the status icons follow it). The painters sit below the applications
 * and the runtime, so start-up hands these down (GUI_givePaintSources); the home screen's line
 * texts are pushed into the regions' home-line record instead (gui/engine/regions.h).
 */
#pragma once
#include <cstdint>

struct PaintSources {
    /* The open service RTP streams: 0x1 unicast receive, 0x2 unicast transmit, 0x4 multicast
     * receive, 0x8 multicast transmit. */
    const uint8_t *serviceStreams;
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
