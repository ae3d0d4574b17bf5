// WLAN and network profiles against the configuration manager stand-in: names, prompted login
// credentials kept out of the stored profile, certificate-based profiles, the change events, the
// WLAN library's updates, the WLAN interface's settings file and the recent user list.
#include "kyru/cfgfiles.h"
#include "kyru/profiles.h"
#include "lib/config/cfg_validate.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "tests/lib/config/cfg_fixture.h"
#include "tests/support/test_support.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The WLAN management library as this process sees it: every profile it was handed.
struct WlanUpdate {
    // The profile number the caller passed, kept so tests can tell which slot was updated.
    int index;
    // Stays all zero when the call brought no profile or one of another size.
    WlanProfile profile;
};
// Guards wlanUpdates in both places that touch it: the recording call and takeWlanUpdates.
std::mutex wlanLock;
std::vector<WlanUpdate> wlanUpdates;

// Hands over what was recorded since the last call and leaves the list empty. Tests rely on this
// draining: a size of 1 means one update since the previous look, and an empty result means none.
std::vector<WlanUpdate> takeWlanUpdates()
{
    std::lock_guard<std::mutex> g(wlanLock);
    std::vector<WlanUpdate> out;
    out.swap(wlanUpdates);
    return out;
}

// Exactly sixteen characters before the terminator, matching the length that the key derivation
// below copies.
const char kKeyPassword[] = "Kp3#Kp3#Kp3#Kp3#";

} // namespace

// Takes the place of the library call at link time, hence the C linkage. It stores a copy of the
// profile, so what the caller does to its own struct afterwards cannot change what a test sees.
extern "C" int wlanAPI_update_profile(int index, const void *profile, int length)
{
    std::lock_guard<std::mutex> g(wlanLock);
    // Starting from zeros makes a wrong length visible: the update is still counted, but its
    // fields are empty.
    WlanUpdate u{index, {}};
    if (profile && length == int(sizeof(WlanProfile)))
        memcpy(&u.profile, profile, sizeof u.profile);
    wlanUpdates.push_back(u);
    return 0;
}

// The key derivation as its module gives it: a new 16-character text.
extern "C" int GetCertProtectPassword(char **password)
{
    *password = strndup(kKeyPassword, 16);
    // The text is a heap copy that the receiver has to free. The result is -1 only if the
    // allocation failed.
    return *password ? 0 : -1;
}

namespace {

// Gives the tests direct access to the configuration block, so they can arrange the selection and
// prompt mode, and inspect what was stored, without going through the functions being tested.
struct Profiles : CfgTest {
    void SetUp() override
    {
        // The recorded updates outlive a single test, so they are emptied here, after the base
        // set-up, and each test starts counting from zero.
        CfgTest::SetUp();
        takeWlanUpdates();
    }
    static CfgBlock *block() { return cfgmgr_sim_block(); }
    // Writes the status word without a range check, which lets tests select -1 or 7.
    static void select(int profile) { block()->status.selectedProfile = profile; }
    static void promptMode(int on) { block()->misc.wlanCredentialPrompt = on; }
    // Reads a fixed-width field without running past it, even when the field has no terminator.
    static std::string field(const char *f, size_t width) { return std::string(f, strnlen(f, width)); }
};

// Body of an event that carries a value, here the profile number: valueEvent(2, 3) announces a
// store to WLAN profile 3. Events without a value are built with eventBody(event, 0, 0).
std::vector<uint8_t> valueEvent(int event, int value) { return eventBody(event, 1, value); }

} // namespace

TEST_F(Profiles, NamesAreBoundedAndOnlyForProfiles0To3)
{
    EXPECT_EQ(setProfileName("Office", 2), 1);
    EXPECT_EQ(field(block()->wlanProfileName[2], 64), "Office");
    EXPECT_EQ(block()->wlanProfileName[2][63], '\0');
    // Eighty characters meet a 64-byte field: 63 are kept and the last byte is the terminator. A
    // long name is cut, not refused.
    std::string longName(80, 'n');
    EXPECT_EQ(setProfileName(longName.c_str(), 3), 1);
    EXPECT_EQ(field(block()->wlanProfileName[3], 64), std::string(63, 'n')) << "stored terminated";

    // The whole name table is compared, so a write to a neighbouring slot through a bad index
    // would be noticed as well.
    CfgBlock before = *block();
    EXPECT_EQ(setProfileName("x", 4), 0);
    EXPECT_EQ(setProfileName("x", -1), 0);
    EXPECT_EQ(memcmp(block()->wlanProfileName, before.wlanProfileName, sizeof before.wlanProfileName), 0);
    EXPECT_EQ(framesSettled(), 0u) << "a name has no event of its own";

    char name[64];
    // For reading, index -1 means the selected profile, so slot 2 answers. The setter above
    // refuses the same index.
    select(2);
    EXPECT_EQ(getProfileName(name, -1), 1);
    EXPECT_STREQ(name, "Office");
}

