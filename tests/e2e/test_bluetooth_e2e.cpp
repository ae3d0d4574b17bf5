// Bluetooth on the handset as `handset start` runs it (model with Bluetooth): the client starts
// Bluetooth with the gui, a headset paired earlier links itself, takes the audio path and answers
// a call with its button, its volume keys reach the client, its dropped link gives the path back,
// and the power-key hold stops Bluetooth before the handset powers off.
#include "tests/e2e/handset_fixture.h"

#include <functional>

namespace {

class BluetoothInUse : public HandsetTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(tool({"start", "--fresh", "--register", "1001"}).status, 0);
        ASSERT_TRUE(stateShows("softkeys: Redial, NewCall")) << tool({"state"}).out << guiLog();
        ASSERT_TRUE(waitFor([this] { return btState().find("service 1") != std::string::npos; })) << btState();
    }
    std::string btState() { return tool({"bt", "state"}).out; }
    std::string btCalls() { return tool({"bt", "calls"}).out; }
    bool logShows(const std::string &text)
    {
        return waitFor([&] { return guiLog().find(text) != std::string::npos; });
    }
    void connectHeadset()
    {
        ASSERT_EQ(tool({"bt", "device", "0x101", "Headset A", "--paired"}).status, 0);
        ASSERT_EQ(tool({"bt", "connect", "0x101"}).status, 0);
        ASSERT_TRUE(stateShows("prompt: Headset A connected!")) << tool({"state"}).out << guiLog();
    }
};

TEST_F(BluetoothInUse, TheClientStartsBluetoothWithTheGatewayService)
{
    std::string calls = btCalls();
    EXPECT_NE(calls.find("client_init \"HX-WexaR\" -> 0"), std::string::npos) << calls;
    EXPECT_NE(calls.find("start_service 0x111f"), std::string::npos) << calls;
    EXPECT_NE(guiLog().find("BT ev: start 0"), std::string::npos) << guiLog();
}

TEST_F(BluetoothInUse, AHeadsetTakesTheAudioPathAndAnswersACallWithItsButton)
{
    connectHeadset();
    EXPECT_TRUE(logShows("AUD_USE_BTHEADSET")) << guiLog();
    EXPECT_TRUE(btState().find("link 0x101 0x5101") != std::string::npos) << btState();
    ASSERT_EQ(tool({"call", "incoming", "5551234", "Ada"}).status, 0);
    ASSERT_TRUE(stateShows("softkeys: Answer, EndCall")) << tool({"state"}).out;
    sleep(4); // the button is not taken in the first seconds of a link
    ASSERT_EQ(tool({"bt", "button", "0x101"}).status, 0);
    EXPECT_TRUE(stateShows("title: Connected")) << tool({"state"}).out << guiLog();
    EXPECT_TRUE(logShows("BT ev: button press sl=0x00005101")) << guiLog();
    EXPECT_EQ(guiLog().find("BT: ignore button"), std::string::npos);
}

TEST_F(BluetoothInUse, TheHeadsetsVolumeKeysAndItsDroppedLinkReachTheClient)
{
    connectHeadset();
    ASSERT_EQ(tool({"bt", "vol", "0x101", "up"}).status, 0);
    ASSERT_EQ(tool({"bt", "vol", "0x101", "up"}).status, 0);
    ASSERT_EQ(tool({"bt", "vol", "0x101", "down"}).status, 0);
    EXPECT_TRUE(logShows("BT ev: Speaker Vol dev=0x00000101 10")) << guiLog();
    EXPECT_TRUE(logShows("BT ev: Speaker Vol dev=0x00000101 9")) << guiLog();
    /* The manager writes its state file after it has told the client. */
    EXPECT_TRUE(waitFor([this] { return btState().find("volume=9") != std::string::npos; })) << btState();
    ASSERT_EQ(tool({"bt", "drop", "0x101"}).status, 0);
    EXPECT_TRUE(stateShows("prompt: Headset A disconnected!")) << tool({"state"}).out << guiLog();
    EXPECT_TRUE(logShows("disconnected, user 0")) << guiLog();
}

TEST_F(BluetoothInUse, ANameFromOutsideIsShownSafely)
{
    ASSERT_EQ(tool({"bt", "device", "0x102", "A&B <i>\xff\xfe" + std::string(100, 'x'), "--paired"}).status, 0);
    ASSERT_EQ(tool({"bt", "connect", "0x102"}).status, 0);
    EXPECT_TRUE(stateShows("prompt: A&B <i>")) << tool({"state"}).out << guiLog();
    EXPECT_TRUE(stateShows("title: HOME PAGE")) << tool({"state"}).out;
}

TEST_F(BluetoothInUse, ThePowerKeyHoldStopsBluetooth)
{
    connectHeadset();
    ToolResult held = tool({"key", "POWER", "long", "4"});
    EXPECT_EQ(held.status, 0) << held.err;
    EXPECT_TRUE(waitFor([this] { return btCalls().find("stop 0x7a120 -> 0") != std::string::npos; })) << btCalls();
    std::string calls = btCalls();
    EXPECT_NE(calls.find("disconnect_service_link 0x5101 -> 0"), std::string::npos) << calls;
    EXPECT_NE(calls.find("stop_service 0x111f -> 0"), std::string::npos) << calls;
}

} // namespace
