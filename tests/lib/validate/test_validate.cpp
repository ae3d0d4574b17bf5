// The configuration validators: the field checks, every group's checks in their order with the
// boundary values on each side, the message texts of both models, and the setters that log the
// text of a failed check and still store and announce the record.
#include "kyru/cfgfiles.h"
#include "lib/config/cfg_validate.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "tests/lib/config/cfg_fixture.h"
#include "tests/lib/validate/validate_rows.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <limits>
#include <syslog.h>

// Makes an accessor for a field of whatever record type it is called with. The return type is a
// reference, so a change lands in the record itself and a character array keeps its size instead
// of decaying to a pointer. The argument may be an element, such as gateway[4].
#define FIELD(f) [](auto &r) -> auto & { return r.f; }

namespace {

// The phone-services checks come after the Bluetooth check, which the model without Bluetooth
// lacks: there every one of them is one lower.
#if KYRU_BLUETOOTH
constexpr int kSvcProvisioning = 171, kSvcPki = 172, kSvcCount = 173, kSvcType = 174, kSvcCategory = 175,
              kSvcDisplayName = 176, kSvcName = 177, kSvcUrl = 178, kSvcVendor = 179, kSvcVersion = 180,
              kSvcId = 181;
#else
// The numbers run from 170 to 180 here. They index cfg_errs, and the last one must stay the last
// entry of that table, which NumbersNameTheirFields checks for either model.
constexpr int kSvcProvisioning = 170, kSvcPki = 171, kSvcCount = 172, kSvcType = 173, kSvcCategory = 174,
              kSvcDisplayName = 175, kSvcName = 176, kSvcUrl = 177, kSvcVendor = 178, kSvcVersion = 179,
              kSvcId = 180;
#endif

std::string filled(size_t n, char c = 'a') { return std::string(n, c); }

} // namespace

TEST(FieldChecks, TextsAreBoundedAndPrintable)
{
    char field[8];
    // max is the largest length allowed, not counting the end of the string: "abc" passes with 3
    // and "abcd" does not.
    struct Case {
        const char *text;
        size_t max;
        int expected;
    } cases[] = {
        {"", 0, 1},        {"abc", 3, 1},     {"abcd", 3, 0},    {" ~", 2, 1},
        {"a\tb", 5, 0},    {"a\x7F", 5, 0},   {"a\x80", 5, 0},   {"\xFF", 5, 0},
        {"a\x1F", 5, 0},
    };
    // The rows pin the accepted characters to 0x20 through 0x7E. Space and tilde pass, while 0x1F,
    // 0x7F and the bytes from 0x80 up fail, whether or not char is signed.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(validate_string(c.text, c.max), c.expected);
    }
    // No end within max + 1 bytes: the check stops there instead of reading on.
    memset(field, 'x', sizeof field);
    // The limit is 7 and all eight bytes are x, so the eighth byte, where the end should be,
    // decides.
    EXPECT_EQ(validate_string(field, sizeof field - 1), 0);
    // With the end in the last byte the text has exactly the seven characters allowed.
    field[7] = '\0';
    EXPECT_EQ(validate_string(field, sizeof field - 1), 1);
}

TEST(FieldChecks, FlagsRangesAddressesAndUrls)
{
    EXPECT_EQ(validate_boolean(0), 1);
    EXPECT_EQ(validate_boolean(1), 1);
    EXPECT_EQ(validate_boolean(2), 0);
    // A field holding -1 looks like this when seen unsigned. Being non-zero is not enough to count
    // as true.
    EXPECT_EQ(validate_boolean(0xFFFFFFFFu), 0);

    EXPECT_EQ(validate_int(-3, -3, 4), 1);
    EXPECT_EQ(validate_int(4, -3, 4), 1);
    EXPECT_EQ(validate_int(-4, -3, 4), 0);
    EXPECT_EQ(validate_int(5, -3, 4), 0);
    // A check that subtracted the bounds instead of comparing with them could overflow on the
    // smallest integer.
    EXPECT_EQ(validate_int(std::numeric_limits<int32_t>::min(), 0, 1), 0);

    struct Addr {
        uint32_t address;
        int expected;
    } addresses[] = {{0x00000000u, 1}, {0x01000000u, 1}, {0xDFFFFFFFu, 1}, {0x0A000001u, 1},
                     {0x00000001u, 0}, {0xE0000000u, 0}, {0xFFFFFF00u, 0}, {0xFFFFFFFFu, 0}};
    for (const Addr &a : addresses)
        EXPECT_EQ(validate_ip(a.address), a.expected) << std::hex << a.address;

    struct Url {
        const char *url;
        int expected;
    } urls[] = {{"", 1},           {"http://", 1},          {"http://10.0.0.1/x.xml", 1}, {"https://host/", 0},
                {"ftp://host/", 0}, {"HTTP://host/", 0},     {"http:/host", 0},            {"http://a\tb", 0}};
    for (const Url &u : urls)
        EXPECT_EQ(validate_url(u.url, 256), u.expected) << u.url;
    // The prefix has 7 characters, and 7 + 249 = 256 is exactly the limit. One more character must
    // fail.
    std::string longest = "http://" + filled(249);
    EXPECT_EQ(validate_url(longest.c_str(), 256), 1);
    EXPECT_EQ(validate_url((longest + "a").c_str(), 256), 0);
}

