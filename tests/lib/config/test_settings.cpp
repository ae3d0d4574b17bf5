// The settings getters and setters of every group: round trips through the block with the change
// each is announced as, and what the special getters add (DHCP addresses, repaired volumes, the
// manufacturing records).
#include "cfg_fixture.h"
#include "kyru/cfgfiles.h"

#include <functional>

namespace {

// Runs the settings functions against the simulated manager and compares three views of a change:
// the bytes in the block, the record read back and the frame announced. Small adapters turn the
// typed functions into ones on void pointers, so one loop can drive a table of groups. That loop
// keeps a running count of frames, so a row depends on the rows before it. Several other tests
// write straight into the block to create a state that the setters are not used for, then call a
// getter.
struct GroupRow {
    const char *group;
    size_t blockOffset; // as the manager lays the block out
    size_t size;
    int32_t event;
    std::function<void(void *)> seed;   // a valid record
    std::function<void(void *)> change; // one field changed
    std::function<int(const void *)> set;
    std::function<int(void *)> get;
};

// Assigns a whole T through the pointer, so the buffer behind d must hold sizeof(T) bytes. The
// caller sizes it from GroupRow::size, which therefore has to match the type.
template <typename T> std::function<void(void *)> seedOf(T (*make)())
{
    return [make](void *d) { *static_cast<T *>(d) = make(); };
}

// T is deduced from the function passed in, so the cast matches the record type that this setter
// takes. The row's seed, change and get must be for the same type, which the erased pointers no
// longer let the compiler check.
template <typename T> std::function<int(const void *)> setterOf(int (*set)(const T *))
{
    return [set](const void *s) { return set(static_cast<const T *>(s)); };
}

template <typename T> std::function<int(void *)> getterOf(int (*get)(T *))
{
    return [get](void *d) { return get(static_cast<T *>(d)); };
}

// Offsets and sizes are literals, so a change in a record's layout shows up as a mismatch. They
// can be checked against each other where groups adjoin: syslog starts at 7000 and takes 216
// bytes, which gives sccp's 7216, and 7216 + 1176 gives ui's 8392.
const GroupRow kGroups[] = {
    {"misc", 4, 120, 5, seedOf(cfgmgr_seed_misc), [](void *r) { static_cast<MiscSettings *>(r)->languageChoice = 2; },
     setterOf(setMiscSettings), getterOf(getMiscSettings)},
    {"sccp", 7216, 1176, 4, seedOf(cfgmgr_seed_sccp),
     [](void *r) { kyru_field_put(static_cast<SCCPSettings *>(r)->thumbButton1, 64, "thumb"); },
     setterOf(setSCCPSettings), getterOf(getSCCPSettings)},
    {"syslog", 7000, 216, 7, seedOf(cfgmgr_seed_syslog), [](void *r) { static_cast<SyslogSettings *>(r)->numFiles = 5; },
     setterOf(setSyslogSettings), getterOf(getSyslogSettings)},
    {"ui", 8392, 284, 8, seedOf(cfgmgr_seed_ui),
     [](void *r) { kyru_field_put(static_cast<UISettings *>(r)->langCode, 6, "fr"); }, setterOf(setUISettings),
     getterOf(getUISettings)},
    {"url", 8676, 2064, 9, seedOf(cfgmgr_seed_url), [](void *r) { static_cast<URLSettings *>(r)->idleTimeout = 30; },
     setterOf(setURLSettings), getterOf(getURLSettings)},
    {"security", 10740, 156, 10, seedOf(cfgmgr_seed_security),
     [](void *r) { static_cast<SecuritySettings *>(r)->fipsMode = 1; }, setterOf(setSecuritySettings),
     getterOf(getSecuritySettings)},
    {"usb", 5820, 64, 13, seedOf(cfgmgr_seed_usb), [](void *r) { static_cast<USBSettings *>(r)->dns[7] = 0x08080808; },
     setterOf(setUSBSettings), getterOf(getUSBSettings)},
    {"global mode", 5884, 272, 25, seedOf(cfgmgr_seed_global_mode),
     [](void *r) { static_cast<GlobalModeSettings *>(r)->brightness = 12; }, setterOf(setGlobalModeSettings),
     getterOf(getGlobalModeSettings)},
    {"wavelink", 11372, 1196, 37, seedOf(cfgmgr_seed_wavelink),
     [](void *r) { kyru_field_put(static_cast<WavelinkSettings *>(r)->provisioning[3].value, 100, "v4"); },
     setterOf(setWavelinkSettings), getterOf(getWavelinkSettings)},
    {"services", 12568, 41868, 39, seedOf(cfgmgr_seed_services),
     [](void *r) { kyru_field_put(static_cast<ServicesSettings *>(r)->service[1].version, 25, "2.0"); },
     setterOf(setServicesSettings), getterOf(getServicesSettings)},
};

} // namespace

