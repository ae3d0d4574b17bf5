// `handset bt ...`: what the Bluetooth devices around the handset do, as command lines for the
// Bluetooth manager stand-in (sim/btmgr/btmgr_sim.h) on its FIFO <root>/sim/btmgr, and what the
// manager has seen. A command returns once the manager has taken it (or after kTakenWaitMs).
#include "sim/handset/handset_tool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

// Together these bound the wait in writeLine to 250 polls of 20 ms.
constexpr int kTakenWaitMs = 5000;
constexpr int kPollMs = 20;
constexpr const char *kHeadsetClass = "0x200404";

// Hands back the status it is given, so a caller can print the text and return in one statement.
int btUsage(FILE *to, int status)
{
    fprintf(to,
            "usage: handset bt COMMAND [ARGUMENT...]\n"
            "  device ID NAME [--class HEX] [--pin DIGITS | --refuse | --silent] [--noname] [--paired]\n"
            "                         a device in range (a headset, class %s, that accepts a pairing,\n"
            "                         by default); --noname: its name comes only when asked for;\n"
            "                         --paired: it is paired with the handset already\n"
            "  vanish ID              it goes out of range (a pairing under way fails)\n"
            "  connect ID | drop ID   it links itself to the handset, or drops its link\n"
            "  vol ID up|down | mic ID up|down   it presses its volume keys\n"
            "  button ID              it presses its call button\n"
            "  audio ID on|off        its audio link opens or closes\n"
            "  mute on|off            the manager stops (or starts again) calling the library back\n"
            "  again N                the next N device-database walks answer \"again\"\n"
            "  state                  the manager's radio, links and devices\n"
            "  calls                  the library calls the manager answered\n",
            kHeadsetClass);
    return status;
}

// A file that cannot be opened yields an empty string, the same as an empty file.
std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The "generation ..." text up to the end of its line, such as "generation 7", or empty when the
// state file has none. It is only compared for equality, so the number is never parsed. Without a
// closing line break, substr stops at the end of the text.
std::string generationOf(const std::string &root)
{
    std::string state = readFile(root + "/sim/btmgr.state");
    size_t at = state.find("generation ");
    return at == std::string::npos ? "" : state.substr(at, state.find('\n', at) - at);
}

void sleepMs(int ms)
{
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep leaves the remaining time in t, so the next
    // round sleeps only the rest.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Sends one command and waits until the generation in the state file differs from the one before
// it. A failed send returns its own code at once. Running out of time still returns 0, so 0 means
// the line was sent, not that the manager has acted on it.
int writeLine(const std::string &root, const std::string &line)
{
    // This must be read before sending: a manager that answers quickly could otherwise change it
    // first, and the loop would wait its full time for a second change.
    std::string before = generationOf(root);
    if (int rc = handset_sendPeerLine(root + "/sim/btmgr", "the Bluetooth manager", line))
        return rc;
    for (int waited = 0; waited < kTakenWaitMs && generationOf(root) == before; waited += kPollMs)
        sleepMs(kPollMs);
    return 0;
}

// Only the range check matters here; the parsed value is dropped and callers send the ID as it was
// typed.
bool isId(const char *text)
{
    long id = 0;
    return handset_number(text, 1, 0x7fffffff, &id);
}

int deviceCommand(int argc, char **argv, const std::string &root)
{
    if (argc < 3 || !isId(argv[1]))
        return handset_badArgument("bt device", "ID", argc < 2 ? nullptr : argv[1], "a number 1-2147483647");
    // mode holds one pairing answer, so the last of --pin, --refuse and --silent wins. noname
    // collects suffixes for both --noname and --paired, which add up.
    std::string name = argv[2], cls = kHeadsetClass, mode = "accept", noname;
    for (int i = 3; i < argc; i++) {
        std::string a = argv[i];
        // An option that needs a value but stands last fails this test and falls through to the
        // final else, which reports it as not allowed.
        if (a == "--class" && i + 1 < argc)
            cls = argv[++i];
        else if (a == "--pin" && i + 1 < argc)
            mode = std::string("pin:") + argv[++i];
        else if (a == "--refuse")
            mode = "refuse";
        else if (a == "--silent")
            mode = "silent";
        else if (a == "--noname")
            noname += "+noname";
        else if (a == "--paired")
            noname += "+paired";
        else
            return handset_badArgument("bt device", "option", argv[i],
                                       "--class HEX, --pin DIGITS, --refuse, --silent, --noname, --paired");
    }
    // The command travels as one line, so a line break in NAME would end it early.
    if (name.find('\n') != std::string::npos)
        return handset_badArgument("bt device", "NAME", "(a line break)", "one line of text");
    // NAME goes last so that spaces in it cannot shift the other fields. For example, device 3 Car
    // --pin 1234 --paired sends "device 3 0x200404 pin:1234+paired Car".
    return writeLine(root, "device " + std::string(argv[1]) + " " + cls + " " + mode + noname + " " + name);
}

} // namespace

int handset_bt_tool(int argc, char **argv, const std::string &root)
{
    // Asking for help is a success on stdout; giving no command prints the same text to stderr
    // with the bad-argument status.
    if (argc < 1 || strcmp(argv[0], "help") == 0)
        return btUsage(argc < 1 ? stderr : stdout, argc < 1 ? HANDSET_BAD_ARGUMENT : 0);
    std::string verb = argv[0];
    // These two read the manager's files directly and send nothing, so they do not wait. A missing
    // file prints nothing and still returns 0.
    if (verb == "state" || verb == "calls") {
        std::string text = readFile(root + (verb == "state" ? "/sim/btmgr.state" : "/sim/log/btmgr.log"));
        fputs(text.c_str(), stdout);
        return 0;
    }
    if (verb == "device")
        return deviceCommand(argc, argv, root);
    bool oneId = verb == "vanish" || verb == "connect" || verb == "drop" || verb == "button";
    bool idAndWord = verb == "vol" || verb == "mic" || verb == "audio";
    if (oneId || idAndWord) {
        if (argc < 2 || !isId(argv[1]))
            return handset_badArgument("bt " + verb, "ID", argc < 2 ? nullptr : argv[1], "a number 1-2147483647");
        std::string line = verb + " " + argv[1];
        if (idAndWord) {
            // A missing word stays null, which makes ok false before any strcmp and lets the
            // message say "is missing".
            const char *a = argc < 3 ? nullptr : argv[2];
            bool ok = a && (verb == "audio" ? strcmp(a, "on") == 0 || strcmp(a, "off") == 0
                                            : strcmp(a, "up") == 0 || strcmp(a, "down") == 0);
            if (!ok)
                return handset_badArgument("bt " + verb, "WHICH", a, verb == "audio" ? "on or off" : "up or down");
            line += std::string(" ") + a;
        }
        return writeLine(root, line);
    }
    if (verb == "mute") {
        const char *a = argc < 2 ? nullptr : argv[1];
        if (!a || (strcmp(a, "on") != 0 && strcmp(a, "off") != 0))
            return handset_badArgument("bt mute", "WHICH", a, "on or off");
        return writeLine(root, verb + " " + a);
    }
    if (verb == "again") {
        long n = 0;
        if (argc < 2 || !handset_number(argv[1], 0, 1000, &n))
            return handset_badArgument("bt again", "N", argc < 2 ? nullptr : argv[1], "a number 0-1000");
        // The number is written out again in decimal, so again 0x10 sends "again 16".
        return writeLine(root, "again " + std::to_string(n));
    }
    return handset_badArgument("bt", "COMMAND", argv[0],
                               "device, vanish, connect, drop, vol, mic, button, audio, mute, again, state, calls");
}
