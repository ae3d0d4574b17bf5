// `handset secd ...`: scripts the security-daemon stand-in of the running handset (kyru-secd) by
// writing one command line into its FIFO <root>/sim/secd.
#include "sim/handset/handset_tool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Checks a command against a table of verbs and passes it on as one line. handset_secd answers
// help itself, then checkSecd finds the verb, counts its arguments, tests each word and checks the
// ranges of the numbers. The first failure prints its message and ends the command, so nothing
// reaches the FIFO unless the checks pass.
struct SecdVerb {
    const char *name;
    int least;
    int most;
    const char *arguments;
};

// least and most count the arguments after the verb, so "late" takes 1 or 2. The arguments text is
// shown in error messages, and an empty one means the verb takes none.
const SecdVerb kSecdVerbs[] = {
    {"answer", 0, 1, "[TYPE]"},        {"late", 1, 2, "MS [TYPE]"},  {"silent", 0, 1, "[TYPE]"},
    {"refuse", 1, 2, "STATUS [TYPE]"}, {"ctl", 1, 3, "none | items N [PRESENT] | add ROLE NAME"},
    {"lookup", 1, 1, "RESULT"},        {"down", 0, 0, ""},            {"up", 0, 0, ""},
    {"reset", 0, 0, ""},
};

int secdUsage(FILE *to, int status)
{
    fprintf(to, "usage: handset secd COMMAND ...   scripts the security daemon's stand-in\n"
                "  answer [TYPE]          reply at once (the start)\n"
                "  late MS [TYPE]         reply after MS milliseconds (0-600000)\n"
                "  silent [TYPE]          never reply\n"
                "  refuse STATUS [TYPE]   reply with that status (1-255)\n"
                "  ctl none | ctl items N [PRESENT] | ctl add ROLE NAME   the trust list\n"
                "  lookup RESULT          what a server lookup answers (9, 10, 11, ...)\n"
                "  down | up              the daemon goes away / comes back\n"
                "  reset                  everything back to the start\n"
                "TYPE: 1-17 or a name: ctl-update, ctl-delete, lookup, ctl-info, cert-info, ctl-item,\n"
                "      zorv-start, zorv-cancel, zorv-status, ... (every type when left out)\n");
    return status;
}

// Spaces and control characters are refused because the arguments are joined by spaces into a
// single line: a space or line break inside one would change how the line splits. Bytes above 126
// fail too, whether char is signed or not.
bool word(const char *text)
{
    if (!text || !*text || strlen(text) > 64)
        return false;
    for (const char *p = text; *p; p++)
        if (*p <= ' ' || *p > '~')
            return false;
    return true;
}

int checkSecd(int argc, char **argv)
{
    const SecdVerb *verb = nullptr;
    for (const SecdVerb &v : kSecdVerbs)
        if (argc > 0 && strcmp(argv[0], v.name) == 0)
            verb = &v;
    if (!verb)
        return handset_badArgument("secd", "COMMAND", argc > 0 ? argv[0] : nullptr,
                                   "answer, late, silent, refuse, ctl, lookup, down, up, reset, help");
    std::string command = std::string("secd ") + verb->name;
    int given = argc - 1;
    if (given < verb->least)
        return handset_badArgument(command, verb->arguments, nullptr, verb->arguments);
    // The index names the first surplus argument: "down now" has most 0, so argv[1], "now", is
    // reported.
    if (given > verb->most)
        return handset_badArgument(command, "argument", argv[verb->most + 1],
                                   *verb->arguments ? verb->arguments : "nothing more");
    for (int i = 1; i < argc; i++)
        if (!word(argv[i]))
            return handset_badArgument(command, "argument", argv[i], "a word of 1-64 printable characters");
    long n = 0;
    // argv[1] exists in these three range checks, since late, refuse and lookup each have a least
    // of 1. The parsed n is dropped, as the line carries the text as typed.
    if (strcmp(verb->name, "late") == 0 && !handset_number(argv[1], 0, 600000, &n))
        return handset_badArgument(command, "MS", argv[1], "0-600000");
    if (strcmp(verb->name, "refuse") == 0 && !handset_number(argv[1], 1, 255, &n))
        return handset_badArgument(command, "STATUS", argv[1], "1-255");
    if (strcmp(verb->name, "lookup") == 0 && !handset_number(argv[1], 0, 255, &n))
        return handset_badArgument(command, "RESULT", argv[1], "0-255");
    return 0;
}

} // namespace

int handset_secd(int argc, char **argv, const std::string &root)
{
    if (argc > 0 && strcmp(argv[0], "help") == 0)
        return secdUsage(stdout, 0);
    if (int rc = checkSecd(argc, argv))
        return rc;
    std::string line = handset_joinArguments(argc, argv);
    return handset_sendPeerLine(root + "/sim/secd", "the security daemon's stand-in", line);
}
