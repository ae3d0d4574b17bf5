/*
 * Call logs: the missed, placed, received and intercom call lists kept in the call-control block
 * (kyru/callctl.h) and mirrored in text files in /etc so that they survive restarts and power cuts.
 *
 * Each list is 99 slots. The entries in use form a chain from the newest slot through each entry's
 * `next` to the oldest (-1); the free slots form a second chain from `firstFree`. Every operation
 * holds the block's lock for its whole run, file write included, so call control and the gui program
 * never interleave changes to a list or its file.
 *
 * Also here: call control's stored reboot code and the device-capabilities answer of the
 * pushed-request service.
 */
#ifndef KYRU_CALLLOG_H
#define KYRU_CALLLOG_H

#include <stddef.h>
#include <stdint.h>

#include "kyru/export.h"

#ifdef __cplusplus
#define KYRU_CALLLOG_CHECK(cond, msg) static_assert(cond, msg)
#else
#define KYRU_CALLLOG_CHECK(cond, msg) _Static_assert(cond, msg)
#endif

KYRU_BEGIN_DECLS

enum {
    KYRU_CID_MISSED = 0,
    KYRU_CID_PLACED = 1,
    KYRU_CID_RECEIVED = 2,
    KYRU_CID_INTERCOM = 3,
    KYRU_CID_LISTS = 4,
    KYRU_CID_SLOTS = 99,
    KYRU_CID_MAJOR = 6,
    KYRU_CID_MINOR = 1,
};
/* A slot number that stands for the newest entry of a list that is not empty. */
#define KYRU_CID_NEWEST 0x70000000
/* Iteration filter: the low 4 bits select one line; this bit visits one entry per transaction id. */
#define KYRU_CID_FILTER_LINE_MASK 0xF
#define KYRU_CID_FILTER_ONE_PER_CALL 0x1000000

/* One call: 420 bytes, little-endian. Texts are NUL-terminated within their field. */
typedef struct CidEntry {
    int32_t line;            /*   0: 1 to 6; -1 in a free slot */
    char ccText1[33];        /*   4: call-control text 1 */
    char number[33];         /*  37 */
    char name[40];           /*  70 */
    uint8_t month;           /* 110 */
    uint8_t day;             /* 111 */
    uint8_t hour;            /* 112 */
    uint8_t minute;          /* 113 */
    uint8_t ccData[83];      /* 114: call control's own; the text at 124 identifies the call */
    char ccText2[33];        /* 197 */
    char ccText3[40];        /* 230 */
    char ccText4[33];        /* 270: also identifies the call for the duration update */
    char ccText5[40];        /* 303 */
    char dialled[33];        /* 343: the dialled form of the number */
    int32_t duration;        /* 376 */
    int32_t presence;        /* 380: busy-lamp field or intercom state */
    int32_t transId;         /* 384 */
    int32_t blfStale;        /* 388 */
    int32_t ownSlot;         /* 392 */
    int32_t next;            /* 396: next older slot, -1 for none; in a free slot the next free one */
    int32_t ccValue1;        /* 400: -1 in a free slot */
    int32_t ccValue2;        /* 404: -1 in a free slot */
    int16_t inUse;           /* 408 */
    uint8_t reserved410[10];
} CidEntry;
KYRU_CALLLOG_CHECK(sizeof(CidEntry) == 420, "CidEntry size");
KYRU_CALLLOG_CHECK(offsetof(CidEntry, number) == 37, "CidEntry.number");
KYRU_CALLLOG_CHECK(offsetof(CidEntry, name) == 70, "CidEntry.name");
KYRU_CALLLOG_CHECK(offsetof(CidEntry, month) == 110, "CidEntry.month");
KYRU_CALLLOG_CHECK(offsetof(CidEntry, ccData) == 114, "CidEntry.ccData");
KYRU_CALLLOG_CHECK(offsetof(CidEntry, ccText2) == 197, "CidEntry.ccText2");
KYRU_CALLLOG_CHECK(offsetof(CidEntry, ccText3) == 230, "CidEntry.ccText3");
KYRU_CALLLOG_CHECK(offsetof(CidEntry, ccText4) == 270, "CidEntry.ccText4");
KYRU_CALLLOG_CHECK(offsetof(CidEntry, ccText5) == 303, "CidEntry.ccText5");
KYRU_CALLLOG_CHECK(offsetof(CidEntry, dialled) == 343, "CidEntry.dialled");
KYRU_CALLLOG_CHECK(offsetof(CidEntry, duration) == 376, "CidEntry.duration");
KYRU_CALLLOG_CHECK(offsetof(CidEntry, transId) == 384, "CidEntry.transId");
KYRU_CALLLOG_CHECK(offsetof(CidEntry, ownSlot) == 392, "CidEntry.ownSlot");
KYRU_CALLLOG_CHECK(offsetof(CidEntry, next) == 396, "CidEntry.next");
KYRU_CALLLOG_CHECK(offsetof(CidEntry, ccValue2) == 404, "CidEntry.ccValue2");
KYRU_CALLLOG_CHECK(offsetof(CidEntry, inUse) == 408, "CidEntry.inUse");
/* Where the call's identifying text lies in ccData, and how far it may run. */
#define KYRU_CID_CALL_TEXT_OFFSET 10
#define KYRU_CID_CALL_TEXT_BYTES 73

