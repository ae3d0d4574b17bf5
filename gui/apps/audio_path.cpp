// The audio path: the wired-headset jack, the paths the user and the peers select, the deferred
// save of the default path, and the volumes stored by type.
#include "gui/apps/audio_path.h"

#include "gui/apps/audio_path_model.h"
#include "gui/apps/config_cache.h"
#include "gui/apps/media.h"
#include "kyru/audio.h"
#include "kyru/callctl.h"
#include "kyru/device.h"
#include "kyru/guivar.h"
#include "kyru/model.h"
#include "kyru/settings.h"
#include "kyru/shstruct.h"
#include "platform/log.h"

#include <cstdint>
#include <syslog.h>

AudioPathState AP_state = {{0}, {-1}, {0}, AP_NO_PENDING_PATH, 0};

namespace {


/* A volume type: where the cache keeps it, the audio server's value id, the path whose live volume
 * it is (-1 none) and the event that changes it live. */
struct VolumeRow {
    int type;
    uint16_t GlobalModeSettings::*field;
    int valueId;
    int livePath;
    const char *liveEvent;
};

const VolumeRow kVolumes[] = {
    {VOLUME_SPEAKER, &GlobalModeSettings::speakerVolume, 19, AUDIO_PATH_SPEAKER, "AUD_SET_SPEAKER_VOLUME"},
    {VOLUME_HANDSET, &GlobalModeSettings::handsetVolume, 20, AUDIO_PATH_HANDSET, "AUD_SET_HANDSET_VOLUME"},
    {VOLUME_HEADSET, &GlobalModeSettings::headsetVolume, 23, AUDIO_PATH_HEADSET, "AUD_SET_HEADSET_VOLUME"},
    {VOLUME_DOCK_SPEAKER, &GlobalModeSettings::dockSpeakerVolume, 24, AUDIO_PATH_DOCK_SPEAKER,
     "AUD_SET_DOCSPEAKER_VOLUME"},
    {VOLUME_DOCK_RING, &GlobalModeSettings::dockRingVolume, 25, -1, nullptr},
    {VOLUME_RINGER, &GlobalModeSettings::ringerVolume, 21, -1, nullptr},
};

const VolumeRow *volumeRow(int type)
{
    for (const VolumeRow &row : kVolumes)
        if (row.type == type)
            return &row;
    return nullptr;
}

/* A path the handset can go back to when the headset leaves. */
bool isReturnPath(int path) { return path == AUDIO_PATH_HANDSET || path == AUDIO_PATH_SPEAKER; }

int defaultPath()
{
    int path = GUI_getDefaultAudioPath();
    return path < 0 ? AUDIO_PATH_HANDSET : path;
}

bool guiFlag(int offset)
{
    uint8_t flag = 0;
    return getGGuiVarVal(KYRU_VAL_BYTE, offset, &flag) == 0 && flag != 0;
}

bool homeInFront() { return guiFlag(KYRU_GGUI_HOME_FLAG) || guiFlag(KYRU_GGUI_IDLE_PAGE_FLAG); }

/* Stays on the headset while one is plugged (or on the dock speaker while docked), remembering
 * where to go when it leaves. */
void selectUnlessHeadset(int path)
{
    std::lock_guard<std::recursive_mutex> hold(AP_pathLock());
    if (AP_state.headsetPlugged) {
        AP_selectHeadsetPath();
        AP_state.restorePath = path;
    } else if (!AP_modelSelectWhileDocked(path)) {
        AUD_setAudioPath(path);
    }
}

void saveDefaultPath()
{
    GlobalModeSettings &mode = SET_cache.globalMode;
    getGlobalModeSettings(&mode);
    if (AP_state.pendingDefault != mode.defaultAudioPath) {
        mode.defaultAudioPath = uint8_t(AP_state.pendingDefault);
        setGlobalModeSettings(&mode);
    }
    AP_state.pendingDefault = AP_NO_PENDING_PATH;
}

} // namespace

std::recursive_mutex &AP_pathLock()
{
    static std::recursive_mutex lock;
    return lock;
}

int AP_currentPath() { return AUD_getAudioPath(); }

int AP_isDocked() { return AP_state.docked; }

void AP_setDocked(int docked) { AP_state.docked = docked ? 1 : 0; }

int AP_isSpeakerPath()
{
    int path = AP_currentPath();
    return path == AUDIO_PATH_SPEAKER || path == AUDIO_PATH_DOCK_SPEAKER;
}

/* Called only while a headset is plugged (its event, the jack, or a choice that stays on it), so
 * the flag follows the headset events as well as the jack reads. */
