/*
 * What the audio path and volume modules ask of applications that land later: the phone-service
 * page suspended under the choice card (the settings menu position kept across it is menu_pos.h).
 * audio_path_deps_seam.cpp stands in until their modules land.
 */
#pragma once
#include "gui/apps/menu_pos.h"

void XSVC_onAppSuspend();
