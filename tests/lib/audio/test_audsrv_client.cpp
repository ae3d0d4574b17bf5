// The audio-server transport: client ids by process name, event names, payload bounds, requests
// with an answer (copied, one thread after the other, bounded when the server is silent, late,
// chatty or sends too much) and the audio block's settings by id.
#include "audio_fixture.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <sys/msg.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so setting the system time can't upset the limits. Part
// milliseconds are dropped: 190.9 reads as 190.
int64_t msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

/* Runs the helper under the given argv[0]; its output. */
std::string runHelperNamed(const char *name)
{
    int out[2];
    if (pipe(out) != 0)
        return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        // The program run is the helper, whatever name is given here; only its argv[0] changes,
        // and that is where the client id has to come from.
        char *const argv[] = {const_cast<char *>(name), nullptr};
        execv(KYRU_AUD_CLIENT_HELPER, argv);
        // Reached only if the helper couldn't be started. _exit leaves without running the exit
        // handlers or flushing the buffers that the child copied from the test program.
        _exit(127);
    }
    // The parent's copy of the write end has to go, or the read loop would never see the end of
    // the output. Reading comes before waitpid so that a helper with much to say can't block on a
    // full pipe.
    close(out[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return text;
}

// The message type a request arrives with is the sender's client id, chosen by the last part of
// argv[0]. A name not in the table is still served, as type 6, but logs two warnings; the known
// names must log neither.
TEST_F(AudioTest, ClientIdFollowsTheProcessName)
{
    const struct {
        const char *argv0;
        long type;
        bool warned;
    } rows[] = {
        {"dspx", 5, false},
        {"gui", 2, false},
        {"sccp", 1, false},
        {"/usr/local/bin/audiosvr", 4, false}, // a long path still ends in the name
        {"/opt/handset/releases/2024-06-07/build-1234/bin/gui", 2, false},
        {"mystery", 6, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.argv0);
        size_t before = audiosrv_sim_requests().size();
        std::string output = runHelperNamed(r.argv0);
        std::vector<AudioSrvRequest> got = requestsAfter(before, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, r.type);
        EXPECT_EQ(got[0].code, 83);
        EXPECT_EQ(got[0].a, 1);
        EXPECT_EQ(got[0].c, 3);
        EXPECT_EQ(output.find("Pls add client name to file libaudio") != std::string::npos, r.warned) << output;
        EXPECT_EQ(output.find("<----> table name not_registered") != std::string::npos, r.warned) << output;
    }
}

// Names match to the letter: another case or a trailing blank makes an unknown name. The call
// answers 0 for those too, and for a null name, so its result doesn't tell whether anything was
// sent. With no answer asked for, the request names no reply length and no reply queue.
TEST_F(AudioTest, EventNamesAreExact)
{
    const struct {
        const char *name;
        int code; /* 0: nothing is sent */
    } rows[] = {
        {"AUD_StopTone", 48}, {"AUD_FIPS_TEST", 111}, {"aud_stoptone", 0}, {"AUD_StopTone ", 0},
        {"AUD_SET_BTHEADSET_VOLUME", 0}, {"AUD_SET_HEADSET_RINGER_VOLUME", 0}, {"", 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        size_t before = audiosrv_sim_requests().size();
        EXPECT_EQ(AUD_handleEventWithRsp(r.name, 7, 8, 9, 0, nullptr), 0);
        if (r.code) {
            std::vector<AudioSrvRequest> got = requestsAfter(before, 1);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].code, r.code);
            EXPECT_EQ(got[0].payload.size(), 20u);
            EXPECT_EQ(got[0].replyLength, 0);
            EXPECT_EQ(got[0].replyQueue, 0);
        } else {
            EXPECT_EQ(requestsSettled(), before);
        }
    }
    EXPECT_EQ(AUD_handleEventWithRsp(nullptr, 0, 0, 0, 0, nullptr), 0);
}

