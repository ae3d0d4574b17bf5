// The battery: the filter over the readings, the level with its hysteresis, the battery timer,
// the charging-mode pictures and power key, the time stamps and the picture drawing.
#include "tests/gui/runtime/runtime_fixture.h"

#include "gui/render/image_cache.h"
#include "gui/runtime/battery.h"
#include "gui/device/display_power.h"
#include "gui/runtime/power_model.h"
#include "gui/runtime/runtime.h"
#include "kyru/model.h"
#include "kyru/cfgblock.h"
#include "kyru/device.h"
#include "platform/device.h"
#include "sim/cfgmgr/cfgmgr_sim.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

namespace {

// Drives the battery code without hardware: feed() passes millivolt readings straight to the
// filter, charger() sets the simulated power chip's attributes, and each timer or charging call
// counts as one second. Results are read from the filter state, the charging current mode, the
// stored level, the log and the lines the peers recorded. reachNormal() and enterShutdownWatch()
// bring the filter to a starting state that later steps depend on. The image loader is replaced as
// well, so picture requests appear among the recorded lines.
struct Battery : RuntimeTest {
    void SetUp() override
    {
        RuntimeTest::SetUp();
        createEvmgrBlock();
        PWR_resetChargingForTest();
    }
    // The charging status is written even when the charger is off, so a case can leave a status
    // behind without power.
    static void charger(bool on, int chargingStatus = 0)
    {
        kyru_standin_set(KYRU_POWER_CHIP_NAME, "status", on ? 0x1 : 0x0);
        kyru_standin_set(KYRU_POWER_CHIP_NAME, "charging", chargingStatus);
    }
    /* Feeds readings; returns the value each left behind. */
    static std::vector<int> feed(std::initializer_list<int> readings)
    {
        std::vector<int> left;
        for (int r : readings) {
            // The filter overwrites its argument, so each reading is passed as a copy and the copy
            // is what the caller gets back.
            int v = r;
            PWR_initialBatteryCheck(&v);
            left.push_back(v);
        }
        return left;
    }
    /* Readings of 3600 after a normal 3700 until the filter watches for a shutdown. */
    static void enterShutdownWatch()
    {
        reachNormal(3700);
        // The first 3600 moves an average of 3700 only to 3675, so readings are repeated until the
        // state changes. The limit of ten keeps a filter that never gets there from looping
        // forever.
        for (int i = 0; i < 10 && PWR_batteryFilterState() != BATTERY_SHUTDOWN_WATCH; i++)
            feed({3600});
        ASSERT_EQ(PWR_batteryFilterState(), BATTERY_SHUTDOWN_WATCH);
    }
    static void reachNormal(int millivolts)
    {
        // Six readings are needed because the filter forms its first average from six.
        for (int i = 0; i < 6; i++)
            feed({millivolts});
        ASSERT_EQ(PWR_batteryFilterState(), BATTERY_NORMAL);
    }
};

} // namespace

#if !KYRU_MODEL_HAS_BLUETOOTH
// These cases follow the filter, the timer and the power key through the millivolt scale. The model
// without Bluetooth runs the same filter on a scale, correction and leaving rule of its own, which
// test_battery_offset.cpp covers; here it is given the millivolt ones (the first definition wins).
const BatteryScale &PWR_modelBatteryScale() { return PWR_millivoltBatteryScale(); }
// Leaves the reading untouched, so the millivolts a case feeds are the ones the filter averages.
int PWR_modelCorrectReading(int *) { return 0; }
// Leaving is refused only when wrong-mode seconds were counted and getGPIOStat(1) reads 3; either
// condition alone does not hold the handset in charging mode.
bool PWR_modelMayLeaveCharging(int wrongModeCount) { return wrongModeCount == 0 || getGPIOStat(1) != 3; }
#endif

namespace {

/* A picture the image cache would decode: 2 x 2, with or without alpha. */
bool pictureHasAlpha = false;

} // namespace

