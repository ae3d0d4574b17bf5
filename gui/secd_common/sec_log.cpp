/*
 * The security client's tagged log. A line is written in two steps: the location (kind, source
 * name, line, function) and then the message, so the kind's switch can drop the line before it is
 * formatted. Lines go to standard output unless the syslog switch is on; in the gui program every
 * switch stays off, so only warnings and errors appear.
 */
#include "gui/secd_common/sec_common.h"
#include "platform/field.h"
#include "platform/log.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace {

// Formats log lines and sends them either to standard output or to syslog. secLog_setLocation
// stores kind, source, line and function in g_log, or marks the line as dropped; the secLog_printf
// that follows reads them from there, so the two calls belong together in that order.
// secLog_print, secLog_printNamed and secLog_hexDump bypass this pairing and the kind switches.
// All of them share the syslog switch, and the program name is filled in when first needed.
constexpr size_t kMessageSize = 256;
// Holds the widest line secLog_printf builds: full name, source, function and message with tag,
// line number and punctuation come to 472 characters, so the closing newline is not cut off.
constexpr size_t kLineSize = 512;
constexpr size_t kProgNameSize = 64;

struct SecLogState {
    int kind = SEC_LOG_OFF;
    char source[64] = {0}; /* copied: the caller's text need not outlive the call */
    int line = 0;
    char function[64] = {0};
    bool location = false;
    bool debug = false;
    bool verbose = false;
    bool info = false;
    bool syslog = false;
    char progName[kProgNameSize] = {0};
};
SecLogState g_log;

struct KindInfo {
    const char *tag;
    int level;
};

// The tag goes into the line, the level to syslog. An unlisted kind still gets printed, with a tag
// that makes it stand out.
KindInfo kindInfo(int kind)
{
    switch (kind) {
    case SEC_LOG_GENR: return {"GENR", LOG_NOTICE};
    case SEC_LOG_VERB: return {"VERB", LOG_DEBUG};
    case SEC_LOG_INFO: return {"INFO", LOG_INFO};
    case SEC_LOG_DBUG: return {"DBUG", LOG_DEBUG};
    case SEC_LOG_SYSL: return {"SYSL", LOG_NOTICE};
    case SEC_LOG_WARN: return {"WARN", LOG_WARNING};
    case SEC_LOG_EROR: return {"EROR", LOG_ERR};
    default: return {"<TYPE ?!>", LOG_NOTICE};
    }
}

// Runs at writing time, so a name set before the first line wins, and setting an empty name brings
// the pid form back with the next line that needs it.
void nameAfterPidWhenEmpty()
{
    if (g_log.progName[0] == '\0')
        snprintf(g_log.progName, sizeof g_log.progName, "pid_%d", int(getpid()));
}

void emit(int level, const char *line)
{
    if (g_log.syslog) {
        kyru_syslog_text(level, line);
        return;
    }
    fputs(line, stdout);
    // Flushed per line so that output shows up at once even when standard output is a pipe or
    // file, which would otherwise be buffered.
    fflush(stdout);
}

} // namespace

void secLog_setLocation(int kind, const char *source, int line, const char *function)
{
    if ((kind == SEC_LOG_VERB && !g_log.verbose) || (kind == SEC_LOG_INFO && !g_log.info) ||
        (kind == SEC_LOG_DBUG && !g_log.debug)) {
        // The kind stays stored after a line is written, so a dropped line must overwrite it;
        // otherwise the next secLog_printf would go out under the previous location.
        g_log.kind = SEC_LOG_OFF;
        return;
    }
    g_log.kind = kind;
    kyru_copy(g_log.source, sizeof g_log.source, source ? source : "");
    g_log.line = line;
    kyru_copy(g_log.function, sizeof g_log.function, function ? function : "");
}