void AP_selectHeadsetPath()
{
    std::lock_guard<std::recursive_mutex> hold(AP_pathLock());
    AP_state.headsetPlugged = 1;
    if (!AP_isDocked()) {
        int path = AP_currentPath();
        if (path != AUDIO_PATH_HEADSET && path != AUDIO_PATH_DOCK_SPEAKER)
            AP_state.restorePath = path;
    }
    AUD_setAudioPath(AUDIO_PATH_HEADSET);
}

void AP_selectSpeakerPath() { selectUnlessHeadset(AUDIO_PATH_SPEAKER); }

void AP_selectHandsetPath() { selectUnlessHeadset(AUDIO_PATH_HANDSET); }

/* Back from the headset: where the model sends it (the dock speaker, a connected Bluetooth
 * headset), else to the handset or speaker chosen while the headset was in (or used before it
 * came), else to the default path. */
void AP_leaveHeadsetPath()
{
    std::lock_guard<std::recursive_mutex> hold(AP_pathLock());
    AP_state.headsetPlugged = 0;
    int current = AP_currentPath();
    if (AP_modelLeaveHeadset(current) || current != AUDIO_PATH_HEADSET)
        return;
    int restore = AP_state.restorePath;
    AUD_setAudioPath(isReturnPath(restore) ? restore : defaultPath());
}

int AP_defaultAudioPath() { return defaultPath(); }

void AP_checkHeadsetJack(int restore)
{
    std::lock_guard<std::recursive_mutex> hold(AP_pathLock());
    int state = getGPIOStat(KYRU_GPIO_WORD);
    int dock = AP_modelReadDockState();
    if (restore) {
        int path = SET_cache.globalMode.defaultAudioPath;
        AUD_setAudioPath(path);
        AP_noteAudioPath(path);
    }
    AP_state.restorePath = AP_currentPath();
    if (state == 1) {
        AP_state.headsetPlugged = 1;
        AP_selectHeadsetPath();
        kyru_syslog(LOG_NOTICE, "Headset Connected\n");
    } else if (state == 0) {
        AP_state.headsetPlugged = 0;
        AP_leaveHeadsetPath();
        kyru_syslog(LOG_NOTICE, "Headset state: Disconnected\n");
    } else {
        AP_state.headsetPlugged = 0;
        kyru_syslog(LOG_ERR, "Headset Wrong State\n");
    }
    AP_modelFollowDockState(dock);
    if (restore)
        AUD_setInitValues();
}

void AP_noteAudioPath(int path)
{
    if (isReturnPath(path)) {
        AP_state.pendingDefault = path;
        AP_armDefaultPathSave();
    }
    uint8_t published = uint8_t(path);
    setGGuiVarVal(KYRU_VAL_BYTE, KYRU_GGUI_AUDIO_PATH, &published);
}

void AP_armDefaultPathSave() { AP_state.saveCountdown = AP_SAVE_COUNTDOWN; }

void AP_tickDefaultPathSave(int now)
{
    if (AP_state.saveCountdown == 0)
        return;
    if (now)
        AP_state.saveCountdown = 0;
    else if (!homeInFront() || !MED_isCallIdle())
        AP_state.saveCountdown = AP_SAVE_COUNTDOWN;
    else
        AP_state.saveCountdown--;
    if (AP_state.saveCountdown == 0 && AP_state.pendingDefault != AP_NO_PENDING_PATH)
        saveDefaultPath();
}

void AP_applyVolume(int type, int value)
{
    const VolumeRow *row = volumeRow(type);
    if (!row)
        return;
    SET_cache.globalMode.*(row->field) = uint16_t(value);
    AUD_setValue(row->valueId, value);
    if (row->liveEvent && AP_currentPath() == row->livePath)
        AUD_handleEvent(row->liveEvent, value, 0, 0);
}

void AP_setVolumeByType(int type, int value)
{
    if (const VolumeRow *row = volumeRow(type))
        SET_cache.globalMode.*(row->field) = uint16_t(value);
    AUD_setVolume(type, value);
    if (type == VOLUME_DOCK_RING && getCurrentCallState() == KYRU_CALL_RINGING)
        AUD_handleEvent("AUD_SET_DOCRING_VOLUME", value, 0, 0);
}

const char *AP_volumeImageName(int type)
{
    switch (type) {
    case VOLUME_HANDSET: return KYRU_HANDSET_VOLUME_IMAGE;
    case VOLUME_HEADSET: return "middle_headset_volume.png";
    case VOLUME_SPEAKER: return "middle_speaker_volume.png";
    case VOLUME_DOCK_RING: return "middle_docring_volume.png";
    case VOLUME_DOCK_SPEAKER: return "middle_docspeaker_volume.png";
    default: return "middle_ringer_volume.png";
    }
}