TEST(Validators, MiscSettings)
{
    ValidationTable<MiscSettings> t;
    // Each row names a field and the error number its check reports. Ranges list the lowest and
    // the highest accepted value before the number. The numbers do not follow the order of the
    // checks, so the rows with two bad fields are what fixes that order.
    t.text("greeting", FIELD(greeting), 1)
        .text("welcome", FIELD(welcome), 2)
        .text("administrator password", FIELD(adminPassword), 5)
        .range("message-waiting indicator", FIELD(mwiEnabled), 0, 1, 6)
        .flag("VQN", FIELD(vqnEnabled), 4)
        .flag("network LED", FIELD(networkLedEnabled), 7)
        .flag("prompt mode", FIELD(promptMode), 8)
        .range("language", FIELD(languageChoice), 0, 3, 3)
        .fail("greeting and language both bad: the first check decides",
              [](MiscSettings &m) {
                  // The tab counts only if it lies before the end of the text, so the seeded
                  // greeting needs at least three characters.
                  m.greeting[3] = '\t';
                  // 9 is above the highest language, 3, and would report 3 on its own. The
                  // expected 1 shows that the greeting is checked earlier.
                  m.languageChoice = 9;
              },
              1)
        .fail("VQN and LED both bad", [](MiscSettings &m) { m.vqnEnabled = m.networkLedEnabled = 5; }, 4)
        .pass("left soft key and credential prompt are not checked",
              [](MiscSettings &m) { m.leftSoftKey = m.wlanCredentialPrompt = 77; });
    // The seeded record has to be valid by itself: each row changes just the field it is about,
    // and the pass rows touch only unchecked ones.
    expectTable(cfgmgr_seed_misc(), validate_misc_settings, t);
}

TEST(Validators, NetworkProfile)
{
    ValidationTable<NetworkProfile> t;
    t.flag("DHCP", FIELD(dhcp), 10)
        .flag("alternate TFTP", FIELD(useAltTftp), 11)
        .flag("modifiable", FIELD(modifiable), 12)
        .address("IP", FIELD(ipAddr), 13)
        .address("gateway 1", FIELD(gateway[0]), 15)
        .address("gateway 5", FIELD(gateway[4]), 15)
        .address("TFTP 1", FIELD(altTftp[0]), 16)
        .address("TFTP 2", FIELD(altTftp[1]), 16)
        .address("DNS 1", FIELD(dns[0]), 17)
        .address("DNS 8", FIELD(dns[7]), 17)
        .text("domain", FIELD(domainName), 18)
        .pass("the subnet mask is not an address", [](NetworkProfile &p) { p.subnetMask = 0xFFFFFF00u; })
        .fail("IP and DNS both bad", [](NetworkProfile &p) { p.ipAddr = p.dns[3] = 0xF0000000u; }, 13);
    // The last row breaks the IP address and DNS 4 with the same value. Number 13 instead of 17
    // shows that the IP address comes first.
    expectTable(cfgmgr_seed_network_profile(), validate_network_profile, t);
}

TEST(Validators, UsbSettings)
{
    ValidationTable<USBSettings> t;
    t.flag("static address", FIELD(staticAddress), 19)
        .address("IP", FIELD(ipAddr), 20)
        .address("gateway 1", FIELD(gateway[0]), 22)
        .address("gateway 5", FIELD(gateway[4]), 22)
        .address("DNS 1", FIELD(dns[0]), 23)
        .address("DNS 8", FIELD(dns[7]), 23)
        .pass("the subnet mask is not checked", [](USBSettings &u) { u.subnetMask = 0xFFFFFFFFu; })
        .fail("gateway and DNS both bad", [](USBSettings &u) { u.gateway[2] = u.dns[0] = 0xE0000001u; }, 22);
    // The last row breaks the third gateway, from the middle of the array, together with the first
    // DNS address, and the gateway's 22 must win.
    expectTable(cfgmgr_seed_usb(), validate_usb_settings, t);
}

TEST(Validators, GlobalModeSettings)
{
    ValidationTable<GlobalModeSettings> t;
    // The volumes do not share one scale: speaker, handset and headset end at 6, both dock volumes
    // at 10. The seven ring names, index 0 to 6, share number 34.
    t.range("speaker", FIELD(speakerVolume), 0, 6, 24)
        .range("handset", FIELD(handsetVolume), 0, 6, 25)
        .range("headset", FIELD(headsetVolume), 0, 6, 26)
        .range("dock speaker", FIELD(dockSpeakerVolume), 0, 10, 27)
        .range("dock ring", FIELD(dockRingVolume), 0, 10, 28)
        .range("brightness", FIELD(brightness), 0, 15, 30)
        .range("screen saver", FIELD(screenSaverTimeout), 0, 120, 31)
        .range("keypad lock", FIELD(autoLockTimeout), 0, 120, 33)
        .flag("any-key answer", FIELD(anyKeyAnswer), 32)
        .text("default ring", FIELD(ringName[0]), 34)
        .text("ring of line 6", FIELD(ringName[6]), 34)
        .range("ringer", FIELD(ringerVolume), 0, 6, 35)
        .range("headset ringer", FIELD(headsetRingerVolume), 0, 6, 36)
        .range("vibrate mode", FIELD(vibrateMode), 0, 4, 38)
        .flag("silent mode", FIELD(silentMode), 39)
        .flag("LED indicator off", FIELD(ledIndicatorOff), 40)
        .flag("on/off option", FIELD(onOffOption), 41)
        .range("background mode", FIELD(backgroundMode), 0, 2, 42)
        .pass("the Bluetooth headset volume is not checked", [](GlobalModeSettings &g) { g.btHeadsetVolume = 99; })
        .fail("keypad lock is checked before any-key answer",
              [](GlobalModeSettings &g) {
                  // 3 is not a flag and would give 32, the lower number. The lock time-out, one
                  // above its limit of 120, must be reported all the same.
                  g.anyKeyAnswer = 3;
                  g.autoLockTimeout = 121;
              },
              33)
        .fail("headset ringer before vibrate mode",
              [](GlobalModeSettings &g) {
                  // Both values are one above their limits, 4 and 6. The field set second here is
                  // the one checked first, so the order of the assignments plays no part.
                  g.vibrateMode = 5;
                  g.headsetRingerVolume = 7;
              },
              36);
    expectTable(cfgmgr_seed_global_mode(), validate_gmode_settings, t);
}

