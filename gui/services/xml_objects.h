/*
 * The XML objects of phone services: the element handlers (slots 26-74 of the handler table) that
 * turn menus, directories, texts, input forms, pictures, picture and icon menus, Execute lists and
 * the set/preview objects into the card page, the downloads those objects start, and the result
 * rows they leave for the reply to a pushed request.
 *
 * Pages come from any server: every text is bounded to its field, counts of items are bounded and
 * a page that passes a bound stops its own parse. Handlers run on the GUI thread inside a parse;
 * download completions run on the HTTP threads.
 */
#pragma once
#include <cstdint>

#include "gui/base/strutil.h"

struct CardItem;
struct DynString;
struct HttpRequest;

enum {
    XSVC_LABEL_BYTES = 229,
    XSVC_URL_BYTES = 320,
    XSVC_TITLE_BYTES = 96,
    XSVC_QUERY_BYTES = 32,
    XSVC_FLAGS_BYTES = 4,
    XSVC_DEFAULT_BYTES = 96,
    XSVC_PROMPT_MAX = 255,
    XSVC_NAME_MAX = 191,
    XSVC_TITLE_MAX = 95,
    XSVC_URL_MAX = 319,
    XSVC_EVENT_MAX = 313,      /* "event=URL&amp;url=" and its URL */
    XSVC_ICON_SLOTS = 11,      /* slots 1-10 used */
    XSVC_NO_ICON = 255,
    XSVC_MENU_LINES = 302,
    XSVC_TEXT_LINES = 100,
    XSVC_GRAPHIC_LINES = 10,
    XSVC_MAX_MENU_ITEMS = 100,
    XSVC_MAX_DIRECTORY_ITEMS = 32,
    XSVC_MAX_GRAPHIC_KEYS = 12,
    XSVC_MAX_SOFTKEYS = 16,
    XSVC_MAX_INPUT_ITEMS = 5,
    XSVC_TEXT_LINES_WITH_TEXT = 98,
    XSVC_MAX_DOWNLOADS = 10,
    XSVC_ICON_BUFFER_BYTES = 102400,
    XSVC_PICTURE_BUFFER_BYTES = 204800,
    XSVC_RING_BUFFER_BYTES = 160080,
    XSVC_BACKGROUND_BUFFER_BYTES = 256000,
    XSVC_RESULT_ROWS = 3,
    XSVC_PUSH_TO_TALK_POSITION = 255
};

/* State flags of the object being read. */
enum : uint16_t {
    XSVC_OBJ_ICON_MENU = 0x0001,
    XSVC_OBJ_GRAPHIC_MENU = 0x0002,
    XSVC_OBJ_IN_INPUT_ITEM = 0x0004,
    XSVC_OBJ_IN_KEY_ITEM = 0x0008, /* inside SoftKeyItem or KeyItem */
    XSVC_OBJ_INPUT = 0x0010,
    XSVC_OBJ_IMAGE_FILE = 0x0020,
    XSVC_OBJ_GRAPHIC_FILE_MENU = 0x0040,
    XSVC_OBJ_ICON_FILE_MENU = 0x0080,
    XSVC_OBJ_IN_EXECUTE_ITEM = 0x0100,
    XSVC_OBJ_SET_RING = 0x0200,
    XSVC_OBJ_PREVIEW_RING = 0x0400,
    XSVC_OBJ_SET_BACKGROUND = 0x0800,
    XSVC_OBJ_PREVIEW_BACKGROUND = 0x1000
};

/* Page flags a phone-service object adds to the card page. */
enum : uint32_t { XSVC_PAGE_TEXT = 0x40000, XSVC_PAGE_PICTURE = 0x180000 };

/* Owner tags of downloads. */
enum {
    XSVC_TAG_ICON = 1,
    XSVC_TAG_PICTURE = 2,
    XSVC_TAG_RING_INSTALL = 3,
    XSVC_TAG_RING_PREVIEW = 4,
    XSVC_TAG_BACKGROUND = 5,
    XSVC_TAG_BACKGROUND_ICON = 6,
    XSVC_TAG_BACKGROUND_PREVIEW = 7
};

/* The object being read: process-wide, zeroed at every object. */
struct XsvcObjectState {
    char label[XSVC_LABEL_BYTES];
    char url[XSVC_URL_BYTES];
    char urlDown[XSVC_URL_BYTES];
    char title[XSVC_TITLE_BYTES];
    char queryParam[XSVC_QUERY_BYTES];
    char inputFlags[XSVC_FLAGS_BYTES];
    char defaultValue[XSVC_DEFAULT_BYTES];
    uint8_t locationX, locationY, width, height, depth;
    uint8_t iconImages[XSVC_ICON_SLOTS];
    uint8_t iconCount;
    uint8_t itemIcon;
    uint16_t objectFlags;
    uint8_t itemFlags;
    uint8_t nextKey;
    uint8_t softKeyPosition;
    uint8_t inMenuItem;
    uint8_t directory;
};

/* One row of the results of Execute and set objects. */
struct XsvcExecuteResult {
    uint8_t priority;
    uint8_t status;
    char url[XSVC_URL_BYTES];
};

