/*
 * What the security screens read and start: the security summary, the certificate file tests, the
 * two certificate tools, the cancel of an LSC enrolment, the erase of the CTL and the CTL lookup of a
 * server, and the worker that asks the security daemon for them.
 *
 * The daemon's client keeps one request slot for the process and waits for each reply on the
 * calling thread, up to two minutes. One worker thread owns that slot: the GUI thread hands it work
 * with SEC_queueWork and never waits, the worker takes the work in turn (so the slot is never asked
 * for twice at once), and posts each finished piece back through the GUI queue, where the GUI
 * thread runs its `done`. The tools are started from an argument vector with posix_spawn (no shell,
 * nothing run between fork and exec) and reaped by the worker, so none is left a zombie.
 */
#include "gui/apps/settings/security.h"

#include "gui/base/gui_post.h"
#include "gui/secd_reqApi/sec_req.h"
#include "kyru/initclient.h"
#include "kyru/settings.h"
#include "platform/field.h"
#include "platform/log.h"
#include "platform/path.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

const char kCertOkMarker[] = "/flash1/vexoCert/certOK";
const char kLscCertificate[] = "/flash0/sec/lsc0/phone.crt";
const char kLscKey[] = "/flash0/sec/lsc0/phoneKey.pvt";
const char kCertTool[] = "/sbin/getcert";
const char kCertToolConfig[] = "/etc/getcert.conf";
const char kCertToolLog[] = "/var/log/getcert.log";
const char kLscTool[] = "/sbin/zorvclnt";
const char kLscToolLog[] = "/var/log/zorvclnt.log";

/* Role names by the role number of a CTL item; the FLBK router has the last one. */
const char *const kRoleNames[] = {"Unknown",     "KTOKDorvane", "Dorvane / TFTP Server", "TFTP Server",
                                  "ZORV Server", "Unknown",     "FLBK Router"};
constexpr int kRoleCount = int(sizeof kRoleNames / sizeof kRoleNames[0]);
constexpr int kFlbkRole = 6;
constexpr int kLscAuthMaxDigits = 10;

/* How often the idle worker looks for finished tools while any runs (with none it sleeps until
 * work, a tool or the stop comes), and how long a stop waits for a worker that is inside a request
 * before it leaves it to the process's end. */
constexpr int kReapIntervalMs = 1000;
constexpr int kStopWaitMs = 1000;

struct SecJob {
    SecWork work;
    SecDone done;
    void *ctx;
    int result;
};

struct SecWorker {
    std::mutex lock;
    std::condition_variable wake;    /* work queued, or the stop asked */
    std::condition_variable stopped; /* the worker has left its loop */
    std::deque<SecJob *> queue;
    std::thread thread;
    bool running = false;
    bool stopping = false;
    bool left = false;
    std::vector<pid_t> tools; /* started tools not yet reaped */
    bool waitsForEver = false; /* idle with no tool to reap: no deadline */
};
SecWorker worker;

const char *roleName(int role) { return role >= 0 && role < kRoleCount ? kRoleNames[role] : kRoleNames[0]; }

bool handsetFileExists(const char *path) { return access(kyru_path(path).c_str(), F_OK) == 0; }

void addEntry(SecuritySummary *s, const char *name, const char *role)
{
    SecuritySummaryEntry &e = s->entries[s->entryCount++];
    kyru_copy(e.name, sizeof e.name, name);
    kyru_copy(e.role, sizeof e.role, role);
}

/* The name an item is shown by: its DNS name, else its address. */
std::string itemName(const SecCtlItem &item)
{
    char dns[sizeof item.dnsName + 1];
    char ip[sizeof item.ipAddr + 1];
    kyru_field_get(dns, sizeof dns, item.dnsName, sizeof item.dnsName);
    kyru_field_get(ip, sizeof ip, item.ipAddr, sizeof item.ipAddr);
    return dns[0] ? dns : ip;
}

void readCtlItems(SecuritySummary *s, int items)
{
    for (int i = 0; i < items; i++) {
        SecCtlItem item;
        memset(&item, 0, sizeof item);
        if (secReq_getCTLItem(i, &item) != 0)
            break;
        if (!item.hasItem || !item.itemType)
            continue;
        if (s->entryCount < SEC_SUMMARY_MAX_ENTRIES)
            addEntry(s, itemName(item).c_str(), roleName(item.itemType));
    }
}

