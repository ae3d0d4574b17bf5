// Messages to the GUI queue: frame shapes, status prompts byte by byte, dynamic cards, card files
// (exclusive names, links, every name taken), the text card, markup escaping, the status message
// history (also from two processes at once) and the volume steps.
#include "kyru/guimsg.h"
#include "lib/ipc/gui_msg_private.h"
#include "platform/path.h"
#include "tests/lib/text/gui_queue_reader.h"
#include "tests/lib/text/text_fixture.h"

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Frame = QueueReader::Frame;

// Adds a reader on the GUI queue to the dictionary set-up. Tests declared with plain TEST get
// neither, and SendersFailWithoutTheQueue relies on that.
struct GuiQueueFixture : DictionaryFixture {
    std::unique_ptr<QueueReader> queue;
    void SetUp() override
    {
        // This override replaces the base SetUp, so it has to call it; the phrase prompts below
        // need the dictionary.
        DictionaryFixture::SetUp();
        queue = std::make_unique<QueueReader>(KYRU_GUI_QUEUE);
    }
    // A failed read is recorded but does not stop the test, because ASSERT macros cannot be used
    // in a function that returns a value.
    Frame next()
    {
        Frame f;
        EXPECT_TRUE(queue->read(f));
        return f;
    }
};

TEST_F(GuiQueueFixture, TextFramesCountWholeWords)
{
    // The count is the text length in four-byte words, rounded up, without the terminator: "abcd"
    // gives 1 and "abcde" gives (5 + 3) / 4 = 2.
    struct Case {
        const char *text;
        int count;
    } cases[] = {{nullptr, 0}, {"", 0}, {"abc", 1}, {"abcd", 1}, {"abcde", 2}};
    for (const Case &c : cases) {
        // An exactly-sized copy: a sender that reads whole words past the text trips the sanitizer.
        std::unique_ptr<char[]> text;
        if (c.text) {
            text.reset(new char[strlen(c.text) + 1]);
            strcpy(text.get(), c.text);
        }
        ASSERT_EQ(SendMsgToGuiNamedQ(KYRU_GUI_QUEUE, 0x10000 + 60, text.get()), 0);
        Frame f = next();
        EXPECT_EQ(f.id, 60) << "the low 16 bits of the code";
        EXPECT_EQ(f.count, c.count) << (c.text ? c.text : "null");
        EXPECT_EQ(f.text(), c.text ? c.text : "");
    }
}

// No QueueReader is made here, so there is no queue to send to. The status prompt sender is held
// only to a negative result, the other two to -1.
TEST(GuiQueue, SendersFailWithoutTheQueue)
{
    EXPECT_EQ(SendMsgToGuiNamedQ(KYRU_GUI_QUEUE, 60, "x"), -1);
    EXPECT_LT(SendStatusPromptMsgToGui(5, 1, 1, 3, 0, "x"), 0);
    EXPECT_EQ(doIdle(), -1);
}

// Builds the expected 112-byte record: kind, flag and a two-byte time-out, then id at 4, mask at 8
// and up to 96 bytes of text at 12. The last four bytes stay zero, since 12 + 96 = 108.
std::string promptBytes(int kind, int flag, int timeOut, int32_t id, uint32_t mask, const std::string &text)
{
    std::string b(112, '\0');
    b[0] = char(kind);
    b[1] = char(flag);
    b[2] = char(timeOut & 0xFF);
    b[3] = char(timeOut >> 8);
    // Both numbers go out lowest byte first, whatever the host's order: id 0x60001 becomes 01 00
    // 06 00.
    for (int i = 0; i < 4; i++) {
        b[4 + i] = char(uint32_t(id) >> (8 * i));
        b[8 + i] = char(mask >> (8 * i));
    }
    // The replaced range and the new text have the same length, at most 96, so the string keeps
    // its 112 bytes.
    b.replace(12, std::min<size_t>(text.size(), 96), text.substr(0, 96));
    return b;
}

