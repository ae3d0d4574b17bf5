// The configuration cache: what a load copies and hands to the WLAN library at start-up, and the
// texts of the device-information tags the settings screens show.
#include "gui/apps/config_cache.h"
#include "gui/render/lang.h"
#include "kyru/cfgblock.h"
#include "kyru/cfgfiles.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "platform/path.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "tests/gui/support/gui_app_start.h"
#include "tests/support/test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <syslog.h>
#include <unistd.h>

namespace {

// The first octet lands in the top byte, so ip(10, 0, 0, 9) is 0x0A000009. The casts come before
// the shifts because 192 << 24 does not fit a signed int.
uint32_t ip(int a, int b, int c, int d) { return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d); }

// The tests write into the simulated configuration block, load it into SET_cache and read the
// texts back by tag number. SET_cache and SET_work are globals that outlive a test, so SetUp
// resets them after the block exists.
struct Cache : ::testing::Test {
    LogCapture log;
    void SetUp() override
    {
        ASSERT_EQ(cfgmgr_sim_create_block(), 0);
        ASSERT_EQ(init_shstruct(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0), 1);
        // A fatal assertion inside a helper only leaves that helper; the wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(loadEnglishPhrases());
        SET_resetConfigCacheForTest();
    }
    void TearDown() override
    {
        cfgmgr_sim_remove_block();
    }
    // This is the live block, not a copy: a test's write here reaches SET_cache only with the next
    // load of that group.
    static CfgBlock &cfg() { return *cfgmgr_sim_block(); }
    static std::string tag(int t)
    {
        char text[SET_DEVICE_INFO_MIN];
        // The filler makes a missing terminator or an untouched buffer visible; an expected ""
        // passes only if the call really wrote the terminator.
        memset(text, 'x', sizeof text);
        EXPECT_EQ(SET_deviceInfoByTag(t, text), 0) << t;
        return text;
    }
    static size_t handedProfiles()
    {
        std::string wlan = read_file(test_path("/sim/log/wlan.log"));
        size_t n = 0;
        // Each hit is one profile handed over. The whole log is counted, so a caller that wants
        // the count of a single load has to remove the file first.
        for (size_t at = wlan.find("update profile"); at != std::string::npos; at = wlan.find("update profile", at + 1))
            ++n;
        return n;
    }
};

TEST_F(Cache, LoadCopiesEveryGroupAndTheCurrentNetworkProfile)
{
    // The lease is written through its own call for the interface and not into the block, so the
    // load has to gather from two sources.
    NetworkSettings lease{};
    lease.ipAddr = ip(10, 0, 0, 9);
    ASSERT_EQ(writeNetworkConfig(&lease, "tiwlan0"), 0);
    // An index other than 0 shows that the load follows selectedProfile: SET_cache has room for
    // one network profile, and it must be number 2.
    cfg().status.selectedProfile = 2;
    cfg().networkProfile[2].ipAddr = ip(192, 168, 2, 2);
    strcpy(cfg().url.directoriesUrl, "http://dir.example/");
    cfg().globalMode.brightness = 9;
    cfg().misc.vqnEnabled = 1;
    cfg().usb.ipAddr = ip(172, 16, 0, 1);
    SET_loadConfigCache();
    EXPECT_EQ(SET_cache.network.ipAddr, ip(10, 0, 0, 9));
    EXPECT_EQ(SET_cache.status.selectedProfile, 2);
    EXPECT_EQ(SET_cache.networkProfile.ipAddr, ip(192, 168, 2, 2));
    EXPECT_STREQ(SET_getDirectoriesUrl(), "http://dir.example/");
    EXPECT_EQ(SET_cache.globalMode.brightness, 9);
    EXPECT_EQ(SET_cache.misc.vqnEnabled, 1);
    EXPECT_EQ(SET_cache.usb.staticAddress, cfg().usb.staticAddress);
    EXPECT_EQ(0, memcmp(&SET_cache.sccp, &cfg().sccp, sizeof SET_cache.sccp));
    EXPECT_EQ(0, memcmp(&SET_cache.mfg, &cfg().mfgInfo, sizeof SET_cache.mfg));
}

