// Status fields and reset requests against the configuration-manager and event-manager stand-ins.
#include "kyru/evmgr.h"
#include "kyru/status.h"
#include "platform/clock.h"
#include "sim/evmgr/evmgr_sim.h"
#include "tests/lib/config/cfg_fixture.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

/* The WLAN library as the host process would provide it: calls are recorded, results scripted. */
namespace {
// Guards wlanCalls. recordWlan takes this non-recursive mutex itself, so a test must finish its
// setter calls before it locks the list to compare it; calling a setter that reaches the WLAN
// stubs while holding it would deadlock.
std::mutex wlanLock;
std::vector<std::string> wlanCalls;
// Returned only by wlanAPI_make_wlan_active_nsec; the other stubs report 0 whatever is set here. A
// test that changes it puts it back to 0.
int wlanResult = 0;
void recordWlan(const std::string &call)
{
    std::lock_guard<std::mutex> g(wlanLock);
    wlanCalls.push_back(call);
}
} // namespace

// C linkage gives the stub the unmangled name under which the library's call is resolved at link
// time; the same holds for the three stubs below.
extern "C" int wlanAPI_update_call_status_callActive(int active)
{
    recordWlan("callActive " + std::to_string(active));
    return 0;
}
extern "C" int wlanAPI_update_call_status_vad(int vad)
{
    recordWlan("vad " + std::to_string(vad));
    return 0;
}
extern "C" int wlanAPI_set_user_interface(int active)
{
    recordWlan("ui " + std::to_string(active));
    return 0;
}
extern "C" int wlanAPI_make_wlan_active_nsec(long seconds, long nanoseconds)
{
    recordWlan("active " + std::to_string(seconds) + " " + std::to_string(nanoseconds));
    return wlanResult;
}

namespace {

// Byte offset of the status record in the block. Offsets given to word() are relative to it, so
// word(48) reads at 11108 + 48 = 11156, which checks the layout independently of the StatusInfo
// declaration.
constexpr size_t kStatusAt = 11108;

struct Status : CfgTest {
    void SetUp() override
    {
        CfgTest::SetUp();
        ASSERT_EQ(evmgr_sim_start(), 0);
    }
    void TearDown() override
    {
        evmgr_sim_stop();
        CfgTest::TearDown();
    }
    // Returns a reference into the live block, not a snapshot; a test that wants to compare before
    // and after must copy it first.
    static StatusInfo &stored() { return cfgmgr_sim_block()->status; }
    static int32_t word(size_t offset) { return kyru_get_i32(raw(kStatusAt + offset)); }
    /* The configuration events announced so far, once a late one has had time to come. */
    static std::vector<std::vector<int32_t>> events(size_t atLeast = 0)
    {
        if (atLeast) {
            // A non-fatal check is needed because the function returns a value, which gtest's
            // ASSERT macros do not allow.
            EXPECT_TRUE(evmgr_sim_wait_received(atLeast, 5000)) << "expected " << atLeast << " events";
        }
        usleep(100 * 1000);
        std::vector<std::vector<int32_t>> out;
        for (const EvmgrSimEvent &e : evmgr_sim_received()) {
            // Every event shares the configuration class id; the status field is told apart by the
            // first of its words.
            EXPECT_EQ(e.id, EVMGR_CLASS_CONFIG);
            out.push_back(e.words);
        }
        return out;
    }
};

using Words = std::vector<int32_t>;

} // namespace