TEST(Validators, SyslogSettings)
{
    // Builds a change that writes a path into the record. The path is captured by value because
    // the change runs later, when the caller's temporary string is gone. With terminate false the
    // field is meant to be filled without a closing zero.
    auto path = [](const std::string &p, bool terminate = true) {
        return [p, terminate](SyslogSettings &s) { kyru_field_put(s.filePath, sizeof s.filePath, p.c_str(), terminate); };
    };
    ValidationTable<SyslogSettings> t;
    // The path must begin with one of the two log file names, may continue with printable
    // characters, and may not contain another slash after the name. The name
    // /etc/preserve/messages has 22 characters: with 43 more it is 65 and still has room for its
    // end, while 66 characters without an end fail.
    t.range("file size", FIELD(fileSize), 10, 200, 50)
        .range("number of files", FIELD(numFiles), 1, 9, 51)
        .range("destination", FIELD(destination), 0, 4, 52)
        .address("remote", FIELD(remoteAddr), 54)
        .range("kernel level", FIELD(kernelLevel), 0, 7, 55)
        .range("kernel console level", FIELD(kernelConsoleLevel), 0, 7, 56)
        .range("module 0", FIELD(traceLevel[0]), 0, 7, 57)
        .range("module 18", FIELD(traceLevel[18]), 0, 7, 57)
        .pass("/var/log/messages", path("/var/log/messages"))
        .pass("/etc/preserve/messages", path("/etc/preserve/messages"))
        .pass("a sibling file", path("/var/log/messages.1"))
        .pass("the longest path", path("/etc/preserve/messages" + filled(43)))
        .fail("a path without its end", path("/etc/preserve/messages" + filled(44), false), 58)
        .fail("a shorter name", path("/var/log/message"), 58)
        .fail("another folder", path("/tmp/messages"), 58)
        .fail("empty", path(""), 58)
        .fail("a path that leaves the folder", path("/var/log/messages/../../etc/passwd"), 58)
        .fail("a folder below", path("/etc/preserve/messages/x"), 58)
        .fail("a tab in the rest", path("/var/log/messages\t"), 58)
        .fail("size and path both bad",
              [](SyslogSettings &s) {
                  // 9 is just below the smallest size, 10, and the changed first letter spoils the
                  // path. The size is checked first, so 50 is reported and not 58.
                  s.fileSize = 9;
                  s.filePath[0] = 'x';
              },
              50);
    expectTable(cfgmgr_seed_syslog(), validate_syslog_settings, t);
}

TEST(Validators, SccpSettings)
{
    ValidationTable<SCCPSettings> t;
    // The five call manager names share number 59 and their addresses share 60, so the number
    // alone does not tell which server is wrong. BLF logging accepts only 2 and 3, so zero is an
    // error there, unlike in the other ranges of this group.
    t.text("call manager 1", FIELD(callManagerName[0]), 59)
        .text("call manager 5", FIELD(callManagerName[4]), 59)
        .address("call manager 1", FIELD(callManagerAddr[0]), 60)
        .address("call manager 5", FIELD(callManagerAddr[4]), 60)
        .text("FLBK name", FIELD(flbkName), 63)
        .address("FLBK", FIELD(flbkAddr), 64)
        .range("FLBK option", FIELD(flbkOption), 0, 2, 66)
        .text("MLPP indication", FIELD(mlppIndication), 68)
        .text("preemption", FIELD(preemption), 69)
        .range("DSCP call control", FIELD(dscpCallControl), 0, 255, 71)
        .range("DSCP configuration", FIELD(dscpConfig), 0, 255, 72)
        .range("DSCP services", FIELD(dscpServices), 0, 255, 73)
        .text("load information", FIELD(loadInfo), 74)
        .flag("gratuitous ARP", FIELD(garpEnabled), 75)
        .flag("G.722 advertising", FIELD(advertiseG722), 81)
        .flag("automatic line selection", FIELD(autoLineSelect), 82)
        .range("BLF logging", FIELD(blfLogging), 2, 3, 85)
        .range("web access", FIELD(webAccess), 0, 2, 76)
        .range("phone-book web access", FIELD(phonebookWebAccess), 0, 3, 77)
        .range("send-key action", FIELD(sendKeyAction), 0, 1, 78)
        .flag("password tag exists", FIELD(adminPasswordTagExists), 80)
        .range("revert priority", FIELD(revertPriority), 0, 2, 83)
        .text("thumb button 1", FIELD(thumbButton1), 84)
        .range("application button timer", FIELD(appButtonTimer), 0, 5, 86)
        .range("application button priority", FIELD(appButtonPriority), 0, 2, 87)
        .range("out-of-range alert", FIELD(outOfRangeAlert), 0, 4, 88)
        .range("power off when charging", FIELD(powerOffWhenCharging), 0, 1, 89)
        .range("G.722 support", FIELD(g722Support), 0, 2, 90)
        .pass("the customisation word is not checked", [](SCCPSettings &s) { s.customisation = -5; })
        .fail("every name is checked before any address",
              [](SCCPSettings &s) {
                  // The first address and the last name are broken. If each server were checked as
                  // a whole, name and address together, the address would be met first and 60
                  // reported.
                  s.callManagerAddr[0] = 0xFFFFFFFFu;
                  s.callManagerName[4][0] = '\x01';
              },
              59)
        .fail("BLF logging before web access",
              [](SCCPSettings &s) {
                  // 3 is above the web access limit of 2, and 0 is below the BLF minimum of 2. The
                  // higher number, 85, wins over 76 because that check runs earlier.
                  s.webAccess = 3;
                  s.blfLogging = 0;
              },
              85);
    expectTable(cfgmgr_seed_sccp(), validate_sccp_settings, t);
}

