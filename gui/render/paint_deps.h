/*
 * What the region painters ask the applications while they paint: the service audio streams, the
 * settings list's page, the contact list windows and the custom background (the home screen's
 * line texts are pushed into the regions' home-line record, gui/engine/regions.h). The applications
 * define them; weak stand-ins serve until they land (gui/apps/settings_seam.cpp,
 * gui/apps/directory_seam.cpp).
 */
#pragma once
#include <cstdint>

/* The open service RTP streams: 0x1 unicast receive, 0x2 unicast transmit, 0x4 multicast receive,
 * 0x8 multicast transmit. */
extern uint8_t RtpStreamFlags;

/* The settings list's page for the arrows: -1 not a paged settings list, 0 first page, 1 last, 2
 * in between. */
int SET_listPagePosition();
/* In a contact list window: the screen code of the list (18 the speed-dial list), and whether
 * contacts lie above and below the shown page. */
int LOG_contactListScreen();
int LOG_contactListMore(int *above, int *below);
/* 1 when a custom background is configured and both of its files exist. */
int DRAW_hasCustomBackground();