TEST_F(Profiles, PromptedCredentialsStayOutOfTheStoredProfile)
{
    promptMode(1);
    WlanProfile p = cfgmgr_seed_wlan_profile(0);
    // Prompted credentials are kept apart only when three things hold together: prompt mode is on,
    // the profile is number 0, and the mode uses a user login, as 4 does. The next test breaks
    // these one at a time.
    p.authMode = 4;
    kyru_field_put(p.userName, sizeof p.userName, "alice");
    kyru_field_put(p.password, sizeof p.password, "s3cret");
    EXPECT_EQ(setWlanProfileNew(&p, nullptr, 0), 1);

    EXPECT_EQ(field(block()->wlanProfile[0].userName, 64), "");
    EXPECT_EQ(field(block()->wlanProfile[0].password, 64), "");
    EXPECT_EQ(field(block()->promptUserName, 64), "alice");
    EXPECT_EQ(field(block()->promptPassword, 64), "s3cret");
    EXPECT_STREQ(p.userName, "alice") << "the caller holds the typed credentials again";
    EXPECT_STREQ(p.password, "s3cret");
    auto updates = takeWlanUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].index, 0);
    // The WLAN library gets the typed name although the stored profile has an empty one, since it
    // needs the real credentials to log in.
    EXPECT_STREQ(updates[0].profile.userName, "alice");
    // Frames are counted from the start of the test, so the later check for a settled count of 1
    // means nothing was sent after this one.
    auto frames = framesAfter(1);
    EXPECT_EQ(frames[0].body, valueEvent(2, 0));

    // Reading profile 0 (also as the selected one) splices the prompted credentials in.
    WlanProfile back;
    EXPECT_EQ(getWlanProfileNew(&back, nullptr, 0), 1);
    EXPECT_STREQ(back.userName, "alice");
    select(0);
    // Wiped so that the password checked next can only come from this second read.
    memset(&back, 0, sizeof back);
    EXPECT_EQ(getSelectedWlanProfileNew(&back, nullptr), 1);
    EXPECT_STREQ(back.password, "s3cret");

    // The same store again changes nothing: no event, no update.
    EXPECT_EQ(setWlanProfileNew(&p, nullptr, 0), 1);
    EXPECT_EQ(framesSettled(), 1u);
    EXPECT_TRUE(takeWlanUpdates().empty());
}

