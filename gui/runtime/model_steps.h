/*
 * The start-up and mode steps that exist in one model only; each model's file gives its own.
 */
#pragma once

/* First start since boot on a handset with a radio manufacturing configuration (start-up step 1). */
void GUI_modelFirstStart();
/* Start-up, once the WLAN event thread runs and before the statistics block is taken. */
void GUI_modelAfterEventThreads();
/* Start-up, right after the configuration is loaded. */
void GUI_modelAfterConfiguration();
/* On every activation of the GUI thread, after the headset check. */
void GUI_modelActivate();
/* When the GUI thread hands the screen to charging mode. */
void GUI_modelHandOver();
/* One second of that count-down: the client start is tried again when it runs out. */
void GUI_modelClientRetryTick();
/* Before the power key shuts the handset down: the radio client stops when it is enabled. */
void GUI_modelStopRadioClient();
