/*
 * The downloads of the phone-service objects: icons of icon file menus, the picture of an image
 * file or graphic file menu, ring tones and backgrounds, and the pictures an object decodes from
 * its own pixel data. Requests start on the GUI thread and complete on an HTTP thread; pictures go
 * back to the GUI thread with code 69, ring tones and backgrounds are written where they complete.
 *
 * The table below is the one record of every download in flight and of the pictures the current
 * object owns; the HTTP threads and the GUI thread reach it under one lock. Only URLs of the form
 * the HTTP client fetches are started, and one shared buffer serves the ring-tone, background and
 * picture downloads, so a second one while the first runs is refused.
 */
#include "gui/services/xml_objects.h"
#include "gui/services/services_seam.h"
#include "gui/services/xml_objects_deps.h"
#include "gui/apps/media.h"

#include "gui/engine/card_page.h"
#include "gui/engine/engine.h"
#include "gui/engine/screen_region.h"
#include "gui/render/image_cache.h"
#include "gui/render/lang.h"
#include "gui/base/gui_post.h"
#include "gui/engine/prompt_stack.h"
#include "kyru/audio.h"
#include "kyru/callctl.h"
#include "kyru/guimsg.h"
#include "kyru/settings.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

enum Slot { SLOT_FREE, SLOT_PICTURE_ONLY, SLOT_RUNNING, SLOT_POSTED };

struct Download {
    Slot slot;
    int tag;
    HttpRequest *request;
    char *buffer;
    int imageId;       /* icons and decoded pictures */
    PixelMap *map;     /* the picture's map while the object owns it */
    bool abandoned;    /* the object that asked for it is gone */
};

/* Places 0-9: icons and pictures of the current object; the last two: the shared buffer and the
 * background icon's own buffer. */
enum { PLACE_SHARED = XSVC_MAX_DOWNLOADS, PLACE_BACK_ICON = XSVC_MAX_DOWNLOADS + 1, PLACES };

struct DownloadTable {
    std::mutex lock;
    Download places[PLACES];
    int starting = -1; /* the place whose OpenURL has not returned yet */
    bool adopted = false;
};

DownloadTable table;

int bufferBytes(int tag)
{
    switch (tag) {
    case XSVC_TAG_ICON: return XSVC_ICON_BUFFER_BYTES;
    case XSVC_TAG_PICTURE: return XSVC_PICTURE_BUFFER_BYTES;
    case XSVC_TAG_RING_INSTALL:
    case XSVC_TAG_RING_PREVIEW: return XSVC_RING_BUFFER_BYTES;
    default: return XSVC_BACKGROUND_BUFFER_BYTES;
    }
}

/* The client's completion, on its thread. A request the application gave up (its pending list was
 * reset) is gone once the client frees it: only its place is cleared. */
void forgetRequest(const HttpRequest *request);

void completed(HttpRequest *request)
{
    if (request->state == HTTP_STATE_BODY)
        return; // a buffered request completes once, at its end
    if (!HTTP_takeDelivery(request)) {
        forgetRequest(request);
        return;
    }
    XSVC_imageDownloadDone(request);
}

/* The place of a request (-1 when none); the lock is held. */
int placeOf(const void *request)
{
    for (int i = 0; i < PLACES; i++)
        if (request && table.places[i].request == request && table.places[i].slot != SLOT_FREE)
            return i;
    return -1;
}

/* Frees what a place holds but the request (the caller releases it); the lock is held. */
void clearPlace(Download &d)
{
    free(d.buffer);
    d = Download{};
}


void dropPicture(Download &d)
{
    if (d.map && d.imageId) {
        ImageCacheEntry *e = IMG_findById(d.imageId);
        if (e && e->map == d.map)
            IMG_releasePixelMap(d.map);
    }
    d.map = nullptr;
}

void forgetRequest(const HttpRequest *request)
{
    std::lock_guard<std::mutex> guard(table.lock);
    int place = placeOf(request);
    if (place >= 0) {
        dropPicture(table.places[place]);
        clearPlace(table.places[place]);
    }
}

bool writeFile(const char *path, const char *data, int length)
{
    return data && length >= 0 && kyru_write_file_atomic(kyru_path(path).c_str(), data, size_t(length), 0644) == 0;
}

/* The bytes a request received into its buffer (the client keeps the count within the room). */
int bodyLength(const HttpRequest *request)
{
    if (!request->buffer || request->received < 0)
        return -1;
    return request->received;
}

bool isPng(const char *data, int length)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return length >= 8 && memcmp(data, signature, 8) == 0;
}

