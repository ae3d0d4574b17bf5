// The configuration block: layout against the manager's byte offsets, attaching, profile
// selection and credentials, unknown types, and the compare-validate-store-announce sequence.
#include "cfg_fixture.h"

#include <atomic>
#include <functional>
#include <thread>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

namespace {

struct LayoutRow {
    const char *record;
    size_t blockOffset; // where the record starts in the block, as the manager lays it out
    size_t size;
    size_t probe;       // a byte near its end
    std::function<int(void *)> get;
};

// Offsets are plain numbers rather than offsetof, so a changed structure cannot move both sides of
// the comparison together. Neighbouring rows check one another: the names start at 124, and four
// of 64 bytes end at 380, where the WLAN profiles begin; four network profiles of 144 bytes from
// 5244 end at 5820, where usb begins.
const LayoutRow kLayout[] = {
    {"misc", 4, 120, 116, [](void *d) { return getMiscSettings(static_cast<MiscSettings *>(d)); }},
    {"usb", 5820, 64, 8, [](void *d) { return getUSBSettings(static_cast<USBSettings *>(d)); }},
    {"global mode", 5884, 272, 267, [](void *d) { return getGlobalModeSettings(static_cast<GlobalModeSettings *>(d)); }},
    {"syslog", 7000, 216, 150, [](void *d) { return getSyslogSettings(static_cast<SyslogSettings *>(d)); }},
    {"sccp", 7216, 1176, 1172, [](void *d) { return getSCCPSettings(static_cast<SCCPSettings *>(d)); }},
    {"ui", 8392, 284, 283, [](void *d) { return getUISettings(static_cast<UISettings *>(d)); }},
    {"url", 8676, 2064, 1804, [](void *d) { return getURLSettings(static_cast<URLSettings *>(d)); }},
    {"security", 10740, 156, 152, [](void *d) { return getSecuritySettings(static_cast<SecuritySettings *>(d)); }},
    {"mfg info", 10896, 156, 155, [](void *d) { return getMfgInfo(static_cast<MfgInfo *>(d)); }},
    {"mfg var", 11052, 56, 55, [](void *d) { return getMfgVar(static_cast<MfgVar *>(d)); }},
    {"status", 11108, 260, 259, [](void *d) { return getCfgData(d, 0, 11, 0); }},
    {"wavelink", 11372, 1196, 1195, [](void *d) { return getWavelinkSettings(static_cast<WavelinkSettings *>(d)); }},
    {"services", 12568, 41868, 41867, [](void *d) { return getServicesSettings(static_cast<ServicesSettings *>(d)); }},
    {"wlan profile 2", 380 + 2 * 1184, 1184, 1183, [](void *d) { return getCfgData(d, 2, 0, 0); }},
    {"wlan profile name 3", 124 + 3 * 64, 64, 63, [](void *d) { return getCfgData(d, 3, 1, 0); }},
    {"network profile 1", 5244 + 144, 144, 143, [](void *d) { return getCfgData(d, 1, 2, 0); }},
};

// Offset 11152 lies 44 bytes into the status record at 11108. Writing it directly bypasses the
// library, so tests can also store values that name no profile.
void setSelectedProfile(int32_t profile) { kyru_put_i32(CfgTest::raw(11152), profile); }

} // namespace

TEST_F(CfgTest, EveryRecordIsReadFromTheManagersOffsets)
{
    ASSERT_EQ(initCfg(), 1);
    struct shmid_ds ds;
    // Size 0 and no flags look up the existing segment without creating one, so this fails if the
    // block lives under another key.
    ASSERT_EQ(shmctl(shmget(kyru_ftok("/tmp", 'y'), 0, 0), IPC_STAT, &ds), 0);
    // The last record in the table, services, ends at 12568 + 41868 = 54436, the size without
    // Bluetooth; the Bluetooth model has 8 bytes more.
    EXPECT_EQ(ds.shm_segsz, size_t(KYRU_BLUETOOTH ? 54444 : 54436));
    for (const LayoutRow &row : kLayout) {
        SCOPED_TRACE(row.record);
        // A byte near each end of the record, so a shifted or short copy shows. (The volumes at
        // the start of the global-mode record are repaired on reading: probe the key tone there.)
        size_t first = row.blockOffset == 5884 ? 12 : 0;
        raw(row.blockOffset)[first] = 0xA5;
        raw(row.blockOffset)[row.probe] = 0x5A;
        // The 16 spare bytes keep their 0xEE fill unless the getter copies more than row.size
        // bytes, so an overrun shows up as a failed check instead of damaging the heap.
        std::vector<uint8_t> out(row.size + 16, 0xEE);
        ASSERT_EQ(row.get(out.data()), 1);
        EXPECT_EQ(out[first], 0xA5);
        EXPECT_EQ(out[row.probe], 0x5A);
        EXPECT_EQ(out[row.size], 0xEE) << "copied past the record";
    }
}

