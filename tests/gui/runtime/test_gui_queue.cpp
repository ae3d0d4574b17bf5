// The GUI queue and the GUI thread's batches: forged and malformed frames, batch limits, merged
// redraws, the leave code, the card-file rule, the power-on mode and the frame-buffer writers.
#include "gui/device/frame_buffer.h"
#include "gui/engine/engine.h"
#include "gui/runtime/gui_queue.h"
#include "gui/runtime/gui_thread.h"
#include "gui/runtime/runtime.h"
#include "platform/handle.h"
#include "platform/standin.h"
#include "platform/device.h"
#include "tests/support/test_support.h"
#include "tests/gui/support/engine_hooks.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The region operations are plain function pointers with no place for context, so the count has to
// be a global. A test sets it to 0 right before the batch it measures.
int repaints = 0;
void countPaint(ScreenRegion *) { repaints++; }
void noop(ScreenRegion *) {}
int noKey(ScreenRegion *, int, uintptr_t) { return 0; }
const ScreenRegionOps countingOps = {noop, noop, countPaint, noKey};

struct Queue : ::testing::Test {
    void SetUp() override
    {
        // The old queue is forgotten before a new one is created, so a test does not start on
        // frames left by the one before.
        GUI_forgetGuiQueueForTest();
        GUI_createGuiQueue();
        ASSERT_GE(GUI_queueDescriptor(), 0);
    }
    void postText(int code, const char *text)
    {
        // Adding 4 before the division leaves room for the terminator and rounds up to whole
        // words: 3 characters take one word, 4 take two, and an empty text still takes one. The
        // words start as 0, so the copy can leave the terminator out.
        std::vector<int32_t> words((strlen(text) + 4) / 4, 0);
        memcpy(words.data(), text, strlen(text));
        ASSERT_EQ(fifoNameSend(GUI_QUEUE_PATH, code, int(words.size()), words.data(), 0), 0);
    }
    void postWords(int code, std::vector<int32_t> words)
    {
        // This goes through the open descriptor, while the text helper sends by the queue's path;
        // both end in the same queue.
        ASSERT_EQ(fifoSend(GUI_queueDescriptor(), code, int(words.size()), words.data(), 0), 0);
    }
    std::vector<FifoMsg *> readAll()
    {
        std::vector<FifoMsg *> frames;
        FifoMsg *f = nullptr;
        while (fifoRead(GUI_queueDescriptor(), &f, 0) == 0 && f) {
            frames.push_back(f);
            // The pointer is cleared on each turn, so a read that succeeds without delivering a
            // frame ends the loop and does not store the last frame twice.
            f = nullptr;
        }
        return frames;
    }
};

} // namespace

TEST_F(Queue, ObjectsTravelAsHandlesAndForgedWordsAreDropped)
{
    LogCapture log;
    // The text comes from the heap because releasing the decoded item frees it. A literal here
    // would be passed to free.
    char *card = strdup("<card/>");
    ASSERT_EQ(GUI_post(GUI_MSG_CARD_TEXT, card), 4);
    auto frames = readAll();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->count, 2);
    uint32_t handle = uint32_t(frames[0]->data[1]);
    // The pointer itself must not travel, since a receiver could not tell a real one from a
    // made-up number. The second word is a handle that decoding turns back into the pointer.
    EXPECT_NE(handle, uint32_t(reinterpret_cast<uintptr_t>(card)));
    GuiQueueItem item;
    ASSERT_EQ(GUI_decodeFrame(frames[0], &item), 0);
    EXPECT_EQ(item.object, card);
    GUI_releaseItem(&item); // frees the card text
    EXPECT_EQ(kyru_handle_live(), 0u);

    // Another process replays the same words, guesses a pointer, or sends a text under an object code.
    int32_t word0 = int32_t((uint32_t(GUI_processTag()) << 16) | GUI_MSG_CARD_TEXT);
    // The first frame is well formed, but its handle was used up by the decoding above, so a
    // replay finds nothing. The second is a bare code with a guessed pointer. The last two have
    // one and three words where an object message has two.
    const std::vector<std::vector<int32_t>> forged = {
        {word0, int32_t(handle)}, {GUI_MSG_REQUEST, 0x12345678}, {word0}, {word0, int32_t(handle), 0}};
    for (const auto &words : forged) {
        // The one-word and three-word frames go under the card code. For the others the low 16
        // bits of the first word serve as the message code, so code and word agree and the handle
        // lookup has to refuse them.
        postWords(words.size() == 1 || words.size() == 3 ? GUI_MSG_CARD_TEXT : words[0] & 0xFFFF, words);
        auto f = readAll();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(GUI_decodeFrame(f[0], &item), -1);
    }
    EXPECT_GE(log.count("unknown handle"), 4u);
}

