// FIFO message queues: frames round trip whole, bad counts are refused without losing step, waits
// keep their limits, and senders never leave part of a frame behind, alone or many at once.
#include "kyru/fifo.h"
#include "lib/ipc/frame.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/path.h"
#include "tests/support/test_support.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The fifo functions take this path as it stands; test_path gives the matching file under the test
// root where a test looks at the file itself.
constexpr const char *kQueue = "/var/tmp/testq";

// The two words that open a frame: the id at byte 0 and the payload length, in words, at byte 4.
// The count is written without a check, so tests can build headers that fifoSend would refuse.
std::string header_bytes(int32_t id, int32_t count)
{
    std::string h(8, '\0');
    kyru_put_i32(&h[0], id);
    kyru_put_i32(&h[4], count);
    return h;
}

// The same seed and length always give the same words, so the reading side can rebuild what was
// sent without sharing it. For example, pattern(3, 2) is {23758, 23789}.
std::vector<int32_t> pattern(int32_t seed, size_t words)
{
    std::vector<int32_t> w(words);
    for (size_t i = 0; i < words; i++)
        w[i] = int32_t(seed * 7919 + int32_t(i) * 31 + 1);
    return w;
}

// The number of bytes waiting in the FIFO, or -1 if the ioctl fails and leaves n alone.
int queued(int fd)
{
    int n = -1;
    ioctl(fd, FIONREAD, &n);
    return n;
}

// Splits the time so that the microseconds stay below one million: 1500 ms becomes {1, 500000}.
timeval ms_timeval(int ms) { return timeval{ms / 1000, (ms % 1000) * 1000}; }

// One descriptor serves as both ends, because fifoCreate opens the FIFO for reading and writing.
// While it is open the FIFO has a writer, so an empty queue does not look like end of file.
struct FifoQueue : ::testing::Test {
    int fd = -1;
    void SetUp() override { ASSERT_GE(fd = fifoCreate(kQueue), 0); }
    // GoogleTest runs this even when SetUp failed, in which case fd is still negative and must not
    // be closed.
    void TearDown() override
    {
        if (fd >= 0)
            fifoClose(fd);
        fifoDelete(kQueue);
    }
    // Goes around fifoSend, which refuses bad counts and cannot leave part of a frame on purpose.
    void raw_write(const std::string &bytes) { ASSERT_EQ(kyru_write_all(fd, bytes.data(), bytes.size()), 0); }
};

} // namespace

// ---- round trips ----

struct RoundTripCase {
    const char *name;
    int32_t id;
    std::string payload; // a whole number of words
};

TEST_F(FifoQueue, FramesOfEveryShapeReadBackWholeAndTerminated)
{
    std::vector<int32_t> big = pattern(3, 2000); // 8008 bytes: above PIPE_BUF
    const RoundTripCase cases[] = {
        {"no payload", 7, ""},
        {"text filling its words, no terminator", 63, "abcdefgh"},
        {"two words", 4, std::string("\x01\0\0\0\x02\0\0\0", 8)},
        {"over 4 KiB", 47, std::string(reinterpret_cast<const char *>(big.data()), big.size() * 4)},
    };
    for (const RoundTripCase &c : cases) {
        SCOPED_TRACE(c.name);
        int count = int(c.payload.size() / 4);
        ASSERT_EQ(fifoSend(fd, c.id, count, c.payload.data(), 0), 0);
        // A frame takes 8 header bytes and 4 for each word, so the 2000-word row puts 8008 bytes
        // in the FIFO.
        EXPECT_EQ(queued(fd), 8 + 4 * count);
        FifoMsg *m = nullptr;
        ASSERT_EQ(fifoRead(fd, &m, 0), 0);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->id, c.id);
        ASSERT_EQ(m->count, count);
        const char *bytes = reinterpret_cast<const char *>(m->data);
        EXPECT_EQ(std::string(bytes, c.payload.size()), c.payload);
        EXPECT_EQ(bytes[c.payload.size()], '\0') << "the zero byte behind the payload";
        // These eight characters fill both words and bring no terminator, so the string comparison
        // depends on the zero byte that the reader adds.
        if (c.id == 63) {
            EXPECT_STREQ(bytes, "abcdefgh");
        }
        // After a successful read the message belongs to the caller, who gives it back with
        // evqMsgFree.
        evqMsgFree(m);
        EXPECT_EQ(queued(fd), 0);
    }
    // A failed read leaves the pointer null, so freeing null has to be accepted.
    evqMsgFree(nullptr);
}

