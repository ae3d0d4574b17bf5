// Stand-in for the event-manager client's send until that client is built: nothing reaches the
// event manager, and every send reports the failure a missing event FIFO gives.
#include "lib/ipc/evmgr_send.h"
#include "platform/log.h"

#include <atomic>

extern "C" KYRU_API int sendEventToEvMgr(int eventClass, int count, const int32_t *, int)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        kyru_syslog(LOG_WARNING, "sendEventToEvMgr: no event-manager client in this build (class 0x%x, %d words)",
                    unsigned(eventClass), count);
    return -1;
}