TEST_F(Profiles, CredentialsOfOtherProfilesOrModesAreStoredInTheProfile)
{
    // Each row fails exactly one of the three conditions for keeping credentials apart, so a row
    // that goes wrong points to the condition that was ignored.
    struct Case {
        const char *what;
        int prompt, index, authMode;
    } cases[] = {{"prompt mode off", 0, 0, 4}, {"profile 1", 1, 1, 4}, {"no user login", 1, 0, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        promptMode(c.prompt);
        WlanProfile p = cfgmgr_seed_wlan_profile(c.index);
        p.authMode = c.authMode;
        // The row's label doubles as the user name, which makes the stored value different in each
        // row.
        kyru_field_put(p.userName, sizeof p.userName, c.what);
        EXPECT_EQ(setWlanProfileNew(&p, nullptr, c.index), 1);
        EXPECT_EQ(field(block()->wlanProfile[c.index].userName, 64), c.what);
        EXPECT_EQ(field(block()->promptUserName, 64), "");
    }
}

TEST_F(Profiles, CertificateProfileIsCompletedAndAlwaysCountsAsChanged)
{
    // Sources 0 to 2 replace the caller's paths with fixed ones, while source 3 keeps them. All
    // rows start from the same two "/own" paths, so a replacement is visible.
    struct Case {
        int source;
        const char *cert, *key;
    } cases[] = {
        {0, "/flash0/sec/usr/certs/phone.cer", "/flash0/sec/usr/keys/phoneKey.pfx"},
        {1, "/flash0/sec/mic/certs/phone.cer", "/flash0/sec/mic/keys/phoneKey.pfx"},
        {2, "/flash0/sec/lsc0/phone.crt", "/flash0/sec/lsc0/keys/phoneKey.pfx"},
        {3, "/own/cert.pem", "/own/key.pfx"},
    };
    size_t frames = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        WlanProfile p = cfgmgr_seed_wlan_profile(1);
        p.authMode = 6;
        p.certSource = c.source;
        kyru_field_put(p.certPath, sizeof p.certPath, "/own/cert.pem");
        kyru_field_put(p.keyPath, sizeof p.keyPath, "/own/key.pfx");
        // The second round stores the struct as the first one left it. An ordinary profile would
        // count as unchanged there, but this one is announced and handed over again.
        for (int round = 0; round < 2; round++) {
            EXPECT_EQ(setWlanProfileNew(&p, nullptr, 1), 1);
            auto got = framesAfter(++frames);
            EXPECT_EQ(got.back().body, valueEvent(2, 1)) << "announced on every store";
            EXPECT_EQ(takeWlanUpdates().size(), 1u) << "handed to the WLAN library on every store";
        }
        // The completed paths and the derived password are written back into the caller's struct
        // as well as into the stored profile, so whatever the caller had there is replaced.
        EXPECT_STREQ(p.certPath, c.cert);
        EXPECT_STREQ(p.keyPath, c.key);
        EXPECT_STREQ(p.password, std::string(kKeyPassword, 16).c_str());
        WlanProfile back;
        memset(&back, 0, sizeof back);
        EXPECT_EQ(getWlanProfileNew(&back, nullptr, 1), 1);
        EXPECT_STREQ(back.certPath, c.cert);
        EXPECT_STREQ(back.password, std::string(kKeyPassword, 16).c_str());
    }
}

TEST_F(Profiles, WlanProfileThatFailsIsStoredAnnouncedAndLogged)
{
    LogCapture log;
    WlanProfile p = cfgmgr_seed_wlan_profile(3);
    // A rate outside the accepted range makes validation fail. For a WLAN profile that only leads
    // to a log line: the store still returns 1 and goes ahead.
    p.minPhyRate = 999999;
    EXPECT_EQ(setWlanProfileNew(&p, "Lab", 3), 1);
    EXPECT_EQ(log.count("WLAN profile settings validation failed: config wlan profile min phy rate\n"), 1u);
    // The full comparison shows that the failing value is stored as given, not corrected or
    // dropped.
    EXPECT_EQ(memcmp(&block()->wlanProfile[3], &p, sizeof p), 0);
    EXPECT_EQ(field(block()->wlanProfileName[3], 64), "Lab");
    EXPECT_EQ(framesAfter(1)[0].body, valueEvent(2, 3));
    EXPECT_EQ(takeWlanUpdates().size(), 1u);

    // A new name alone is announced too, but the WLAN library is not bothered with it.
    EXPECT_EQ(setWlanProfileNew(&p, "Lab 2", 3), 1);
    EXPECT_EQ(framesAfter(2)[1].body, valueEvent(2, 3));
    EXPECT_TRUE(takeWlanUpdates().empty());

    // With index 4 the entire block has to stay as it was, which covers the profile as well as the
    // name passed along with it.
    CfgBlock before = *block();
    EXPECT_EQ(setWlanProfileNew(&p, "Lab 3", 4), 0);
    EXPECT_EQ(memcmp(block(), &before, sizeof before), 0);
}

