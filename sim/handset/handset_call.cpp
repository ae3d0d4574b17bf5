/*
 * `handset call ...` checks a command of the call-control stand-in (register, incoming NUMBER NAME,
 * answer, hangup, missed NUMBER NAME and the others it knows) and writes it as one line to its FIFO
 * (<root>/sim/callctl). `handset state` prints, in UTF-8, the texts the gui publishes in its GUI
 * block (title, prompt line, soft keys and the menu the right one opens, body lines) with whether
 * the home application is in front, the display's state and the keypad lock; the block lives in the
 * handset's IPC namespace, which the tool joins. `handset shot FILE.png` turns the handset's frame
 * buffer into a picture as the display shows it (darker while dimmed, black while off). `handset
 * apps` lists the application targets and the GUI message codes a user may post.
 */
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "sim/handset/handset_tool.h"

#include <cerrno>
#include <iconv.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

/* Call control's moves: the command, what follows it, and how many words it takes at least and at
 * most (a NAME or LABEL takes the rest of the line). */
struct CallVerb {
    const char *name;
    const char *arguments;
    int least, most; // -1: the rest of the line
};
const CallVerb kCallVerbs[] = {
    {"register", "[NUMBER [LABEL]]", 0, -1},  {"unregister", "", 0, 0},      {"incoming", "NUMBER [NAME]", 1, -1},
    {"answer", "", 0, 0},                   {"hangup", "", 0, 0},          {"missed", "NUMBER [NAME]", 1, -1},
    {"dial", "NUMBER", 1, 1},               {"offhook", "", 0, 0},         {"digit", "D", 1, 1},
    {"hold", "", 0, 0},                     {"resume", "", 0, 0},          {"line", "N NUMBER", 2, 2},
};

std::string callVerbs()
{
    std::string all;
    for (const CallVerb &v : kCallVerbs)
        all += std::string(all.empty() ? "" : ", ") + v.name;
    return all;
}

int callUsage(FILE *to, int status)
{
    fprintf(to, "usage: handset call COMMAND [ARGUMENT...]   what the call-control process does:\n"
                "  register [NUMBER [LABEL]] the line registers (the idle screen)\n"
                "  unregister                the line goes down\n"
                "  incoming NUMBER [NAME]    a call rings; during a call it waits (call waiting)\n"
                "  answer | hangup           answer the ringing call; end the call (the far end hangs up)\n"
                "  missed NUMBER [NAME]      a call rings and stops before it is answered\n"
                "  offhook | digit D | dial NUMBER   go off hook, dial one digit (0-9 * #), place a call\n"
                "  hold | resume             hold and take back the connected call\n"
                "  line N NUMBER             line N (2-6) is a directory-number line with that number\n"
                "NUMBER: 1-24 digits and * # +\n");
    return status;
}

/* Checks the command and its arguments before anything reaches call control. */
int checkCall(int argc, char **argv)
{
    const CallVerb *verb = nullptr;
    for (const CallVerb &v : kCallVerbs)
        if (argc > 0 && strcmp(argv[0], v.name) == 0)
            verb = &v;
    if (!verb)
        return handset_badArgument("call", "COMMAND", argc > 0 ? argv[0] : nullptr, callVerbs());
    std::string command = std::string("call ") + verb->name;
    int given = argc - 1;
    if (given < verb->least)
        return handset_badArgument(command, verb->arguments, nullptr, verb->arguments);
    if (verb->most >= 0 && given > verb->most)
        return handset_badArgument(command, "argument", argv[verb->most + 1],
                                   *verb->arguments ? verb->arguments : "nothing more");
    const char *first = given > 0 ? argv[1] : nullptr;
    if (strcmp(verb->name, "line") == 0) {
        if (strlen(first) != 1 || first[0] < '2' || first[0] > '6')
            return handset_badArgument(command, "N", first, "a line of 2-6");
        if (!handset_phoneNumber(argv[2]))
            return handset_badArgument(command, "NUMBER", argv[2], "1-24 digits and * # +");
    } else if (strcmp(verb->name, "digit") == 0) {
        if (strlen(first) != 1 || !strchr("0123456789*#", *first))
            return handset_badArgument(command, "D", first, "one of 0-9 * #");
    } else if (first && !handset_phoneNumber(first)) {
        return handset_badArgument(command, "NUMBER", first, "1-24 digits and * # +");
    }
    for (int i = 1; i < argc; i++)
        if (strchr(argv[i], '\n'))
            return handset_badArgument(command, "argument", "(a line break)", "text on one line");
    return 0;
}

