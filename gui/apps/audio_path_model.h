/*
 * The points where the audio path of the two models differs. The model with Bluetooth goes to a
 * connected Bluetooth headset where the model without it goes to the dock speaker; each model's
 * file (audio_path_wexa.cpp, audio_dock_kyru.cpp) gives its own.
 */
#pragma once
#include <mutex>

/* Held around every path decision, so that a plug or dock event and a re-check of the jack cannot
 * interleave (recursive: the decisions call one another). */
std::recursive_mutex &AP_pathLock();

/* Selecting the handset or speaker while no headset is plugged: true when the model took the path
 * (docked: the dock speaker, with `path` to restore). */
bool AP_modelSelectWhileDocked(int path);
/* The headset left: true when the model chose the path (docked: the dock speaker; a connected
 * Bluetooth headset while on the wired one). `current` is the path before. */
bool AP_modelLeaveHeadset(int current);
/* The jack check reads the model's dock state before anything changes, and follows it last. */
int AP_modelReadDockState();
void AP_modelFollowDockState(int state);
/* A service receive stream ended while no call is up. */
void AP_modelPathAfterStream();
/* The held speaker key offers the path choice card instead of toggling the speaker. */
bool AP_speakerKeyOffersChoice(bool headsetPlugged);