TEST(Validators, UiSettings)
{
    ValidationTable<UISettings> t;
    // The four profile locks share number 105 and accept 0 to 2. They are checked after the new
    // dictionary encoding, although that has the higher number, 108.
    t.flag("backlight", FIELD(backlightOn), 92)
        .flag("settings access", FIELD(settingsAccess), 95)
        .flag("speaker disabled", FIELD(speakerDisabled), 96)
        .flag("speaker and headset disabled", FIELD(speakerHeadsetDisabled), 97)
        .text("user locale", FIELD(userLocale), 98)
        .text("language code", FIELD(langCode), 99)
        .text("user locale version", FIELD(userLocaleVersion), 100)
        .text("user locale character set", FIELD(userLocaleCharset), 101)
        .text("network locale", FIELD(networkLocale), 102)
        .text("network locale version", FIELD(networkLocaleVersion), 103)
        .flag("dictionary encoding", FIELD(dictEncoding), 104)
        .flag("new dictionary encoding", FIELD(newDictEncoding), 108)
        .range("profile 0 lock", FIELD(wlanProfileLock[0]), 0, 2, 105)
        .range("profile 3 lock", FIELD(wlanProfileLock[3]), 0, 2, 105)
        .text("special numbers", FIELD(specialNumbers), 106)
        .pass("the handset mode and the power schedule are not checked",
              [](UISettings &u) {
                  u.handsetMode = 42;
                  // Filling the days with 0xFF gives values no sensible range would accept, so a
                  // check added for the schedule would make this row fail.
                  memset(u.powerDays, 0xFF, sizeof u.powerDays);
              })
        .fail("new dictionary encoding before the profile locks",
              [](UISettings &u) {
                  // The lock is one above its limit and the encoding is not a flag. The expected
                  // 108 rules out a check in the order of the numbers.
                  u.wlanProfileLock[1] = 3;
                  u.newDictEncoding = 2;
              },
              108);
    expectTable(cfgmgr_seed_ui(), validate_ui_settings, t);
}

TEST(Validators, UrlSettings)
{
    // The accessor is a plain function pointer returning char *, so the size of the array is lost.
    // The length therefore has to be passed on its own, as KYRU_URL_FIELD.
    struct Url {
        const char *name;
        char *(*field)(URLSettings &);
        int number;
    } urls[] = {
        {"services", [](URLSettings &u) { return u.servicesUrl; }, 109},
        {"directories", [](URLSettings &u) { return u.directoriesUrl; }, 110},
        {"authentication", [](URLSettings &u) { return u.authenticationUrl; }, 111},
        {"messages", [](URLSettings &u) { return u.messagesUrl; }, 112},
        {"proxy server", [](URLSettings &u) { return u.proxyServerUrl; }, 113},
        {"information", [](URLSettings &u) { return u.informationUrl; }, 114},
        {"idle", [](URLSettings &u) { return u.idleUrl; }, 115},
        {"push-to-talk", [](URLSettings &u) { return u.pttUrl; }, 116},
    };
    ValidationTable<URLSettings> t;
    for (const Url &url : urls) {
        // The returned change copies the accessor and the text instead of referring to them, since
        // the table keeps it until expectTable runs, after this loop has ended.
        auto put = [&url](std::string text, bool terminate = true) {
            return [f = url.field, text, terminate](URLSettings &u) {
                kyru_field_put(f(u), KYRU_URL_FIELD, text.c_str(), terminate);
            };
        };
        std::string name = url.name;
        // The longest URL has 7 + 249 = 256 characters and its end. With 250 more characters, 257
        // in all, there is no room left for the end, and the check must fail rather than read into
        // the next field.
        t.pass(name + " empty", put(""))
            .pass(name + " longest", put("http://" + filled(249)))
            .fail(name + " without its end", put("http://" + filled(250), false), url.number)
            .fail(name + " of another scheme", put("https://10.0.0.1/"), url.number)
            .fail(name + " without a scheme", put("10.0.0.1/services.xml"), url.number)
            .fail(name + " with a tab", put("http://a\tb"), url.number);
    }
    // Only a negative time-out is refused. There is no upper limit: even the largest 32-bit value
    // passes.
    t.pass("idle time-out 0", [](URLSettings &u) { u.idleTimeout = 0; })
        .pass("long idle time-out", [](URLSettings &u) { u.idleTimeout = std::numeric_limits<int32_t>::max(); })
        .fail("negative idle time-out", [](URLSettings &u) { u.idleTimeout = -1; }, 117)
        .fail("the URLs go in their order",
              [](URLSettings &u) {
                  // Both URLs have a wrong scheme. The messages URL, 112, is checked before the
                  // idle URL, 115, although it is spoiled second.
                  kyru_field_put(u.idleUrl, KYRU_URL_FIELD, "ftp://x");
                  kyru_field_put(u.messagesUrl, KYRU_URL_FIELD, "ftp://x");
              },
              112);
    expectTable(cfgmgr_seed_url(), validate_url_settings, t);
}

