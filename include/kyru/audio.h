/*
 * Audio, media and LED requests to the audio server: audio path, volumes, rings and tones.
 */
#ifndef KYRU_AUDIO_H
#define KYRU_AUDIO_H

#include "kyru/export.h"

KYRU_BEGIN_DECLS

/* Volume types: 11 handset, 12 headset, 13 ringer (also the headset ringer), 14 headset ringer,
 * 15 speaker, 16 dock ring, 17 dock speaker, 18 Bluetooth headset; the path numbers 0, 1, 2, 6, 7
 * and 3 (ringer), 5 (dock ring) reach the same volumes. */

/* The audio path in use (AudioPath: 0 handset, 1 headset, 2 speaker, 6 dock speaker, 7 Bluetooth). */
KYRU_API int AUD_getAudioPath(void);
/* The stored volume of the type; -1 for a type it does not know. */
KYRU_API int AUD_getVolume(int type);
/* Stores the volume of the type and announces it to the audio server; 0 when stored, -1 when not. */
KYRU_API int AUD_setVolume(int type, int volume);

KYRU_END_DECLS

#endif