/* One call list: a 20-byte header and 99 slots; 41,600 bytes. */
typedef struct CidList {
    int32_t majorVersion;    /*  0: 6 */
    int32_t minorVersion;    /*  4: 1 */
    int32_t newest;          /*  8: -1 when the list is empty */
    int32_t firstFree;       /* 12: -1 when no slot is free */
    uint8_t highest;         /* 16: 98 */
    uint8_t count;           /* 17: entries in the chain */
    uint8_t rewrite;         /* 18: not 0 asks SIG3GUI_updateCidListToFlash to write the file again */
    uint8_t reserved19;
    CidEntry slots[KYRU_CID_SLOTS]; /* 20 */
} CidList;
KYRU_CALLLOG_CHECK(sizeof(CidList) == 41600, "CidList size");
KYRU_CALLLOG_CHECK(offsetof(CidList, highest) == 16, "CidList.highest");
KYRU_CALLLOG_CHECK(offsetof(CidList, slots) == 20, "CidList.slots");

/* Called for each entry a walk visits, on the caller's thread while the block is held: it must not
 * call any call-log or call-control function. Returning 0 stops the walk. */
typedef int (*CidVisitor)(void *context, int list, const CidEntry *entry, int slot);

/* The lists, by list number 0 to 3. */
KYRU_API void SIG3GUI_InitCallLogs(const char *directory);
KYRU_API void SIG3GUI_InitCallList(int list, const char *path);
KYRU_API void SIG3GUI_InitCallListV1(int list, const char *path);
KYRU_API int SIG3GUI_addToCidList(int list, const CidEntry *entry);
KYRU_API int SIG3GUI_replaceLastInCidList(int list, const CidEntry *entry, int ignored);
KYRU_API int SIG3GUI_updateDurationCidList(int list, const CidEntry *entry);
KYRU_API int SIG3GUI_removeFromCidList(int list, CidEntry *copy, int slot);
KYRU_API int SIG3GUI_clearCidLineList(int list, int line);
KYRU_API int SIG3GUI_clearCidList(int list);
KYRU_API int SIG3GUI_getCidFromCidList(int list, CidEntry *copy, int slot);
KYRU_API int SIG3GUI_getCountFromCidList(int list);
KYRU_API int SIG3GUI_resetBlfStale(int list, int value);
KYRU_API int SIG3GUI_iterateCidList(CidVisitor visitor, void *context, int list, int filter);
KYRU_API void SIG3GUI_updateCidListToFlash(void);

/* Steps on a list record the caller holds (inside the locked block). */
KYRU_API int SIG3GUI_addCidEntry(int list, CidList *listRecord, const CidEntry *entry);
KYRU_API int SIG3GUI_getFreeCidIndex(int list, CidList *listRecord);
KYRU_API int SIG3GUI_getCidLastEntry(int list, CidList *listRecord);
KYRU_API void SIG3GUI_GetTransId(int list, CidList *listRecord, int slot);
KYRU_API void SIG3GUI_InitTransId(CidList *listRecord, int list);
KYRU_API int SIG3GUI_RewriteCallList(int list, CidList *listRecord);
/* Takes the entry at `slot` off a held list (an older entry moves into its slot, or the oldest is
 * unlinked) and writes the file; the freed slot, or -1 for a bad list, a slot not in use or a
 * chain that is damaged there. */
KYRU_API int SIG3GUI_removeCidEntry(int list, CidList *listRecord, int slot);
/* Writes a held list's whole file: the version line and all 99 slot lines; sets the versions to 6
 * and 1 and the rewrite request to 0. 0, or -1. */
KYRU_API int SIG3GUI_WriteAllEntries(int list, CidList *listRecord);
KYRU_API int SIG3GUI_UpdateCallEntry(int list, CidList *listRecord, int slot, int position, const CidEntry *entry);
KYRU_API int SIG3GUI_majorVersionDiff(int major);
KYRU_API int SIG3GUI_minorVersionDiff(int major, int minor);
KYRU_API int SIG3GUI_isValidCidIndex(int slot);

/* Call control's reboot code in /etc/sccprebootcode: read (read != 0) or write it. */
KYRU_API int SIG3_LastError(int read, int code);
/* The device-capabilities request of the pushed-request service, and its answer (at most 511
 * characters and a NUL into buffer). */
KYRU_API int SIG3GUI_IsGetDeviceCaps(const char *body);
KYRU_API int SIG3GUI_GetDeviceCaps(char *buffer);

KYRU_END_DECLS

#endif
