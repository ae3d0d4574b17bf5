// Frames on the FIFOs and the event-manager socket come from other processes: whatever bytes
// arrive, the reader must stay in bounds, allocate no more than its cap and free what it took.
#include "kyru/fifo.h"
#include "lib/ipc/frame.h"

#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 60000) // stays below a pipe's capacity so the whole input is queued at once
        return 0;
    int fds[2];
    if (pipe2(fds, O_NONBLOCK) < 0)
        return 0;
    if (size && write(fds[1], data, size) != ssize_t(size)) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    close(fds[1]);
    struct timeval none = {0, 0};
    for (int frames = 0; frames < 1000; frames++) {
        FifoMsg *msg = nullptr;
        int rc = kyru_frame_read(fds[0], &msg, 2, &none, nullptr);
        if (rc == 0) {
            volatile uint32_t sum = 0;
            for (int32_t i = 0; i < msg->count; i++)
                sum = sum + uint32_t(msg->data[i]);
            evqMsgFree(msg);
        } else if (rc != -5) {
            break;
        }
    }
    close(fds[0]);
    return 0;
}