// The bits accumulate over the loop: 0x01, 0x03, 0x07, 0x0F, 0x1F. Each change is announced under
// id 19 with the full word, not the single bit.
TEST_F(Status, FlagBitsAreAnnouncedAsTheWholeFlagsWord)
{
    struct Case {
        const char *what;
        int (*set)(int);
        uint32_t bit;
    } cases[] = {
        {"call active", setCallStateStatus, 0x01}, {"RTP out", setRTPOutStatus, 0x02},
        {"RTP in", setRTPInStatus, 0x04},          {"VAD", setVADStatus, 0x08},
        {"multicast", setMulticastStatus, 0x10},
    };
    uint32_t flags = 0;
    size_t announced = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The setters return 1 whether or not anything changed, so silence can only be seen from
        // the event count.
        EXPECT_EQ(c.set(1), 1);
        flags |= c.bit;
        EXPECT_EQ(stored().flags, flags);
        auto got = events(++announced);
        ASSERT_EQ(got.size(), announced);
        EXPECT_EQ(got.back(), (Words{19, int32_t(flags), 0}));
        EXPECT_EQ(c.set(5), 1) << "any non-zero value sets the bit";
        EXPECT_EQ(events().size(), announced) << "unchanged: silent";
    }
    EXPECT_EQ(setRTPOutStatus(0), 1);
    // Clearing RTP out takes 0x1F to 0x1D and leaves the other four bits alone.
    EXPECT_EQ(word(48), int32_t(flags & ~0x02u));
    EXPECT_EQ(events(announced + 1).back(), (Words{19, int32_t(flags & ~0x02u), 0}));
    std::lock_guard<std::mutex> g(wlanLock);
    // Only the call and VAD setters reach the WLAN library. They pass the caller's raw value,
    // hence the 5, and do so even when the stored bit stays the same.
    EXPECT_EQ(wlanCalls, (std::vector<std::string>{"callActive 1", "callActive 5", "vad 1", "vad 5"}));
}

TEST_F(Status, RtpInOnActiveCallGivesFive)
{
    ASSERT_EQ(setCallStateStatus(1), 1);
    ASSERT_EQ(events(1).size(), 1u);
    EXPECT_EQ(setRTPInStatus(1), 1);
    EXPECT_EQ(word(48), 0x05);
    EXPECT_EQ(events(2).back(), (Words{19, 5, 0}));
    EXPECT_EQ(setRTPInStatus(1), 1);
    EXPECT_EQ(events().size(), 2u);
}

// Each value is 1000 plus the field's id, so a value stored at a wrong offset or sent under a
// wrong id would not match.
TEST_F(Status, WordFieldsAreStoredAtTheirOffsetsAndAnnouncedWithTheirIds)
{
    struct Case {
        int (*set)(int);
        int id;
        size_t offset;
    } cases[] = {
        {setRTPStreamsStatus, 20, 52},      {setDSPChannelsStatus, 21, 56},  {setUIActiveStatus, 22, 60},
        {setTOSValueStatus, 23, 64},        {setDSPActiveStatus, 24, 68},    {setDTIMPeriodStatus, 28, 104},
        {setPreserveSyslogStatus, 30, 172}, {setSignalStrengthStatus, 31, 176}, {setCfgDecryptStatus, 33, 180},
        {setTryRoamingStatus, 36, 256},
    };
    size_t announced = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        int32_t value = 1000 + c.id;
        EXPECT_EQ(c.set(value), 1);
        EXPECT_EQ(word(c.offset), value);
        EXPECT_EQ(events(++announced).back(), (Words{c.id, value, 0}));
        EXPECT_EQ(c.set(value), 1);
        // The generic setter addresses the same field by id, finds the value already there and
        // stays silent too.
        EXPECT_EQ(setStatus(value, c.id, nullptr, 0), 1);
        EXPECT_EQ(events().size(), announced);
    }
    std::lock_guard<std::mutex> g(wlanLock);
    // Two entries come from the two named setter calls, the second with an unchanged value. The
    // setStatus call with id 22 adds none, so the WLAN is told by setUIActiveStatus and not by the
    // generic path.
    EXPECT_EQ(wlanCalls, (std::vector<std::string>{"ui 1022", "ui 1022"}));
}

