/*
 * The audio path and the volumes: which path the handset uses (receiver, wired headset, speaker,
 * Bluetooth headset, dock speaker), the wired-headset jack, the user's choice of a path, the
 * deferred save of the default path, the volumes by type, and the volume application "volume"
 * that the volume keys open.
 */
#pragma once
#include <atomic>

#include "gui/engine/engine.h"

enum AudioPath {
    AUDIO_PATH_HANDSET = 0,
    AUDIO_PATH_HEADSET = 1,
    AUDIO_PATH_SPEAKER = 2,
    AUDIO_PATH_DOCK_SPEAKER = 6,
    AUDIO_PATH_BLUETOOTH = 7,
};

enum VolumeType {
    VOLUME_HANDSET = 11,
    VOLUME_HEADSET = 12,
    VOLUME_RINGER = 13,
    VOLUME_SPEAKER = 15,
    VOLUME_DOCK_RING = 16,
    VOLUME_DOCK_SPEAKER = 17,
};

enum { AP_NO_PENDING_PATH = 255, AP_SAVE_COUNTDOWN = 5, AP_PENDING_EVENT_SIZE = 17 };

/* The path module's state. The platform-event handler follows the headset and the dock on the
 * event reader thread while the GUI thread and the tick task re-check the jack, so the flags and
 * the remembered path are atomic, and each path decision runs under AP_pathLock. */
struct AudioPathState {
    std::atomic<int> headsetPlugged;
    std::atomic<int> restorePath;  /* -1 until a path is remembered */
    std::atomic<int> docked;       /* set only in the model with a dock (its events and its GPIO) */
    int pendingDefault;            /* AP_NO_PENDING_PATH when none */
    int saveCountdown;             /* ticks */
};
extern AudioPathState AP_state;

/* The volume application's state (GUI thread). */
struct VolumeAppState {
    AppRecord *app;
    int inFront;
    int type;
    int maximum;
    int level;
    int lastUpLevel;
    char pendingEvent[AP_PENDING_EVENT_SIZE];
};
extern VolumeAppState AP_volume;

void AP_selectHeadsetPath();
void AP_selectSpeakerPath();
/* The dock flag the rules of both models read (never set in the model without a dock). */
int AP_isDocked();
void AP_setDocked(int docked);
void AP_selectHandsetPath();
void AP_leaveHeadsetPath();
/* The default path of the settings (a negative one counts as the handset). */
int AP_defaultAudioPath();
/* Model without Bluetooth only: the dock speaker and the way back from it. */
void AP_selectDockSpeaker();
void AP_leaveDockPath();
int AP_isSpeakerPath();
int AP_currentPath();
void AP_checkHeadsetJack(int restore);
void AP_noteAudioPath(int path);
void AP_armDefaultPathSave();
void AP_tickDefaultPathSave(int now);
/* Model with Bluetooth only: the choice card "selectap", the switch it asks for, the accessory path. */
void AP_showSelectAudioPath();
void AP_applySelectedPath(int item);
void AP_selectAccessoryPath();

void AP_applyVolume(int type, int value);
void AP_setVolumeByType(int type, int value);
const char *AP_volumeImageName(int type);

void AP_registerVolumeApp();
int AP_handleVolumeEvent(RequestList *request);
void AP_selectVolumeType();
void AP_showVolumeCard();

/* Puts both modules back to their state at start (tests). */
void AP_resetForTest();
