/*
 * What the security screens read and start: the security summary of the device-information,
 * security-configuration, trust-list and CTL pages, the certificate file tests, the two certificate
 * tools, the cancel of an LSC enrolment, the erase of the CTL and the test whether a server is
 * named in the CTL.
 *
 * The daemon can take up to two minutes to answer, far past the gui's stuck watchdog, so a screen
 * never asks it from the GUI thread: it hands the work to the security client's worker with
 * SEC_queueWork, keeps its current screen, and goes on in the `done` function, which runs on the
 * GUI thread once the work has finished.
 */
#pragma once
#include <cstdint>

constexpr int SEC_SUMMARY_MAX_ENTRIES = 32;
constexpr int SEC_SUMMARY_TEXT = 32;
constexpr int SEC_CTL_DIGEST_BYTES = 20;
/* SEC_getSecuritySummary's results. */
constexpr int SEC_SUMMARY_OK = 0;
constexpr int SEC_SUMMARY_NO_RECORD = 22;
constexpr int SEC_SUMMARY_FAILED = 11;

struct SecuritySummaryEntry {
    char name[SEC_SUMMARY_TEXT];
    char role[SEC_SUMMARY_TEXT];
};

/* Security mode: -1 unknown, 0 non-secure, 1 authenticated, 2 encrypted. */
struct SecuritySummary {
    int32_t securityMode;
    int32_t certInstalled;
    int32_t hasLsc;
    int32_t ctlPresent;
    uint8_t ctlDigest[SEC_CTL_DIGEST_BYTES];
    int32_t ctlDigestLength;
    int32_t entryCount;
    SecuritySummaryEntry entries[SEC_SUMMARY_MAX_ENTRIES];
    char zorvServer[SEC_SUMMARY_TEXT]; /* "name:port", empty without a server */
};
static_assert(sizeof(SecuritySummary) == 2124);

/* These ask the security daemon: call them from SEC_queueWork's work function only. */
int SEC_getSecuritySummary(SecuritySummary *summary);
int SEC_cancelLscUpdate();
void SEC_eraseCtl();
bool isServerInCTL(const char *serverName);
/* These only look at files or start a tool, and may run on the GUI thread. The tools are started
 * from an argument vector (no shell) and reaped by the worker; the LSC client takes 1-10 digits. */
bool SEC_hasCertOkMarker();
bool SEC_hasLsc();
int SEC_startCertFetch();
void SEC_startLscClient(const char *authString);

/* Runs `work(ctx)` on the security client's worker, then `done(ctx, work's result)` on the GUI
 * thread. Returns 0 when queued; otherwise -1, and neither function runs: the caller shows what it
 * shows when the daemon does not answer. ctx stays the caller's until done has run. */
typedef int (*SecWork)(void *ctx);
typedef void (*SecDone)(void *ctx, int result);
int SEC_queueWork(SecWork work, SecDone done, void *ctx);

/* The worker lives as long as the gui: started before the GUI thread runs, stopped when the gui
 * stops (work not yet taken is dropped with its done; a stop waits briefly for a request in
 * flight). The GUI thread's side of a finished piece of work (GUI_MSG_SECURITY_DONE) runs its done;
 * a message dropped unread releases it without. */
void SEC_startWorker();
void SEC_stopWorker();
void SEC_runDone(void *object);
void SEC_releaseDone(void *object);
/* True while the worker sleeps with nothing to do and no tool to reap (no deadline: no wake-up). */
bool SEC_workerIdleWithoutDeadline();
