// Host stand-in for the WLAN management library: records the calls and runs an event thread that
// turns simulator commands into the subscribed callbacks.
#include "platform/wlan/wlan_api.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct WlanStandin {
    std::mutex lock;
    WlanEventCallbacks callbacks{};
    bool subscribed = false;
    bool threadStarted = false;
    char client[32] = "";
};
WlanStandin wlan;

void logCall(const char *format, ...) __attribute__((format(printf, 1, 2)));
void logCall(const char *format, ...)
{
    char line[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    std::string dir = kyru_path("/sim/log");
    mkdir(dir.c_str(), 0755);
    KyruFd fd(open((dir + "/wlan.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd.ok()) {
        std::string text = std::string(line) + "\n";
        kyru_write_all(fd.fd, text.data(), text.size());
    }
}

WlanEventCallbacks callbacks()
{
    std::lock_guard<std::mutex> g(wlan.lock);
    return wlan.callbacks;
}

void runCommand(char *line)
{
    WlanEventCallbacks cb = callbacks();
    char word[16] = "";
    int a = 0, b = 0, c = 0;
    char name[WLAN_AP_NAME_BYTES] = "";
    if (sscanf(line, "%15s", word) != 1)
        return;
    logCall("event %s", line);
    if (strcmp(word, "signal") == 0 && sscanf(line, "%*s %d %d", &a, &b) == 2 && cb.signal) {
        cb.signal(a, b);
    } else if (strcmp(word, "state") == 0 && sscanf(line, "%*s %d", &a) == 1 && cb.state) {
        cb.state(a);
    } else if (strcmp(word, "authfail") == 0 && sscanf(line, "%*s %d %d %d", &a, &b, &c) == 3 && cb.authFailure) {
        cb.authFailure(0, a, b, c);
    } else if (strcmp(word, "profile") == 0 && sscanf(line, "%*s %d", &a) == 1 && cb.profileSelected) {
        uint8_t record[WLAN_PROFILE_RECORD_BYTES] = {};
        record[0] = uint8_t(a);
        cb.profileSelected(record);
    } else if (strcmp(word, "ap") == 0 && sscanf(line, "%*s %32s %d", name, &a) >= 1 && cb.apInfo) {
        uint8_t record[WLAN_AP_RECORD_BYTES] = {};
        record[WLAN_AP_DTIM_OFFSET] = uint8_t(a);
        memcpy(record + WLAN_AP_NAME_OFFSET, name, strnlen(name, WLAN_AP_NAME_BYTES - 1));
        cb.apInfo(record);
    } else {
        kyru_syslog(LOG_WARNING, "wlan: unknown command %s", line);
    }
}

void *eventThread(void *)
{
    std::string path = kyru_path("/sim/wlan");
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0622) != 0 && errno != EEXIST) {
        kyru_syslog(LOG_ERR, "wlan: cannot make %s: %m", path.c_str());
        return nullptr;
    }
    KyruFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC)); // read-write: no end of file between writers
    if (!fd.ok())
        return nullptr;
    std::string pending;
    char buf[256];
    for (;;) {
        ssize_t n = kyru_read_retry(fd.fd, buf, sizeof buf);
        if (n <= 0)
            return nullptr;
        pending.append(buf, size_t(n));
        size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (!line.empty() && line.size() < 200)
                runCommand(line.data());
        }
        if (pending.size() > 4096)
            pending.clear();
    }
}

} // namespace

extern "C" {

int wlanAPI_init(const char *client)
{
    std::lock_guard<std::mutex> g(wlan.lock);
    snprintf(wlan.client, sizeof wlan.client, "%s", client ? client : "");
    logCall("init %s", wlan.client);
    return 0;
}

int wlanAPI_SubscribeEvents(const WlanEventCallbacks *cb, int flags)
{
    if (!cb)
        return -1;
    std::lock_guard<std::mutex> g(wlan.lock);
    wlan.callbacks = *cb;
    wlan.subscribed = true;
    logCall("subscribe %d", flags);
    return 0;
}

int wlanAPI_StartEventThread(void)
{
    {
        std::lock_guard<std::mutex> g(wlan.lock);
        if (wlan.threadStarted)
            return 0;
        wlan.threadStarted = true;
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, eventThread, nullptr) != 0)
        return -1;
    pthread_detach(thread);
    logCall("event thread");
    return 0;
}

int wlanAPI_set_syslog_level(int level, int driverLevel)
{
    logCall("syslog level %d %d", level, driverLevel);
    return 0;
}

int wlanAPI_set_regulatory_domain(int high, int low)
{
    logCall("regulatory domain %d %d", high, low);
    return 0;
}

int wlanAPI_global_wlan_disable(int disable)
{
    logCall("global disable %d", disable);
    return 0;
}

int wlanAPI_update_profile(int index, const void *profile, int length)
{
    logCall("update profile %d (%d bytes)", index, profile ? length : 0);
    return profile ? 0 : -1;
}

int wlanAPI_get_wlan_statistics(void *statistics, int length)
{
    if (statistics && length > 0)
        memset(statistics, 0, size_t(length));
    return 0;
}

} // extern "C"
