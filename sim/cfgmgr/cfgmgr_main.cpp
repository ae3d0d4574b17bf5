// kyru-cfgmgr: the configuration manager stand-in as a process of the sandbox. It creates and
// seeds the configuration block, serves the manager's socket, writes every frame it receives to
// <root>/sim/log/cfgmgr.log ("<pid> <type> <length> <body in hex>") and removes its IPC objects
// when it is stopped with SIGTERM or SIGINT. Like the real manager it tells every process of a
// change announced to it (types 1 and 2): a configuration event (class 0x40) to the event manager
// whose words are the ConfigEventId and, when the frame carries one, the value.
// Like the real manager it keeps the configuration in the handset's flash: the block is read back
// from /etc/kyru-config.dat at start (when that file holds a block of this build) and written there
// after every announced change and at the stop, so settings survive a restart of the handset. A
// factory reset request (type 5, kind 0) puts the factory configuration back, there and in flash.
//   kyru-cfgmgr [--reply TYPE=success|failure|wrong|none|close]... [--no-announce]
#include "kyru/evmgr.h"
#include "platform/field.h"
#include "platform/log.h"
#include "platform/path.h"
#include "sim/cfgmgr/cfgmgr_sim.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

bool parseReply(const char *arg)
{
    static const struct {
        const char *name;
        CfgMgrSimReply reply;
    } kinds[] = {{"success", CFGMGR_SIM_SUCCESS}, {"failure", CFGMGR_SIM_FAILURE}, {"wrong", CFGMGR_SIM_WRONG_TYPE},
                 {"none", CFGMGR_SIM_NO_REPLY},   {"close", CFGMGR_SIM_CLOSE}};
    const char *eq = strchr(arg, '=');
    if (!eq)
        return false;
    int type = atoi(arg);
    for (const auto &k : kinds)
        if (strcmp(eq + 1, k.name) == 0) {
            cfgmgr_sim_script(type, k.reply);
            return true;
        }
    return false;
}

const int32_t kConfigChanged = 1;
const int32_t kNetworkChanged = 2;
const int32_t kEventBody = 16; // id, has-value flag, value, 0
const int32_t kResetRequest = 5;
const int32_t kResetFactory = 0;

void saveToFlash();

// Runs on the stand-in's server thread; an absent event manager only loses the event.
void announceChange(const CfgMgrSimFrame &frame)
{
    if (frame.type == kConfigChanged || frame.type == kNetworkChanged)
        saveToFlash();
    if ((frame.type != kConfigChanged && frame.type != kNetworkChanged) || frame.length < kEventBody ||
        frame.body.size() < size_t(kEventBody))
        return;
    int32_t words[2] = {kyru_get_i32(frame.body.data()), kyru_get_i32(frame.body.data() + 8)};
    bool hasValue = kyru_get_i32(frame.body.data() + 4) != 0;
    int rc = sendEventToEvMgr(EVMGR_CLASS_CONFIG, hasValue ? 2 : 1, words, 0);
    if (rc != 0)
        kyru_syslog(LOG_WARNING, "kyru-cfgmgr: change %d not passed on to the event manager (%d)\n", words[0], rc);
}

/* ---- The configuration in flash: a header that names the layout, then the block. */

const char kFlashFile[] = "/etc/kyru-config.dat";
const uint32_t kFlashMagic = 0x4B434647; // "KCFG"

struct FlashHeader {
    uint32_t magic;
    uint32_t blockBytes;
};

bool writeAll(int fd, const void *data, size_t n)
{
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

/* A new file, synced, then renamed over the old one: a power cut leaves one whole copy. */
void saveToFlash()
{
    CfgBlock *block = cfgmgr_sim_block();
    if (!block)
        return;
    std::vector<uint8_t> copy(sizeof *block);
    memcpy(copy.data(), block, copy.size());
    std::string path = kyru_path(kFlashFile);
    std::string temp = path + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FlashHeader header{kFlashMagic, uint32_t(sizeof *block)};
    bool ok = fd >= 0 && writeAll(fd, &header, sizeof header) && writeAll(fd, copy.data(), copy.size()) && fsync(fd) == 0;
    if (fd >= 0 && close(fd) != 0)
        ok = false;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        kyru_syslog(LOG_WARNING, "kyru-cfgmgr: the configuration is not saved in %s\n", kFlashFile);
        unlink(temp.c_str());
    }
}

