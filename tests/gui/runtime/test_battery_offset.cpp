// The battery of the model without Bluetooth: every reading corrected by the lit display and the
// handset's calibration offset, judged on the audio server's scale; the offset read at start-up and
// replaced by the offset message in charging mode; the calibration request at full charge.
#include "tests/gui/runtime/runtime_fixture.h"

#include "gui/runtime/battery.h"
#include "gui/runtime/battery_offset.h"
#include "gui/device/display_power.h"
#include "gui/runtime/events.h"
#include "gui/runtime/gui_queue.h"
#include "gui/runtime/power_model.h"
#include "gui/runtime/runtime.h"
#include "kyru/cfgblock.h"
#include "kyru/device.h"
#include "kyru/model.h"
#include "kyru/settings.h"
#include "platform/device.h"
#include "sim/cfgmgr/cfgmgr_sim.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

/* The calibration request goes to the audio server: recorded instead. */
extern "C" int AUD_MT_CalibrateBatteryLevel(void)
{
    // The full-charge test counts this exact text, so changing the wording here makes its counts
    // drop to 0.
    peersRecord("battery calibration");
    return 0;
}

namespace {

struct BatteryOffset : RuntimeTest {
    // The offset, the charging state and the chip's status outlive a test, so they are put back
    // here: no correction, no charger. A leftover offset of 250 would shift the readings in the
    // tests that follow.
    void SetUp() override
    {
        RuntimeTest::SetUp();
        createEvmgrBlock();
        PWR_resetChargingForTest();
        PWR_setBatteryCalibrationOffset(0);
        kyru_standin_set(KYRU_POWER_CHIP_NAME, "status", 0);
    }
    void TearDown() override
    {
        PWR_setBatteryCalibrationOffset(0);
        RuntimeTest::TearDown();
    }
    /* The value one reading leaves behind, and the check's result. */
    static std::pair<int, int> check(int reading)
    {
        // The check takes its reading by pointer and can rewrite it, so a local copy goes in. The
        // first of the pair is what it holds afterwards, the second is the return code, 0 for
        // accepted and -1 for refused.
        int v = reading;
        int rc = PWR_initialBatteryCheck(&v);
        return {v, rc};
    }
    // The results are dropped because the point is the history the filter builds up. After six
    // equal readings the average equals that reading, which gives the tests a known starting
    // point.
    static void feed(int reading, int times)
    {
        for (int i = 0; i < times; i++)
            check(reading);
    }
    static GuiQueueItem offsetMessage(const char *text)
    {
        GuiQueueItem item{};
        item.code = GUI_MSG_BATTERY_OFFSET;
        item.text = text;
        // The size counts the terminator, so "-100" gives 5. The unterminated case further down
        // overrides both the text and this size.
        item.textBytes = int(strlen(text)) + 1;
        return item;
    }
};

void sendEvent(int id, std::vector<int32_t> words)
{
    // A frame is the event number, the count of words and then the words, so event 0x4 with state
    // 5 becomes 4, 1, 5. The vector lives until the handler returns, and the pointer passed on is
    // good for that long.
    std::vector<int32_t> frame = {id, int32_t(words.size())};
    frame.insert(frame.end(), words.begin(), words.end());
    eventHandler(reinterpret_cast<const FifoMsg *>(frame.data()));
}

} // namespace

// The corrected value is the raw reading plus 20 for a lit display plus the offset: 53431 + 20 +
// 250 = 53701. The rows pin both edges of the accepted range, with 53701 and 56799 inside and
// 53700 and 56800 outside. The last row's sum would not fit an int and has to stop at INT_MAX.
TEST_F(BatteryOffset, ReadingIsCorrectedByTheLitDisplayAndTheOffset)
{
    struct Case {
        int offset;
        bool lit;
        int raw;
        int corrected;
        bool accepted;
    } cases[] = {
        {0, true, 53681, 53701, true},     // the lit display's 20 makes it acceptable
        {0, false, 53681, 53681, false},
        {0, false, 56799, 56799, true},
        {0, true, 56780, 56800, false},
        {-100, false, 53801, 53701, true}, // a negative offset moves every limit up in raw terms
        {-100, false, 53800, 53700, false},
        {250, true, 53431, 53701, true},
        {INT_MAX, true, 56000, INT_MAX, false}, // no overflow: just out of range
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.raw));
        // Both resets are needed for each row. The first drops the readings of the row before, the
        // second leaves the display lit, which the rows marked lit rely on; the others dim it
        // afterwards.
        PWR_resetBatteryForTest();
        PWR_resetDisplayForTest();
        if (!c.lit)
            screensaver(SCREEN_DIM);
        PWR_setBatteryCalibrationOffset(c.offset);
        LogCapture log;
        auto [left, rc] = check(c.raw);
        EXPECT_TRUE(log.contains("**** raw value:" + std::to_string(c.corrected) + ", offset:" + std::to_string(c.offset) + "\n"));
        EXPECT_EQ(rc, c.accepted ? 0 : -1);
        EXPECT_EQ(log.contains("**** err bat:" + std::to_string(c.corrected) + "\n"), !c.accepted);
        // A refused reading is not compared here, because it may come back replaced: in the filter
        // test a refused 56401 returns as the average, 55600.
        if (c.accepted) {
            EXPECT_EQ(left, c.corrected) << "the caller's reading is the corrected one";
        }
    }
}