TEST(Validators, SecuritySettings)
{
    ValidationTable<SecuritySettings> t;
    // The security mode starts at 1, so a zeroed record does not pass. The authentication and FIPS
    // modes accept 0.
    t.range("device security mode", FIELD(deviceSecurityMode), 1, 3, 118)
        .flag("FLBK is secure", FIELD(flbkIsSecure), 119)
        .range("ZORV authentication mode", FIELD(zorvAuthMode), 0, 3, 120)
        .text("ZORV node name", FIELD(zorvNodeName), 122)
        .flag("configuration encrypted", FIELD(cfgEncrypted), 123)
        .range("FIPS mode", FIELD(fipsMode), 0, 2, 124)
        .pass("the ZORV port is not checked", [](SecuritySettings &s) { s.zorvPort = -1; })
        .fail("mode and FIPS both bad",
              [](SecuritySettings &s) {
                  // 0 is below the first range and 3 is above the FIPS limit of 2. The security
                  // mode is checked first, so 118 is reported.
                  s.deviceSecurityMode = 0;
                  s.fipsMode = 3;
              },
              118);
    expectTable(cfgmgr_seed_security(), validate_security_settings, t);
}

TEST(Validators, WavelinkSettings)
{
    ValidationTable<WavelinkSettings> t;
    // The rows are in the order of the checks, not of the numbers: the enabler version has the
    // highest number of these five, 161, and is checked before the server, 158.
    t.text("enabler version", FIELD(enablerVersion), 161)
        .text("server", FIELD(server), 158)
        .flag("use alternate", FIELD(useAlternate), 159)
        .text("alternate server", FIELD(altServer), 160)
        .flag("enabled", FIELD(enabled), 157);
    // The first texts have the numbers 162 to 165 and the second ones 166 to 169. For pair 3, k is
    // 2, which gives 164 and 168.
    for (int k = 0; k < 4; k++) {
        std::string pair = "pair " + std::to_string(k + 1);
        // k is captured by value because the accessors are used after the loop has moved on. The
        // reference return type lets the row write into the record.
        auto name = [k](WavelinkSettings &w) -> auto & { return w.provisioning[k].name; };
        auto value = [k](WavelinkSettings &w) -> auto & { return w.provisioning[k].value; };
        t.text(pair + " first text", name, 162 + k).text(pair + " second text", value, 166 + k);
    }
    t.fail("pair 1's second text before pair 2's first",
           [](WavelinkSettings &w) {
               // Pair 2's first text would give 163 and pair 1's second text 166. The expected 166
               // shows that both texts of a pair are checked before the next pair begins, which
               // the numbers do not suggest.
               w.provisioning[1].name[0] = '\n';
               w.provisioning[0].value[0] = '\n';
           },
           166)
        .fail("enabler version before the server",
              [](WavelinkSettings &w) {
                  // Both texts begin with 0x7F, the first value above the printable range. The
                  // version is reported although the server has the lower number.
                  w.server[0] = '\x7F';
                  w.enablerVersion[0] = '\x7F';
              },
              161);
    expectTable(cfgmgr_seed_wavelink(), validate_wavelink_settings, t);
}

TEST(Validators, WlanProfile)
{
    // Returns a change that stores the given allowance. The value is captured, so every row below
    // keeps its own.
    auto allowance = [](float f) { return [f](WlanProfile &p) { p.surplusBandwidth = f; }; };
    ValidationTable<WlanProfile> t;
    // The allowance is limited in double precision. 3.1f becomes about 3.0999999 and passes, while
    // 3.2f becomes about 3.2000000477, just above 3.2, and fails. A value that is not a number
    // compares false with everything, so the check has to ask whether the value is inside the
    // range: asking whether it is outside would let it through.
    t.flag("enabled", FIELD(enabled), 126)
        .range("WLAN mode", FIELD(wlanMode), 0, 5, 127)
        .text("SSID", FIELD(ssid), 128)
        .range("voice power save", FIELD(voicePsp), 0, 4, 131)
        .range("minimum PHY rate", FIELD(minPhyRate), 1000000, 54000000, 132)
        .pass("allowance 0", allowance(0.0f))
        .pass("allowance 3.1", allowance(3.1f))
        .fail("allowance 3.2 (a little above in double precision)", allowance(3.2f), 133)
        .fail("allowance just below 0", allowance(-0.001f), 133)
        .fail("allowance that is not a number", allowance(std::numeric_limits<float>::quiet_NaN()), 133)
        .fail("infinite allowance", allowance(INFINITY), 133)
        .range("authentication mode", FIELD(authMode), 0, 8, 134)
        .text("user name", FIELD(userName), 135)
        .text("password", FIELD(password), 136)
        .text("pass phrase", FIELD(passPhrase), 137)
        .range("static key style", FIELD(keyStyle), 0, 1, 138)
        .range("transmit key", FIELD(txKey), 0, 3, 139)
        .text("certificate path", FIELD(certPath), 147)
        .range("certificate source", FIELD(certSource), 0, 3, 148)
        .range("scan mode", FIELD(scanMode), 0, 2, 150)
        .flag("data-rate restriction", FIELD(restrictDataRate), 151)
        .flag("validate server certificate", FIELD(validateServerCert), 149)
        .pass("keys, key path and domains are carried unchecked",
              [](WlanProfile &p) {
                  // The raw bytes are all 0xFF, which the text check would refuse, so this row
                  // passes only while these fields stay out of the validator.
                  memset(p.wepKey, 0xFF, sizeof p.wepKey);
                  memset(p.keyPath, 0xFF, sizeof p.keyPath);
                  p.regDomain24 = p.regDomain5 = -1;
              })
        .fail("the server-certificate flag is checked last",
              [](WlanProfile &p) {
                  // Both flags are 2. The data-rate flag's 151 is expected although the
                  // certificate flag has the lower number, 149.
                  p.validateServerCert = 2;
                  p.restrictDataRate = 2;
              },
              151);
    expectTable(cfgmgr_seed_wlan_profile(0), validate_wlan_profile, t);
}