TEST_F(FifoQueue, WireWordsAreLittleEndian)
{
    uint32_t word = 0xA0B0C0D0u;
    ASSERT_EQ(fifoSend(fd, 0x01020304, 1, &word, 0), 0);
    unsigned char wire[12];
    // Reads the raw bytes instead of using fifoRead, which would turn them back into words and
    // hide their order.
    ASSERT_EQ(read(fd, wire, sizeof wire), 12);
    const unsigned char expected[12] = {4, 3, 2, 1, 1, 0, 0, 0, 0xD0, 0xC0, 0xB0, 0xA0};
    EXPECT_EQ(memcmp(wire, expected, 12), 0);
}

TEST_F(FifoQueue, FrameFedInSmallPiecesReadsAsOne)
{
    std::vector<int32_t> words = pattern(5, 50);
    std::string frame = header_bytes(9, 50) +
                        std::string(reinterpret_cast<const char *>(words.data()), words.size() * 4);
    // Mode 2 waits under the limit and mode 1 blocks. Either one has to put the 208 bytes together
    // from 70 writes, with even the header split over three of them.
    for (int mode : {2, 1}) {
        SCOPED_TRACE(mode);
        std::thread writer([&] {
            for (size_t at = 0; at < frame.size(); at += 3) {
                size_t n = std::min<size_t>(3, frame.size() - at);
                kyru_write_all(fd, frame.data() + at, n);
                usleep(500);
            }
        });
        FifoMsg *m = nullptr;
        timeval limit = ms_timeval(5000);
        int rc = fifoTimedRead(fd, &m, mode, &limit);
        // The thread is joined before the assertion. A failed ASSERT returns from the test, and
        // destroying a thread that is still joinable ends the program.
        writer.join();
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(m->id, 9);
        ASSERT_EQ(m->count, 50);
        EXPECT_EQ(memcmp(m->data, words.data(), 200), 0);
        evqMsgFree(m);
    }
}

// ---- counts from the wire ----

TEST_F(FifoQueue, BadCountsAreDroppedAndTheNextFrameStillReads)
{
    // Negative counts, the first one above the limit, and two huge ones. 0x40000000 words are 2^32
    // bytes, which becomes 0 in 32-bit arithmetic, so a check made on the byte size could let it
    // through.
    const int32_t counts[] = {-1, INT32_MIN, KYRU_FRAME_MAX_WORDS + 1, 0x40000000, INT32_MAX};
    for (int32_t count : counts) {
        SCOPED_TRACE(count);
        LogCapture log;
        raw_write(header_bytes(5, count));
        // A negative count has no payload behind it: a frame right behind the header is the next one.
        if (count < 0) {
            ASSERT_EQ(fifoSend(fd, 11, 1, &count, 0), 0);
        }
        FifoMsg *m = reinterpret_cast<FifoMsg *>(&log); // must be reset
        EXPECT_EQ(fifoRead(fd, &m, 0), -5);
        EXPECT_EQ(m, nullptr);
        EXPECT_TRUE(log.contains("read_que_agrc_error:" + std::to_string(count) + "\n"));
        // The reader drops what follows an oversized header as its payload. The next frame is
        // therefore sent only after the refusal, or it would be swallowed too.
        if (count >= 0) {
            ASSERT_EQ(fifoSend(fd, 11, 1, &count, 0), 0);
        }
        ASSERT_EQ(fifoRead(fd, &m, 0), 0);
        EXPECT_EQ(m->id, 11);
        EXPECT_EQ(m->count, 1);
        EXPECT_EQ(m->data[0], count);
        evqMsgFree(m);
        EXPECT_EQ(queued(fd), 0);
    }
}