TEST_F(Queue, MalformedFramesNeverCrashTheBatch)
{
    registerEngineHooks();
    GUI_initEngine();
    // Starting the engine may post messages of its own. They are read away so that exactly the six
    // frames below are counted.
    readAll();
    LogCapture log;
    postWords(GUI_MSG_STATUS_PROMPT, {1, 2});          // a prompt record must be 112 bytes
    postWords(GUI_MSG_STREAM_STATS, {1});               // shorter than 320 bytes: zero-filled
    postWords(GUI_MSG_KEY_DOWN, {});                    // a key without its number
    postWords(9999, {1, 2, 3});                         // a code nobody knows
    postWords(GUI_MSG_XML_FILE, {});                    // no path
    postText(GUI_MSG_CARD_REQUEST, "");
    auto frames = readAll();
    ASSERT_EQ(frames.size(), 6u);
    // False means that no leave message was met. All six frames go through one batch, so a bad one
    // must not keep the next from being handled.
    EXPECT_FALSE(GUI_handleBatch(frames.data(), int(frames.size())));
    EXPECT_TRUE(log.contains("status prompt of 8 bytes dropped"));
    // The single word that was sent lands in the first entry, and the entries beyond it read as 0
    // and not as whatever followed the frame.
    EXPECT_EQ(GUI_callStatistics()[0], 1);
    EXPECT_EQ(GUI_callStatistics()[4], 0);
    GUI_createGuiQueue(); // frees what the handlers posted
}

TEST_F(Queue, BatchesHoldTwentyMessagesAndMergeRedraws)
{
    registerEngineHooks();
    GUI_initEngine();
    readAll();
    // Each region's operations are swapped for ones that merely count, so painting can be measured
    // without drawing.
    for (int n = 0; n < GUI_REGION_COUNT; n++)
        GUI_region(n)->ops = &countingOps;
    // One message more than a batch holds, to show that the 21st stays in the queue.
    for (int i = 0; i < 21; i++)
        postWords(GUI_MSG_REFRESH_STATUS, {0, 0});
    FifoMsg *frames[GUI_BATCH_MAX];
    EXPECT_EQ(GUI_readBatch(GUI_queueDescriptor(), frames, GUI_BATCH_MAX), 20);
    GUI_handleBatch(frames, 20);
    // The 21st waited, ahead of the status-bar requests the first batch posted.
    int waiting = GUI_readBatch(GUI_queueDescriptor(), frames, GUI_BATCH_MAX);
    ASSERT_GE(waiting, 1);
    EXPECT_EQ(frames[0]->id, GUI_MSG_REFRESH_STATUS);
    GUI_handleBatch(frames, waiting);
    // Handling a batch can post new messages, so the queue is read again until it is empty. The
    // counter stops the loop at 200 if the handlers keep posting. The inner loop cuts the frames
    // into pieces of at most 20, the batch limit.
    for (auto rest = readAll(); !rest.empty() && waiting++ < 200; rest = readAll())
        for (size_t at = 0; at < rest.size(); at += GUI_BATCH_MAX)
            GUI_handleBatch(rest.data() + at, int(std::min<size_t>(GUI_BATCH_MAX, rest.size() - at)));

    // The five requests are queued as five separate frames; merging happens when the batch is
    // handled, which is why the read gives 5 and the paint count 1.
    for (int i = 0; i < 5; i++)
        GUI_invalidateRegion(3);
    int n = GUI_readBatch(GUI_queueDescriptor(), frames, GUI_BATCH_MAX);
    ASSERT_EQ(n, 5);
    repaints = 0;
    GUI_handleBatch(frames, n);
    EXPECT_EQ(repaints, 1);
}

