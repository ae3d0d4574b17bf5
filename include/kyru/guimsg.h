/*
 * Messages to the gui program's GUI queue ("/var/tmp/XMLMSG"): a code with a text, status prompts,
 * dynamic cards, card files, the idle and init cards; the status message history; the relay of
 * pushed HTTP requests from the web server to the gui program; markup escaping; a volume helper.
 */
#ifndef KYRU_GUIMSG_H
#define KYRU_GUIMSG_H

#include <stdint.h>

#include "kyru/export.h"

#define KYRU_GUI_QUEUE "/var/tmp/XMLMSG"
#define KYRU_POST_QUEUE "/var/tmp/POSTMSG"
#define KYRU_POST_ANSWER_QUEUE "/var/tmp/RESPMSG"
#define KYRU_STATUS_HISTORY "/var/tmp/StatusMsg"
#define KYRU_CARD_FILE_BASE "/var/tmp/xmlfile" /* card files are KYRU_CARD_FILE_BASE ".%04d" */
#define KYRU_SCREENSHOT_FILE "/var/tmp/screen.bmp"
#define KYRU_POST_ANSWER_MAX 116214 /* the largest answer: a screenshot */

/* A status prompt: the payload of GUI message 63 and an entry of the gui program's prompt stack. */
#define KYRU_PROMPT_TEXT_SIZE 96
typedef struct StatusPromptMsg {
    uint8_t kind;     /* priority */
    uint8_t flag;     /* icon code */
    uint16_t timeOut; /* seconds, at most 255; 0 = stays */
    int32_t promptId;
    uint32_t idMask; /* 0xFFFFFFFF exact id, 0xFFFF0000 the id's family */
    char text[KYRU_PROMPT_TEXT_SIZE]; /* NUL-padded; not terminated when 96 bytes long */
    uint8_t zero[4];
} StatusPromptMsg;

#ifdef __cplusplus
#include <cstddef>
#define KYRU_GUIMSG_ASSERT(c, m) static_assert(c, m)
#else
#include <stddef.h>
#define KYRU_GUIMSG_ASSERT(c, m) _Static_assert(c, m)
#endif
KYRU_GUIMSG_ASSERT(sizeof(StatusPromptMsg) == 112, "a status prompt is 112 bytes (28 words)");
KYRU_GUIMSG_ASSERT(offsetof(StatusPromptMsg, timeOut) == 2 && offsetof(StatusPromptMsg, promptId) == 4 &&
                       offsetof(StatusPromptMsg, idMask) == 8 && offsetof(StatusPromptMsg, text) == 12 &&
                       offsetof(StatusPromptMsg, zero) == 108,
                   "status prompt fields");

/* Status message history: 30 records of 64 bytes, newest first. */
#define KYRU_STATUS_RECORD_SIZE 64
#define KYRU_STATUS_RECORDS 30
#define KYRU_STATUS_TEXT_MAX 54

/* Pushed requests. A request on KYRU_POST_QUEUE carries its kind (0 XML object, 1 screenshot,
 * 2 change request) in the low 16 bits of the frame id and a request tag (1 to 0x7FFF) in the bits
 * above; the answer on KYRU_POST_ANSWER_QUEUE carries the result code in the low 16 bits and the
 * request's tag echoed above them, so that an answer that comes after its relay gave up is never
 * taken for the next request's. */
#define KYRU_POST_KIND(id) ((int)((uint32_t)(id) & 0xFFFFu))
#define KYRU_POST_TAG(id) ((int)(((uint32_t)(id) >> 16) & 0x7FFFu))
#define KYRU_POST_ID(kindOrCode, tag) ((int32_t)((((uint32_t)(tag) & 0x7FFFu) << 16) | ((uint32_t)(kindOrCode) & 0xFFFFu)))

KYRU_BEGIN_DECLS

/* Senders. Each reports what the FIFO send reports: 0, or a negative value (-1 when the queue is
 * missing). The prompt senders that look a phrase up return -1 when the phrase is empty. */
KYRU_API int SendMsgToGuiNamedQ(const char *path, int code, const char *text);
KYRU_API int SendStatusPromptMsgToGui(int kind, int promptId, int exact, int timeOut, int flag, const char *text);
KYRU_API int SendStatusPromptIdToGui(int kind, int promptId, int exact, int timeOut, int flag, int phraseIndex);
KYRU_API int SendStatusPromptIdToGui2(int kind, int promptId, int exact, int timeOut, int flag, int phraseIndex, ...);
KYRU_API int postDynamicCard(const char *text, int code);
KYRU_API int GUI_doExtPostCard(const char *xml);
KYRU_API int GUI_DisplayMessage(const char *title, const char *text);
KYRU_API int doIdle(void);
KYRU_API int doInitCard(void);

KYRU_API int GUI_AddStatusMessage(int phraseIndex, const char *text);

/* Relays one pushed request; `answer` holds KYRU_POST_ANSWER_MAX bytes. Result: the answer's code,
 * 6 for a body that is no request, 7 when no usable answer came. */
KYRU_API int GUI_Handle_HTTP_Post(const char *body, const char *user, const char *password, char *answer);

/* `out` must hold the grown text (up to five times the input, and the NUL). */
KYRU_API char *GUI_EscapeSpecialChar(const char *text, char *out);
/* The XML escaping every writer of markup uses: '&', '<' and '>' as entity references, and with
 * attribute nonzero also '"' ("&quot;"), for a double-quoted attribute value. Writes at most cap
 * bytes (NUL included), cut before an entity that does not fit; returns the length written. Six
 * times the input and the NUL always suffice. */
KYRU_API size_t GUI_escapeXml(const char *text, int attribute, char *out, size_t cap);
/* For text starting at an ampersand: 0 for a valid entity reference, 1 otherwise. */
KYRU_API int IsInvalidEscapeSeq(const char *text);

KYRU_API int GUI_AdjustVolume(int percent);

/* Kept for older callers; they do nothing. */
KYRU_API void doKVDownKeys(void);
KYRU_API void doBootStatus(void);
KYRU_API void doDuplicatedIp(void);
KYRU_API void doDuplicatedIpKeys(void);
KYRU_API void ErrFileNotFound(void);
KYRU_API void doSoftKeySelect(void);
KYRU_API void doOnDial(void);

KYRU_END_DECLS

#endif
