/*
 * What the audio path and volume modules ask of applications that land later: the phone-service
 * page suspended under the choice card, and the settings menu position kept across it.
 * audio_path_deps_seam.cpp stands in until their modules land.
 */
#pragma once

void XSVC_onAppSuspend();
void SET_pushMenuPos();