TEST_F(CfgTest, EveryGroupRoundTripsAndIsAnnouncedOnlyWhenChanged)
{
    size_t expectedFrames = 0;
    for (const GroupRow &g : kGroups) {
        SCOPED_TRACE(g.group);
        // The 0xEE filling makes bytes that the getter fails to write differ from the expected
        // record.
        std::vector<uint8_t> record(g.size), back(g.size, 0xEE);
        g.seed(record.data());
        // The first set below counts as unchanged only if the block already holds exactly this
        // record.
        ASSERT_EQ(memcmp(raw(g.blockOffset), record.data(), g.size), 0) << "the stand-in seeds the same record";
        EXPECT_EQ(g.set(record.data()), 1);
        EXPECT_EQ(framesSettled(), expectedFrames) << "unchanged record announced";

        g.change(record.data());
        EXPECT_EQ(g.set(record.data()), 1);
        EXPECT_EQ(memcmp(raw(g.blockOffset), record.data(), g.size), 0) << "stored at the manager's offset";
        EXPECT_EQ(g.get(back.data()), 1);
        EXPECT_EQ(back, record);
        // The count is raised before the wait: the first group waits for 1 frame, the second for
        // 2. The last frame is then the one this group caused.
        auto frames = framesAfter(++expectedFrames);
        ASSERT_EQ(frames.size(), expectedFrames);
        EXPECT_EQ(frames.back().type, 1);
        EXPECT_EQ(frames.back().body, eventBody(g.event, 0, 0));
    }
}

TEST_F(CfgTest, SyslogSettingsAreAlsoWrittenToFlash)
{
    SyslogSettings s = cfgmgr_seed_syslog();
    s.kernelLevel = 6;
    ASSERT_EQ(setSyslogSettings(&s), 1);
    std::string file = read_file(test_path("/etc/syslogflash.cfg"));
    ASSERT_EQ(file.size(), sizeof s);
    EXPECT_EQ(memcmp(file.data(), &s, sizeof s), 0);
    SyslogSettings fromFlash;
    // Success is 0 here, whereas the block's getters and setters return 1.
    EXPECT_EQ(readSyslogConfig(&fromFlash), 0);
    EXPECT_EQ(memcmp(&fromFlash, &s, sizeof s), 0);
}

TEST_F(CfgTest, GlobalModeVolumesAreRepairedInTheCopyOnly)
{
    CfgBlock *b = cfgmgr_sim_block();
    // Out of these six values the getter replaces four: 9 becomes 3, 7 becomes 2 for the headset
    // ringer and 3 for the speaker, and 11 becomes 5. The handset's 6 and the dock speaker's 10
    // come back as they are.
    b->globalMode.ringerVolume = 9;
    b->globalMode.headsetRingerVolume = 7;
    b->globalMode.speakerVolume = 7;
    b->globalMode.handsetVolume = 6;
    b->globalMode.dockRingVolume = 11;
    b->globalMode.dockSpeakerVolume = 10;
    GlobalModeSettings g;
    ASSERT_EQ(getGlobalModeSettings(&g), 1);
    EXPECT_EQ(g.ringerVolume, 3);
    EXPECT_EQ(g.headsetRingerVolume, 2);
    EXPECT_EQ(g.speakerVolume, 3);
    EXPECT_EQ(g.handsetVolume, 6);
    EXPECT_EQ(g.dockRingVolume, 5);
    EXPECT_EQ(g.dockSpeakerVolume, 10);
    EXPECT_EQ(b->globalMode.ringerVolume, 9);
    EXPECT_EQ(b->globalMode.headsetRingerVolume, 7);
}

