// Every file the library refuses or finds damaged says so in the log, by its name: the code-page
// tables, the DHCP client and syslog settings files, and the call logs.
#include "kyru/callctl.h"
#include "kyru/calllog.h"
#include "kyru/cfgfiles.h"
#include "kyru/guivar.h"
#include "tests/support/test_support.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// Puts one damaged file at a time under the test root, runs the loader that reads it and checks
// that the log names the file's handset path. A table pairs the bytes of each file with the call
// that loads them, so the loop handles all the formats alike. The file has to be in place before
// the load, and the log is captured separately for each row.
void putFile(const char *handsetPath, const std::string &bytes)
{
    std::string real = test_path(handsetPath);
    std::filesystem::create_directories(std::filesystem::path(real).parent_path());
    write_file(real, bytes);
}

struct RefusedFile {
    const char *what;
    const char *path; /* the handset path the log line must name */
    std::string bytes;
    std::function<void()> load;
};

TEST(RefusedLibraryFiles, EachGivesALogLineNamingIt)
{
    ASSERT_EQ(initGSCCPVarStruct(), 1);
    NetworkSettings network;
    SyslogSettings syslogSettings;
    // Some loaders capture network and syslogSettings by reference, so both are declared before
    // the table and outlive it. Two rows share the syslog path and the later one overwrites the
    // file: the first has the full record size and can be refused only for its contents, the
    // second is just 3 bytes long.
    const RefusedFile rows[] = {
        {"code-page table cut short", "/usr/share/graphics/8859-2.enc", std::string(100, '\x01'),
         [] { GUI_InitEncodingTbl(2); }},
        {"double-byte code-page table cut short", "/usr/share/graphics/big5.enc", std::string(59031, '\x01'),
         [] { GUI_InitEncodingTbl(6); }},
        {"network configuration cut short", "/etc/dhcpc/wlan0.cfg", std::string(300, '\0'),
         [&network] { readNetworkConfig(&network, "wlan0"); }},
        {"syslog settings that fail validation", "/etc/syslogflash.cfg", std::string(sizeof(SyslogSettings), '\xff'),
         [&syslogSettings] { readSyslogConfig(&syslogSettings); }},
        {"syslog settings cut short", "/etc/syslogflash.cfg", "abc",
         [&syslogSettings] { readSyslogConfig(&syslogSettings); }},
        {"call log with lines missing", "/etc/missedcalls.log", "vers:    6,   1,  -1,   0\n   0,   1,\n",
         [] { SIG3GUI_InitCallList(KYRU_CID_MISSED, "/etc/missedcalls.log"); }},
        {"call log of another format", "/etc/placedcalls.log", std::string(300, 'z'),
         [] { SIG3GUI_InitCallList(KYRU_CID_PLACED, "/etc/placedcalls.log"); }},
    };
    for (const RefusedFile &r : rows) {
        SCOPED_TRACE(r.what);
        putFile(r.path, r.bytes);
        LogCapture log;
        r.load();
        EXPECT_TRUE(log.contains(r.path)) << "no log line names " << r.path;
    }
    // Selects table 0 again, since the rows above asked for 2 and 6.
    GUI_InitEncodingTbl(0);
}

} // namespace
