/*
 * The security client's last-error record and the tables that name its classes, sub-codes,
 * request types, reply statuses and enrolment progress. The security screens read the record to
 * tell the user why a request failed; the names go into log lines and dumps.
 */
#include "gui/secd_common/sec_common.h"
#include "platform/field.h"

#include <cstring>

// Holds one process-wide record of the latest failure and turns numeric codes into fixed words. A
// failing call stores its class, sub-code and text with secErr_set; a reader then takes them
// through secErr_getLast, or secErr_dumpLast writes them to the log. A sub-code has meaning only
// together with its class: 2 is RESOURCE_BUSY for CTL but NOT_IN_CTL for ZORV, so secName_subCode
// picks the table by class first. Table lookups are bounds-checked and return a fallback word, so
// their result can go straight into a format.
#define SEC_LOG_SOURCE "sec_err"

namespace {

SecLastError g_lastError = {SEC_ERR_NONE, 0, {0}};
// The text pointer leads into g_lastError, so a view fetched earlier shows the text of a later
// secErr_set or secErr_clear at once, while its class and sub-code stay as they were until
// secErr_getLast runs again.
SecErrView g_lastView = {SEC_ERR_NONE, 0, g_lastError.text};

const char kInvalid[] = "INVALID_ERR";

// Taking the array by reference lets the compiler supply N, so the bound follows the table without
// a count at each call.
template <size_t N> const char *nameIn(const char *const (&table)[N], int index, const char *past)
{
    // With the 12 class names, index 11 gives the table's own UNKNOWN_ERR, while 12 and -1 give
    // the caller's fallback. The two words differ, so a log tells a code listed as unknown from
    // one outside the table.
    if (index < 0 || size_t(index) >= N)
        return past;
    return table[index];
}

// The position is the class number. A name inserted in the middle would shift the name of each
// class after it.
const char *const kClassNames[] = {"NONE",    "INTERNAL", "SYS",    "CERT", "SSL_HANDSHAKE", "SSL_ALERT",
                                   "SSL_LIB", "CTL",      "VERIFY", "TFTP", "ZORV",          "UNKNOWN_ERR"};

const char *const kInternalNames[] = {"NONE",        "BAD_ARG",   "RESOURCE_BUSY", "ERR_INIT",   "BAD_REQ",
                                      "BAD_REP",     "WRONG_REP", "TIMEOUT",       "TOO_SMALL",  "TOO_BIG",
                                      "BAD_ADDR",    "UNSUPPORTED", "ERR_EXIT",    "NO_SERVICE", "NOT_ALLOWED",
                                      "NO_RESOURCE", "UNKNOWN_ERR"};
// Names are found by position, so this stops the build when an entry is lost or added, or when a
// missing comma joins two strings. It checks the count, not the order.
static_assert(sizeof kInternalNames / sizeof kInternalNames[0] == 17);

const char *const kCertNames[] = {"NONE",          "NO_CLNT_CERT",    "BAD_CLNT_CERT_PKEY", "NO_SRVR_CERT",
                                  "CHAIN_TOO_LONG", "NO_CTL",         "NOT_IN_CTL",         "BAD_SRVR_CERT",
                                  "NO_PRIVILEGE",  "UNKNOWN_CERT",    "PUBKEY_FAILED",      "SIGNATURE_FAILED",
                                  "HASHCHECK_FAILED", "VERIFY_FAILED", "UNKNOWN_ERR"};
static_assert(sizeof kCertNames / sizeof kCertNames[0] == 15);

const char *const kCtlNames[] = {"NONE",           "NOT_FOUND",       "RESOURCE_BUSY", "TIMESTAMP_MISMATCH",
                                 "CORRUPT",        "NO_MEMORY",       "HASH_FAILED",   "INVALID_ARG",
                                 "BAD_SIGNER",     "BAD_TIMESTAMP",   "VALIDATION_FAILED", "UPDATE_FAILED",
                                 "FILE_TOO_SMALL", "SOCK_ERR",        "FILE_UPDATE_ERR", "VERIFY_ERR",
                                 "FILE_IO_ERR",    "PATH_TOO_LONG",   "PARSE_ERR",     "NAME_TOO_LONG",
                                 "UNKNOWN_ERR"};
static_assert(sizeof kCtlNames / sizeof kCtlNames[0] == 21);

// The last valid sub-code is 30, UNKNOWN_ERR; 31 already gives INVALID_ERR. Words shared with
// other tables sit at other numbers: RESOURCE_BUSY is 3 here and 6 for ZORV.
const char *const kVerifyNames[] = {
    "NONE",          "NO_CTL",           "CTL_BUSY",           "RESOURCE_BUSY",     "INVALID_PARAM",
    "BUFFER_TOO_SMALL", "FILE_NOT_FOUND", "FILE_IO_ERR",       "FILE_TOO_SMALL",    "FILE_FMT_ERR",
    "FILE_DATA_ERR", "BAD_SIGNER",       "BAD_DGST_ALG",       "BAD_SIGN_ALG",      "BAD_MOD_LEN",
    "SIGNATURE_FAILED", "TIMESTAMP_FAILED", "BAD_FILENAME",    "MISC_ERR",          "SIGNER_NOT_IN_CTL",
    "BAD_ENC_ALG",   "BAD_ENC_PADLEN",   "BAD_ENC_KEY_USAGE",  "BAD_ENC_KEY_SIZE",  "BAD_ENC_KEY_SOURCE",
    "BAD_ENC_KEY",   "BAD_ENC_IV",       "BAD_CONTENT_HASH",   "PUBKEY_MISMATCH",   "DECR_FAILURE",
    "UNKNOWN_ERR"};
static_assert(sizeof kVerifyNames / sizeof kVerifyNames[0] == 31);

const char *const kZorvNames[] = {"NONE",          "NO_CTL",     "NOT_IN_CTL", "NO_ZORV_CERT",
                                  "BAD_AUTH_MODE", "BAD_AUTH_STR", "RESOURCE_BUSY", "TABLE_FULL",
                                  "NO_MEMORY",     "NO_ZORV",    "BAD_INIT_REASON", "UNKNOWN_ERR"};
static_assert(sizeof kZorvNames / sizeof kZorvNames[0] == 12);

struct TlsAlertName {
    int code;
    const char *name;
};
// The codes have gaps, such as 0 to 10 and 51 to 60, so each name carries its code and
// secName_tlsAlert searches the list instead of indexing it.
const TlsAlertName kTlsAlerts[] = {
    {0, "CLOSE_NOTIFY"},        {10, "UNEXPECTED_MSG"},      {20, "BAD_MAC"},
    {21, "DECRYPTION_FAILED"},  {22, "RECORD_OVERFLOW"},     {30, "DECOMPRESS_FAIL"},
    {40, "HANDSHAKE_FAIL"},     {41, "NO_CERT"},             {42, "BAD_CERT"},
    {43, "UNSUPPORTED_CERT"},   {44, "REVOKED_CERT"},        {45, "EXPIRED_CERT"},
    {46, "UNKNOWN_CERT"},       {47, "ILLEGAL_PARAM"},       {48, "UNKNOWN_CA"},
    {49, "ACCESS_DENIED"},      {50, "DECODE_ERROR"},        {51, "DECRYPT_ERROR"},
    {60, "EXPORT_RESTRICTION"}, {70, "PROTOCOL_VERSION"},    {71, "INSUFFICIENT_SECURITY"},
    {80, "INTERNAL_ERROR"},     {90, "USER_CANCELED"},       {100, "NO_RENEGOTIATION"},
};

/* Codes at and above this are the crypto library's own, not TLS alert descriptions. */
constexpr int kFirstLibCode = 200;

// Follows SecRequestType from 0 to 17, so a new request type needs its name at the same position
// and the count below raised with it.
const char *const kReqTypeNames[] = {"UNKNOWN",    "SET_MODE",   "CTL_UPDATE", "CTL_DELETE", "LOOKUP_SRVR",
                                     "VERIFY_FILE", "CTL_INFO",  "CERT_INFO",  "ADD_ENTITY", "DEL_ENTITY",
                                     "CTL_ITEM",   "ZORV_CLEAR", "ZORV_SET",   "ZORV_GET",   "ZORV_START",
                                     "ZORV_CANCEL", "ZORV_STATUS", "RAND_BYTES"};
static_assert(sizeof kReqTypeNames / sizeof kReqTypeNames[0] == 18);

// Indexed by SecReplyStatus. Two words occur twice: 1 and 5 both read FAILED, 0 and 7 both read
// OK. The word alone therefore does not tell SEC_ST_FAILED_OLD_CTL from SEC_ST_FAILED.
const char *const kStatusNames[] = {"OK",         "FAILED",      "WAITING",       "ABORTED",   "FAILED_NO_CTL",
                                    "FAILED",     "OK_INITIAL",  "OK",            "UPDATED",   "SECURE",
                                    "NONSECURE",  "NOT_FOUND",   "VFY_SUCCESS",   "VFY_FAILED", "VFY_DECR_SUCCESS",
                                    "FILE_NOT_ENCR", "PKEY_MISMATCH", "DECR_FAILED"};
static_assert(sizeof kStatusNames / sizeof kStatusNames[0] == 18);

// Indexed by the progress field of SecZorvStatus, from 0 to 18.
const char *const kZorvProgress[] = {"NONE",
                                     "LSC operation started",
                                     "Connecting to ZORV server",
                                     "Failed conn to ZORV server",
                                     "Connected to ZORV server",
                                     "Authenticating with ZORV",
                                     "LSC  authentication error",
                                     "Generating key for LSC",
                                     "LSC Key Gen failed",
                                     "LSC operation in progress",
                                     "Retrying...Please wait",
                                     "LSC operation cancelled",
                                     "LSC operation aborted",
                                     "LSC operation timed out",
                                     "LSC operation failed",
                                     "Success",
                                     "LSC installed",
                                     "LSC updated",
                                     "LSC deleted"};
static_assert(sizeof kZorvProgress / sizeof kZorvProgress[0] == 19);

} // namespace