TEST_F(FifoQueue, AbsurdCountIsRefusedBeforeAnyAllocation)
{
    // With the address space capped well below the 4 GiB the count claims, an allocation made before
    // the count is judged would fail and show up as another result.
    raw_write(header_bytes(5, 0x3FFFFFFF));
    // The limit is set in a child so that the test process keeps its own. The child returns 2 or 3
    // when its setup fails, 1 for a wrong result and 0 for the right one.
    int status = run_in_child([&] {
        unsigned long pages = 0;
        FILE *statm = fopen("/proc/self/statm", "r");
        if (!statm || fscanf(statm, "%lu", &pages) != 1)
            return 2;
        fclose(statm);
        // The limit covers the whole address space, including what is already mapped, so it is set
        // to the current size plus 512 MiB. The first number in statm is that size in pages.
        rlim_t now = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
        rlimit cap{now + (rlim_t(512) << 20), now + (rlim_t(512) << 20)};
        if (setrlimit(RLIMIT_AS, &cap) != 0)
            return 3;
        FifoMsg *m = nullptr;
        return fifoRead(fd, &m, 0) == -5 && m == nullptr ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(FifoQueue, OversizeFrameIsSkippedAsItArrives)
{
    // An oversized frame that really carries its words: they are dropped with it, not taken for
    // the next frames.
    const int32_t count = KYRU_FRAME_MAX_WORDS + 1;
    // Writing from its own thread lets the reader take the words out while they are still going
    // in.
    std::thread writer([&] {
        std::string frame = header_bytes(5, count) + std::string(size_t(count) * 4, 'x');
        kyru_write_all(fd, frame.data(), frame.size());
        int32_t word = 77;
        // -2 means there was no room and nothing was written, so sending the same frame again is
        // correct.
        while (fifoSend(fd, 12, 1, &word, 0) == -2)
            usleep(1000);
    });
    LogCapture log;
    FifoMsg *m = nullptr;
    timeval limit = ms_timeval(5000);
    EXPECT_EQ(fifoTimedRead(fd, &m, 2, &limit), -5);
    EXPECT_EQ(m, nullptr);
    // Set again because the first call was given a pointer to it and may have used up part of the
    // time.
    limit = ms_timeval(5000);
    int rc = fifoTimedRead(fd, &m, 2, &limit);
    writer.join();
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(m->id, 12);
    ASSERT_EQ(m->count, 1);
    EXPECT_EQ(m->data[0], 77);
    evqMsgFree(m);
    // If the payload were taken for frames, its "xxxx" words would be read as counts of
    // 0x78787878, far too large, and add more of these messages.
    EXPECT_EQ(log.count("read_que_agrc_error:"), 1u);
}

// ---- waits ----

struct EmptyReadCase {
    int mode;
    int timeoutMs;
    int result;
};

TEST_F(FifoQueue, EmptyQueueWaitsNoLongerThanAsked)
{
    // An empty queue gives -8 in mode 0 and -6 in modes 2 and 3. Mode 0 also keeps to the limit:
    // it returns at once with 0 and waits with 200.
    const EmptyReadCase cases[] = {{0, 0, -8}, {0, 200, -8}, {2, 200, -6}, {3, 0, -6}};
    for (const EmptyReadCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " timeout " << c.timeoutMs);
        FifoMsg *m = nullptr;
        timeval limit = ms_timeval(c.timeoutMs);
        int64_t start = kyru_real_ms();
        EXPECT_EQ(fifoTimedRead(fd, &m, c.mode, &limit), c.result);
        int64_t took = kyru_real_ms() - start;
        EXPECT_EQ(m, nullptr);
        // Allows 10 ms for clock rounding below the limit. The upper bound is wide so that a busy
        // machine does not fail the test.
        EXPECT_GE(took, c.timeoutMs - 10);
        EXPECT_LT(took, c.timeoutMs + 5000);
    }
}

TEST_F(FifoQueue, ModeOneBlocksUntilAFrameComes)
{
    // Timed from before the sender starts: its pause may be under way before this thread runs on.
    int64_t start = kyru_real_ms();
    std::thread sender([] {
        usleep(200 * 1000);
        int32_t word = 42;
        fifoNameSend(kQueue, 3, 1, &word, 0);
    });
    FifoMsg *m = nullptr;
    int rc = fifoRead(fd, &m, 1);
    // The sender sleeps 200 ms after the clock has started; the lower figure of 150 leaves some
    // slack.
    EXPECT_GE(kyru_real_ms() - start, 150);
    sender.join();
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(m->id, 3);
    EXPECT_EQ(m->data[0], 42);
    evqMsgFree(m);
}

TEST_F(FifoQueue, TimeOutInsideAFrameFreesWhatWasRead)
{
    // The header and the four bytes that came are used up in the first round, so the second one
    // starts with an empty FIFO.
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        raw_write(header_bytes(5, 4) + "abcd"); // 12 of the 16 payload bytes never come
        FifoMsg *m = nullptr;
        timeval limit = ms_timeval(100);
        // A frame that stops halfway gives the same result as an empty queue in that mode.
        EXPECT_EQ(fifoTimedRead(fd, &m, mode, &limit), mode == 0 ? -8 : -6);
        EXPECT_EQ(m, nullptr); // and nothing leaks (the sanitizer build checks)
    }
}

TEST(FifoRead, FailedWaitsAndReadsGiveTheirResultsAndMessages)
{
    LogCapture log;
    FifoMsg *m = nullptr;
    // Waiting on a descriptor that is not valid fails in select, which has its own result of -1.
    EXPECT_EQ(fifoRead(-1, &m, 0), -1);
    EXPECT_TRUE(log.contains("fifoRead select Error code: -1\n"));

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[1]); // no writer left: the read gives end of file
    testing::internal::CaptureStderr();
    // End of file gives -6 even in mode 1, which otherwise blocks. Its message goes to stderr and
    // not to the log, hence the capture.
    EXPECT_EQ(fifoRead(p[0], &m, 1), -6);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("read data error", 0), 0u);
    EXPECT_EQ(m, nullptr);
    close(p[0]);
}