TEST_F(Profiles, PromptedCredentialThatFailsIsRefused)
{
    // The rows build on each other, since each starts with what the one before stored. User name
    // and password are judged separately: in the fourth row "ca\trol" is refused and "carol"
    // stays, yet "pw2" is stored and the result is 1. The result is 0 when neither part changed,
    // whether because both were the same or both were refused. If both fail, the password's number
    // remains.
    struct Case {
        const char *what;
        const char *user, *password;
        int result;
        const char *storedUser, *storedPassword;
        // The same number is expected in cfg_errno and picks the logged text from cfg_errs.
        int failure; // 0: none logged
    } cases[] = {
        {"both new", "bob", "pw1", 1, "bob", "pw1", 0},
        {"both as stored", "bob", "pw1", 0, "bob", "pw1", 0},
        {"user only", "carol", "pw1", 1, "carol", "pw1", 0},
        {"bad user, new password", "ca\trol", "pw2", 1, "carol", "pw2", 152},
        {"bad password", "dave", "pw\x80", 1, "dave", "pw2", 153},
        {"both bad", "\x01", "\x02", 0, "dave", "pw2", 153},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        // Cleared for each row, so the number read afterwards belongs to this call.
        cfg_errno = 0;
        EXPECT_EQ(setPromptCredential(c.user, c.password), c.result);
        EXPECT_EQ(field(block()->promptUserName, 64), c.storedUser);
        EXPECT_EQ(field(block()->promptPassword, 64), c.storedPassword);
        EXPECT_EQ(cfg_errno, c.failure);
        if (c.failure) {
            EXPECT_TRUE(log.contains(std::string("WLAN prompt credential validation failed: ") + cfg_errs[c.failure]));
        } else {
            EXPECT_FALSE(log.contains("prompt credential"));
        }
    }
    // 63 characters fill the field with their terminator. One more is refused, unlike a profile
    // name, which is cut. A null password does not stop the user name from being stored.
    std::string longest(63, 'u'), tooLong(64, 'u');
    EXPECT_EQ(setPromptCredential(longest.c_str(), nullptr), 1);
    EXPECT_EQ(setPromptCredential(tooLong.c_str(), nullptr), 0);
    EXPECT_EQ(field(block()->promptUserName, 64), longest);
}

TEST_F(Profiles, NetworkProfileEventNamesWhetherItIsTheSelectedOne)
{
    select(1);
    // With profile 1 selected, storing it sends event 3, and storing either of the others sends
    // event 0.
    struct Case {
        int index;
        int event;
    } cases[] = {{2, 0}, {1, 3}, {0, 0}};
    size_t frames = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        NetworkProfile p = cfgmgr_seed_network_profile();
        // Gives each profile its own address, so the later read of the selected one can be
        // recognised: index 1 holds 0x0A000101.
        p.ipAddr = 0x0A000100u + uint32_t(c.index);
        EXPECT_EQ(setNetworkProfile(&p, c.index), 1);
        EXPECT_EQ(memcmp(&block()->networkProfile[c.index], &p, sizeof p), 0);
        auto got = framesAfter(++frames);
        EXPECT_EQ(got.back().type, 1);
        // The body carries no profile number; the event number alone says whether the selected
        // profile was stored.
        EXPECT_EQ(got.back().body, eventBody(c.event, 0, 0));
        // An unchanged store still returns 1, so the result does not tell whether anything was
        // sent.
        EXPECT_EQ(setNetworkProfile(&p, c.index), 1);
        EXPECT_EQ(framesSettled(), frames) << "unchanged: not announced";
    }
    NetworkProfile p = cfgmgr_seed_network_profile();
    EXPECT_EQ(setNetworkProfile(&p, 4), 0);
    EXPECT_EQ(setNetworkProfile(&p, -1), 0);

    NetworkProfile selected;
    EXPECT_EQ(getSelectedNetworkProfile(&selected), 1);
    EXPECT_EQ(selected.ipAddr, 0x0A000101u);
    // The profile has to differ from the stored one, or no event would follow.
    p.domainName[0] = 'x';
    EXPECT_EQ(setSelectedNetworkProfile(&p), 1);
    EXPECT_EQ(framesAfter(frames + 1).back().body, eventBody(3, 0, 0));
    select(-1);
    EXPECT_EQ(setSelectedNetworkProfile(&p), 0);
    select(7);
    EXPECT_EQ(setSelectedNetworkProfile(&p), 0) << "a status word outside 0-3 selects nothing";
}

TEST_F(Profiles, NetworkProfileThatFailsIsStoredAndLogged)
{
    LogCapture log;
    NetworkProfile p = cfgmgr_seed_network_profile();
    p.ipAddr = 0xE0000001u;
    EXPECT_EQ(setNetworkProfile(&p, 0), 1);
    EXPECT_EQ(log.count("Network profile settings validation failed: config network profile ip\n"), 1u);
    EXPECT_EQ(memcmp(&block()->networkProfile[0], &p, sizeof p), 0);
    EXPECT_EQ(framesAfter(1)[0].body, eventBody(0, 0, 0));
}