// Ending the text at its first byte is enough, because readers take it as a string. Views already
// handed out then show an empty text too.
void secErr_clear()
{
    g_lastError.errClass = SEC_ERR_NONE;
    g_lastError.subCode = 0;
    g_lastError.text[0] = '\0';
}

// Replaces the whole record, so an earlier failure that nobody has read yet is lost. A null text
// is stored as an empty one, which keeps the text printable with %s.
void secErr_set(int errClass, int subCode, const char *text)
{
    g_lastError.errClass = errClass;
    g_lastError.subCode = subCode;
    kyru_copy(g_lastError.text, sizeof g_lastError.text, text ? text : "");
}

// Refreshes the shared view and returns its address, so the result is not null and must not be
// freed. A caller that needs the values beyond the next failure has to copy them, text included.
const SecErrView *secErr_getLast()
{
    g_lastView.errClass = g_lastError.errClass;
    g_lastView.subCode = g_lastError.subCode;
    g_lastView.text = g_lastError.text;
    return &g_lastView;
}

// Writes two error lines, or three when the sub-code is in the crypto library's range, and nothing
// when no error is recorded. The record is left in place, so a second call writes the same again.
void secErr_dumpLast(const char *functionName)
{
    if (g_lastError.errClass == SEC_ERR_NONE)
        return;
    const char *fn = functionName ? functionName : "secErr_dumpLast";
    int cls = g_lastError.errClass, sub = g_lastError.subCode;
    // The location is set again before each line so that the log shows that line's own number,
    // under the name the caller passed in.
    secLog_setLocation(SEC_LOG_EROR, SEC_LOG_SOURCE, __LINE__, fn);
    secLog_printf("** SEC-ERR: code:%d(%s) subcode:%d(%s)", cls, secName_errClass(cls), sub,
                  secName_subCode(cls, sub));
    if (sub >= kFirstLibCode) {
        // The library packs three numbers into one code: 8 bits of lib, 12 of func and 12 of
        // reason. For example, 0x14094410 splits into lib 0x14 = 20, func 0x094 = 148 and reason
        // 0x410 = 1040.
        uint32_t bits = uint32_t(sub);
        secLog_setLocation(SEC_LOG_EROR, SEC_LOG_SOURCE, __LINE__, fn);
        secLog_printf("** SSL-LIB-ERR: lib:%d/func:%d/reason:%d", int(bits >> 24), int((bits >> 12) & 0xFFF),
                      int(bits & 0xFFF));
    }
    secLog_setLocation(SEC_LOG_EROR, SEC_LOG_SOURCE, __LINE__, fn);
    secLog_printf("** SEC-ERR: desc <%s>", g_lastError.text);
}

