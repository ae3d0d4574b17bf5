// The relay of pushed HTTP requests, against a stand-in for the gui program's pushed-request
// thread: classification, credentials (stored for the wait only), the screenshot file (and only
// that file), time-outs on a clock the test moves, late answers, and two relays at once.
#include "kyru/guimsg.h"
#include "lib/ipc/gui_msg_private.h"
#include "platform/clock.h"
#include "platform/field.h"
#include "platform/path.h"
#include "tests/lib/text/gui_queue_reader.h"
#include "tests/lib/text/text_fixture.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The system clock the relay waits on: the real one plus what the test adds.
std::atomic<int32_t> clockOffsetSec{0}; // 32-bit: ARMv5 has no 64-bit atomics
// Only monotonic readings get the offset, so the time of day stays real while a relay's wait can
// be aged at will. The sum is made in whole microseconds before it is split, which keeps tv_usec
// below one million: an offset of 11 on a reading of 5.25 s gives 16250000, that is 16 s and
// 250000 us.
void movableClock(int monotonic, timeval *tv)
{
    timespec ts;
    clock_gettime(monotonic ? CLOCK_MONOTONIC : CLOCK_REALTIME, &ts);
    int64_t usec = int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000 + (monotonic ? int64_t(clockOffsetSec.load()) * 1000000 : 0);
    tv->tv_sec = usec / 1000000;
    tv->tv_usec = usec % 1000000;
}
// One second more than the ten-second wait, so a single call ends a wait that is already running.
// Calls add up, two of them make 22 seconds, and SetUp puts the offset back to 0.
void moveClockPastTheWait() { clockOffsetSec += 11; }

struct Request {
    int kind, tag;
    std::string text, user, password;
};

// Packs the result code and the request's tag into one frame id. Call it only while a relay is
// waiting: the answer FIFO exists only then, and a send that fails also fails the test.
void answer(int code, int tag, const std::string &text)
{
    EXPECT_EQ(kyru_guimsg::sendTextFrame(KYRU_POST_ANSWER_QUEUE, KYRU_POST_ID(code, tag), text.c_str()), 0);
}

// The gui side: reads requests and the credentials beside them, and answers as the test says.
struct PushPeer {
    std::function<void(const Request &)> respond;
    std::mutex lock;
    std::vector<Request> seen;
    std::atomic<bool> stop{false};
    QueueReader queue{KYRU_POST_QUEUE};
    // Must stay the last member. Members are initialised in the order of declaration, and the new
    // thread enters run() at once, which uses all the members above.
    std::thread thread;

    explicit PushPeer(std::function<void(const Request &)> r) : respond(std::move(r)), thread([this] { run(); }) {}
    // Joins before the other members are destroyed, as run() still uses them. Whatever respond
    // captures by reference has to be declared before the peer in the test, so that it outlives
    // this join.
    ~PushPeer()
    {
        stop = true;
        thread.join();
    }
    void run()
    {
        while (!stop) {
            QueueReader::Frame f;
            if (!queue.read(f, 50))
                continue;
            Request r{KYRU_POST_KIND(f.id), KYRU_POST_TAG(f.id), f.text(), "", ""};
            void *block;
            int semId;
            // The credentials are copied out before respond() answers, because the relay wipes
            // them when its wait ends. The block is given back first, so a respond() that sleeps
            // does not keep it.
            if (getGGuiVarPoint(&block, &semId) == 0) {
                char field[KYRU_GGUI_PUSH_FIELD_SIZE + 1];
                kyru_field_get(field, sizeof field, static_cast<char *>(block) + KYRU_GGUI_PUSH_USER, 32);
                r.user = field;
                kyru_field_get(field, sizeof field, static_cast<char *>(block) + KYRU_GGUI_PUSH_PASSWORD, 32);
                r.password = field;
                releaseGGuiVarPoint(block, &semId);
            }
            {
                std::lock_guard<std::mutex> g(lock);
                // Noted before the answer goes out, so a test whose post() came back with an
                // answer finds the request in requests(). The scope ends the lock before
                // respond(), which may take long.
                seen.push_back(r);
            }
            respond(r);
        }
    }
    std::vector<Request> requests()
    {
        std::lock_guard<std::mutex> g(lock);
        return seen;
    }
};

struct RelayFixture : DictionaryFixture {
    // Sixteen bytes longer than the largest answer and filled with 'z', so that a write past
    // KYRU_POST_ANSWER_MAX shows up as a changed byte.
    std::vector<char> answerBuffer = std::vector<char>(KYRU_POST_ANSWER_MAX + 16, 'z');
    void SetUp() override
    {
        DictionaryFixture::SetUp();
        clockOffsetSec = 0;
        kyru_clock_set_source(movableClock);
    }
    void TearDown() override { kyru_clock_set_source(nullptr); }
    int post(const char *body, const char *user = "alice", const char *password = "secret")
    {
        return GUI_Handle_HTTP_Post(body, user, password, answerBuffer.data());
    }
    // Reads up to the first zero byte. The buffer starts without one, so even a refused request
    // must have written a terminator for this to give the empty string.
    std::string answerText() const { return answerBuffer.data(); }
    std::string credentialsInBlock()
    {
        // The 64 bytes span two fields of 32, the user and the password, provided that the
        // password directly follows the user in the block.
        GuiBlock b;
        return std::string(reinterpret_cast<char *>(b.bytes() + KYRU_GGUI_PUSH_USER), 64);
    }
};

