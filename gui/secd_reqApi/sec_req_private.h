// What the request modules of the security-daemon client share: one request and its reply.
#pragma once
#include "gui/secd_reqApi/sec_req.h"

/* One exchange with the daemon: the request body to send and, after it, a copy of the reply. */
struct SecExchange {
    int type;
    int timeout;
    const void *body;
    int bodyLen;
    int replyNeeds; /* body bytes a reply with status 0 must hold */
    bool sent;      /* the request left; false for a busy slot or a failed send */
    uint8_t reply[SEC_MSG_SIZE];
    int replyLen;
};

/* Takes the slot, sends, waits, frees the slot. Returns the reply's status, 1 for local failures
 * (the last error says why). */
int secReq_exchange(SecExchange &x);

/* Reads a 32-bit word of the reply copy. */
int32_t secReq_replyWord(const SecExchange &x, int offset);
