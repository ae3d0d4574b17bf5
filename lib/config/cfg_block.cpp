// The configuration block seen from one process: attaching the configuration manager's block and
// semaphore set, the per-type record locks, and the two whole-record copies every getter and
// setter of the settings goes through. Changed records are validated, stored and announced to
// the configuration manager; an unchanged record costs one comparison and nothing else.
#include "lib/config/cfg_private.h"
#include "lib/config/cfg_record_kinds.h"
#include "lib/config/cfg_validate.h"
#include "kyru/cfgfiles.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

namespace {

// One instance serves the whole process. attachLock covers attaching and detaching only; the
// getters and setters load the two atomics without it and rely on the System V semaphores for the
// records themselves.
struct CfgClientState {
    std::mutex attachLock;           // the gui's threads race to attach at start-up
    std::atomic<CfgBlock *> phoneCfg{nullptr};
    std::atomic<int> cfgSemId{-1};   // never 0 by default: set 0 may be another program's
    // One-shot request: the next services comparison takes it and clears it.
    std::atomic<bool> forceSvcCfgUpdate{false};
    // Counts checks run, whether they pass or fail; an unchanged record adds nothing.
    std::atomic<unsigned long> validations{0};
};
CfgClientState g_cfg;

// One row drives both directions: offset and size place the record in the block, validate and
// event serve the setter. The status row has no validate, so getCfgData can copy it out while
// setCfgData turns it away.
const CfgRecordKind kRecordKinds[] = {
    {CFG_SCCP, offsetof(CfgBlock, sccp), sizeof(SCCPSettings), CFGEV_SCCP,
     "SCCP settings validation failed: %s\n",
     [](const void *r) { return cfg_check_sccp(static_cast<const SCCPSettings *>(r)); }},
    {CFG_MISC, offsetof(CfgBlock, misc), sizeof(MiscSettings), CFGEV_MISC,
     "Misc settings validation failed: %s\n",
     [](const void *r) { return cfg_check_misc(static_cast<const MiscSettings *>(r)); }},
    {CFG_SYSLOG, offsetof(CfgBlock, syslog), sizeof(SyslogSettings), CFGEV_SYSLOG,
     "Syslog settings validation failed: %s\n",
     [](const void *r) { return cfg_check_syslog(static_cast<const SyslogSettings *>(r)); }},
    {CFG_UI, offsetof(CfgBlock, ui), sizeof(UISettings), CFGEV_UI, "UI settings validation failed: %s\n",
     [](const void *r) { return cfg_check_ui(static_cast<const UISettings *>(r)); }},
    {CFG_URL, offsetof(CfgBlock, url), sizeof(URLSettings), CFGEV_URL, "URLS settings validation failed: %s\n",
     [](const void *r) { return cfg_check_url(static_cast<const URLSettings *>(r)); }},
    {CFG_SECURITY, offsetof(CfgBlock, security), sizeof(SecuritySettings), CFGEV_SECURITY,
     "Security settings validation failed: %s\n",
     [](const void *r) { return cfg_check_security(static_cast<const SecuritySettings *>(r)); }},
    {CFG_STATUS, offsetof(CfgBlock, status), sizeof(StatusInfo), -1, nullptr, nullptr},
    {CFG_USB, offsetof(CfgBlock, usb), sizeof(USBSettings), CFGEV_USB, "USB settings validation failed: %s\n",
     [](const void *r) { return cfg_check_usb(static_cast<const USBSettings *>(r)); }},
    {CFG_GLOBAL_MODE, offsetof(CfgBlock, globalMode), sizeof(GlobalModeSettings), CFGEV_GLOBAL_MODE,
     "Global Mode settings validation failed: %s\n",
     [](const void *r) { return cfg_check_gmode(static_cast<const GlobalModeSettings *>(r)); }},
    {CFG_WAVELINK, offsetof(CfgBlock, wavelink), sizeof(WavelinkSettings), CFGEV_WAVELINK,
     "Wavelink settings validation failed: %s\n",
     [](const void *r) { return cfg_check_wavelink(static_cast<const WavelinkSettings *>(r)); }},
    {CFG_SERVICES, offsetof(CfgBlock, services), sizeof(ServicesSettings), CFGEV_SERVICES,
     "Phone servcies settings validation failed: %s\n",
     [](const void *r) { return cfg_check_services(static_cast<const ServicesSettings *>(r)); }},
};

// This table is searched first, so a row here wins over a model-specific one of the same type.
// Null means that neither has the type.
const CfgRecordKind *findRecordKind(int type)
{
    for (const CfgRecordKind &k : kRecordKinds)
        if (k.type == type)
            return &k;
    return cfg_model_record_kind(type);
}

// The type doubles as the semaphore's index in the set. Without this range check semaphoreStep
// would narrow a negative type to unsigned short, so -1 would ask for semaphore 65535.
bool typeHasSemaphore(int type) { return type >= 0 && type < KYRU_CFG_SEM_COUNT; }

// Returns 1 only when both the block and the semaphore set are at hand. A half that succeeded is
// kept, so after a failed semget the next call skips shmat and does not map the block a second
// time.
int attachBlock()
{
    std::lock_guard<std::mutex> guard(g_cfg.attachLock);
    if (g_cfg.phoneCfg.load() && g_cfg.cfgSemId.load() >= 0)
        return 1;
    if (!g_cfg.phoneCfg.load()) {
        // IPC_CREAT is absent, so this finds an existing block and never makes an empty one. Until
        // the block has been created elsewhere, the call fails and a later one tries again.
        int shmId = shmget(kyru_ftok(KYRU_CFG_FTOK_PATH, KYRU_CFG_SHM_PROJECT), KYRU_CFG_BLOCK_SIZE, 0666);
        if (shmId < 0) {
            kyru_syslog(LOG_ERR, "getCfgShm:shmget failed. Err: %m\n");
            return 0;
        }
        void *address = shmat(shmId, nullptr, 0);
        // shmat reports failure as -1 cast to a pointer, not as null, so a plain null test would
        // store a bad address.
        if (address == reinterpret_cast<void *>(-1)) {
            kyru_syslog(LOG_ERR, "Error while attaching the Shared memory: %m\n");
            return 0;
        }
        g_cfg.phoneCfg = static_cast<CfgBlock *>(address);
    }
    // A missing semaphore set is looked up again on the next call instead of being taken for
    // attached: success needs both halves.
    int semId = semget(kyru_ftok(KYRU_CFG_FTOK_PATH, KYRU_CFG_SEM_PROJECT), KYRU_CFG_SEM_COUNT, 0666);
    if (semId < 0) {
        kyru_syslog(LOG_ERR, "libcfg semget failed: %m\n");
        return 0;
    }
    g_cfg.cfgSemId = semId;
    return 1;
}

int semaphoreStep(int semId, int type, int step)
{
    sembuf op{};
    op.sem_num = static_cast<unsigned short>(type);
    op.sem_op = static_cast<short>(step);
    // The kernel reverses a process's outstanding steps when it exits, so a process that dies
    // holding a token does not block the others for good. Take and release both need the flag: -1
    // and +1 then cancel out and leave nothing to undo.
    op.sem_flg = SEM_UNDO;
    return kyru_semop(semId, &op, 1);
}

// Profile records take an index; any index outside 0-3 means the selected profile.
int resolveProfileIndex(const CfgBlock *block, int index)
{
    if (index >= 0 && index < KYRU_WLAN_PROFILES)
        return index;
    int32_t selected;
    // The test and the result use one local copy, because the caller holds the profile type's
    // token and not the status record's. With index 7, a selected profile of 2 gives 2, while a
    // stored 9 gives -1.
    memcpy(&selected, &block->status.selectedProfile, sizeof selected);
    // The status word is whatever a status writer stored; only 0-3 names a profile.
    return selected >= 0 && selected < KYRU_WLAN_PROFILES ? selected : -1;
}

bool promptsForCredentials(int32_t authMode) { return authMode == 3 || authMode == 4 || authMode == 5 || authMode == 7; }

void copyWlanProfileOut(const CfgBlock *block, int profile, bool withCredentials, void *dest)
{
    memcpy(dest, &block->wlanProfile[profile], sizeof(WlanProfile));
    // Only profile 0 can take the prompted credentials, and only when the caller asks for them;
    // otherwise dest keeps the stored ones.
    if (!withCredentials || profile != 0)
        return;
    int32_t authMode;
    memcpy(&authMode, &block->wlanProfile[0].authMode, sizeof authMode);
    if (!promptsForCredentials(authMode))
        return;
    // The prompted name and password replace the fields in the caller's copy only; the profile in
    // the block stays as it was.
    uint8_t *out = static_cast<uint8_t *>(dest);
    memcpy(out + offsetof(WlanProfile, userName), block->promptUserName, KYRU_PROMPT_FIELD);
    memcpy(out + offsetof(WlanProfile, password), block->promptPassword, KYRU_PROMPT_FIELD);
}

// Copies the record of `type` out of the block; false for a type without a record.
bool copyRecordOut(const CfgBlock *block, void *dest, int index, int type, int withCredentials)
{
    switch (type) {
    case CFG_WLAN_PROFILE:
    case CFG_WLAN_PROFILE_NAME:
    case CFG_NETWORK_PROFILE: {
        int profile = resolveProfileIndex(block, index);
        // Here dest is left untouched and getCfgData can still return 1, so a caller that may run
        // with no profile selected must initialise dest first.
        if (profile < 0)
            return true; // no profile selected: nothing to copy
        if (type == CFG_WLAN_PROFILE)
            copyWlanProfileOut(block, profile, withCredentials != 0, dest);
        else if (type == CFG_WLAN_PROFILE_NAME)
            memcpy(dest, block->wlanProfileName[profile], KYRU_WLAN_NAME_FIELD);
        else
            memcpy(dest, &block->networkProfile[profile], sizeof(NetworkProfile));
        return true;
    }
    default:
        break;
    }
    const CfgRecordKind *kind = findRecordKind(type);
    if (!kind)
        return false;
    // dest must have room for kind->size bytes; no length is passed in to check it against.
    memcpy(dest, reinterpret_cast<const uint8_t *>(block) + kind->offset, kind->size);
    if (type == CFG_SERVICES) {
        kyru_syslog(LOG_DEBUG, "getCfgData:");
        dump_svc_cfg(static_cast<const ServicesSettings *>(dest));
    }
    return true;
}

// Services go through their own comparison because it honours the forced update and skips part of
// each entry. All other records are compared byte for byte, so a difference in padding or after a
// text's NUL also counts as a change.
bool recordChanged(const CfgRecordKind &kind, const void *stored, const void *incoming)
{
    if (kind.type == CFG_SERVICES) {
        bool changed = CompareServicesData(static_cast<const ServicesSettings *>(stored),
                                           static_cast<const ServicesSettings *>(incoming)) != 0;
        if (changed)
            kyru_syslog(LOG_DEBUG, "Phone servcies settings changed");
        return changed;
    }
    return memcmp(stored, incoming, kind.size) != 0;
}

// The number comes straight from the check: cfg_errno may already hold another thread's.
void validateAndLog(const CfgRecordKind &kind, const void *record)
{
    // A failed check is logged and nothing more: setCfgData stores the record either way, so
    // readers cannot assume that stored values passed validation.
    g_cfg.validations++;
    int failed = kind.validate(record);
    if (failed != CFGERR_SUCCESS)
        kyru_syslog(LOG_ERR, kind.failureMessage, cfg_error_text(failed));
}

// The log line is written under the type's token when the type has one. A type outside the set
// skips the token, since there is no semaphore to step.
int logUnknownType(int semId, int type)
{
    bool locked = typeHasSemaphore(type);
    if (locked && !getCfgToken(semId, type))
        return 0;
    kyru_syslog(LOG_ERR, "Unknown data type specified %d\n", type);
    return locked ? releaseCfgToken(semId, type) : 1;
}

// Keeps loops inside the service array: -3 becomes 0, and KYRU_MAX_SERVICES + 5 becomes
// KYRU_MAX_SERVICES.
int clampedServiceCount(int32_t count)
{
    return count < 0 ? 0 : count > KYRU_MAX_SERVICES ? KYRU_MAX_SERVICES : count;
}

} // namespace