// Records every request, but only names starting with "test" yield a picture. The charging
// pictures therefore return null and are checked by name alone.
PixelMap *IMG_loadImage(const char *name)
{
    peersRecord(std::string("load ") + name);
    if (strncmp(name, "test", 4) != 0)
        return nullptr;
    int bpp = pictureHasAlpha ? 3 : 2;
    // Twelve pixel bytes cover both forms: four pixels take 8 bytes without alpha and 12 with it.
    auto *map = static_cast<PixelMap *>(calloc(1, sizeof(PixelMap) + 4 * 3));
    map->rows = 2;
    map->columns = 2;
    // Rows have no padding (4 or 6 bytes each), which is why the loop can address pixel i at i *
    // bpp across both rows.
    map->bytesPerRow = uint16_t(2 * bpp);
    map->alpha = pictureHasAlpha;
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (int i = 0; i < 4; i++) {
        uint8_t *p = IMG_pixels(map) + i * bpp;
        // Each 16-bit colour is stored low byte first, so 0xF800 becomes 0x00, 0xF8.
        p[0] = uint8_t(colours[i]);
        p[1] = uint8_t(colours[i] >> 8);
        if (pictureHasAlpha)
            p[2] = 255;
    }
    return map;
}

TEST_F(Battery, SixReadingsMakeTheFirstAverageThenEachCountsAQuarter)
{
    reachNormal(3900);
    EXPECT_EQ(PWR_filteredMillivolts(), 3900);
    // The old average weighs three quarters: (3 * 3900 + 3500) / 4 = 3800.
    EXPECT_EQ(feed({3500}), std::vector<int>{3800});
    EXPECT_EQ(PWR_filteredMillivolts(), 3800);
}

// A refused reading returns -1 and still overwrites the argument, with -1 before the first average
// and with the last average after it.
TEST_F(Battery, ReadingsOutOfRangeAreRefused)
{
    LogCapture log;
    int v = 3000;
    EXPECT_EQ(PWR_initialBatteryCheck(&v), -1);
    EXPECT_TRUE(log.contains("**** err bat:3000"));
    EXPECT_EQ(v, -1) << "no filtered value yet";
    reachNormal(3900);
    v = 4300;
    EXPECT_EQ(PWR_initialBatteryCheck(&v), -1);
    EXPECT_EQ(v, 3900) << "the last filtered value instead";
}

TEST_F(Battery, RefusedFirstReadingLeavesTheLevelAlone)
{
    setBatteryLevel(4);
    PWR_handleBatteryValue("2000");
    EXPECT_EQ(getBatteryLevel(), 4) << "a refused reading is not an empty battery";
    EXPECT_EQ(peersCount("evmgr"), 0u);
    PWR_handleBatteryValue("garbage");
    EXPECT_EQ(getBatteryLevel(), 4);
}

TEST_F(Battery, LowAverageAtStartShutsDown)
{
    for (int i = 0; i < 6; i++)
        feed({3400});
    EXPECT_EQ(peersCount("init shutdown"), 1u);
    EXPECT_EQ(peersCount("prompt 5 0x70002 exact 5 0 Low battery..shutting down!"), 1u);
    EXPECT_EQ(peersCount("tone low battery"), 1u);
    EXPECT_TRUE(file_exists(test_path("/etc/batlow.timestamp")));
    // Clearing the recorder and the filter makes the second half start from nothing, so the later
    // count of 0 covers only the readings taken on the charger.
    peersReset();
    PWR_resetBatteryForTest();
    charger(true, 7);
    for (int i = 0; i < 6; i++)
        feed({3400});
    EXPECT_EQ(peersCount("init shutdown"), 0u) << "not on the charger";
}

// Mode 1 is the slow current and mode 0 the 500 mA one. The case walks through entering slow
// charge, the decision after ten readings, the bar on entering it again, and the return to mode 1
// once the charger is gone.
TEST_F(Battery, SlowChargeAndBackAtFiveHundredMilliamps)
{
    charger(true, 7);
    reachNormal(4250);
    feed({4250});
    EXPECT_EQ(PWR_batteryFilterState(), BATTERY_SLOW_CHARGE);
    EXPECT_EQ(PWR_chargingCurrentMode(), 1);
    // Nine readings must not decide yet; the tenth completes the window, and all ten lie above
    // 4159.
    for (int i = 0; i < 9; i++)
        feed({4250});
    EXPECT_EQ(PWR_batteryFilterState(), BATTERY_SLOW_CHARGE);
    feed({4250});
    EXPECT_EQ(PWR_batteryFilterState(), BATTERY_NORMAL) << "more than five of ten above 4159";
    EXPECT_EQ(PWR_chargingCurrentMode(), 0);
    feed({4250});
    EXPECT_EQ(PWR_batteryFilterState(), BATTERY_NORMAL) << "slow charge is not entered again";
    charger(false);
    feed({4250});
    EXPECT_EQ(PWR_chargingCurrentMode(), 1);
}