TEST_F(Status, SelectedProfileAndItsDetails)
{
    int32_t details[4] = {11, 12, 13, 14};
    EXPECT_EQ(stored().selectedProfile, -1);
    EXPECT_EQ(setSelectedProfileStatus(2, details, 4), 1);
    EXPECT_EQ(word(44), 2);
    // The event words are the id, the value, whatever detail words were passed, and a closing 0.
    EXPECT_EQ(events(1).back(), (Words{15, 2, 11, 12, 13, 14, 0}));

    // the same profile with new details: stored, not announced
    int32_t fresh[4] = {21, 22, 23, 24};
    // Only the profile number decides whether an event goes out. The four details occupy offsets
    // 88 to 100, four bytes apart.
    EXPECT_EQ(setSelectedProfileStatus(2, fresh, 4), 1);
    EXPECT_EQ(word(88), 21);
    EXPECT_EQ(word(100), 24);
    EXPECT_EQ(events().size(), 1u);

    // fewer than four detail words are not read as four
    LogCapture log;
    int32_t two[2] = {31, 32};
    EXPECT_EQ(setSelectedProfileStatus(3, two, 2), 1);
    EXPECT_EQ(word(44), 3);
    EXPECT_EQ(word(88), 21);
    EXPECT_TRUE(log.contains("2 detail words for the selected profile"));
    // The event carries the two words given, although the stored details keep their earlier
    // values.
    EXPECT_EQ(events(2).back(), (Words{15, 3, 31, 32, 0}));

    EXPECT_EQ(setSelectedProfileStatus(-1, nullptr, 0), 1);
    EXPECT_EQ(events(3).back(), (Words{15, -1, 0}));
}

TEST_F(Status, PairIsComparedWordByWordAndAnnouncedWithValueZero)
{
    int32_t pair[2] = {7, 8};
    // The value argument plays no part for id 32: 99 is passed, yet 0 is announced and only the
    // pair is stored.
    EXPECT_EQ(setStatus(99, 32, pair, 2), 1);
    EXPECT_EQ(word(80), 7);
    EXPECT_EQ(word(84), 8);
    EXPECT_EQ(events(1).back(), (Words{32, 0, 7, 8, 0}));
    EXPECT_EQ(setStatus(99, 32, pair, 2), 1);
    pair[1] = 9;
    // One differing word is enough to store and announce the pair again.
    EXPECT_EQ(setStatus(0, 32, pair, 2), 1);
    EXPECT_EQ(word(84), 9);
    EXPECT_EQ(events(2).size(), 2u);

    LogCapture log;
    // Too few words are logged and dropped without an event, but the return value is still 1.
    EXPECT_EQ(setStatus(0, 32, pair, 1), 1);
    EXPECT_EQ(setStatus(0, 32, nullptr, 0), 1);
    EXPECT_EQ(log.count("status 32 needs 2 words"), 2u);
    EXPECT_EQ(events().size(), 2u);
}

TEST_F(Status, UnknownIdsChangeNothing)
{
    StatusInfo before = stored();
    // Ids 19, 14, 26 and 29 do appear in events, but their fields are written through their own
    // setters; setStatus treats them as unknown.
    for (int id : {19, 14, 26, 29, 0, -1, 39}) {
        SCOPED_TRACE(id);
        LogCapture log;
        EXPECT_EQ(setStatus(1, id, nullptr, 0), 1);
        EXPECT_TRUE(log.contains("Unknown status event: " + std::to_string(id)));
    }
    EXPECT_EQ(memcmp(&before, &stored(), sizeof before), 0);
    EXPECT_TRUE(events().empty());
}

