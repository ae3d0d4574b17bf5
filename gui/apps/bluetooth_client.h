/*
 * The Bluetooth client of the model with Bluetooth and the Bluetooth library calls the gui makes.
 * Only that model's files include this header; the model without Bluetooth links none of it.
 * bluetooth_client_seam.cpp and bluetooth_library_seam.cpp stand in until they land.
 */
#pragma once

/* The client: 0 when started; its status (1 running), enabled in the settings, a device connected. */
int BTUI_startClient();
void BTUI_stopClientIfRunning();
void BTUI_stop();
int BTUI_clientStatus();
int BTUI_enabledInSettings();
int BTUI_deviceConnected();
/* The hands-free gateway of the Bluetooth library. */
extern "C" int bt_hfg_set_inband_ringtone(int on);
void bt_hfg_notify_battery(int level);
void bt_hfg_notify_signal(int bars);