/* ---- process-wide state shared with the application and the pushed-request service ---- */
/* The objects' one state record (GUI thread), reached through XSVC_shared(). */
struct XsvcSharedState {
    XsvcObjectState *objectState = nullptr;
    XsvcExecuteResult executeResults[XSVC_RESULT_ROWS] = {};
    int executeResultCount = 0;
    int textIsUtf8 = 0;
    int titleIconKind = 0;
    int previousTitleIconKind = 0; /* for the Back event */
    DynString onHookAction{};
    CardItem *pushToTalkItem = nullptr;
};
XsvcSharedState &XSVC_shared();

/* ---- page functions ---- */
void XSVC_beginObject();
void XSVC_clearPage();
void XSVC_setUrlEvent(DynString *string, const char *url);
void XSVC_keysSelect();
void XSVC_keysUpdate();
void XSVC_keysInput();
void XSVC_keysDirectory();
/* Frees the pictures and icon downloads of the last object. */
void XSVC_freeObjectDownloads();

/* ---- downloads ---- */
/* A picture download of an object finished (the GUI queue's image-done code), and the release of
 * one that is not handled. */
void XSVC_imageDownloadDone(void *imageRequest);
void XSVC_releaseImageRequest(void *imageRequest);
/* True for the line buffer a service page shares with the card body (the body never frees it). */
int XSVC_isSharedLineBuffer(const void *lines);
/* Starts a download of url for the owner tag; icon downloads give their image id in *imageId.
 * 1 when started. */
int XSVC_startDownload(const char *url, int tag, int *imageId);
/* Records a picture made from pixel data so that the next object frees it. */
int XSVC_recordPicture(int imageId);
/* Downloads recorded for the current object (tests). */
int XSVC_downloadCount();
/* What an install leaves to the GUI thread (the word of GUI_MSG_SERVICES_WORK): the image cache
 * forgets the old custom background, or the old background icon. */
enum : uint32_t { XSVC_WORK_DROP_BACKGROUND = 1, XSVC_WORK_DROP_BACKGROUND_ICON = 2 };
void XSVC_runPostedWork(uint32_t work);

/* ---- the element handlers ---- */
void XSVC_elemIgnored(int16_t event, void *data);
void XSVC_elemMenu(int16_t event, void *data);
void XSVC_elemIconMenu(int16_t event, void *data);
void XSVC_elemIconFileMenu(int16_t event, void *data);
void XSVC_elemIconItem(int16_t event, void *data);
void XSVC_elemIconIndex(int16_t event, void *data);
void XSVC_elemIndex(int16_t event, void *data);
void XSVC_elemDirectory(int16_t event, void *data);
void XSVC_elemGraphicMenu(int16_t event, void *data);
void XSVC_elemGraphicFileMenu(int16_t event, void *data);
void XSVC_elemTextObject(int16_t event, void *data);
void XSVC_elemSoftKeyItem(int16_t event, void *data);
void XSVC_elemExecuteItem(int16_t event, void *data);
void XSVC_elemKeyItem(int16_t event, void *data);
void XSVC_elemImage(int16_t event, void *data);
void XSVC_elemImageFile(int16_t event, void *data);
void XSVC_elemExecute(int16_t event, void *data);
void XSVC_elemSetRingTone(int16_t event, void *data);
void XSVC_elemSetRingTonePreview(int16_t event, void *data);
void XSVC_elemRingTone(int16_t event, void *data);
void XSVC_elemSetBackground(int16_t event, void *data);
void XSVC_elemBackground(int16_t event, void *data);
void XSVC_elemSetBackgroundPreview(int16_t event, void *data);
void XSVC_elemCancelBackgroundPreview(int16_t event, void *data);
void XSVC_elemBackgroundImage(int16_t event, void *data);
void XSVC_elemBackgroundIcon(int16_t event, void *data);
void XSVC_elemPrompt(int16_t event, void *data);
void XSVC_elemMenuItem(int16_t event, void *data);
void XSVC_elemName(int16_t event, void *data);
void XSVC_elemKey(int16_t event, void *data);
void XSVC_elemUrl(int16_t event, void *data);
void XSVC_elemUrlDown(int16_t event, void *data);
void XSVC_elemLocationX(int16_t event, void *data);
void XSVC_elemLocationY(int16_t event, void *data);
void XSVC_elemPosition(int16_t event, void *data);
void XSVC_elemWidth(int16_t event, void *data);
void XSVC_elemHeight(int16_t event, void *data);
void XSVC_elemDepth(int16_t event, void *data);
void XSVC_elemData(int16_t event, void *data);
void XSVC_elemTitle(int16_t event, void *data);
void XSVC_elemText(int16_t event, void *data);
void XSVC_elemIcon(int16_t event, void *data);
void XSVC_elemInputItem(int16_t event, void *data);
void XSVC_elemInput(int16_t event, void *data);
void XSVC_elemDisplayName(int16_t event, void *data);
void XSVC_elemQueryStringParam(int16_t event, void *data);
void XSVC_elemInputFlags(int16_t event, void *data);
void XSVC_elemDefaultValue(int16_t event, void *data);
void XSVC_elemTelephone(int16_t event, void *data);

/* The flags of an input item from its InputFlags letters. */
uint32_t XSVC_inputFlags(const char *letters);
/* The byte of two hexadecimal digits of picture data in the handset's nibble order. */
int XSVC_pixelByte(const char *digits, int count);
/* The display name of a ring file from its URL. */
void XSVC_ringDisplayName(const char *url, char *name, int size);
