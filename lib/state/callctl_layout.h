/*
 * The layout of the call-control block GSCCPVar as call control and the gui program share it, and a
 * small holder that takes the block's lock for one operation. Private to the library.
 *
 * Every field lies at its natural alignment, so the record is read in place; the handset and the PC
 * are both little-endian.
 */
#pragma once
#include "kyru/callctl.h"
#include "kyru/calllog.h"
#include "kyru/shstruct.h"

#include <cstddef>
#include <cstdint>

struct GSCCPVarLayout {
    int32_t callState;                                      /* 0: 0 means unset */
    int32_t securityMode;                                   /* 4 */
    char dateTemplate[KYRU_TEMPLATE_CHARS + 1];             /* 8 */
    char timeTemplate[KYRU_TEMPLATE_CHARS + 1];             /* 25 */
    uint8_t reserved42[2];
    CidList lists[KYRU_CID_LISTS];                          /* 44 */
    int32_t registered;                                     /* 166444 */
    char primaryNumber[KYRU_LINE_NUMBER_BYTES];             /* 166448 */
    char primaryLabel[KYRU_LINE_LABEL_BYTES];               /* 166472 */
    int32_t basicView;                                      /* 166512 */
    uint32_t serverAddress[3];                              /* 166516: primary, standby, fallback */
    uint16_t serverPort[3];                                 /* 166528 */
    char serverName[3][KYRU_SERVER_NAME_BYTES];             /* 166534 */
    uint8_t reserved166918[2];
    int32_t messageWaiting;                                 /* 166920 */
    int32_t forwardAll;                                     /* 166924 */
    char lineNumber[KYRU_LINE_COUNT][KYRU_LINE_NUMBER_BYTES]; /* 166928 */
    int32_t buttonDef[KYRU_LINE_COUNT];                     /* 167072 */
    int32_t unicode;                                        /* 167096 */
    uint32_t connAddress[KYRU_SERVER_TABLE_ENTRIES];        /* 167100 */
    uint16_t connPort[KYRU_SERVER_TABLE_ENTRIES];           /* 167120 */
    uint8_t reserved167130[2];
};
static_assert(sizeof(GSCCPVarLayout) == KYRU_GSCCPVAR_SIZE, "GSCCPVar size");
static_assert(offsetof(GSCCPVarLayout, dateTemplate) == 8);
static_assert(offsetof(GSCCPVarLayout, timeTemplate) == 25);
static_assert(offsetof(GSCCPVarLayout, lists) == 44);
static_assert(offsetof(GSCCPVarLayout, registered) == 166444);
static_assert(offsetof(GSCCPVarLayout, primaryNumber) == 166448);
static_assert(offsetof(GSCCPVarLayout, primaryLabel) == 166472);
static_assert(offsetof(GSCCPVarLayout, basicView) == 166512);
static_assert(offsetof(GSCCPVarLayout, serverAddress) == 166516);
static_assert(offsetof(GSCCPVarLayout, serverPort) == 166528);
static_assert(offsetof(GSCCPVarLayout, serverName) == 166534);
static_assert(offsetof(GSCCPVarLayout, messageWaiting) == 166920);
static_assert(offsetof(GSCCPVarLayout, forwardAll) == 166924);
static_assert(offsetof(GSCCPVarLayout, lineNumber) == 166928);
static_assert(offsetof(GSCCPVarLayout, buttonDef) == 167072);
static_assert(offsetof(GSCCPVarLayout, unicode) == 167096);
static_assert(offsetof(GSCCPVarLayout, connAddress) == 167100);
static_assert(offsetof(GSCCPVarLayout, connPort) == 167120);

/* Server entries, in the order of the block's arrays. */
enum { KYRU_SERVER_PRIMARY = 0, KYRU_SERVER_STANDBY = 1, KYRU_SERVER_FALLBACK = 2 };

/* The block attached and locked for one operation; released when it goes out of scope unless the
 * operation released it itself to give the release's result. */
struct HeldGSCCPVar {
    GSCCPVarLayout *block = nullptr;
    int semId = -1;

    HeldGSCCPVar()
    {
        void *address = nullptr;
        if (getGSCCPVarPointer(&address, &semId) == 0 && address)
            block = static_cast<GSCCPVarLayout *>(address);
    }
    HeldGSCCPVar(const HeldGSCCPVar &) = delete;
    HeldGSCCPVar &operator=(const HeldGSCCPVar &) = delete;
    ~HeldGSCCPVar() { release(); }
    bool ok() const { return block != nullptr; }
    /* The release's result (0 or -1); -1 when nothing is held. */
    int release()
    {
        if (!block)
            return -1;
        int rc = releaseGSCCPVarPointer(block, &semId);
        block = nullptr;
        return rc;
    }
};