TEST_F(BatteryOffset, FilterJudgesByItsOwnScale)
{
    // With a lit display 54690 would be judged as 54710, above the 54700 limit, and the shutdown
    // expected below would not come.
    screensaver(SCREEN_DIM); // no display correction
    feed(54690, 6);
    EXPECT_EQ(peersCount("init shutdown"), 1u) << "the first average is below 54700";

    // Without this reset the old average of 54690 would stay, and 55600 lies 910 from it, beyond
    // the 800 a reading may differ.
    PWR_resetBatteryForTest();
    screensaver(SCREEN_DIM); // the shutdown's prompt woke the display
    LogCapture log;
    feed(55600, 6);
    EXPECT_EQ(PWR_batteryFilterState(), BATTERY_NORMAL);
    auto [left, rc] = check(56401);
    EXPECT_EQ(rc, -1) << "more than 800 from the average";
    EXPECT_TRUE(log.contains("**** err bat[56401:55600:801]\n"));
    EXPECT_EQ(left, 55600);
    // This one lies exactly 800 from the average and still counts. A new reading weighs one
    // quarter: (56400 + 166800) / 4 = 55800.
    check(56400);
    EXPECT_EQ(PWR_filteredMillivolts(), (56400 + 3 * 55600) / 4);

    // Normal to the shutdown watch below 55000 without charger.
    PWR_resetBatteryForTest();
    feed(55000, 6);
    check(55000);
    EXPECT_EQ(PWR_batteryFilterState(), BATTERY_NORMAL);
    // A reading of exactly 55000 stays normal. This one brings the average to 219990 / 4, just
    // under 55000. The display has to be dim still, since the extra 20 would lift both values over
    // the limit.
    check(54990);
    EXPECT_EQ(PWR_batteryFilterState(), BATTERY_SHUTDOWN_WATCH);
}

// The level depends on the stored one as well as on the reading, because rising and falling use
// different limits. Level 1 is reached past 55250, yet the row that loses it reads 55179. One
// reading may climb several levels, as from 0 to 4 at 56000.
TEST_F(BatteryOffset, LevelsFollowTheirOwnTable)
{
    struct Case {
        int stored;
        bool charger;
        int reading, level;
    } cases[] = {
        {0, false, 56000, 4},  // past 55250, 55400, 55700 and 55900, not 56400
        {0, false, 56401, 5},
        {0, true, 56300, 5},   // with charger level 5 starts lower (56250)
        {5, false, 55999, 4},
        {3, false, 55499, 2},
        {2, false, 55500, 2},
        {1, false, 55179, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " " + std::to_string(c.reading));
        // The charger status and the stored level have to be in place before the reading arrives,
        // since both decide which limits apply to it.
        kyru_standin_set(KYRU_POWER_CHIP_NAME, "status", c.charger ? 1 : 0);
        setBatteryLevel(c.stored);
        recvBatteryLevel(c.reading);
        EXPECT_EQ(getBatteryLevel(), c.level);
    }
}