const char *secName_errClass(int errClass) { return nameIn(kClassNames, errClass, kInvalid); }
const char *secName_internalSub(int subCode) { return nameIn(kInternalNames, subCode, kInvalid); }
const char *secName_certSub(int subCode) { return nameIn(kCertNames, subCode, kInvalid); }
const char *secName_ctlSub(int subCode) { return nameIn(kCtlNames, subCode, kInvalid); }
const char *secName_verifySub(int subCode) { return nameIn(kVerifyNames, subCode, kInvalid); }
const char *secName_zorvSub(int subCode) { return nameIn(kZorvNames, subCode, kInvalid); }

const char *secName_tlsAlert(int subCode)
{
    // The range test comes before the search, so 200 and above get one common word;
    // secErr_dumpLast breaks such a code down further. An unlisted lower code, such as 110, ends
    // as UNKNOWN_ERR.
    if (subCode >= kFirstLibCode)
        return "SSL_LIB_ERR";
    for (const TlsAlertName &alert : kTlsAlerts)
        if (alert.code == subCode)
            return alert.name;
    return "UNKNOWN_ERR";
}

const char *secName_subCode(int errClass, int subCode)
{
    switch (errClass) {
    case SEC_ERR_INTERNAL: return secName_internalSub(subCode);
    // Here the sub-code is an errno value. The string belongs to the C library and a later
    // strerror call may overwrite it, so use or copy it right away.
    case SEC_ERR_SYS: return strerror(subCode);
    case SEC_ERR_CERT: return secName_certSub(subCode);
    case SEC_ERR_SSL_HANDSHAKE:
    case SEC_ERR_SSL_ALERT: return secName_tlsAlert(subCode);
    case SEC_ERR_SSL_LIB: return "SSL_LIB_ERR";
    case SEC_ERR_CTL: return secName_ctlSub(subCode);
    case SEC_ERR_VERIFY: return secName_verifySub(subCode);
    case SEC_ERR_ZORV: return secName_zorvSub(subCode);
    // Reached for SEC_ERR_NONE and for any other class without a case above; the sub-code is then
    // not looked at.
    default: return "N/A";
    }
}

// The fallback equals the name of type 0, so 0 and an out-of-range type such as 18 read the same.
const char *secName_reqType(int type) { return nameIn(kReqTypeNames, type, "UNKNOWN"); }
const char *secName_status(int status) { return nameIn(kStatusNames, status, "???"); }
const char *secName_zorvProgress(int progress) { return nameIn(kZorvProgress, progress, "UNKNOWN"); }

// A switch instead of a table, because -1 is a regular value here and nameIn would answer it with
// its fallback.
const char *secName_zorvEndReason(int reason)
{
    switch (reason) {
    case -1: return "END_NA";
    case 0: return "END_NO_ACTION";
    case 1: return "END_CERT_UPDATE";
    default: return "END_UNEXPECTED";
    }
}
