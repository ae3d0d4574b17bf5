// The call-control stand-in as the gui program meets it: the requests it decodes, the states and
// card requests of scripted calls, and the call logs the calls end in; in-process and as a program.
#include "calls_fixture.h"
#include "sim/callctl/callctl_sim.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Plays the gui program's part against the call-control simulator: key events go out through
// SK_handleEvent, and the answers are checked in the shared call state, in the frames on
// /var/tmp/XMLMSG and in the call logs. Key events take effect later, so the tests poll with
// stateBecomes or read frames with nextCard, which also fills prompts and statusRefreshes as it
// reads. Those two therefore hold only what has been read so far. The last test uses no fixture
// and runs the simulator as a child process.
struct CallctlSimTest : CallsTest {
    FifoReader *gui = nullptr;
    void SetUp() override
    {
        CallsTest::SetUp();
        // The reader is there before the simulator starts, so early frames are not missed, and
        // TearDown stops the simulator before deleting it.
        gui = new FifoReader("/var/tmp/XMLMSG");
        ASSERT_EQ(callctl_sim_start(), 0);
    }
    void TearDown() override
    {
        callctl_sim_stop();
        delete gui;
        CallsTest::TearDown();
    }
    std::vector<std::string> prompts; /* call control's prompt-line texts, in order */
    int statusRefreshes = 0;          /* status-bar refreshes asked for */
    /* The next card request the gui program got; prompts on the way are collected. */
    std::string nextCard(int waitMs = 2000)
    {
        for (;;) {
            std::vector<int32_t> frame = gui->next(waitMs);
            // A prompt frame has two leading words and a 28-word body of 112 bytes. The text
            // starts at byte 12 and strnlen stops at 96, so the read ends at byte 108 at the
            // latest, even without a terminating null.
            if (frame.size() == 2 + 28 && frame[0] == 63) {
                const char *text = reinterpret_cast<const char *>(&frame[2]) + 12;
                prompts.emplace_back(text, strnlen(text, 96));
                continue;
            }
            if (frame.size() == 2 && frame[0] == 65) {
                statusRefreshes++;
                continue;
            }
            if (frame.size() < 2 || frame[0] != 52)
                return "<none>";
            return std::string(reinterpret_cast<const char *>(&frame[2]));
        }
    }
    static bool stateBecomes(int state)
    {
        for (int i = 0; i < 500; i++) {
            if (getCurrentCallState() == state)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    static std::vector<std::string> numbers(int list)
    {
        struct Collect {
            static int visit(void *c, int, const CidEntry *e, int)
            {
                static_cast<std::vector<std::string> *>(c)->push_back(e->number);
                return 1;
            }
        };
        std::vector<std::string> out;
        SIG3GUI_iterateCidList(Collect::visit, &out, list, 0);
        return out;
    }
};

TEST_F(CallctlSimTest, RequestFramesAreDecoded)
{
    SK_handleEvent("KVSK_Redial03", nullptr);
    SK_handleEvent("DIAL_EDITDIAL", "5551234");
    PostTspecResponse(1, 2);
    // Has to hold before r[0] to r[2] are read; ASSERT leaves the test where a shorter list would
    // be indexed past its end.
    ASSERT_TRUE(callctl_sim_wait_requests(3, 5000));
    std::vector<CallctlRequest> r = callctl_sim_requests();
    EXPECT_EQ(r[0].kind, 9);
    EXPECT_EQ(r[0].code, 53);
    EXPECT_EQ(r[0].argument, 3);
    EXPECT_TRUE(r[0].wellFormed);
    EXPECT_EQ(r[1].code, 41);
    EXPECT_EQ(r[1].text, "5551234");
    EXPECT_EQ(r[2].kind, 21);
    EXPECT_EQ(r[2].words, (std::vector<int32_t>{21, 1, 2, 0, 0, 0}));
    EXPECT_TRUE(r[2].wellFormed);
}

TEST_F(CallctlSimTest, IncomingCallAnsweredAndEndedFromTheHandset)
{
    ASSERT_EQ(callctl_sim_register("1000", "Alice"), 0);
    // Cards come in the order they were sent and a read uses one up, so a step that skipped its
    // card would shift the comparisons after it.
    EXPECT_EQ(nextCard(), "card=idle");
    EXPECT_EQ(SIG3_getRegisterOk(), 1);
    char number[25] = {}, label[41] = {};
    getPrimaryLineNumber(number, label);
    EXPECT_STREQ(number, "1000");
    EXPECT_STREQ(label, "Alice");
    EXPECT_EQ(SIG3GUI_getPrimaryQVX(nullptr, nullptr, nullptr), 1);

    ASSERT_EQ(callctl_sim_incoming("2000", "Bob"), 0);
    // Checked without waiting, because callctl_sim_incoming has set the state when it returns; the
    // key events below need stateBecomes.
    EXPECT_EQ(getCurrentCallState(), KYRU_CALL_RINGING);
    EXPECT_EQ(nextCard(), "card=newonkeys");

    SK_handleEvent("KEY_OFFHOOK", nullptr);
    ASSERT_TRUE(stateBecomes(KYRU_CALL_CONNECTED));
    EXPECT_EQ(nextCard(), "card=holdkeys&amp;hresume=1") << "connected: Hold, not Resume";
    EXPECT_EQ(numbers(KYRU_CID_RECEIVED), (std::vector<std::string>{"2000"}));

    SK_handleEvent("KVSK_Hold00", nullptr);
    ASSERT_TRUE(stateBecomes(KYRU_CALL_HELD));
    EXPECT_EQ(nextCard(), "card=holdkeys&amp;hhold=1") << "held: Resume, not Hold";
    SK_handleEvent("KVSK_Resume00", nullptr);
    ASSERT_TRUE(stateBecomes(KYRU_CALL_CONNECTED));

    SK_handleEvent("KVSK_EndCall01", nullptr);
    ASSERT_TRUE(stateBecomes(KYRU_CALL_IDLE));
    std::vector<std::string> cards;
    // Ending a call may send several cards, and only the last is fixed. Reading until 200 ms bring
    // none also collects the closing prompts that the checks below rely on.
    for (std::string c; (c = nextCard(200)) != "<none>";)
        cards.push_back(c);
    ASSERT_FALSE(cards.empty());
    EXPECT_EQ(cards.back(), "card=idle");
    EXPECT_TRUE(numbers(KYRU_CID_MISSED).empty());
    // The prompt line follows the call, above whatever prompt the card has.
    ASSERT_GE(prompts.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(prompts.begin(), prompts.begin() + 3),
              (std::vector<std::string>{"Your current options", "From Bob", "Connected"}));
    EXPECT_EQ(prompts.back(), "Your current options");

    callctl_sim_unregister();
    EXPECT_EQ(nextCard(500), "card=kvdownkeys");
    // Read for its side effect: the prompt and refresh frames behind the card are collected here.
    nextCard(300);
    EXPECT_EQ(prompts.back(), "") << "unregistering takes call control's prompt away";
    EXPECT_EQ(statusRefreshes, 2) << "registering and unregistering change the status bar";
}

TEST_F(CallctlSimTest, MissedAndPlacedCallsEndInTheirLogs)
{
    callctl_sim_register("1000", nullptr);
    EXPECT_EQ(callctl_sim_missed("3000", "Carol"), 0);
    EXPECT_EQ(numbers(KYRU_CID_MISSED), (std::vector<std::string>{"3000"}));

    SK_handleEvent("NEW", nullptr);
    ASSERT_TRUE(stateBecomes(KYRU_CALL_OFF_HOOK));
    // The digits are sent one key at a time and DIAL ends the number, so the placed log has to
    // show them joined as 4001.
    for (const char *key : {"KEY_4", "KEY_0", "KEY_0", "KEY_1"})
        SK_handleEvent(key, nullptr);
    SK_handleEvent("DIAL", nullptr);
    ASSERT_TRUE(stateBecomes(KYRU_CALL_CONNECTED));
    EXPECT_EQ(numbers(KYRU_CID_PLACED), (std::vector<std::string>{"4001"}));
    SK_handleEvent("KEY_ONHOOK", nullptr);
    ASSERT_TRUE(stateBecomes(KYRU_CALL_IDLE));

    SK_handleEvent("AUTODIAL", "5002");
    ASSERT_TRUE(stateBecomes(KYRU_CALL_CONNECTED));
    SK_handleEvent("DROP", nullptr);
    ASSERT_TRUE(stateBecomes(KYRU_CALL_IDLE));
    EXPECT_EQ(numbers(KYRU_CID_PLACED), (std::vector<std::string>{"5002", "4001"}));

    SK_handleEvent("CLEAR_MISSED_CALLS", nullptr);
    for (int i = 0; i < 500 && !numbers(KYRU_CID_MISSED).empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(numbers(KYRU_CID_MISSED).empty());
}

TEST_F(CallctlSimTest, TheIdlePromptCountsMissedCallsUntilTheyAreSeen)
{
    callctl_sim_register("1000", nullptr);
    ASSERT_EQ(callctl_sim_missed("3000", "Carol"), 0);
    ASSERT_EQ(callctl_sim_missed("3001", nullptr), 0);
    // A missed call may change the prompt, so the FIFO is emptied first and only the last text is
    // compared.
    while (nextCard(300) != "<none>") {
    }
    ASSERT_FALSE(prompts.empty());
    EXPECT_EQ(prompts.back(), "2 New Missed Calls");
    // Opening the missed calls from the idle screen tells call control they were seen.
    SK_handleEvent("CLEAR_NEW_MISSED_CALLS", nullptr);
    for (int i = 0; i < 100 && prompts.back() != "Your current options"; i++)
        nextCard(50);
    EXPECT_EQ(prompts.back(), "Your current options");
    EXPECT_EQ(numbers(KYRU_CID_MISSED), (std::vector<std::string>{"3001", "3000"})) << "the log keeps them";
}

TEST_F(CallctlSimTest, ScriptPlaysACall)
{
    EXPECT_EQ(callctl_sim_run("# a call that comes and goes\n"
                              "register 1000 Alice\n"
                              "incoming 2000 Bob\n"
                              "answer\n"
                              "wait 10\n"
                              "hangup\n"),
              0);
    EXPECT_EQ(getCurrentCallState(), KYRU_CALL_IDLE);
    EXPECT_EQ(numbers(KYRU_CID_RECEIVED), (std::vector<std::string>{"2000"}));
    EXPECT_LT(callctl_sim_run("answer\n"), 0) << "nothing rings";
    std::vector<std::string> cards = callctl_sim_cards();
    EXPECT_EQ(cards, (std::vector<std::string>{"card=idle", "card=newonkeys", "card=holdkeys&amp;hresume=1", "card=idle"}));
}

TEST(CallctlProgram, ServesItsFifoAndCommands)
{
    write_file(test_path("/sim/call.script"), "register 1000 Alice\nmissed 2000 Bob\n");
    pid_t pid = fork();
    if (pid == 0) {
        std::string script = test_path("/sim/call.script");
        // execl returns only if it fails; _exit then ends the child without running the parent's
        // test cleanup a second time.
        execl(KYRU_CALLCTL_PROGRAM, "kyru-callctl", "--script", script.c_str(), nullptr);
        _exit(127);
    }
    // The program owns the block and the FIFO once its script has run.
    bool ready = false;
    for (int i = 0; i < 500 && !ready; i++) {
        ready = SIG3_getRegisterOk() == 1 && SIG3GUI_getCountFromCidList(KYRU_CID_MISSED) == 1 &&
                file_exists(test_path("/sim/callctl"));
        if (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(ready);
    SK_handleEvent("KVSK_Redial03", nullptr);
    int fd = open(test_path("/sim/callctl").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const char command[] = "incoming 3000 Carol\n";
    ASSERT_EQ(write(fd, command, sizeof command - 1), ssize_t(sizeof command - 1));
    close(fd);
    bool ringing = false;
    for (int i = 0; i < 500 && !(ringing = getCurrentCallState() == KYRU_CALL_RINGING); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ringing);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // A process killed by the signal itself would fail WIFEXITED, so the program has to catch
    // SIGTERM and exit with 0. Waiting also means its log is complete before it is read.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string log = read_file(test_path("/sim/log/callctl.log"));
    // The first number packs the key request: the low half is kind 9, 0x35 is code 53 and the top
    // byte is argument 3.
    EXPECT_NE(log.find("0x03350009 18 53 3"), std::string::npos) << log;
    EXPECT_NE(read_file(test_path("/etc/missedcalls.log")).find("2000"), std::string::npos);
}

} // namespace
