// Posting to the GUI queue: the frame every layer sends, with the object handed over as a handle of
// the process's table and this process's tag beside it, so that the receiver can tell it is ours.
#include "gui/base/gui_post.h"
#include "kyru/fifo.h"
#include "kyru/task.h"
#include "platform/handle.h"
#include "platform/log.h"

#include <atomic>
#include <cstdint>
#include <random>
#include <unistd.h>

namespace {

/* Read by every thread that posts: the fields are loaded and stored atomically. */
struct GuiPostState {
    int queueHandle = -1;
    GuiPostDiagnostics diagnostics = nullptr;
};
GuiPostState post;

uint16_t makeTag()
{
    std::random_device rd;
    uint16_t tag = 0;
    while (tag == 0)
        tag = uint16_t(rd() ^ uint32_t(getpid()));
    return tag;
}

} // namespace

bool GUI_openQueue(int *handle, const char *path)
{
    if (!handle)
        return false;
    if (*handle >= 0)
        return true;
    // Other threads read the handle to post and, at shutdown, to close it: publish it atomically.
    int fd = fifoCreate(path);
    __atomic_store_n(handle, fd < 0 ? -1 : fd, __ATOMIC_SEQ_CST);
    if (fd < 0)
        nprintf("Failed to create queue %s!\n", path ? path : "");
    else
        nprintf("Queue created: %s %d\n", path, fd);
    return false;
}

int GUI_queueDescriptor() { return __atomic_load_n(&post.queueHandle, __ATOMIC_SEQ_CST); }

bool GUI_openGuiQueue() { return GUI_openQueue(&post.queueHandle, GUI_QUEUE_PATH); }

void GUI_closeGuiQueue()
{
    int queue = __atomic_exchange_n(&post.queueHandle, -1, __ATOMIC_SEQ_CST);
    if (queue >= 0)
        fifoClose(queue);
}

void GUI_forgetGuiQueueForTest() { __atomic_store_n(&post.queueHandle, -1, __ATOMIC_SEQ_CST); }

int GUI_post(int code, const void *pointer) { return SendQ(GUI_queueDescriptor(), code, pointer); }

void GUI_setPostDiagnostics(GuiPostDiagnostics diagnostics)
{
    __atomic_store_n(&post.diagnostics, diagnostics, __ATOMIC_RELEASE);
}

uint16_t GUI_processTag()
{
    static const uint16_t tag = makeTag();
    return tag;
}

bool GUI_codeCarriesObject(int code)
{
    switch (code) {
    case GUI_MSG_REQUEST:
    case GUI_MSG_PAGE_LOADED:
    case GUI_MSG_SERVICE_RESPONSE:
    case GUI_MSG_CARD_TEXT:
    case GUI_MSG_IMAGE_DONE:
    case GUI_MSG_POST_FOR_CURRENT:
    case GUI_MSG_IMAGE_PIECE:
    case GUI_MSG_PUSH_JOB:
    case GUI_MSG_SECURITY_DONE:
        return true;
    }
    return false;
}

int SendQ(int handle, int code, const void *pointer)
{
    if (handle < 0)
        return handle;
    int32_t words[2];
    uint32_t handleWord = 0;
    if (GUI_codeCarriesObject(code) && pointer) {
        handleWord = kyru_handle_put(const_cast<void *>(pointer), uint8_t(code));
        if (!handleWord) {
            kyru_syslog(LOG_WARNING, "SendQ: no handle for code %d\n", code);
            return 0;
        }
        words[0] = int32_t((uint32_t(GUI_processTag()) << 16) | uint16_t(code));
        words[1] = int32_t(handleWord);
    } else {
        words[0] = int32_t(uint16_t(code));
        words[1] = int32_t(uint32_t(reinterpret_cast<uintptr_t>(pointer)));
    }
    int rc = fifoSend(handle, code, 2, words, 0);
    if (rc == 0)
        return 4;
    if (handleWord)
        kyru_handle_take(handleWord, uint8_t(code)); // the object stays with the caller
    int lastCode = 0, progress = 0, dispatchingCode = 0;
    if (GuiPostDiagnostics diagnostics = __atomic_load_n(&post.diagnostics, __ATOMIC_ACQUIRE))
        diagnostics(&lastCode, &progress, &dispatchingCode);
    kyru_syslog(LOG_WARNING, "SendQ failed:%d(%d %d %d)\n", rc, lastCode, progress, dispatchingCode);
    return 0;
}
