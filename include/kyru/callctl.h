/*
 * The call-control block GSCCPVar (key 2) and the requests the handset's programs send to call
 * control.
 *
 * Call control writes calls, registration, lines and servers into the block through the setters
 * below; the gui program reads them through the getters. Requests go the other way as named GUI
 * events: SK_handleEvent turns a name ("KVSK_Redial03", "DIGIT5", "TIMEOUT") into a numeric request
 * frame on the FIFO /var/tmp/skcpque. Every field access takes the block's semaphore.
 *
 * Text fields of the block are fixed-width and are not terminated when their text fills them:
 * getters copy the whole field, so callers read into a buffer one byte wider and terminate it.
 */
#ifndef KYRU_CALLCTL_H
#define KYRU_CALLCTL_H

#include <stdint.h>

#include "kyru/export.h"

KYRU_BEGIN_DECLS

/* Widths of the block's text fields. */
#define KYRU_LINE_NUMBER_BYTES 24
#define KYRU_LINE_LABEL_BYTES 40
#define KYRU_SERVER_NAME_BYTES 128
#define KYRU_TEMPLATE_CHARS 16
#define KYRU_LINE_COUNT 6
#define KYRU_SERVER_TABLE_ENTRIES 5

/* The button definition of a line that carries a directory number. */
#define KYRU_LINE_BUTTON_DIRECTORY_NUMBER 9

/* Request codes of the FIFO /var/tmp/skcpque: the low 16 bits of a frame's id. */
#define KYRU_SKCP_GUI_EVENT 9       /* a named GUI event: arg << 24 | code << 16 | 9 */
#define KYRU_SKCP_TSPEC_ANSWER 21   /* the answer to a TSPEC request */
#define KYRU_SKCP_CALL_LIST 23      /* a call list changed: list << 16 | 23 */
#define KYRU_SKCP_DIAL_KEY 24       /* the code the dial-pad keys KEY_0 ... KEY_POUND send */
#define KYRU_SKCP_EVENT_WORDS 18    /* payload words of a GUI event or a call-list notice */
#define KYRU_SKCP_DATA_BYTES 64     /* text or data carried in words 1 to 16 */

/* Block life. */
KYRU_API int initGSCCPVarStruct(void);
KYRU_API int resetGSCCPVarStruct(void);

/* Scalar fields; a getter gives its fixed value when the block cannot be read. */
/* The call states the handset's programs act on (call control defines the numbers). */
enum KyruCallState {
    KYRU_CALL_OFF_HOOK = 1,
    KYRU_CALL_IDLE = 2,
    KYRU_CALL_CONNECTED = 3,
    KYRU_CALL_RINGING = 4,
    KYRU_CALL_CONFERENCE = 5,
    KYRU_CALL_HELD = 8,
    KYRU_CALL_CONNECTED_OTHER = 12,
};
KYRU_API int getCurrentCallState(void);           /* 2 (idle) also when nothing was stored */
KYRU_API int setCurrentCallState(int state);
KYRU_API int getCurrentCallSecurityMode(void);
KYRU_API int setCurrentCallSecurityMode(int mode);
KYRU_API int SIG3_getRegisterOk(void);
KYRU_API int SIG3_setRegisterOk(int registered);
KYRU_API int getUnicodeKV(void);
KYRU_API int setUnicodeKV(int unicode);
KYRU_API int getBasicView(void);
KYRU_API int setBasicView(int basicView);
KYRU_API int getMessageWaiting(void);
KYRU_API int setMessageWaiting(int waiting);
KYRU_API int getCFwdAll(void);
KYRU_API int setCFwdAll(int forwarded);

/* Registration, call state and basic view read under one hold of the block, for callers that ask
 * all three at once (the gui's one-second work): each field as its own getter gives it, the call
 * state 2 also for a stored 0. Result 1; 0 when the block cannot be read, the fields then holding
 * the getters' fixed values. */
typedef struct KyruCallSnapshot {
    int32_t registered;
    int32_t callState;
    int32_t basicView;
} KyruCallSnapshot;
KYRU_API int getCallSnapshot(KyruCallSnapshot *snapshot);

/* Lines. number: 24 bytes; label: 40 bytes; line: 0 to 5. */
KYRU_API int getPrimaryLineNumber(char *number, char *label);
KYRU_API int setPrimaryLineNumber(const char *number, const char *label);
KYRU_API int getMultiLineNumber(int line, char *number);
KYRU_API int setMultiLineNumber(int line, const char *number);
KYRU_API int getMultiLineButtonDef(int line);
KYRU_API int setMultiLineButtonDef(int line, int value);
KYRU_API int cleanAllLineNumber(void);

/* Servers: name (128 bytes), IPv4 address, port. The getters' out-parameters may be null; their
 * result is 1 when both address and port are non-zero. */
KYRU_API int SIG3GUI_setPrimaryQVX(const char *name, uint32_t address, uint16_t port);
KYRU_API int SIG3GUI_setStandbyQVX(const char *name, uint32_t address, uint16_t port);
KYRU_API int SIG3GUI_setFLBK(const char *name, uint32_t address, uint16_t port);
KYRU_API int SIG3GUI_getPrimaryQVX(char *name, uint32_t *address, uint16_t *port);
KYRU_API int SIG3GUI_getStandbyQVX(char *name, uint32_t *address, uint16_t *port);
KYRU_API int SIG3GUI_getFLBK(char *name, uint32_t *address, uint16_t *port);
/* The server connection table, entries 0 to 4 (another index gives -1). */
KYRU_API int SIG3GUI_storeQVXEntry(int index, uint32_t address, uint16_t port);
KYRU_API int SIG3GUI_FindQVXEntry(uint32_t address, uint16_t port);
/* WLAN traffic classifiers of a connection to a server of the table (ids 11 to 15). */
KYRU_API void SIG3GUI_setSccpCosInfo(int socket, uint32_t address, uint16_t port);
KYRU_API int SIG3GUI_removeSccpCosInfo(uint32_t address, uint16_t port);

/* Date and time display templates: at most 16 characters. The getters' buffer holds 17 bytes. */
KYRU_API int SIG3GUI_getDateTemplate(char *buffer);
KYRU_API int SIG3GUI_getTimeTemplate(char *buffer);
KYRU_API void SIG3GUI_setDateTemplate(const char *text);
KYRU_API void SIG3GUI_setTimeTemplate(const char *text);

/* Requests to call control. data is the text (or, for SK_SENDUSERDATA, the 64-byte record) that
 * some events carry; null for none. Result 1 when a request was sent, 0 for an unknown name. */
KYRU_API int SK_handleEvent(const char *name, const void *data);
KYRU_API int SK_Notify_LCD_State_Change(int state);
KYRU_API int PostTspecResponse(int first, int second);
/* The legacy audio event on the FIFO /var/tmp/audevque; 0 for a name the audio server does not know. */
KYRU_API int AUD_handleEvent_old(const char *name, int a, int b, int c);

KYRU_END_DECLS

#endif