// ---- senders ----

TEST(FifoSendByName, NoFifoFailsAtTheOpenAndLogsThePath)
{
    LogCapture log;
    int32_t word = 1;
    EXPECT_EQ(fifoNameSend("/var/tmp/nosuchq", 1, 1, &word, 0), -1);
    EXPECT_TRUE(log.contains("open \"/var/tmp/nosuchq\" err:No such file or directory\n"));
    // Sending by name must not create the file; that is left to fifoCreate.
    EXPECT_FALSE(file_exists(test_path("/var/tmp/nosuchq")));
}

TEST_F(FifoQueue, FramesThatCannotBeSentWriteNothing)
{
    int32_t words[2] = {1, 2};
    EXPECT_EQ(fifoSend(fd, 1, -1, words, 0), -1);
    EXPECT_EQ(fifoSend(fd, 1, 2, nullptr, 0), -1);
    // The array has only two words, so the count has to be refused before any payload is read.
    EXPECT_EQ(fifoSend(fd, 1, KYRU_FRAME_MAX_WORDS + 1, words, 0), -1);
    EXPECT_EQ(queued(fd), 0);
}

TEST_F(FifoQueue, FullQueueRefusesWholeFramesAfterThreeTries)
{
    // 1000-byte frames until the FIFO takes no more.
    std::vector<int32_t> fill(248);
    int sent = 0;
    for (;; sent++) {
        // Numbers the frames, so the loop at the end can tell that each accepted frame is still
        // there and in order.
        fill[0] = sent;
        int rc = fifoSend(fd, 20, int(fill.size()), fill.data(), 0);
        if (rc == -2)
            break;
        ASSERT_EQ(rc, 0);
        // Keeps the loop from running on if the FIFO never reports that it is full.
        ASSERT_LT(sent, 10000);
    }
    ASSERT_GE(sent, 4);
    int before = queued(fd);
    for (size_t words : {size_t(248), size_t(1044)}) { // under PIPE_BUF, and over it with 88 bytes that fit the last page
        SCOPED_TRACE(words);
        LogCapture log;
        std::vector<int32_t> frame = pattern(1, words);
        int64_t start = kyru_real_ms();
        EXPECT_EQ(fifoNameSend(kQueue, 21, int(words), frame.data(), 0), -2);
        int64_t took = kyru_real_ms() - start;
        // The refusal comes only after pauses between the three tries, so it cannot be immediate.
        EXPECT_GE(took, 4);
        EXPECT_LT(took, 3000);
        EXPECT_EQ(log.count("fifoSend err: -1 Resource temporarily unavailable\n"), 3u);
        EXPECT_EQ(queued(fd), before) << "nothing of the refused frame is in the FIFO";
    }
    // Reads back exactly as many frames as were accepted; the -8 after them shows that the refused
    // ones left nothing behind.
    for (int i = 0; i < sent; i++) {
        FifoMsg *m = nullptr;
        ASSERT_EQ(fifoRead(fd, &m, 0), 0);
        EXPECT_EQ(m->id, 20);
        EXPECT_EQ(m->count, 248);
        EXPECT_EQ(m->data[0], i);
        evqMsgFree(m);
    }
    FifoMsg *m = nullptr;
    EXPECT_EQ(fifoRead(fd, &m, 0), -8);
}