bool pngLoads(const char *path)
{
    int alpha = 0, width = 0, height = 0;
    uint8_t *pixels = IMG_decodePngFile(path, &alpha, &width, &height);
    free(pixels);
    return pixels != nullptr;
}

void playRing(const char *path)
{
    AUD_Ring_Stop();
    if (MED_isCallActive() && AUD_getAudioPath() == 0)
        AUD_Play_CallWaiting_Tone();
    else
        AUD_Ring_Play(path);
}

void installRing(const HttpRequest *request, const char *url)
{
    if (!writeFile("/audio/customring.raw", request->buffer, bodyLength(request)))
        return;
    char name[64];
    XSVC_ringDisplayName(url, name, sizeof name);
    writeFile("/audio/customring.name", name, int(strlen(name)));
    playRing("/audio/customring.raw");
    GlobalModeSettings settings;
    if (getGlobalModeSettings(&settings)) {
        // Ring names run default, line 1 ... line 6; button definitions are by line 0 ... 5.
        for (int line = 1; line < KYRU_RING_NAMES; line++)
            if (getMultiLineButtonDef(line - 1) == KYRU_LINE_BUTTON_DIRECTORY_NUMBER)
                snprintf(settings.ringName[line], sizeof settings.ringName[line], "%s", "customring.raw");
        setGlobalModeSettings(&settings);
    }
    GUI_sendPhrasePrompt(6153);
}

void installBackground(const HttpRequest *request)
{
    if (!isPng(request->buffer, bodyLength(request))) {
        GUI_postText(GUI_servicesApp(), "card=error");
        return;
    }
    const char *path = "/usr/share/graphics/customback.png";
    bool good = writeFile(path, request->buffer, bodyLength(request)) && pngLoads(path);
    if (!good)
        unlink(kyru_path(path).c_str());
    GlobalModeSettings settings;
    if (getGlobalModeSettings(&settings)) {
        settings.customBackground = good ? 1 : 0;
        setGlobalModeSettings(&settings);
    }
    // The cache still holds the old picture under the same name, and call control's soft keys
    // are drawn over the background: both are renewed.
    GUI_post(GUI_MSG_SERVICES_WORK, reinterpret_cast<void *>(uintptr_t(XSVC_WORK_DROP_BACKGROUND)));
    SK_handleEvent("SK_GUIREFRESH", nullptr);
    SendMsgToGuiNamedQ(GUI_QUEUE_PATH, 65, "");
}

void installBackgroundIcon(const HttpRequest *request)
{
    if (!isPng(request->buffer, bodyLength(request))) {
        GUI_postText(GUI_servicesApp(), "card=error");
        return;
    }
    const char *path = "/usr/share/graphics/custombackicon.png";
    if (!writeFile(path, request->buffer, bodyLength(request)) || !pngLoads(path))
        unlink(kyru_path(path).c_str());
    GUI_post(GUI_MSG_SERVICES_WORK, reinterpret_cast<void *>(uintptr_t(XSVC_WORK_DROP_BACKGROUND_ICON)));
}

void previewBackground(const HttpRequest *request)
{
    const char *path = "/var/tmp/backpreview.png";
    if (isPng(request->buffer, bodyLength(request)) && writeFile(path, request->buffer, bodyLength(request)) && pngLoads(path)) {
        std::string card = std::string("card=backpreview&amp;img=") + path;
        GUI_postText(GUI_servicesApp(), card.c_str());
    } else {
        GUI_postText(GUI_servicesApp(), "card=error");
    }
}

/* On the GUI thread: a finished picture or icon reaches the page. */
void showDownloadedPicture(int place, Download &d, HttpRequest *request)
{
    if (d.abandoned)
        return;
    CardPage *page = GUI_bodyPage();
    if (d.tag == XSVC_TAG_PICTURE) {
        if (writeFile("/var/tmp/imagefile.png", request->buffer, bodyLength(request))) {
            STR_set(&page->backgroundName, "/var/tmp/imagefile.png");
            GUI_markRegionChanged(REGION_BODY);
        }
        return;
    }
    char path[40];
    snprintf(path, sizeof path, "/var/tmp/iconfile%d.png", place);
    ImageCacheEntry *e = d.imageId ? IMG_findById(d.imageId) : nullptr;
    if (!e || e->map != d.map || !writeFile(path, request->buffer, bodyLength(request)))
        return;
    PixelMap *loaded = IMG_loadImage(path);
    if (!loaded)
        return;
    free(e->map);
    e->map = loaded;
    d.map = loaded;
    GUI_markRegionChanged(REGION_BODY);
}