// 1995 bytes go out whole, but from 1996 on the payload is cut to 1992, which is less than the
// longest one accepted. The cut is logged and the call still answers 0. The 1996 in the log text
// is fixed: the row of 2000 bytes logs the same number.
TEST_F(AudioTest, PayloadsAreBounded)
{
    const struct {
        int length;
        size_t sent;
        bool logged;
    } rows[] = {{0, 0, false}, {1995, 1995, false}, {1996, 1992, true}, {2000, 1992, true}};
    std::vector<uint8_t> payload(2000);
    for (size_t i = 0; i < payload.size(); i++)
        payload[i] = uint8_t(i);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.length);
        LogCapture log;
        size_t before = audiosrv_sim_requests().size();
        EXPECT_EQ(msg_send_audio(0x1234, r.length, payload.data()), 0);
        std::vector<AudioSrvRequest> got = requestsAfter(before, 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].code, 0x1234);
        ASSERT_EQ(got[0].payload.size(), r.sent);
        EXPECT_TRUE(std::equal(got[0].payload.begin(), got[0].payload.end(), payload.begin()));
        EXPECT_EQ(log.contains("msg too long 1996"), r.logged);
    }
    size_t before = audiosrv_sim_requests().size();
    // This entry point keeps only the low byte of the code, 0x34, where msg_send_audio above sent
    // 0x1234 unchanged.
    EXPECT_EQ(sendAudioEventMsgQueue(0x1234, 0, nullptr), 0);
    EXPECT_EQ(requestsAfter(before, 1)[0].code, 0x34) << "the low byte of the code";
}

TEST_F(AudioTest, AnswerIsCopied)
{
    // 30 is the code AUD_GetVersion is sent under. The answer has zeros in the middle and bytes
    // after them, so a copy that stopped at the first NUL would be caught.
    audiosrv_sim_set_reply(30, {'v', '1', '.', '2', 0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD});
    uint8_t reply[12];
    memset(reply, 0x55, sizeof reply);
    EXPECT_EQ(AUD_handleEventWithRsp("AUD_GetVersion", 0, 0, 0, sizeof reply, reply), 12);
    EXPECT_EQ(memcmp(reply, "v1.2\0\0\0\0\xAA\xBB\xCC\xDD", 12), 0);
    std::vector<AudioSrvRequest> got = audiosrv_sim_requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].replyLength, 12);
    // The request itself tells the server which queue to answer on, and this must be the calling
    // process's own.
    EXPECT_EQ(got[0].replyQueue, aud_reply_queue_id());
    EXPECT_EQ(AUD_MT_RTPGetPortNumber(), 16384);
}

TEST_F(AudioTest, TwoThreadsAreServedOneAfterTheOther)
{
    audiosrv_sim_set_answer(-1, AUDIOSRV_LATE, 100);
    int32_t answers[2] = {};
    unsigned char results[2] = {};
    auto start = Clock::now();
    std::thread first([&] { results[0] = AUD_handleEventWithRsp("AUD_GetVersion", 101, 0, 0, 4, &answers[0]); });
    std::thread second([&] { results[1] = AUD_handleEventWithRsp("AUD_GetVersion", 202, 0, 0, 4, &answers[1]); });
    first.join();
    second.join();
    EXPECT_EQ(results[0], 4);
    EXPECT_EQ(results[1], 4);
    EXPECT_EQ(answers[0], 101) << "each thread its own answer";
    EXPECT_EQ(answers[1], 202);
    EXPECT_GE(msSince(start), 190) << "the second request waits for the first";
}

TEST_F(AudioTest, SilentServerGivesUpInTimeAndTheNextRequestWorks)
{
    audiosrv_sim_set_answer(-1, AUDIOSRV_NEVER);
    int32_t reply[4];
    // Filled with a pattern so that the zeros checked below must have been written by the failing
    // call.
    memset(reply, 0x55, sizeof reply);
    LogCapture log;
    auto start = Clock::now();
    EXPECT_EQ(AUD_handleEventWithRsp("AUD_GetVersion", 1, 0, 0, sizeof reply, reply), 255);
    int64_t took = msSince(start);
    // The fixture sets the reply timeout to 400 ms; 390 leaves room for rounding. The upper limit
    // is wide on purpose: it shows that the wait ends, not how exactly.
    EXPECT_GE(took, 390);
    EXPECT_LT(took, 5000);
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(reply[3], 0) << "the caller reads zeros";
    EXPECT_TRUE(log.contains("AudEventRspQueue failed"));

    audiosrv_sim_set_answer(-1, AUDIOSRV_ON_TIME);
    EXPECT_EQ(AUD_handleEventWithRsp("AUD_GetVersion", 2, 0, 0, sizeof reply, reply), 16);
    EXPECT_EQ(reply[0], 2);
}

