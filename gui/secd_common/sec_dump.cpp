/*
 * Human-readable dumps of the datagrams exchanged with the security daemon, printed before each
 * request is sent and after each reply arrives while the debug or verbose switch is on. Every
 * field is read byte-wise within the datagram's own length; texts are printed within their field
 * width and byte fields only when their stated length fits the field. Secrets (the enrolment
 * authentication string, random bytes) are never printed.
 */
#include "gui/secd_common/sec_common.h"
#include "platform/field.h"

#include <cstring>

namespace {

// Both headers open with type at 0 and id at 4. A request adds the client pid at 8 and the timeout
// at 12, making 16 bytes. A reply has its status byte at 8, error class at 12, sub-code at 16 and
// a 64-byte text at 20, which ends at 84.
constexpr int kReqHeader = 16;
constexpr int kRepHeader = 84;

/* "   label         : " with the label padded to the dump's column. */
void fieldText(const char *label, const uint8_t *field, int width)
{
    // A text that fills its field may have no terminating NUL. strnlen stops at the field width,
    // and the precision in the format keeps the print from running into the next field.
    int n = int(strnlen(reinterpret_cast<const char *>(field), size_t(width)));
    secLog_print("   %-14s: %.*s\n", label, n, reinterpret_cast<const char *>(field));
}

void fieldNum(const char *label, const uint8_t *field)
{
    secLog_print("   %-14s: %d\n", label, kyru_get_i32(field));
}

void fieldNamed(const char *label, const uint8_t *field, const char *name)
{
    secLog_print("   %-14s: %d (%s)\n", label, kyru_get_i32(field), name);
}

// Only the value 1 counts as yes. The raw number is printed too, so a 2 shows as "2 (no)" and an
// odd value remains visible.
void fieldYesNo(const char *label, const uint8_t *field)
{
    fieldNamed(label, field, kyru_get_i32(field) == 1 ? "yes" : "no");
}

/* A byte field whose length word says how much of it is used. */
void fieldBytes(const char *label, const uint8_t *field, int width, const uint8_t *lengthWord)
{
    // The length word comes from the datagram, so it is checked before use. For a 20-byte hash, 20
    // dumps the whole field, while 0, -1 or 21 prints n/a; 21 would otherwise read into the length
    // word that follows.
    int n = kyru_get_i32(lengthWord);
    if (n < 1 || n > width) {
        secLog_print("   %-14s: n/a\n", label);
        return;
    }
    secLog_print("   %-14s: (%d b)\n", label, n);
    secLog_hexDump(field, n);
}

// This and the name functions below return a fixed text for any value, so fieldNamed never gets a
// null name. An unlisted value reads "unknown" next to its number.
const char *serverTypeName(int type)
{
    switch (type) {
    case 1: return "TFTP";
    case 2: return "QVX";
    case 3: return "FLBK";
    case 4: return "ZORV";
    default: return "unknown";
    }
}

const char *modeName(int mode)
{
    switch (mode) {
    case 0: return "NONE";
    case 1: return "AUTH";
    case 2: return "ENCR";
    default: return "unknown";
    }
}

const char *entityName(int type)
{
    switch (type) {
    case 1: return "FLBK";
    case 2: return "HTTPS_ROOT";
    case 3: return "HTTPS_SRVR";
    case 4: return "HTTPS_CLNT";
    default: return "unknown";
    }
}

const char *itemTypeName(int type)
{
    switch (type) {
    case 0: return "KTOK";
    case 1: return "QVX";
    case 2: return "QVX-TFTP";
    case 3: return "TFTP";
    case 4: return "ZORV";
    default: return "unknown";
    }
}

const char *authModeName(int mode)
{
    switch (mode) {
    case 1: return "AUTH_DEFAULT";
    case 2: return "AUTH_LSC_PRECED";
    case 3: return "AUTH_MIC_PRECED";
    default: return "unknown";
    }
}

const char *initReasonName(int reason)
{
    switch (reason) {
    case 1: return "MANUAL";
    case 2: return "AUTO";
    case 3: return "PKEY_MISMATCH";
    case 4: return "DECR_FAILURE";
    default: return "unknown";
    }
}

// A 96-byte record: address 20, name 64, then three 4-byte words. The set request carries it at
// offset 0 and the get reply at offset 4, after the index, which is why the tables ask for 96 and
// 100 bytes.
void zorvRecord(const uint8_t *b)
{
    fieldText("ip addr", b, 20);
    fieldText("dns name", b + 20, 64);
    fieldNum("port", b + 84);
    fieldNum("priority", b + 88);
    fieldYesNo("valid", b + 92);
}

// Request bodies.
void setModeReq(const uint8_t *b)
{
    secLog_print("  SEC MODE REQ:\n");
    fieldNamed("mode", b, modeName(kyru_get_i32(b)));
}
// The dumpers don't check lengths; they rely on secDump_body having compared the body with the
// table. Here a 4-byte type and a 64-byte name make the 68 in kRequestBodies. Moving or adding a
// field means changing that number too.
void lookupReq(const uint8_t *b)
{
    secLog_print("  LOOKUP REQ:\n");
    fieldNamed("srvr type", b, serverTypeName(kyru_get_i32(b)));
    fieldText("srvr name", b + 4, 64);
}
void verifyReq(const uint8_t *b)
{
    secLog_print("  VERIFY REQ:\n");
    fieldText("file path", b, 128);
    fieldText("expected name", b + 128, 128);
    fieldYesNo("expect encr", b + 256);
}
void certInfoReq(const uint8_t *b)
{
    secLog_print("  CERT INFO REQ:\n");
    fieldNamed("cert type", b, kyru_get_i32(b) == 0 ? "MIC" : kyru_get_i32(b) == 1 ? "LSC" : "unknown");
}
void addEntityReq(const uint8_t *b)
{
    secLog_print("  ADD ENTITY REQ:\n");
    fieldNamed("entity type", b, entityName(kyru_get_i32(b)));
    fieldText("ip addr", b + 4, 20);
    fieldText("dns name", b + 24, 64);
    fieldText("cert file", b + 88, 128);
    fieldYesNo("has hash", b + 216);
    // The 16 hash bytes have their place in the layout whether or not the flag is set, so
    // `persist` is at 236 either way (220 + 16).
    if (kyru_get_i32(b + 216) == 1) {
        secLog_print("   %-14s:\n", "hash");
        secLog_hexDump(b + 220, 16);
    }
    fieldYesNo("persist", b + 236);
}
void delEntityReq(const uint8_t *b)
{
    secLog_print("  DEL ENITYT REQ:\n");
    fieldNamed("entity type", b, entityName(kyru_get_i32(b)));
    fieldText("ip addr", b + 4, 20);
}
void ctlItemReq(const uint8_t *b)
{
    secLog_print("  CTL ITEM REQ:\n");
    fieldNum("item index", b);
}
void zorvSetReq(const uint8_t *b)
{
    secLog_print("  ZORV SET REQ:\n");
    zorvRecord(b);
}
void zorvGetReq(const uint8_t *b)
{
    secLog_print("  ZORV GET REQ:\n");
    fieldNum("index", b);
}
void zorvStartReq(const uint8_t *b)
{
    secLog_print("  ZORV START REQ:\n");
    fieldNamed("auth mode", b, authModeName(kyru_get_i32(b)));
    fieldNamed("init reason", b + 4, initReasonName(kyru_get_i32(b + 4)));
    secLog_print("   (to avoid exposure, auth string is not printed)\n");
}
void randBytesReq(const uint8_t *b)
{
    secLog_print("  GET RAND BYTES REQ:\n");
    fieldNum("num bytes", b);
}

// Reply bodies.
void ctlUpdateRep(const uint8_t *b)
{
    secLog_print("  CTL UPDATE REP:\n");
    fieldNamed("update result", b, secName_status(kyru_get_i32(b)));
}
// Same first 68 bytes as the lookup request, with the result word added at 68, hence 72 bytes.
void lookupRep(const uint8_t *b)
{
    secLog_print("  LOOKUP REP:\n");
    fieldNamed("srvr type", b, serverTypeName(kyru_get_i32(b)));
    fieldText("srvr name", b + 4, 64);
    fieldNamed("lookup result", b + 68, secName_status(kyru_get_i32(b + 68)));
}
// Laid out like the verify request, except that the word at 256 holds the result instead of the
// encryption flag.
void verifyRep(const uint8_t *b)
{
    secLog_print("  VERIFY REP:\n");
    fieldText("file path", b, 128);
    fieldText("expected name", b + 128, 128);
    fieldNamed("verify result", b + 256, secName_status(kyru_get_i32(b + 256)));
}
void ctlInfoRep(const uint8_t *b)
{
    secLog_print("  CTL INFO REP:\n");
    fieldYesNo("has ctl", b);
    fieldYesNo("is valid", b + 4);
    fieldNum("entries", b + 8);
    // Each byte field is followed directly by its own length word: the hash occupies 12 to 31 and
    // its length is at 32. The next field starts 4 bytes after that word, at 36.
    fieldBytes("hash", b + 12, 20, b + 32);
    fieldBytes("signer", b + 36, 80, b + 116);
    fieldBytes("issuer", b + 120, 64, b + 184);
    fieldBytes("serial", b + 188, 32, b + 220);
    // Read and printed unsigned, so a value above 2147483647 doesn't turn negative.
    secLog_print("   %-14s: %u\n", "timestamp", kyru_get_u32(b + 224));
}
void certInfoRep(const uint8_t *b)
{
    secLog_print("  CERT INFO REP:\n");
    fieldNamed("cert type", b, kyru_get_i32(b) == 0 ? "MIC" : kyru_get_i32(b) == 1 ? "LSC" : "unknown");
    fieldYesNo("has cert", b + 4);
    fieldYesNo("is valid", b + 8);
    fieldBytes("hash", b + 12, 20, b + 32);
    fieldBytes("subject", b + 36, 80, b + 116);
    // The issuer is 80 bytes wide here but 64 in the CTL info reply. The fields after it therefore
    // sit 16 bytes further on, with the serial at 204 instead of 188.
    fieldBytes("issuer", b + 120, 80, b + 200);
    fieldBytes("serial", b + 204, 32, b + 236);
    secLog_print("   %-14s: %u\n", "not before", kyru_get_u32(b + 240));
    secLog_print("   %-14s: %u\n", "not after", kyru_get_u32(b + 244));
}
void ctlItemRep(const uint8_t *b)
{
    secLog_print("  CTL ITEM REP:\n");
    fieldNum("item index", b);
    fieldYesNo("has item", b + 4);
    fieldNamed("item type", b + 8, itemTypeName(kyru_get_i32(b + 8)));
    // The address field is 32 bytes here, not the 20 used in the other bodies, which puts the name
    // at 44.
    fieldText("ip addr", b + 12, 32);
    fieldText("dns name", b + 44, 64);
    fieldYesNo("has cert", b + 108);
}
void zorvGetRep(const uint8_t *b)
{
    secLog_print("  ZORV GET REP:\n");
    fieldNum("index", b);
    zorvRecord(b + 4);
}
void zorvStatusRep(const uint8_t *b)
{
    secLog_print("  ZORV STATUS REP:\n");
    fieldText("srvr ip addr", b, 20);
    fieldNamed("progress", b + 20, secName_zorvProgress(kyru_get_i32(b + 20)));
    fieldNamed("end reason", b + 24, secName_zorvEndReason(kyru_get_i32(b + 24)));
}
void randBytesRep(const uint8_t *b)
{
    secLog_print("  GET RAND BYTES REP:\n");
    fieldNum("num bytes", b);
    secLog_print("   (to avoid exposure, rand data is not printed)\n");
}

// One table entry: a dumper and the smallest body it may be given. secDump_body makes that
// comparison once, which lets the dumpers read at fixed offsets. `length` must cover the furthest
// byte the dumper reads.
struct BodyDumper {
    int length; /* bytes the layout needs; 0: no body to print */
    void (*dump)(const uint8_t *body);
};

/* Indexed by request type 0 to 17. */
const BodyDumper kRequestBodies[18] = {
    {0, nullptr},        {4, setModeReq},   {0, nullptr},     {0, nullptr},        {68, lookupReq},
    {260, verifyReq},    {0, nullptr},      {4, certInfoReq}, {240, addEntityReq}, {24, delEntityReq},
    {4, ctlItemReq},     {0, nullptr},      {96, zorvSetReq}, {4, zorvGetReq},     {72, zorvStartReq},
    {0, nullptr},        {0, nullptr},      {4, randBytesReq},
};

// Indexed by request type as well, since a reply carries the type of its request. A type may have
// a body in one direction only: type 1 has just a request body, type 2 just a reply body.
const BodyDumper kReplyBodies[18] = {
    {0, nullptr},       {0, nullptr},       {4, ctlUpdateRep}, {0, nullptr},       {72, lookupRep},
    {260, verifyRep},   {228, ctlInfoRep},  {248, certInfoRep}, {0, nullptr},      {0, nullptr},
    {112, ctlItemRep},  {0, nullptr},       {0, nullptr},       {100, zorvGetRep}, {0, nullptr},
    {0, nullptr},       {28, zorvStatusRep}, {4, randBytesRep},
};

// Keeps table indexes within the 18 entries. Type 0 is refused although it has an entry.
bool knownType(int type) { return type >= 1 && type <= 17; }

void typeAndIdLines(const uint8_t *p)
{
    int type = kyru_get_i32(p);
    uint32_t id = kyru_get_u32(p + 4);
    // The number is printed whole but the name comes from the low byte, so a type word of 260
    // (0x104) is shown with the name of type 4.
    secLog_print("   req-type     : %d (%s)\n", type, secName_reqType(type & 0xFF));
    // The id packs a 14-bit sequence number below 16 bits of pid. Id 16384005 gives pid 1000
    // (16384005 >> 14) and sequence 5. The top two bits are masked off.
    secLog_print("   req-id       : %d (pid:%d/seq:%d) \n", int(id), int((id >> 14) & 0xFFFF), int(id & 0x3FFF));
}

} // namespace

