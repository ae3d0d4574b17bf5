// Call-control and media glue: host and port texts, the ring lists, the service RTP streams as the
// audio server and call control receive them, and the custom-ring permission.
#include "tests/gui/apps/audio_fixture.h"
#include "tests/gui/support/gui_queue_drain.h"

#include "gui/apps/config_cache.h"
#include "gui/apps/media.h"
#include "gui/base/strutil.h"
#include "gui/base/gui_post.h"
#include "gui/runtime/gui_thread.h"
#include "kyru/audio.h"
#include "kyru/callctl.h"
#include "kyru/fifo.h"
#include "kyru/settings.h"
#include "kyru/status.h"
#include "platform/field.h"
#include "platform/path.h"
#include "sim/audiosrv/audiosrv_sim.h"
#include "sim/cfgmgr/cfgmgr_sim.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

/* The audio server's event codes the streams use. */
enum {
    kUseSpeaker = 1,
    kUseHandset = 2,
    // Serves audioRequests() as an end marker and is filtered out of what that method returns, so
    // the tests do not see it.
    kGetLastError = 32,
    kOpenEgress = 34,
    kCloseEgress = 35,
    kOpenIngress = 37,
    kCloseIngress = 38,
    // The hoot codes go with groups that MED_isMulticast() accepts; 34 to 38 open and close the
    // unicast streams.
    kOpenHootEgress = 61,
    kCloseHootEgress = 62,
    kOpenHootIngress = 63,
    kCloseHootIngress = 64,
    kGetPort = 97,
};
/* Call control's request codes of the stream notices. */
enum { kRtpRx = 68, kRtpTx = 69, kStopRx = 70, kStopTx = 71 };