TEST_F(AudioTest, WaitingCallerGivesUpOnAStuckNeighbour)
{
    audiosrv_sim_set_answer(-1, AUDIOSRV_NEVER);
    int32_t a = 0, b = 0;
    std::thread stuck([&] { AUD_handleEventWithRsp("AUD_GetVersion", 1, 0, 0, 4, &a); });
    // Gives the other thread time to send its request and start waiting, so that the call below
    // meets one already under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = Clock::now();
    EXPECT_EQ(AUD_handleEventWithRsp("AUD_GetVersion", 2, 0, 0, 4, &b), 255);
    EXPECT_LT(msSince(start), 5000);
    // The thread writes to a local variable of this test, so it has to end before the test does.
    stuck.join();
}

// The late answer comes after 600 ms, past the 400 ms timeout, so the first call gives up with
// 255. In the other row the first call succeeds and a second copy follows. Either way a stale
// answer of 1 is left over, and the next request must read its own 2.
TEST_F(AudioTest, LateOrExtraAnswersDoNotBecomeTheNextAnswer)
{
    const struct {
        const char *what;
        AudioSrvAnswer answer;
        int delayMs;
        unsigned char firstResult;
    } rows[] = {
        {"late", AUDIOSRV_LATE, 600, 255},
        {"twice", AUDIOSRV_TWICE, 50, 4},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        audiosrv_sim_set_answer(-1, r.answer, r.delayMs);
        int32_t reply = 0;
        EXPECT_EQ(AUD_handleEventWithRsp("AUD_GetVersion", 1, 0, 0, 4, &reply), r.firstResult);
        std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs + 300)); // the stray reply lands
        audiosrv_sim_set_answer(-1, AUDIOSRV_ON_TIME);
        EXPECT_EQ(AUD_handleEventWithRsp("AUD_GetVersion", 2, 0, 0, 4, &reply), 4);
        EXPECT_EQ(reply, 2);
    }
}

TEST_F(AudioTest, OversizedAnswerIsCutAndLeavesNothingBehind)
{
    audiosrv_sim_set_answer(-1, AUDIOSRV_TOO_LONG, 0, 100);
    // The second word is a guard: only 4 bytes are asked for, so it must stay 0. The request after
    // this one shows that the rest of the long answer didn't stay in the queue.
    int32_t reply[2] = {};
    EXPECT_EQ(AUD_handleEventWithRsp("AUD_GetVersion", 9, 0, 0, 4, reply), 4);
    EXPECT_EQ(reply[0], 9);
    EXPECT_EQ(reply[1], 0) << "nothing past the length asked for";
    audiosrv_sim_set_answer(-1, AUDIOSRV_ON_TIME);
    EXPECT_EQ(AUD_handleEventWithRsp("AUD_GetVersion", 10, 0, 0, 4, reply), 4);
    EXPECT_EQ(reply[0], 10);
}

TEST_F(AudioTest, ResetStreamStatLeavesTheReplyLockAlone)
{
    // Nobody is waiting here, so a reset has no lock to hand on. Two in a row must leave it
    // usable, which the request below proves by getting its answer.
    AUD_MT_ResetStreamStat();
    AUD_MT_ResetStreamStat();
    int32_t reply = 0;
    EXPECT_EQ(AUD_handleEventWithRsp("AUD_GetVersion", 3, 0, 0, 4, &reply), 4);
    EXPECT_EQ(reply, 3);
    int32_t words[KYRU_AUD_RSP_MAX_WORDS];
    EXPECT_NE(rcvAudioEventRspQueue(words), 0) << "no process frames its answers on a FIFO";
}

