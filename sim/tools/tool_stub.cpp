/*
 * kyru-tool-stub: stands in for the platform's command-line tools that handset processes start
 * (/sbin/arping, /bin/qlosmkmfg, /sbin/getcert, /sbin/zorvclnt). The sandbox lays out a copy
 * under each tool's path in its root, so the real tools never run. A run appends one line to
 * <root>/sim/log/tools.log: the tool's name and then each argument, separated by blanks, with
 * blanks, backslashes and other bytes outside 0x21-0x7E written as \xHH, so the line shows the
 * argument vector exactly (an empty argument is \x00). It exits with the number in <root>/sim/tools/<name>.status (0 when the
 * file is missing), which a test or the simulator sets (arping: 1 means the address is in use).
 */
#include "platform/io.h"
#include "platform/path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string toolName(const char *argv0)
{
    const char *slash = strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

std::string escaped(const char *arg)
{
    std::string out;
    char hex[5];
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(arg); *p; p++) {
        if (*p > 0x20 && *p < 0x7F && *p != '\\') {
            out += char(*p);
        } else {
            snprintf(hex, sizeof hex, "\\x%02X", *p);
            out += hex;
        }
    }
    return out;
}

void recordRun(const std::string &name, int argc, char **argv)
{
    std::string line = escaped(name.c_str());
    for (int i = 1; i < argc; i++)
        line += " " + (argv[i][0] ? escaped(argv[i]) : std::string("\\x00"));
    line += "\n";
    std::string dir = kyru_path("/sim/log");
    mkdir(dir.c_str(), 0755);
    KyruFd fd(open((dir + "/tools.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd.ok())
        kyru_write_all(fd.fd, line.data(), line.size()); // one write: lines of concurrent runs stay whole
}

int scriptedStatus(const std::string &name)
{
    FILE *f = fopen(kyru_path(("/sim/tools/" + name + ".status").c_str()).c_str(), "re");
    if (!f)
        return 0;
    int status = 0;
    if (fscanf(f, "%d", &status) != 1 || status < 0 || status > 255)
        status = 0;
    fclose(f);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 1 || !getenv("KYRU_ROOT")) {
        fprintf(stderr, "kyru-tool-stub: runs only inside the handset sandbox (KYRU_ROOT)\n");
        return 126;
    }
    std::string name = toolName(argv[0]);
    recordRun(name, argc, argv);
    return scriptedStatus(name);
}
