// The network and WLAN configuration as a user edits them by keys: the settings menu, the network
// profile list, the profile's menu, then each field of its network or WLAN configuration. A valid
// value is shown, kept by Save and then seen by the configuration manager's stand-in; an invalid one
// brings the error screen and nothing is stored. A release of the current profile's address reaches
// the network daemon's and call control's stand-ins. Runs in both models.
#include "tests/e2e/handset_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

/* The network configuration's lines, top to bottom. */
enum NetRow {
    ROW_DHCP = 1,
    ROW_IP,
    ROW_SUBNET,
    ROW_ROUTER,
    ROW_DNS1,
    ROW_DNS2,
    ROW_DOMAIN,
    ROW_TFTP1,
    ROW_TFTP2,
    ROW_ALT_TFTP,
    ROW_ALT_DNS,
    ROW_ALT_DOMAIN,
    ROW_DHCP_RELEASE,
    ROW_VQN,
};

struct NetworkEditing : HandsetTest {
    int row = 1; /* the highlighted line of the configuration screen */

    void key(const char *name) { ASSERT_EQ(tool({"key", name}).status, 0) << name; }
    std::string state() { return tool({"state"}).out; }
    void config(const char *group, const char *field, const char *value)
    {
        ToolResult r = tool({"config", "set", group, field, value});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string configOf(const char *group) { return tool({"config", "get", group}).out; }
    bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

    void startRegistered()
    {
        ASSERT_EQ(tool({"start", "--register", "1001"}).status, 0);
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << state() << guiLog();
    }
    /* The settings menu, the network profile list, the first profile's menu. */
    void openProfileMenu()
    {
        key("DOWN");
        ASSERT_TRUE(stateShows("title: SETTINGS")) << state() << guiLog();
        key("DOWN");
        key("SELECT");
        ASSERT_TRUE(stateShows("title: Network Profiles")) << state() << guiLog();
        ASSERT_TRUE(stateShows("softkeys: View, Back")) << state();
        key("SOFT1");
        ASSERT_TRUE(stateShows("title: Network Profile 1")) << state() << guiLog();
    }
    void openWlanConfiguration()
    {
        openProfileMenu();
        key("DOWN");
        key("DOWN");
        key("SELECT");
        ASSERT_TRUE(stateShows("title: WLAN Configuration")) << state() << guiLog();
    }
    /* The delete key of an input screen is the first of its soft-key menu, which stays open. */
    void deleteCharacters(int n)
    {
        key("SOFT2");
        ASSERT_TRUE(stateShows("softkey menu: open [1 EditBack]")) << state();
        for (int i = 0; i < n; i++)
            key("1");
    }
    void openNetworkConfiguration()
    {
        openProfileMenu();
        key("DOWN");
        key("SELECT");
        ASSERT_TRUE(stateShows("title: Network Configuration")) << state() << guiLog();
        row = 1;
    }
    void goToRow(int wanted)
    {
        for (; row < wanted; row++)
            key("DOWN");
        for (; row > wanted; row--)
            key("UP");
    }
    /* Digits as typed, a dot with the star key. */
    void typeAddress(const std::string &text)
    {
        for (char c : text) {
            std::string name = c == '.' ? "STAR" : std::string(1, c);
            key(name.c_str());
        }
    }
    /* Edit the line, type the text and press Save on the input screen. */
    void enter(int line, const std::string &text)
    {
        goToRow(line);
        ASSERT_TRUE(stateShows("softkeys: Edit")) << line << state();
        key("SOFT1");
        ASSERT_TRUE(stateShows("title: Enter Input Data...")) << line << state() << guiLog();
        typeAddress(text);
        key("SOFT1"); // Save
    }
    /* The Save key of a configuration with unsaved changes: the second of the soft-key menu. */
    void saveConfiguration()
    {
        key("SOFT2");
        ASSERT_TRUE(stateShows("softkey menu: open [1 Save]")) << state();
        key("1");
    }
};

TEST_F(NetworkEditing, EachNetworkFieldTakesAValidValueAndRefusesAnInvalidOneWithItsErrorScreen)
{
    startRegistered();
    config("netprofile0", "dhcp", "1"); // a static configuration: every address line is edited by hand
    openNetworkConfiguration();
    const struct {
        int line;
        const char *invalid, *message, *valid, *shown;
    } fields[] = {
        {ROW_IP, "10.0.0", "Invalid Input Value", "10.0.0.7", "IP Address 10.0.0.7"},
        {ROW_SUBNET, "255.0.255.0", "Invalid Input Value", "255.255.255.0", "Subnet Mask 255.255.255.0"},
        {ROW_ROUTER, "0.0.0.0", "Invalid Input Value", "10.0.0.1", "Default Router 10.0.0.1"},
        {ROW_DNS1, "300.1.1.1", "Invalid Input Value", "10.0.0.53", "DNS Server 1 10.0.0.53"},
        {ROW_DNS2, "1.2.3", "Invalid Input Value", "10.0.0.54", "DNS Server 2 10.0.0.54"},
        {ROW_TFTP1, "10.0.0.69", "TFTP Not in CTL", nullptr, nullptr}, // no security daemon answers here
    };
    for (const auto &f : fields) {
        enter(f.line, f.invalid);
        ASSERT_TRUE(stateShows("title: Error")) << f.invalid << state() << guiLog();
        EXPECT_TRUE(has(state(), f.message)) << f.invalid << state();
        key("SOFT1"); // OK
        ASSERT_TRUE(stateShows("title: Network Configuration")) << f.invalid << state();
        EXPECT_FALSE(has(state(), f.invalid)) << f.invalid << ": nothing taken";
        if (!f.valid)
            continue;
        enter(f.line, f.valid);
        ASSERT_TRUE(stateShows(f.shown)) << f.valid << state() << guiLog();
    }
    std::string before = configOf("netprofile0");
    EXPECT_TRUE(has(before, "ipAddr 0.0.0.0")) << "nothing stored before Save\n" << before;

    // The typed servers are the profile's own only with the alternate DNS on; VQN is a yes/no line.
    goToRow(ROW_ALT_DNS);
    key("SOFT1");
    ASSERT_TRUE(stateShows("Alternate DNS YES")) << state();
    goToRow(ROW_VQN);
    key("SOFT1");
    ASSERT_TRUE(stateShows("VQN Enabled YES")) << state();
    saveConfiguration();
    ASSERT_TRUE(stateShows("title: Network Profile 1")) << state() << guiLog();
    std::string saved = configOf("netprofile0");
    EXPECT_TRUE(has(saved, "ipAddr 10.0.0.7")) << saved;
    EXPECT_TRUE(has(saved, "subnetMask 255.255.255.0")) << saved;
    EXPECT_TRUE(has(saved, "gateway.0 10.0.0.1")) << saved;
    EXPECT_TRUE(has(saved, "dns.0 10.0.0.53")) << saved;
    EXPECT_TRUE(has(saved, "dns.1 10.0.0.54")) << saved;
    EXPECT_TRUE(has(saved, "dhcp 1")) << saved;
    EXPECT_TRUE(has(configOf("misc"), "vqnEnabled 1")) << configOf("misc");
}

TEST_F(NetworkEditing, ASaveThatCannotWorkIsRefusedAndTheLinesAreReadAgain)
{
    startRegistered();
    config("netprofile0", "dhcp", "1");
    openNetworkConfiguration();
    enter(ROW_IP, "10.0.0.5");
    ASSERT_TRUE(stateShows("IP Address 10.0.0.5")) << state();
    enter(ROW_SUBNET, "255.255.255.0");
    ASSERT_TRUE(stateShows("Subnet Mask 255.255.255.0")) << state();
    enter(ROW_ROUTER, "10.0.1.1");
    ASSERT_TRUE(stateShows("Default Router 10.0.1.1")) << state();
    saveConfiguration();
    ASSERT_TRUE(stateShows("title: Error")) << state() << guiLog();
    EXPECT_TRUE(has(state(), "Router Not On Subnet")) << state();
    EXPECT_TRUE(has(configOf("netprofile0"), "ipAddr 0.0.0.0")) << configOf("netprofile0");
    key("SOFT1"); // OK
    ASSERT_TRUE(stateShows("title: Network Profile 1")) << state() << guiLog();
    key("SELECT");
    ASSERT_TRUE(stateShows("title: Network Configuration")) << state();
    EXPECT_FALSE(has(state(), "10.0.1.1")) << "the edits are gone\n" << state();
}

TEST_F(NetworkEditing, ADuplicateAddressIsRefusedWhileTheProbeFindsItInUse)
{
    startRegistered();
    config("netprofile0", "dhcp", "1");
    ASSERT_EQ(tool({"arping", "duplicate"}).status, 0);
    openNetworkConfiguration();
    enter(ROW_IP, "10.0.0.9");
    ASSERT_TRUE(stateShows("title: Error")) << state() << guiLog();
    EXPECT_TRUE(has(state(), "Duplicate IP Address")) << state();
    EXPECT_TRUE(has(tool({"arping", "log"}).out, "arping -D -q -c 4 -w 2 -I tiwlan0 10.0.0.9"))
        << tool({"arping", "log"}).out;
    key("SOFT1");
    ASSERT_TRUE(stateShows("title: Network Configuration")) << state();
    ASSERT_EQ(tool({"arping", "free"}).status, 0);
    enter(ROW_IP, "10.0.0.9");
    EXPECT_TRUE(stateShows("IP Address 10.0.0.9")) << state() << guiLog();
}

TEST_F(NetworkEditing, ReleasingTheCurrentAddressReachesTheNetworkDaemonAndCallControl)
{
    startRegistered();
    config("status", "selectedProfile", "0");
    config("netprofile0", "dhcp", "0");
    openNetworkConfiguration();
    goToRow(ROW_DHCP_RELEASE);
    ASSERT_TRUE(stateShows("DHCP Address Released NO")) << state();
    key("SOFT1"); // Yes
    ASSERT_TRUE(stateShows("DHCP Address Released YES")) << state();
    EXPECT_EQ(tool({"netd", "log"}).out, "") << "nothing before Save";
    saveConfiguration();
    ASSERT_TRUE(stateShows("title: Network Profile 1")) << state() << guiLog();
    std::string commands;
    for (int waited = 0; waited < 10000 && !has(commands, "command 11"); waited += 50) {
        commands = tool({"netd", "log"}).out;
        usleep(50000);
    }
    EXPECT_TRUE(has(commands, "command 11 pid ")) << commands;
    EXPECT_TRUE(has(read_file(dir + "/root/sim/log/callctl.log"), " 100 0")) << "SK_DHCPRELEASE";
}

TEST_F(NetworkEditing, TheEnabledProfilesSsidIsStoredShorterButNeverEmpty)
{
    startRegistered();
    openWlanConfiguration();
    ASSERT_TRUE(stateShows("SSID kyru-lab")) << state();
    key("DOWN");
    key("SOFT1"); // Edit
    ASSERT_TRUE(stateShows("val:kyru-lab")) << state() << guiLog();
    deleteCharacters(4);
    key("SOFT1"); // Save
    ASSERT_TRUE(stateShows("title: WLAN Configuration")) << state() << guiLog();
    EXPECT_TRUE(stateShows("SSID kyru\t")) << state();
    EXPECT_TRUE(has(configOf("wlanprofile0"), "ssid kyru\n")) << configOf("wlanprofile0");

    key("SOFT1"); // Edit again: an empty SSID is refused on the enabled profile
    ASSERT_TRUE(stateShows("val:kyru")) << state();
    deleteCharacters(4);
    key("SOFT1");
    ASSERT_TRUE(stateShows("prompt: Empty SSID Not Allowed Here!")) << state() << guiLog();
    EXPECT_TRUE(has(configOf("wlanprofile0"), "ssid kyru\n")) << configOf("wlanprofile0");
    EXPECT_TRUE(has(state(), "SSID kyru\t")) << state();
}

} // namespace