TEST_F(Cache, ChangedGroupsAreReadAgainOneByOne)
{
    SET_loadConfigCache();
    // Both groups change before either is read again. The sccp value must stay old after the first
    // call, which proves that each call copies its own group alone.
    cfg().globalMode.ringerVolume = 2;
    cfg().sccp.customisation = 77;
    SET_cacheGlobalModeSettings();
    EXPECT_EQ(SET_cache.globalMode.ringerVolume, 2);
    EXPECT_NE(SET_cache.sccp.customisation, 77);
    SET_cacheCallControlSettings();
    EXPECT_EQ(SET_cache.sccp.customisation, 77);
}

TEST_F(Cache, UrlsAreTerminatedCopiesOfTheirFields)
{
    // All KYRU_URL_FIELD bytes are used, so the cached copy needs one byte more than the field for
    // its terminator, and the copy must stop at the field's end.
    memset(cfg().url.authenticationUrl, 'a', KYRU_URL_FIELD); // no terminator in the field
    cfg().url.directoriesUrl[0] = '\0';
    SET_loadConfigCache();
    EXPECT_STREQ(SET_getDirectoriesUrl(), "");
    EXPECT_EQ(strlen(SET_getAuthenticationUrl()), size_t(KYRU_URL_FIELD));
}

TEST_F(Cache, StartUpHandsProfilesOverUnlessProfileZeroWaitsForCredentials)
{
    // Profiles are held back only when promptMode is 1, profile 0 is enabled and its authMode is
    // 3, 4, 5 or 7. The last four rows break one condition each, and then all four profiles go
    // out.
    struct {
        int promptMode;
        uint8_t enabled;
        int authMode;
        size_t handed;
    } cases[] = {
        {1, 1, 4, 0}, {1, 1, 3, 0}, {1, 1, 5, 0}, {1, 1, 7, 0}, // no profile at all, not even 1 to 3
        {1, 1, 6, 4}, {1, 0, 4, 4}, {0, 1, 4, 4}, {1, 1, 0, 4},
    };
    for (const auto &c : cases) {
        // Without this the count would include the profiles handed over by the earlier cases.
        unlink(test_path("/sim/log/wlan.log").c_str());
        cfg().misc.promptMode = c.promptMode;
        cfg().wlanProfile[0].enabled = c.enabled;
        cfg().wlanProfile[0].authMode = c.authMode;
        SET_loadConfiguration();
        EXPECT_EQ(handedProfiles(), c.handed) << c.promptMode << " " << int(c.enabled) << " " << c.authMode;
    }
}

TEST_F(Cache, AddressesComeFromTheLeaseOnlyForTheCurrentProfile)
{
    NetworkSettings lease{};
    lease.ipAddr = ip(10, 0, 0, 9);
    lease.router[0] = ip(10, 0, 0, 1);
    lease.subnetMask = ip(255, 255, 255, 0);
    lease.dns[0] = ip(10, 0, 0, 53);
    lease.dhcpServer = ip(10, 0, 0, 2);
    strcpy(lease.domainName, "lease.example");
    ASSERT_EQ(writeNetworkConfig(&lease, "tiwlan0"), 0);
    cfg().status.selectedProfile = 1;
    NetworkProfile &p = cfg().networkProfile[1];
    // Clearing the profile leaves dhcp at 0, which means DHCP is on: tag 15 shows "1" for it, and
    // "0" once the field is 1 further down.
    p = NetworkProfile{};
    p.ipAddr = ip(192, 168, 1, 5);
    p.gateway[0] = ip(192, 168, 1, 1);
    p.subnetMask = ip(255, 255, 0, 0);
    // Only the second DNS entry is filled, so tag 1029 has to read index 1 to show this address.
    p.dns[1] = ip(192, 168, 1, 53);
    strcpy(p.domainName, "profile.example");
    SET_loadConfigCache();

    // The lease is used when this number equals the cached selectedProfile, here 1, and the cached
    // profile is on DHCP.
    SET_work.editedNetworkProfile = 1; // the current one, on DHCP
    EXPECT_EQ(tag(15), "1");
    EXPECT_EQ(tag(1025), "10.0.0.9");
    EXPECT_EQ(tag(1026), "10.0.0.1");
    EXPECT_EQ(tag(1027), "255.255.255.0");
    EXPECT_EQ(tag(1028), "10.0.0.53");
    EXPECT_EQ(tag(1090), "10.0.0.2");
    EXPECT_EQ(tag(1091), "lease.example");
    EXPECT_EQ(tag(1049), "1");
    EXPECT_EQ(tag(1050), "1");

    // Only the number changes, nothing is loaded again. SET_cache.networkProfile still holds what
    // was copied from profile 1, so these addresses are that record's and no longer the lease's.
    SET_work.editedNetworkProfile = 3; // another profile: its own values, no DHCP server
    EXPECT_EQ(tag(1025), "192.168.1.5");
    EXPECT_EQ(tag(1026), "192.168.1.1");
    EXPECT_EQ(tag(1029), "192.168.1.53");
    EXPECT_EQ(tag(1090), "");
    EXPECT_EQ(tag(1091), "profile.example");

    SET_work.editedNetworkProfile = 1;
    // This goes straight into the cache; a load at this point would bring back the block's 0.
    SET_cache.networkProfile.dhcp = 1; // static: the current profile's domain is its own
    EXPECT_EQ(tag(15), "0");
    EXPECT_EQ(tag(1091), "profile.example");
}

