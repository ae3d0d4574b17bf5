// The prompt stack: replacement by kind and family, the order of timed and permanent prompts, the
// full stack, expiry of the top prompt only, bounded texts, and prompts posted by other processes
// through the GUI queue reaching the stack.
#include "gui/engine/engine.h"
#include "gui/engine/prompt_stack.h"
#include "gui/runtime/gui_queue.h"
#include "gui/runtime/gui_thread.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "tests/support/test_support.h"
#include "tests/gui/support/engine_hooks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Pushes prompts onto the GUI's prompt stack and compares the whole stack, read from bottom to
// top, with an expected list. The prompt region's dirty flag shows whether a step asked for a
// repaint; reading it through repainted() also clears it, so a test calls that once before the
// step and once after. The fixture sets up the shared block and an empty stack. Other tests let
// the time-outs run, fill the stack, and send prompts from a child process through the queue into
// the same stack.
struct Prompt {
    int kind;
    int id;
    uint32_t mask;
    int timeout;
    std::string text;
};
// Leaves the mask out, so expected lists may hold any value there. Tests that care about it read
// idMask from the stack.
bool operator==(const Prompt &a, const Prompt &b)
{
    return a.kind == b.kind && a.id == b.id && a.timeout == b.timeout && a.text == b.text;
}
// Test failures print prompts through this function, which is found because it shares the
// namespace of Prompt. The id is in hex, and std::dec goes back to decimal for the time-out.
void PrintTo(const Prompt &p, std::ostream *os)
{
    *os << "{" << p.kind << ", 0x" << std::hex << p.id << std::dec << ", t" << p.timeout << ", \"" << p.text << "\"}";
}

// The bits of the id that count when a new prompt looks for the ones it replaces. With kFamily,
// 0x0005 and 0x0007 both match id 0, while 0x10000 does not.
constexpr uint32_t kExact = 0xFFFFFFFFu, kFamily = 0xFFFF0000u;

/* The stack from bottom to top. */
std::vector<Prompt> stack()
{
    std::vector<Prompt> out;
    for (int pos = 0; pos < GUI_promptCount(); pos++) {
        // Position 0 is the bottom. The length is bounded by 96 because a text may fill its field
        // and have no NUL.
        const StatusPromptMsg *p = GUI_promptAt(pos);
        out.push_back({p->kind, p->promptId, p->idMask, p->timeOut, std::string(p->text, strnlen(p->text, 96))});
    }
    return out;
}

// Reports the flag and clears it. A call whose result is ignored drops marks left by earlier
// steps.
bool repainted()
{
    bool dirty = GUI_region(REGION_PROMPT)->dirty != 0;
    GUI_region(REGION_PROMPT)->dirty = 0;
    return dirty;
}

void push(const Prompt &p) { GUI_putPromptMessage(p.kind, p.id, p.mask, p.timeout, 0, p.text.c_str()); }

/* Sorted by kind, timed above permanent within a kind: what every operation must keep. */
void expectOrdered()
{
    auto s = stack();
    // Starts at 1 so that there is a prompt below to compare with; a stack of none or one passes.
    for (size_t i = 1; i < s.size(); i++) {
        EXPECT_LE(s[i - 1].kind, s[i].kind) << i;
    }
}

struct PromptStackTest : ::testing::Test {
    void SetUp() override
    {
        // The shared block comes first. The flag is cleared last, so that a mark set by the reset
        // does not count in the test.
        ASSERT_EQ(init_shstruct(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0), 1);
        GUI_forgetGuiQueueForTest();
        GUI_resetPromptStack();
        repainted();
    }
};

// repaint says whether the push must mark the region. In the cases below that is so just when the
// top prompt changes; a change underneath is not visible and needs no painting.
struct Case {
    const char *name;
    std::vector<Prompt> before; // bottom to top
    Prompt pushed;
    std::vector<Prompt> after;
    bool repaint;
};

} // namespace

