/*
 * Two small services of call control: the reboot code it keeps across restarts in
 * /etc/sccprebootcode, and the device-capabilities answer it gives the pushed-request service (the
 * handset's model, screen and browser languages).
 */
#include "kyru/calllog.h"
#include "lib/text/text_private.h"
#include "kyru/model.h"
#include "kyru/settings.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int kRebootCodeMode = 0644;
constexpr size_t kCapsBytes = 512;
constexpr size_t kXmlEntityMax = 6; /* "&quot;" */
const char kCapsRequest[] = "<getDeviceCaps/>";

/* The settings' texts go into XML attribute and element text: markup characters are escaped, so a
 * configured value cannot change the answer's structure. */
std::string escapeMarkup(const char *text)
{
    std::string out(kXmlEntityMax * strlen(text) + 1, '\0');
    out.resize(kyru_text::escapeMarkup(text, out.data(), out.size(), true));
    return out;
}

ssize_t readAt(int fd, void *buf, size_t n, off_t at)
{
    for (;;) {
        ssize_t r = pread(fd, buf, n, at);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

ssize_t writeAt(int fd, const void *buf, size_t n, off_t at)
{
    for (;;) {
        ssize_t r = pwrite(fd, buf, n, at);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

} // namespace

int SIG3_LastError(int read, int code)
{
    std::string path = kyru_path("/etc/sccprebootcode");
    KyruFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kRebootCodeMode));
    if (!fd.ok())
        return -1;
    uint8_t bytes[4] = {};
    if (read) {
        ssize_t got = 0;
        while (got < 4) {
            ssize_t n = readAt(fd.fd, bytes + got, size_t(4 - got), got);
            if (n <= 0)
                break;
            got += n;
        }
        int32_t value = kyru_get_i32(bytes);
        kyru_syslog(LOG_DEBUG, "SCCPrebootcode[%d:%d:%d:%d]\n", read, code, int(got), value);
        return value;
    }
    // Four bytes in place, flushed: a power cut leaves the old code or the new one.
    kyru_put_i32(bytes, code);
    ssize_t written = writeAt(fd.fd, bytes, sizeof bytes, 0);
    fsync(fd.fd);
    kyru_syslog(LOG_DEBUG, "SCCPrebootcode[%d:%d:%d:%d]\n", read, code, int(written), code);
    return 0;
}

int SIG3GUI_IsGetDeviceCaps(const char *body)
{
    if (!body)
        return 0;
    while (*body && isspace(static_cast<unsigned char>(*body)))
        body++;
    return strncmp(body, kCapsRequest, sizeof kCapsRequest - 1) == 0 ? 1 : 0;
}

int SIG3GUI_GetDeviceCaps(char *buffer)
{
    if (!buffer)
        return -1;
    char language[sizeof(UISettings{}.langCode) + 1] = "en";
    char charset[sizeof(UISettings{}.userLocaleCharset) + 1] = "iso-8859-1";
    UISettings settings;
    if (getUISettings(&settings) == 1) {
        kyru_field_get(language, sizeof language, settings.langCode, sizeof settings.langCode);
        kyru_field_get(charset, sizeof charset, settings.userLocaleCharset, sizeof settings.userLocaleCharset);
    }
    return snprintf(buffer, kCapsBytes,
                    "<getDeviceCapsResponse><physical><modelNumber>" KYRU_MODEL_NAME "</modelNumber>"
                    "<display width=\"176\" height=\"220\" bitDepth=\"16\" isColor=\"true\"/></physical>"
                    "<services sdkVersion=\"4.1.3\"><browser><accept>x-VarnuIPPhone/*,text/*,image/png,*/*</accept>"
                    "<acceptLanguage>%s</acceptLanguage><acceptCharset>utf-8,%s;q=0.8</acceptCharset></browser>"
                    "</services></getDeviceCapsResponse>",
                    escapeMarkup(language).c_str(), escapeMarkup(charset).c_str());
}
