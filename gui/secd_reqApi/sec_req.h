/*
 * The gui program's synchronous client of the security daemon: one request datagram over a Unix
 * socket, then a bounded wait on the calling thread for the matching reply. Every call returns 0
 * for success and leaves the reason of a failure in the last-error record (secErr_getLast).
 */
#pragma once
#include <cstddef>
#include <cstdint>

enum SecRequestType {
    SEC_REQ_UNKNOWN = 0,
    SEC_REQ_SET_MODE = 1,
    SEC_REQ_CTL_UPDATE = 2,
    SEC_REQ_CTL_DELETE = 3,
    SEC_REQ_LOOKUP_SRVR = 4,
    SEC_REQ_VERIFY_FILE = 5,
    SEC_REQ_CTL_INFO = 6,
    SEC_REQ_CERT_INFO = 7,
    SEC_REQ_ADD_ENTITY = 8,
    SEC_REQ_DEL_ENTITY = 9,
    SEC_REQ_CTL_ITEM = 10,
    SEC_REQ_ZORV_CLEAR = 11,
    SEC_REQ_ZORV_SET = 12,
    SEC_REQ_ZORV_GET = 13,
    SEC_REQ_ZORV_START = 14,
    SEC_REQ_ZORV_CANCEL = 15,
    SEC_REQ_ZORV_STATUS = 16,
    SEC_REQ_RAND_BYTES = 17,
};

enum SecReplyStatus {
    SEC_ST_OK = 0,
    SEC_ST_FAILED = 1,
    SEC_ST_WAITING = 2,
    SEC_ST_ABORTED = 3,
    SEC_ST_FAILED_NO_CTL = 4,
    SEC_ST_FAILED_OLD_CTL = 5,
    SEC_ST_OK_INITIAL = 6,
    SEC_ST_OK_NO_UPDATE = 7,
    SEC_ST_UPDATED = 8,
    SEC_ST_SECURE = 9,
    SEC_ST_NONSECURE = 10,
    SEC_ST_NOT_FOUND = 11,
    SEC_ST_VFY_SUCCESS = 12,
    SEC_ST_VFY_FAILED = 13,
    SEC_ST_VFY_DECR_SUCCESS = 14,
    SEC_ST_FILE_NOT_ENCR = 15,
    SEC_ST_PKEY_MISMATCH = 16,
    SEC_ST_DECR_FAILED = 17,
};

enum SecServerType { SEC_SRVR_TFTP = 1, SEC_SRVR_QVX = 2, SEC_SRVR_FLBK = 3, SEC_SRVR_ZORV = 4 };
enum SecZorvAuthMode { SEC_ZORV_AUTH_DEFAULT = 1, SEC_ZORV_AUTH_LSC_PRECED = 2, SEC_ZORV_AUTH_MIC_PRECED = 3 };
enum SecZorvReason {
    SEC_ZORV_REASON_MANUAL = 1,
    SEC_ZORV_REASON_AUTO = 2,
    SEC_ZORV_REASON_PKEY_MISMATCH = 3,
    SEC_ZORV_REASON_DECR_FAILURE = 4,
};

constexpr int SEC_MSG_SIZE = 512;
constexpr int SEC_REQ_HEADER_SIZE = 16;
constexpr int SEC_REP_HEADER_SIZE = 84;
/* The longest wait a request normally asks for, in seconds. */
constexpr int SEC_REQ_NORMAL_MAX_TIMEOUT = 120;

/* Header of every request datagram. */
struct SecRequestHeader {
    int32_t reqType;
    int32_t reqId;   /* (pid & 0xFFFF) << 14 | sequence 1..9999 */
    int32_t pid;
    int32_t timeout; /* seconds, 0 no limit */
};
static_assert(sizeof(SecRequestHeader) == SEC_REQ_HEADER_SIZE);
static_assert(offsetof(SecRequestHeader, timeout) == 12);

/* Header of every reply datagram; the body follows at byte 84. */
struct SecReplyHeader {
    int32_t reqType;
    int32_t reqId;
    uint8_t status;
    uint8_t unused[3];
    int32_t errClass;
    int32_t subCode;
    char errText[64];
};
static_assert(sizeof(SecReplyHeader) == SEC_REP_HEADER_SIZE);
static_assert(offsetof(SecReplyHeader, status) == 8 && offsetof(SecReplyHeader, errClass) == 12 &&
              offsetof(SecReplyHeader, subCode) == 16 && offsetof(SecReplyHeader, errText) == 20);