extern "C" KYRU_API int initCfg(void) { return attachBlock(); }

// Pointers obtained from cfg_block are dead after this, and attachLock does not hold off a copy in
// progress, so other threads must have finished with the block. The semaphore id is kept; the next
// initCfg maps the block anew.
extern "C" KYRU_API int cleanup(void)
{
    std::lock_guard<std::mutex> guard(g_cfg.attachLock);
    CfgBlock *block = g_cfg.phoneCfg.load();
    // Not being attached counts as success, so a repeated call does no harm.
    if (!block)
        return 1;
    if (shmdt(block) < 0) {
        kyru_syslog(LOG_ERR, "Error while dettaching the Shared memory: %m\n");
        return 0;
    }
    g_cfg.phoneCfg = nullptr;
    return 1;
}

CfgBlock *cfg_block() { return initCfg() ? g_cfg.phoneCfg.load() : nullptr; }

int cfg_attach_or_log()
{
    if (initCfg())
        return 1;
    kyru_syslog(LOG_ERR, "Unable to initialize the shared memory\n");
    return 0;
}

// IPC_NOWAIT is not set, so semop waits while another holder has the token. Each 1 returned here
// must be paired with one releaseCfgToken for the same type.
int getCfgToken(int semId, int type)
{
    if (semaphoreStep(semId, type, -1) < 0) {
        kyru_syslog(LOG_ERR, "getCfgToken:semop failed: %m\n");
        return 0;
    }
    return 1;
}

