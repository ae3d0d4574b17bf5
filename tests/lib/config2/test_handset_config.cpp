// `handset config` against the configuration manager and the event manager as processes: a set
// lands at the field's place in the block (offsets written out here, independently of the
// records' definitions) and is announced with its group's event; what does not fit is refused
// with the block untouched; secrets stay out of listings.
#include "kyru/cfgblock.h"
#include "kyru/model.h"
#include "platform/path.h"
#include "tests/lib/config2/peer_programs.h"
#include "tests/support/test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

/* The block as the configuration manager holds it, read through a raw attach. */
std::string blockBytes()
{
    // Size 0 with no creation flag only looks up an existing segment. Without a manager there is
    // none, and the caller gets an empty string.
    int id = shmget(kyru_ftok("/tmp", 'y'), 0, 0);
    if (id < 0)
        return "";
    void *p = shmat(id, nullptr, SHM_RDONLY);
    // shmat() reports failure as -1 cast to a pointer, not as null.
    if (p == reinterpret_cast<void *>(-1))
        return "";
    // The explicit length keeps the zero bytes inside the block, and the copy is made before the
    // segment is detached.
    std::string bytes(static_cast<const char *>(p), KYRU_CFG_BLOCK_SIZE);
    shmdt(p);
    return bytes;
}

