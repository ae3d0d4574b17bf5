/*
 * The call-control block GSCCPVar: its life (made sure of by the gui program, reset by call
 * control), its scalar fields, the lines and the date and time templates. Call control writes the
 * fields, the gui program reads them; each access holds the block's semaphore, and fields that belong
 * together (a line's number and label) change under one hold so that readers see them whole.
 */
#include "kyru/callctl.h"
#include "kyru/calllog.h"
#include "lib/state/callctl_layout.h"
#include "lib/state/shstruct_internal.h"
#include "platform/field.h"

#include <cstddef>
#include <cstring>

namespace {

// Reported when no state was stored or the block cannot be read, and written by the reset.
constexpr int kIdle = 2;

// A failed read is visible only if the fallback is a value that is not otherwise stored: 0 or idle
// hides it, while getUnicodeKV and getMessageWaiting pass -1.
int readWord(size_t offset, int fallback)
{
    int32_t value = 0;
    const KyruShStruct &s = kKyruGSCCPVar;
    if (getStructVal(s.key, s.size, s.semKey, s.semCount, s.semIndex, KYRU_VAL_WORD, int(offset), &value) < 0)
        return fallback;
    return value;
}

int writeWord(size_t offset, int value)
{
    int32_t word = value;
    const KyruShStruct &s = kKyruGSCCPVar;
    return setStructVal(s.key, s.size, s.semKey, s.semCount, s.semIndex, KYRU_VAL_WORD, int(offset), &word);
}

bool validLine(int line) { return line >= 0 && line < KYRU_LINE_COUNT; }

/* Call control's texts fill their fields without a terminator when they are as long as the field. */
void putFieldText(char *field, size_t width, const char *text) { kyru_field_put(field, width, text, false); }

// The buffer needs KYRU_TEMPLATE_CHARS + 1 bytes. It is left untouched when the result is 0.
int copyTemplateOut(char *buffer, bool date)
{
    if (!buffer)
        return 0;
    HeldGSCCPVar held;
    if (!held.ok())
        return 0;
    const char *field = date ? held.block->dateTemplate : held.block->timeTemplate;
    kyru_field_get(buffer, KYRU_TEMPLATE_CHARS + 1, field, KYRU_TEMPLATE_CHARS);
    return 1;
}

// A null text or a block that cannot be held leaves the old template in place, and the caller is
// not told.
void storeTemplate(const char *text, bool date)
{
    if (!text)
        return;
    HeldGSCCPVar held;
    if (!held.ok())
        return;
    char *field = date ? held.block->dateTemplate : held.block->timeTemplate;
    // Unlike the line texts, a template is stored with its terminator, hence the extra byte in the
    // width.
    kyru_field_put(field, KYRU_TEMPLATE_CHARS + 1, text, true);
}

} // namespace

// Returns 1 when the block is usable and 0 when it could not be created even at the second try.
// The call logs are set up only when the block was created here.
int initGSCCPVarStruct(void)
{
    {
        // The inner braces end this guard's life before the block is created below.
        HeldGSCCPVar held;
        if (held.ok())
            return 1; // a restarted gui finds the block as call control left it
    }
    const KyruShStruct &s = kKyruGSCCPVar;
    if (!init_shstruct(s.key, s.size, s.semKey, s.semCount, s.semIndex)) {
        // A failed first try may be due to remains under the same keys, so they are removed before
        // the one retry.
        rm_shstruct(s.key, s.size, s.semKey, s.semCount, s.semIndex);
        if (!init_shstruct(s.key, s.size, s.semKey, s.semCount, s.semIndex))
            return 0;
    }
    SIG3GUI_InitCallLogs("/etc/");
    return 1;
}

// All fields change under one hold, so a reader that takes the semaphore never meets a half-reset
// block. basicView and the two templates are not touched and keep their values across a reset.
int resetGSCCPVarStruct(void)
{
    HeldGSCCPVar held;
    if (!held.ok())
        return -1;
    GSCCPVarLayout *b = held.block;
    b->callState = kIdle;
    b->securityMode = 0;
    b->registered = 0;
    memset(b->serverAddress, 0, sizeof b->serverAddress);
    memset(b->serverPort, 0, sizeof b->serverPort);
    b->messageWaiting = 0;
    b->forwardAll = 0;
    b->unicode = 0;
    memset(b->primaryNumber, 0, sizeof b->primaryNumber);
    memset(b->primaryLabel, 0, sizeof b->primaryLabel);
    memset(b->lineNumber, 0, sizeof b->lineNumber);
    memset(b->buttonDef, 0, sizeof b->buttonDef);
    memset(b->connAddress, 0, sizeof b->connAddress);
    memset(b->connPort, 0, sizeof b->connPort);
    // The release's own result is returned, so a reset whose release fails is reported as failed.
    return held.release();
}

/* A stored 0 means no call was ever stored: idle. */
int callStateOf(int stored) { return stored == 0 ? kIdle : stored; }

// A stored 0 comes back as 2, and a stored 5 as 5; an unreadable block gives 2 as well.
int getCurrentCallState(void) { return callStateOf(readWord(offsetof(GSCCPVarLayout, callState), kIdle)); }
int setCurrentCallState(int state) { return writeWord(offsetof(GSCCPVarLayout, callState), state); }

int getCurrentCallSecurityMode(void) { return readWord(offsetof(GSCCPVarLayout, securityMode), 0); }
int setCurrentCallSecurityMode(int mode) { return writeWord(offsetof(GSCCPVarLayout, securityMode), mode); }

