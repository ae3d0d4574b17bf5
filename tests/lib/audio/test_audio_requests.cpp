// The audio requests: volumes by type (stored and announced), paths, the payloads of rings, tones,
// the LED and the media channels byte by byte, RFC 2833 packing, the ring state, the stored
// volumes of the settings, and the battery level each model reports.
#include "audio_fixture.h"
#include "kyru/cfgblock.h"
#include "kyru/fifo.h"
#include "kyru/model.h"
#include "kyru/settings.h"
#include "lib/ipc/audio_deps.h"
#include "sim/cfgmgr/cfgmgr_sim.h"

#include <algorithm>
#include <cstring>

namespace {

// Makes a payload to compare with out of a string, by the string's own length. Embedded NULs
// survive only if the string was built with an explicit length; a plain literal would end at its
// first NUL.
std::vector<uint8_t> bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Runs each type against a cleared block and checks three things: the words written, the words
// left at zero, and what reaches the server. Types with two numbers, such as 11 and 0, must behave
// alike. Type 13 is the one that writes two words, 16 and 24, yet it still announces a single
// event.
TEST_F(AudioTest, EveryVolumeTypeStoresItsVolumeAndAnnouncesIt)
{
    const struct {
        int type;
        std::vector<size_t> offsets; /* of GAudioVar the volume lands in */
        int event;                   /* the code announced, 0 for none */
    } rows[] = {
        {11, {12}, 7}, {0, {12}, 7},         // handset
        {12, {20}, 8}, {1, {20}, 8},         // headset
        {13, {16, 24}, 5}, {3, {16, 24}, 5}, // ringer, and the headset ringer with it
        {14, {24}, 0},                       // headset ringer: the server has no event for it
        {15, {8}, 6}, {2, {8}, 6},           // speaker
        {16, {36}, 9}, {5, {36}, 9},         // dock ring
        {17, {32}, 10}, {6, {32}, 10},       // dock speaker
        {18, {28}, 0}, {7, {28}, 0},         // Bluetooth headset
    };
    // Raised before use, so the rows store 2, 3, 4 and so on up to 16. No two rows share a volume,
    // and an announcement left from an earlier row can't pass for this one's.
    int volume = 1;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.type);
        memset(audioBlock, 0, KYRU_GAUDIOVAR_SIZE);
        size_t before = audiosrv_sim_requests().size();
        volume++;
        EXPECT_EQ(AUD_setVolume(r.type, volume), 0);
        for (size_t offset : r.offsets)
            EXPECT_EQ(word(offset), volume) << "offset " << offset;
        // Looks at the first sixteen words and skips those the row names. For type 13, words 16
        // and 24 are skipped and the others, the path word at 4 among them, must still be zero.
        for (size_t at = 0; at < 64; at += 4) {
            if (std::find(r.offsets.begin(), r.offsets.end(), at) == r.offsets.end()) {
                EXPECT_EQ(word(at), 0) << "offset " << at;
            }
        }
        EXPECT_EQ(AUD_getVolume(r.type), volume);
        if (r.event) {
            std::vector<AudioSrvRequest> got = requestsAfter(before, 1);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].code, r.event);
            EXPECT_EQ(got[0].a, volume);
            EXPECT_EQ(audiosrv_sim_volume(r.event), volume);
        } else {
            // A row without an event must leave the count of recorded requests where it was. The
            // count is read after a pause, because a request that came late would otherwise go
            // unnoticed.
            EXPECT_EQ(requestsSettled(), before);
        }
    }
    LogCapture log;
    memset(audioBlock, 0, KYRU_GAUDIOVAR_SIZE);
    size_t before = audiosrv_sim_requests().size();
    // 9 belongs to neither numbering used above. The setter and the getter both answer -1 and log,
    // and the whole block, not just its volume words, must stay zero.
    EXPECT_EQ(AUD_setVolume(9, 2), -1);
    EXPECT_EQ(AUD_getVolume(9), -1);
    EXPECT_TRUE(log.contains("AUD_setVolume: WRONG volume type 9"));
    EXPECT_TRUE(log.contains("AUD_getVolume: WRONG volume type 9"));
    for (size_t at = 0; at < KYRU_GAUDIOVAR_SIZE; at++)
        ASSERT_EQ(audioBlock[at], 0);
    EXPECT_EQ(requestsSettled(), before);
}