TEST(Validators, ServiceEntry)
{
    ValidationTable<ServiceEntry> t;
    // The category is checked before the type, though its number is one higher. All entries of the
    // services record use these same numbers, so the index of a bad entry is known only from the
    // log.
    t.range("category", FIELD(category), 0, 32, kSvcCategory)
        .range("type", FIELD(type), 0, 32, kSvcType)
        .text("display name", FIELD(displayName), kSvcDisplayName)
        .text("name", FIELD(name), kSvcName)
        .text("URL", FIELD(url), kSvcUrl)
        .text("vendor", FIELD(vendor), kSvcVendor)
        .text("version", FIELD(version), kSvcVersion)
        .text("service id", FIELD(serviceId), kSvcId)
        .pass("the URL is a text, not checked for its scheme",
              [](ServiceEntry &e) { kyru_field_put(e.url, sizeof e.url, "ftp://x"); })
        .fail("category before type",
              [](ServiceEntry &e) {
                  // 33 is just above the limit for the type and -1 just below the one for the
                  // category, so both fail and only the order decides.
                  e.type = 33;
                  e.category = -1;
              },
              kSvcCategory);
    // The entry belongs to a temporary record, which lives until the end of this statement.
    expectTable(cfgmgr_seed_services().service[0], validate_service, t);
}

TEST(Validators, ServicesSettingsCheckOnlyTheCountedEntries)
{
    // 33 is one above the highest category. The index is captured by value, so each row breaks the
    // entry it names.
    auto breakEntry = [](int i) { return [i](ServicesSettings &s) { s.service[i].category = 33; }; };
    ValidationTable<ServicesSettings> t;
    // The count must be checked before it is used as a loop limit: there are 32 entries, and a
    // count of 1000000 would carry the loop far past the record. The seed counts two services, so
    // entry 1 is the last one looked at and a bad entry 2 does no harm.
    t.range("provisioning", FIELD(provisioning), 0, 10, kSvcProvisioning)
        .range("PKI authentication", FIELD(pkiAuthForHttps), 0, 10, kSvcPki)
        .range("number of services", FIELD(numServices), 0, 32, kSvcCount)
        .fail("a count far beyond the entries", [](ServicesSettings &s) { s.numServices = 1000000; }, kSvcCount)
        .fail("bad entry 1 of 2", breakEntry(1), kSvcCategory)
        .pass("bad entry 2 beyond the count of 2", breakEntry(2))
        .pass("bad entry 0 with no services",
              [](ServicesSettings &s) {
                  // With a count of 0 the loop must not run even once, so the bad type in entry 0
                  // goes unnoticed.
                  s.numServices = 0;
                  s.service[0].type = -1;
              })
        .fail("bad entry 31 of 32",
              [](ServicesSettings &s) {
                  // Raising the count brings entries 2 to 30 into the check too. They must be
                  // valid as seeded, or one of them would be reported before the service id of
                  // entry 31.
                  s.numServices = 32;
                  s.service[31].serviceId[0] = '\t';
              },
              kSvcId)
        .fail("the count before the entries",
              [](ServicesSettings &s) {
                  // The count is one above the limit and entry 0 is bad as well. The count's own
                  // number must come back, not that of the category.
                  s.numServices = 33;
                  s.service[0].category = 99;
              },
              kSvcCount);
    expectTable(cfgmgr_seed_services(), validate_services_settings, t);
}

TEST(Validators, FailingServiceEntryIsLoggedWithItsIndex)
{
    LogCapture log;
    ServicesSettings s = cfgmgr_seed_services();
    // The index is counted from 0, so the second entry appears as service[1] in the log.
    s.service[1].category = 33;
    // The validator returns 0 for a bad record and leaves the number of the failed check in
    // cfg_errno, where the caller finds it.
    EXPECT_EQ(validate_services_settings(&s), 0);
    EXPECT_EQ(cfg_errno, kSvcCategory);
    EXPECT_EQ(log.count("Error validating service[1]"), 1u);
    EXPECT_EQ(log.count("Error validating service["), 1u) << "validation stops at the first bad entry";
    auto lines = log.lines();
    // There is one line in all: the validator logs the index, while the text of the error is left
    // to the setter.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LOG_ERR);
}