// The peer echoes kind and text, which shows that the prefix is matched in either case and
// stripped: "cHaNgE?y" arrives as kind 2 with text "y". The screenshot word is stricter:
// "screenshot" and "Screenshot2" give 6, while the exact "Screenshot" is relayed in a later test.
TEST_F(RelayFixture, ClassifiesTheBody)
{
    PushPeer peer([](const Request &r) { answer(0, r.tag, "got " + std::to_string(r.kind) + ":" + r.text); });
    struct Case {
        const char *body;
        int result;
        std::string answer;
    } cases[] = {
        {"XML=<a/>", 0, "got 0:<a/>"},
        {"xml=<b/>", 0, "got 0:<b/>"},
        {"Change?x=1", 0, "got 2:x=1"},
        {"cHaNgE?y", 0, "got 2:y"},
        {"screenshot", 6, ""},
        {"Screenshot2", 6, ""},
        {"Other", 6, ""},
        {"", 6, ""},
        {nullptr, 6, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(post(c.body), c.result) << (c.body ? c.body : "null");
        EXPECT_EQ(answerText(), c.answer) << (c.body ? c.body : "null");
    }
    EXPECT_EQ(peer.requests().size(), 4u) << "only requests reach the gui";
    EXPECT_FALSE(file_exists(test_path(KYRU_POST_ANSWER_QUEUE))) << "the answer FIFO lives only during a relay";
}

TEST_F(RelayFixture, CredentialsAreThereForTheWaitOnly)
{
    PushPeer peer([](const Request &r) { answer(5, r.tag, "020\r\n<VarnuIPPhoneError Number=\"4\" />"); });
    std::string longUser(40, 'u');
    EXPECT_EQ(post("XML=<x/>", longUser.c_str(), "pw"), 5);
    EXPECT_EQ(answerText(), "020\r\n<VarnuIPPhoneError Number=\"4\" />");
    ASSERT_EQ(peer.requests().size(), 1u);
    // Of the 40 characters 31 arrive, since the 32-byte field keeps one byte for the terminator.
    EXPECT_EQ(peer.requests()[0].user, std::string(31, 'u'));
    EXPECT_EQ(peer.requests()[0].password, "pw");
    EXPECT_EQ(credentialsInBlock(), std::string(64, '\0'));
}

TEST_F(RelayFixture, ChangeAnswersAreTextNotFileNames)
{
    write_file(test_path("/var/tmp/ok"), "a file named like the answer");
    PushPeer peer([](const Request &r) { answer(0, r.tag, "ok"); });
    EXPECT_EQ(post("Change?NetworkProfiles=1"), 0);
    EXPECT_EQ(answerText(), "ok");
    EXPECT_TRUE(file_exists(test_path("/var/tmp/ok")));
}

// Fills the largest allowed answer with a pattern that meets all 256 byte values before it
// repeats. Index 73 gives 7 * 73 + 1 = 512, a zero byte, so a copy that treated the picture as a C
// string would stop there and fail the comparison.
std::string screenshotBytes()
{
    std::string bmp(KYRU_POST_ANSWER_MAX, '\0');
    for (size_t i = 0; i < bmp.size(); i++)
        bmp[i] = char(i * 7 + 1);
    return bmp;
}

TEST_F(RelayFixture, ScreenshotIsReadFromItsFileAndRemoved)
{
    PushPeer peer([](const Request &r) {
        // The file has to be complete before the answer is sent, because the answer is what makes
        // the relay read it.
        write_file(test_path(KYRU_SCREENSHOT_FILE), screenshotBytes());
        answer(0, r.tag, KYRU_SCREENSHOT_FILE);
    });
    EXPECT_EQ(post("Screenshot"), 0);
    EXPECT_EQ(std::string(answerBuffer.data(), KYRU_POST_ANSWER_MAX), screenshotBytes());
    EXPECT_EQ(answerBuffer[KYRU_POST_ANSWER_MAX], 'z') << "nothing past the answer buffer";
    EXPECT_FALSE(file_exists(test_path(KYRU_SCREENSHOT_FILE)));
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0].text, "Screenshot");
}