// A pipe keeps its bytes in pages: 2052-byte frames take a page each, so the FIFO has no page left
// while half its bytes are free, and a larger frame may go out only in part. Such a frame is finished
// once the reader makes room; when the reader makes none, it is given up and never sent again.
struct HalfFullQueue : FifoQueue {
    // 511 words and the header make 2052 bytes, just over half of a 4096-byte page, so a second
    // frame does not fit into the same page.
    static constexpr int kFillWords = 511;  // 2052-byte frames
    static constexpr int kLargeWords = 1044; // 4184 bytes: 88 of them fit the last page
    int filled = 0;
    void SetUp() override
    {
        // The base fixture opens fd and has to run first. Its FIFO is still empty here, so the
        // fill frames are at the front.
        FifoQueue::SetUp();
        std::vector<int32_t> fill(kFillWords);
        // Stops at the first refusal, or at 64 frames if none comes. filled then holds the number
        // of frames accepted.
        for (; filled < 64; filled++) {
            fill[0] = filled;
            if (fifoSend(fd, 20, kFillWords, fill.data(), 0) != 0)
                break;
        }
        ASSERT_GE(filled, 4);
    }
    // Takes out the fill frames and checks their numbering. A frame sent later lies behind them,
    // so this has to run before that frame can be read.
    void expect_fill_frames()
    {
        for (int i = 0; i < filled; i++) {
            FifoMsg *m = nullptr;
            ASSERT_EQ(fifoRead(fd, &m, 0), 0);
            EXPECT_EQ(m->id, 20);
            ASSERT_EQ(m->count, kFillWords);
            EXPECT_EQ(m->data[0], i);
            evqMsgFree(m);
        }
    }
};

TEST_F(HalfFullQueue, FrameStartedInAFullPipeIsFinishedWhenTheReaderMakesRoom)
{
    std::thread reader([&] {
        // The pause lets the large frame meet the full pipe before any room is made.
        usleep(100 * 1000);
        expect_fill_frames();
    });
    std::vector<int32_t> large = pattern(8, kLargeWords);
    EXPECT_EQ(fifoNameSend(kQueue, 30, kLargeWords, large.data(), 0), 0);
    // Joined before the next read, because two threads reading the same FIFO could each take part
    // of a frame.
    reader.join();
    FifoMsg *m = nullptr;
    timeval limit = ms_timeval(5000);
    ASSERT_EQ(fifoTimedRead(fd, &m, 2, &limit), 0);
    EXPECT_EQ(m->id, 30);
    ASSERT_EQ(m->count, kLargeWords);
    EXPECT_EQ(memcmp(m->data, large.data(), large.size() * 4), 0);
    evqMsgFree(m);
    EXPECT_EQ(queued(fd), 0);
}

TEST_F(HalfFullQueue, ThreadsOfOneProcessNeverInterleaveTheirFrames)
{
    // The file lock is the process's, so it does not keep our own threads apart while one of them
    // waits to finish a frame that went out in part.
    constexpr int kSenders = 4;
    std::vector<std::thread> senders;
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    for (int t = 0; t < kSenders; t++)
        senders.emplace_back([&, t] {
            std::vector<int32_t> large = pattern(t, kLargeWords);
            int rc;
            // -2 means no byte of the frame went out, so it may be tried again. stop ends the
            // retries when the reading side has given up; without it the join below could wait
            // forever.
            while ((rc = fifoNameSend(kQueue, 40 + t, kLargeWords, large.data(), 0)) == -2 && !stop)
                usleep(1000);
            if (rc != 0)
                failures++;
        });
    usleep(100 * 1000);
    expect_fill_frames();
    for (int i = 0; i < kSenders; i++) {
        FifoMsg *m = nullptr;
        timeval limit = ms_timeval(5000);
        int rc = fifoTimedRead(fd, &m, 2, &limit);
        EXPECT_EQ(rc, 0);
        // Leaves the loop instead of returning, so that the sender threads are still stopped and
        // joined.
        if (rc != 0)
            break;
        // The id tells which thread sent the frame, and so which pattern it must hold: id 42
        // belongs to thread 2. Mixed frames would show as a wrong id, count or content.
        int t = m->id - 40;
        EXPECT_TRUE(t >= 0 && t < kSenders && m->count == kLargeWords) << m->id << " " << m->count;
        if (t >= 0 && t < kSenders && m->count == kLargeWords) {
            std::vector<int32_t> large = pattern(t, kLargeWords);
            EXPECT_EQ(memcmp(m->data, large.data(), large.size() * 4), 0);
        }
        evqMsgFree(m);
    }
    stop = true;
    for (std::thread &s : senders)
        s.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(queued(fd), 0);
}

