// Device seam: system calls on the handset, file-backed stand-ins on a PC.
#include "platform/device.h"
#include "platform/io.h"
#include "platform/path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#if KYRU_TARGET

int kyru_dev_open(const char *path, int flags) { return open(path, flags); }
int kyru_dev_ioctl(int fd, unsigned long request, void *argument) { return ioctl(fd, request, argument); }
ssize_t kyru_dev_read(int fd, void *buf, size_t n) { return kyru_read_retry(fd, buf, n); }
ssize_t kyru_dev_write(int fd, const void *buf, size_t n) { return kyru_write_retry(fd, buf, n); }
int kyru_dev_close(int fd) { return close(fd); }

#else

#include "platform/standin.h"
#include "platform/watched_file.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

struct OpenDevice {
    int fd;
    const KyruStandin *standin;
};

std::mutex openLock;
std::vector<OpenDevice> openDevices;

/* The request log, kept open once written to. */
struct RequestLog {
    std::mutex lock;
    int fd = -1;
};
RequestLog requestLog;

const KyruStandin *standinOf(int fd)
{
    std::lock_guard<std::mutex> g(openLock);
    for (const OpenDevice &d : openDevices)
        if (d.fd == fd)
            return d.standin;
    return nullptr;
}

void forget(int fd)
{
    std::lock_guard<std::mutex> g(openLock);
    for (size_t i = 0; i < openDevices.size(); i++)
        if (openDevices[i].fd == fd) {
            openDevices.erase(openDevices.begin() + long(i));
            return;
        }
}

/* Makes a folder and the ones above it that are missing: one call when it is there already (the
 * stand-ins ask on every device call). */
void mkdirs(const std::string &dir)
{
    if (dir.empty() || mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST)
        return;
    if (errno != ENOENT)
        return;
    size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return;
    mkdirs(dir.substr(0, slash));
    mkdir(dir.c_str(), 0755);
}

std::string standinFolder(const char *device) { return kyru_root() + "/sim/dev/" + device; }

/* What the stand-ins made of their small files, kept while the watched folders stay as they were
 * (the stamp the text was read under): a device call at rest then builds no path, copies no text
 * and parses nothing. A stamp of 0 is never current: such a text is read on every call. */
struct FieldAnswer {
    std::string device, field;
    unsigned long stamp = 0;
    bool haveNumber = false;
    long number = 0;
};

struct FailRule {
    std::string op;
    bool anyRequest = true;
    long request = 0;
};

struct FailRules {
    std::string device;
    unsigned long stamp = 0;
    std::vector<FailRule> rules;
};

struct Answers {
    std::mutex lock;
    std::vector<FieldAnswer> fields;
    std::vector<FailRules> fails;
};
// Never destroyed: device calls may come from threads still running while the process exits.
Answers &answers = *new Answers;

/* The first word of a field's text as a whole number, if it is one. */
bool firstWordNumber(const std::string &text, long &value)
{
    const char *word = text.c_str();
    while (*word && isspace(static_cast<unsigned char>(*word)))
        word++;
    const char *stop = word;
    while (*stop && !isspace(static_cast<unsigned char>(*stop)))
        stop++;
    if (stop == word)
        return false;
    std::string number(word, size_t(stop - word));
    char *end = nullptr;
    value = strtol(number.c_str(), &end, 0);
    return end && *end == '\0';
}

/* One rule a line: the operation, then the request it is for (any request without one). */
std::vector<FailRule> parseFailRules(const std::string &text)
{
    std::vector<FailRule> rules;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        FailRule rule;
        std::string req;
        words >> rule.op >> req;
        rule.anyRequest = req.empty();
        if (!rule.anyRequest)
            rule.request = strtol(req.c_str(), nullptr, 0);
        rules.push_back(std::move(rule));
    }
    return rules;
}

bool ruleMatches(const std::vector<FailRule> &rules, const char *op, long request, bool hasRequest)
{
    for (const FailRule &rule : rules)
        if (rule.op == op && (rule.anyRequest || (hasRequest && rule.request == request)))
            return true;
    return false;
}

FieldAnswer *knownField(const char *device, const char *field)
{
    for (FieldAnswer &a : answers.fields)
        if (a.device == device && a.field == field)
            return &a;
    return nullptr;
}

FailRules *knownRules(const char *device)
{
    for (FailRules &r : answers.fails)
        if (r.device == device)
            return &r;
    return nullptr;
}

/* Where a field is read from: a reader needs no folder made (a missing one reads as no value). */
std::string standinReadPath(const char *device, const char *field) { return standinFolder(device) + "/" + field; }

} // namespace

std::string kyru_standin_file(const char *device, const char *field)
{
    std::string dir = standinFolder(device);
    mkdirs(dir);
    return dir + "/" + field;
}

long kyru_standin_get(const char *device, const char *field, long fallback)
{
    // The first word of the file. Clocks and batteries ask every second and the clock on every
    // reading: the text is read and parsed again only after the device's folder changed.
    unsigned long now = kyru_watched_stamp();
    {
        std::lock_guard<std::mutex> hold(answers.lock);
        if (const FieldAnswer *a = knownField(device, field); a && a->stamp == now)
            return a->haveNumber ? a->number : fallback;
    }
    std::string text;
    unsigned long stamp = 0;
    FieldAnswer fresh;
    if (kyru_watched_read_stamped(standinFolder(device), field, text, &stamp))
        fresh.haveNumber = firstWordNumber(text, fresh.number);
    std::lock_guard<std::mutex> hold(answers.lock);
    FieldAnswer *a = knownField(device, field);
    if (!a) {
        answers.fields.push_back({device, field});
        a = &answers.fields.back();
    }
    a->stamp = stamp;
    a->haveNumber = fresh.haveNumber;
    a->number = fresh.number;
    return a->haveNumber ? a->number : fallback;
}