std::string hex(const std::string &bytes)
{
    std::string out;
    char b[3];
    // Taking the characters as unsigned stops sign extension: 0xC0 prints as c0, where a negative
    // char would be widened to ffffffc0 and cut to ff by the 3-byte buffer.
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

/* A type-1 frame of the event (and its value, when it carries one), as the manager stand-in logs it. */
std::string changeFrame(int event, int value = -1)
{
    // The 16 bytes are printed as four little-endian words. Event 8 alone gives 08000000 and 24
    // zeros; event 2 with value 1 gives 02000000 01000000 01000000 00000000. Event and value must
    // stay below 256 to fit their two digits. The text starts at the space after the sender's pid,
    // which differs from one run of the tool to the next.
    char body[80];
    if (value < 0)
        snprintf(body, sizeof body, " 1 16 %02x000000%s\n", event, std::string(24, '0').c_str());
    else
        snprintf(body, sizeof body, " 1 16 %02x00000001000000%02x00000000000000\n", event, value);
    return body;
}

// Marks a row for which the loop skips the check of the announcement; it does not claim that
// nothing was sent.
const int kNoEvent = -1;

// One set command with its expected results: the output of a later get, the bytes in the block and
// the log that must show the change. The length of bytes decides how much of the block is
// compared.
struct SetRow {
    const char *group;
    const char *field;
    const char *value;
    const char *shown;    // what get prints back
    size_t blockOffset;   // where the field lives in the block
    std::string bytes;    // what it holds there afterwards
    int event;            // the group's change id (configuration manager), the status id, or kNoEvent
    bool status;          // status fields are announced to the event manager directly
    int frameValue = -1;  // the value a change frame carries
};

// Includes the terminator, so the comparison also proves that the string ends in the right place:
// "v2" becomes 76 32 00.
std::string text(const char *s) { return std::string(s, strlen(s) + 1); }
// Takes the first n bytes of v as they lie in memory, which are its low bytes on a little-endian
// machine; n may be at most 4. le(150, 2) gives 96 00.
std::string le(uint32_t v, size_t n) { return std::string(reinterpret_cast<const char *>(&v), n); }

// An offset is the group's start plus the field's place in it, with the element size times the
// index for arrays: traceLevel.18 is at 7000 + 2 + 2 * 18 = 7038, and netprofile3's ipAddr at 5244
// + 3 * 144 + 12 = 5688. Value and shown differ where the tool prints a number in its own form, as
// 0x7 comes back as 7. Setting rtpIn to 1 sets a bit, so its word is expected to hold 0x04 and not
// 1.
const SetRow kSetRows[] = {
    {"misc", "greeting", "Hi there", "Hi there", 4 + 0, text("Hi there"), 5, false},
    {"sccp", "dscpCallControl", "46", "46", 7216 + 976, le(46, 4), 4, false},
    {"sccp", "callManagerAddr.2", "10.1.2.3", "10.1.2.3", 7216 + 640 + 8, le(0x0A010203, 4), 4, false},
    {"syslog", "fileSize", "150", "150", 7000 + 130, le(150, 2), 7, false},
    {"syslog", "traceLevel.18", "0x7", "7", 7000 + 2 + 2 * 18, le(7, 2), 7, false},
    {"ui", "langCode", "de_DE", "de_DE", 8392 + 53, text("de_DE"), 8, false},
    {"url", "idleTimeout", "30", "30", 8676 + 1800, le(30, 4), 9, false},
    {"url", "pttUrl", "http://ptt.lab/", "http://ptt.lab/", 8676 + 1804, text("http://ptt.lab/"), 9, false},
    {"security", "fipsMode", "1", "1", 10740 + 152, le(1, 4), 10, false},
    {"usb", "ipAddr", "192.168.7.9", "192.168.7.9", 5820 + 4, le(0xC0A80709, 4), 13, false},
    {"globalmode", "ringerVolume", "5", "5", 5884 + 248, le(5, 2), 25, false},
    {"globalmode", "headsetRing", "0", "0", 5884 + 264, le(0, 1), 25, false},
    {"wavelink", "provisioning.2.value", "v2", "v2", 11372 + 495 + 400, text("v2"), 37, false},
    {"services", "service.1.vendor", "Acme", "Acme", 12568 + 12 + 1308 + 773, text("Acme"), 39, false},
    {"status", "signalStrength", "3", "3", 11108 + 176, le(3, 4), 31, true},
    {"status", "rtpIn", "1", "1", 11108 + 48, le(0x04, 4), 19, true},
    {"status", "apName", "corp-ap", "corp-ap", 11108 + 108, text("corp-ap"), 29, true},
    {"wlanprofile1", "ssid", "corp", "corp", 380 + 1184 + 5, text("corp"), 2, false, 1},
    {"netprofile3", "ipAddr", "10.3.3.3", "10.3.3.3", 5244 + 3 * 144 + 12, le(0x0A030303, 4), 0, false},
    {"wlanname", "name.2", "Lab net", "Lab net", 124 + 2 * 64, text("Lab net"), kNoEvent, false},
#if KYRU_BLUETOOTH
    {"bluetooth", "enabled", "0", "0", 54436, le(0, 4), 40, false},
#endif
};

class HandsetConfig : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, and the peers member still stops
    // whatever was started.
    void SetUp() override { ASSERT_TRUE(peers.start()); }
    PeerPrograms peers;
    std::string cfgmgrLog() const { return read_file(test_path("/sim/log/cfgmgr.log")); }
};

} // namespace

TEST_F(HandsetConfig, SetLandsAtTheFieldsPlaceAndIsAnnounced)
{
    for (const SetRow &row : kSetRows) {
        SCOPED_TRACE(std::string(row.group) + " " + row.field);
        ToolRun set = run_handset({"config", "set", row.group, row.field, row.value});
        ASSERT_EQ(set.status, 0) << set.err;
        // Both sides are turned into hex so that a mismatch prints legibly, even for binary
        // fields.
        EXPECT_EQ(hex(blockBytes().substr(row.blockOffset, row.bytes.size())), hex(row.bytes));
        ToolRun get = run_handset({"config", "get", row.group, row.field});
        EXPECT_EQ(get.status, 0);
        EXPECT_EQ(get.out, std::string(row.shown) + "\n");
        if (row.event == kNoEvent) {
            continue;
        } else if (row.status) {
            // The closing space ends the number, so that a search for 3 would not be met by 31.
            std::string words = "words=" + std::to_string(row.event) + " ";
            EXPECT_TRUE(wait_for_text(test_path("/sim/log/evmgr.log"), words)) << "status event " << row.event;
        } else {
            // The tool may exit before the manager has logged the frame, so the log is polled and
            // not read once.
            EXPECT_TRUE(wait_for_text(test_path("/sim/log/cfgmgr.log"), changeFrame(row.event, row.frameValue)))
                << "change frame of event " << row.event;
        }
    }
}