// Family example: id 0 with kFamily removes 0x0005 and 0x0007 and keeps 0x10000, then goes on top
// as the newest permanent prompt of kind 1. An empty text removes in the same way but adds
// nothing. A timed prompt goes below the timed ones of its kind, so those shown first run out
// first.
TEST_F(PromptStackTest, PushesFollowKindFamilyAndTime)
{
    const std::vector<Case> cases = {
        {"same kind-5 prompt twice stays one, no repaint",
         {{5, 0x60001, kExact, 3, "Saved"}}, {5, 0x60001, kExact, 3, "Saved"},
         {{5, 0x60001, kExact, 3, "Saved"}}, false},
        {"exact id replaces its own id only",
         {{5, 0x60001, kExact, 3, "Old"}, {5, 0x70002, kExact, 3, "Other"}}, {5, 0x60001, kExact, 3, "New"},
         {{5, 0x60001, kExact, 3, "New"}, {5, 0x70002, kExact, 3, "Other"}}, false},
        {"family mask replaces every id with the same high half",
         {{1, 0x0005, kExact, 0, "a"}, {1, 0x10000, kExact, 0, "b"}, {1, 0x0007, kExact, 0, "c"}},
         {1, 0, kFamily, 0, "svc"},
         {{1, 0x10000, kFamily, 0, "b"}, {1, 0, kFamily, 0, "svc"}}, true},
        {"clearing without service prompts changes nothing",
         {{0, 0, kFamily, 0, "general"}, {5, 0x60001, kExact, 3, "status"}}, {1, 0, kFamily, 0, ""},
         {{0, 0, kFamily, 0, "general"}, {5, 0x60001, kExact, 3, "status"}}, false},
        {"clearing removes the service prompts",
         {{1, 0, kFamily, 0, "svc"}}, {1, 0, kFamily, 0, ""}, {}, true},
        {"a lower kind goes under a shown higher one",
         {{5, 0x60001, kExact, 3, "status"}}, {0, 0, kFamily, 0, "general"},
         {{0, 0, kFamily, 0, "general"}, {5, 0x60001, kExact, 3, "status"}}, false},
        {"a permanent prompt goes under the timed ones of its kind",
         {{5, 0x60001, kExact, 3, "timed"}}, {5, 0x20000, kExact, 0, "permanent"},
         {{5, 0x20000, kExact, 0, "permanent"}, {5, 0x60001, kExact, 3, "timed"}}, false},
        {"a timed prompt goes above the permanent ones of its kind",
         {{5, 0x20000, kExact, 0, "permanent"}}, {5, 0x60001, kExact, 3, "timed"},
         {{5, 0x20000, kExact, 0, "permanent"}, {5, 0x60001, kExact, 3, "timed"}}, true},
        {"a new timed prompt goes below the timed ones of its kind",
         {{5, 0x60001, kExact, 3, "first"}}, {5, 0x70001, kExact, 2, "second"},
         {{5, 0x70001, kExact, 2, "second"}, {5, 0x60001, kExact, 3, "first"}}, false},
        {"the same id with a new text below the top repaints nothing",
         {{4, 0x30000, kFamily, 0, "old"}, {7, 0, kFamily, 0, "Ringer Off!"}}, {4, 0x30001, kFamily, 0, "new"},
         {{4, 0x30001, kFamily, 0, "new"}, {7, 0, kFamily, 0, "Ringer Off!"}}, false},
        {"time-outs above 255 are held at 255",
         {}, {5, 1, kExact, 300, "long"}, {{5, 1, kExact, 255, "long"}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GUI_resetPromptStack();
        // A timed prompt goes below the timed ones of its kind: push those from the top down.
        for (const Prompt &p : c.before)
            if (p.timeout == 0)
                push(p);
        for (auto p = c.before.rbegin(); p != c.before.rend(); ++p)
            if (p->timeout != 0)
                push(*p);
        // A push can only be judged from the right starting stack, so a wrong one ends the test
        // here.
        ASSERT_EQ(stack(), c.before);
        repainted();
        push(c.pushed);
        EXPECT_EQ(stack(), c.after);
        EXPECT_EQ(repainted(), c.repaint);
        expectOrdered();
    }
}

TEST_F(PromptStackTest, TheKindHelpersCarryTheirIdsMasksAndTimeOuts)
{
    GUI_putPromptKind0("zero");
    GUI_putPromptKind1("one");
    GUI_putPromptKind4(0x0001, "four");
    GUI_putPromptKind5(0x60001, 3, "five");
    // The zeros in the mask column are not compared. The masks are checked below: family for kinds
    // 0 and 4, exact for kind 5.
    EXPECT_EQ(stack(), (std::vector<Prompt>{{0, 0, 0, 0, "zero"}, {1, 0, 0, 0, "one"}, {4, 0x0001, 0, 0, "four"},
                                            {5, 0x60001, 0, 3, "five"}}));
    EXPECT_EQ(GUI_promptAt(0)->idMask, kFamily);
    EXPECT_EQ(GUI_promptAt(2)->idMask, kFamily);
    EXPECT_EQ(GUI_promptAt(3)->idMask, kExact);
    EXPECT_STREQ(GUI_topPromptText(), "five");
    // The service prompt takes the place of "one", as both are of kind 1, so it is found at
    // position 1 again.
    GUI_putServicePrompt("service");
    EXPECT_EQ(stack()[1].text, "service");
    GUI_clearServicePrompt();
    // A null text clears like an empty one. Id 0 reaches the prompt with id 0x0001 because the two
    // share their high half.
    GUI_putPromptKind4(0, nullptr); // a card clears the kind-4 prompt this way
    EXPECT_EQ(stack(), (std::vector<Prompt>{{0, 0, 0, 0, "zero"}, {5, 0x60001, 0, 3, "five"}}));
}

// Ids 0 to 19 fill the stack, and a prompt with a new id is then refused without a repaint. A push
// with id 5 still works on the full stack, since the old prompt 5 gives up its entry first. The
// new one goes on top, above the other permanent prompts of its kind.
TEST_F(PromptStackTest, AFullStackDropsTheTwentyFirstPrompt)
{
    for (int i = 0; i < GUI_PROMPT_STACK_SIZE; i++)
        GUI_putPromptMessage(9, i, kExact, 0, 0, ("p" + std::to_string(i)).c_str());
    ASSERT_EQ(GUI_promptCount(), 20);
    repainted();
    GUI_putPromptMessage(9, 99, kExact, 0, 0, "dropped");
    EXPECT_EQ(GUI_promptCount(), 20);
    EXPECT_FALSE(repainted());
    for (int pos = 0; pos < 20; pos++)
        EXPECT_NE(std::string(GUI_promptAt(pos)->text), "dropped");
    // Every entry is in use exactly once: replacing one frees it for the next prompt.
    GUI_putPromptMessage(9, 5, kExact, 0, 0, "again");
    EXPECT_EQ(GUI_promptCount(), 20);
    EXPECT_STREQ(GUI_topPromptText(), "again");
}

TEST_F(PromptStackTest, OnlyTheTopPromptRunsOut)
{
    GUI_putPromptKind0("under");
    GUI_putPromptMessage(3, 1, kExact, 2, 0, "timed below");
    GUI_putPromptKind5(0x60001, 3, "top");
    repainted();
    GUI_tickPromptStack();
    GUI_tickPromptStack();
    // Two of the three ticks are used up: the prompt is still shown, and counting down alone asks
    // for no repaint.
    EXPECT_STREQ(GUI_topPromptText(), "top");
    EXPECT_FALSE(repainted());
    EXPECT_EQ(GUI_promptAt(1)->timeOut, 2) << "a timed prompt below the top does not count down";
    GUI_tickPromptStack();
    EXPECT_TRUE(repainted());
    EXPECT_STREQ(GUI_topPromptText(), "timed below");
    // "timed below" starts its full two ticks only now that it is on top.
    GUI_tickPromptStack();
    GUI_tickPromptStack();
    EXPECT_STREQ(GUI_topPromptText(), "under");
    for (int i = 0; i < 5; i++)
        GUI_tickPromptStack(); // a permanent prompt stays
    EXPECT_STREQ(GUI_topPromptText(), "under");
    GUI_resetPromptStack();
    EXPECT_STREQ(GUI_topPromptText(), "");
    EXPECT_EQ(GUI_topPrompt(), nullptr);
    // A tick on an empty stack has no top prompt to count down and must cope with that.
    GUI_tickPromptStack();
}

// The push of the lower kind stays unseen and asks for no repaint. The tick that removes the
// status prompt has to ask for it, or "general" would be on top without being drawn.
TEST_F(PromptStackTest, AKindZeroPromptWaitsUntilTheStatusPromptExpires)
{
    GUI_putPromptKind5(0x60001, 1, "status");
    repainted();
    GUI_putPromptKind0("general");
    EXPECT_FALSE(repainted());
    EXPECT_STREQ(GUI_topPromptText(), "status");
    GUI_tickPromptStack();
    EXPECT_TRUE(repainted());
    EXPECT_STREQ(GUI_topPromptText(), "general");
}

TEST_F(PromptStackTest, TextsAreBoundedAndResolved)
{
    // A 96-byte text with no NUL behind it, as another process may send it.
    char *exact = static_cast<char *>(malloc(96));
    // The block is exactly 96 bytes, so reading on for a NUL would leave it. It is freed before
    // the check, which means the stack must hold its own copy.
    memset(exact, 'x', 96);
    GUI_putPromptKind1(exact);
    free(exact);
    EXPECT_EQ(std::string(GUI_topPromptText()), std::string(96, 'x'));
    std::string longer(300, 'y');
    GUI_putPromptKind1(longer.c_str());
    EXPECT_EQ(std::string(GUI_topPromptText()), std::string(96, 'y'));

    // Phrase references become text of the current language.
    void *block;
    int semId;
    ASSERT_EQ(GUI_initGGuiVarStruct(), 0);
    ASSERT_EQ(getGGuiVarPoint(&block, &semId), 0);
    PhraseRecord *records = reinterpret_cast<PhraseRecord *>(static_cast<char *>(block) + KYRU_GGUI_PHRASES);
    // Two records are cleared but one is filled: the second keeps index 0 and ends the list.
    memset(&records[0], 0, 2 * sizeof records[0]);
    strcpy(records[0].english, "Redial");
    records[0].index = 101;
    // Done while the block is still held, so the record and its lookup entry appear together to
    // other users of the block.
    GUI_insertDictLookup(block, 0);
    releaseGGuiVarPoint(block, &semId);
    // The bytes 0x80 0x01 become "Redial" and the rest of the text stays. The space also ends the
    // \x01 escape.
    GUI_putPromptKind4(0x40000, "\x80\x01 now");
    EXPECT_STREQ(GUI_topPromptText(), "Redial now");
}

TEST_F(PromptStackTest, PromptsAndCardsFromAnotherProcessReachTheStack)
{
    registerEngineHooks();
    GUI_initEngine();
    GUI_putPromptKind0("general prompt");
    // The queue has to exist before the child sends to it.
    GUI_createGuiQueue();
    std::string full(96, 'z'); // fills the record's text: no NUL inside the record's text
    // The child's return code tells which of the three sends failed; 0 means that all of them went
    // through.
    int rc = run_in_child([&] {
        if (SendStatusPromptMsgToGui(5, 0x20000, 1, 4, 9, "Charging") != 0)
            return 1;
        if (SendStatusPromptMsgToGui(6, 0x30000, 0, 0, 0, full.c_str()) != 0)
            return 2;
        return postDynamicCard("<card/>", 53) == 0 ? 0 : 3;
    });
    ASSERT_EQ(rc, 0);
    std::vector<FifoMsg *> frames;
    FifoMsg *f = nullptr;
    // f is set back to null after each frame, so an old pointer is not taken for a new frame.
    while (fifoRead(GUI_queueDescriptor(), &f, 0) == 0 && f) {
        frames.push_back(f);
        f = nullptr;
    }
    ASSERT_EQ(frames.size(), 3u);
    GUI_handleBatch(frames.data(), int(frames.size()));

    // The dynamic card cleared the kind-0 prompt; the two status prompts are ordered by kind.
    auto s = stack();
    ASSERT_EQ(s.size(), 2u);
    // The third argument of the send chose the mask: 1 gave the exact one, 0 the family mask of
    // the second prompt. Time-out 4 and flag 9 arrive unchanged.
    EXPECT_EQ(s[0], (Prompt{5, 0x20000, 0, 4, "Charging"}));
    EXPECT_EQ(GUI_promptAt(0)->flag, 9);
    EXPECT_EQ(GUI_promptAt(0)->idMask, kExact);
    EXPECT_EQ(s[1].kind, 6);
    EXPECT_EQ(s[1].text, full);
    EXPECT_EQ(GUI_promptAt(1)->idMask, kFamily);
    EXPECT_EQ(std::string(GUI_topPromptText()), full);
    GUI_createGuiQueue();
}

// A code is one more than its row, so 1 gives row 0 and 9 gives row 8. Codes outside 1 to 9 give
// -1, which a caller must test for before using it as an index.
TEST(PromptIcons, CodesOneToNineNameTheRows)
{
    EXPECT_EQ(GUI_promptIconIndex(0), -1);
    EXPECT_EQ(GUI_promptIconIndex(10), -1);
    EXPECT_EQ(GUI_promptIconIndex(1), 0);
    EXPECT_EQ(GUI_promptIconIndex(9), 8);
    EXPECT_STREQ(GUI_promptIcons[GUI_promptIconIndex(9)].picture, "icon_sml_warn.png");
    EXPECT_EQ(GUI_promptIcons[GUI_promptIconIndex(5)].frames, 12);
    EXPECT_EQ(GUI_promptIcons[GUI_promptIconIndex(5)].delay, 2);
    EXPECT_STREQ(GUI_promptIcons[7].picture, "StreamingRxTx.png");
}