void secLog_printf(const char *format, ...)
{
    if (g_log.kind == SEC_LOG_OFF || !format)
        return;
    char message[kMessageSize];
    va_list args;
    va_start(args, format);
    // Cuts a message longer than 255 characters.
    vsnprintf(message, sizeof message, format, args);
    va_end(args);

    nameAfterPidWhenEmpty();
    KindInfo info = kindInfo(g_log.kind);
    const char *fn = g_log.function;
    char line[kLineSize];
    // Three layouts: with locations on, name:EROR:source[line]:function: message; for warnings and
    // errors without them, name:EROR:function: message; for other kinds, name:function: message.
    // The syslog forms leave out the program name.
    if (g_log.location) {
        if (g_log.syslog)
            snprintf(line, sizeof line, "%s:%s[%d]:%s: %s\n", info.tag, g_log.source, g_log.line, fn, message);
        else
            snprintf(line, sizeof line, "%s:%s:%s[%d]:%s: %s\n", g_log.progName, info.tag, g_log.source,
                     g_log.line, fn, message);
    } else if (g_log.kind == SEC_LOG_WARN || g_log.kind == SEC_LOG_EROR) {
        if (g_log.syslog)
            snprintf(line, sizeof line, "%s:%s: %s\n", info.tag, fn, message);
        else
            snprintf(line, sizeof line, "%s:%s:%s: %s\n", g_log.progName, info.tag, fn, message);
    } else {
        if (g_log.syslog)
            snprintf(line, sizeof line, "%s: %s\n", fn, message);
        else
            snprintf(line, sizeof line, "%s:%s: %s\n", g_log.progName, fn, message);
    }
    emit(info.level, line);
}

// Writes the text as it stands: no prefix and no newline added, so the caller supplies the line
// end.
void secLog_print(const char *format, ...)
{
    if (!format)
        return;
    char text[kLineSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    emit(LOG_NOTICE, text);
}

void secLog_printNamed(const char *format, ...)
{
    if (!format)
        return;
    char text[kLineSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_log.syslog) {
        kyru_syslog_text(LOG_NOTICE, text);
        return;
    }
    nameAfterPidWhenEmpty();
    // Room for a name of 63, the colon, a text of 511 and the terminator.
    char line[kLineSize + kProgNameSize + 1];
    snprintf(line, sizeof line, "%s:%s", g_log.progName, text);
    emit(LOG_NOTICE, line);
}

// Prints nothing, but the arguments at each call are still evaluated.
void secDebug(const char *, ...) {}

void secLog_hexDump(const void *bytes, int length)
{
    if (!bytes || length <= 0)
        return;
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    for (int start = 0; start < length; start += 16) {
        int count = length - start < 16 ? length - start : 16;
        // A row takes 5 characters for the first byte and 3 for each of the other 15, 50 in all,
        // so it fits with its terminator.
        char hex[16 * 3 + 8] = {0};
        char shown[17] = {0};
        size_t at = 0;
        for (int i = 0; i < 16; i++) {
            if (i < count) {
                uint8_t b = p[start + i];
                at += size_t(snprintf(hex + at, sizeof hex - at, i == 0 ? " * %02X" : " %02X", b));
                shown[i] = (b >= 0x20 && b < 0x7F) ? char(b) : '.';
            } else {
                // Pads a short last row so its text column lines up. A length of 20 gives a row of
                // 16 bytes and one of 4 bytes plus 12 blanks.
                at += size_t(snprintf(hex + at, sizeof hex - at, "   "));
            }
        }
        secLog_print("%s  [%s]\n", hex, shown);
    }
}

void secLog_enableLocation(int on) { g_log.location = on > 0; }
void secLog_enableDebug(int on) { g_log.debug = on > 0; }
void secLog_enableVerbose(int on) { g_log.verbose = on > 0; }
void secLog_enableInfo(int on) { g_log.info = on > 0; }
int secLog_debugEnabled() { return g_log.debug; }
int secLog_verboseEnabled() { return g_log.verbose; }
int secLog_infoEnabled() { return g_log.info; }
// Only exactly 1 turns syslog on, whereas the other switches accept any positive number.
void secLog_useSyslog(int on) { g_log.syslog = on == 1; }

// A null name changes nothing and just returns the current one. The result is the live buffer, not
// a copy.
char *secReq_setProgName(const char *name)
{
    if (name)
        kyru_copy(g_log.progName, sizeof g_log.progName, name);
    return g_log.progName;
}

const char *secReq_progName() { return g_log.progName; }