TEST_F(Queue, LeaveCodeEndsTheBatchAndFreesWhatFollows)
{
    registerEngineHooks();
    GUI_initEngine();
    GUI_registerAppName("a"); // applications of the test's own
    GUI_registerAppName("b");
    readAll();
    // Live handles are counted before posting, so that messages freed and messages left over can
    // be told apart by the difference.
    unsigned before = kyru_handle_live();
    GUI_postText(nullptr, "event=APP_REQUEST&amp;target=a");
    GUI_post(GUI_MSG_LEAVE_GUI, nullptr);
    GUI_postText(nullptr, "event=APP_REQUEST&amp;target=b");
    FifoMsg *frames[GUI_BATCH_MAX];
    int n = GUI_readBatch(GUI_queueDescriptor(), frames, GUI_BATCH_MAX);
    // All three messages have to be in one batch, or the test would not show what happens to a
    // message behind the leave code.
    ASSERT_EQ(n, 3);
    EXPECT_TRUE(GUI_handleBatch(frames, n));
    EXPECT_NE(GUI_findApp("a"), nullptr);
    // The message for b was read but not acted on. Its handle still has to be released, otherwise
    // the count below would be 2 above the start and not 1.
    EXPECT_EQ(GUI_findApp("b"), nullptr);
    EXPECT_EQ(kyru_handle_live(), before + 1); // only a's APP_INIT, posted while handling a
}

TEST_F(Queue, CardFilesAreOnlyOursAndAreRemovedAfterReading)
{
    std::string big(10000, 'x');
    write_file(test_path("/var/tmp/xmlfile0001"), big);
    // One byte more than the limit leaves room for the terminator. The 10000-byte file is cut to
    // the limit, and the rest is lost because the file is removed after the read.
    char buffer[GUI_XML_FILE_MAX + 1];
    EXPECT_EQ(GUI_readCardFile("/var/tmp/xmlfile0001", buffer, sizeof buffer), GUI_XML_FILE_MAX);
    EXPECT_EQ(strlen(buffer), size_t(GUI_XML_FILE_MAX));
    EXPECT_FALSE(file_exists(test_path("/var/tmp/xmlfile0001")));

    write_file(test_path("/etc/keep"), "data");
    // The link has an acceptable name but leads to a file elsewhere. Following it would expose
    // that file, so the link itself has to be refused.
    ASSERT_EQ(symlink(test_path("/etc/keep").c_str(), test_path("/var/tmp/xmlfile0002").c_str()), 0);
    mkdir(test_path("/var/tmp/xmlfile0003").c_str(), 0755);
    // The other paths fail in different ways: a file outside the directory, a directory with a
    // fitting name, too few digits, and two that climb out with "..".
    for (const char *path : {"/etc/keep", "/var/tmp/xmlfile0002", "/var/tmp/xmlfile0003", "/var/tmp/xmlfile12",
                             "/var/tmp/xmlfile../x", "/var/tmp/../etc/keep"})
        EXPECT_LT(GUI_readCardFile(path, buffer, sizeof buffer), 0) << path;
    EXPECT_EQ(read_file(test_path("/etc/keep")), "data");
    // A refused path is left where it was; removal belongs to a successful read.
    EXPECT_TRUE(file_exists(test_path("/var/tmp/xmlfile0002")));
}

TEST(PowerOnMode, MarkerFilesAndTheBootCookie)
{
    // A marker file outranks the cookie: with cookie 1 the gui marker gives the GUI and no marker
    // gives charging. With cookie 0 the charging marker gives charging and no marker gives the
    // GUI.
    const struct { bool gui, chg; int cookie; int mode; } cases[] = {
        {true, false, 1, GUI_MODE_GUI}, {false, true, 0, GUI_MODE_CHARGING}, {false, false, 1, GUI_MODE_CHARGING},
        {false, false, 2, GUI_MODE_GUI}, {false, false, 0, GUI_MODE_GUI},
    };
    for (const auto &c : cases) {
        // Both markers of the previous row are removed first, since a leftover one would decide
        // the mode in place of the cookie.
        unlink(test_path("/var/tmp/guistat").c_str());
        unlink(test_path("/var/tmp/chgstat").c_str());
        if (c.gui)
            write_file(test_path("/var/tmp/guistat"), "");
        if (c.chg)
            write_file(test_path("/var/tmp/chgstat"), "");
        kyru_standin_set("qlos_cookie", "cookie", c.cookie);
        EXPECT_EQ(GUI_choosePowerOnMode(), c.mode) << c.gui << c.chg << c.cookie;
    }
    // The last row left no markers, so the missing cookie alone decides, with the same result as
    // cookie 0.
    unlink(test_path("/proc/qlos_cookie").c_str()); // no cookie file at all
    EXPECT_EQ(GUI_choosePowerOnMode(), GUI_MODE_GUI);
}