TEST_F(CfgTest, DhcpConfiguredUsbReportsTheLeaseAddresses)
{
    // With staticAddress at 0 the getter needs the DHCP record of usb0, and it fails until
    // writeNetworkConfig() has created one.
    cfgmgr_sim_block()->usb.staticAddress = 0;
    USBSettings u;
    EXPECT_EQ(getUSBSettings(&u), 0) << "no DHCP client record";
    NetworkSettings lease{};
    lease.ipAddr = 0x0A010203;     // 10.1.2.3
    lease.subnetMask = 0xFFFFFF00; // 255.255.255.0
    ASSERT_EQ(writeNetworkConfig(&lease, "usb0"), 0);
    ASSERT_EQ(getUSBSettings(&u), 1);
    // The address and the mask are read at byte offsets 4 and 8 of the record, which checks their
    // positions as well as their values.
    EXPECT_EQ(kyru_get_u32(reinterpret_cast<uint8_t *>(&u) + 4), 0x0A010203u);
    EXPECT_EQ(kyru_get_u32(reinterpret_cast<uint8_t *>(&u) + 8), 0xFFFFFF00u);
    EXPECT_EQ(cfgmgr_sim_block()->usb.ipAddr, 0xC0A8010Au) << "the block keeps its own";
}

TEST_F(CfgTest, ManufacturingVariablesByPresenceBit)
{
    CfgBlock *b = cfgmgr_sim_block();
    memset(b->mfgVar.text, 'T', sizeof b->mfgVar.text); // unterminated in the block
    b->mfgVar.values[4] = 0x4D4D4D4D;                    // value 6, not present
    char out[32];
    memset(out, 0x55, sizeof out);
    // The first argument is a presence bit and not an index. The text fills its 20 bytes with no
    // terminator, so the result is 19 characters with the terminator in out[19], and the 0x55 in
    // out[20] must survive.
    ASSERT_EQ(getMfgInfoElem(0x80, out), 1);
    EXPECT_EQ(std::string(out), std::string(19, 'T'));
    EXPECT_EQ(out[20], 0x55) << "copy stays within the 20-byte field";
    memset(out, 0x55, sizeof out);
    // A value whose bit is not present gives 0 and leaves the caller's buffer alone, as the 0x55
    // shows.
    EXPECT_EQ(getMfgInfoElem(0x20, out), 0);
    EXPECT_EQ(out[0], 0x55);
    EXPECT_EQ(getMfgInfoElem(0x100, out), 0);
    // Two bits at once are refused, although 0x01 alone is answered below.
    EXPECT_EQ(getMfgInfoElem(0x03, out), 0);
    int32_t value = 0;
    ASSERT_EQ(getMfgInfoElem(0x04, &value), 1);
    EXPECT_EQ(value, 0x1234);
    uint8_t mac[6];
    ASSERT_EQ(getMfgInfoElem(0x01, mac), 1);
    EXPECT_EQ(mac[5], 0x5F);
}

TEST_F(CfgTest, FipsModeIsTheLowByte)
{
    // 0x102 has bits set above the low byte; 0x102 & 0xFF is 2.
    cfgmgr_sim_block()->security.fipsMode = 0x102;
    EXPECT_EQ(getFipsMode(), 2);
}

// Uses no fixture, so no simulated manager is started. getProductID() reports -1 but still points
// id at a usable model name, so a caller may print it after a failure.
TEST(CfgNoManager, FipsModeAndProductIdFallBack)
{
    LogCapture log;
    EXPECT_EQ(getFipsMode(), 0);
    char *id = nullptr;
    EXPECT_EQ(getProductID(&id), -1);
    EXPECT_STREQ(id, KYRU_BLUETOOTH ? "HX-WexaR" : "HX-KyruR");
    EXPECT_TRUE(log.contains("getProductID(): failed"));
}

TEST_F(CfgTest, ProductIdIsCutToNineCharacters)
{
    memset(cfgmgr_sim_block()->mfgInfo.productId, 'P', 10);
    char *id = nullptr;
    EXPECT_EQ(getProductID(&id), 0);
    EXPECT_STREQ(id, "PPPPPPPPP");
}

TEST_F(CfgTest, ServiceIdUpdateIsStoredAndAnnounced)
{
    LogCapture log;
    EXPECT_EQ(updateServiceID(2, "x"), -1);
    EXPECT_TRUE(log.contains("Index [2] is out of range, ignoring service cfg update"));
    EXPECT_EQ(updateServiceID(-1, "x"), -1);
    EXPECT_EQ(updateServiceID(1, "fresh-id"), 0);
    EXPECT_STREQ(cfgmgr_sim_block()->services.service[1].serviceId, "fresh-id");
    auto frames = framesAfter(1);
    // The two refused calls sent nothing; the one frame belongs to the update of index 1.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].body, eventBody(39, 0, 0));
    // A count beyond the entries the record has does not let an index past them.
    cfgmgr_sim_block()->services.numServices = 1000;
    EXPECT_EQ(updateServiceID(32, "x"), -1);
}