int SIG3_getRegisterOk(void) { return readWord(offsetof(GSCCPVarLayout, registered), 0); }
int SIG3_setRegisterOk(int registered) { return writeWord(offsetof(GSCCPVarLayout, registered), registered); }

int getUnicodeKV(void) { return readWord(offsetof(GSCCPVarLayout, unicode), -1); }
int setUnicodeKV(int unicode) { return writeWord(offsetof(GSCCPVarLayout, unicode), unicode); }

int getBasicView(void) { return readWord(offsetof(GSCCPVarLayout, basicView), 0); }
int setBasicView(int basicView) { return writeWord(offsetof(GSCCPVarLayout, basicView), basicView); }

int getMessageWaiting(void) { return readWord(offsetof(GSCCPVarLayout, messageWaiting), -1); }
int setMessageWaiting(int waiting) { return writeWord(offsetof(GSCCPVarLayout, messageWaiting), waiting); }

int getCFwdAll(void) { return readWord(offsetof(GSCCPVarLayout, forwardAll), 0); }
int setCFwdAll(int forwarded) { return writeWord(offsetof(GSCCPVarLayout, forwardAll), forwarded); }

// Reads the three fields under one hold, so they belong to the same moment, which three separate
// getters could not promise. On a 0 result a given snapshot holds the defaults: unregistered,
// idle, basicView 0.
int getCallSnapshot(KyruCallSnapshot *snapshot)
{
    if (!snapshot)
        return 0;
    snapshot->registered = 0;
    snapshot->callState = kIdle;
    snapshot->basicView = 0;
    HeldGSCCPVar held;
    if (!held.ok())
        return 0;
    // Goes to a local first, because the caller's snapshot may change only once the release has
    // succeeded. The initialisers follow the member order of KyruCallSnapshot and must be changed
    // along with it.
    KyruCallSnapshot read = {held.block->registered, callStateOf(held.block->callState), held.block->basicView};
    // As the one-field getters: a release that fails reads as a block that could not be read.
    if (held.release() != 0)
        return 0;
    *snapshot = read;
    return 1;
}

// Either pointer may be null to skip that text. The whole field is copied, and a text as long as
// its field has no terminator, so callers must bound their reads by the field width.
int getPrimaryLineNumber(char *number, char *label)
{
    HeldGSCCPVar held;
    if (!held.ok())
        return -1;
    if (number)
        memcpy(number, held.block->primaryNumber, KYRU_LINE_NUMBER_BYTES);
    if (label)
        memcpy(label, held.block->primaryLabel, KYRU_LINE_LABEL_BYTES);
    return held.release();
}

// Returns -1 when the block cannot be held, otherwise the result of the release.
int setPrimaryLineNumber(const char *number, const char *label)
{
    HeldGSCCPVar held;
    if (!held.ok())
        return -1;
    putFieldText(held.block->primaryNumber, KYRU_LINE_NUMBER_BYTES, number);
    putFieldText(held.block->primaryLabel, KYRU_LINE_LABEL_BYTES, label);
    return held.release();
}

// Valid lines run from 0 to KYRU_LINE_COUNT - 1; others give -1. As with the primary number, a
// full-width text arrives without a terminator.
int getMultiLineNumber(int line, char *number)
{
    HeldGSCCPVar held;
    if (!held.ok() || !validLine(line))
        return -1;
    if (number)
        memcpy(number, held.block->lineNumber[line], KYRU_LINE_NUMBER_BYTES);
    // The result is not passed on here, unlike in getPrimaryLineNumber: once the copy is made the
    // call returns 0.
    held.release();
    return 0;
}

int setMultiLineNumber(int line, const char *number)
{
    HeldGSCCPVar held;
    if (!held.ok() || !validLine(line))
        return -1;
    putFieldText(held.block->lineNumber[line], KYRU_LINE_NUMBER_BYTES, number);
    held.release();
    return 0;
}

int getMultiLineButtonDef(int line)
{
    HeldGSCCPVar held;
    if (!held.ok() || !validLine(line))
        return -1;
    // The value is read before the guard goes out of scope, so still under the hold. A stored -1
    // would look the same as a failure.
    return held.block->buttonDef[line];
}

int setMultiLineButtonDef(int line, int value)
{
    HeldGSCCPVar held;
    if (!held.ok() || !validLine(line))
        return -1;
    held.block->buttonDef[line] = value;
    held.release();
    return 0;
}

// Empties each number by its first byte only; the bytes behind it stay, whereas
// resetGSCCPVarStruct zeroes the whole fields. The primary number and label are left alone.
int cleanAllLineNumber(void)
{
    HeldGSCCPVar held;
    if (!held.ok())
        return -1;
    for (int line = 0; line < KYRU_LINE_COUNT; line++) {
        held.block->lineNumber[line][0] = '\0';
        held.block->buttonDef[line] = 0;
    }
    held.release();
    return 0;
}

// The getters return 1 on success and 0 on failure; the setters below return nothing, so a caller
// that must know reads the template back.
int SIG3GUI_getDateTemplate(char *buffer) { return copyTemplateOut(buffer, true); }
int SIG3GUI_getTimeTemplate(char *buffer) { return copyTemplateOut(buffer, false); }
void SIG3GUI_setDateTemplate(const char *text) { storeTemplate(text, true); }
void SIG3GUI_setTimeTemplate(const char *text) { storeTemplate(text, false); }