int call(int argc, char **argv, const std::string &root)
{
    if (argc > 0 && strcmp(argv[0], "help") == 0)
        return callUsage(stdout, 0);
    if (int rc = checkCall(argc, argv))
        return rc;
    return handset_sendPeerLine(root + "/sim/callctl", "call control", handset_joinArguments(argc, argv));
}

/* The code page of the handset's language (its code in the GUI block), as the PC's converter names it. */
const char *codePageOf(int language)
{
    static const char *const kCodePages[] = {"ISO-8859-1", "SHIFT_JIS", "ISO-8859-2", "CP1251",
                                             "CP1253",     "GB2312",    "BIG5",       "EUC-KR"};
    return language >= 0 && language < 8 ? kCodePages[language] : kCodePages[0];
}

/* The length of the UTF-8 sequence at text[i] (1 for ASCII), or 0 when none starts there. */
size_t utf8Sequence(const std::string &text, size_t i)
{
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t more = 0;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c < 0xE0)
        more = 1;
    else if ((c & 0xF0) == 0xE0)
        more = 2;
    else if (c >= 0xF0 && c < 0xF5)
        more = 3;
    else
        return 0;
    if (i + more >= text.size())
        return 0;
    for (size_t k = 1; k <= more; k++)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    return more + 1;
}

bool isUtf8(const std::string &text)
{
    for (size_t i = 0, n; i < text.size(); i += n)
        if (!(n = utf8Sequence(text, i)))
            return false;
    return true;
}

/* The bytes converted from the code page; a byte it does not know becomes '?'. */
std::string fromCodePage(const std::string &text, const char *codePage)
{
    iconv_t cd = iconv_open("UTF-8", codePage);
    if (cd == iconv_t(-1))
        return text;
    std::string out(text.size() * 4 + 4, '\0');
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size();
    char *to = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0 && iconv(cd, &in, &inLeft, &to, &outLeft) == size_t(-1)) {
        if ((errno != EILSEQ && errno != EINVAL) || outLeft == 0)
            break;
        *to++ = '?';
        outLeft--;
        in++;
        inLeft--;
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

/* What the screen shows, in UTF-8. The gui's own texts (phrases) are in its language's code page;
 * texts of other processes (a caller's name) may be UTF-8 already, even within one field, as in
 * "Von " and a name. With a one-byte code page each byte that starts no UTF-8 sequence is the code
 * page's; a field in a multi-byte code page is converted whole. */
std::string toUtf8(const std::string &text, int language)
{
    if (isUtf8(text))
        return text;
    const char *codePage = codePageOf(language);
    bool oneByte = language == 0 || language == 2 || language == 3 || language == 4;
    if (!oneByte)
        return fromCodePage(text, codePage);
    std::string out;
    for (size_t i = 0, n; i < text.size(); i += n) {
        n = utf8Sequence(text, i);
        if (n > 1 || (n == 1 && static_cast<unsigned char>(text[i]) < 0x80)) {
            out.append(text, i, n);
        } else {
            n = 1;
            out += fromCodePage(text.substr(i, 1), codePage);
        }
    }
    return out;
}

/* A text field of the block, cut at its terminator or its width. */
std::string field(const char *block, int offset, int size)
{
    const char *p = block + offset;
    return std::string(p, strnlen(p, size_t(size)));
}

void printLines(const char *label, const std::string &text)
{
    size_t start = 0;
    do {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        printf("%s: %s\n", label, line.c_str());
        start = end == std::string::npos ? std::string::npos : end + 1;
    } while (start != std::string::npos && start < text.size());
}

/* The soft-key labels as the block lists them, each followed by ", ". */
std::vector<std::string> softkeyLabels(const std::string &list)
{
    std::vector<std::string> labels;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(", ", start);
        labels.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? list.size() : end + 2;
    }
    return labels;
}

