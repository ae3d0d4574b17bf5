// Configuration files on flash (the DHCP client's per-interface records and the syslog settings),
// the whole-configuration requests to the configuration manager, and the identity of the running
// load, boot loader and product. Files are replaced whole (new file, sync, rename) so that a power
// cut leaves the old record or the new one, never a torn one.
#include "kyru/cfgfiles.h"
#include "lib/config/cfg_private.h"
#include "lib/config/cfg_validate.h"
#include "lib/ipc/evmgr_send.h"
#include "platform/field.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <arpa/inet.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
/* The WLAN management library is loaded by the host process; without it the address is unknown. */
__attribute__((weak, visibility("default"))) int wlanAPI_get_macAddr(uint8_t mac[6]);
}

namespace {

const char kDhcpDir[] = "/etc/dhcpc";
const char kSyslogFile[] = "/etc/syslogflash.cfg";
const char kLoadsHist[] = "/etc/loads.hist";
// openLoadHistory tries this copy only when the first path cannot be opened.
const char kLoadsHistFallback[] = "/sysroot/etc/loads.hist";
const char kBootFlash[] = "/dev/mtdblock/0";
const off_t kBootNameOffset = 992;
// The name field covers bytes 992 to 1023 of the device. Its last byte is overwritten with a
// terminator after reading, so at most 31 characters are used.
const size_t kBootNameBytes = 32;
const char kDefaultBootName[] = "BL-R5K0-00060501.SBN";
const int kFileMode = 0644;
const size_t kLoadLineMax = 127;
const int kNetworkEventClass = 0x100;
const char kArping[] = "/sbin/arping";

// getProductID hands out a pointer into this process-wide buffer, so each call replaces the text
// that earlier callers still point to.
struct CfgFilesState {
    char gTheProductID[10];
};
CfgFilesState g_files;

// An interface name becomes part of a path: it must name a file inside the DHCP client folder.
bool interfaceNameIsSafe(const char *name)
{
    // "." and ".." are refused along with any slash, since the name is joined to the folder
    // without further checks.
    if (!name || !*name || strchr(name, '/') || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    // The scan stops at 64 bytes, so an unterminated name is not read beyond that; 63 characters
    // is the longest accepted.
    return strnlen(name, 64) < 64;
}

// For example, "usb0" gives /etc/dhcpc/usb0.cfg. The name goes in unchecked, so callers must pass
// it through interfaceNameIsSafe first.
std::string dhcpFilePath(const char *interfaceName) { return std::string(kDhcpDir) + "/" + interfaceName + ".cfg"; }

// Reads exactly `size` bytes of a record file into dest (zero-filled first and on any failure).
int readRecordFile(const std::string &handsetPath, void *dest, size_t size, const char *readErrorFormat)
{
    memset(dest, 0, size);
    // The path is mapped by kyru_path for opening only, while the log lines keep the handset path.
    // O_CLOEXEC stops the descriptor from being inherited by the child that runProbe starts.
    KyruFd fd(open(kyru_path(handsetPath.c_str()).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) {
        kyru_syslog(LOG_DEBUG, "%s doesn't exist", handsetPath.c_str());
        return -1;
    }
    size_t got = 0;
    // One read may return less than asked, so the loop goes on until the record is full or the
    // file ends. Bytes beyond `size` are not looked at.
    while (got < size) {
        ssize_t r = kyru_read_retry(fd.fd, static_cast<uint8_t *>(dest) + got, size - got);
        if (r < 0) {
            // The caller's format must hold exactly one %s, for the path. Its %m prints errno, so
            // nothing that changes errno may come between the read and this line.
            kyru_syslog(LOG_ERR, readErrorFormat, handsetPath.c_str());
            memset(dest, 0, size);
            return -1;
        }
        if (r == 0)
            break;
        got += size_t(r);
    }
    // The file is the bare structure with no header, so its length is the only check made here. If
    // the structure grows, files written with the smaller one are refused at this point.
    if (got < size) {
        kyru_syslog(LOG_ERR, "%s has incomplete data", handsetPath.c_str());
        memset(dest, 0, size);
        return -1;
    }
    return 0;
}

int writeRecordFile(const std::string &handsetPath, const void *record, size_t size, const char *writeErrorFormat)
{
    if (kyru_write_file_atomic(kyru_path(handsetPath.c_str()).c_str(), record, size, kFileMode) < 0) {
        kyru_syslog(LOG_ERR, writeErrorFormat, handsetPath.c_str());
        return -1;
    }
    return 0;
}

int requestXml(int type, const char *path)
{
    // The path travels as the second text and the first stays empty. A null path is sent as an
    // empty text.
    return cfgmgr_request_texts(type, "", path ? path : "");
}

FILE *openLoadHistory()
{
    FILE *f = fopen(kyru_path(kLoadsHist).c_str(), "re");
    return f ? f : fopen(kyru_path(kLoadsHistFallback).c_str(), "re");
}

// Appends text to dest within its size; returns the new length.
size_t appendBounded(char *dest, size_t size, size_t used, const char *text, size_t n)
{
    // Stops when only the terminator's byte is left. Writing the test as used + 1 also covers size
    // 0, where the subtraction below would wrap around.
    if (used + 1 >= size)
        return used;
    // One byte is kept back for the terminator: with size 10 and used 4 the room is 5, and the
    // terminator lands at index 9 at the latest.
    size_t room = size - 1 - used;
    if (n > room)
        n = room;
    // The length comes from n, so text may be a slice from the middle of a line with no terminator
    // of its own.
    memcpy(dest + used, text, n);
    dest[used + n] = '\0';
    return used + n;
}

// One line of the load history: leading blanks skipped, cut at the first CR or LF.
const char *trimLoadLine(char *line)
{
    char *p = line;
    while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f')
        p++;
    // Without a CR or LF, strcspn gives the full length and the terminator is simply rewritten. A
    // line of blanks becomes empty, which getCurrentLoadInfo takes as the end of the list.
    p[strcspn(p, "\r\n")] = '\0';
    return p;
}

// Reads one line of at most kLoadLineMax characters; a longer line is read as several.
bool readLoadLine(FILE *f, char *line, size_t size) { return fgets(line, int(size), f) != nullptr; }

// Caller text becomes arguments of the probe: it must not be read as one of its options.
bool probeArgumentsAreSafe(const char *interfaceName, const char *address)
{
    in_addr parsed;
    // A leading '-' is refused because the probe would take it for an option. The address needs no
    // such test, as inet_pton accepts only dotted decimal; it must not be null, which the caller
    // checks beforehand.
    return interfaceName && *interfaceName && interfaceName[0] != '-' && strnlen(interfaceName, 32) < 32 &&
           inet_pton(AF_INET, address, &parsed) == 1;
}

// Runs the probe without a shell and waits for it: its exit status, or -1 when it did not run.
int runProbe(const char *const argv[])
{
    std::string program = kyru_path(kArping);
    pid_t pid;
    // No file actions or attributes are given, so the child inherits every descriptor not marked
    // close-on-exec. The cast is needed only because the POSIX signature lacks the inner const.
    int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char *const *>(argv), ::environ);
    if (rc != 0) {
        // posix_spawn returns its error number instead of setting errno; it is copied there for
        // the %m in the caller's log line.
        errno = rc;
        return -1;
    }
    int status;
    // A signal may interrupt the wait. Giving up then would leave the child unreaped and its
    // result unknown.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // posix_spawn can report success although the program could not be executed; the child then
    // exits with 127, which is treated here as a missing program.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        errno = ENOENT;
        return -1;
    }
    // A child ended by a signal has no exit status and counts as not run.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

extern "C" {

KYRU_API int readNetworkConfig(NetworkSettings *dest, const char *interfaceName)
{
    if (!dest)
        return -1;
    if (!interfaceNameIsSafe(interfaceName)) {
        // A refused name leaves the same zeroed record as a failed read, so the caller never sees
        // stale settings.
        memset(dest, 0, sizeof *dest);
        kyru_syslog(LOG_ERR, "readNetworkConfig: refused interface name");
        return -1;
    }
    // Success is 0 here, unlike the settings getters that return 1; getUSBSettings relies on this
    // when it tests for a nonzero result.
    return readRecordFile(dhcpFilePath(interfaceName), dest, sizeof *dest, "readNetworkConfig(%s):%m");
}

KYRU_API int writeNetworkConfig(const NetworkSettings *settings, const char *interfaceName)
{
    if (!settings || !interfaceNameIsSafe(interfaceName)) {
        kyru_syslog(LOG_ERR, "writeNetworkConfig: refused interface name");
        return -1;
    }
    return writeRecordFile(dhcpFilePath(interfaceName), settings, sizeof *settings, "writeNetworkSettings(%s):%m");
}

KYRU_API int readSyslogConfig(SyslogSettings *dest)
{
    if (!dest)
        return -1;
    if (readRecordFile(kSyslogFile, dest, sizeof *dest, "readSyslogConfig(%s):%m") < 0)
        return -1;
    // A file of the right length can still hold values out of range, so the contents are checked
    // before the caller is told they are usable.
    int failed = cfg_check_syslog(dest);
    if (failed != CFGERR_SUCCESS) {
        kyru_syslog(LOG_ERR, "Syslog settings validation failed: %s\n", cfg_error_text(failed));
        kyru_syslog(LOG_ERR, "%s holds settings that fail validation: deleted\n", kSyslogFile);
        // With the file gone, the next call stops at the open and returns -1 without repeating the
        // validation errors.
        unlink(kyru_path(kSyslogFile).c_str());
        return -1;
    }
    return 0;
}

KYRU_API int writeSyslogConfigToFlash(const SyslogSettings *settings)
{
    if (!settings)
        return -1;
    return writeRecordFile(kSyslogFile, settings, sizeof *settings, "writeSyslogConfigToFlash(%s):%m");
}

KYRU_API int exportPhoneConfig(const char *first, const char *second)
{
    kyru_syslog(LOG_DEBUG, "libcfg send message type: export\n");
    // The arguments change places: the caller's second text goes first in the request body.
    // importPhoneConfig uses the same order, so the two must be changed together.
    return cfgmgr_request_texts(CFGMGR_MSG_EXPORT, second, first);
}

KYRU_API int importPhoneConfig(const char *first, const char *second)
{
    kyru_syslog(LOG_DEBUG, "libcfg send message type: import\n");
    return cfgmgr_request_texts(CFGMGR_MSG_IMPORT, second, first);
}

KYRU_API int exportXMLPhoneConfig(const char *path)
{
    kyru_syslog(LOG_DEBUG, "libcfg send message type: xml export\n");
    return requestXml(CFGMGR_MSG_EXPORT_XML, path);
}

KYRU_API int importXMLPhoneConfig(const char *path)
{
    kyru_syslog(LOG_DEBUG, "libcfg send message type: xml import\n");
    return requestXml(CFGMGR_MSG_IMPORT_XML, path);
}

KYRU_API int getCurrentLoadInfo(char *dest, int size, int allLines)
{
    if (!dest || size < 1)
        return -1;
    // If no line holds a bracketed name, the caller gets this empty string and a length of 0.
    dest[0] = '\0';
    size_t cap = size_t(size);
    FILE *f = openLoadHistory();
    // The fallback text is also cut to fit: with size 4 the caller gets "unk" and the result 3.
    if (!f)
        return int(appendBounded(dest, cap, 0, "unknown", strlen("unknown")));
    size_t used = 0;
    bool found = false;
    char line[kLoadLineMax + 1];
    // The first text in brackets is the running load; with allLines, the lines after it follow,
    // each after a newline. "x [A] y", "B", "C" gives "A\nB\nC". An empty line ends the reading,
    // even before a bracket is found.
    while (readLoadLine(f, line, sizeof line)) {
        const char *text = trimLoadLine(line);
        if (!*text)
            break;
        if (!found) {
            const char *open = strchr(text, '[');
            const char *close = open ? strchr(open + 1, ']') : nullptr;
            // Lines before the first complete pair of brackets are skipped and do not appear in
            // the result.
            if (!close)
                continue;
            found = true;
            // The brackets themselves are left out: in "[AB]" they stand at 0 and 3, so 3 - 0 - 1
            // = 2 characters are copied.
            used = appendBounded(dest, cap, used, open + 1, size_t(close - open - 1));
            if (!allLines)
                break;
            continue;
        }
        used = appendBounded(dest, cap, used, "\n", 1);
        used = appendBounded(dest, cap, used, text, strlen(text));
    }
    fclose(f);
    return int(used);
}

KYRU_API int getBootLoaderInfo(char *dest, int size)
{
    if (!dest || size < 1)
        return -1;
    char name[kBootNameBytes] = {};
    bool read = false;
    KyruFd fd(open(kyru_path(kBootFlash).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.ok()) {
        ssize_t got;
        do
            got = pread(fd.fd, name, sizeof name, kBootNameOffset);
        while (got < 0 && errno == EINTR);
        // Only a complete field counts; a short read could leave a cut name that still begins with
        // "BL".
        read = got == ssize_t(sizeof name);
    }
    // The field on flash need not be terminated, and the comparison and copy below need a C
    // string.
    name[sizeof name - 1] = '\0';
    if (read && strncmp(name, "BL", 2) == 0) {
        kyru_copy(dest, size_t(size), name);
        return 0;
    }
    // The caller gets a printable name even on failure; only the -1 tells the default from a name
    // read from flash.
    kyru_copy(dest, size_t(size), kDefaultBootName);
    return -1;
}

KYRU_API int getProductID(char **id)
{
    memset(g_files.gTheProductID, 0, sizeof g_files.gTheProductID);
    MfgInfo info;
    int result = 0;
    if (getMfgInfo(&info)) {
        kyru_field_get(g_files.gTheProductID, sizeof g_files.gTheProductID, info.productId, sizeof info.productId);
    } else {
        kyru_syslog(LOG_ERR, "getProductID(): failed");
        kyru_copy(g_files.gTheProductID, sizeof g_files.gTheProductID, KYRU_MODEL_NAME);
        result = -1;
    }
    // The caller may pass null to get just the result. The pointer refers to static storage and
    // must not be freed.
    if (id)
        *id = g_files.gTheProductID;
    return result;
}

KYRU_API int getWLANMacAddress(char *dest)
{
    if (!dest)
        return 0;
    // An unresolved weak function has a null address, so this test must come before the call.
    if (!wlanAPI_get_macAddr) {
        static std::atomic<bool> logged{false};
        // exchange lets a single thread see false, so the line is logged once per process however
        // many callers arrive together.
        if (!logged.exchange(true))
            kyru_syslog(LOG_ERR, "getWLANMacAddress: no WLAN library in this process\n");
        return 0;
    }
    uint8_t mac[6];
    // The result is 0 on every path, so it does not tell whether an address was read. dest is
    // written only on success, and a caller that needs to know must preset it.
    if (wlanAPI_get_macAddr(mac) != 0)
        return 0;
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < 6; i++) {
        // High half first: 0x3A becomes '3' and 'A'. Six bytes give 12 digits without separators,
        // so dest needs 13 bytes with the terminator.
        dest[2 * i] = kHex[mac[i] >> 4];
        dest[2 * i + 1] = kHex[mac[i] & 0x0F];
    }
    dest[12] = '\0';
    return 0;
}

KYRU_API int updateServiceID(int index, const char *serviceId)
{
    static ServicesSettings services; // 41 KB: kept off the caller's stack, under the lock below
    static std::mutex servicesLock;
    std::lock_guard<std::mutex> guard(servicesLock);
    // The record is static and would otherwise keep the previous call's contents. If the read
    // below leaves it untouched, the count is 0 and every index is refused.
    memset(&services, 0, sizeof services);
    getServicesSettings(&services);
    // The count comes from shared memory and is brought into 0 to KYRU_MAX_SERVICES, so that an
    // accepted index always lies inside the array.
    int inUse = services.numServices < 0 ? 0 : services.numServices > KYRU_MAX_SERVICES ? KYRU_MAX_SERVICES
                                                                                        : services.numServices;
    if (index < 0 || index >= inUse) {
        kyru_syslog(LOG_INFO, "Index [%d] is out of range, ignoring service cfg update", index);
        return -1;
    }
    ServiceEntry &entry = services.service[index];
    kyru_field_put(entry.serviceId, sizeof entry.serviceId, serviceId ? serviceId : "");
    // Must come before the store, because it makes the next services comparison report a change.
    cfg_force_services_update();
    setServicesSettings(&services);
    // The precision limits the print to the field's size, so the identifier is not read past its
    // end if it fills the field.
    kyru_syslog(LOG_INFO, "Updated service config for index=%d, id=%.*s", index, int(sizeof entry.serviceId),
                entry.serviceId);
    return 0;
}

KYRU_API int my_snprintf(char *dest, size_t size, const char *format, ...)
{
    if (!dest || size == 0)
        return 0;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(dest, size, format, ap);
    va_end(ap);
    if (n < 0) {
        dest[0] = '\0';
        return 0;
    }
    // Returns the characters stored, not the length vsnprintf wanted: "abcdefg" with size 5 leaves
    // "abcd" and returns 4. Callers can add the result to an offset without leaving the buffer.
    return size_t(n) >= size ? int(size - 1) : n;
}

KYRU_API int isThisAddressDuplicate(const char *interfaceName, const char *address)
{
    // No address, or the unassigned one, has nothing to probe for and is answered without starting
    // a process.
    if (!address || !*address || strcmp(address, "0.0.0.0") == 0) {
        kyru_syslog(LOG_DEBUG, "duplicate ip ? no");
        return 0;
    }
    if (!probeArgumentsAreSafe(interfaceName, address)) {
        kyru_syslog(LOG_ERR, "isThisAddressDuplicate(): refused interface or address");
        return 0;
    }
    // Each element reaches the program as it stands, with no shell to split or expand it. The list
    // must end with the null pointer.
    const char *const argv[] = {kArping, "-D", "-q", "-c", "4", "-w", "2", "-I", interfaceName, address, nullptr};
    kyru_syslog(LOG_DEBUG, "duplicate ip check.(cmd=%s -D -q -c 4 -w 2 -I %s %s)", kArping, interfaceName, address);
    int status = runProbe(argv);
    // A probe that could not run is answered as no duplicate, so a missing tool does not block the
    // use of an address.
    if (status < 0) {
        kyru_syslog(LOG_ERR, "isThisAddressDuplicate(): %m");
        return 0;
    }
    // Only exit status 1 is taken as a duplicate; any other status is answered with no.
    bool duplicate = status == 1;
    kyru_syslog(LOG_DEBUG, "duplicate ip ? %s", duplicate ? "yes" : "no");
    return duplicate ? 1 : 0;
}

KYRU_API int checkNetworkStatus(void)
{
    const int32_t words[2] = {4, 1};
    // The second argument matches the number of words in the array, here and in sendResetNetwork;
    // change both together.
    return sendEventToEvMgr(kNetworkEventClass, 2, words, 0);
}

KYRU_API int sendResetNetwork(void)
{
    kyru_syslog(LOG_ERR, "requesting network reset.");
    const int32_t words[1] = {CFGEV_NETWORK_RESET};
    return sendEventToEvMgr(0x40, 1, words, 0);
}

} // extern "C"