TEST_F(Cache, FirstTftpServerFallsBackThroughTheOfferedNames)
{
    struct {
        bool current;
        int alt;
        uint32_t offered1, offered2;
        const char *name;
        const char *boot;
        const char *text;
    } cases[] = {
        {false, 0, ip(10, 1, 1, 1), 0, "n", "b", "192.168.9.1"},
        {true, 1, ip(10, 1, 1, 1), 0, "n", "b", "192.168.9.1"},
        {true, 0, ip(10, 1, 1, 1), 0, "n", "b", "10.1.1.1"},
        {true, 0, 0, ip(10, 2, 2, 2), "tftp.example", "b", "tftp.example"},
        {true, 0, 0, ip(10, 2, 2, 2), "0", "b", "10.2.2.2"},
        {true, 0, 0, 0, "0", "boot.example", "boot.example"},
    };
    for (const auto &c : cases) {
        // Each case sets every field it depends on directly in the cache, so nothing carries over
        // from the row before.
        SET_cache.status.selectedProfile = 0;
        SET_work.editedNetworkProfile = c.current ? 0 : 1;
        SET_cache.networkProfile.useAltTftp = c.alt;
        SET_cache.networkProfile.altTftp[0] = ip(192, 168, 9, 1);
        SET_cache.networkProfile.altTftp[1] = ip(192, 168, 9, 2);
        SET_cache.network.tftpServer[0] = c.offered1;
        SET_cache.network.tftpServer[1] = c.offered2;
        strcpy(SET_cache.network.tftpServerName, c.name);
        strcpy(SET_cache.network.bootServerName, c.boot);
        EXPECT_EQ(tag(1033), c.text) << c.text;
        // The second server has no name to fall back on: it is the alternate, the second offered
        // address or empty. In the fourth row tag 1033 shows the name while this one still shows
        // 10.2.2.2.
        EXPECT_EQ(tag(1034), !c.current || c.alt ? "192.168.9.2" : c.offered2 ? "10.2.2.2" : "") << c.text;
        // The flag is shown as stored, even for a profile that is not current: the first row uses
        // the alternate server and still gives "0".
        EXPECT_EQ(tag(1048), c.alt ? "1" : "0");
    }
}