// The time-out is held to one byte's range: 300 is sent as 255 and -1 as 0. An exact value of
// 0x100 gives the same mask as 0, so being nonzero is not enough for the full mask. A text of 120
// characters fills all 96 bytes and leaves no terminator in the field.
TEST_F(GuiQueueFixture, StatusPromptRecordsByteByByte)
{
    struct Case {
        int kind, exact, timeOut, flag;
        std::string text;
        std::string expected;
    } cases[] = {
        {5, 1, 300, 9, "Hello", promptBytes(5, 9, 255, 0x60001, 0xFFFFFFFF, "Hello")},
        {1, 0x100, 0, 0, "Family", promptBytes(1, 0, 0, 0x60001, 0xFFFF0000, "Family")},
        {4, 0, -1, 0, "Stays", promptBytes(4, 0, 0, 0x60001, 0xFFFF0000, "Stays")},
        {7, 1, 12, 0, std::string(120, 'L'), promptBytes(7, 0, 12, 0x60001, 0xFFFFFFFF, std::string(96, 'L'))},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(SendStatusPromptMsgToGui(c.kind, 0x60001, c.exact, c.timeOut, c.flag, c.text.c_str()), 0);
        Frame f = next();
        EXPECT_EQ(f.id, 63);
        // 28 words of four bytes are the 112 bytes of the record.
        ASSERT_EQ(f.count, 28);
        EXPECT_EQ(f.bytes.substr(0, 112), c.expected) << c.text;
    }
    // A null text still sends a prompt, with the text field all zero.
    ASSERT_EQ(SendStatusPromptMsgToGui(5, 2, 1, 3, 0, nullptr), 0);
    EXPECT_EQ(next().bytes.substr(0, 112), promptBytes(5, 0, 3, 2, 0xFFFFFFFF, ""));
}

TEST_F(GuiQueueFixture, PhrasePromptsAndTheirTimeOuts)
{
    // For phrase prompts a time-out of 0 becomes 3, whereas SendStatusPromptMsgToGui sends 0
    // unchanged. Negative values become 0 and large ones stop at 255.
    struct Case {
        int timeOut, sent;
    } cases[] = {{0, 3}, {-1, 0}, {20, 20}, {999, 255}};
    for (const Case &c : cases) {
        ASSERT_EQ(SendStatusPromptIdToGui(5, 0x60000, 1, c.timeOut, 9, 103), 0);
        EXPECT_EQ(next().bytes.substr(0, 112), promptBytes(5, 9, c.sent, 0x60000, 0xFFFFFFFF, "Hold"));
        // Phrase 7999 is a format: its "%d%%" takes the 42 and gives "42%".
        ASSERT_EQ(SendStatusPromptIdToGui2(5, 0x60000, 1, c.timeOut, 9, 7999, 42), 0);
        EXPECT_EQ(next().bytes.substr(0, 112),
                  promptBytes(5, 9, c.sent, 0x60000, 0xFFFFFFFF, "Downloading firmware...42%"));
    }
    EXPECT_EQ(SendStatusPromptIdToGui(5, 1, 1, 3, 0, 1), -1) << "no phrase, nothing sent";
    EXPECT_EQ(SendStatusPromptIdToGui2(5, 1, 1, 3, 0, 1, 7), -1);
    EXPECT_TRUE(queue->empty());
}

TEST_F(GuiQueueFixture, FormattedPromptsAreBoundedAndUseSafeFormats)
{
    // The fixed part "Awaiting 7 resp from " has 21 characters, so 73 of the 200 letters fit
    // before the cut at 94.
    std::string longName(200, 'n');
    ASSERT_EQ(SendStatusPromptIdToGui2(5, 1, 1, 3, 0, 6120, 7, longName.c_str()), 0);
    std::string text = next().bytes.substr(12, 96);
    // Going through c_str() ends the text at its first zero byte, so the comparison also shows
    // that a formatted text is terminated inside the 96-byte field, unlike a long plain one.
    EXPECT_EQ(std::string(text.c_str()), ("Awaiting 7 resp from " + longName).substr(0, 94));

    // With "%s" the number 42 would be read as a pointer. The conversions differ from the English
    // phrase, so the English text is used instead.
    setTranslation(7999, "Laden...%s");
    ASSERT_EQ(SendStatusPromptIdToGui2(5, 1, 1, 3, 0, 7999, 42), 0);
    EXPECT_EQ(std::string(next().bytes.substr(12, 96).c_str()), "Downloading firmware...42%");
    // This translation takes the same single int as the English, so it is used.
    setTranslation(7999, "Laden...%d%%");
    ASSERT_EQ(SendStatusPromptIdToGui2(5, 1, 1, 3, 0, 7999, 42), 0);
    EXPECT_EQ(std::string(next().bytes.substr(12, 96).c_str()), "Laden...42%");
}