TEST_F(AudioTest, ResetStreamStatFreesTheLockOfAWaitingRequest)
{
    // Longer than the fixture's 400 ms, so that the first request is still waiting when the reset
    // comes and doesn't free the lock by timing out.
    aud_set_reply_timeout_ms(1500);
    audiosrv_sim_set_answer(-1, AUDIOSRV_NEVER);
    int32_t a = 0, b = 0;
    size_t before = audiosrv_sim_requests().size();
    std::thread stuck([&] { AUD_handleEventWithRsp("AUD_GetVersion", 1, 0, 0, 4, &a); });
    requestsAfter(before, 1); // the stuck request holds the lock while it waits
    LogCapture log;
    AUD_MT_ResetStreamStat();
    // Still 255, because the server stays silent. What tells success from failure is the log,
    // which must not blame another request, and the second request having reached the server at
    // all.
    EXPECT_EQ(AUD_handleEventWithRsp("AUD_GetVersion", 2, 0, 0, 4, &b), 255);
    EXPECT_FALSE(log.contains("another request still waits")) << "the reset handed the lock on";
    std::vector<AudioSrvRequest> got = requestsAfter(before, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].a, 2);
    stuck.join();
    audiosrv_sim_set_answer(-1, AUDIOSRV_ON_TIME);
    EXPECT_EQ(AUD_handleEventWithRsp("AUD_GetVersion", 3, 0, 0, 4, &b), 4) << "the lock is free afterwards";
    EXPECT_EQ(b, 3);
}

/* A reply framed as a FifoMsg, put straight on this process's reply queue. */
void putFramedReply(int qid, int32_t id, int32_t count, const std::vector<int32_t> &words)
{
    struct {
        long mtype;
        int32_t text[2 + KYRU_AUD_RSP_MAX_WORDS];
    } message = {};
    message.mtype = 1;
    message.text[0] = id;
    // Written as given, not taken from the number of words, so that a test can claim more words
    // than the message carries.
    message.text[1] = count;
    for (size_t i = 0; i < words.size() && i < KYRU_AUD_RSP_MAX_WORDS; i++)
        message.text[2 + i] = words[i];
    // The size leaves out the message type, as msgsnd wants it: 8 bytes for id and count and 4 for
    // each word, so 20 for three words. With IPC_NOWAIT a full queue fails the test instead of
    // blocking it.
    ASSERT_EQ(msgsnd(qid, &message, 8 + 4 * words.size(), IPC_NOWAIT), 0);
}

