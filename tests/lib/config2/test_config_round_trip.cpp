// A change made in one process reaches the subscribers of every other: the setter tells the
// configuration manager, which passes it on to the event manager as a configuration event, which
// hands it to its subscribers. Both managers run as processes; the change comes from the handset
// tool, and the subscriber is this process following its syslog trace level.
#include "kyru/evmgr.h"
#include "kyru/initclient.h"
#include "tests/lib/config2/peer_programs.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

namespace {

bool waitForMask(int mask, int timeoutMs = 10000)
{
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (setlogmask(0) == mask)
            return true;
        usleep(10000);
    }
    return false;
}

const int kModule = 3;

} // namespace

TEST(ConfigRoundTrip, TraceLevelFollowsAChangeMadeByAnotherProcess)
{
    PeerPrograms peers;
    ASSERT_TRUE(peers.start());
    ASSERT_EQ(syslog_init(kModule), 0);
    ASSERT_TRUE(waitForMask(LOG_UPTO(3))) << "the seeded level";
    ASSERT_TRUE(wait_for_text(test_path("/sim/log/evmgr.log"), "connect"));

    ToolRun set = run_handset({"config", "set", "syslog", "traceLevel.3", "6"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_TRUE(waitForMask(LOG_UPTO(6))) << "mask " << setlogmask(0);
    // The manager's event: the change's id and the sender's flag word.
    EXPECT_NE(read_file(test_path("/sim/log/evmgr.log")).find("recv id=0x40 count=2 words=7 0\n"), std::string::npos);

    // Another module's level changes nothing here, though the event arrives.
    ASSERT_EQ(run_handset({"config", "set", "syslog", "traceLevel.4", "1"}).status, 0);
    ASSERT_EQ(run_handset({"config", "set", "syslog", "traceLevel.3", "2"}).status, 0);
    EXPECT_TRUE(waitForMask(LOG_UPTO(2)));
    unsubscribeFromEventManager(0x40);
}

TEST(ConfigRoundTrip, AManagerThatDoesNotAnnounceLeavesTheEventManagerUntold)
{
    PeerPrograms peers;
    ASSERT_TRUE(peers.start({"--no-announce"}));
    ASSERT_EQ(run_handset({"config", "set", "syslog", "traceLevel.3", "6"}).status, 0);
    ASSERT_TRUE(wait_for_text(test_path("/sim/log/cfgmgr.log"), " 1 16 07"));
    // A status change goes to the event manager straight from the setter: once it is in, the
    // manager's silence about the earlier change is not a matter of time.
    ASSERT_EQ(run_handset({"config", "set", "status", "tosValue", "5"}).status, 0);
    ASSERT_TRUE(wait_for_text(test_path("/sim/log/evmgr.log"), "words=23 5"));
    EXPECT_EQ(read_file(test_path("/sim/log/evmgr.log")).find("words=7 "), std::string::npos);
}