TEST(FrameBuffer, WritersKeepToTheScreenAndStopWhileFrozen)
{
    ASSERT_EQ(GUI_openDisplay(), 0);
    // The drawing code keeps using this plane until it is told otherwise, so it is static, which
    // also makes it start as zeros.
    static uint16_t plane[KYRU_SCREEN_WIDTH * KYRU_SCREEN_HEIGHT];
    DRAW_useBackBuffer(plane);
    DRAW_setPixel(175, 219, 0xFFFF);
    // Without a bounds check, x = 176 would land on the first pixel of the next row, y = 220 one
    // row past the end of the plane, and x = -1 just before its start.
    DRAW_setPixel(176, 0, 0x1234);
    DRAW_setPixel(0, 220, 0x1234);
    DRAW_setPixel(-1, 0, 0x1234);
    EXPECT_EQ(plane[219 * 176 + 175], 0xFFFF);
    EXPECT_EQ(plane[0], 0);
    DRAW_freezeDisplay(true);
    DRAW_flushBackBuffer();
    // The flush while frozen must leave the screen untouched. The pixel stays in the back buffer,
    // so the flush after thawing shows it without drawing again.
    EXPECT_EQ(DRAW_frameBuffer()[219 * 176 + 175], 0);
    DRAW_freezeDisplay(false);
    DRAW_flushBackBuffer();
    std::string pixels = read_file(test_path("/dev/fb0"));
    ASSERT_EQ(pixels.size(), size_t(KYRU_FB_BYTES));
    // The last 16-bit pixel is the corner (175, 219). Its value is 0xFFFF, so the byte order does
    // not matter here.
    EXPECT_EQ(uint8_t(pixels[KYRU_FB_BYTES - 2]), 0xFF);
    // Detaches the plane so that later drawing does not go into this test's buffer.
    DRAW_useBackBuffer(nullptr);
}

TEST(FrameBuffer, OpenFailuresGiveTheirExitStatus)
{
    LogCapture log;
    unlink(test_path("/dev/fb0").c_str());
    EXPECT_EQ(GUI_openDisplay(), 1);
    EXPECT_TRUE(log.contains("can't open framebuffer"));
    // The file opens, but five bytes are far too few for a screen, so this reaches the later
    // mapping step and its own status, 4.
    write_file(test_path("/dev/fb0"), "short");
    EXPECT_EQ(GUI_openDisplay(), 4);
    EXPECT_TRUE(log.contains("failed to map frame buffer"));
}

TEST_F(Queue, AFailedPostLogsWhatTheGuiThreadWasDoing)
{
    // Posting lives below the GUI thread; the thread's state still reaches the log line.
    std::string path = test_root() + "/read-only-queue";
    // The descriptor is valid but cannot be written, which makes the post fail without a full or
    // missing queue.
    int readOnly = open(path.c_str(), O_RDONLY | O_CREAT, 0600);
    ASSERT_GE(readOnly, 0);
    // The three fields get recognisable values, because the log line is expected to print them in
    // this order: last code, progress, code being dispatched.
    GUI_threadState.lastCode = GUI_MSG_REQUEST;
    GUI_threadState.progress = GUI_PROGRESS_DISPATCH;
    GUI_threadState.dispatchingCode = GUI_MSG_CARD_REQUEST;
    LogCapture log;
    EXPECT_EQ(SendQ(readOnly, GUI_MSG_REDRAW, nullptr), 0);
    std::string state = "(" + std::to_string(GUI_MSG_REQUEST) + " " + std::to_string(GUI_PROGRESS_DISPATCH) +
                        " " + std::to_string(GUI_MSG_CARD_REQUEST) + ")\n";
    EXPECT_TRUE(log.contains("SendQ failed:"));
    EXPECT_TRUE(log.contains(state));
    // The thread state is shared by the whole process, so it is put back; otherwise a later failed
    // post would log these values.
    GUI_threadState.lastCode = 0;
    GUI_threadState.progress = GUI_PROGRESS_IDLE;
    GUI_threadState.dispatchingCode = 0;
    close(readOnly);
}