int releaseCfgToken(int semId, int type)
{
    if (semaphoreStep(semId, type, +1) < 0) {
        kyru_syslog(LOG_ERR, "releaseCfgToken:semop failed: %m\n");
        return 0;
    }
    return 1;
}

// Uses the stored set id and does not attach, so callers need cfg_attach_or_log or cfg_block
// first. Before that the id is -1 and the step fails.
int cfg_lock(int type)
{
    if (getCfgToken(g_cfg.cfgSemId.load(), type))
        return 1;
    kyru_syslog(LOG_ERR, "Failed to get cfg token\n");
    return 0;
}

int cfg_unlock(int type)
{
    if (releaseCfgToken(g_cfg.cfgSemId.load(), type))
        return 1;
    kyru_syslog(LOG_ERR, "CFG: cfg_unlock failed\n");
    return 0;
}

extern "C" KYRU_API int getCfgData(void *dest, int index, int type, int withCredentials)
{
    if (!cfg_attach_or_log())
        return 0;
    CfgBlock *block = g_cfg.phoneCfg.load();
    int semId = g_cfg.cfgSemId.load();
    if (!dest)
        return 0;
    // The type is settled before the token is taken, so copyRecordOut finds a record for it and
    // its result need not be looked at.
    if (!typeHasSemaphore(type) || (type != CFG_WLAN_PROFILE && type != CFG_WLAN_PROFILE_NAME &&
                                    type != CFG_NETWORK_PROFILE && !findRecordKind(type)))
        return logUnknownType(semId, type);
    if (!getCfgToken(semId, type))
        return 0;
    copyRecordOut(block, dest, index, type, withCredentials);
    return releaseCfgToken(semId, type);
}