TEST_F(Profiles, NothingSelectedCopiesNothing)
{
    select(-1);
    WlanProfile p;
    // The pattern makes any write visible. With nothing selected the call still returns 1, so a
    // caller cannot tell from the result whether its buffers were filled.
    memset(&p, 0xAB, sizeof p);
    char name[64];
    memset(name, 0xAB, sizeof name);
    EXPECT_EQ(getSelectedWlanProfileNew(&p, name), 1);
    EXPECT_EQ(p.profileNumber, int32_t(0xABABABAB));
    EXPECT_EQ(uint8_t(name[0]), 0xAB);

    select(2);
    EXPECT_EQ(getSelectedWlanProfileNew(&p, name), 1);
    EXPECT_EQ(p.profileNumber, 2);
    // The seeded names count from one, so index 2 is "Profile 3".
    EXPECT_STREQ(name, "Profile 3");
}

TEST_F(Profiles, InterfaceSettingsTakeTheSelectedProfilesTftpServers)
{
    NetworkSettings missing;
    // Filled with a pattern first, so the zeros found after the failed read must have been written
    // by the call.
    memset(&missing, 0xAB, sizeof missing);
    EXPECT_EQ(getNetworkSettings(&missing), -1);
    EXPECT_EQ(missing.ipAddr, 0u) << "zero-filled";

    select(1);
    NetworkProfile profile = cfgmgr_seed_network_profile();
    profile.useAltTftp = 1;
    profile.altTftp[0] = 0x0A000005u;
    profile.altTftp[1] = 0x0A000006u;
    // Put straight into the block rather than through setNetworkProfile, which would send an event
    // of its own and upset the frame count below.
    block()->networkProfile[1] = profile;

    NetworkSettings s{};
    s.ipAddr = 0x0A000020u;
    s.flags = 0x1;
    EXPECT_EQ(setNetworkSettings(&s), 1);
    NetworkSettings written;
    ASSERT_EQ(getNetworkSettings(&written), 0);
    EXPECT_EQ(written.ipAddr, 0x0A000020u);
    EXPECT_EQ(written.tftpServer[0], 0x0A000005u);
    EXPECT_EQ(written.tftpServer[1], 0x0A000006u);
    // Bit 0x10000 is added while the profile's alternative TFTP servers are in use, and the
    // caller's own flag 0x1 is kept.
    EXPECT_EQ(written.flags, 0x10001u);
    auto got = framesAfter(1);
    // Interface settings are announced with type 2, network profiles with type 1.
    EXPECT_EQ(got[0].type, 2);
    EXPECT_EQ(got[0].body, eventBody(11, 0, 0));

    EXPECT_EQ(setNetworkSettings(&s), 1);
    EXPECT_EQ(framesSettled(), 1u) << "the same settings are neither written nor announced";

    // Only the selected profile changes here. Storing the same settings again now drops both the
    // servers and the extra flag, so the written result depends on the profile as much as on the
    // argument.
    block()->networkProfile[1].useAltTftp = 0;
    EXPECT_EQ(setNetworkSettings(&s), 1);
    ASSERT_EQ(getNetworkSettings(&written), 0);
    EXPECT_EQ(written.flags, 0x1u);
    EXPECT_EQ(written.tftpServer[0], 0u);
}

namespace {

// Adds helpers for the recent user list, a text file with one name per line, each behind a mark
// that the caller chooses, "P" in most of these tests.
struct UserList : Profiles {
    static std::string path() { return test_path("/etc/userlist"); }
    // Sets the name that setUserList puts into the list while prompt mode is off.
    static void profile0User(const char *name)
    {
        kyru_field_put(block()->wlanProfile[0].userName, sizeof block()->wlanProfile[0].userName, name);
    }
    // Builds the expected file text for a run of users, both ends included: names(1, 2) gives
    // "Puser1\nPuser2\n".
    static std::string names(int from, int to)
    {
        std::string text;
        for (int i = from; i <= to; i++)
            text += "Puser" + std::to_string(i) + "\n";
        return text;
    }
};

} // namespace