// A plain TEST, not TEST_F: the fixture's SetUp would create the block whose absence is being
// tested.
TEST(CfgAttach, AbsentManagerFailsEveryAccess)
{
    LogCapture log;
    MiscSettings misc{};
    EXPECT_EQ(initCfg(), 0);
    EXPECT_EQ(getMiscSettings(&misc), 0);
    EXPECT_EQ(setMiscSettings(&misc), 0);
    EXPECT_TRUE(log.contains("getCfgShm:shmget failed. Err: "));
    EXPECT_TRUE(log.contains("Unable to initialize the shared memory\n"));
    // The element reader reports failure as -1, unlike the whole-record calls, which return 0. The
    // password field only serves as a destination buffer here.
    EXPECT_EQ(getMfgInfoElem(KYRU_MFG_MAC, misc.adminPassword), -1);
}

TEST(CfgAttach, MissingSemaphoreSetIsNotTakenForAttached)
{
    ASSERT_EQ(cfgmgr_sim_create_block(), 0);
    // Removing the set while the block stays leaves an attach that can only half succeed.
    ASSERT_EQ(semctl(cfgmgr_sim_sem_id(), 0, IPC_RMID), 0);
    LogCapture log;
    EXPECT_EQ(initCfg(), 0);
    EXPECT_TRUE(log.contains("libcfg semget failed: "));
    // The second call matters: if the first had kept its half-finished attach, this one would find
    // the block in place and report success without any locks.
    EXPECT_EQ(initCfg(), 0) << "the block alone is not an attached configuration";
    int semId = semget(kyru_ftok("/tmp", 'x'), KYRU_CFG_SEM_COUNT, IPC_CREAT | 0600);
    ASSERT_GE(semId, 0);
    // A semaphore at 1 is free. The new set has to be filled before the read below, which would
    // wait forever on a semaphore at 0.
    std::vector<unsigned short> ones(KYRU_CFG_SEM_COUNT, 1);
    ASSERT_EQ(semctl(semId, 0, SETALL, ones.data()), 0);
    EXPECT_EQ(initCfg(), 1);
    MiscSettings misc;
    EXPECT_EQ(getMiscSettings(&misc), 1);
    // The library lets go before the semaphores and the block are removed, the same order as in
    // the fixture's TearDown.
    cleanup();
    semctl(semId, 0, IPC_RMID);
    cfgmgr_sim_remove_block();
}

TEST_F(CfgTest, ProfileIndexOutsideRangeMeansTheSelectedProfile)
{
    // Byte 5 of a WLAN profile is the first character of its ssid, so the mark identifies profile
    // 2 in the copy.
    raw(380 + 2 * 1184)[5] = 'C';
    WlanProfile p;
    setSelectedProfile(2);
    ASSERT_EQ(getCfgData(&p, -1, 0, 0), 1);
    EXPECT_EQ(p.ssid[0], 'C');
    // No profile selected, or a stored value that names none: nothing copied, still success.
    for (int32_t selected : {-1, 4, 1000, -7}) {
        SCOPED_TRACE(selected);
        setSelectedProfile(selected);
        // The fill makes an untouched buffer recognisable, since success is returned whether or
        // not anything was copied. Four bytes of 0x77 read back as profileNumber 0x77777777.
        memset(&p, 0x77, sizeof p);
        EXPECT_EQ(getCfgData(&p, 9, 0, 0), 1);
        EXPECT_EQ(p.ssid[0], 0x77);
        EXPECT_EQ(p.profileNumber, 0x77777777);
    }
}