/* The process's one request buffer: only one request is in flight at a time. */
struct SecRequestSlot {
    int32_t busy;
    int32_t reqId;
    int32_t reqType;
    uint8_t req[SEC_MSG_SIZE];
    int32_t reqLen;
    uint8_t rep[SEC_MSG_SIZE];
    int32_t repSize;
    int32_t repLen;
    int32_t timeout;
};

/* Reply body of CTL_INFO. */
struct SecCtlInfo {
    int32_t hasCtl;
    int32_t isValid;
    int32_t entries;
    uint8_t hash[20];
    int32_t hashLen;
    uint8_t signer[80];
    int32_t signerLen;
    uint8_t issuer[64];
    int32_t issuerLen;
    uint8_t serial[32];
    int32_t serialLen;
    uint32_t timestamp;
};
static_assert(sizeof(SecCtlInfo) == 228);
static_assert(offsetof(SecCtlInfo, hashLen) == 32 && offsetof(SecCtlInfo, signerLen) == 116 &&
              offsetof(SecCtlInfo, issuerLen) == 184 && offsetof(SecCtlInfo, serialLen) == 220 &&
              offsetof(SecCtlInfo, timestamp) == 224);

/* Reply body of CTL_ITEM. */
struct SecCtlItem {
    int32_t index;
    int32_t hasItem;
    int32_t itemType; /* 0 KTOK, 1 QVX, 2 QVX-TFTP, 3 TFTP, 4 ZORV */
    char ipAddr[32];
    char dnsName[64];
    int32_t hasCert;
};
static_assert(sizeof(SecCtlItem) == 112);
static_assert(offsetof(SecCtlItem, ipAddr) == 12 && offsetof(SecCtlItem, dnsName) == 44 &&
              offsetof(SecCtlItem, hasCert) == 108);

/* Reply body of CERT_INFO. */
struct SecCertInfo {
    int32_t certType; /* 0 manufacturing (MIC), 1 locally significant (LSC) */
    int32_t hasCert;
    int32_t isValid;
    uint8_t hash[20];
    int32_t hashLen;
    uint8_t subject[80];
    int32_t subjectLen;
    uint8_t issuer[80];
    int32_t issuerLen;
    uint8_t serial[32];
    int32_t serialLen;
    uint32_t notBefore; /* seconds, UTC */
    uint32_t notAfter;
};
static_assert(sizeof(SecCertInfo) == 248);
static_assert(offsetof(SecCertInfo, subjectLen) == 116 && offsetof(SecCertInfo, issuerLen) == 200 &&
              offsetof(SecCertInfo, serialLen) == 236 && offsetof(SecCertInfo, notAfter) == 244);

/* A certificate-authority proxy server entry. */
struct SecZorvServer {
    char ipAddr[20];
    char dnsName[64];
    int32_t port;
    int32_t priority;
    int32_t valid;
};
static_assert(sizeof(SecZorvServer) == 96);
static_assert(offsetof(SecZorvServer, port) == 84 && offsetof(SecZorvServer, valid) == 92);

/* Progress of a certificate enrolment. */
struct SecZorvStatus {
    char srvrIpAddr[20];
    int32_t progress;  /* index into the progress texts */
    int32_t endReason; /* -1 END_NA, 0 END_NO_ACTION, 1 END_CERT_UPDATE, others unexpected */
};
static_assert(sizeof(SecZorvStatus) == 28);
static_assert(offsetof(SecZorvStatus, progress) == 20 && offsetof(SecZorvStatus, endReason) == 24);

/* The wire records are copied as they stand: the handset and the PC are both little-endian. */
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// Transport.
int secReq_initClient();
void secReq_closeClient();
SecRequestSlot *allocSecReq();
void freeSecReq(SecRequestSlot *slot);
int sendSecReq(SecRequestSlot *slot, int type, int timeout);
int recvSecRep(SecRequestSlot *slot);

// Requests.
int secReq_CTLupdate(int *tftpStatus);
int secReq_CTLdelete();
int secReq_LookupSrvr(const char *serverName, int serverType);
int secReq_getCTLInfo(SecCtlInfo *info);
int secReq_getCTLItem(int index, SecCtlItem *item);
int secReq_getCertInfo(int certType, SecCertInfo *info);
int secReq_clearZorv();
int secReq_setZorv(const SecZorvServer *server);
int secReq_getZorv(int index, SecZorvServer *server);
int secReq_startZorv(int authMode, const char *authString);
int secReq_initiateZorv(int authMode, int initReason, const char *authString);
int secReq_cancelZorv();
int secReq_getZorvStatus(SecZorvStatus *status);