/* A small file's text, empty when it is not there. */
std::string readText(const std::string &path)
{
    std::string text;
    if (FILE *f = fopen(path.c_str(), "r")) {
        char buffer[128];
        size_t n = fread(buffer, 1, sizeof buffer, f);
        text.assign(buffer, n);
        fclose(f);
    }
    return text;
}

/* The application in front as the gui names it for the tool (a request's href), the home
 * application as "basic (home)"; before the gui first names one, what the GUI block says. */
std::string applicationName(const std::string &root, int home)
{
    std::string name = readText(root + "/sim/dev/gui/application");
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    if (name.empty())
        return home ? "basic (home)" : "not home";
    return name == "basic" ? "basic (home)" : name;
}

const char *displayName(int state) { return state == 0 ? "on" : state == 1 ? "dimmed" : "off"; }

/* The GUI block of the running handset; false with a message when it cannot be had. */
bool openBlock(const std::string &root, pid_t sandbox, void **address, int *semId)
{
    if (sandbox <= 0) {
        fprintf(stderr, "handset: not running (handset start first)\n");
        return false;
    }
    if (!handset_joinSandbox(sandbox))
        return false;
    setenv("KYRU_ROOT", root.c_str(), 1);
    if (getGGuiVarPoint(address, semId) != 0 || !*address) {
        fprintf(stderr, "handset: the gui's block is not there (is the gui up?)\n");
        return false;
    }
    return true;
}

int state(const std::string &root, pid_t sandbox)
{
    void *address = nullptr;
    int semId = -1;
    if (!openBlock(root, sandbox, &address, &semId))
        return 1;
    const char *block = static_cast<const char *>(address);
    const unsigned char *bytes = static_cast<const unsigned char *>(address);
    int language = bytes[KYRU_GGUI_LANGUAGE];
    auto text = [&](int offset, int size) { return toUtf8(field(block, offset, size), language); };
    std::string title = text(KYRU_GGUI_TITLE_TEXT, KYRU_GGUI_TITLE_TEXT_SIZE);
    std::string prompt = text(KYRU_GGUI_PROMPT_LINE, KYRU_GGUI_PROMPT_LINE_SIZE);
    std::string softkeys = text(KYRU_GGUI_SOFTKEY_TEXT, KYRU_GGUI_SOFTKEY_TEXT_SIZE);
    std::string body = text(KYRU_GGUI_BODY_TEXT, KYRU_GGUI_BODY_TEXT_SIZE);
    int home = bytes[KYRU_GGUI_HOME_FLAG];
    int display = bytes[KYRU_GGUI_DISPLAY_STATE];
    int locked = bytes[KYRU_GGUI_KEYPAD_LOCK];
    int menuState = bytes[KYRU_GGUI_SOFTKEY_MENU];
    releaseGGuiVarPoint(address, &semId);
    printf("title: %s\n", title.c_str());
    printf("prompt: %s\n", prompt.c_str());
    printf("softkeys: %s\n", softkeys.c_str());
    // With more than two soft keys the right button opens a menu of every key from the second on;
    // while it is open its highlighted entry is marked.
    std::vector<std::string> labels = softkeyLabels(softkeys);
    if (labels.size() > 2) {
        int highlighted = menuState;
        std::string menu;
        for (size_t i = 1; i < labels.size(); i++)
            menu += (i > 1 ? ", " : "") + std::string(int(i) == highlighted ? "[" : "") + std::to_string(i) + " " +
                    labels[i] + (int(i) == highlighted ? "]" : "");
        printf("softkey menu: %s %s\n", menuState ? "open" : "closed", menu.c_str());
    }
    printLines("body", body);
    printf("application: %s\n", applicationName(root, home).c_str());
    printf("display: %s\n", displayName(display));
    printf("keypad: %s\n", locked > 0 ? "locked" : "unlocked");
    printf("home: %d\n", home);
    return 0;
}

