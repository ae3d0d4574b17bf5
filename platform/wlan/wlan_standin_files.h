/*
 * What the WLAN stand-ins read from <root>/sim/dev/wlan/: a text file's first line, and a file's
 * lines, re-read at every call so that a simulator change shows at the next refresh.
 */
#pragma once
#include "platform/device.h"
#include "platform/io.h"

#include <fcntl.h>
#include <string>
#include <vector>

namespace wlan_files {

constexpr const char *kDevice = "wlan";
constexpr size_t kMaxFileBytes = 16384;

/* The whole file, or false when it does not exist. */
inline bool readFile(const char *field, std::string *text)
{
    KyruFd fd(open(kyru_standin_file(kDevice, field).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok())
        return false;
    text->clear();
    char buf[1024];
    ssize_t n;
    while ((n = kyru_read_retry(fd.fd, buf, sizeof buf)) > 0 && text->size() < kMaxFileBytes)
        text->append(buf, size_t(n));
    return true;
}

/* The file's first line without its line end, or the fallback when the file does not exist. */
inline std::string firstLine(const char *field, const char *fallback)
{
    std::string text;
    if (!readFile(field, &text))
        return fallback;
    size_t end = text.find_first_of("\r\n");
    return end == std::string::npos ? text : text.substr(0, end);
}

/* The file's non-empty lines; false when the file does not exist. */
inline bool lines(const char *field, std::vector<std::string> *out)
{
    std::string text;
    if (!readFile(field, &text))
        return false;
    out->clear();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            out->push_back(line);
        at = end + 1;
    }
    return true;
}

} // namespace wlan_files
