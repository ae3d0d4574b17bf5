// Lays out a fresh sandbox root: the handset's folders and the files that stand for its devices.
#include "sim/init/root_layout.h"
#include "kyru/model.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Builds the sandbox tree with plain system calls, in steps that can be repeated on a root that
// already exists. kyru_layout_root makes the folders first, since the files, the FIFO and the link
// go inside them, and the init calls it again at each restart. The tools are laid out separately
// and need /bin and /sbin from that step. The RAM folder functions act on the caller's mount
// namespace, whose identity is passed to started processes through an environment variable.
const char *const kFolders[] = {
    "/etc", "/etc/dhcpc", "/var", "/var/tmp", "/var/log", "/tmp", "/dev", "/dev/input", "/dev/misc", "/proc",
    "/voice", "/audio", "/usr", "/usr/tmp", "/usr/share", "/usr/share/graphics", "/sim", "/sim/dev", "/sim/log",
    "/sim/fail", "/bin", "/sbin",
};

// Created empty when missing but not truncated, so what /proc/qlos_cookie holds survives another
// layout.
const char *const kDeviceFiles[] = {
    KYRU_POWER_CHIP_DEVICE, "/proc/qlos_tod", "/proc/qlos_mtd", "/proc/qlos_cookie", "/dev/misc/dsp",
};

const char kRamFolder[] = "/var/tmp";
const char kRamFolderOptions[] = "mode=0755";
const char kSandboxMountsVariable[] = "KYRU_SANDBOX_MOUNTS";

const char *const kTools[] = {"/sbin/arping", "/bin/qlosmkmfg", "/sbin/getcert", "/sbin/zorvclnt"};

// With size 0 and cleared false an existing file keeps its content. With cleared true it is cut to
// nothing first, so growing it to size yields only zero bytes; ftruncate alone would keep the old
// ones.
int makeFile(const std::string &path, off_t size, bool cleared = false)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (cleared ? O_TRUNC : 0), 0666);
    if (fd < 0 || (size && ftruncate(fd, size) < 0)) {
        fprintf(stderr, "sandbox: cannot create %s: %s\n", path.c_str(), strerror(errno));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    close(fd);
    return 0;
}

// A copy rather than a link: writing to the tool's path must never reach the stub program itself.
int copyExecutable(const std::string &from, const std::string &to)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return -1;
    // The copy grows under a temporary name and is renamed when complete. A half-written tool
    // under the final name would be kept by kyru_layout_tools on the next run.
    std::string tmp = to + ".new";
    int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    int rc = out < 0 ? -1 : 0;
    char buf[65536];
    while (rc == 0) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            rc = n < 0 ? -1 : 0;
            break;
        }
        // A write may take less than asked: if 40000 of 65536 bytes go out, the next round sends
        // the remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < n && rc == 0;) {
            ssize_t w = write(out, buf + done, size_t(n - done));
            if (w < 0 && errno != EINTR)
                rc = -1;
            else if (w > 0)
                done += w;
        }
    }
    close(in);
    if (out >= 0 && close(out) < 0)
        rc = -1;
    if (rc == 0 && rename(tmp.c_str(), to.c_str()) < 0)
        rc = -1;
    if (rc < 0)
        unlink(tmp.c_str());
    return rc;
}

// Also true for a plain folder inside a larger tmpfs, so this alone does not show that the folder
// is a mount point.
bool onTmpfs(const std::string &path)
{
    struct statfs fs;
    return statfs(path.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

/* A mount point of its own: another file system than the folder it stands in. */
bool mountedOn(const std::string &path)
{
    struct stat self, parent;
    return stat(path.c_str(), &self) == 0 && stat((path + "/..").c_str(), &parent) == 0 && self.st_dev != parent.st_dev;
}

// Device and inode together identify the namespace, in the form "4:4026531840"; empty when it
// cannot be read.
std::string mountNamespaceId()
{
    struct stat st;
    if (stat("/proc/self/ns/mnt", &st) < 0)
        return "";
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

} // namespace

int kyru_mount_ram_folder(const std::string &root)
{
    std::string folder = root + kRamFolder;
    // mkdir makes one level at a time, so /var comes before /var/tmp; root itself must exist.
    for (const std::string &f : {root + "/var", folder})
        if (mkdir(f.c_str(), 0777) < 0 && errno != EEXIST) {
            fprintf(stderr, "sandbox: cannot create %s: %s\n", f.c_str(), strerror(errno));
            return -1;
        }
    if (onTmpfs(folder))
        return 0;
    if (mount("kyru-ram", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, kRamFolderOptions) < 0) {
        fprintf(stderr, "sandbox: cannot put %s in RAM: %s\n", folder.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}

void kyru_unmount_ram_folder(const std::string &root)
{
    std::string folder = root + kRamFolder;
    // Both tests are needed: a folder merely lying on a tmpfs has no mount to remove, and a mount
    // of another type is left alone. MNT_DETACH succeeds even while files in it are open.
    if (mountedOn(folder) && onTmpfs(folder))
        umount2(folder.c_str(), MNT_DETACH);
}

// Call it after entering the final namespace and before starting children, which inherit the
// variable.
void kyru_mark_sandbox_mounts()
{
    std::string id = mountNamespaceId();
    if (!id.empty())
        setenv(kSandboxMountsVariable, id.c_str(), 1);
}

// False without a mark, when the namespace cannot be read, or when an inherited mark names another
// namespace.
bool kyru_in_sandbox_mounts()
{
    const char *mark = getenv(kSandboxMountsVariable);
    std::string id = mountNamespaceId();
    return mark && !id.empty() && id == mark;
}

int kyru_layout_tools(const std::string &root, const std::string &stub)
{
    for (const char *tool : kTools) {
        std::string path = root + tool;
        if (access(path.c_str(), F_OK) == 0)
            continue;
        if (copyExecutable(stub, path) < 0) {
            fprintf(stderr, "sandbox: cannot lay out %s from %s: %s\n", path.c_str(), stub.c_str(), strerror(errno));
            return -1;
        }
    }
    return 0;
}

int kyru_layout_root(const std::string &root)
{
    for (const char *f : kFolders)
        if (mkdir((root + f).c_str(), 0777) < 0 && errno != EEXIST) {
            fprintf(stderr, "sandbox: cannot create %s%s: %s\n", root.c_str(), f, strerror(errno));
            return -1;
        }
    for (const char *d : kDeviceFiles)
        if (makeFile(root + d, 0) < 0)
            return -1;
    // The frame buffer starts black, never with the picture of the last run.
    if (makeFile(root + KYRU_FB_DEVICE, KYRU_FB_BYTES, true) < 0)
        return -1;
    // The keypad is a FIFO: the handset tool and tests write the driver's records into it.
    std::string keypad = root + KYRU_KEYPAD_DEVICE;
    // An existing FIFO is kept, so processes holding it open stay connected.
    if (mkfifo(keypad.c_str(), 0666) < 0 && errno != EEXIST) {
        fprintf(stderr, "sandbox: cannot create %s: %s\n", keypad.c_str(), strerror(errno));
        return -1;
    }
    // The root file system of the main image.
    std::string rootLink = root + "/dev/root";
    // symlink fails on an existing name, so the link of an earlier layout goes first.
    unlink(rootLink.c_str());
    // The target is relative to the link's folder, so it leads to dev/mtdblock/6 under root, not
    // to the PC's /dev.
    if (symlink("mtdblock/6", rootLink.c_str()) < 0) {
        fprintf(stderr, "sandbox: cannot link %s: %s\n", rootLink.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}