void addFlbkEntry(SecuritySummary *s)
{
    if (s->entryCount >= SEC_SUMMARY_MAX_ENTRIES)
        return;
    SCCPSettings sccp;
    memset(&sccp, 0, sizeof sccp);
    getSCCPSettings(&sccp);
    in_addr addr{};
    addr.s_addr = sccp.flbkAddr;
    char dotted[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &addr, dotted, sizeof dotted);
    addEntry(s, dotted, roleName(kFlbkRole));
}

/* ---- the tools ---- */

void reapTools()
{
    std::lock_guard<std::mutex> hold(worker.lock);
    for (size_t i = 0; i < worker.tools.size();) {
        int status = 0;
        pid_t r = waitpid(worker.tools[i], &status, WNOHANG);
        if (r == 0) {
            i++;
            continue;
        }
        if (r > 0)
            kyru_syslog(LOG_INFO, "security tool %d ended, status %d\n", int(r),
                        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        worker.tools.erase(worker.tools.begin() + long(i));
    }
}

/* Starts a tool from its argument vector, standard output to outputLog when given; the child
 * runs nothing of this program. Returns false when it could not be started. */
bool startTool(const char *tool, const std::vector<std::string> &args, const char *outputLog)
{
    reapTools();
    std::string path = kyru_path(tool);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(path.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string logPath = outputLog ? kyru_path(outputLog) : std::string();
    if (outputLog)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none); // the gui's blocked signals are not the tool's
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        kyru_syslog(LOG_ERR, "cannot start %s: %s\n", tool, strerror(rc));
        return false;
    }
    std::lock_guard<std::mutex> hold(worker.lock);
    worker.tools.push_back(pid);
    worker.wake.notify_one(); // an idle worker waits without a deadline until there is a tool to reap
    return true;
}

/* The certificate-authority-proxy client takes the string as its only argument: it must be the
 * digits of the input field and nothing that could read as an option. */
bool isLscAuthString(const char *text)
{
    size_t n = text ? strlen(text) : 0;
    if (n == 0 || n > size_t(kLscAuthMaxDigits))
        return false;
    for (size_t i = 0; i < n; i++)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

/* ---- the worker ---- */

void dropJob(SecJob *job) { delete job; }

void finishJob(SecJob *job)
{
    if (!job->done) {
        dropJob(job);
        return;
    }
    if (GUI_post(GUI_MSG_SECURITY_DONE, job) != 4) {
        kyru_syslog(LOG_ERR, "security: a finished request could not be handed back\n");
        dropJob(job);
    }
}

/* Nothing to do: with tools running, look for finished ones every interval; with none, sleep until
 * work, a tool or the stop is announced (each of them notifies). */
void idleWait(std::unique_lock<std::mutex> &hold)
{
    if (!worker.tools.empty()) {
        worker.wake.wait_for(hold, std::chrono::milliseconds(kReapIntervalMs));
        return;
    }
    worker.waitsForEver = true;
    worker.wake.wait(hold);
    worker.waitsForEver = false;
}

void workerLoop()
{
    std::unique_lock<std::mutex> hold(worker.lock);
    while (!worker.stopping) {
        if (worker.queue.empty()) {
            idleWait(hold);
            if (!worker.tools.empty()) {
                hold.unlock();
                reapTools();
                hold.lock();
            }
            continue;
        }
        SecJob *job = worker.queue.front();
        worker.queue.pop_front();
        hold.unlock();
        job->result = job->work(job->ctx);
        finishJob(job);
        hold.lock();
    }
    worker.left = true;
    worker.stopped.notify_all();
}

} // namespace

/* ---- the summary and the daemon's requests ---- */

int SEC_getSecuritySummary(SecuritySummary *summary)
{
    if (!summary)
        return SEC_SUMMARY_NO_RECORD;
    memset(summary, 0, sizeof *summary);
    SecuritySettings sec;
    memset(&sec, 0, sizeof sec);
    if (getSecuritySettings(&sec) != 1) {
        kyru_syslog(LOG_ERR, "Error while getting security configuration");
        return SEC_SUMMARY_FAILED;
    }
    summary->securityMode = sec.deviceSecurityMode;
    char server[sizeof sec.zorvNodeName + 1];
    kyru_field_get(server, sizeof server, sec.zorvNodeName, sizeof sec.zorvNodeName);
    if (server[0]) // at most the record's 32 bytes: a long name is cut
        kyru_copy(summary->zorvServer, sizeof summary->zorvServer,
                  (std::string(server) + ":" + std::to_string(sec.zorvPort)).c_str());
    summary->certInstalled = SEC_hasCertOkMarker();
    summary->hasLsc = SEC_hasLsc();
    if (secReq_initClient() != 0) {
        kyru_syslog(LOG_ERR, "Security API initialization failed\n");
        return SEC_SUMMARY_FAILED;
    }
    SecCtlInfo info;
    memset(&info, 0, sizeof info);
    if (secReq_getCTLInfo(&info) != 0) {
        kyru_syslog(LOG_ERR, "secReq_getCTLInfo failed\n");
        secReq_closeClient();
        return SEC_SUMMARY_FAILED;
    }
    summary->ctlPresent = info.hasCtl;
    if (info.hasCtl) {
        int length = info.hashLen;
        summary->ctlDigestLength = length < 0 ? 0 : length > SEC_CTL_DIGEST_BYTES ? SEC_CTL_DIGEST_BYTES : length;
        memcpy(summary->ctlDigest, info.hash, SEC_CTL_DIGEST_BYTES);
        readCtlItems(summary, info.entries);
    }
    if (sec.flbkIsSecure)
        addFlbkEntry(summary);
    secReq_closeClient();
    return SEC_SUMMARY_OK;
}

