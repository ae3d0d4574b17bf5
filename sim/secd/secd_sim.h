/*
 * Stand-in for the handset's security daemon: it binds the daemon's datagram socket, records every
 * request with the address it came from, and answers each as the test scripts it for the request's
 * type: a reply with a given status, error and body, late, never, wrongly sized, first a few
 * replies of another request, or by going away. Tests run it in-process on its own thread.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum SecdSimMode {
    SECD_SIM_ANSWER, /* one reply (after delayMs) */
    SECD_SIM_SILENT, /* no reply at all */
    SECD_SIM_VANISH, /* the socket is closed and removed instead of answered */
};

struct SecdSimScript {
    int mode = SECD_SIM_ANSWER;
    int delayMs = 0; /* real milliseconds before the reply */
    uint8_t status = 0;
    int32_t errClass = 0;
    int32_t subCode = 0;
    std::string errText;
    std::vector<uint8_t> body; /* reply body after the 84-byte header; empty: zeros of the type's size */
    int size = -1;             /* >= 0: the datagram is cut or zero-padded to this many bytes */
    int wrongFirst = 0;        /* replies of another request, sent before the right one */
    bool wrongByType = false;  /* those carry the right id but another type (else another id) */
    int32_t typeHighBits = 0;  /* or-ed into the type word of every reply */
};

struct SecdSimRequest {
    std::vector<uint8_t> bytes;
    std::string sender; /* the sender's socket path as bound (inside the sandbox root) */
};

/* Binds the daemon's socket and starts answering (already answering: nothing). 0, or -1 on failure. */
int secd_sim_start();
/* Stops answering and removes the socket. */
void secd_sim_stop();
/* How requests of `type` are answered from now on; type 0 sets the answer of every type that has
 * no script of its own. */
void secd_sim_script(int type, const SecdSimScript &script);
std::vector<SecdSimRequest> secd_sim_requests();
/* Waits until the number of requests is not `known` (one came, or a reset forgot them) or the
 * waiters were woken; a negative timeout waits without limit. False on time-out. */
bool secd_sim_wait_requests_other_than(size_t known, int timeoutMs);
/* Makes every wait for requests return, now and from now on. */
void secd_sim_wake_waiters();
/* A canned trust list: CTL_INFO answers with it (has CTL, valid, the item count, a 20-byte digest
 * 0x01..0x14) and CTL_ITEM answers item i with the i-th entry, or FAILED past the last. It is used
 * where the type's script gives no body of its own and answers with status 0. */
struct SecdSimCtlItem {
    int32_t hasItem = 1;
    int32_t itemType = 3; /* 0 KTOK, 1 QVX, 2 QVX-TFTP, 3 TFTP, 4 ZORV */
    std::string ipAddr;
    std::string dnsName;
    int32_t hasCert = 1;
};
void secd_sim_set_ctl(bool hasCtl, const std::vector<SecdSimCtlItem> &items);
/* What LOOKUP_SRVR answers in its result word where its script gives no body (11 NOT_FOUND at start). */
void secd_sim_set_lookup_result(int32_t result);
/* Forgets the canned trust list, the lookup result, the scripts and the recorded requests. */
void secd_sim_reset();

/* The body bytes a well-formed reply of `type` carries after its header. */
int secd_sim_reply_body_size(int type);