// Typed credentials are used only when three conditions meet: the profile is 0, the caller asks
// for them, and the authMode is one that prompts. Here 3, 4, 5 and 7 prompt and 6 does not; the
// last two rows each break one of the other conditions.
TEST_F(CfgTest, PromptedCredentialsReplaceProfileZerosOnlyForPromptingTypes)
{
    CfgBlock *b = cfgmgr_sim_block();
    kyru_field_put(b->wlanProfile[0].userName, 64, "stored-user");
    kyru_field_put(b->wlanProfile[0].password, 64, "stored-pass");
    kyru_field_put(b->wlanProfile[1].userName, 64, "stored-user");
    kyru_field_put(b->promptUserName, 64, "typed-user");
    kyru_field_put(b->promptPassword, 64, "typed-pass");
    struct {
        int32_t authMode;
        int index;
        int withCredentials;
        const char *user;
    } cases[] = {
        {7, 0, 1, "typed-user"}, {3, 0, 1, "typed-user"}, {4, 0, 1, "typed-user"}, {5, 0, 1, "typed-user"},
        {6, 0, 1, "stored-user"}, {7, 0, 0, "stored-user"}, {7, 1, 1, "stored-user"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "auth " << c.authMode << " index " << c.index);
        // Both profiles get the same mode, so the row with index 1 differs from the first row in
        // nothing but the index.
        b->wlanProfile[0].authMode = c.authMode;
        b->wlanProfile[1].authMode = c.authMode;
        WlanProfile p;
        ASSERT_EQ(getCfgData(&p, c.index, 0, c.withCredentials), 1);
        EXPECT_STREQ(p.userName, c.user);
        if (strcmp(c.user, "typed-user") == 0) {
            EXPECT_STREQ(p.password, "typed-pass");
        }
    }
    // The selected profile 0 read through index -1 is profile 0 too.
    b->wlanProfile[0].authMode = 7;
    setSelectedProfile(0);
    WlanProfile p;
    ASSERT_EQ(getCfgData(&p, -1, 0, 1), 1);
    EXPECT_STREQ(p.userName, "typed-user");
    EXPECT_STREQ(b->wlanProfile[0].userName, "stored-user") << "the block is never changed by a read";
}

TEST_F(CfgTest, UnknownTypesAreLoggedAndChangeNothing)
{
    LogCapture log;
    std::vector<uint8_t> buf(64, 0x33);
    // 5 and 10 have semaphores but no record; the model's semaphore count is the first type past
    // the end (16 in the model without Bluetooth).
    for (int type : {5, 10, KYRU_CFG_SEM_COUNT, 40, -1}) {
        SCOPED_TRACE(type);
        // Clearing per type makes each call produce its own message; the return value is 1 even
        // for an unknown type, so the log is the only sign of the refusal.
        log.clear();
        EXPECT_EQ(getCfgData(buf.data(), 0, type, 0), 1);
        EXPECT_TRUE(log.contains("Unknown data type specified " + std::to_string(type) + "\n"));
        EXPECT_EQ(buf[0], 0x33);
        EXPECT_EQ(setCfgData(buf.data(), type), 1);
    }
    // Profiles and status have setters of their own.
    std::vector<uint8_t> record(1184, 0x44);
    // The record is 1184 bytes, the size of the largest of these four types, so a setter that
    // wrongly copied would still read inside the buffer and be caught by the checks on the block.
    for (int type : {0, 1, 2, 11}) {
        log.clear();
        EXPECT_EQ(setCfgData(record.data(), type), 1);
        EXPECT_TRUE(log.contains("Unknown data type specified " + std::to_string(type) + "\n"));
    }
    EXPECT_NE(raw(380)[10], 0x44);
    EXPECT_NE(raw(11108)[0], 0x44);
    EXPECT_EQ(framesSettled(), 0u);
    // Every semaphore was given back.
    for (int s = 0; s < KYRU_CFG_SEM_COUNT; s++)
        EXPECT_EQ(semctl(cfgmgr_sim_sem_id(), s, GETVAL), 1) << "semaphore " << s;
}

// The setter compares before it validates, so writing back what was just read succeeds without
// raising the validation count or sending a frame.
TEST_F(CfgTest, UnchangedRecordIsNeitherValidatedNorAnnounced)
{
    MiscSettings misc;
    ASSERT_EQ(getMiscSettings(&misc), 1);
    unsigned long before = cfg_validation_count();
    EXPECT_EQ(setMiscSettings(&misc), 1);
    EXPECT_EQ(cfg_validation_count(), before);
    EXPECT_EQ(framesSettled(), 0u);
}

TEST_F(CfgTest, ChangedRecordIsValidatedStoredAndAnnounced)
{
    MiscSettings misc = cfgmgr_seed_misc();
    kyru_field_put(misc.greeting, sizeof misc.greeting, "Good morning");
    unsigned long before = cfg_validation_count();
    EXPECT_EQ(setMiscSettings(&misc), 1);
    EXPECT_EQ(cfg_validation_count(), before + 1);
    // Offset 4 is where the misc record starts; the whole structure must have reached the block,
    // not just the changed greeting.
    EXPECT_EQ(memcmp(raw(4), &misc, sizeof misc), 0);
    auto frames = framesAfter(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].type, 1);
    EXPECT_EQ(frames[0].length, 16);
    // The misc change is announced as event 5 with no value: the body holds 5, 0, 0 and four more
    // zero bytes.
    EXPECT_EQ(frames[0].body, eventBody(5, 0, 0));
    EXPECT_EQ(frames[0].sender, getpid());
    // Every semaphore was given back.
    for (int s = 0; s < KYRU_CFG_SEM_COUNT; s++)
        EXPECT_EQ(semctl(cfgmgr_sim_sem_id(), s, GETVAL), 1) << "semaphore " << s;
}