TEST_F(AudioTest, PathsAreStoredAndTheKnownOnesAnnounced)
{
    // The event code doesn't follow from the path number: path 2 is announced as 1, path 0 as 2.
    // Path 5 has no event but must be stored and read back like the others.
    const struct {
        int path;
        int event;
    } rows[] = {{0, 2}, {1, 3}, {2, 1}, {6, 4}, {7, 105}, {5, 0}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.path);
        size_t before = audiosrv_sim_requests().size();
        AUD_setAudioPath(r.path);
        EXPECT_EQ(AUD_getAudioPath(), r.path);
        EXPECT_EQ(word(4), r.path);
        if (r.event) {
            EXPECT_EQ(requestsAfter(before, 1)[0].code, r.event);
            EXPECT_EQ(audiosrv_sim_path(), r.path);
        } else {
            EXPECT_EQ(requestsSettled(), before);
        }
    }
}

// Checks the order of requests as well as their bytes: starting and stopping a ring each send the
// LED request, code 255, first and the ring's own request second. The ring state goes to 1 on
// start, 2 on play and 0 on stop.
TEST_F(AudioTest, RingToneAndLedPayloads)
{
    const std::string ring = "/audio/ring1.raw";
    AUD_Ring_Start(3, ring.c_str());
    std::vector<AudioSrvRequest> got = requestsAfter(0, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, 255);
    // Read as four little-endian 32-bit words this is 0, 5, 0, 0. Stopping the ring sends 0, 0, 2,
    // 0 under the same code.
    EXPECT_EQ(got[0].payload, (std::vector<uint8_t>{0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(got[1].code, 17);
    std::vector<uint8_t> expected = {3};
    for (char c : ring)
        expected.push_back(uint8_t(c));
    expected.push_back(0);
    expected.push_back(0);
    EXPECT_EQ(got[1].payload, expected) << "mode byte, the path, its NUL and one zero byte";
    EXPECT_EQ(LD_getRingState(), 1);

    audiosrv_sim_clear();
    AUD_Ring_Play("/audio/x.raw");
    got = requestsAfter(0, 1);
    EXPECT_EQ(got[0].code, 89);
    // The explicit length 14 is the path's 12 characters and two zero bytes. This request has no
    // mode byte in front, unlike the ring start above.
    EXPECT_EQ(got[0].payload, bytes(std::string("/audio/x.raw\0\0", 14)));
    EXPECT_EQ(LD_getRingState(), 2);

    audiosrv_sim_clear();
    AUD_Ring_Stop();
    got = requestsAfter(0, 2);
    EXPECT_EQ(got[0].code, 255);
    EXPECT_EQ(audiosrv_sim_led(), (std::vector<int32_t>{0, 0, 2, 0}));
    EXPECT_EQ(got[1].code, 18);
    EXPECT_EQ(LD_getRingState(), 0);

    audiosrv_sim_clear();
    AUD_FullBattery_Start();
    AUD_CallBackAlertStart("abc");
    AUD_FIPS_Test("t");
    LED_Set_Status_Color(2, 1, 1, 0);
    got = requestsAfter(0, 4);
    EXPECT_EQ(got[0].code, 91);
    // 25 bytes: the mode byte 6, the 22 characters of the path and two zero bytes. The slash is no
    // hex digit, so it ends the \x06 escape.
    EXPECT_EQ(got[0].payload, bytes(std::string("\x06/audio/FullBattery.raw\0\0", 25)));
    EXPECT_EQ(got[1].code, 87);
    EXPECT_EQ(got[1].payload, bytes(std::string("abc\0\0", 5)));
    EXPECT_EQ(got[2].code, 111);
    EXPECT_EQ(got[2].payload, bytes(std::string("t\0\0", 3)));
    EXPECT_EQ(got[3].code, 255);
    EXPECT_EQ(audiosrv_sim_led(), (std::vector<int32_t>{2, 1, 1, 0}));
}

TEST_F(AudioTest, ToneFilePathLongerThanTheServerTakesIsRefused)
{
    LogCapture log;
    // "/audio/" has 7 characters, and 31 more make 38, the longest path accepted here. One
    // character more is refused with -1 before anything is sent.
    std::string path38 = "/audio/" + std::string(31, 'a');
    std::string path39 = path38 + "b";
    EXPECT_EQ(AUD_Play_Tone_File(path39.c_str(), 6), -1);
    EXPECT_TRUE(log.contains("path too long"));
    EXPECT_EQ(requestsSettled(), 0u);
    EXPECT_EQ(AUD_Play_Tone_File(path38.c_str(), 6), 0);
    // Three bytes on top of the path: 41 in all for the 38 characters. That fits the layout of the
    // ring start: mode byte, path, NUL and one more zero byte.
    EXPECT_EQ(requestsAfter(0, 1)[0].payload.size(), 38u + 3);
}

TEST_F(AudioTest, KeyTonesAndNamedRequestsCarryTheirValues)
{
    AUD_DTMFTone_Start(5);
    AUD_KeyPadTone_Start(0x1FF, 80); // only the key's low byte
    // The third argument goes into the top byte of the packed word, and the low 13 bits of the
    // last one go in shifted left by 3. Here 0x2001 keeps only its 1, which becomes 8, so the word
    // is 0x03000008. In the next call 200 and 0xFFFF give 0xC800FFF8.
    AUD_MT_SendRFC2833Packet(1, 2, 3, 0x2001);
    AUD_MT_SendRFC2833Packet(1, 2, 200, 0xFFFF);
    AUD_MT_Mute(1);
    AUD_MT_CloseIngressChannel(4, 5, 6);
    AUD_MT_CheckBTHeadset(); // the server has no such event: nothing is sent
    AUD_MT_SetLocalIPPorts(7, 8);
    // Eight calls but seven requests. The expected rows below are matched by position, so they
    // must stay in the order of the calls, with no row for the one that sends nothing.
    std::vector<AudioSrvRequest> got = requestsAfter(0, 7);
    ASSERT_EQ(got.size(), 7u);
    const struct {
        int code, a, b;
        uint32_t c;
    } expected[] = {
        {23, 1, 5, 150}, {23, 0, 0xFF, 80}, {100, 1, 2, 0x03000008u}, {100, 1, 2, 0xC8000000u | (0x1FFFu << 3)},
        {22, 1, 0, 0},   {38, 4, 5, 6},     {75, 7, 8, 0},
    };
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].code, expected[i].code);
        EXPECT_EQ(got[i].a, expected[i].a);
        EXPECT_EQ(got[i].b, expected[i].b);
        // Compared as unsigned because the field is signed: 0xC800FFF8 would read as a negative
        // number.
        EXPECT_EQ(uint32_t(got[i].c), expected[i].c);
        EXPECT_EQ(got[i].type, 6) << "a test program is no registered client";
    }
}

