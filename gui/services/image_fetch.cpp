// Pictures of a page fetched by URL. The HTTP client streams the body on its receive thread, and the
// image cache is the GUI thread's: every piece is copied and posted to the GUI thread, which hands
// it to the cache. When the cache wants no more (the picture is complete, or its entry is gone) the
// fetch is marked stopped and its later pieces are dropped on the receive thread; a fetch never
// posts more than a picture can hold, however long the server's body is.
#include "gui/services/image_fetch.h"

#include "gui/base/gui_post.h"
#include "gui/render/image_cache.h"
#include "gui/services/http.h"
#include "platform/log.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

/* The most a fetch posts: the largest picture the cache decodes, with room for its header. */
constexpr size_t kFetchBytesMax = 512 * 1024;

struct Fetch {
    HttpRequest *request;
    std::string url;
    size_t posted;
    bool stopped;
};

struct FetchTable {
    std::mutex lock;
    std::vector<Fetch> fetches;
};
FetchTable table;

Fetch *findLocked(HttpRequest *request)
{
    for (Fetch &f : table.fetches)
        if (f.request == request)
            return &f;
    return nullptr;
}

/* A piece on its way to the GUI thread. */
struct FetchPiece {
    std::string url;
    HttpRequest *request; /* compared only, never followed: the request may be gone */
    bool finished;
    std::vector<uint8_t> bytes;
};

void post(FetchPiece *piece)
{
    if (GUI_post(GUI_MSG_IMAGE_PIECE, piece) != 4)
        delete piece;
}

} // namespace

int IMG_openFetchRequest(const char *url)
{
    if (!url || strncmp(url, "http://", 7) != 0)
        return -1;
    HttpRequest *request = OpenURL(url, nullptr, 0, IMG_onFetchData, 0);
    if (!request)
        return -1;
    {
        std::lock_guard<std::mutex> g(table.lock);
        table.fetches.push_back({request, url, 0, false});
    }
    if (HTTP_neverQueued(request)) {
        {
            std::lock_guard<std::mutex> g(table.lock);
            table.fetches.pop_back();
        }
        HTTP_releaseRequest(request);
        return -1;
    }
    return 0;
}

void IMG_onFetchData(HttpRequest *request)
{
    if (!request)
        return;
    bool finished = request->state == HTTP_STATE_COMPLETE || request->state == HTTP_STATE_CLOSED;
    auto *piece = new FetchPiece{};
    piece->request = request;
    piece->finished = finished;
    {
        std::lock_guard<std::mutex> g(table.lock);
        Fetch *f = findLocked(request);
        if (f) {
            piece->url = f->url;
            size_t n = !finished && request->buffer && request->received > 0 ? size_t(request->received) : 0;
            if (f->posted + n > kFetchBytesMax) {
                kyru_syslog(LOG_NOTICE, "picture %s is larger than a picture can be: not read further\n", f->url.c_str());
                f->stopped = true;
            }
            if (!f->stopped && n > 0) {
                const auto *bytes = reinterpret_cast<const uint8_t *>(request->buffer);
                piece->bytes.assign(bytes, bytes + n);
                f->posted += n;
            }
        }
        // The client reads on while the request has room: the room is what this fetch may still
        // post, none once the cache has stopped it.
        if (!finished)
            request->room = f && !f->stopped ? uint32_t(kFetchBytesMax - f->posted) : 0;
        bool drop = !f || (!finished && (f->stopped || piece->bytes.empty()));
        if (f && finished)
            table.fetches.erase(table.fetches.begin() + (f - table.fetches.data()));
        if (drop) {
            delete piece;
            piece = nullptr;
        }
    }
    if (piece)
        post(piece);
    if (finished && HTTP_takeDelivery(request))
        HTTP_releaseRequest(request);
}

void IMG_takeFetchPiece(void *object)
{
    auto *piece = static_cast<FetchPiece *>(object);
    if (!piece)
        return;
    int wanted = IMG_deliverFetchData(piece->url.c_str(), piece->bytes.data(), int(piece->bytes.size()),
                                      piece->finished ? 1 : 0);
    if (wanted <= 0 && !piece->finished) {
        std::lock_guard<std::mutex> g(table.lock);
        // The request is only compared: a finished one is off the table and not found.
        if (Fetch *f = findLocked(piece->request))
            f->stopped = true;
    }
    delete piece;
}

void IMG_releaseFetchPiece(void *object) { delete static_cast<FetchPiece *>(object); }

int IMG_fetchesInProgress()
{
    std::lock_guard<std::mutex> g(table.lock);
    return int(table.fetches.size());
}