void kyru_standin_set(const char *device, const char *field, long value)
{
    std::string text = std::to_string(value) + "\n";
    kyru_write_file_replace(kyru_standin_file(device, field).c_str(), text.data(), text.size(), 0644);
    kyru_watched_look_again();
}

bool kyru_standin_read_blob(const char *device, const char *field, void *buf, size_t n)
{
    KyruFd fd(open(standinReadPath(device, field).c_str(), O_RDONLY | O_CLOEXEC));
    return fd.ok() && kyru_read_all(fd.fd, buf, n) == ssize_t(n);
}

void kyru_standin_write_blob(const char *device, const char *field, const void *buf, size_t n)
{
    kyru_write_file_replace(kyru_standin_file(device, field).c_str(), buf, n, 0644);
    kyru_watched_look_again();
}

void kyru_standin_log(const char *device, const char *format, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    std::string text = std::string(device) + " " + line + "\n";
    // The log stays open for appending: every device request of a key press writes to it.
    std::lock_guard<std::mutex> g(requestLog.lock);
    for (int attempt = 0; attempt < 2; attempt++) {
        if (requestLog.fd < 0) {
            std::string dir = kyru_root() + "/sim/log";
            mkdirs(dir);
            requestLog.fd = open((dir + "/devices.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        }
        if (requestLog.fd >= 0 && kyru_write_all(requestLog.fd, text.data(), text.size()) == 0)
            return;
        if (requestLog.fd >= 0)
            close(requestLog.fd);
        requestLog.fd = -1; // opened afresh once: the folder may have been laid out again
    }
}

bool kyru_standin_should_fail(const char *device, const char *op, long request, bool hasRequest)
{
    // Asked on every device call: the rules are read and parsed again only after the fail folder
    // changed.
    unsigned long now = kyru_watched_stamp();
    {
        std::lock_guard<std::mutex> hold(answers.lock);
        if (const FailRules *r = knownRules(device); r && r->stamp == now)
            return ruleMatches(r->rules, op, request, hasRequest);
    }
    std::string text;
    unsigned long stamp = 0;
    std::vector<FailRule> rules;
    if (kyru_watched_read_stamped(kyru_root() + "/sim/fail", device, text, &stamp))
        rules = parseFailRules(text);
    bool fails = ruleMatches(rules, op, request, hasRequest);
    std::lock_guard<std::mutex> hold(answers.lock);
    FailRules *r = knownRules(device);
    if (!r) {
        answers.fails.push_back({device});
        r = &answers.fails.back();
    }
    r->stamp = stamp;
    r->rules = std::move(rules);
    return fails;
}

int kyru_dev_open(const char *path, int flags)
{
    KyruWatchedCall call;
    std::string real = kyru_path(path);
    const KyruStandin *s = kyru_standin_find(path);
    if (s && kyru_standin_should_fail(s->name, "open", 0, false)) {
        errno = EIO;
        return -1;
    }
    // A stand-in's file says the device is there; its contents are the stand-in's business.
    int fd = open(real.c_str(), (flags & ~(O_CREAT | O_TRUNC)) | O_CLOEXEC);
    if (fd < 0 || !s)
        return fd;
    std::lock_guard<std::mutex> g(openLock);
    openDevices.push_back({fd, s});
    return fd;
}

int kyru_dev_ioctl(int fd, unsigned long request, void *argument)
{
    KyruWatchedCall call; // the fail rules and the stand-in's fields by one look at the changes
    const KyruStandin *s = standinOf(fd);
    if (!s) {
        errno = ENOTTY;
        return -1;
    }
    if (kyru_standin_should_fail(s->name, "ioctl", long(request), true)) {
        kyru_standin_log(s->name, "ioctl 0x%lx failed (injected)", request);
        errno = EIO;
        return -1;
    }
    if (!s->ioctl) {
        errno = ENOTTY;
        return -1;
    }
    return s->ioctl(request, argument);
}

ssize_t kyru_dev_read(int fd, void *buf, size_t n)
{
    KyruWatchedCall call;
    const KyruStandin *s = standinOf(fd);
    if (s && kyru_standin_should_fail(s->name, "read", 0, false)) {
        errno = EIO;
        return -1;
    }
    return kyru_read_retry(fd, buf, n);
}

ssize_t kyru_dev_write(int fd, const void *buf, size_t n)
{
    KyruWatchedCall call;
    const KyruStandin *s = standinOf(fd);
    if (s && kyru_standin_should_fail(s->name, "write", 0, false)) {
        errno = EIO;
        return -1;
    }
    if (s && s->write)
        return s->write(buf, n);
    return kyru_write_retry(fd, buf, n);
}

int kyru_dev_close(int fd)
{
    const KyruStandin *s = standinOf(fd);
    forget(fd);
    int rc = close(fd);
    if (s && kyru_standin_should_fail(s->name, "close", 0, false)) {
        errno = EIO;
        return -1;
    }
    return rc;
}

#endif