TEST_F(AudioTest, ChannelRecordsHaveTheirLayouts)
{
    // One block is longer than the 16 bytes a record's field holds and the other is shorter. The
    // two open calls pass them in opposite order, so both fields of the record are tried with a
    // block that is cut and one that is padded. Nearly all the other arguments have values of
    // their own, so that swapped fields show.
    const uint8_t block1[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    const uint8_t block2[3] = {0xB1, 0xB2, 0xB3};
    int32_t port = 20480;
    AUD_MT_OpenEgressChannel(2, 0, 1, 4, 20, &port, 0xC0A80001, 31, 20, 3, block1, block2, 41, 42, 43);
    AUD_MT_OpenIngressChannel(2, 0, 1, 0xC0A80002, 0x1234, 4, 20, 51, 184, 52, 3, 20, block2, block1, 53, 54, 55);
    AUD_MT_OpenHootNHollerEgressChannel(61, 62, 63, 64, 0xE0000001, 0x2222, 66);
    AUD_MT_OpenHootNHollerIngressChannel(71, 72, 73, 74, 0xE0000002, 0x3333, 76);
    std::vector<AudioSrvRequest> got = requestsAfter(0, 4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(word(1980), 20480) << "the port travels in the audio block";

    auto u32 = [](const std::vector<uint8_t> &p, size_t at) { return kyru_get_u32(p.data() + at); };
    auto u16 = [](const std::vector<uint8_t> &p, size_t at) { return kyru_get_u16(p.data() + at); };
    const std::vector<uint8_t> &egress = got[0].payload;
    EXPECT_EQ(got[0].code, 34);
    ASSERT_EQ(egress.size(), 84u);
    EXPECT_EQ(u32(egress, 0), 2u);
    EXPECT_EQ(u32(egress, 8), 1u);
    EXPECT_EQ(u32(egress, 12), 4u);
    EXPECT_EQ(u32(egress, 16), 20u);
    // The record carries the caller's pointer, cut to 32 bits. An address means nothing in another
    // process, which is why the port number itself is checked in the shared block above.
    EXPECT_EQ(u32(egress, 20), uint32_t(uintptr_t(&port)));
    EXPECT_EQ(u16(egress, 24), 0u);
    EXPECT_EQ(u32(egress, 28), 0xC0A80001u);
    EXPECT_EQ(u32(egress, 32), 31u);
    EXPECT_EQ(u16(egress, 36), 16u) << "a block field holds 16 bytes";
    EXPECT_EQ(u16(egress, 38), 3u);
    EXPECT_EQ(memcmp(egress.data() + 40, block1, 16), 0);
    // The whole 16-byte field is compared, not just the three bytes given, so the rest must be
    // zero and not leftover memory.
    EXPECT_EQ(std::vector<uint8_t>(egress.begin() + 56, egress.begin() + 72),
              (std::vector<uint8_t>{0xB1, 0xB2, 0xB3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(u32(egress, 72), 41u);
    EXPECT_EQ(u32(egress, 80), 43u);

    const std::vector<uint8_t> &ingress = got[1].payload;
    EXPECT_EQ(got[1].code, 37);
    ASSERT_EQ(ingress.size(), 88u);
    // The ingress record isn't the egress one with a new code: the address sits at 12 instead of
    // 28 and the block lengths at 40 and 42 instead of 36 and 38. The record is 88 bytes, not 84.
    EXPECT_EQ(u32(ingress, 12), 0xC0A80002u);
    EXPECT_EQ(u16(ingress, 16), 0x1234u);
    EXPECT_EQ(u32(ingress, 20), 4u);
    EXPECT_EQ(u32(ingress, 24), 20u);
    EXPECT_EQ(u32(ingress, 28), 51u);
    EXPECT_EQ(u32(ingress, 32), 184u);
    EXPECT_EQ(u32(ingress, 36), 52u);
    EXPECT_EQ(u16(ingress, 40), 3u);
    EXPECT_EQ(u16(ingress, 42), 16u);
    EXPECT_EQ(memcmp(ingress.data() + 44, block2, 3), 0);
    EXPECT_EQ(memcmp(ingress.data() + 60, block1, 16), 0);
    EXPECT_EQ(u32(ingress, 76), 53u);
    EXPECT_EQ(u32(ingress, 84), 55u);

    const std::vector<uint8_t> &hootRx = got[2].payload;
    EXPECT_EQ(got[2].code, 61);
    ASSERT_EQ(hootRx.size(), 84u);
    EXPECT_EQ(u32(hootRx, 0), 61u);
    EXPECT_EQ(u32(hootRx, 4), 62u);
    // This call has no argument for the word at 8, so it must be zero. The third argument, 63,
    // follows at 12.
    EXPECT_EQ(u32(hootRx, 8), 0u);
    EXPECT_EQ(u32(hootRx, 12), 63u);
    EXPECT_EQ(u32(hootRx, 16), 64u);
    EXPECT_EQ(u16(hootRx, 24), 0x2222u);
    EXPECT_EQ(u32(hootRx, 28), 0xE0000001u);
    EXPECT_EQ(u32(hootRx, 32), 66u);

    const std::vector<uint8_t> &hootTx = got[3].payload;
    EXPECT_EQ(got[3].code, 63);
    ASSERT_EQ(hootTx.size(), 88u);
    EXPECT_EQ(u32(hootTx, 12), 0xE0000002u);
    EXPECT_EQ(u16(hootTx, 16), 0x3333u);
    EXPECT_EQ(u32(hootTx, 20), 73u);
    EXPECT_EQ(u32(hootTx, 24), 74u);
    EXPECT_EQ(u32(hootTx, 28), 76u);
}

TEST_F(AudioTest, StatisticsAnswerIsCopiedWhole)
{
    uint8_t stats[320];
    // Filled with 0xFF so that a word the answer didn't reach can't look right. The answer counts
    // 1 to 80 in 80 words, so the first word and the one at 316 together show that all 320 bytes
    // came.
    memset(stats, 0xFF, sizeof stats);
    LogCapture log;
    // The length comes back cut to one byte: 320 is answered as 64. The result can't be used as
    // the number of bytes copied.
    EXPECT_EQ(AUD_MT_GetStreamStats(3, stats), 320 & 0xFF);
    EXPECT_EQ(kyru_get_u32(stats), 1u);
    EXPECT_EQ(kyru_get_u32(stats + 316), 80u);
    EXPECT_TRUE(log.contains("AUD_MT_GetStreamStats = 1 2 3 4"));
    EXPECT_EQ(audiosrv_sim_requests()[0].a, 3);
}

TEST_F(AudioTest, LegacyRingWordsAndEntryPoints)
{
    LogCapture log;
    LD_ring(1);
    EXPECT_EQ(LD_getRingState(), 1);
    LD_ring(0);
    EXPECT_EQ(LD_getRingState(), 0);
    EXPECT_TRUE(log.contains("*** LD_ring(1) <== should be removed"));
    LD_setRingType(4);
    EXPECT_EQ(LD_getRingType(), 4);
    EXPECT_EQ(OpenRtpRxPortEX(1, 2, 3), -1);
    EXPECT_TRUE(log.contains("*** OpenRtpRxPortEX(ch=1, addr=2, port=3)"));
    useSpeaker();
    EXPECT_EQ(requestsSettled(), 0u) << "legacy entry points send nothing";
}

// Loads eight volumes from the settings, each with a different value so that two swapped ones
// show. The ringer and the headset ringer keep separate values here, 6 and 5, whereas setting the
// ringer by type writes both words. Nothing may be sent to the server.
TEST_F(AudioTest, StoredVolumesComeFromTheSettingsUnannounced)
{
    ASSERT_EQ(cfgmgr_sim_start(), 0);
    ASSERT_EQ(initCfg(), 1);
    GlobalModeSettings g;
    ASSERT_EQ(getGlobalModeSettings(&g), 1);
    g.speakerVolume = 1;
    g.handsetVolume = 2;
    g.headsetVolume = 3;
    g.btHeadsetVolume = 4;
    g.dockSpeakerVolume = 7;
    g.dockRingVolume = 8;
    g.ringerVolume = 6;
    g.headsetRingerVolume = 5;
    setGlobalModeSettings(&g);
    AUD_setInitValues();
    const struct {
        size_t offset;
        int value;
    } rows[] = {{8, 1}, {12, 2}, {20, 3}, {28, 4}, {32, 7}, {36, 8}, {16, 6}, {24, 5}};
    for (const auto &r : rows)
        EXPECT_EQ(word(r.offset), r.value) << r.offset;
    EXPECT_EQ(requestsSettled(), 0u);
    cleanup();
    cfgmgr_sim_stop();
}

/* A reader of the gui program's queue for the battery value. */
std::string batteryValuePosted(int fd)
{
    FifoMsg *m = nullptr;
    timeval wait = {3, 0};
    std::string text = "<none>";
    if (fifoTimedRead(fd, &m, 0, &wait) == 0 && m && m->id == KYRU_GUI_BATTERY_VALUE)
        text = reinterpret_cast<const char *>(m->data);
    evqMsgFree(m);
    return text;
}

TEST_F(AudioTest, BatteryLevelReachesTheGuiInEachModel)
{
    // The queue is made before the level is asked for, so that it is there when the value is
    // posted.
    int gui = fifoCreate("/var/tmp/XMLMSG");
    ASSERT_GE(gui, 0);
    LogCapture log;
    AUD_MT_GetBatteryLevel();
    if (KYRU_BLUETOOTH) {
        EXPECT_EQ(requestsSettled(), 0u) << "the library reads the level itself";
        if (log.contains("seam: SendMsgToGuiNamedQ"))
            GTEST_SKIP() << "the gui-message module is not in this build";
        EXPECT_EQ(batteryValuePosted(gui), std::to_string(readHwBatteryLevel()));
    } else {
        std::vector<AudioSrvRequest> got = requestsAfter(0, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].code, 80);
        EXPECT_EQ(got[0].a, 0);
        // On its converter's scale, not in millivolts: the gui judges it against its own thresholds.
        std::string posted = batteryValuePosted(gui);
        EXPECT_EQ(posted, std::to_string(audiosrv_sim_battery_reading(4000))) << "the audio server answers it";
        EXPECT_GE(atoi(posted.c_str()), 53701);
        EXPECT_LE(atoi(posted.c_str()), 56799);
    }
    fifoClose(gui);
}

} // namespace