TEST_F(HandsetConfig, AnUnchangedValueIsNeitherStoredNorAnnounced)
{
    ToolRun first = run_handset({"config", "set", "ui", "speakerDisabled", "1"});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(wait_for_text(test_path("/sim/log/cfgmgr.log"), changeFrame(8)));
    ToolRun again = run_handset({"config", "set", "ui", "speakerDisabled", "1"});
    EXPECT_EQ(again.status, 0);
    // A later change shows that every frame before it has been logged.
    ASSERT_EQ(run_handset({"config", "set", "url", "idleTimeout", "12"}).status, 0);
    ASSERT_TRUE(wait_for_text(test_path("/sim/log/cfgmgr.log"), changeFrame(9)));
    std::string log = cfgmgrLog();
    size_t frames = 0;
    // Moving on by one character after each match finds the next frame. If the second set had been
    // announced, its frame would be logged before the url frame awaited above, and the count would
    // be 2.
    for (size_t at = log.find(changeFrame(8)); at != std::string::npos; at = log.find(changeFrame(8), at + 1))
        frames++;
    EXPECT_EQ(frames, 1u);
}

TEST_F(HandsetConfig, WhatDoesNotFitIsRefusedAndTheBlockStaysAsItWas)
{
    // Several values lie just past a limit: the greeting has 15 characters where 14 fit, and 65536
    // is one more than 16 bits hold. The -1 must be refused and not wrapped to 255, and 12abc must
    // not be taken as 12. Status 2 stands for a refused command or value.
    const struct {
        std::vector<std::string> args;
        int status;
        const char *says;
    } rows[] = {
        {{"config", "set", "nosuch", "x", "1"}, 2, "no field nosuch x"},
        {{"config", "set", "misc", "nosuch", "1"}, 2, "no field misc nosuch"},
        {{"config", "set", "misc", "greeting", "fifteen chars!!"}, 2, "longer than 14 characters"},
        {{"config", "set", "syslog", "fileSize", "65536"}, 2, "not a number from 0 to 65535"},
        {{"config", "set", "syslog", "fileSize", "12abc"}, 2, "not a number"},
        {{"config", "set", "globalmode", "headsetRing", "-1"}, 2, "not a number from 0 to 255"},
        {{"config", "set", "usb", "ipAddr", "10.1.2"}, 2, "not an address"},
        {{"config", "set", "status", "rtpIn", "2"}, 2, "not 0 or 1"},
        {{"config", "set", "sccp", "callManagerName.5", "x"}, 2, "no field sccp callManagerName.5"},
        {{"config", "set", "mfginfo", "productId", "X"}, 2, "cannot be set from here"},
        {{"config", "set", "misc", "greeting"}, 2, "usage"},
        {{"config", "get", "misc", "nosuch"}, 2, "no field nosuch in misc"},
        {{"config", "frobnicate"}, 2, "usage"},
    };
    std::string before = blockBytes();
    // blockBytes() returns an empty string on failure, and two failed reads would compare equal at
    // the end; the size check rules that out.
    ASSERT_EQ(before.size(), size_t(KYRU_CFG_BLOCK_SIZE));
    for (const auto &row : rows) {
        // The third argument is optional because the frobnicate row has just two.
        SCOPED_TRACE(row.args[1] + " " + (row.args.size() > 2 ? row.args[2] : ""));
        ToolRun run = run_handset(row.args);
        EXPECT_EQ(run.status, row.status);
        EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    }
    // The comparison is made inside EXPECT_TRUE so that a failure prints this message and not two
    // whole blocks.
    EXPECT_TRUE(blockBytes() == before) << "a refused value changed the block";
}