TEST_F(BatteryOffset, StartUpReadsTheOffsetFromTheManufacturingVariables)
{
    LogCapture log;
    // Starting from 7 shows that a failed read sets the offset to 0 and does not keep the old
    // value.
    PWR_setBatteryCalibrationOffset(7);
    PWR_readBatteryOffset();
    EXPECT_TRUE(log.contains("reading battery offset failed\n")) << "no configuration block";
    EXPECT_EQ(PWR_batteryCalibrationOffset(), 0);
    EXPECT_STREQ(PWR_modelUncalibratedMark(), "*");

    ASSERT_EQ(cfgmgr_sim_create_block(), 0);
    // The block now exists but its presence bit is cleared, so the read has to fail on the bit
    // alone, whatever the value array holds.
    cfgmgr_sim_block()->mfgVar.presence &= ~uint32_t(KYRU_MFG_VALUE5);
    log.clear();
    PWR_readBatteryOffset();
    EXPECT_TRUE(log.contains("reading battery offset failed\n")) << "element absent";
    EXPECT_EQ(PWR_batteryCalibrationOffset(), 0);

    cfgmgr_sim_block()->mfgVar.presence |= KYRU_MFG_VALUE5;
    // The VALUE5 presence bit goes with index 3 of the array; the number in the name is not the
    // index.
    cfgmgr_sim_block()->mfgVar.values[3] = -250;
    log.clear();
    PWR_readBatteryOffset();
    EXPECT_FALSE(log.contains("reading battery offset failed"));
    EXPECT_EQ(PWR_batteryCalibrationOffset(), -250);
    EXPECT_STREQ(PWR_modelUncalibratedMark(), "") << "a calibrated handset gets no mark";
    cfgmgr_sim_remove_block();
}

TEST_F(BatteryOffset, OffsetMessageReplacesTheOffsetInChargingMode)
{
    struct Case {
        const char *text;
        int offset;
    } cases[] = {
        {"-100", -100}, {"35", 35}, {"abc", 0}, {"", 0}, {"12x", 12}, {"99999999999", INT_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The offset starts at 1 so that a text without digits is seen to set 0. Leading digits
        // count and the rest is ignored, as in "12x", and a number too large for an int stops at
        // INT_MAX.
        PWR_setBatteryCalibrationOffset(1);
        GuiQueueItem item = offsetMessage(c.text);
        LogCapture log;
        EXPECT_TRUE(PWR_modelChargingMessage(&item));
        EXPECT_EQ(PWR_batteryCalibrationOffset(), c.offset);
        EXPECT_TRUE(log.contains("Battery offset updated:" + std::to_string(c.offset) + "\n"));
    }
    GuiQueueItem first = offsetMessage("40"), second = offsetMessage("-8");
    PWR_modelChargingMessage(&first);
    PWR_modelChargingMessage(&second);
    EXPECT_EQ(PWR_batteryCalibrationOffset(), -8) << "the second replaces the first";

    // A text that fills its frame without a terminator is read within the frame.
    const char unterminated[4] = {'1', '2', '3', '4'};
    GuiQueueItem cut = offsetMessage("");
    cut.text = unterminated;
    // The size allows two of the four digits, so the result is 12. A reader that looked for a
    // terminator would take 1234 and run past the array.
    cut.textBytes = 2;
    PWR_modelChargingMessage(&cut);
    EXPECT_EQ(PWR_batteryCalibrationOffset(), 12);

    // The text is a valid offset, so the code alone makes the function turn the message down.
    GuiQueueItem other = offsetMessage("5");
    other.code = GUI_MSG_BATTERY_VALUE;
    EXPECT_FALSE(PWR_modelChargingMessage(&other)) << "only the offset message is taken";
}

TEST_F(BatteryOffset, FullChargeInChargingModeAsksForCalibration)
{
    GUI_runtime.chargingMode = true;
    // State 5 appears twice among the five events, hence two requests. The other states ask for
    // nothing.
    for (int state : {0, 5, 3, 5, 7})
        sendEvent(0x4, {state});
    EXPECT_EQ(peersCount("battery calibration"), 2u) << "one request per full-charge event";
    EXPECT_TRUE(GUI_chargerConnected());

    GUI_runtime.chargingMode = false;
    // The record is not cleared in between, so a count that stays at 2 means this event added no
    // request.
    sendEvent(0x4, {5});
    EXPECT_EQ(peersCount("battery calibration"), 2u) << "outside charging mode the event is handled as usual";
    GUI_runtime.chargingMode = false;
}

TEST_F(BatteryOffset, PowerKeyLeavesChargingModeEvenOnUsbPowerAlone)
{
    // The answer is the same for both arguments, so neither value holds the handset in charging
    // mode.
    EXPECT_TRUE(PWR_modelMayLeaveCharging(0));
    EXPECT_TRUE(PWR_modelMayLeaveCharging(3));
}
