/*
 * The handset's name on the network: "HXD" and the hardware address, built once at start-up from
 * the wired or the wireless interface, whichever answers last.
 */
#pragma once

void GUI_buildDeviceName();
const char *GUI_getDeviceName();
void GUI_copyDeviceName(char *destination, int size);
