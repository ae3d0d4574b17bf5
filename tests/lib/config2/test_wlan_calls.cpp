// The library's calls into the WLAN management library, answered by the stand-in that the gui
// links: the MAC address as text, and the calls the status setters make first.
#include "kyru/cfgfiles.h"
#include "kyru/status.h"
#include "platform/wlan/wlan_api.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "tests/support/test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct WlanCalls : ::testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(cfgmgr_sim_start(), 0);
        wlanAPI_init("test"); // as the host process does; it also brings the library's calls in
    }
    void TearDown() override
    {
        cleanup();
        cfgmgr_sim_stop();
    }
    static std::string wlanLog() { return read_file(test_path("/sim/log/wlan.log")); }
    static void fail(const std::string &calls) { write_file(test_path("/sim/fail/wlan"), calls); }
};

std::string macText()
{
    char mac[13];
    memset(mac, '?', sizeof mac);
    EXPECT_EQ(getWLANMacAddress(mac), 0);
    return std::string(mac, strnlen(mac, sizeof mac));
}

} // namespace

TEST_F(WlanCalls, MacAddressIsTwelveUpperCaseDigits)
{
    EXPECT_EQ(macText(), "001B2C3D4E5F") << "the stand-in's own address";
    mkdir(test_path("/sim/dev/wlan").c_str(), 0755);
    write_file(test_path("/sim/dev/wlan/mac"), "a0:b1:c2:d3:e4:f5\n");
    EXPECT_EQ(macText(), "A0B1C2D3E4F5");
}

TEST_F(WlanCalls, MacAddressLeavesTheDestinationWhenTheLibraryFails)
{
    fail("macaddr\n");
    char mac[13] = "unchanged!!!";
    EXPECT_EQ(getWLANMacAddress(mac), 0);
    EXPECT_STREQ(mac, "unchanged!!!");
    EXPECT_EQ(getWLANMacAddress(nullptr), 0);
}

TEST_F(WlanCalls, StatusSettersTellTheWlanLibrary)
{
    EXPECT_EQ(setCallStateStatus(1), 1);
    EXPECT_EQ(setVADStatus(1), 1);
    EXPECT_EQ(setUIActiveStatus(1), 1);
    EXPECT_EQ(incrWlanActiveTimeStatus(2500), 1);
    std::string log = wlanLog();
    size_t callActive = log.find("call active 1\n"), vad = log.find("vad 1\n"), ui = log.find("user interface 1\n"),
           active = log.find("active until ");
    EXPECT_NE(callActive, std::string::npos) << log;
    EXPECT_NE(vad, std::string::npos);
    EXPECT_NE(ui, std::string::npos);
    EXPECT_NE(active, std::string::npos);
    StatusInfo status;
    ASSERT_EQ(getStatusInfo(&status), 1);
    EXPECT_EQ(status.flags, 0x01u | 0x08u);
    EXPECT_EQ(status.uiActive, 1);
}

TEST_F(WlanCalls, WlanThatRefusesToStayActiveIsReported)
{
    fail("active\nuserinterface\n");
    EXPECT_EQ(incrWlanActiveTimeStatus(1000), 0);
    // The status itself is the configuration's, whatever the WLAN library answers.
    EXPECT_EQ(setUIActiveStatus(1), 1);
    StatusInfo status;
    ASSERT_EQ(getStatusInfo(&status), 1);
    EXPECT_EQ(status.uiActive, 1);
}