TEST_F(GuiQueueFixture, DynamicCardsGoToTheirSlot)
{
    // The card text travels through a slot in the shared block, and the frame carries only the
    // code, with a count of 0. Later cards reuse the slot of 54 after longer ones, so each must
    // write its own terminator or the old text would show behind it.
    struct Case {
        size_t length;
        int code;
        int slot, slotSize, sent;
    } cases[] = {
        {20000, 53, KYRU_GGUI_CARD_53, KYRU_GGUI_CARD_53_SIZE, 53},
        {20000, 54, KYRU_GGUI_CARD_54, KYRU_GGUI_CARD_54_SIZE, 54},
        {100, 54, KYRU_GGUI_CARD_54, KYRU_GGUI_CARD_54_SIZE, 54},
        {10, 60, KYRU_GGUI_CARD_54, KYRU_GGUI_CARD_54_SIZE, 60}, // the slot of 54, the code as given
    };
    for (const Case &c : cases) {
        std::string card(c.length, 'c');
        ASSERT_EQ(postDynamicCard(card.c_str(), c.code), 0);
        Frame f = next();
        EXPECT_EQ(f.id, c.sent);
        EXPECT_EQ(f.count, 0);
        GuiBlock b;
        const char *slot = reinterpret_cast<const char *>(b.bytes() + c.slot);
        // One byte of the slot is kept for the terminator. strnlen stops at the slot's end, so a
        // missing terminator gives slotSize and fails the check rather than reading on.
        EXPECT_EQ(strnlen(slot, size_t(c.slotSize)), std::min(c.length, size_t(c.slotSize - 1))) << c.code;
    }
    EXPECT_EQ(postDynamicCard("<read-only literal/>", 53), 0) << "the caller's text is never cut in place";
}

TEST(GuiQueue, DynamicCardWithoutTheBlockSendsNothing)
{
    // The queue exists but the block does not, so the failure comes from the block alone, and the
    // empty queue shows that no frame announces a card that was not stored.
    QueueReader queue(KYRU_GUI_QUEUE);
    LogCapture log;
    EXPECT_EQ(postDynamicCard("<x/>", 53), -1);
    EXPECT_TRUE(log.contains("# postDynamic error!"));
    EXPECT_TRUE(queue.empty());
}

