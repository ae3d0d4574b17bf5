// `handset netd|tftp|arping ...`: scripts the network peers of a running handset through the files
// they read under its sandbox root, and shows what they were asked.
#include "sim/handset/handset_tool.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Turns each command into either a small control file, replaced whole, or a log copied to standard
// output. handset_netPeers first checks that the root holds a sim folder, then picks a handler by
// command name. A handler matches the word together with the argument count, and whatever matches
// neither ends in handset_badArgument. File trouble while writing gives status 1.
bool writeAtomically(const std::string &path, const std::string &text)
{
    std::string temporary = path + ".new";
    FILE *f = fopen(temporary.c_str(), "we");
    if (!f) {
        perror(temporary.c_str());
        return false;
    }
    bool ok = fputs(text.c_str(), f) >= 0;
    // fclose stands first in the expression so that the file is closed even after a failed fputs;
    // it also reports write errors that buffering held back.
    ok = fclose(f) == 0 && ok;
    // The temporary file lies in the same folder, so rename swaps it in at one stroke: a reader
    // opening path gets the old text or the new, not half of it.
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        perror(path.c_str());
        return false;
    }
    return true;
}

int showFile(const std::string &path, const char *prefix)
{
    FILE *f = fopen(path.c_str(), "re");
    if (!f)
        return 0; // nothing asked yet
    char line[1024];
    while (fgets(line, sizeof line, f))
        if (!prefix || strncmp(line, prefix, strlen(prefix)) == 0)
            fputs(line, stdout);
    fclose(f);
    return 0;
}

bool haveRoot(const std::string &root)
{
    struct stat st;
    // This tests for the folder, not for a live process, so it also passes for a handset that has
    // stopped and left its files behind.
    if (stat((root + "/sim").c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    fprintf(stderr, "handset: no handset has run here yet (handset start)\n");
    return false;
}

int netd(int argc, char **argv, const std::string &root)
{
    std::string what = argc > 0 ? argv[0] : "";
    if (argc == 1 && what == "log")
        return showFile(root + "/sim/log/netd.log", nullptr);
    if (argc == 1 && (what == "pause" || what == "read"))
        return writeAtomically(root + "/sim/netd.ctl", what + "\n") ? 0 : 1;
    return handset_badArgument("netd", "WHAT", argc > 0 ? argv[0] : nullptr,
                               "read (take the DHCP commands), pause (leave them queued), log");
}

int tftp(int argc, char **argv, const std::string &root)
{
    std::string what = argc > 0 ? argv[0] : "";
    long n = 0;
    bool oneNumber = argc == 2 && handset_number(argv[1], 0, 600000, &n);
    if (argc == 1 && what == "log")
        return showFile(root + "/sim/log/tftpc.log", nullptr);
    // "late 250" writes the line "late 250" and "serve" writes just its word; "late" without a
    // number or "serve 5" falls through to the error.
    if ((argc == 1 && (what == "serve" || what == "never")) ||
        (oneNumber && (what == "status" || what == "late" || what == "short")))
        return writeAtomically(root + "/sim/tftpc.ctl", argc == 1 ? what + "\n" : what + " " + std::to_string(n) + "\n")
                   ? 0
                   : 1;
    return handset_badArgument("tftp", "WHAT", argc > 0 ? argv[0] : nullptr,
                               "serve, never, status N, late MS, short BYTES (0-600000), log");
}

int arping(int argc, char **argv, const std::string &root)
{
    std::string what = argc > 0 ? argv[0] : "";
    if (argc == 1 && what == "log")
        return showFile(root + "/sim/log/tools.log", "arping ");
    if (argc == 1 && (what == "free" || what == "duplicate")) {
        // The result is ignored because the folder may exist already; if it cannot be made, the
        // write that follows fails and says so.
        mkdir((root + "/sim/tools").c_str(), 0755);
        return writeAtomically(root + "/sim/tools/arping.status", what == "duplicate" ? "1\n" : "0\n") ? 0 : 1;
    }
    return handset_badArgument("arping", "WHAT", argc > 0 ? argv[0] : nullptr,
                               "free (no other host has the address), duplicate (one has), log");
}

} // namespace

int handset_netPeers(const std::string &command, int argc, char **argv, const std::string &root)
{
    if (!haveRoot(root))
        return 1;
    if (command == "netd")
        return netd(argc, argv, root);
    if (command == "tftp")
        return tftp(argc, argv, root);
    return arping(argc, argv, root);
}
