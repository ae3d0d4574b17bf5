/*
 * The library's sending side of the GUI queue: any process that wants the handset's screen to
 * change posts a code and a text, a status prompt, a dynamic card kept in the GUI block, or a card
 * written to a file whose path it posts. Texts come from other processes and servers: payloads are
 * built in zeroed buffers, copies into the block are bounded, and card files are created
 * exclusively so that no other process's file or link is ever written through.
 */
#include "kyru/fifo.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "kyru/task.h"
#include "kyru/audio.h"
#include "lib/ipc/gui_msg_private.h"
#include "lib/text/text_private.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Turns each request into one frame for a named FIFO, with sendTextFrame carrying the plain texts
// and SendStatusPromptMsgToGui a fixed binary record. Short texts travel inside the frame. Larger
// content is stored first, in a slot of the shared GUI block or in a numbered card file, and only
// then is the code or path posted, so the content must be complete before the send. The state kept
// in this process is the card number counter, which threads share through an atomic. Volume
// changes bypass the queue and go straight to the audio calls.
enum GuiCode { kCodeCardRequest = 52, kCodeCard16K = 53, kCodeCard4K = 54, kCodePrompt = 63, kCodeCardFile = 66 };

constexpr int kPromptTimeOutMax = 255;
constexpr int kPromptFormatMax = 94;
constexpr int kCardNumbers = 10000;
constexpr size_t kTitleMax = 256, kTextMax = 1024;

struct CardFiles {
    std::atomic<uint32_t> next{0};
};
CardFiles cards;

// Returns the old counter value and moves the counter on, wrapping from 9999 to 0. A failed
// exchange reloads n, so two threads never get the same number from one step. The counter is per
// process and starts at 0, so processes can pick the same number; the exclusive create in
// writeCardFile settles that.
uint32_t takeCardNumber()
{
    uint32_t n = cards.next.load();
    while (!cards.next.compare_exchange_weak(n, (n + 1) % kCardNumbers)) {
    }
    return n;
}

std::string cardFilePath(uint32_t number)
{
    char path[64];
    snprintf(path, sizeof path, "%s.%04u", KYRU_CARD_FILE_BASE, number);
    return path;
}

// Limits a time-out to 0 to 255: 300 becomes 255, and -1 becomes 0.
int clampTimeOut(int timeOut) { return timeOut < 0 ? 0 : timeOut > kPromptTimeOutMax ? kPromptTimeOutMax : timeOut; }

/* The prompt senders' time-out rule: 0 becomes 3 seconds, -1 stays (permanent). */
int promptIdTimeOut(int timeOut) { return timeOut == 0 ? 3 : timeOut == -1 ? 0 : timeOut; }

// The posted path is the handset path, while the file itself is opened and unlinked under what
// kyru_path makes of it. After a successful send the file stays in place for the receiver.
int sendCardFile(const std::string &content)
{
    std::string path;
    if (kyru_guimsg::writeCardFile(content, path) != 0)
        return -1;
    int rc = SendMsgToGuiNamedQ(KYRU_GUI_QUEUE, kCodeCardFile, path.c_str());
    if (rc != 0)
        unlink(kyru_path(path.c_str()).c_str()); // nobody will read it
    return rc;
}

} // namespace