// Nine low readings after entering the watch only warn; the tenth shuts down. The tone count is a
// lower bound, as every other of nine readings gives at least four.
TEST_F(Battery, ShutdownWatchWarnsAndShutsDownAfterTenLowReadings)
{
    enterShutdownWatch();
    for (int i = 0; i < 9; i++)
        feed({3600});
    EXPECT_EQ(peersCount("init shutdown"), 0u);
    EXPECT_GE(peersCount("tone low battery"), 4u) << "warned at every other reading";
    feed({3600});
    EXPECT_EQ(peersCount("init shutdown"), 1u);
}

TEST_F(Battery, ShutdownWatchNeedsFewerReadingsDuringACall)
{
    ASSERT_EQ(cfgmgr_sim_create_block(), 0);
    // This flag makes the configuration block report a call. It is set before the watch is
    // entered, and eight low readings are then enough instead of ten.
    cfgmgr_sim_block()->status.flags = 0x2;
    enterShutdownWatch();
    for (int i = 0; i < 8; i++)
        feed({3600});
    EXPECT_EQ(peersCount("init shutdown"), 1u);
    // The block is removed so that later cases do not run as if a call were active. The check
    // above is an EXPECT, so a failure there still reaches this line.
    cfgmgr_sim_remove_block();
}

TEST_F(Battery, ChargerEndsTheShutdownWatch)
{
    enterShutdownWatch();
    charger(true, 7);
    feed({3600});
    EXPECT_EQ(PWR_batteryFilterState(), BATTERY_NORMAL);
}

TEST_F(Battery, ChargingStatusBackFromEightRestartsTheFilter)
{
    charger(true, 8);
    reachNormal(3900);
    // The filter has to see status 8 in the normal state first; it is the change from 8 to 7 that
    // sends it back to its initial state.
    feed({3900});
    charger(true, 7);
    feed({3900});
    EXPECT_EQ(PWR_batteryFilterState(), BATTERY_INIT);
}

TEST_F(Battery, LevelHysteresis)
{
    // Each row gives the stored level, the charger, the reading, the expected level and whether it
    // is announced. From level 2, 3640 keeps the level while 3620 drops it to 1; a stored -1 takes
    // level 4 from 3900. An unchanged level is not announced.
    struct {
        int stored;
        bool charger;
        int millivolts;
        int level;
        bool announced;
    } cases[] = {
        {2, false, 3640, 2, false}, {2, false, 3620, 1, true}, {0, true, 4200, 5, true},
        {5, false, 4000, 5, false}, {3, false, 3500, 0, true}, {-1, false, 3900, 4, true},
    };
    for (const auto &c : cases) {
        // Cleared for each row, otherwise the announcements of earlier rows would be counted
        // again.
        peersReset();
        charger(c.charger);
        setBatteryLevel(c.stored);
        recvBatteryLevel(c.millivolts);
        EXPECT_EQ(getBatteryLevel(), c.level) << c.stored << " " << c.millivolts;
        EXPECT_EQ(peersCount("evmgr 2 1 " + std::to_string(c.level) + " 1"), c.announced ? 1u : 0u)
            << c.stored << " " << c.millivolts;
        EXPECT_EQ(peersCount("status bar"), c.announced ? 1u : 0u);
    }
}

// One tick is one second, so six ticks give three requests at the start. Later the wait depends on
// the level, while a change of filter state or a poll asks at once.
TEST_F(Battery, TimerAsksEveryTwoSecondsAtStartAndByTheTableLater)
{
    for (int i = 0; i < 6; i++)
        PWR_batteryTimerTick();
    EXPECT_EQ(peersCount("battery reading"), 3u);
    setBatteryLevel(4);
    reachNormal(3900);
    peersReset();
    PWR_batteryTimerTick();
    EXPECT_EQ(peersCount("battery reading"), 1u) << "the state changed";
    // The 300 ticks after the last request stay silent and the next one asks, which fixes the
    // exact end of the five minutes.
    for (int i = 0; i < 300; i++)
        PWR_batteryTimerTick();
    EXPECT_EQ(peersCount("battery reading"), 1u) << "five minutes at level 4";
    PWR_batteryTimerTick();
    EXPECT_EQ(peersCount("battery reading"), 2u);
    PWR_pollBatteryLevel();
    EXPECT_EQ(peersCount("battery reading"), 3u) << "a poll reads at once in the normal state";
}