/* On the GUI thread, the end of a picture request: its buffer goes, an icon's entry stays with the
 * object, and the request leaves the application's pending list (which releases it) or is released. */
void leaveGuiThreadPlace(int place, std::unique_lock<std::mutex> &guard, HttpRequest *request)
{
    Download &d = table.places[place];
    if (d.abandoned || d.tag != XSVC_TAG_ICON) {
        clearPlace(d);
    } else {
        free(d.buffer);
        d.buffer = nullptr;
        d.request = nullptr;
        d.slot = SLOT_PICTURE_ONLY;
    }
    guard.unlock();
    RequestList *pending = GUI_servicesApp() ? GUI_servicesApp()->pending : nullptr;
    if (pending && GUI_listFind(pending, request))
        GUI_listRemove(pending, request);
    else
        HTTP_releaseRequest(request);
}

} // namespace

void XSVC_ringDisplayName(const char *url, char *name, int size)
{
    if (!name || size <= 0)
        return;
    const char *text = url ? url : "";
    const char *slash = strrchr(text, '/');
    const char *last = slash ? slash + 1 : text;
    const char *hxd = strstr(last, "_HXD");
    if (hxd && strlen(hxd) >= 16 && strncmp(hxd + 16, "_tone_", 6) == 0)
        last = hxd + 16 + 6;
    snprintf(name, size_t(size), "%s", last);
}

int XSVC_startDownload(const char *url, int tag, int *imageId)
{
    if (!url || strncmp(url, "http://", 7) != 0) {
        kyru_syslog(LOG_INFO, "xml object: not an HTTP URL, not fetched\n");
        return 0;
    }
    int room = bufferBytes(tag);
    std::unique_lock<std::mutex> guard(table.lock);
    int place = -1;
    if (tag == XSVC_TAG_ICON) {
        for (int i = 0; i < XSVC_MAX_DOWNLOADS && place < 0; i++)
            if (table.places[i].slot == SLOT_FREE)
                place = i;
    } else {
        place = tag == XSVC_TAG_BACKGROUND_ICON ? PLACE_BACK_ICON : PLACE_SHARED;
        if (table.places[place].slot != SLOT_FREE) {
            kyru_syslog(LOG_WARNING, "xml object: a download is already running, %s not fetched\n", url);
            return 0;
        }
    }
    if (place < 0)
        return 0;
    Download &d = table.places[place];
    d.buffer = static_cast<char *>(calloc(1, size_t(room)));
    if (!d.buffer)
        return 0;
    snprintf(d.buffer, size_t(room), "%s", url);
    if (tag == XSVC_TAG_ICON) {
        auto *empty = static_cast<PixelMap *>(calloc(1, sizeof(PixelMap)));
        ImageCacheEntry *e = empty ? IMG_addEntry(d.buffer, empty) : nullptr;
        if (!e) {
            free(empty);
            clearPlace(d);
            return 0;
        }
        d.imageId = e->id;
        d.map = empty;
    }
    d.tag = tag;
    d.slot = SLOT_RUNNING;
    int id = d.imageId;
    char *buffer = d.buffer;
    /* A completion that runs before OpenURL returns finds its place through this. */
    table.starting = place;
    table.adopted = false;
    guard.unlock();
    HttpRequest *request = OpenURL(buffer, buffer, room, completed, 0);
    guard.lock();
    table.starting = -1;
    // A request the client could not queue comes back closed and never completes: the place is
    // given back at once, or it would hold off every later download.
    bool unqueued = request && !table.adopted && HTTP_neverQueued(request);
    if (!request || unqueued) {
        dropPicture(d);
        clearPlace(d);
        guard.unlock();
        HTTP_releaseRequest(request);
        return 0;
    }
    if (!table.adopted)
        d.request = request;
    if (imageId)
        *imageId = id;
    if ((tag == XSVC_TAG_ICON || tag == XSVC_TAG_PICTURE) && GUI_servicesApp() && GUI_servicesApp()->pending)
        GUI_listPut(GUI_servicesApp()->pending, request, request);
    return 1;
}

int XSVC_recordPicture(int imageId)
{
    if (imageId <= 0)
        return 0;
    std::lock_guard<std::mutex> guard(table.lock);
    for (int i = 0; i < XSVC_MAX_DOWNLOADS; i++) {
        Download &d = table.places[i];
        if (d.slot == SLOT_FREE) {
            d.slot = SLOT_PICTURE_ONLY;
            d.imageId = imageId;
            d.map = IMG_pixelMapById(imageId);
            return 1;
        }
    }
    return 0;
}