TEST_F(HalfFullQueue, FrameCutByAStuckReaderIsNeverSentAgain)
{
    int before = queued(fd);
    LogCapture log;
    std::vector<int32_t> large = pattern(8, kLargeWords);
    int64_t start = kyru_real_ms();
    int rc = fifoNameSend(kQueue, 30, kLargeWords, large.data(), 0);
    int64_t took = kyru_real_ms() - start;
    int after = queued(fd);
    // The pipe may take part of the frame or none of it, and each outcome has its own rules. The
    // change in queued bytes decides which ones apply.
    if (after == before) {
        // The pipe took nothing: a plain refusal, tried three times.
        EXPECT_EQ(rc, -2);
        EXPECT_EQ(log.count("fifoSend err:"), 3u);
    } else {
        // Part went out and the reader never made room: one attempt, reported as a failure that
        // the senders do not repeat, after the bounded wait.
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(log.count("fifoSend err:"), 1u);
        // Fewer bytes than the whole 4184-byte frame were added, so the frame really was cut.
        EXPECT_LT(after - before, 8 + 4 * kLargeWords);
        EXPECT_GE(took, 1500);
        EXPECT_LT(took, 10000);
    }
    expect_fill_frames();
}

TEST_F(FifoQueue, ManyWritersFramesOverPipeBufArriveWholeAndInOrder)
{
    // Processes keep apart through the file lock, threads of one process through the module's own.
    constexpr int kProcesses = 3, kThreads = 2, kFrames = 40;
    // Larger than PIPE_BUF, 4096 bytes on Linux, so the kernel does not promise to keep such a
    // write in one piece. Only the locks do.
    constexpr size_t kWords = 1498; // 6000-byte frames
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; p++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Shared by both threads of this child, and turned into its exit status for the parent
            // to check.
            std::atomic<bool> ok{true};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; t++)
                threads.emplace_back([&, writer = p * kThreads + t] {
                    for (int seq = 0; seq < kFrames; seq++) {
                        std::vector<int32_t> words = pattern(writer * 1000 + seq, kWords);
                        // The sequence number replaces the first pattern word, which is why the
                        // reader compares contents from word 1 on.
                        words[0] = seq;
                        int rc;
                        while ((rc = fifoNameSend(kQueue, writer, int(kWords), words.data(), 0)) == -2)
                            usleep(500);
                        if (rc != 0)
                            ok = false;
                    }
                });
            for (std::thread &t : threads)
                t.join();
            // Leaves without returning into the test runner, whose remaining tests and exit
            // handlers belong to the parent.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    std::map<int, int> nextSeq;
    // 3 processes with 2 threads and 40 frames each make 240 frames.
    for (int i = 0; i < kProcesses * kThreads * kFrames; i++) {
        FifoMsg *m = nullptr;
        timeval limit = ms_timeval(10000);
        ASSERT_EQ(fifoTimedRead(fd, &m, 2, &limit), 0) << "frame " << i;
        ASSERT_GE(m->id, 0);
        ASSERT_LT(m->id, kProcesses * kThreads);
        ASSERT_EQ(m->count, int32_t(kWords));
        int seq = m->data[0];
        // A writer not seen before starts at 0 in the map. Frames of different writers may mix
        // freely, but those of one writer must come in the order sent.
        EXPECT_EQ(seq, nextSeq[m->id]++) << "writer " << m->id;
        std::vector<int32_t> expected = pattern(m->id * 1000 + seq, kWords);
        EXPECT_EQ(memcmp(m->data + 1, expected.data() + 1, (kWords - 1) * 4), 0) << "writer " << m->id;
        evqMsgFree(m);
        if (i % 8 == 7)
            usleep(3000); // a slow reader: the FIFO fills and frames meet a pipe without room
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(queued(fd), 0);
}

// ---- creating and removing ----