TEST_F(HandsetConfig, ListingShowsEveryFieldButKeepsSecretsOut)
{
    // The password is stored first so that the listing has something to hide. Listing the group
    // masks it, while naming the field in a get prints it in plain text.
    ASSERT_EQ(run_handset({"config", "set", "misc", "adminPassword", "s3cret"}).status, 0);
    ToolRun list = run_handset({"config", "get", "misc"});
    ASSERT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("greeting Welcome\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("wlanCredentialPrompt 0\n"), std::string::npos);
    EXPECT_NE(list.out.find("adminPassword (hidden"), std::string::npos);
    EXPECT_EQ(list.out.find("s3cret"), std::string::npos);
    EXPECT_EQ(run_handset({"config", "get", "misc", "adminPassword"}).out, "s3cret\n");

    ToolRun syslog = run_handset({"config", "get", "syslog"});
    // Array elements are listed one to a line with their index; matching two lines in one string
    // also checks that they follow each other in order.
    EXPECT_NE(syslog.out.find("traceLevel.0 3\ntraceLevel.1 3\n"), std::string::npos);
    EXPECT_NE(syslog.out.find("traceLevel.18 3\n"), std::string::npos);
    EXPECT_NE(syslog.out.find("filePath /var/log/messages\n"), std::string::npos);
    EXPECT_EQ(run_handset({"config", "get", "mfgvar", "mac"}).out, "00:1B:2C:3D:4E:5F\n");
    EXPECT_EQ(run_handset({"config", "get", "mfginfo", "productId"}).out, std::string(KYRU_MODEL_NAME) + "\n");

    ToolRun groups = run_handset({"config", "get"});
    EXPECT_NE(groups.out.find("mfginfo (read only)\n"), std::string::npos);
    // Compares two truth values, so the group must be listed on a model with Bluetooth and be
    // absent on one without.
    EXPECT_EQ(groups.out.find("bluetooth") != std::string::npos, KYRU_BLUETOOTH != 0) << groups.out;
}

// Has no fixture and so no manager process. The tool then exits with 1, which sets an unreachable
// block apart from the 2 given for bad input.
TEST(HandsetConfigAlone, WithoutTheConfigurationManagerNothingIsRead)
{
    ToolRun run = run_handset({"config", "get", "misc", "greeting"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot read misc"), std::string::npos) << run.err;
    EXPECT_EQ(run_handset({"config", "set", "misc", "greeting", "x"}).status, 1);
}

TEST_F(HandsetConfig, UsbShowsAndKeepsTheStoredAddressesWhenTheyComeFromDhcp)
{
    // From here on the USB addresses count as coming from DHCP, the case in which the library's
    // getter would report the lease.
    ASSERT_EQ(run_handset({"config", "set", "usb", "staticAddress", "0"}).status, 0);
    // Without a lease file the addresses are the configured ones, and can still be changed.
    EXPECT_EQ(run_handset({"config", "get", "usb", "ipAddr"}).out, "192.168.1.10\n");
    ASSERT_EQ(run_handset({"config", "set", "usb", "dns.0", "10.0.0.53"}).status, 0);
    // With one, its lease is what the interface has, not what is configured: it stays out of the block.
    std::string lease(364, '\0');
    lease.replace(8, 4, le(0x0A090909, 4));
    write_file(test_path("/etc/dhcpc/usb0.cfg"), lease);
    EXPECT_EQ(run_handset({"config", "get", "usb", "ipAddr"}).out, "192.168.1.10\n");
    ASSERT_EQ(run_handset({"config", "set", "usb", "dns.1", "10.0.0.54"}).status, 0);
    EXPECT_EQ(hex(blockBytes().substr(5820 + 4, 4)), hex(le(0xC0A8010A, 4)));
    EXPECT_EQ(hex(blockBytes().substr(5820 + 32, 8)), hex(le(0x0A000035, 4) + le(0x0A000036, 4)));
    EXPECT_EQ(run_handset({"config", "set", "usb", "staticAddress", "1"}).status, 0);
}