TEST_F(UserList, NewNameGoesFirstAndTheListKeepsSixteen)
{
    struct Case {
        const char *what;
        int before; // lines of the old list; -1: no file
        const char *user;
        std::string after;
    } cases[] = {
        {"no file yet", -1, "user1", "Puser1\n"},
        {"name at line 10 of 16", 16, "user10", "Puser10\n" + names(1, 9) + names(11, 16)},
        {"new name to a full list", 16, "user17", "Puser17\n" + names(1, 15)},
        {"already first", 3, "user1", names(1, 3)},
        {"a short list", 3, "user4", "Puser4\n" + names(1, 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous row's file, so that a row with -1 really starts without one.
        unlink(path().c_str());
        if (c.before >= 0)
            write_file(path(), names(1, c.before));
        profile0User(c.user);
        EXPECT_EQ(setUserList("P"), 1);
        EXPECT_EQ(read_file(path()), c.after);
    }
    // With no name there is nothing to add, and the result is 0.
    profile0User("");
    EXPECT_EQ(setUserList("P"), 0);
}

TEST_F(UserList, ProfileZeroNameIsTheTypedOneInPromptMode)
{
    promptMode(1);
    // Mode 3 counts as a user login like mode 4. Profile 0's own name is left empty, so "typed"
    // can only have come from the prompted credentials.
    block()->wlanProfile[0].authMode = 3;
    kyru_field_put(block()->promptUserName, 64, "typed");
    profile0User("");
    EXPECT_EQ(setUserList("\x1E"), 1);
    EXPECT_EQ(read_file(path()), "\x1Etyped\n");
}

TEST_F(UserList, ListIsReadWithoutNewlinesAndClearsThePromptedCredentials)
{
    kyru_field_put(block()->promptUserName, 64, "typed");
    kyru_field_put(block()->promptPassword, 64, "pw");
    // Sixteen spare bytes behind the documented size hold '#', so a write past the end would show.
    std::vector<char> dest(KYRU_USER_LIST_BYTES + 16, '#');

    // The literals are split after the mark because a, b and c are hex digits and would otherwise
    // be read as part of the escape.
    write_file(path(), "\x1E" "ann\n\x1E" "ben\n\x1E" "cid");
    EXPECT_EQ(getUserList(dest.data(), "\x1E"), 3);
    EXPECT_STREQ(dest.data(), "\x1E" "ann\x1E" "ben\x1E" "cid") << "a last line without its newline keeps its end";
    // Reading the list has a side effect: the prompted name and password are gone afterwards, so a
    // caller that needs them must fetch them first.
    EXPECT_EQ(field(block()->promptUserName, 64), "");
    EXPECT_EQ(field(block()->promptPassword, 64), "");

    // Lines longer than a line and more than sixteen of them stay inside the destination.
    std::string many;
    // Twenty lines of 100 characters exceed both limits. The result stops at 16 entries and 16 x
    // 64 = 1024 characters.
    for (int i = 0; i < 20; i++)
        many += std::string(100, char('a' + i)) + "\n";
    write_file(path(), many);
    EXPECT_EQ(getUserList(dest.data(), "\x1E"), 16);
    EXPECT_EQ(strlen(dest.data()), size_t(16 * 64));
    EXPECT_EQ(dest[KYRU_USER_LIST_BYTES], '#') << "nothing written past the destination";

    // Without a file the list is made from profile 0's name alone. If that is empty too, the count
    // is 0 and the destination becomes an empty string instead of keeping its old text.
    unlink(path().c_str());
    profile0User("zed");
    EXPECT_EQ(getUserList(dest.data(), "\x1E"), 1);
    EXPECT_STREQ(dest.data(), "\x1Ezed");
    profile0User("");
    EXPECT_EQ(getUserList(dest.data(), "\x1E"), 0);
    EXPECT_STREQ(dest.data(), "");
}

TEST_F(UserList, NameCannotStartAnotherLine)
{
    // A newline ends an entry in the file, so the name is cut at its first one. Kept whole, this
    // value would read back as two users.
    profile0User("eve\nPmallory");
    EXPECT_EQ(setUserList("P"), 1);
    EXPECT_EQ(read_file(path()), "Peve\n");
}