TEST(FifoCreate, LeavesTheUmaskAloneAndOpensTheFifoToAll)
{
    std::string real = test_path(kQueue);
    write_file(real, "stale"); // a leftover of any kind is replaced
    // Under this mask a plain mkfifo with 0666 would give 0644. The test wants 0666 and, at the
    // same time, an unchanged mask.
    mode_t old = umask(022);
    int fd = fifoCreate(kQueue);
    // Restores the old mask and, in the same call, returns the one that fifoCreate left.
    mode_t after = umask(old);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(after, mode_t(022));
    struct stat st;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, mode_t(0666));
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    // Opened for both directions, a FIFO does not need a peer at the other end.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
    EXPECT_EQ(fifoClose(fd), 0);
    EXPECT_EQ(fifoDelete(kQueue), 0);
    EXPECT_FALSE(file_exists(real));
    // The file is already gone, so a second removal reports failure.
    EXPECT_EQ(fifoDelete(kQueue), -1);
}

TEST(FifoCreate, BadNamesAndPlacesFailWithTheirMessages)
{
    const std::pair<const char *, const char *> cases[] = {
        {nullptr, "name error"}, {"", "name error"}, {"/var/tmp/no/such/dir/q", "mkfifo error"}};
    for (const auto &[path, message] : cases) {
        SCOPED_TRACE(path ? path : "(null)");
        testing::internal::CaptureStderr();
        EXPECT_EQ(fifoCreate(path), -1);
        // Position 0 makes this a prefix check, so whatever follows the message is not compared.
        // The path in a missing directory passes the name check and fails only at mkfifo.
        EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(message, 0), 0u);
    }
}

// ---- the shared reader on a stream socket ----

namespace {
// Kept at namespace scope because the notice callbacks capture nothing and could not reach local
// counters.
int waitFailures, readFailures, badCounts;
const KyruFrameNotices countingNotices = {[](int) { waitFailures++; }, [](ssize_t) { readFailures++; },
                                          [](int32_t) { badCounts++; }};
} // namespace

TEST(FrameReader, ReadsFramesFromABlockingStreamSocket)
{
    int s[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
    waitFailures = readFailures = badCounts = 0;

    // The text has 13 characters and three zeros, 16 bytes for the 4 words in the header. The
    // explicit length keeps those zeros.
    std::string frame = header_bytes(64, 4) + std::string("EVMGR_REG_ACK\0\0\0", 16);
    std::thread writer([&] {
        // A stream socket keeps no message borders. Sending single bytes makes the reader collect
        // both header and payload from many short reads.
        for (char c : frame) {
            send(s[1], &c, 1, MSG_NOSIGNAL);
            usleep(200);
        }
    });
    FifoMsg *m = nullptr;
    ASSERT_EQ(kyru_frame_read(s[0], &m, 1, nullptr, &countingNotices), 0);
    writer.join();
    EXPECT_EQ(m->id, 64);
    EXPECT_EQ(m->count, 4);
    EXPECT_STREQ(reinterpret_cast<char *>(m->data), "EVMGR_REG_ACK");
    evqMsgFree(m);

    timeval limit = ms_timeval(100);
    int64_t start = kyru_real_ms();
    EXPECT_EQ(kyru_frame_read(s[0], &m, 2, &limit, &countingNotices), KYRU_FRAME_NO_DATA);
    EXPECT_GE(kyru_real_ms() - start, 90);

    std::string bad = header_bytes(1, -3);
    ASSERT_EQ(kyru_write_all(s[1], bad.data(), bad.size()), 0);
    // A negative count has no payload to skip, so the refusal does not wait for more bytes even
    // though this mode blocks.
    EXPECT_EQ(kyru_frame_read(s[0], &m, 1, nullptr, &countingNotices), KYRU_FRAME_BAD_COUNT);
    EXPECT_EQ(badCounts, 1);

    close(s[1]); // the peer goes away
    EXPECT_EQ(kyru_frame_read(s[0], &m, 1, nullptr, &countingNotices), KYRU_FRAME_NO_DATA);
    // The closed peer gives the same result as the timeout above, but only the closed peer calls
    // the read notice. The count of 1 shows that the timeout did not.
    EXPECT_EQ(readFailures, 1);
    EXPECT_EQ(waitFailures, 0);
    // The message was freed earlier, so the failed reads must have reset the pointer and not left
    // the old address in it.
    EXPECT_EQ(m, nullptr);
    close(s[0]);
}