TEST_F(RelayFixture, ScreenshotAnswersNamingOtherFilesAreRefused)
{
    write_file(test_path("/var/tmp/secret"), "do not send, do not remove");
    std::atomic<int> mode{0};
    // Mode 0 names another file, mode 1 puts a link to that file under the right name, mode 2
    // makes the picture one byte too long, and mode 3 is the gui's own refusal.
    PushPeer peer([&](const Request &r) {
        if (mode == 0) {
            answer(0, r.tag, "/var/tmp/secret");
        } else if (mode == 1) {
            symlink(test_path("/var/tmp/secret").c_str(), test_path(KYRU_SCREENSHOT_FILE).c_str());
            answer(0, r.tag, KYRU_SCREENSHOT_FILE);
        } else if (mode == 2) {
            write_file(test_path(KYRU_SCREENSHOT_FILE), std::string(KYRU_POST_ANSWER_MAX + 1, 'b'));
            answer(0, r.tag, KYRU_SCREENSHOT_FILE);
        } else {
            answer(7, r.tag, "");
        }
    });
    for (int m = 0; m < 4; m++) {
        mode = m;
        EXPECT_EQ(post("Screenshot"), 7) << "mode " << m;
        EXPECT_EQ(answerText(), "") << "mode " << m;
        EXPECT_EQ(read_file(test_path("/var/tmp/secret")), "do not send, do not remove") << "mode " << m;
        // The next round depends on this too: if the link of mode 1 stayed, write_file in mode 2
        // would write through it into the other file.
        EXPECT_FALSE(file_exists(test_path(KYRU_SCREENSHOT_FILE))) << "mode " << m;
    }
}

TEST_F(RelayFixture, NoGuiQueueGivesSevenAtOnce)
{
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(post("XML=<a/>"), 7);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(credentialsInBlock(), std::string(64, '\0'));
}

// A plain TEST, so no fixture has created the GUI block. The reader keeps the request queue
// present, which leaves the missing block as the reason for the 7.
TEST(Relay, CredentialsThatCannotBeStoredSendNothing)
{
    QueueReader gui(KYRU_POST_QUEUE);
    char answerBuffer[64];
    EXPECT_EQ(GUI_Handle_HTTP_Post("XML=<a/>", "alice", "secret", answerBuffer), 7);
    EXPECT_TRUE(gui.empty()) << "without the GUI block the gui would check stale credentials";
}

TEST_F(RelayFixture, SilenceEndsWhenTenSecondsOfTheSystemClockHavePassed)
{
    std::atomic<bool> asked{false};
    PushPeer peer([&](const Request &) { asked = true; });
    auto relay = std::async(std::launch::async, [&] { return post("XML=<a/>"); });
    // The clock may move only after the request has arrived. If it jumped before the relay noted
    // its start, the wait would count from the new time and last its full ten seconds.
    while (!asked)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(relay.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout)
        << "still waiting while the clock stands";
    moveClockPastTheWait();
    EXPECT_EQ(relay.get(), 7);
    EXPECT_EQ(credentialsInBlock(), std::string(64, '\0'));
}

TEST_F(RelayFixture, ALateAnswerIsNotTakenForTheNextRequest)
{
    std::mutex lock;
    std::vector<int> tags;
    std::atomic<int> behaviour{0};
    // Request 1 gets no answer and runs out of time. Request 2 gets the answer of tag 1 first and
    // then its own, and request 3 gets only the answer of tag 2, so in both cases the relay has to
    // compare tags and not just take the first frame.
    PushPeer peer([&](const Request &r) {
        std::lock_guard<std::mutex> g(lock);
        tags.push_back(r.tag);
        if (tags.size() == 1) {
            moveClockPastTheWait(); // the first relay gives up before the gui answers
            return;
        }
        int previous = tags[tags.size() - 2];
        answer(0, previous, "late answer of " + std::to_string(previous)); // lands in the next relay's FIFO
        if (behaviour == 0)
            answer(0, r.tag, "fresh");
    });
    EXPECT_EQ(post("XML=<first/>"), 7);
    EXPECT_EQ(post("XML=<second/>"), 0);
    EXPECT_EQ(answerText(), "fresh");

    behaviour = 1;
    auto relay = std::async(std::launch::async, [&] { return post("XML=<third/>"); });
    EXPECT_EQ(relay.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout)
        << "the late answer was dropped and the relay waits on";
    moveClockPastTheWait();
    EXPECT_EQ(relay.get(), 7);
    EXPECT_EQ(answerText(), "");
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_NE(tags[0], tags[1]);
    EXPECT_NE(tags[1], tags[2]);
    for (int t : tags)
        EXPECT_GT(t, 0);
}

TEST_F(RelayFixture, TwoRelaysAtOnceEachGetTheirOwnAnswer)
{
    // The pause keeps one request open while the other relay is started, so answers or credentials
    // that got mixed up between the two would show.
    PushPeer peer([](const Request &r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        answer(0, r.tag, "for " + r.text);
    });
    std::vector<char> second(KYRU_POST_ANSWER_MAX);
    auto other = std::async(std::launch::async, [&] {
        return GUI_Handle_HTTP_Post("XML=<b/>", "bob", "pw2", second.data());
    });
    EXPECT_EQ(post("XML=<a/>"), 0);
    EXPECT_EQ(other.get(), 0);
    EXPECT_EQ(answerText(), "for <a/>");
    EXPECT_STREQ(second.data(), "for <b/>");
    for (const Request &r : peer.requests())
        EXPECT_EQ(r.user, r.text == "<a/>" ? "alice" : "bob") << "credentials belong to their request";
}

} // namespace