int XSVC_downloadCount()
{
    std::lock_guard<std::mutex> guard(table.lock);
    int n = 0;
    for (const Download &d : table.places)
        n += d.slot != SLOT_FREE;
    return n;
}

void XSVC_freeObjectDownloads()
{
    std::unique_lock<std::mutex> guard(table.lock);
    for (int i = 0; i < PLACES; i++) {
        Download &d = table.places[i];
        bool objectOwned = i < XSVC_MAX_DOWNLOADS || d.tag == XSVC_TAG_PICTURE;
        if (d.slot == SLOT_FREE || !objectOwned)
            continue;
        dropPicture(d);
        if (d.slot == SLOT_PICTURE_ONLY) {
            clearPlace(d);
            continue;
        }
        /* In flight: its completion frees the buffer; the page it was for is gone. */
        d.abandoned = true;
        d.imageId = 0;
    }
}

void XSVC_imageDownloadDone(void *object)
{
    auto *request = static_cast<HttpRequest *>(object);
    if (!request)
        return;
    std::unique_lock<std::mutex> guard(table.lock);
    int place = placeOf(request);
    if (place < 0 && table.starting >= 0 && !table.adopted) {
        place = table.starting;
        table.places[place].request = request;
        table.adopted = true;
    }
    if (place < 0) {
        guard.unlock();
        HTTP_releaseRequest(request);
        return;
    }
    Download &d = table.places[place];
    if (d.slot == SLOT_POSTED) {
        /* Back on the GUI thread with code 69. */
        if (request->state == HTTP_STATE_COMPLETE && !d.abandoned)
            showDownloadedPicture(place, d, request);
        leaveGuiThreadPlace(place, guard, request);
        return;
    }
    if (d.tag == XSVC_TAG_ICON || d.tag == XSVC_TAG_PICTURE) {
        /* Pictures, finished or not, go back to the GUI thread: the page, the image cache and the
         * application's pending list are its own. */
        d.slot = SLOT_POSTED;
        guard.unlock();
        if (GUI_post(GUI_MSG_IMAGE_DONE, request) != 4)
            kyru_syslog(LOG_WARNING, "xml object: picture result not posted\n");
        return;
    }
    if (request->state != HTTP_STATE_COMPLETE) {
        clearPlace(d);
        guard.unlock();
        HTTP_releaseRequest(request);
        return;
    }
    int tag = d.tag;
    std::string url = d.buffer ? d.buffer : "";
    guard.unlock();
    switch (tag) {
    case XSVC_TAG_RING_INSTALL: installRing(request, url.c_str()); break;
    case XSVC_TAG_RING_PREVIEW:
        if (writeFile("/var/tmp/ringpreview.raw", request->buffer, bodyLength(request)))
            playRing("/var/tmp/ringpreview.raw");
        break;
    case XSVC_TAG_BACKGROUND: installBackground(request); break;
    case XSVC_TAG_BACKGROUND_ICON: installBackgroundIcon(request); break;
    case XSVC_TAG_BACKGROUND_PREVIEW: previewBackground(request); break;
    default: break;
    }
    guard.lock();
    if (table.places[place].request == request)
        clearPlace(table.places[place]);
    guard.unlock();
    HTTP_releaseRequest(request);
}

void XSVC_releaseImageRequest(void *object)
{
    auto *request = static_cast<HttpRequest *>(object);
    if (!request)
        return;
    std::unique_lock<std::mutex> guard(table.lock);
    int place = placeOf(request);
    if (place < 0) {
        guard.unlock();
        HTTP_releaseRequest(request);
        return;
    }
    leaveGuiThreadPlace(place, guard, request);
}

void XSVC_runPostedWork(uint32_t work)
{
    const char *name = work == XSVC_WORK_DROP_BACKGROUND        ? "customback.png"
                       : work == XSVC_WORK_DROP_BACKGROUND_ICON ? "custombackicon.png"
                                                                : nullptr;
    if (!name)
        return;
    // Pictures are cached by the name they are drawn by, with or without their folder.
    std::string full = std::string("/usr/share/graphics/") + name;
    for (const char *path : {name, full.c_str()})
        if (ImageCacheEntry *e = IMG_detachCacheEntry(path))
            IMG_freeEntry(e);
    GUI_invalidateRegion(REGION_STATUS);
    GUI_invalidateRegion(REGION_BODY);
}
