// Replies come from the security daemon, another process: the dumps of a datagram and of each
// body must take any bytes of any length without reading out of their bounds.
#include "gui/secd_common/sec_common.h"
#include "platform/log.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void dropLine(int, const char *, void *) {}

const bool quiet = [] {
    kyru_log_set_capture(dropLine, nullptr);
    secLog_useSyslog(1);
    secLog_enableDebug(1);
    secLog_enableVerbose(1);
    return true;
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    (void)quiet;
    // An exact-size copy, so that any read past the datagram is caught.
    std::vector<uint8_t> datagram(data, data + size);
    int length = int(size);
    secDump_reply(datagram.data(), length);
    secDump_request(datagram.data(), length);
    for (int type = 0; type <= 18; type++) {
        secDump_body(1, type, datagram.data(), length);
        secDump_body(0, type, datagram.data(), length);
    }
    return 0;
}