TEST(MessageTexts, EveryNumberHasAText)
{
    // The declared count must equal the real length of the table, because the loop below and
    // cfg_error_text() rely on it.
    EXPECT_EQ(sizeof cfg_errs / sizeof cfg_errs[0], size_t(KYRU_CFG_ERRS_COUNT));
    for (int n = 0; n < KYRU_CFG_ERRS_COUNT; n++) {
        SCOPED_TRACE(n);
        // This has to stop the test, since building a string from a null pointer is undefined.
        ASSERT_NE(cfg_errs[n], nullptr);
        std::string text = cfg_errs[n];
        // Either capital or small letter is accepted at the start, as number 89 begins with
        // Config.
        EXPECT_TRUE(text.rfind("config ", 0) == 0 || text.rfind("Config ", 0) == 0) << text;
        // Something must follow the prefix, so a text of seven characters or fewer does not count.
        EXPECT_GT(text.size(), strlen("config "));
    }
    // -1 and the count itself are the nearest numbers outside the table on either side. They must
    // give the fallback text and not index the table.
    EXPECT_STREQ(cfg_error_text(-1), "config unknown error");
    EXPECT_STREQ(cfg_error_text(KYRU_CFG_ERRS_COUNT), "config unknown error");
}

TEST(MessageTexts, NumbersNameTheirFields)
{
    // The texts are compared exactly, including spelling and capitals, because the setters put
    // them into the log word for word. The service rows use the named constants and so fit both
    // models.
    struct Text {
        int number;
        const char *text;
    } texts[] = {
        {0, "config success"},
        {1, "config misc greeting msg"},
        {9, "config misc wlan credential prompt"},
        {33, "config gmode auto keypadpad lock timeout"},
        {41, "config gmode on off option"},
        {42, "config gmode background mode"},
        {58, "config syslog file path"},
        {59, "config sccp cal lmanager name"},
        {78, "config scco send key action"},
        {89, "Config sccp poweroff when charging"},
        {91, "config sccp customization"},
        {109, "config url ser url"},
        {133, "config wlan profile surplus bandwidth"},
        {149, "config wlan profile validate server cert"},
        {152, "config wlan prompt username"},
        {153, "config wlan prompt password"},
        {161, "config wavelink enabler version"},
        {162, "config wavelink pair 1 name"},
        {165, "config wavelink pair 4 name"},
        {166, "config wavelink pair 1 value"},
        {169, "config wavelink pair 4 value"},
        {kSvcProvisioning, "config phone services provisioning"},
        {kSvcPki, "config phone services pkiAuthForHttps"},
        {kSvcCount, "config phone services no of services"},
        {kSvcType, "config phone services type"},
        {kSvcCategory, "config phone services category"},
        {kSvcDisplayName, "config phone services displayname"},
        {kSvcVersion, "config phone services version"},
        {kSvcId, "config phone services id"},
    };
    for (const Text &t : texts)
        EXPECT_STREQ(cfg_errs[t.number], t.text) << t.number;
    // Ties the constants above to the size of the table: if an entry is added or dropped before
    // the services, this fails for the model concerned.
    EXPECT_EQ(kSvcId, KYRU_CFG_ERRS_COUNT - 1);
}

// A setter stores and announces a record that fails its checks, and logs its group's line with
// the text of the check that failed.
namespace {
// blockOffset is where the record lies in the configuration block, in bytes, and event is the
// number announced once it is stored. The line is the complete log text, with its line break.
struct SetterRow {
    const char *group;
    size_t blockOffset;
    size_t size;
    int event;
    std::function<int(std::vector<uint8_t> &)> storeBroken; // breaks the seeded record and sets it
    const char *line;
};

// Joins a seed function, a change and a setter into one call. The callers name T explicitly: then
// the lambda given as the change can convert to a function pointer, which would not happen if T
// had to be deduced from it.
template <typename T> std::function<int(std::vector<uint8_t> &)> broken(T (*seed)(), void (*change)(T &),
                                                                         int (*set)(const T *))
{
    return [seed, change, set](std::vector<uint8_t> &bytes) {
        T record = seed();
        change(record);
        // The bytes are copied before the setter runs, so the caller compares the block with
        // exactly what was handed over. Padding is copied along with the fields.
        bytes.assign(reinterpret_cast<uint8_t *>(&record), reinterpret_cast<uint8_t *>(&record) + sizeof record);
        return set(&record);
    };
}

std::string servicesLine()
{
    // The number of the count check differs between the models, so the text is looked up in the
    // table instead of being written out. The first part must match the setter's line letter for
    // letter.
    return std::string("Phone servcies settings validation failed: ") + cfg_errs[kSvcCount] + "\n";
}
} // namespace

