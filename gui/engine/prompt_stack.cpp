/*
 * The prompt stack of the prompt line. Twenty entries are addressed through an order array whose
 * positions 0 to top are the stack from bottom to top and whose positions above the top hold the
 * free entries, so the array is always a permutation of the entry numbers. The stack is sorted by
 * kind; within a kind the timed prompts sit above the permanent ones, and a new prompt goes below
 * the timed ones of its kind. Prompts come from other processes as well, so their texts are
 * treated as 96 bytes that may lack a NUL.
 */
#include "gui/engine/prompt_stack.h"
#include "gui/engine/engine.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "platform/field.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kTextSize = KYRU_PROMPT_TEXT_SIZE;
constexpr int kTimeOutMax = 255;

struct PromptStack {
    StatusPromptMsg entries[GUI_PROMPT_STACK_SIZE];
    uint8_t order[GUI_PROMPT_STACK_SIZE];
    int top;
    char topText[kTextSize + 1];
};
PromptStack ps = [] {
    PromptStack s{};
    for (int i = 0; i < GUI_PROMPT_STACK_SIZE; i++)
        s.order[i] = uint8_t(i);
    s.top = -1;
    return s;
}();

StatusPromptMsg &at(int pos) { return ps.entries[ps.order[pos]]; }

bool sameText(const StatusPromptMsg &a, const StatusPromptMsg &b) { return memcmp(a.text, b.text, kTextSize) == 0; }
bool hasText(const StatusPromptMsg &p) { return p.text[0] != '\0'; }

/* The prompt record, its text resolved into the current language (at most 96 bytes). */
StatusPromptMsg buildPrompt(int kind, int promptId, uint32_t idMask, int timeout, int flag, const char *text)
{
    StatusPromptMsg p{};
    p.kind = uint8_t(kind);
    p.flag = uint8_t(flag);
    p.timeOut = uint16_t(std::clamp(timeout, 0, kTimeOutMax));
    p.promptId = promptId;
    p.idMask = idMask;
    char resolved[kTextSize + 1];
    kyru_field_get(resolved, sizeof resolved, text, kTextSize);
    resolveMultiLangName(1, resolved, kTextSize);
    kyru_field_put(p.text, kTextSize, resolved, false);
    return p;
}

/* Takes the entry at position pos off the stack; its entry number becomes the first free one. */
void removeAt(int pos)
{
    uint8_t entry = ps.order[pos];
    for (int i = pos; i < ps.top; i++)
        ps.order[i] = ps.order[i + 1];
    ps.order[ps.top] = entry;
    ps.top--;
}

/* Removes the prompts P replaces: those of its kind and family. A prompt already there with P's id
 * and text stays, and P is not pushed again. True when the top prompt left. */
bool removeReplaced(StatusPromptMsg &p)
{
    bool topLeft = false;
    const uint32_t family = uint32_t(p.promptId) & p.idMask;
    for (int pos = ps.top; pos >= 0; pos--) {
        const StatusPromptMsg &e = at(pos);
        if (e.kind < p.kind)
            break;
        if (e.kind > p.kind || (uint32_t(e.promptId) & p.idMask) != family)
            continue;
        if (e.promptId == p.promptId && sameText(e, p)) {
            memset(p.text, 0, sizeof p.text);
            continue;
        }
        if (pos == ps.top)
            topLeft = true;
        removeAt(pos);
    }
    return topLeft;
}

/* Pushes P at its place; true when it became the top. A full stack drops it. */
bool insert(const StatusPromptMsg &p)
{
    if (ps.top == GUI_PROMPT_STACK_SIZE - 1)
        return false;
    int i = 0;
    while (i <= ps.top && !(at(i).kind > p.kind || (at(i).kind == p.kind && at(i).timeOut != 0)))
        i++;
    uint8_t entry = ps.order[ps.top + 1];
    ps.entries[entry] = p;
    bool newTop = i > ps.top;
    for (int j = ps.top + 1; j > i; j--)
        ps.order[j] = ps.order[j - 1];
    ps.order[i] = entry;
    ps.top++;
    return newTop;
}

} // namespace

void GUI_resetPromptStack()
{
    for (int i = 0; i < GUI_PROMPT_STACK_SIZE; i++)
        ps.order[i] = uint8_t(i);
    ps.top = -1;
}

void GUI_putPromptMessage(int kind, int promptId, uint32_t idMask, int timeout, int flag, const char *text)
{
    StatusPromptMsg p = buildPrompt(kind, promptId, idMask, timeout, flag, text);
    bool repaint = removeReplaced(p);
    if (hasText(p) && insert(p))
        repaint = true;
    if (repaint)
        GUI_invalidateRegion(GUI_PROMPT_REGION);
}

void GUI_putPromptKind0(const char *text)
{
    GUI_putPromptMessage(GUI_PROMPT_KIND_GENERAL, 0, GUI_PROMPT_MASK_FAMILY, 0, 0, text);
}
void GUI_putPromptKind1(const char *text)
{
    GUI_putPromptMessage(GUI_PROMPT_KIND_SERVICE, 0, GUI_PROMPT_MASK_FAMILY, 0, 0, text);
}
void GUI_putPromptKind4(int promptId, const char *text)
{
    GUI_putPromptMessage(GUI_PROMPT_KIND_PAGE, promptId, GUI_PROMPT_MASK_FAMILY, 0, 0, text);
}
void GUI_putPromptKind5(int promptId, int timeout, const char *text)
{
    GUI_putPromptMessage(GUI_PROMPT_KIND_STATUS, promptId, GUI_PROMPT_MASK_EXACT, timeout, 0, text);
}
void GUI_putServicePrompt(const char *text) { GUI_putPromptKind1(text); }
void GUI_clearServicePrompt() { GUI_putPromptKind1(nullptr); }

const StatusPromptMsg *GUI_topPrompt() { return ps.top >= 0 ? &at(ps.top) : nullptr; }

const char *GUI_topPromptText()
{
    const StatusPromptMsg *p = GUI_topPrompt();
    kyru_field_get(ps.topText, sizeof ps.topText, p ? p->text : nullptr, kTextSize);
    return ps.topText;
}

void GUI_tickPromptStack()
{
    if (ps.top < 0)
        return;
    StatusPromptMsg &p = at(ps.top);
    if (p.timeOut == 0)
        return;
    if (--p.timeOut == 0) {
        ps.top--;
        GUI_invalidateRegion(GUI_PROMPT_REGION);
    }
}

int GUI_promptCount() { return ps.top + 1; }

const StatusPromptMsg *GUI_promptAt(int pos) { return pos >= 0 && pos <= ps.top ? &at(pos) : nullptr; }

void GUI_putPhrasePrompt(int phrase)
{
    char text[KYRU_PHRASE_BUFFER_SIZE];
    GUI_lookupPhraseByIndex(phrase, text);
    GUI_putPromptKind5(GUI_PROMPT_ID_SHORT, GUI_PROMPT_SHORT_SECONDS, text);
}

void GUI_sendPhrasePrompt(int phrase)
{
    char text[KYRU_PHRASE_BUFFER_SIZE];
    GUI_lookupPhraseByIndex(phrase, text);
    SendStatusPromptMsgToGui(GUI_PROMPT_KIND_STATUS, GUI_PROMPT_FAMILY_SHORT, GUI_PROMPT_BY_EXACT_ID,
                             GUI_PROMPT_SHORT_SECONDS, GUI_PROMPT_ICON_WARNING, text);
}
