// What a gui module under test asked of call control: the GUI events waiting on call control's FIFO,
// as code and argument byte.
#pragma once
#include "kyru/callctl.h"
#include "kyru/fifo.h"

#include <cstdint>
#include <utility>
#include <vector>

using CallControlRequests = std::vector<std::pair<int, int>>;

/* Adds every GUI event waiting on the FIFO to requests (other frames are read and dropped). */
inline void readCallControlRequests(int fifo, CallControlRequests &requests)
{
    FifoMsg *m = nullptr;
    while (fifoRead(fifo, &m, 0) == 0 && m) {
        uint32_t id = uint32_t(m->id);
        if ((id & 0xffff) == KYRU_SKCP_GUI_EVENT)
            requests.emplace_back(int(id >> 16 & 0xff), int(id >> 24));
        evqMsgFree(m);
        m = nullptr;
    }
}

/* The event with that code (and argument, unless -1) is among the requests read so far. */
inline bool callControlWasAsked(const CallControlRequests &requests, int code, int argument = -1)
{
    for (auto &[c, a] : requests)
        if (c == code && (argument < 0 || a == argument))
            return true;
    return false;
}