TEST_F(CfgTest, SetterStoresAndAnnouncesAFailingRecordAndLogsItsText)
{
    // Each record is the seed with one field spoiled, mostly by the value next to its limit:
    // language 4 where 3 is the highest, 0 files where 1 is the lowest, brightness 16 where 15 is
    // the highest. For wavelink, index 3 is the fourth pair, so the line names pair 4.
    const SetterRow rows[] = {
        {"misc", 4, sizeof(MiscSettings), 5,
         broken<MiscSettings>(cfgmgr_seed_misc, [](MiscSettings &m) { m.languageChoice = 4; }, setMiscSettings),
         "Misc settings validation failed: config misc language choice\n"},
        {"sccp", 7216, sizeof(SCCPSettings), 4,
         broken<SCCPSettings>(cfgmgr_seed_sccp, [](SCCPSettings &s) { s.blfLogging = 1; }, setSCCPSettings),
         "SCCP settings validation failed: config sccp log blf enabled\n"},
        {"syslog", 7000, sizeof(SyslogSettings), 7,
         broken<SyslogSettings>(cfgmgr_seed_syslog, [](SyslogSettings &s) { s.numFiles = 0; }, setSyslogSettings),
         "Syslog settings validation failed: config syslog num files\n"},
        {"ui", 8392, sizeof(UISettings), 8,
         broken<UISettings>(cfgmgr_seed_ui, [](UISettings &u) { u.langCode[0] = '\t'; }, setUISettings),
         "UI settings validation failed: config ui lang code\n"},
        {"url", 8676, sizeof(URLSettings), 9,
         broken<URLSettings>(
             cfgmgr_seed_url, [](URLSettings &u) { kyru_field_put(u.pttUrl, sizeof u.pttUrl, "tel:1"); },
             setURLSettings),
         "URLS settings validation failed: config url ppt url\n"},
        {"security", 10740, sizeof(SecuritySettings), 10,
         broken<SecuritySettings>(
             cfgmgr_seed_security, [](SecuritySettings &s) { s.deviceSecurityMode = 4; }, setSecuritySettings),
         "Security settings validation failed: config sec device security mode\n"},
        {"usb", 5820, sizeof(USBSettings), 13,
         broken<USBSettings>(cfgmgr_seed_usb, [](USBSettings &u) { u.dns[7] = 0xE0000000u; }, setUSBSettings),
         "USB settings validation failed: config usb dns ip\n"},
        {"global mode", 5884, sizeof(GlobalModeSettings), 25,
         broken<GlobalModeSettings>(
             cfgmgr_seed_global_mode, [](GlobalModeSettings &g) { g.brightness = 16; }, setGlobalModeSettings),
         "Global Mode settings validation failed: config gmode lcd brightness\n"},
        {"wavelink", 11372, sizeof(WavelinkSettings), 37,
         broken<WavelinkSettings>(
             cfgmgr_seed_wavelink, [](WavelinkSettings &w) { w.provisioning[3].value[0] = '\x80'; },
             setWavelinkSettings),
         "Wavelink settings validation failed: config wavelink pair 4 value\n"},
    };
    // The announcements pile up over the whole test: the first row expects one frame in total, the
    // second two, and so on. Each setter must therefore send exactly one.
    size_t frames = 0;
    for (const SetterRow &row : rows) {
        SCOPED_TRACE(row.group);
        // A fresh capture for each row keeps the count below from seeing lines of the rows before.
        LogCapture log;
        std::vector<uint8_t> record;
        EXPECT_EQ(row.storeBroken(record), 1) << "the setter succeeds all the same";
        EXPECT_EQ(log.count(row.line), 1u);
        // Must hold before the comparison that follows, which reads row.size bytes from the copy.
        ASSERT_EQ(record.size(), row.size);
        EXPECT_EQ(memcmp(raw(row.blockOffset), record.data(), row.size), 0) << "stored";
        auto got = framesAfter(++frames);
        ASSERT_EQ(got.size(), frames);
        // The frame of this row is the last one. The earlier ones belong to the rows before it.
        EXPECT_EQ(got.back().body, eventBody(row.event, 0, 0)) << "announced";
    }
}

TEST_F(CfgTest, ServicesSetterLogsTheCountText)
{
    LogCapture log;
    ServicesSettings s = cfgmgr_seed_services();
    // One above the limit of 32. The validator stops at the count, so the entries are not visited.
    s.numServices = 33;
    EXPECT_EQ(setServicesSettings(&s), 1);
    EXPECT_EQ(log.count(servicesLine()), 1u);
    // The record is stored whole with its bad count, so whoever reads it must not take the count
    // as a safe loop limit.
    EXPECT_EQ(memcmp(raw(12568), &s, sizeof s), 0);
    auto got = framesAfter(1);
    // Stops the test when no frame came, since the next line reads the first one.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, eventBody(39, 0, 0));
}

TEST_F(CfgTest, ValidChangeLogsNoFailure)
{
    LogCapture log;
    UISettings u = cfgmgr_seed_ui();
    // 2 is the highest value a lock accepts, so this is a real change right at the edge of what is
    // valid.
    u.wlanProfileLock[2] = 2;
    EXPECT_EQ(setUISettings(&u), 1);
    EXPECT_FALSE(log.contains("validation failed"));
}

TEST(SyslogFile, InvalidFileIsDeleted)
{
    // The change is applied to a fresh seed, and text is the error expected in the log.
    struct Case {
        const char *what;
        void (*change)(SyslogSettings &);
        const char *text; // null: the file is valid and stays
    } cases[] = {
        {"valid", [](SyslogSettings &) {}, nullptr},
        {"file size", [](SyslogSettings &s) { s.fileSize = 201; }, "config syslog file size"},
        {"a path out of the log folder",
         [](SyslogSettings &s) {
             // The path starts with an allowed name, so a check of the beginning alone would
             // accept it. The slashes after the name are what must give it away.
             kyru_field_put(s.filePath, sizeof s.filePath, "/var/log/messages/../../etc/passwd");
         },
         "config syslog file path"},
    };
    const std::string file = test_path("/etc/syslogflash.cfg");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SyslogSettings s = cfgmgr_seed_syslog();
        c.change(s);
        // The file is the plain memory image of the record. It is written anew for every row,
        // because a row with an invalid file ends with the file deleted.
        write_file(file, std::string(reinterpret_cast<const char *>(&s), sizeof s));
        LogCapture log;
        SyslogSettings read;
        // An invalid file gives -1, just one failed check being enough, and a valid one gives 0.
        EXPECT_EQ(readSyslogConfig(&read), c.text ? -1 : 0);
        // Deleting goes together with the failure: the valid file must still be there after it has
        // been read.
        EXPECT_EQ(file_exists(file), c.text == nullptr);
        if (c.text) {
            EXPECT_TRUE(log.contains(std::string("Syslog settings validation failed: ") + c.text));
        }
    }
}