// Prints nothing for a null body, a type outside 1 to 17, a type without a dumper, or a body
// shorter than its layout. A longer body is accepted and its extra bytes are ignored.
void secDump_body(int isReply, int type, const uint8_t *body, int length)
{
    if (!body || !knownType(type))
        return;
    const BodyDumper &d = isReply ? kReplyBodies[type] : kRequestBodies[type];
    if (!d.dump || length < d.length)
        return;
    d.dump(body);
}

void secDump_request(const void *request, int length)
{
    const uint8_t *p = static_cast<const uint8_t *>(request);
    secLog_print("BEGIN SEC REQ:\n");
    // The length is tested before any header field is read. The closing END line is printed in
    // this case too, so the log keeps its BEGIN and END pairs.
    if (!p || length < kReqHeader) {
        secLog_print("   *** null/bad req ***\n");
    } else {
        int type = kyru_get_i32(p);
        int timeout = kyru_get_i32(p + 12);
        typeAndIdLines(p);
        secLog_print("   clnt-pid     : %d \n", kyru_get_i32(p + 8));
        secLog_print("   max-sec      : %d (%s)\n", timeout, timeout == 0 ? "no timeout" : "timeout");
        // secDump_body would silently skip an unknown type; testing here as well lets the log say
        // so. The whole type word is compared, so 260 counts as unknown.
        if (knownType(type))
            secDump_body(0, type, p + kReqHeader, length - kReqHeader);
        else
            secLog_print("   *** unknown req type *** \n");
        if (secLog_verboseEnabled()) {
            secLog_print("  REQ DUMP (%d b):\n", length);
            secLog_hexDump(p, length);
        }
    }
    secLog_print("END SEC REQ\n");
}