/* How much of the backlight is on, for the picture: dimmed or off as the GUI block says. */
int lightPercent(const std::string &root, pid_t sandbox)
{
    constexpr int kDimmedPercent = 30;
    void *address = nullptr;
    int semId = -1;
    if (!openBlock(root, sandbox, &address, &semId))
        return 100; // no gui: the frame buffer as it stands
    int display = static_cast<const unsigned char *>(address)[KYRU_GGUI_DISPLAY_STATE];
    releaseGGuiVarPoint(address, &semId);
    return display == 0 ? 100 : display == 1 ? kDimmedPercent : 0;
}

/* The application targets a request names, and the GUI messages another process may post. */
int apps()
{
    printf("application targets (href=NAME or target=NAME in a request):\n"
           "  basic     the idle screen, status bar, keypad lock, audio path\n"
           "  skclog    call logs, directory and speed dials\n"
           "  settings  the settings screens\n"
           "  volume    the volume screen\n"
           "  kvxml     phone services (target=kvxml://HOST/PATH)\n"
           "GUI messages to post (handset post CODE TEXT); type &amp; as it stands, as the handset reads it:\n"
           "  52 TEXT   a request for the home application, e.g. 'event=APP_REQUEST&amp;target=settings'\n"
           "  51 TEXT   a phone-service request, e.g. 'event=APP_REQUEST&amp;target=kvxml://host/page.xml'\n"
           "  55        wake the display           57  release the current application\n"
           "  59 TEXT   a prompt on the prompt line 62  reload the language files\n"
           "  64        \"DHCP Address Released\"   65  redraw the status bar\n"
           "  67 VALUE  a battery reading           71 URL  open a services URL (registered, idle)\n"
           "  72 TEXT   speed dial (with contacts)  73 TEXT  store a number in the directory\n"
           "  77        stop the service audio      78  resume the phone-service page\n"
           "  79 VALUE  a battery calibration offset (model without Bluetooth, in charging mode)\n"
           "  100 | 101 set | clear the settings application's start flag\n");
    return 0;
}

int shot(int argc, char **argv, const std::string &here, const std::string &root, pid_t sandbox)
{
    if (argc != 1)
        return handset_badArgument("shot", argc ? "argument" : "FILE.png", argc ? argv[1] : nullptr,
                                   "one file name for the picture");
    std::string program = here + "/kyru-fbshot";
    std::string frame = root + "/dev/fb0";
    std::string light = std::to_string(lightPercent(root, sandbox));
    const char *args[] = {"kyru-fbshot", frame.c_str(), argv[0], light.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char **>(args), environ) != 0) {
        fprintf(stderr, "handset: cannot run %s\n", program.c_str());
        return 1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int handset_call_tool(const std::string &command, int argc, char **argv, const std::string &here,
                      const std::string &root, pid_t sandbox)
{
    if (command == "call")
        return call(argc, argv, root);
    if (command == "state")
        return argc == 0 ? state(root, sandbox) : handset_badArgument("state", "argument", argv[0], "nothing");
    if (command == "shot")
        return shot(argc, argv, here, root, sandbox);
    if (command == "apps")
        return argc == 0 ? apps() : handset_badArgument("apps", "argument", argv[0], "nothing");
    return callUsage(stderr, HANDSET_BAD_ARGUMENT);
}
