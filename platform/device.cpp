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

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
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

void mkdirs(const std::string &dir)
{
    for (size_t i = 1; i <= dir.size(); i++)
        if (i == dir.size() || dir[i] == '/')
            mkdir(dir.substr(0, i).c_str(), 0755);
}

} // namespace

std::string kyru_standin_file(const char *device, const char *field)
{
    std::string dir = kyru_root() + "/sim/dev/" + device;
    mkdirs(dir);
    return dir + "/" + field;
}

long kyru_standin_get(const char *device, const char *field, long fallback)
{
    std::ifstream in(kyru_standin_file(device, field));
    long v;
    std::string text;
    if (!(in >> text))
        return fallback;
    char *end = nullptr;
    v = strtol(text.c_str(), &end, 0);
    return end && *end == '\0' ? v : fallback;
}

void kyru_standin_set(const char *device, const char *field, long value)
{
    std::string text = std::to_string(value) + "\n";
    kyru_write_file_atomic(kyru_standin_file(device, field).c_str(), text.data(), text.size(), 0644);
}

bool kyru_standin_read_blob(const char *device, const char *field, void *buf, size_t n)
{
    KyruFd fd(open(kyru_standin_file(device, field).c_str(), O_RDONLY | O_CLOEXEC));
    return fd.ok() && kyru_read_all(fd.fd, buf, n) == ssize_t(n);
}

void kyru_standin_write_blob(const char *device, const char *field, const void *buf, size_t n)
{
    kyru_write_file_atomic(kyru_standin_file(device, field).c_str(), buf, n, 0644);
}

void kyru_standin_log(const char *device, const char *format, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    std::string dir = kyru_root() + "/sim/log";
    mkdirs(dir);
    KyruFd fd(open((dir + "/devices.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd.ok()) {
        std::string text = std::string(device) + " " + line + "\n";
        kyru_write_all(fd.fd, text.data(), text.size());
    }
}

bool kyru_standin_should_fail(const char *device, const char *op, long request, bool hasRequest)
{
    std::ifstream in(kyru_root() + "/sim/fail/" + device);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string what, req;
        words >> what >> req;
        if (what != op)
            continue;
        if (req.empty() || (hasRequest && strtol(req.c_str(), nullptr, 0) == request))
            return true;
    }
    return false;
}

int kyru_dev_open(const char *path, int flags)
{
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
    const KyruStandin *s = standinOf(fd);
    if (s && kyru_standin_should_fail(s->name, "read", 0, false)) {
        errno = EIO;
        return -1;
    }
    return kyru_read_retry(fd, buf, n);
}

ssize_t kyru_dev_write(int fd, const void *buf, size_t n)
{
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
