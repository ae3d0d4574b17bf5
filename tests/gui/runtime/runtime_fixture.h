// The runtime tests' stand-ins for the handset's peers: every call the key, display, tick, event
// and battery modules make into call control, the audio server, the init process, the status
// fields and the applications is recorded here as one line ("SK TIMEOUT", "LED 2 1 0 0", ...), and
// the few answers those peers give are knobs of the recorder. Also the GUI queue of the sandbox,
// read back as the frames the modules posted.
#pragma once
#include "gui/runtime/gui_queue.h"
#include "kyru/shstruct.h"
#include "kyru/audio.h"
#include "kyru/callctl.h"
#include "kyru/device.h"
#include "kyru/directory.h"
#include "kyru/evmgr.h"
#include "kyru/fifo.h"
#include "kyru/initclient.h"
#include "kyru/settings.h"
#include "kyru/status.h"
#include "tests/support/test_support.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

struct PeerRecorder {
    std::mutex lock;
    std::vector<std::string> calls;
    /* What the peers answer. */
    int callState = 2;
    int basicView = 0; /* the call-control view: 1 and 2 are the dial views */
    int registered = 0;
    int shutdownResult = -1;
    int lockShown = 0;
    int docked = 0;
    int audioPath = 0;
    int outOfRangeAlert = 0;
    int pttMode = 0;
    int pttHoldIndex = 0;
    int phoneSettingsScreen = 0;
    int statusScreen = 0;
    int xsvcState = 0;
    /* How often the call-control block was read: whole (the snapshot) and field by field. */
    std::atomic<int> callSnapshots{0};
    std::atomic<int> callFieldReads{0};
};
extern PeerRecorder peers;

void peersReset();
void peersRecord(const std::string &line);
size_t peersCount(const std::string &prefix);
std::vector<std::string> peersCalls();

/* A frame the modules posted to the GUI queue. */
struct Posted {
    int code;
    uint32_t word;
    std::string text; /* text-form frames and the request texts of code 90 */
};
/* Creates the sandbox's GUI queue for the modules to post to. */
void openGuiQueue();
/* Everything posted so far, taken out of the queue. */
std::vector<Posted> drainGuiQueue();
/* The codes and words of posted key and private frames, as "35:5" and "90:event=..." lines. */
std::vector<std::string> postedLines();

/* The GUI block and the event manager's block, as their owners would create them. */
void createGuiBlock();
void createEvmgrBlock();
/* The driver's mask bit of a key number (the first with that key). */
uint32_t bitsOfKey(int key);

/* The sandbox's clock runs faster in these tests, so that the retries' pauses are short. */
struct RuntimeTest : ::testing::Test {
    void SetUp() override;
    void TearDown() override;
};