uint32_t address(const char *dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// Replaces the whole content of the file at the mapped path. One directory level at most is
// created, so the parent of that directory must exist; the result of mkdir() is ignored because
// the directory is often there already.
void writeFile(const char *path, const std::string &text)
{
    std::string real = kyru_path(path);
    mkdir(real.substr(0, real.rfind('/')).c_str(), 0755);
    std::ofstream(real, std::ios::binary) << text;
}

std::string ring(const std::string &name, const std::string &file)
{
    return "<Ring><DisplayName>" + name + "</DisplayName><FileName>" + file + "</FileName></Ring>\n";
}

// Holds the reading end of call control's FIFO, so the stream notices can be read back as codes.
// The audio server, the GUI queue and this FIFO all collect across a test, so a test drains them
// before the step whose effects it checks.
struct Media : AudioFixture {
    int callControl = -1;
    void SetUp() override
    {
        AudioFixture::SetUp();
        callControl = fifoCreate("/var/tmp/skcpque");
        ASSERT_GE(callControl, 0);
        MED_resetForTest();
        audiosrv_sim_clear();
    }
    void TearDown() override
    {
        MED_resetForTest();
        // The steps of SetUp() are undone in reverse: the descriptor is closed, then the FIFO's
        // name removed, and the base fixture goes last.
        fifoClose(callControl);
        fifoDelete("/var/tmp/skcpque");
        AudioFixture::TearDown();
    }
    /* Every request the audio server has received so far, in order: a request sent after them is
     * answered only once they are all recorded. */
    static std::vector<AudioSrvRequest> audioRequests()
    {
        // The marker is sent after the requests under test. Once it shows up in the record,
        // everything sent before it is there too, and no fixed sleep is needed.
        AUD_handleEvent("AUD_GetLastError", 0, 0, 0);
        for (int waited = 0; waited < 200; waited++) {
            std::vector<AudioSrvRequest> all = audiosrv_sim_requests();
            if (find(all, kGetLastError)) {
                std::vector<AudioSrvRequest> mine;
                for (const AudioSrvRequest &r : all)
                    if (r.code != kGetLastError)
                        mine.push_back(r);
                // Each request is handed out once: the next call starts from an empty record. That
                // is why some tests call this method and discard the result.
                audiosrv_sim_clear();
                return mine;
            }
            // Waits for one request more than this round has seen, so a new arrival ends the wait
            // early. With 3 recorded it waits for the fourth, then looks for the marker again.
            audiosrv_sim_wait_requests(all.size() + 1, 50);
        }
        ADD_FAILURE() << "the audio server stand-in did not answer";
        // ADD_FAILURE() does not leave the function, so an empty list is returned and the caller's
        // own checks still run.
        return {};
    }
    static std::vector<int> codes(const std::vector<AudioSrvRequest> &requests)
    {
        std::vector<int> out;
        for (const AudioSrvRequest &r : requests)
            out.push_back(r.code);
        return out;
    }
    // Returns the first match as a pointer into the caller's vector, or null. The pointer is good
    // only while that vector lives and is not changed.
    static const AudioSrvRequest *find(const std::vector<AudioSrvRequest> &requests, int code)
    {
        for (const AudioSrvRequest &r : requests)
            if (r.code == code)
                return &r;
        return nullptr;
    }
    /* The codes of call control's requests waiting in its FIFO. */
    std::vector<int> callControlCodes()
    {
        std::vector<int> out;
        FifoMsg *f = nullptr;
        // Reads with a zero wait until nothing is left, so a second call returns only newer
        // notices. The message belongs to the reader and is freed here; resetting the pointer lets
        // a read that delivers no message end the loop.
        while (fifoRead(callControl, &f, 0) == 0 && f) {
            // The request code sits in bits 16 to 23 of the id: an id of 0x00440000 gives 0x44,
            // which is 68, kRtpRx.
            out.push_back((f->id >> 16) & 0xff);
            free(f);
            f = nullptr;
        }
        return out;
    }
};

TEST_F(Media, HostPortAndNumberAreReadFromACopyOfTheText)
{
    struct {
        const char *text;
        const char *host;
        int port;
        int n;
    } cases[] = {
        {"//10.1.2.3:5004/x", "10.1.2.3", 5004, 0},
        {"10.1.2.3::70", "10.1.2.3", 0, 70},
        {"10.1.2.3:5004:70", "10.1.2.3", 5004, 70},
        {"10.1.2.3", "10.1.2.3", 0, 0},
        {"239.1.1.1:20480:50/rest:9", "239.1.1.1", 20480, 50},
        {"h", "0.0.0.0", 0, 0}, // not an address: none
    };
    for (const auto &c : cases) {
        char text[64];
        kyru_copy(text, sizeof text, c.text);
        // Both outputs start at values no row expects, so a parser that left one unwritten would
        // fail the comparison.
        uint32_t a = 1;
        int port = -1;
        EXPECT_EQ(MED_parseHostPort(text, &a, &port), c.n) << c.text;
        EXPECT_EQ(a, address(c.host)) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
        EXPECT_STREQ(text, c.text); // nothing cut, nothing put back
    }
}

TEST_F(Media, MulticastIsTheGroupsFrom225To239)
{
    for (auto [dotted, multicast] : {std::pair{"239.1.1.1", 1}, {"225.0.0.1", 1}, {"224.0.1.1", 0}, {"240.0.0.1", 0},
                                     {"10.1.2.3", 0}})
        EXPECT_EQ(MED_isMulticast(address(dotted)), multicast) << dotted;
}

TEST_F(Media, RingListsPutTheCustomRingFirstAndTheDistinctiveRingsLastUpToFifty)
{
    cfg().sccp.customisation = 1;
    SET_loadConfigCache();
    writeFile("/audio/customring.raw", "pcm");
    // The first line has 55 characters, so the cut at 39 falls well before the line break.
    writeFile("/audio/customring.name", "My very own ring tone with a name far longer than forty\nsecond line\n");
    std::string rings, distinctive;
    for (int i = 0; i < 45; i++)
        rings += ring("Ring " + std::to_string(i), "ring" + std::to_string(i) + ".raw");
    for (int i = 0; i < 10; i++)
        distinctive += ring("Distinct " + std::to_string(i), "d" + std::to_string(i) + ".raw");
    writeFile("/var/tmp/Ringlist.xml", "<RingList>\n" + rings + "</RingList>");
    writeFile("/var/tmp/DistinctiveRingList.xml", distinctive);
    MED_loadRingLists();
    const RingList *list = MED_ringList();
    ASSERT_NE(list, nullptr);
    // One custom ring, 45 ordinary and 10 distinctive rings make 56. The custom ring takes index
    // 0, the ordinary ones 1 to 45, and the distinctive ones the four places 46 to 49.
    EXPECT_EQ(list->count, 50);
    EXPECT_STREQ(list->names[0], "My very own ring tone with a name far l"); // 39 characters
    EXPECT_STREQ(list->files[0], "customring.raw");
    EXPECT_STREQ(list->names[1], "Ring 0");
    EXPECT_STREQ(list->files[45], "ring44.raw");
    EXPECT_STREQ(list->names[46], "Distinct 0");
    EXPECT_STREQ(list->files[49], "d3.raw"); // the last six distinctive rings find no room
    ASSERT_NE(MED_distinctiveRingList(), nullptr);
    // The distinctive rings also have a list of their own, which holds all ten although four
    // fitted into the combined one.
    EXPECT_EQ(MED_distinctiveRingList()->count, 10);

    // Without the permission the custom ring is not offered.
    cfg().sccp.customisation = 0;
    // The permission is read from the cache, so a change in the configuration has to be loaded
    // before the ring lists are built again.
    SET_loadConfigCache();
    MED_loadRingLists();
    // The count stays at 50 because 45 and 10 still exceed the limit: the place the custom ring
    // gave up goes to a fifth distinctive ring.
    EXPECT_EQ(MED_ringList()->count, 50);
    EXPECT_STREQ(MED_ringList()->names[0], "Ring 0");
}

TEST_F(Media, ARingRecordWithoutBothTagsOrItsEndEndsTheList)
{
    cfg().sccp.customisation = 0;
    SET_loadConfigCache();
    // A record that lacks a tag stops the reading, so C is lost in the first row. A value ends at
    // the next tag even if its own closing tag is missing, which still gives B in the second. A
    // file name with a path is merely skipped, and the D after it is kept.
    struct {
        std::string text;
        int count;
        const char *lastName;
    } cases[] = {
        {ring("A", "a.raw") + "<Ring><DisplayName>B</DisplayName></Ring>" + ring("C", "c.raw"), 1, "A"},
        {ring("A", "a.raw") + "<Ring><DisplayName>B<FileName>b.raw" + ring("C", "c.raw"), 2, "B"},
        {ring("A", "a.raw") + "<Ring><DisplayName>B</DisplayName><FileName>b.raw", 2, "B"}, // no end after it
        {ring(std::string(60, 'n'), std::string(60, 'f')), 1, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
        {ring("Outside", "../../etc/passwd") + ring("D", "d.raw"), 1, "D"}, // a path is no ring of ours
        {"", 0, ""},
    };
    for (const auto &c : cases) {
        writeFile("/var/tmp/Ringlist.xml", c.text);
        MED_loadRingLists();
        const RingList *list = MED_ringList();
        // Stops the test on a wrong count, because the checks below index the list with the
        // expected one.
        ASSERT_EQ(list->count, c.count) << c.text;
        // With an expected count of 0 the index would be -1.
        if (c.count) {
            EXPECT_STREQ(list->names[c.count - 1], c.lastName) << c.text;
        }
        for (int i = 0; i < c.count; i++)
            EXPECT_LE(strlen(list->files[i]), 39u);
    }
    unlink(kyru_path("/var/tmp/Ringlist.xml").c_str());
    unlink(kyru_path("/var/tmp/DistinctiveRingList.xml").c_str());
    // Loading with both files gone must give empty lists, not null ones and not the entries of the
    // last load.
    MED_loadRingLists();
    EXPECT_EQ(MED_ringList()->count, 0);
    EXPECT_EQ(MED_distinctiveRingList()->count, 0);
}

TEST_F(Media, AReceiveStreamOpensUnicastOrMulticastAndMovesTheHandsetToTheSpeaker)
{
    struct {
        const char *group;
        int open;
        int close;
        uint8_t flag;
    } cases[] = {
        {"10.1.2.3", kOpenEgress, kCloseEgress, MED_STREAM_UNICAST_RX},
        {"224.0.1.1", kOpenEgress, kCloseEgress, MED_STREAM_UNICAST_RX},
        {"239.1.1.1", kOpenHootEgress, kCloseHootEgress, MED_STREAM_MULTICAST_RX},
    };
    for (const auto &c : cases) {
        // The handset is chosen first so that the move to the speaker can be seen, and the three
        // queues are drained so that the later checks see only what this row's start causes.
        setPath(AUDIO_PATH_HANDSET);
        audioRequests();
        posted();
        callControlCodes();
        MED_startRtpStream(MED_RECEIVE, address(c.group), 20480);
        EXPECT_EQ(MED_streamFlags(), c.flag) << c.group;
        EXPECT_EQ(MED_serviceAudioActive(), 1);
        std::vector<AudioSrvRequest> started = audioRequests();
        const AudioSrvRequest *open = find(started, c.open);
        ASSERT_NE(open, nullptr) << c.group << " " << ::testing::PrintToString(codes(started));
        // The address read below takes bytes 28 to 31, so the payload needs at least 32.
        ASSERT_GE(open->payload.size(), 32u);
        EXPECT_EQ(kyru_get_u32(open->payload.data() + 28), address(c.group)) << c.group;
        EXPECT_EQ(kyru_get_i32(open->payload.data() + 12), 4); // the codec
        EXPECT_EQ(kyru_get_i32(open->payload.data() + 16), 20); // 20-ms packets
        EXPECT_NE(find(started, kUseSpeaker), nullptr) << c.group;
        EXPECT_EQ(path(), AUDIO_PATH_SPEAKER);
        EXPECT_TRUE(has(posted(), "#65:")) << "the status bar shows the new path";
        // Comparing the whole list also catches a repeated or extra notice. The call empties the
        // FIFO, so the check after the stop sees the stop notice alone.
        EXPECT_EQ(callControlCodes(), std::vector<int>{kRtpRx});
        EXPECT_EQ(MED_rtpStreams().receiveAddress, address(c.group));

        MED_stopRtpStream(MED_RECEIVE);
        EXPECT_EQ(MED_streamFlags(), 0);
        std::vector<AudioSrvRequest> stopped = audioRequests();
        EXPECT_NE(find(stopped, c.close), nullptr) << c.group;
        EXPECT_EQ(path(), AUDIO_PATH_HANDSET) << "no call: back to the handset";
        EXPECT_EQ(callControlCodes(), std::vector<int>{kStopRx});
        // Stopping a single stream forgets its address, whereas MED_stopRtpStreams(1) keeps it.
        EXPECT_EQ(MED_rtpStreams().receiveAddress, 0u);
    }
}

TEST_F(Media, AReceiveStreamWithoutAPortAsksTheAudioServerForOne)
{
    // Port 0 means that the caller has none. The stream then asks with kGetPort and takes over the
    // port from the reply, after which receivePortAsked is back at 0.
    MED_startRtpStream(MED_RECEIVE, address("10.1.2.3"), 0);
    std::vector<int> sent = codes(audioRequests());
    EXPECT_NE(std::find(sent.begin(), sent.end(), kGetPort), sent.end());
    EXPECT_EQ(MED_rtpStreams().receivePortAsked, 0);
    EXPECT_EQ(MED_rtpStreams().receivePort, 16384); // the stand-in's port
}

TEST_F(Media, StoppingTheReceiveStreamDuringACallLeavesThePath)
{
    setPath(AUDIO_PATH_HANDSET);
    MED_startRtpStream(MED_RECEIVE, address("10.1.2.3"), 20480);
    ASSERT_EQ(path(), AUDIO_PATH_SPEAKER);
    // The call begins after the stream has moved the path. Stopping the stream must then leave the
    // speaker on, where without a call it would go back to the handset.
    setCallIdle(0);
    MED_stopRtpStream(MED_RECEIVE);
    EXPECT_EQ(path(), AUDIO_PATH_SPEAKER);
}

TEST_F(Media, ATransmitStreamSendsWithTheVoiceClassAndReportsIt)
{
    struct {
        const char *group;
        int open;
        int close;
        uint8_t flag;
    } cases[] = {
        {"10.1.2.3", kOpenIngress, kCloseIngress, MED_STREAM_UNICAST_TX},
        {"239.1.1.1", kOpenHootIngress, kCloseHootIngress, MED_STREAM_MULTICAST_TX},
    };
    for (const auto &c : cases) {
        setPath(AUDIO_PATH_HANDSET);
        audioRequests();
        callControlCodes();
        MED_startRtpStream(MED_TRANSMIT, address(c.group), 20482);
        EXPECT_EQ(MED_streamFlags(), c.flag);
        std::vector<AudioSrvRequest> started = audioRequests();
        const AudioSrvRequest *open = find(started, c.open);
        ASSERT_NE(open, nullptr) << c.group;
        // The transmit request is laid out differently from the receive one: address at byte 12,
        // port in 16 bits at byte 16, and for unicast a service value at bytes 32 to 35, hence the
        // 36.
        ASSERT_GE(open->payload.size(), 36u);
        EXPECT_EQ(kyru_get_u32(open->payload.data() + 12), address(c.group));
        EXPECT_EQ(kyru_get_u16(open->payload.data() + 16), 20482);
        // Only the unicast request is checked for the service byte. It carries the class shifted
        // left by two bits, 46 * 4 = 184, while the status record below holds the plain 46.
        if (c.open == kOpenIngress) {
            EXPECT_EQ(kyru_get_i32(open->payload.data() + 32), 184); // EF
        }
        EXPECT_EQ(path(), AUDIO_PATH_HANDSET) << "sending moves no path";
        StatusInfo status{};
        ASSERT_EQ(getStatusInfo(&status), 1);
        EXPECT_EQ(status.tosValue, 46);
        EXPECT_EQ(callControlCodes(), std::vector<int>{kRtpTx});
        MED_stopRtpStream(MED_TRANSMIT);
        EXPECT_EQ(MED_streamFlags(), 0);
        // The temporary vector lives to the end of this statement, so comparing the pointer with
        // null is fine; it could not be kept for later use.
        EXPECT_NE(find(audioRequests(), c.close), nullptr);
        EXPECT_EQ(callControlCodes(), std::vector<int>{kStopTx});
    }
}

TEST_F(Media, StoppingBothRestoresTheVolumeAndKeepsTheAddressesWhenAsked)
{
    EXPECT_EQ(MED_stopRtpStreams(0), 0); // nothing open
    for (int keep : {0, 1}) {
        // Volume 2 is saved and 5 is then set over it, so reading 2 after the stop shows that the
        // saved value came back.
        AUD_setVolume(15, 2);
        GUI_saveVolume(15);
        AUD_setVolume(15, 5);
        MED_startRtpStream(MED_RECEIVE, address("10.1.2.3"), 20480);
        MED_startRtpStream(MED_TRANSMIT, address("10.4.5.6"), 20482);
        ASSERT_EQ(MED_streamFlags(), MED_STREAM_UNICAST_RX | MED_STREAM_UNICAST_TX);
        callControlCodes();
        EXPECT_EQ(MED_stopRtpStreams(keep), 1);
        EXPECT_EQ(MED_streamFlags(), 0);
        EXPECT_EQ(AUD_getVolume(15), 2);
        // The receive stream is stopped before the transmit stream, and the order counts here. The
        // extra parentheses keep the comma in the braces from splitting the macro's arguments.
        EXPECT_EQ(callControlCodes(), (std::vector<int>{kStopRx, kStopTx}));
        RtpStreams s = MED_rtpStreams();
        // The streams are closed in both passes; the argument decides only whether addresses and
        // ports outlive them. With 0 they are cleared, with 1 they stay readable.
        EXPECT_EQ(s.receiveAddress, keep ? address("10.1.2.3") : 0u) << keep;
        EXPECT_EQ(s.transmitAddress, keep ? address("10.4.5.6") : 0u) << keep;
        EXPECT_EQ(s.transmitPort, keep ? 20482 : 0) << keep;
    }
}

TEST_F(Media, AStreamWithoutAnAddressIsRefused)
{
    for (int direction : {MED_RECEIVE, MED_TRANSMIT}) {
        // The port is a usable one, so the missing address alone causes the refusal: no flag is
        // set and call control gets no notice.
        MED_startRtpStream(direction, 0, 20480);
        EXPECT_EQ(MED_streamFlags(), 0);
        EXPECT_TRUE(callControlCodes().empty());
    }
    EXPECT_TRUE(log.contains("without an address refused"));
}

TEST_F(Media, WithoutThePermissionCustomRingsAndBackgroundAreWithdrawnOnce)
{
    ASSERT_EQ(cfgmgr_sim_start_server(), 0);
    GlobalModeSettings &mode = cfg().globalMode;
    for (int i = 0; i < KYRU_RING_NAMES; i++)
        kyru_field_put(mode.ringName[i], sizeof mode.ringName[i], i % 2 ? "customring.raw" : "chirp.raw");
    mode.customBackground = 1;
    cfg().sccp.customisation = 1;
    SET_loadConfigCache(); // permitted: nothing changes
    EXPECT_EQ(cfg().globalMode.customBackground, 1);
    EXPECT_STREQ(cfg().globalMode.ringName[1], "customring.raw");
    posted();
    cfgmgr_sim_clear_frames();

    cfg().sccp.customisation = 0;
    // No other call is needed: reloading the cache without the permission sets off the withdrawal
    // itself. Odd entries turn from customring.raw to ring.raw, and the even ones with chirp.raw
    // stay.
    SET_loadConfigCache();
    for (int i = 0; i < KYRU_RING_NAMES; i++)
        EXPECT_STREQ(cfg().globalMode.ringName[i], i % 2 ? "ring.raw" : "chirp.raw") << i;
    EXPECT_EQ(cfg().globalMode.customBackground, 0);
    EXPECT_TRUE(has(posted(), "#65:"));
    ASSERT_TRUE(cfgmgr_sim_wait_frames(1, 10000));
    std::vector<CfgMgrSimFrame> frames = cfgmgr_sim_frames();
    EXPECT_EQ(frames.size(), 1u) << "one write of the settings";

    // Nothing left to withdraw: nothing is written.
    cfgmgr_sim_clear_frames();
    AP_dropCustomRingSelections();
    // Nothing is expected to arrive, so this wait runs its full limit; a longer one would slow
    // each run.
    EXPECT_FALSE(cfgmgr_sim_wait_frames(1, 200));
    cfgmgr_sim_stop_server();
}

TEST_F(Media, FromTheEventThreadTheWorkIsLeftToTheGuiThread)
{
    cfg().sccp.customisation = 0;
    SET_loadConfigCache();
    // Set after the load above, which would otherwise have replaced the custom ring already. The
    // next call brings the value into the cache without withdrawing it.
    kyru_field_put(cfg().globalMode.ringName[0], 32, "customring.raw");
    SET_cacheGlobalModeSettings();
    writeFile("/var/tmp/Ringlist.xml", ring("A", "a.raw"));
    // The test's own thread takes the role of the GUI thread, so the thread started below counts
    // as a foreign one and has to post its work.
    GUI_claimGuiThreadForTest(true);
    std::thread events([] {
        AP_dropCustomRingSelections();
        MED_loadRingLists();
    });
    events.join();
    // Nothing touched yet: the ring lists and the cached settings belong to the GUI thread.
    EXPECT_STREQ(SET_cache.globalMode.ringName[0], "customring.raw");
    // Either form is accepted, since the list may not have been built yet or may be empty.
    EXPECT_TRUE(MED_ringList() == nullptr || MED_ringList()->count == 0);
    std::vector<PostedItem> items = drainGuiQueue();
    GUI_claimGuiThreadForTest(false);
    // The work bits are gathered with OR, so it does not matter whether they come in one message
    // or two. The equality below also rules out any other bit.
    uint32_t work = 0;
    for (const PostedItem &p : items)
        if (p.code == GUI_MSG_MEDIA_CONFIG)
            work |= p.word;
    EXPECT_EQ(work, uint32_t(MED_WORK_CUSTOM_RINGS | MED_WORK_RING_LISTS));
    // Stands in for the GUI thread's handling of the message: the posted work is carried out here,
    // and its results can be checked straight after.
    MED_runPostedWork(work);
    EXPECT_STREQ(SET_cache.globalMode.ringName[0], "ring.raw");
    ASSERT_NE(MED_ringList(), nullptr);
    EXPECT_EQ(MED_ringList()->count, 1);
}

TEST_F(Media, CallStatesIdleAndActive)
{
    // Idle and active are not opposites: state 2 alone is idle, 3, 5 and 12 are active, and 1, 4
    // and 8 are neither. Code that needs one must not test for the absence of the other.
    struct {
        int state;
        int idle;
        int active;
    } cases[] = {{2, 1, 0}, {1, 0, 0}, {3, 0, 1}, {4, 0, 0}, {5, 0, 1}, {8, 0, 0}, {12, 0, 1}};
    for (const auto &c : cases) {
        setCurrentCallState(c.state);
        EXPECT_EQ(MED_isCallIdle(), c.idle) << c.state;
        EXPECT_EQ(MED_isCallActive(), c.active) << c.state;
    }
}

TEST_F(Media, UserDataTravelsToCallControlAsOneRecord)
{
    // The pattern starts at 1, so the first byte of the record can be told from zeroed memory.
    uint8_t data[MED_USER_DATA_BYTES];
    for (int i = 0; i < MED_USER_DATA_BYTES; i++)
        data[i] = uint8_t(i + 1);
    EXPECT_EQ(MED_sendUserData(0, 11, 12, 13, 14, data), 0);
    FifoMsg *f = nullptr;
    // Read directly because callControlCodes() keeps just the code and frees the message, while
    // the fields are needed here.
    ASSERT_EQ(fifoRead(callControl, &f, 0), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ((f->id >> 16) & 0xff, 99); // SK_SENDUSERDATA
    ASSERT_GE(f->count, 17);
    EXPECT_EQ(f->data[1], 11);
    // The four numbers fill data[1] to data[4] in argument order, and the user bytes follow from
    // data[5] on.
    EXPECT_EQ(f->data[4], 14);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&f->data[5])[0], 1);
    free(f);
    EXPECT_EQ(MED_sendUserDataResponse(5, "hello"), 0);
    // The first record has been taken out above, so the response is the one request left in the
    // FIFO.
    EXPECT_EQ(callControlCodes(), std::vector<int>{109}); // SK_USERDATA_RESP
    EXPECT_EQ(MED_isFlbkServer(nullptr), 0);
}

} // namespace
