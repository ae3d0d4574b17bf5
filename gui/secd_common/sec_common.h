/*
 * The runtime under the security-daemon client: the process-wide last-error record and the name
 * tables that explain it, the tagged log with its switches, request and reply dumps for debugging,
 * and the small socket helpers. Everything here is used from the one thread that talks to the
 * daemon (the GUI thread), so none of it takes a lock.
 */
#pragma once
#include <cstdint>

/* Error classes of the last-error record. */
enum SecErrorClass {
    SEC_ERR_NONE = 0,
    SEC_ERR_INTERNAL = 1,
    SEC_ERR_SYS = 2, /* the sub-code is an errno value */
    SEC_ERR_CERT = 3,
    SEC_ERR_SSL_HANDSHAKE = 4,
    SEC_ERR_SSL_ALERT = 5,
    SEC_ERR_SSL_LIB = 6,
    SEC_ERR_CTL = 7,
    SEC_ERR_VERIFY = 8,
    SEC_ERR_TFTP = 9,
    SEC_ERR_ZORV = 10,
    SEC_ERR_UNKNOWN = 11,
};

/* Sub-codes of SEC_ERR_INTERNAL. */
enum SecInternalSub {
    SEC_INT_NONE = 0,
    SEC_INT_BAD_ARG = 1,
    SEC_INT_RESOURCE_BUSY = 2,
    SEC_INT_ERR_INIT = 3,
    SEC_INT_BAD_REQ = 4,
    SEC_INT_BAD_REP = 5,
    SEC_INT_WRONG_REP = 6,
    SEC_INT_TIMEOUT = 7,
    SEC_INT_TOO_SMALL = 8,
    SEC_INT_TOO_BIG = 9,
    SEC_INT_BAD_ADDR = 10,
    SEC_INT_UNSUPPORTED = 11,
    SEC_INT_ERR_EXIT = 12,
    SEC_INT_NO_SERVICE = 13,
    SEC_INT_NOT_ALLOWED = 14,
    SEC_INT_NO_RESOURCE = 15,
    SEC_INT_UNKNOWN_ERR = 16,
};

constexpr int SEC_ERR_TEXT_SIZE = 64;

/* The process's last error: cleared at the start of every client call, set on its failure. */
struct SecLastError {
    int32_t errClass;
    int32_t subCode;
    char text[SEC_ERR_TEXT_SIZE];
};

/* The three-word view that secErr_getLast hands out. */
struct SecErrView {
    int32_t errClass;
    int32_t subCode;
    const char *text;
};

void secErr_clear();
void secErr_set(int errClass, int subCode, const char *text);
const SecErrView *secErr_getLast();
void secErr_dumpLast(const char *functionName);

const char *secName_errClass(int errClass);
const char *secName_subCode(int errClass, int subCode);
const char *secName_internalSub(int subCode);
const char *secName_certSub(int subCode);
const char *secName_ctlSub(int subCode);
const char *secName_verifySub(int subCode);
const char *secName_zorvSub(int subCode);
const char *secName_tlsAlert(int subCode);
const char *secName_reqType(int type);
const char *secName_status(int status);
const char *secName_zorvProgress(int progress);
const char *secName_zorvEndReason(int reason);

/* Kinds of log line: the tag and the syslog level; 0 drops the line. */
enum SecLogKind {
    SEC_LOG_OFF = 0,
    SEC_LOG_GENR = 1,
    SEC_LOG_VERB = 2,
    SEC_LOG_INFO = 3,
    SEC_LOG_DBUG = 4,
    SEC_LOG_SYSL = 5,
    SEC_LOG_WARN = 6,
    SEC_LOG_EROR = 7,
};

void secLog_setLocation(int kind, const char *source, int line, const char *function);
void secLog_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void secLog_print(const char *format, ...) __attribute__((format(printf, 1, 2)));
void secLog_printNamed(const char *format, ...) __attribute__((format(printf, 1, 2)));
void secDebug(const char *format, ...) __attribute__((format(printf, 1, 2)));
void secLog_hexDump(const void *bytes, int length);

void secLog_enableLocation(int on);
void secLog_enableDebug(int on);
void secLog_enableVerbose(int on);
void secLog_enableInfo(int on);
int secLog_debugEnabled();
int secLog_verboseEnabled();
int secLog_infoEnabled();
void secLog_useSyslog(int on);

/* The client's name (at most 63 characters). A null name only returns the buffer. */
char *secReq_setProgName(const char *name = nullptr);
const char *secReq_progName();

/* One tagged line from a module that defines SEC_LOG_SOURCE (its source name). */
#define SEC_LOG(kind, ...)                                                                        \
    do {                                                                                          \
        secLog_setLocation((kind), SEC_LOG_SOURCE, __LINE__, __func__);                          \
        secLog_printf(__VA_ARGS__);                                                               \
    } while (0)

/* Dumps of the daemon's datagrams (the client calls them while debug or verbose is on). */
void secDump_request(const void *request, int length);
void secDump_reply(const void *reply, int length);
/* The body of one request (isReply 0) or reply (1) of the given type; `body` starts after the
 * header and holds `length` bytes. */
void secDump_body(int isReply, int type, const uint8_t *body, int length);

/* Socket helpers. */
int isBlocking(int sock);
int setBlocking(int sock);
int setNonBlocking(int sock);
int secNet_hasSlash(const char *text);
int secNet_isDottedIpv4(const char *text);
/* Results live in process-wide buffers, empty on failure. */
const char *secNet_nameToAddr(const char *hostName);
const char *secNet_addrToName(const char *dottedAddress);
