// What the audio-path and volume tests share: the blocks the modules read (configuration, GUI with
// the English phrases, audio, event manager, call control), the audio server stand-in, the GUI
// queue read back, and knobs for the peers that are not built yet.
#pragma once
#include "gui/apps/audio_path.h"
#include "gui/engine/engine.h"
#include "kyru/cfgblock.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

/* Answers of the peers that stand in for modules not built yet. */
struct AudioPeers {
    int bluetoothConnected = 0;
    int settingsInFront = 0;
    int pageActive = 0;
    int pageSuspended = 0;
};
extern AudioPeers audioPeers;

struct AudioFixture : ::testing::Test {
    LogCapture log;
    void SetUp() override;
    void TearDown() override;
    static CfgBlock &cfg();
    /* The headset jack as the event manager's block reports it. */
    static void setJack(int state);
    static void setPath(int path);
    /* The call state in call control's block: no call (2), or a connected one (3). */
    static constexpr int kCallIdle = 2;
    static constexpr int kCallConnected = 3;
    static void setCallIdle(int idle);
    static int path();
    /* Everything posted to the GUI queue since the last call: request texts as "name=value&...",
     * other frames as "#code:" followed by their text payload. */
    static std::vector<std::string> posted();
    static bool has(const std::vector<std::string> &texts, const std::string &part);
    static size_t vibratorPulses();
};