extern "C" KYRU_API int setCfgData(const void *src, int type)
{
    if (!cfg_attach_or_log())
        return 0;
    CfgBlock *block = g_cfg.phoneCfg.load();
    int semId = g_cfg.cfgSemId.load();
    const CfgRecordKind *kind = findRecordKind(type);
    // Profiles and status fields have setters of their own.
    if (!kind || !kind->validate || !typeHasSemaphore(type))
        return logUnknownType(semId, type);
    if (!src)
        return 0;
    if (!getCfgToken(semId, type))
        return 0;
    uint8_t *stored = reinterpret_cast<uint8_t *>(block) + kind->offset;
    // Comparing and storing happen under one token, so no other holder can change the record
    // between them.
    bool changed = recordChanged(*kind, stored, src);
    if (changed) {
        validateAndLog(*kind, src);
        memcpy(stored, src, kind->size);
        if (type == CFG_SYSLOG)
            writeSyslogConfigToFlash(static_cast<const SyslogSettings *>(src));
    }
    // The token goes back before the event is sent, so a receiver that reads the record at once
    // does not have to wait for this process.
    if (!releaseCfgToken(semId, type))
        return 0;
    if (changed)
        send_event_cfgmgr(CFGMGR_MSG_CONFIG_CHANGED, kind->event);
    return 1;
}

int CompareServicesData(const ServicesSettings *stored, const ServicesSettings *incoming)
{
    // exchange reads and clears the flag in one step, so one request forces one update even when
    // threads compare at once. It comes before the null test, so a call with a null record uses
    // the request up too.
    if (g_cfg.forceSvcCfgUpdate.exchange(false))
        return 1;
    if (!stored || !incoming)
        return 1;
    // Once the counts are known to be equal, a single clamped count serves both records below.
    if (stored->provisioning != incoming->provisioning || stored->pkiAuthForHttps != incoming->pkiAuthForHttps ||
        stored->numServices != incoming->numServices)
        return 1;
    // The count comes from shared memory and may be anything a failed validation let through.
    int count = clampedServiceCount(incoming->numServices);
    for (int i = 0; i < count; i++) {
        // Only the bytes before serviceId are compared. An entry that differs from there on counts
        // as unchanged, and setCfgData then neither stores nor announces it.
        if (memcmp(&stored->service[i], &incoming->service[i], offsetof(ServiceEntry, serviceId)) != 0) {
            kyru_syslog(LOG_DEBUG, "CompareServicesData Service setting changed for service %.*s",
                        int(sizeof incoming->service[i].name), incoming->service[i].name);
            return 1;
        }
    }
    kyru_syslog(LOG_DEBUG, "CompareServicesData Service settings not  changed");
    return 0;
}

void dump_svc_cfg(const ServicesSettings *svc)
{
    if (!svc)
        return;
    kyru_syslog(LOG_DEBUG, "Provisioning=%d", svc->provisioning);
    int count = clampedServiceCount(svc->numServices);
    for (int i = 0; i < count; i++)
        kyru_syslog(LOG_DEBUG, "%s: name[%d]:%.*s", "dump_svc_cfg", i, int(sizeof svc->service[i].name),
                    svc->service[i].name);
}

// Affects whichever services comparison runs next in this process. Several calls before it still
// force just one update.
void cfg_force_services_update() { g_cfg.forceSvcCfgUpdate = true; }

unsigned long cfg_validation_count() { return g_cfg.validations.load(); }