TEST_F(Cache, WepKeysShowTheirLengthInTheKeyStyle)
{
    // Style 0 shows hex digits and style 1 characters. A 40-bit key has 5 bytes, so 10 digits or 5
    // characters. A 128-bit WEP key includes a 24-bit initialisation vector, which leaves 104
    // bits: 26 digits or 13 characters.
    struct {
        int bits;
        int style;
        size_t shown;
    } cases[] = {{40, 0, 10}, {40, 1, 5}, {128, 0, 26}, {128, 1, 13}, {0, 1, 0}};
    for (const auto &c : cases) {
        WlanProfile &w = SET_work.editedWlan;
        w.keyStyle = c.style;
        w.wepKeyLength[2] = c.bits;
        // With no terminator in the field, only the key length can end the text; a length of 0
        // must give an empty one.
        memset(w.wepKey[2], '7', sizeof w.wepKey[2]); // a full, unterminated field
        EXPECT_EQ(tag(1056).size(), c.shown) << c.bits << " " << c.style;
    }
}

TEST_F(Cache, ProfileAndWavelinkTextsAreBoundedToTheDestination)
{
    strcpy(SET_work.editedWlanName, "Office");
    memset(SET_work.editedWlan.ssid, 's', sizeof SET_work.editedWlan.ssid);
    strcpy(SET_work.editedWlan.userName, "alice");
    // The value fills its field and is longer than the smallest destination allows, so the text is
    // cut to SET_DEVICE_INFO_MIN - 1 characters plus the terminator.
    memset(SET_work.editedWavelink.provisioning[3].value, 'v', sizeof SET_work.editedWavelink.provisioning[3].value);
    strcpy(SET_work.editedWavelink.provisioning[0].name, "first");
    EXPECT_EQ(tag(1052), "Office");
    // An SSID may use all 32 bytes of its field, and then the field's size is what ends it.
    EXPECT_EQ(tag(1053).size(), 32u);
    EXPECT_EQ(tag(1058), "alice");
    EXPECT_EQ(tag(1067), "first");
    EXPECT_EQ(tag(1074), std::string(SET_DEVICE_INFO_MIN - 1, 'v'));
}

TEST_F(Cache, FixedAndRecordTexts)
{
    // The load comes first because it would overwrite the values set in the cache below.
    SET_loadConfigCache();
    strcpy(SET_cache.mfg.serialNumber, "SN123");
    SET_cache.usb.staticAddress = 0;
    SET_cache.usb.ipAddr = ip(172, 16, 0, 1);
    SET_cache.status.loadServer = ip(10, 9, 9, 9);
    SET_cache.ui.handsetMode = 1;
    EXPECT_EQ(tag(1036), "TBD");
    EXPECT_EQ(tag(1089), "0");
    EXPECT_EQ(tag(1039), "SN123");
    // The sense is turned round: staticAddress 0 is shown as "1".
    EXPECT_EQ(tag(1061), "1");
    EXPECT_EQ(tag(1062), "172.16.0.1");
    EXPECT_EQ(tag(1030), "10.9.9.9");
    EXPECT_EQ(tag(1132), "Yes");
    SET_cache.ui.handsetMode = 0;
    EXPECT_EQ(tag(1132), "No");
    EXPECT_EQ(tag(1), "001B2C3D4E5F");
}

TEST_F(Cache, UptimeShowsDaysOnlyFromTheFirstDay)
{
    // The real uptime differs from run to run, so it is only checked for being present; the format
    // is checked with fixed seconds.
    EXPECT_NE(tag(1079), "");
    struct {
        // 90061 is 86400 + 3600 + 60 + 1, hence one day and 01:01:01. One day takes the singular,
        // and below a day the day part is left out altogether.
        long seconds;
        const char *text;
    } cases[] = {{59, "00:00:59"}, {90061, "1 day, 01:01:01"}, {3 * 86400 + 7200, "3 days, 02:00:00"}};
    for (const auto &c : cases) {
        char text[SET_DEVICE_INFO_MIN];
        SET_formatUptime(c.seconds, text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(Cache, UnknownTagsAreLoggedAndLeaveTheTextEmpty)
{
    // The old text shows that a refused tag also clears the destination, so a screen cannot go on
    // showing the previous value.
    char text[SET_DEVICE_INFO_MIN] = "stale";
    EXPECT_EQ(SET_deviceInfoByTag(1031, text), 1);
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(log.contains("Unknown tag 1031"));
    // A null destination is accepted for a known tag and still returns 0.
    EXPECT_EQ(SET_deviceInfoByTag(1, nullptr), 0);
}

} // namespace