/* The saved configuration, when there is one of this layout; the run-time status starts afresh. */
void loadFromFlash()
{
    CfgBlock *block = cfgmgr_sim_block();
    FILE *f = fopen(kyru_path(kFlashFile).c_str(), "rbe");
    if (!block || !f) {
        if (f)
            fclose(f);
        return;
    }
    FlashHeader header{};
    std::vector<uint8_t> saved(sizeof *block);
    bool whole = fread(&header, sizeof header, 1, f) == 1 && header.magic == kFlashMagic &&
                 header.blockBytes == sizeof *block && fread(saved.data(), 1, saved.size(), f) == saved.size();
    fclose(f);
    if (!whole) {
        kyru_syslog(LOG_WARNING, "kyru-cfgmgr: %s is not a configuration of this build; the factory one is used\n",
                    kFlashFile);
        return;
    }
    StatusInfo status = block->status;
    memcpy(block, saved.data(), saved.size());
    block->status = status;
}

void writeFrames(FILE *log, size_t &written)
{
    std::vector<CfgMgrSimFrame> frames = cfgmgr_sim_frames();
    for (; written < frames.size(); written++) {
        const CfgMgrSimFrame &f = frames[written];
        fprintf(log, "%d %d %d ", int(f.sender), f.type, f.length);
        for (uint8_t b : f.body)
            fprintf(log, "%02x", b);
        fputc('\n', log);
    }
    fflush(log);
}

void saveOnChange(const CfgMgrSimFrame &frame)
{
    if (frame.type == kConfigChanged || frame.type == kNetworkChanged)
        saveToFlash();
}

/* A factory reset request: the block holds the factory configuration again, in flash too, before
 * the request is answered (the run-time status stays: it is not configuration). */
void restoreFactory(const CfgMgrSimFrame &frame)
{
    if (frame.type != kResetRequest || frame.body.size() < 4 || kyru_get_i32(frame.body.data()) != kResetFactory)
        return;
    CfgBlock *block = cfgmgr_sim_block();
    if (!block)
        return;
    std::vector<uint8_t> fresh(sizeof *block);
    CfgBlock *factory = reinterpret_cast<CfgBlock *>(fresh.data());
    cfgmgr_sim_seed(factory);
    factory->status = block->status;
    memcpy(static_cast<void *>(block), fresh.data(), fresh.size());
    saveToFlash();
    kyru_syslog(LOG_WARNING, "kyru-cfgmgr: the factory configuration is restored\n");
}

void announceOrSave(const CfgMgrSimFrame &frame)
{
    restoreFactory(frame);
    announceChange(frame);
}

void saveOnly(const CfgMgrSimFrame &frame)
{
    restoreFactory(frame);
    saveOnChange(frame);
}

} // namespace

int main(int argc, char **argv)
{
    bool announce = true;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--reply") == 0 && i + 1 < argc && parseReply(argv[i + 1])) {
            i++;
            continue;
        }
        if (strcmp(argv[i], "--no-announce") == 0) {
            announce = false;
            continue;
        }
        fprintf(stderr, "usage: kyru-cfgmgr [--reply TYPE=success|failure|wrong|none|close]... [--no-announce]\n");
        return 2;
    }
    cfgmgr_sim_observe(announce ? announceOrSave : saveOnly);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    if (cfgmgr_sim_create_block() < 0 || (loadFromFlash(), cfgmgr_sim_start_server() < 0)) {
        perror("kyru-cfgmgr: cannot own the configuration block");
        cfgmgr_sim_stop();
        return 1;
    }
    FILE *log = fopen(kyru_path("/sim/log/cfgmgr.log").c_str(), "a");
    bool stop = false;
    std::thread recorder([&] {
        size_t written = 0;
        while (!__atomic_load_n(&stop, __ATOMIC_ACQUIRE)) {
            cfgmgr_sim_wait_frames(written + 1, -1); // woken by a frame or by the stop
            if (log)
                writeFrames(log, written);
        }
        if (log)
            writeFrames(log, written);
    });
    int sig = 0;
    sigwait(&stopSignals, &sig);
    __atomic_store_n(&stop, true, __ATOMIC_RELEASE);
    cfgmgr_sim_wake_frame_waiters();
    recorder.join();
    if (log)
        fclose(log);
    saveToFlash();
    cfgmgr_sim_stop();
    return 0;
}