TEST_F(Status, TftpRecordIsAnnouncedByItsIdAlone)
{
    int32_t tftp[11] = {};
    EXPECT_EQ(setTftpStatus(tftp), 1);
    EXPECT_TRUE(events().empty()) << "all zero, as stored";
    tftp[10] = 5;
    EXPECT_EQ(setTftpStatus(tftp), 1);
    // The last of the eleven words lies at 10 * 4 = 40, so this record opens the status block.
    EXPECT_EQ(word(40), 5);
    EXPECT_EQ(events(1).back(), (Words{14, 0}));
    tftp[0] = 1;
    tftp[3] = 2;
    EXPECT_EQ(setTftpStatus(tftp), 1);
    EXPECT_EQ(events(2).size(), 2u) << "one event for several words";
    EXPECT_EQ(setTftpStatus(tftp), 1);
    EXPECT_EQ(setTftpStatus(nullptr), 0);
    EXPECT_EQ(events().size(), 2u);
}

TEST_F(Status, ApNameIsCutToItsFieldAndComparedAsStored)
{
    EXPECT_EQ(setAPNameStatus("corp-ap"), 1);
    EXPECT_STREQ(stored().apName, "corp-ap");
    EXPECT_EQ(events(1).back(), (Words{29, 0}));
    std::string longName(100, 'n');
    EXPECT_EQ(setAPNameStatus(longName.c_str()), 1);
    // The field keeps 63 characters plus the NUL. Comparison happens after the cut, which is why
    // the 100-character name and its 63-character prefix both count as unchanged below.
    EXPECT_EQ(std::string(stored().apName), longName.substr(0, 63));
    EXPECT_EQ(events(2).size(), 2u);
    EXPECT_EQ(setAPNameStatus(longName.c_str()), 1);
    EXPECT_EQ(setAPNameStatus(longName.substr(0, 63).c_str()), 1);
    EXPECT_EQ(events().size(), 2u) << "a long name is not announced on every call";
}

TEST_F(Status, DeviceManagementBitsAnnounceTheFlagsWord)
{
    EXPECT_EQ(setDPMInitStatus(1), 1);
    EXPECT_EQ(word(72), 0x04);
    EXPECT_EQ(events(1).back(), (Words{26, 4, 0}));
    EXPECT_EQ(setDPMInitStatus(1), 1);
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(setCertGenerationStatus(1), 1);
    EXPECT_EQ(setFirmwareUpdateStatus(1), 1);
    EXPECT_EQ(setDPMPACProvisionStatus(1), 1);
    EXPECT_EQ(word(72), 0x0F);
    EXPECT_EQ(setDPMInitStatus(0), 1);
    // Four bits set one by one and one cleared make five events; 0x0F without 0x04 leaves 0x0B.
    EXPECT_EQ(events(5).back(), (Words{26, 0x0B, 0}));
}

TEST_F(Status, LedEntriesAndLoadServerAreStoredSilently)
{
    StatusInfo before = stored();
    // Valid indexes run from 0 to 7; others return 0 and leave the record untouched.
    EXPECT_EQ(setLEDStatusInfo(8, 1, 2), 0);
    EXPECT_EQ(setLEDStatusInfo(-1, 1, 2), 0);
    EXPECT_EQ(memcmp(&before, &stored(), sizeof before), 0);
    EXPECT_EQ(setLEDStatusInfo(7, 70, 71), 1);
    EXPECT_EQ(setLEDStatusInfo(0, 10, 11), 1);
    EXPECT_EQ(word(192 + 7 * 4), 70);
    // The two values of an entry go to parallel arrays of eight words, at 192 and 224, so entry 7
    // lands at 220 and 252.
    EXPECT_EQ(word(224 + 7 * 4), 71);
    EXPECT_EQ(word(192), 10);
    StatusInfo record{};
    record.loadServer = 0x0A000001;
    EXPECT_EQ(setLoadServerStatus(&record), 1);
    EXPECT_EQ(word(76), 0x0A000001);
    EXPECT_TRUE(events().empty());
    StatusInfo got{};
    ASSERT_EQ(getStatusInfo(&got), 1);
    EXPECT_EQ(memcmp(&got, &stored(), sizeof got), 0);
}