TEST_F(CfgTest, HeldRecordLockMakesTheAccessWait)
{
    ASSERT_EQ(cfgmgr_sim_hold(CFG_MISC), 0);
    // The getter returns 0 or 1, so -1 can only mean that it has not returned yet.
    std::atomic<int> result{-1};
    std::thread reader([&] {
        MiscSettings misc;
        result = getMiscSettings(&misc);
    });
    usleep(100 * 1000);
    EXPECT_EQ(result.load(), -1) << "read the record while another process held its lock";
    // A different record is not held up.
    UISettings ui;
    // This runs on the main thread before the release, so with one lock shared by all records the
    // test would hang here.
    EXPECT_EQ(getUISettings(&ui), 1);
    // The release has to come before the join, because the reader cannot finish while the lock is
    // held.
    cfgmgr_sim_release(CFG_MISC);
    reader.join();
    EXPECT_EQ(result.load(), 1);
}

TEST_F(CfgTest, LockOfAProcessThatDiesIsGivenBack)
{
    ASSERT_EQ(run_in_child([] {
        // The child dies holding the lock it took through the library.
        if (initCfg() != 1 || !cfg_lock(CFG_SCCP))
            return 1;
        // Leaving through _exit skips exit handlers and destructors, so no library cleanup runs in
        // the child and the lock has to come back by way of the kernel. A return of 1 above
        // reports that the lock was never taken.
        _exit(0);
    }),
              0);
    SCCPSettings sccp;
    EXPECT_EQ(getSCCPSettings(&sccp), 1);
}

TEST_F(CfgTest, ServicesCompareIgnoresIdsAndEntriesPastTheCount)
{
    ServicesSettings a = cfgmgr_seed_services(), b = a;
    kyru_field_put(b.service[0].serviceId, sizeof b.service[0].serviceId, "another id");
    kyru_field_put(b.service[5].name, sizeof b.service[5].name, "not in use");
    // The comparison answers 0 for equal and 1 for different.
    EXPECT_EQ(CompareServicesData(&a, &b), 0);
    // The flag makes the next comparison report a difference even between equal records, and that
    // comparison clears it.
    cfg_force_services_update();
    EXPECT_EQ(CompareServicesData(&a, &b), 1);
    EXPECT_EQ(CompareServicesData(&a, &b), 0) << "the force flag is used once";
    b.service[1].category = 3;
    EXPECT_EQ(CompareServicesData(&a, &b), 1);
    EXPECT_EQ(CompareServicesData(&a, nullptr), 1);

    // A count from shared memory that no check stopped must not walk past the record.
    ServicesSettings c = cfgmgr_seed_services(), d = c;
    // Both records carry the same bad count, so the expected answer stays 0 and what is tested is
    // that the loop keeps within the array. The dump below has no result to check; it only has to
    // return with a count of -5.
    c.numServices = d.numServices = 1000;
    EXPECT_EQ(CompareServicesData(&c, &d), 0);
    c.numServices = d.numServices = -5;
    EXPECT_EQ(CompareServicesData(&c, &d), 0);
    dump_svc_cfg(&d);
}

TEST_F(CfgTest, ServicesDifferingOnlyInAnIdAreNotStored)
{
    ServicesSettings s;
    ASSERT_EQ(getServicesSettings(&s), 1);
    kyru_field_put(s.service[1].serviceId, sizeof s.service[1].serviceId, "new-id");
    unsigned long before = cfg_validation_count();
    EXPECT_EQ(setServicesSettings(&s), 1);
    EXPECT_EQ(cfg_validation_count(), before);
    // The setter returned 1 but took the record as unchanged, so the block still holds the seeded
    // id.
    EXPECT_STREQ(cfgmgr_sim_block()->services.service[1].serviceId, "svc-id");
    EXPECT_EQ(framesSettled(), 0u);
}

TEST_F(CfgTest, ChangesWithTheManagerGoneAreStoredAndStillSucceed)
{
    // Only the server stops; the block and its semaphores stay, so storing still works.
    cfgmgr_sim_stop_server();
    LogCapture log;
    UISettings ui = cfgmgr_seed_ui();
    ui.backlightOn = 0;
    // A result of 1 means the record was stored, not that the manager heard of it.
    EXPECT_EQ(setUISettings(&ui), 1);
    EXPECT_EQ(cfgmgr_sim_block()->ui.backlightOn, 0);
    EXPECT_TRUE(log.contains("libcfg Unable to connect to cfgmgr: "));
    EXPECT_FALSE(cfgmgr_connected());
}