// At level 3 the pictures run 2, 3, 4 and start over, so six seconds show two full rounds. The LED
// is set in every second, not just when a round begins.
TEST_F(Battery, ChargingPicturesFollowTheLevel)
{
    setBatteryLevel(3);
    charger(true, 7);
    for (int i = 0; i < 6; i++)
        PWR_chargingSecond();
    std::vector<std::string> frames;
    for (const std::string &c : peersCalls())
        if (c.compare(0, 5, "load ") == 0)
            frames.push_back(c.substr(5));
    EXPECT_EQ(frames, (std::vector<std::string>{"bigcharging_2.png", "bigcharging_3.png", "bigcharging_4.png",
                                                "bigcharging_2.png", "bigcharging_3.png", "bigcharging_4.png"}));
    EXPECT_EQ(peersCount("LED 2 1 0 0"), 6u);
}

// The log line comes once, while the full picture is requested again each second.
TEST_F(Battery, FullChargeIsAnnouncedOnce)
{
    charger(true, 2);
    LogCapture log;
    for (int i = 0; i < 3; i++)
        PWR_chargingSecond();
    EXPECT_EQ(log.count("Fully Charged"), 1u);
    EXPECT_EQ(peersCount("load bigcharging_4.png"), 3u);
    EXPECT_TRUE(file_exists(test_path("/etc/batfull.timestamp")));
}

// The picture and the LED differ here: over three seconds the picture is requested once but the
// LED is set three times.
TEST_F(Battery, WrongModePictureOnlyAtItsFirstSecond)
{
    charger(true, 5);
    for (int i = 0; i < 3; i++)
        PWR_chargingSecond();
    EXPECT_EQ(peersCount("load bigcharging_bad.png"), 1u);
    EXPECT_EQ(peersCount("LED 2 0 2 0"), 3u);
    charger(false, 9); // with the charger connected the chip's 9 reads as charging
    LogCapture log;
    PWR_chargingSecond();
    EXPECT_TRUE(log.contains("Out of Charging Mode"));
}

// The seconds are direct calls, so two hours pass without waiting. Second 7200 is still within the
// limit and 7201 is past it.
TEST_F(Battery, ChargingTimesOutAfterTwoHours)
{
    charger(true, 7);
    LogCapture log;
    for (int i = 0; i < 7200; i++)
        PWR_chargingSecond();
    EXPECT_FALSE(log.contains("charging mode timeout"));
    PWR_chargingSecond();
    EXPECT_TRUE(log.contains("charging mode timeout:7201"));
    EXPECT_EQ(PWR_chargingCurrentMode(), 0);
    // New readings run through the filter to show that it does not undo the current mode chosen by
    // the time-out.
    reachNormal(3900);
    EXPECT_EQ(PWR_chargingCurrentMode(), 0) << "the filter leaves the current at 500 mA";
}

// Code 35 is the press, 36 a repeat and 34 the release. The third event of a held key leaves
// charging mode, and a release starts the count again.
TEST_F(Battery, PowerKeyLeavesChargingAfterThePressAndTwoRepeats)
{
    EXPECT_FALSE(PWR_chargingPowerKey(35));
    EXPECT_FALSE(PWR_chargingPowerKey(36));
    EXPECT_TRUE(PWR_chargingPowerKey(36));
    EXPECT_FALSE(PWR_chargingPowerKey(35));
    EXPECT_FALSE(PWR_chargingPowerKey(34)) << "released early";
    // After the release these two repeats only bring the count to two, so neither leaves.
    EXPECT_FALSE(PWR_chargingPowerKey(36));
    EXPECT_FALSE(PWR_chargingPowerKey(36));

    charger(true, 5);
    PWR_chargingSecond(); // a wrong charging state
    kyru_standin_set(KYRU_POWER_CHIP_NAME, "status", 0x9); // USB power alone
    PWR_chargingPowerKey(35);
    PWR_chargingPowerKey(36);
    EXPECT_FALSE(PWR_chargingPowerKey(36)) << "stays in charging mode";
    // With the status back to 0x1 the same press and two repeats are accepted, although the wrong
    // charging second has already been counted.
    kyru_standin_set(KYRU_POWER_CHIP_NAME, "status", 0x1);
    PWR_chargingPowerKey(35);
    PWR_chargingPowerKey(36);
    EXPECT_TRUE(PWR_chargingPowerKey(36));
}