namespace {
void clockAt10_8(int, timeval *tv)
{
    tv->tv_sec = 10;
    tv->tv_usec = 800000;
}
} // namespace

// The duration in milliseconds is added to the clock's 10.8 s: 2500 gives 13.3 s, and 200 carries
// over to exactly 11 s with no nanoseconds left. The refused call is recorded as well.
TEST_F(Status, WlanStaysActiveUntilAnAbsoluteTime)
{
    kyru_clock_set_source(clockAt10_8);
    EXPECT_EQ(incrWlanActiveTimeStatus(2500), 1);
    wlanResult = -1;
    EXPECT_EQ(incrWlanActiveTimeStatus(200), 0) << "refused";
    wlanResult = 0;
    kyru_clock_set_source(nullptr);
    std::lock_guard<std::mutex> g(wlanLock);
    EXPECT_EQ(wlanCalls, (std::vector<std::string>{"active 13 300000000", "active 11 0"}));
}

TEST_F(Status, UnreachableBlockGivesZeroAndAnnouncesNothing)
{
    cleanup();
    cfgmgr_sim_stop();
    LogCapture log;
    int32_t tftp[11] = {1};
    EXPECT_EQ(setRTPInStatus(1), 0);
    EXPECT_EQ(setSignalStrengthStatus(3), 0);
    EXPECT_EQ(setTftpStatus(tftp), 0);
    EXPECT_EQ(setAPNameStatus("x"), 0);
    EXPECT_EQ(setDPMInitStatus(1), 0);
    EXPECT_EQ(setLEDStatusInfo(1, 1, 1), 0);
    StatusInfo got{};
    EXPECT_EQ(getStatusInfo(&got), 0);
    EXPECT_TRUE(log.contains("Unable to initialize the shared memory"));
    EXPECT_TRUE(events().empty());
    ASSERT_EQ(cfgmgr_sim_start(), 0); // for the fixture's tear-down
}

TEST_F(Status, ResetRequestsSucceedOnlyOnASuccessReply)
{
    struct Case {
        int (*request)(void);
        int kind;
        CfgMgrSimReply reply;
        int result;
    } cases[] = {
        {setFactoryDefaults, 0, CFGMGR_SIM_SUCCESS, 1},      {setNetworkConfigDefaults, 1, CFGMGR_SIM_SUCCESS, 1},
        {setUserConfigDefaults, 2, CFGMGR_SIM_SUCCESS, 1},   {setFactoryDefaults, 0, CFGMGR_SIM_FAILURE, 0},
        {setFactoryDefaults, 0, CFGMGR_SIM_WRONG_TYPE, 0},   {setFactoryDefaults, 0, CFGMGR_SIM_NO_REPLY, 0},
        {setUserConfigDefaults, 2, CFGMGR_SIM_CLOSE, 0},
    };
    size_t frames = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " reply " + std::to_string(int(c.reply)));
        LogCapture log;
        // The reply has to be scripted before the request, which returns only once its outcome is
        // known.
        cfgmgr_sim_script(CFGMGR_MSG_RESET, c.reply);
        EXPECT_EQ(c.request(), c.result);
        EXPECT_TRUE(log.contains("libcfg send message type: reset  reset_type: " + std::to_string(c.kind)));
        auto got = framesAfter(++frames);
        // Exactly one frame per request, also after a failed or absent reply, means the library
        // does not retry.
        ASSERT_EQ(got.size(), frames);
        EXPECT_EQ(got.back().type, CFGMGR_MSG_RESET);
        EXPECT_EQ(got.back().length, 4);
        std::vector<uint8_t> body(4);
        kyru_put_i32(body.data(), c.kind);
        EXPECT_EQ(got.back().body, body);
    }
}

TEST_F(Status, ResetWithoutAManagerFails)
{
    cfgmgr_sim_stop_server();
    EXPECT_EQ(sendResetFactoryMessage(0), 0);
}