int SEC_cancelLscUpdate()
{
    kyru_syslog(LOG_INFO, "User Canceled LSC update\n");
    // The daemon's answer is the caller's: an enrolment it did not stop is still running.
    return secReq_cancelZorv();
}

void SEC_eraseCtl()
{
    secReq_CTLdelete();
    kyru_syslog(LOG_CRIT, "CTL File erased\n");
    SendResetEventToInit();
    kyru_syslog(LOG_CRIT, "Resetting the device\n");
}

bool isServerInCTL(const char *serverName)
{
    const char *name = serverName ? serverName : "";
    int result = secReq_initClient() == 0 ? secReq_LookupSrvr(name, SEC_SRVR_TFTP) : SEC_ST_FAILED;
    bool listed = result == SEC_ST_SECURE || result == SEC_ST_NONSECURE;
    kyru_syslog(LOG_INFO, "isServerInCTL(%s)=> API_RETURN=%d, return=%d", name, result, int(listed));
    return listed;
}

/* ---- files and tools ---- */

bool SEC_hasCertOkMarker() { return handsetFileExists(kCertOkMarker); }

bool SEC_hasLsc() { return handsetFileExists(kLscCertificate) && handsetFileExists(kLscKey); }

int SEC_startCertFetch()
{
    std::vector<std::string> args = {"-f", kyru_path(kCertToolConfig), "-d", "-l", kyru_path(kCertToolLog)};
    return startTool(kCertTool, args, nullptr) ? 0 : -1;
}

void SEC_startLscClient(const char *authString)
{
    if (!isLscAuthString(authString)) {
        kyru_syslog(LOG_ERR, "zorvclnt not started: the authentication string is not 1-10 digits\n");
        return;
    }
    kyru_syslog(LOG_INFO, "Forked a process to start zorvclnt process\n");
    startTool(kLscTool, {authString}, kLscToolLog);
}

/* ---- the worker ---- */

int SEC_queueWork(SecWork work, SecDone done, void *ctx)
{
    if (!work)
        return -1;
    std::lock_guard<std::mutex> hold(worker.lock);
    if (!worker.running || worker.stopping)
        return -1;
    worker.queue.push_back(new SecJob{work, done, ctx, 0});
    worker.wake.notify_one();
    return 0;
}

void SEC_startWorker()
{
    std::lock_guard<std::mutex> hold(worker.lock);
    if (worker.running)
        return;
    worker.stopping = false;
    worker.left = false;
    worker.running = true;
    worker.thread = std::thread(workerLoop);
}

void SEC_stopWorker()
{
    std::unique_lock<std::mutex> hold(worker.lock);
    if (!worker.running)
        return;
    worker.stopping = true;
    worker.wake.notify_all();
    bool left = worker.stopped.wait_for(hold, std::chrono::milliseconds(kStopWaitMs), [] { return worker.left; });
    std::deque<SecJob *> waiting;
    waiting.swap(worker.queue);
    worker.running = false;
    hold.unlock();
    for (SecJob *job : waiting)
        dropJob(job);
    // A worker still inside a request to a daemon that does not answer is left to the process's end.
    if (left)
        worker.thread.join();
    else
        worker.thread.detach();
    reapTools();
}

void SEC_runDone(void *object)
{
    SecJob *job = static_cast<SecJob *>(object);
    if (!job)
        return;
    job->done(job->ctx, job->result);
    dropJob(job);
}

void SEC_releaseDone(void *object) { dropJob(static_cast<SecJob *>(object)); }

bool SEC_workerIdleWithoutDeadline()
{
    std::lock_guard<std::mutex> hold(worker.lock);
    return worker.waitsForEver;
}