namespace kyru_guimsg {

// Null and empty texts both give no words. A text of 5 characters gives 2 words with 3 zero bytes
// behind it, but one of 4 fills its word exactly and carries no terminator, so a receiver must go
// by the word count.
std::vector<int32_t> textWords(const char *text)
{
    size_t length = text ? strlen(text) : 0;
    std::vector<int32_t> words((length + 3) / 4, 0);
    if (length)
        memcpy(words.data(), text, length);
    return words;
}

int sendTextFrame(const char *path, int32_t id, const char *text)
{
    std::vector<int32_t> words = textWords(text);
    return fifoNameSend(path, id, int(words.size()), words.empty() ? nullptr : words.data(), 0);
}

int writeCardFile(const std::string &content, std::string &path)
{
    // One round over the numbers at most. Only a name already taken moves on to the next; any
    // other open error ends the search at once.
    for (int tries = 0; tries < kCardNumbers; tries++) {
        path = cardFilePath(takeCardNumber());
        std::string real = kyru_path(path.c_str());
        KyruFd fd(open(real.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.ok()) {
            if (errno == EEXIST || errno == ELOOP)
                continue; // another writer's file, or a link someone left there: take the next number
            kyru_syslog(LOG_ERR, "card file %s: %s\n", path.c_str(), strerror(errno));
            return -1;
        }
        if (kyru_write_all(fd.fd, content.data(), content.size()) != 0) {
            kyru_syslog(LOG_ERR, "card file %s: %s\n", path.c_str(), strerror(errno));
            // Removes the partly written card, which would otherwise keep its number occupied.
            unlink(real.c_str());
            return -1;
        }
        return 0;
    }
    kyru_syslog(LOG_ERR, "no free card file name\n");
    return -1;
}

VolumeRequest volumeFor(int audioPath, int percent)
{
    // The division rounds down: on path 0, 50 percent gives step 3 and 99 percent gives 5, so only
    // 100 reaches the top step 6. Path 6 has steps 0 to 10.
    int p = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    switch (audioPath) {
    case 0: return {11, p * 6 / 100};
    case 1: return {12, p * 6 / 100};
    case 6: return {17, p * 10 / 100};
    default: return {15, p * 6 / 100};
    }
}

} // namespace kyru_guimsg

extern "C" {

KYRU_API int SendMsgToGuiNamedQ(const char *path, int code, const char *text)
{
    // Only the low 16 bits of the code go into the id, and every send failure becomes -1.
    return kyru_guimsg::sendTextFrame(path, code & 0xFFFF, text) == 0 ? 0 : -1;
}

KYRU_API int SendStatusPromptMsgToGui(int kind, int promptId, int exact, int timeOut, int flag, const char *text)
{
    // Starting from zeros keeps stray stack bytes out of the frame wherever no field is written.
    uint8_t record[sizeof(StatusPromptMsg)] = {};
    record[offsetof(StatusPromptMsg, kind)] = uint8_t(kind);
    record[offsetof(StatusPromptMsg, flag)] = uint8_t(flag);
    kyru_put_u16(record + offsetof(StatusPromptMsg, timeOut), uint16_t(clampTimeOut(timeOut)));
    kyru_put_i32(record + offsetof(StatusPromptMsg, promptId), promptId);
    // Only the low byte of exact counts, so 256 acts like 0 and sets just the upper 16 mask bits.
    kyru_put_u32(record + offsetof(StatusPromptMsg, idMask), uint8_t(exact) ? 0xFFFFFFFFu : 0xFFFF0000u);
    kyru_field_put(record + offsetof(StatusPromptMsg, text), KYRU_PROMPT_TEXT_SIZE, text, false);
    return fifoNameSend(KYRU_GUI_QUEUE, kCodePrompt, int(sizeof record / 4), record, 0);
}

KYRU_API int SendStatusPromptIdToGui(int kind, int promptId, int exact, int timeOut, int flag, int phraseIndex)
{
    char text[KYRU_PHRASE_BUFFER_SIZE];
    GUI_lookupPhraseByIndex(phraseIndex, text);
    if (text[0] == '\0')
        return -1;
    // The phrase goes out as plain text; percent signs in it are not interpreted here.
    return SendStatusPromptMsgToGui(kind, promptId, exact, promptIdTimeOut(timeOut), flag, text);
}

KYRU_API int SendStatusPromptIdToGui2(int kind, int promptId, int exact, int timeOut, int flag, int phraseIndex, ...)
{
    char phrase[KYRU_PHRASE_BUFFER_SIZE];
    GUI_lookupPhraseByIndex(phraseIndex, phrase);
    // The phrase serves as a printf format for the caller's arguments, so it must pass safeFormat
    // first; a null from there means nothing is sent.
    const char *format = phrase[0] ? kyru_text::safeFormat(phraseIndex, phrase) : nullptr;
    if (!format)
        return -1;
    char text[kPromptFormatMax + 1];
    va_list ap;
    va_start(ap, phraseIndex);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (text[0] == '\0')
        return -1;
    // A time-out of -1 is passed on here and becomes 0 in clampTimeOut, the same outcome as
    // through promptIdTimeOut.
    return SendStatusPromptMsgToGui(kind, promptId, exact, timeOut == 0 ? 3 : timeOut, flag, text);
}

KYRU_API int postDynamicCard(const char *text, int code)
{
    // Code 53 alone selects the larger slot; any other code writes to the slot of card 54.
    const bool large = code == kCodeCard16K;
    void *block;
    int semId;
    if (getGGuiVarPoint(&block, &semId) != 0) {
        nprintf("# postDynamic error!\n");
        return -1;
    }
    uint8_t *slot = static_cast<uint8_t *>(block) + (large ? KYRU_GGUI_CARD_53 : KYRU_GGUI_CARD_54);
    kyru_field_put(slot, large ? KYRU_GGUI_CARD_53_SIZE : KYRU_GGUI_CARD_54_SIZE, text);
    // The block is released before the code is posted, so the message never arrives while this
    // call still holds it. If the release fails, the text may be in the slot but no message is
    // sent.
    if (releaseGGuiVarPoint(block, &semId) != 0) {
        nprintf("# postDynamic error!\n");
        return -1;
    }
    // The code goes on as given: the gui's rule for it decides which slot it reads.
    return SendMsgToGuiNamedQ(KYRU_GUI_QUEUE, code, nullptr);
}

KYRU_API int GUI_doExtPostCard(const char *xml) { return sendCardFile(xml ? xml : ""); }

KYRU_API int GUI_DisplayMessage(const char *title, const char *text)
{
    char escTitle[kTitleMax], escText[kTextMax];
    // Escaping comes before the texts are set into the card, so that markup characters in them
    // cannot end an element early.
    kyru_text::escapeMarkup(title, escTitle, sizeof escTitle);
    kyru_text::escapeMarkup(text, escText, sizeof escText);
    char utfTitle[kTitleMax], utfText[kTextMax];
    ConvertString2UTF8(escTitle, utfTitle, int(sizeof utfTitle));
    ConvertString2UTF8(escText, utfText, int(sizeof utfText));

#define KYRU_TEXT_CARD                                                                                              \
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VarnuIPPhoneText><Title>%s</Title><Prompt></Prompt>"             \
    "<Icon>Info</Icon><Text> \n\n  %s</Text><SoftKeyItem><Name></Name></SoftKeyItem><SoftKeyItem>"               \
    "<Name>__Exit;</Name><URL>Softkey:Back</URL></SoftKeyItem></VarnuIPPhoneText>"
    // The first pass only measures. The second needs the same arguments and one byte more than the
    // length, which lands on the string's own terminator.
    int length = snprintf(nullptr, 0, KYRU_TEXT_CARD, utfTitle, utfText);
    std::string card(size_t(length), '\0');
    snprintf(card.data(), card.size() + 1, KYRU_TEXT_CARD, utfTitle, utfText);
#undef KYRU_TEXT_CARD
    return sendCardFile(card);
}

KYRU_API int doIdle(void) { return SendMsgToGuiNamedQ(KYRU_GUI_QUEUE, kCodeCardRequest, "card=idle"); }
KYRU_API int doInitCard(void) { return SendMsgToGuiNamedQ(KYRU_GUI_QUEUE, kCodeCardRequest, "card=init&amp;hlogin=1"); }

KYRU_API int GUI_AdjustVolume(int percent)
{
    // The audio path is looked up on each call, so the same percentage can set a different volume
    // type after the path changes.
    kyru_guimsg::VolumeRequest v = kyru_guimsg::volumeFor(AUD_getAudioPath(), percent);
    return AUD_setVolume(v.type, v.step);
}

KYRU_API void doKVDownKeys(void) {}
KYRU_API void doBootStatus(void) {}
KYRU_API void doDuplicatedIp(void) {}
KYRU_API void doDuplicatedIpKeys(void) {}
KYRU_API void ErrFileNotFound(void) {}
KYRU_API void doSoftKeySelect(void) {}
KYRU_API void doOnDial(void) {}

} // extern "C"