TEST_F(GuiQueueFixture, CardFilesAreCreatedExclusively)
{
    ASSERT_EQ(GUI_doExtPostCard("<a/>"), 0);
    Frame f = next();
    EXPECT_EQ(f.id, 66);
    // The frame carries the path without the test's mapping; test_path gives the place where the
    // test finds the file.
    EXPECT_EQ(f.text(), "/var/tmp/xmlfile.0000");
    EXPECT_EQ(read_file(test_path("/var/tmp/xmlfile.0000")), "<a/>");
    struct stat st;
    ASSERT_EQ(stat(test_path("/var/tmp/xmlfile.0000").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Another writer's file and a planted link take their numbers; neither is written through.
    write_file(test_path("/var/tmp/xmlfile.0001"), "theirs");
    write_file(test_path("/var/tmp/victim"), "keep");
    ASSERT_EQ(symlink(test_path("/var/tmp/victim").c_str(), test_path("/var/tmp/xmlfile.0002").c_str()), 0);
    // 0000 is still there from the first card, 0001 is a file and 0002 is a link, so the first
    // free number is 3. An exclusive create also fails on a symbolic link, wherever it points.
    ASSERT_EQ(GUI_doExtPostCard("<b/>"), 0);
    EXPECT_EQ(next().text(), "/var/tmp/xmlfile.0003");
    EXPECT_EQ(read_file(test_path("/var/tmp/xmlfile.0001")), "theirs");
    EXPECT_EQ(read_file(test_path("/var/tmp/victim")), "keep");
    EXPECT_EQ(read_file(test_path("/var/tmp/xmlfile.0003")), "<b/>");
}

TEST_F(GuiQueueFixture, NoCardFileWhenEveryNameIsTaken)
{
    // Four digits give 10000 names, 0000 to 9999. Each descriptor is closed at once so that the
    // loop does not run out of them.
    for (int i = 0; i < 10000; i++) {
        char name[64];
        snprintf(name, sizeof name, "/var/tmp/xmlfile.%04d", i);
        close(open(test_path(name).c_str(), O_CREAT | O_WRONLY, 0600));
    }
    EXPECT_EQ(GUI_doExtPostCard("<a/>"), -1);
    // The text card goes to the same numbered files, so it fails in the same way.
    EXPECT_EQ(GUI_DisplayMessage("t", "x"), -1);
    EXPECT_TRUE(queue->empty());
}

// There is no queue in this test, so the send fails after the file has been written. The file must
// go again, since no reader would ever be told its name.
TEST(GuiQueue, CardFileIsRemovedWhenTheSendFails)
{
    EXPECT_NE(GUI_doExtPostCard("<a/>"), 0);
    EXPECT_FALSE(file_exists(test_path("/var/tmp/xmlfile.0000")));
}

TEST_F(GuiQueueFixture, TextCardIsEscapedAndConverted)
{
    // Byte 0xe9 is an accented e in Latin-1 and becomes the two UTF-8 bytes c3 a9. Title and text
    // are both escaped.
    ASSERT_EQ(GUI_DisplayMessage("A<B&C", "x>y \xe9"), 0);
    std::string card = read_file(test_path(next().text().c_str()));
    EXPECT_EQ(card, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VarnuIPPhoneText><Title>A&lt;B&amp;C</Title>"
                    "<Prompt></Prompt><Icon>Info</Icon><Text> \n\n  x&gt;y \xc3\xa9</Text><SoftKeyItem><Name>"
                    "</Name></SoftKeyItem><SoftKeyItem><Name>__Exit;</Name><URL>Softkey:Back</URL></SoftKeyItem>"
                    "</VarnuIPPhoneText>");

    // Cut at an entity boundary: 51 "&amp;" fill 255 bytes of the title, 204 fill 1020 of the text.
    ASSERT_EQ(GUI_DisplayMessage(std::string(300, '&').c_str(), std::string(300, '<').c_str()), 0);
    // The path is taken from the frame because the number depends on the card files already there.
    card = read_file(test_path(next().text().c_str()));
    // 7 is the length of "<Title>"; the 11 used for the body covers "<Text>" and the five blanks
    // and line breaks after it.
    std::string title = card.substr(card.find("<Title>") + 7);
    title = title.substr(0, title.find("</Title>"));
    std::string body = card.substr(card.find("<Text> \n\n  ") + 11);
    body = body.substr(0, body.find("</Text>"));
    std::string amps, lts;
    for (int i = 0; i < 51; i++)
        amps += "&amp;";
    // "&lt;" has four bytes, so 255 of them make the 1020 bytes of the body.
    for (int i = 0; i < 255; i++)
        lts += "&lt;";
    EXPECT_EQ(title, amps);
    EXPECT_EQ(body, lts);
}

TEST_F(GuiQueueFixture, IdleAndInitCards)
{
    ASSERT_EQ(doIdle(), 0);
    Frame f = next();
    EXPECT_EQ(f.id, 52);
    EXPECT_EQ(f.text(), "card=idle");
    ASSERT_EQ(doInitCard(), 0);
    EXPECT_EQ(next().text(), "card=init&amp;hlogin=1");
}

TEST(MarkupEscape, OneEscapingForTextAndAttributeValues)
{
    // The attribute flag adds only the double quote to the escaped characters; the apostrophe is
    // left alone in both modes.
    struct Case {
        const char *text;
        int attribute;
        // The capacity includes the terminator. "ab" and "&quot;" take 2 + 6 = 8 bytes, so 8 is
        // one too few and 9 fits. Output stops at the first entity that does not fit: "ab&cd" with
        // 6 gives "ab", without the "cd" behind it.
        size_t cap;
        const char *escaped;
    } cases[] = {
        {"a<b>&c\"'", 0, 64, "a&lt;b&gt;&amp;c\"'"},
        {"a<b>&c\"'", 1, 64, "a&lt;b&gt;&amp;c&quot;'"},
        {"x=\"1\" y", 1, 64, "x=&quot;1&quot; y"},
        {"", 1, 64, ""},
        {nullptr, 0, 64, ""},
        /* Cut before an entity that does not fit whole, never inside one. */
        {"ab&cd", 0, 6, "ab"},
        {"ab\"", 1, 8, "ab"},
        {"ab\"", 1, 9, "ab&quot;"},
    };
    for (const Case &c : cases) {
        char out[64];
        // The fill leaves no zero byte in the buffer, so an empty result shows that the terminator
        // was really written.
        memset(out, 'Z', sizeof out);
        size_t n = GUI_escapeXml(c.text, c.attribute, out, c.cap);
        EXPECT_STREQ(out, c.escaped) << (c.text ? c.text : "(null)") << " attribute " << c.attribute;
        EXPECT_EQ(n, strlen(c.escaped));
    }
    // One byte has room for the terminator only, so the result is empty with length 0.
    char one[1];
    EXPECT_EQ(GUI_escapeXml("&", 1, one, sizeof one), 0u);
    EXPECT_STREQ(one, "");
}

TEST(MarkupEscape, EntitiesAndReferences)
{
    char out[64];
    // No capacity is passed, so the caller must leave room for growth: these 8 characters become
    // 18. Quotes stay as they are, as with attribute 0.
    EXPECT_STREQ(GUI_EscapeSpecialChar("a<b>&c\"'", out), "a&lt;b&gt;&amp;c\"'");
    EXPECT_STREQ(GUI_EscapeSpecialChar("", out), "");

    struct Case {
        const char *text;
        int invalid;
    } cases[] = {
        {"&amp;", 0},       {"&quot;x", 0},  {"&gt;", 0},     {"&lt;", 0},    {"&nbsp;", 0},
        {"&apos;", 0},      {"&#233;", 0},   {"&#x41;", 0},   {"&#;", 0},     {"&#12&3;", 1},
        {"&#123", 1},       {"&copy;", 1},   {"&amp", 1},     {"&", 1},       {"&LT;", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsInvalidEscapeSeq(c.text), c.invalid) << c.text;
    EXPECT_EQ(IsInvalidEscapeSeq(nullptr), 1);
}

// Cuts the history file into fixed-size records and returns their messages in file order, newest
// first. Each record is a decimal number, a space and the message, padded with zero bytes; the
// number is checked for digits and dropped.
std::vector<std::string> historyRecords()
{
    std::string file = read_file(test_path(KYRU_STATUS_HISTORY));
    EXPECT_EQ(file.size() % KYRU_STATUS_RECORD_SIZE, 0u);
    std::vector<std::string> out;
    for (size_t at = 0; at + KYRU_STATUS_RECORD_SIZE <= file.size(); at += KYRU_STATUS_RECORD_SIZE) {
        std::string rec = file.substr(at, KYRU_STATUS_RECORD_SIZE);
        std::string text = rec.c_str();
        EXPECT_EQ(rec.find_first_not_of('\0', text.size()), std::string::npos) << "NUL padding";
        size_t space = text.find(' ');
        EXPECT_NE(space, std::string::npos);
        // The first character that is not a digit must be the space found above, so nothing else
        // stands before it.
        EXPECT_EQ(text.find_first_not_of("0123456789"), space) << text;
        // If there is no space, npos + 1 wraps to 0 and the whole text is kept, so a bad record
        // shows up as a failed check and not as an exception.
        out.push_back(text.substr(space + 1));
    }
    return out;
}

TEST_F(DictionaryFixture, StatusHistoryKeepsThirtyNewestFirst)
{
    // One more message than the history holds, so message 1 must drop out and message 2 becomes
    // the last.
    for (int i = 1; i <= 31; i++)
        ASSERT_EQ(GUI_AddStatusMessage(0, ("message " + std::to_string(i)).c_str()), 0);
    std::vector<std::string> records = historyRecords();
    ASSERT_EQ(records.size(), 30u);
    EXPECT_EQ(records.front(), "message 31");
    EXPECT_EQ(records.back(), "message 2") << "the oldest was pushed out";

    ASSERT_EQ(GUI_AddStatusMessage(0, std::string(60, 'w').c_str()), 0);
    EXPECT_EQ(historyRecords().front(), std::string(54, 'w'));
    // A nonzero index selects the phrase, here "Hold", and the text beside it is not used.
    ASSERT_EQ(GUI_AddStatusMessage(103, "ignored"), 0);
    EXPECT_EQ(historyRecords().front(), "Hold");
    // With neither index nor text there is nothing to add; the call still reports success and the
    // newest record stays.
    EXPECT_EQ(GUI_AddStatusMessage(0, nullptr), 0);
    EXPECT_EQ(historyRecords().front(), "Hold");
}

TEST(StatusHistory, ALinkInItsPlaceIsNotFollowed)
{
    write_file(test_path("/var/tmp/victim"), "keep");
    // Card files can move on to another number, but the history has one fixed name, so a link
    // there makes the call fail.
    ASSERT_EQ(symlink(test_path("/var/tmp/victim").c_str(), test_path(KYRU_STATUS_HISTORY).c_str()), 0);
    EXPECT_LT(GUI_AddStatusMessage(0, "x"), 0);
    EXPECT_EQ(read_file(test_path("/var/tmp/victim")), "keep");
}

// 80 messages are added and 30 remain. The two processes may interleave in any way, so only the
// order within each one is checked, together with whole records and the full count.
TEST(StatusHistory, TwoProcessesAddingAtOnce)
{
    pid_t children[2];
    for (int p = 0; p < 2; p++) {
        children[p] = fork();
        if (children[p] == 0) {
            for (int i = 0; i < 40; i++)
                GUI_AddStatusMessage(0, ("p" + std::to_string(p) + " " + std::to_string(i)).c_str());
            // _exit keeps the child from running the test framework's remaining code and exit
            // handlers, and from flushing output buffers copied from the parent.
            _exit(0);
        }
    }
    // Both children must have ended before the file is read. A status of 0 also rules out a child
    // killed by a signal.
    for (pid_t c : children) {
        int status = 0;
        ASSERT_EQ(waitpid(c, &status, 0), c);
        EXPECT_EQ(status, 0);
    }
    std::vector<std::string> records = historyRecords();
    ASSERT_EQ(records.size(), 30u);
    // 1000 is above the highest message number, 39, so the first message seen from each process
    // passes.
    int last[2] = {1000, 1000};
    for (const std::string &r : records) {
        // The shortest message, such as "p0 5", has four characters; this makes the indexing and
        // substr(3) below valid.
        ASSERT_EQ(r.size() >= 4 && r[0] == 'p', true) << r;
        int p = r[1] - '0';
        int i = std::stoi(r.substr(3));
        ASSERT_TRUE(p == 0 || p == 1) << r;
        // The strict comparison also catches a message stored twice.
        EXPECT_LT(i, last[p]) << "each process's messages newest first";
        last[p] = i;
    }
    // One process may finish last and push out all the other's messages, so only one of them has
    // to appear.
    EXPECT_TRUE(last[0] < 1000 || last[1] < 1000);
}

// The step is the percentage of the path's maximum, rounded down: path 6 has 10 steps, so 55
// percent gives 5; the others have 6, so 40 percent gives 2. Percentages outside 0 to 100 are
// brought to the nearest end.
TEST(Volume, StepsPerAudioPath)
{
    struct Case {
        int path, percent, type, step;
    } cases[] = {
        {0, 50, 11, 3}, {1, 100, 12, 6}, {6, 55, 17, 5}, {6, 100, 17, 10}, {2, 100, 15, 6},
        {7, 40, 15, 2}, {0, 150, 11, 6}, {0, -20, 11, 0},
    };
    for (const Case &c : cases) {
        kyru_guimsg::VolumeRequest v = kyru_guimsg::volumeFor(c.path, c.percent);
        EXPECT_EQ(v.type, c.type) << c.path << " " << c.percent;
        EXPECT_EQ(v.step, c.step) << c.path << " " << c.percent;
    }
    LogCapture log;
    EXPECT_EQ(GUI_AdjustVolume(50), -1) << "the audio requests are not built yet";
}

} // namespace
