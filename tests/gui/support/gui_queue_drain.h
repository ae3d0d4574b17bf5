// What a gui module under test posted to its own GUI queue: every waiting frame decoded, a request
// with its parameters in list order, any other code with its text.
#pragma once
#include "gui/base/reqlist.h"
#include "gui/runtime/gui_queue.h"
#include "gui/runtime/gui_thread.h"
#include "kyru/fifo.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

struct PostedItem {
    int code;
    bool request;
    std::vector<std::pair<std::string, std::string>> params; /* a request's, in list order */
    std::string text;                                         /* another code's text payload */
    uint32_t word = 0;                                        /* word 1 of a two-word frame */
};

inline std::vector<PostedItem> drainGuiQueue()
{
    std::vector<PostedItem> items;
    FifoMsg *f = nullptr;
    while (fifoRead(GUI_queueDescriptor(), &f, 0) == 0 && f) {
        GuiQueueItem item;
        if (GUI_decodeFrame(f, &item) == 0) {
            PostedItem p{item.code, item.code == GUI_MSG_REQUEST, {}, {}, item.word};
            if (p.request) {
                RequestListIter *it = GUI_listIterBegin(static_cast<RequestList *>(item.object));
                for (; it && !GUI_listIterAtEnd(it); GUI_listIterNext(it))
                    p.params.emplace_back(static_cast<const char *>(GUI_listIterKey(it)),
                                          static_cast<const char *>(GUI_listIterValue(it)));
                GUI_listIterEnd(it);
            } else if (item.text && item.textBytes > 0) {
                p.text.assign(item.text, size_t(item.textBytes));
            }
            items.push_back(std::move(p));
            GUI_releaseItem(&item);
        }
        f = nullptr;
    }
    return items;
}

/* A request's parameters as "name=value&..." in list order. */
inline std::string queryText(const PostedItem &p)
{
    std::string text;
    for (const auto &[name, value] : p.params)
        text += name + "=" + value + "&";
    return text;
}

/* Handles what waits in the GUI queue as the GUI thread does, batch by batch, until nothing more is
 * posted (requests that handlers post are handled too). Returns false when the queue was still not
 * empty after maxBatches batches. */
inline bool runGuiQueue(int maxBatches = 50)
{
    for (int batch = 0; batch < maxBatches; batch++) {
        FifoMsg *frames[GUI_BATCH_MAX];
        int n = 0;
        FifoMsg *f = nullptr;
        while (n < GUI_BATCH_MAX && fifoRead(GUI_queueDescriptor(), &f, 0) == 0 && f) {
            frames[n++] = f;
            f = nullptr;
        }
        if (n == 0)
            return true;
        GUI_handleBatch(frames, n);
    }
    return false;
}

/* The requests waiting in the queue, each as its names to values (a later same name wins). */
inline std::vector<std::map<std::string, std::string>> drainPostedRequests()
{
    std::vector<std::map<std::string, std::string>> requests;
    for (const PostedItem &p : drainGuiQueue()) {
        if (!p.request)
            continue;
        std::map<std::string, std::string> r;
        for (const auto &[name, value] : p.params)
            r[name] = value;
        requests.push_back(std::move(r));
    }
    return requests;
}

using PostedRequest = std::map<std::string, std::string>;
using RequestParams = std::vector<std::pair<const char *, const char *>>;

/* The first of the requests that names the card, or null. */
inline const PostedRequest *requestNamingCard(const std::vector<PostedRequest> &requests, const std::string &card)
{
    for (const PostedRequest &r : requests)
        if (r.count("card") && r.at("card") == card)
            return &r;
    return nullptr;
}

/* A parameter's value, or "<absent>" (for a missing request too). */
inline std::string paramOf(const PostedRequest *r, const std::string &name)
{
    return r && r->count(name) ? r->at(name) : std::string("<absent>");
}

/* A request as the dispatcher hands it to an application (href and event unless null, then the
 * other parameters in order) offered to the application's handler; what the handler answers. */
inline int offerRequest(int (*handler)(RequestList *), const char *href, const char *event,
                        const RequestParams &more = {})
{
    RequestList *r = GUI_newStringList();
    if (href)
        GUI_listSet(r, "href", href);
    if (event)
        GUI_listSet(r, "event", event);
    for (const auto &[name, value] : more)
        GUI_listSet(r, name, value);
    int rc = handler(r);
    GUI_freeRequestList(r);
    return rc;
}
