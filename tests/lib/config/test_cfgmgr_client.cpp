// The configuration manager's socket: request frames byte for byte, every kind of answer to a
// request that waits, and recovery of the connection after a failure or a manager restart.
#include "cfg_fixture.h"
#include "kyru/cfgfiles.h"

#include <string>

namespace {

std::string textAt(const std::vector<uint8_t> &body, size_t offset)
{
    const char *p = reinterpret_cast<const char *>(body.data() + offset);
    return std::string(p, strnlen(p, 128));
}

} // namespace

TEST_F(CfgTest, WaitingRequestResultFollowsTheManagersAnswer)
{
    struct {
        CfgMgrSimReply reply;
        int expected;
        bool keepsConnection;
    } cases[] = {
        {CFGMGR_SIM_SUCCESS, 1, true},     {CFGMGR_SIM_FAILURE, 0, false}, {CFGMGR_SIM_WRONG_TYPE, 0, false},
        {CFGMGR_SIM_NO_REPLY, 0, false},   {CFGMGR_SIM_CLOSE, 0, false},
    };
    LogCapture log;
    // Opens the connection up front, so the counts below measure only what each answer causes.
    ASSERT_EQ(importXMLPhoneConfig("/tmp/config.xml"), 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.reply));
        // 9 is the frame type of importXMLPhoneConfig, so the script applies to the next call.
        cfgmgr_sim_script(9, c.reply);
        size_t connectionsBefore = cfgmgr_sim_connections();
        // The case without a reply ends through the 500 ms timeout set in the fixture; anything
        // but a success answer gives 0 and closes the socket.
        EXPECT_EQ(importXMLPhoneConfig("/tmp/config.xml"), c.expected);
        EXPECT_EQ(cfgmgr_connected(), c.keepsConnection);
        std::string bound = test_path(("/var/libcfg." + std::to_string(getpid()) + ".sd").c_str());
        EXPECT_EQ(file_exists(bound), c.keepsConnection) << "the bound path goes with the socket";
        // The next request connects afresh (binding the same path) and succeeds.
        cfgmgr_sim_script(9, CFGMGR_SIM_SUCCESS);
        EXPECT_EQ(importXMLPhoneConfig("/tmp/config.xml"), 1);
        // A kept connection adds nothing, a closed one adds exactly one. Each round therefore ends
        // connected, ready for the next.
        EXPECT_EQ(cfgmgr_sim_connections(), connectionsBefore + (c.keepsConnection ? 0 : 1));
        EXPECT_TRUE(file_exists(bound));
    }
    EXPECT_TRUE(log.contains("libcfg successfully bound to /var/libcfg." + std::to_string(getpid()) + ".sd\n"));
}

// Unlike the record setters, which succeed once the block is written, these requests need the
// manager's answer and return 0 without it.
TEST_F(CfgTest, RequestsWithoutAManagerFail)
{
    cfgmgr_sim_stop_server();
    EXPECT_EQ(exportPhoneConfig("a", "b"), 0);
    EXPECT_EQ(importPhoneConfig("a", "b"), 0);
    EXPECT_EQ(exportXMLPhoneConfig("/tmp/x.xml"), 0);
    EXPECT_EQ(importXMLPhoneConfig("/tmp/x.xml"), 0);
}

TEST_F(CfgTest, ImportAndExportFramesCarryTheTextsInTheirFields)
{
    // 200 characters exceed the 128-byte field, so 127 arrive and the last byte, at 127 or 255 of
    // the body, stays zero.
    std::string longText(200, 'L');
    ASSERT_EQ(exportPhoneConfig("first", "second"), 1);
    ASSERT_EQ(importPhoneConfig(longText.c_str(), ""), 1);
    ASSERT_EQ(exportXMLPhoneConfig("/var/log/out.xml"), 1);
    ASSERT_EQ(importXMLPhoneConfig(longText.c_str()), 1);
    auto frames = framesAfter(4);
    ASSERT_EQ(frames.size(), 4u);
    int types[] = {3, 4, 8, 9};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(frames[i].type, types[i]);
        EXPECT_EQ(frames[i].length, 256);
        ASSERT_EQ(frames[i].body.size(), 256u);
        EXPECT_EQ(frames[i].body[127], 0);
        EXPECT_EQ(frames[i].body[255], 0);
    }
    // The second argument comes first in the body.
    EXPECT_EQ(textAt(frames[0].body, 0), "second");
    EXPECT_EQ(textAt(frames[0].body, 128), "first");
    EXPECT_EQ(textAt(frames[1].body, 0), "");
    EXPECT_EQ(textAt(frames[1].body, 128), std::string(127, 'L'));
    // The XML requests have a single text, which goes in the second field and leaves the first
    // empty.
    EXPECT_EQ(textAt(frames[2].body, 0), "");
    EXPECT_EQ(textAt(frames[2].body, 128), "/var/log/out.xml");
    EXPECT_EQ(textAt(frames[3].body, 128), std::string(127, 'L'));
    // "second" fills bytes 0 to 5 and its terminator byte 6, so the padding starts at 7.
    for (size_t i = 7; i < 128; i++)
        ASSERT_EQ(frames[0].body[i], 0) << "unfilled body bytes are zero";
}

TEST_F(CfgTest, EventFramesWithAndWithoutValue)
{
    EXPECT_EQ(send_event_cfgmgr(1, 9), 0);
    // The arguments are frame type, event and value; this form sets the hasValue word to 1, giving
    // 2, 1, 3.
    EXPECT_EQ(send_event_cfgmgr2(1, 2, 3), 0);
    EXPECT_EQ(send_event_cfgmgr(2, 11), 0);
    auto frames = framesAfter(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].body, eventBody(9, 0, 0));
    EXPECT_EQ(frames[1].body, eventBody(2, 1, 3));
    EXPECT_EQ(frames[2].type, 2);
    EXPECT_EQ(frames[2].body, eventBody(11, 0, 0));
    EXPECT_EQ(cfgmgr_sim_connections(), 1u) << "one connection serves every message";
}

TEST_F(CfgTest, ChangeAfterTheManagerDroppedTheConnectionIsNotLost)
{
    ASSERT_EQ(send_event_cfgmgr(1, 4), 0);
    framesAfter(1);
    cfgmgr_sim_drop_clients();
    SCCPSettings sccp = cfgmgr_seed_sccp();
    sccp.webAccess = 2;
    EXPECT_EQ(setSCCPSettings(&sccp), 1);
    auto frames = framesAfter(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].body, eventBody(4, 0, 0));
    // The second connection was opened by the setter's own announcement, without the caller
    // retrying.
    EXPECT_EQ(cfgmgr_sim_connections(), 2u);
}

TEST_F(CfgTest, OversizedEventPayloadIsNotSent)
{
    // The array really has 19 elements, so the first refusal is about the count, not a short
    // buffer. A negative count and a null pointer with a count of 2 are refused too.
    int32_t extra[19] = {};
    EXPECT_EQ(send_config_changed_event_plus(15, 1, 1, extra, 19), -1);
    EXPECT_EQ(send_config_changed_event_plus(15, 1, 1, extra, -1), -1);
    EXPECT_EQ(send_config_changed_event_plus(15, 1, 1, nullptr, 2), -1);
}
