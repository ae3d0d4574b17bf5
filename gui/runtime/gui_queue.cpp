// The GUI queue's reading side: creation, the blocking read and the sorting of frames, with the handle
// check that keeps words from other processes from ever becoming pointers.
#include "gui/runtime/gui_queue.h"
#include "gui/apps/settings/security.h"
#include "gui/base/reqlist.h"
#include "gui/services/services_seam.h"
#include "gui/services/xml_objects.h"
#include "kyru/task.h"
#include "platform/handle.h"
#include "platform/log.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Reads frames from a queue and sorts them into items whose object, if the code carries one, has
// been exchanged for its handle. GUI_decodeFrame does the sorting for every reader; an item it
// accepts owns its frame and object until GUI_releaseItem frees both or a handler takes the object
// and clears the pointer. A queue is drained when it is opened, so a new mode does not act on old
// messages.
void drainQueue(int fd)
{
    FifoMsg *frame = nullptr;
    while (fifoRead(fd, &frame, 0) == 0 && frame) {
        GuiQueueItem item;
        if (GUI_decodeFrame(frame, &item) == 0)
            GUI_releaseItem(&item);
        // The frame is freed by now on either path, so the pointer is cleared before the next
        // read; otherwise evqMsgFree after the loop could free it twice.
        frame = nullptr;
    }
    evqMsgFree(frame);
}

} // namespace

// Each code has its own way to free its object, so a new object code needs a case here. Objects of
// codes not listed are left alone.
void GUI_releaseObject(int code, void *object)
{
    if (!object)
        return;
    switch (code) {
    case GUI_MSG_REQUEST:
        GUI_freeRequestList(static_cast<RequestList *>(object));
        break;
    case GUI_MSG_CARD_TEXT:
    case GUI_MSG_POST_FOR_CURRENT:
        free(object);
        break;
    case GUI_MSG_PAGE_LOADED:
    case GUI_MSG_SERVICE_RESPONSE:
        HTTP_releaseRequest(static_cast<HttpRequest *>(object));
        break;
    case GUI_MSG_IMAGE_DONE:
        XSVC_releaseImageRequest(object);
        break;
    case GUI_MSG_IMAGE_PIECE:
        IMG_releaseFetchPiece(object);
        break;
    case GUI_MSG_PUSH_JOB:
        PUSH_releaseJob(object);
        break;
    case GUI_MSG_SECURITY_DONE:
        SEC_releaseDone(object);
        break;
    }
}

void GUI_createQueue(int *handle, const char *path)
{
    if (!GUI_openQueue(handle, path))
        return;
    drainQueue(*handle);
    nprintf("Queue created: %s %d\n", path ? path : "", *handle);
}

void GUI_createGuiQueue()
{
    if (!GUI_openGuiQueue())
        return;
    drainQueue(GUI_queueDescriptor());
    nprintf("Queue created: %s %d\n", GUI_QUEUE_PATH, GUI_queueDescriptor());
}

int GUI_decodeFrame(FifoMsg *frame, GuiQueueItem *item)
{
    memset(item, 0, sizeof *item);
    item->text = "";
    if (!frame)
        return -1;
    item->frame = frame;
    item->code = frame->id;
    // The upper bound of 1 << 20 words keeps the byte count below at 4 MiB at most, well within an
    // int.
    if (frame->count < 0 || frame->count > (1 << 20)) {
        kyru_syslog(LOG_WARNING, "GUI queue: frame %d with count %d dropped\n", frame->id, frame->count);
        evqMsgFree(frame);
        item->frame = nullptr;
        return -1;
    }
    item->textBytes = frame->count * 4;
    if (frame->count > 0)
        item->text = reinterpret_cast<const char *>(frame->data);
    if (frame->count >= 2)
        item->word = uint32_t(frame->data[1]);
    if (!GUI_codeCarriesObject(frame->id))
        return 0;
    // An object code is only ever ours: two words, our tag, a live handle of the code's kind.
    uint32_t word0 = frame->count == 2 ? uint32_t(frame->data[0]) : 0;
    void *object = nullptr;
    // For code 0x21 and process tag 0x1234 the first word must be 0x12340021. The handle is taken
    // out of the table, so a repeated frame cannot obtain the same object twice.
    if (frame->count == 2 && uint16_t(word0) == uint16_t(frame->id) && (word0 >> 16) == GUI_processTag())
        object = kyru_handle_take(item->word, uint8_t(frame->id));
    if (!object) {
        kyru_syslog(LOG_WARNING, "GUI queue: code %d with unknown handle 0x%x dropped\n", frame->id, item->word);
        evqMsgFree(frame);
        item->frame = nullptr;
        return -1;
    }
    item->object = object;
    return 0;
}

void GUI_releaseItem(GuiQueueItem *item)
{
    if (!item)
        return;
    GUI_releaseObject(item->code, item->object);
    item->object = nullptr;
    evqMsgFree(item->frame);
    item->frame = nullptr;
}

int GUI_receiveQueue(int handle, int *code, void **pointer)
{
    FifoMsg *frame = nullptr;
    if (fifoRead(handle, &frame, 1) != 0 || !frame) {
        evqMsgFree(frame);
        return 0;
    }
    GuiQueueItem item;
    if (GUI_decodeFrame(frame, &item) != 0)
        return 0;
    if (code)
        *code = item.frame->count >= 1 ? int(uint16_t(item.frame->data[0])) : item.code;
    if (pointer)
        *pointer = item.object ? item.object : reinterpret_cast<void *>(uintptr_t(item.word));
    // The object now belongs to the caller, so only the frame is freed here.
    item.object = nullptr;
    evqMsgFree(item.frame);
    return 1;
}