TEST_F(Battery, TimestampFileIsCappedAndCreatedReadable)
{
    // With a umask of 0 the file gets exactly the mode its creator asked for; a usual umask could
    // turn a wider mode into 0644 and hide it. The mask belongs to the whole process, so it is put
    // back right after.
    mode_t old = umask(0);
    PWR_writeTimestamp("/etc/batfull.timestamp");
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(test_path("/etc/batfull.timestamp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    std::string text = read_file(test_path("/etc/batfull.timestamp"));
    EXPECT_TRUE(std::regex_match(text, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n"))) << text;
    PWR_writeTimestamp("/etc/batfull.timestamp");
    // One stamp is 19 characters and a newline, 20 bytes, so two make 40. Once the file holds 2048
    // bytes the next stamp replaces the contents and leaves 20.
    EXPECT_EQ(read_file(test_path("/etc/batfull.timestamp")).size(), 40u) << "appended";
    write_file(test_path("/etc/batfull.timestamp"), std::string(2048, 'x'));
    PWR_writeTimestamp("/etc/batfull.timestamp");
    EXPECT_EQ(read_file(test_path("/etc/batfull.timestamp")).size(), 20u) << "a full file starts again";
}

// Alpha 0 keeps the background and 255 gives the picture's colour. At 128 the division truncates:
// white over black gives 31 * 128 / 255 = 15 in red and blue and 63 * 128 / 255 = 31 in green.
TEST(PictureBlend, PerChannelWithTheAlphaByte)
{
    EXPECT_EQ(DRAW_blendPixel(0xFFFF, 0, 0x3186), 0x3186);
    EXPECT_EQ(DRAW_blendPixel(0x1234, 255, 0x3186), 0x1234);
    // 128 of white over black: each channel (255 - 128) * 0 / 255 + 128 * max / 255.
    uint16_t half = DRAW_blendPixel(0xFFFF, 128, 0x0000);
    EXPECT_EQ(half >> 11, 31 * 128 / 255);
    EXPECT_EQ((half >> 5) & 0x3F, 63 * 128 / 255);
    EXPECT_EQ(half & 0x1F, 31 * 128 / 255);
    uint16_t over = DRAW_blendPixel(0x0000, 128, 0xFFFF);
    EXPECT_EQ(over >> 11, 127 * 31 / 255);
}

TEST_F(Battery, PicturesAreDrawnIntoTheBackBufferAndOffScreenPixelsDropped)
{
    std::vector<uint16_t> plane(KYRU_SCREEN_WIDTH * KYRU_SCREEN_HEIGHT, 0);
    DRAW_useBackBuffer(plane.data());
    pictureHasAlpha = false;
    EXPECT_EQ(DRAW_blendToFrame("test.png", 10, 20, 0), 0);
    EXPECT_EQ(plane[20 * KYRU_SCREEN_WIDTH + 10], 0xF800);
    EXPECT_EQ(plane[21 * KYRU_SCREEN_WIDTH + 11], 0xFFFF);
    // Only the first of the four pixels fits in the last corner. Drawn unclipped, its right
    // neighbour and the lower row would fall outside the plane.
    EXPECT_EQ(DRAW_blendToFrame("test.png", KYRU_SCREEN_WIDTH - 1, KYRU_SCREEN_HEIGHT - 1, 0), 0);
    EXPECT_EQ(plane[KYRU_SCREEN_WIDTH * KYRU_SCREEN_HEIGHT - 1], 0xF800);
    EXPECT_EQ(DRAW_blendToFrame("missing.png", 0, 0, 0), -1);
    DRAW_fillFrame(0x3186);
    EXPECT_EQ(plane[0], 0x3186);
    EXPECT_EQ(plane.back(), 0x3186);
    // The plane is a local vector, so the drawing code must let go of it before the case returns
    // and frees it.
    DRAW_useBackBuffer(nullptr);
}

#if KYRU_MODEL_HAS_BLUETOOTH
TEST_F(Battery, ThisModelHasNoCalibrationOffsetNorScheduleDefault)
{
    int reading = 3700;
    EXPECT_EQ(PWR_modelCorrectReading(&reading), 0);
    EXPECT_EQ(reading, 3700) << "the lit display does not move a millivolt reading";
    GuiQueueItem item{};
    item.code = 79;
    item.text = "-100";
    // Four characters and the terminator.
    item.textBytes = 5;
    EXPECT_FALSE(PWR_modelChargingMessage(&item)) << "the offset message is dropped with the others";
    EXPECT_STREQ(PWR_modelUncalibratedMark(), "");
    // The display is dimmed first so that a default mode which lit it would show as a changed
    // state.
    screensaver(SCREEN_DIM);
    PWR_modelDisplayDefault();
    EXPECT_EQ(PWR_displayState(), DISPLAY_STATE_DIMMED) << "the display URI's \"Default\" mode does nothing";
}
#endif