TEST_F(AudioTest, FramedRepliesAreReadFromTheReplyQueue)
{
    int32_t first = 0;
    ASSERT_EQ(AUD_handleEventWithRsp("AUD_GetVersion", 5, 0, 0, 4, &first), 4); // makes the reply queue
    int qid = aud_reply_queue_id();
    ASSERT_GE(qid, 0);
    // The results tell the failures apart: -6 for a frame whose count is larger than the words in
    // it, such as 5 with two words, and -8 when nothing came in time. A count of zero is a valid
    // answer.
    const struct {
        const char *what;
        bool put;
        int32_t count;
        std::vector<int32_t> words;
        int result;
        const char *logged;
    } rows[] = {
        {"three words", true, 3, {11, 22, 33}, 0, "rcvAudioEventRspQueue result ready"},
        {"no words", true, 0, {}, 0, "rcvAudioEventRspQueue result ready"},
        {"count past the words carried", true, 5, {1, 2}, -6, "rcvAudioEventRspQueue read ERROR"},
        {"nothing came", false, 0, {}, -8, "rcvAudioEventRspQueue timed out"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        if (r.put)
            putFramedReply(qid, 77, r.count, r.words);
        int32_t words[KYRU_AUD_RSP_MAX_WORDS];
        // Marks every word, so that the check after the last expected one can see a write too far.
        // For three words that is words[3], for none words[0].
        std::fill(std::begin(words), std::end(words), -1);
        LogCapture log;
        EXPECT_EQ(rcvAudioEventRspQueue(words), r.result);
        EXPECT_TRUE(log.contains(r.logged));
        if (r.result == 0) {
            for (size_t i = 0; i < r.words.size(); i++)
                EXPECT_EQ(words[i], r.words[i]);
            EXPECT_EQ(words[r.words.size()], -1) << "nothing past the count";
        }
    }
}

// The ids don't follow the order of the words: 23 is at 20 and 22 at 24. Each value is 1000 plus
// its id, and the block is compared with a copy taken before, so a setting that touched a byte
// outside its own word would fail.
TEST_F(AudioTest, SettingsByIdReachTheirWords)
{
    const struct {
        int id;
        size_t offset;
    } rows[] = {{10, 4}, {19, 8}, {20, 12}, {21, 16}, {23, 20}, {22, 24}, {26, 28}, {24, 32}, {25, 36}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.id);
        std::vector<uint8_t> before(audioBlock, audioBlock + KYRU_GAUDIOVAR_SIZE);
        EXPECT_EQ(AUD_setValue(r.id, 1000 + r.id), 0);
        EXPECT_EQ(word(r.offset), 1000 + r.id);
        EXPECT_EQ(AUD_getValue(r.id), 1000 + r.id);
        for (size_t at = 0; at < KYRU_GAUDIOVAR_SIZE; at++) {
            if (at < r.offset || at >= r.offset + 4) {
                ASSERT_EQ(audioBlock[at], before[at]) << "byte " << at;
            }
        }
    }
    std::vector<uint8_t> before(audioBlock, audioBlock + KYRU_GAUDIOVAR_SIZE);
    LogCapture log;
    EXPECT_EQ(AUD_setValue(11, 5), -1);
    // An unknown id reads as 0, the same as a setting that holds 0. Only the log line tells them
    // apart, while the setter answers -1.
    EXPECT_EQ(AUD_getValue(11), 0);
    EXPECT_TRUE(log.contains(">> in setValue, rc=-1"));
    EXPECT_TRUE(log.contains(">> in getValue, rc=-1"));
    EXPECT_EQ(std::vector<uint8_t>(audioBlock, audioBlock + KYRU_GAUDIOVAR_SIZE), before);
}

TEST(AudioWithoutServer, RequestsFailQuietlyWhenNobodyAnswers)
{
    aud_set_reply_timeout_ms(100);
    int32_t reply = 7;
    // The queue exists (made on first use) but nobody reads it: no answer, bounded.
    EXPECT_EQ(AUD_handleEventWithRsp("AUD_GetVersion", 1, 0, 0, 4, &reply), 255);
    EXPECT_EQ(reply, 0);
    EXPECT_EQ(AUD_getValue(10), 0) << "no audio block";
}

} // namespace

namespace {

/* The stand-in as a process of its own, answering as its arguments say. */
pid_t startServerProgram(const char *answer)
{
    pid_t pid = fork();
    if (pid == 0) {
        execl(KYRU_AUDIOSRV_PROGRAM, "kyru-audiosrv", "--answer", answer, "--delay", "50", nullptr);
        _exit(127);
    }
    return pid;
}

void stopServerProgram(pid_t pid)
{
    // The program has to catch the signal and end by itself with status 0. If SIGTERM killed it,
    // WIFEXITED would be false and the check would fail.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(AudioServerProgram, RecordsEveryRequestAndAnswersAsTold)
{
    // More than the 50 ms delay of the answer, because the wait also covers the time the program
    // needs to start.
    aud_set_reply_timeout_ms(2000);
    pid_t pid = startServerProgram("late");
    int32_t reply = 0;
    // The first request may reach the queue before the program reads it; it waits there.
    EXPECT_EQ(AUD_handleEventWithRsp("AUD_GetVersion", 42, 0, 0, 4, &reply), 4);
    EXPECT_EQ(reply, 42);
    AUD_setAudioPath(2);
    stopServerProgram(pid);
    // Read only after the program has ended, so that its log is complete. Path 2 is the one
    // announced as code 1, the second line looked for.
    std::string log = read_file(test_path("/sim/log/audio.log"));
    EXPECT_NE(log.find("code 30 bytes 20 a 42 b 0 c 0 reply 4"), std::string::npos) << log;
    EXPECT_NE(log.find("code 1 bytes 20"), std::string::npos) << log;
}

} // namespace