void secDump_reply(const void *reply, int length)
{
    const uint8_t *p = static_cast<const uint8_t *>(reply);
    secLog_print("BEGIN SEC REP:\n");
    if (!p || length < kRepHeader) {
        secLog_print("   *** null/bad rep ***\n");
    } else {
        // The status is a single byte; the three bytes after it, up to the error class at 12, are
        // not read.
        int status = p[8];
        int cls = kyru_get_i32(p + 12);
        int sub = kyru_get_i32(p + 16);
        // One byte more than the 64-byte field, leaving room for a terminator when the text fills
        // it.
        char text[65];
        kyru_field_get(text, sizeof text, p + 20, 64);
        typeAndIdLines(p);
        secLog_print("   status       : %d (%s) \n", status, secName_status(status));
        secLog_print("   errcode      : %d (%s)\n", cls, secName_errClass(cls));
        secLog_print("   sub-errcode  : %d (%s)\n", sub, secName_subCode(cls, sub));
        secLog_print("   err-desc     : <%s>\n", text);
        // Only the low byte of the type selects the layout here, unlike for a request: 260 is
        // dumped as type 4. A reply of exactly 84 bytes passes a length of 0, and no body is
        // printed.
        secDump_body(1, kyru_get_i32(p) & 0xFF, p + kRepHeader, length - kRepHeader);
        if (secLog_verboseEnabled()) {
            secLog_print("  REP DUMP (%d b):\n", length);
            secLog_hexDump(p, length);
        }
    }
    secLog_print("END SEC REP\n");
}
