/*
 * `handset call ...` writes one command line for the call-control stand-in to its FIFO
 * (<root>/sim/callctl): register, incoming NUMBER NAME, answer, hangup, missed NUMBER NAME and the
 * others it knows. `handset state` prints the texts the gui publishes in its GUI block (title,
 * prompt line, soft keys, body lines); the block lives in the handset's IPC namespace, which the
 * tool joins. `handset shot FILE.png` turns the handset's frame buffer into a picture.
 */
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "sim/handset/handset_tool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

int callUsage()
{
    fprintf(stderr, "usage: handset call register|unregister|incoming NUMBER NAME|answer|hangup|missed NUMBER NAME|"
                    "dial NUMBER|offhook|digit D|hold|resume\n"
                    "       handset state\n"
                    "       handset shot FILE.png\n");
    return 1;
}

int call(int argc, char **argv, const std::string &root)
{
    if (argc < 1)
        return callUsage();
    std::string line;
    for (int i = 0; i < argc; i++) {
        if (strchr(argv[i], '\n')) {
            fprintf(stderr, "handset: a command is one line\n");
            return 1;
        }
        line += (i ? " " : "") + std::string(argv[i]);
    }
    line += '\n';
    std::string fifo = root + "/sim/callctl";
    // Without a reader the open fails at once instead of waiting for one.
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "handset: call control is not running (%s: %s)\n", fifo.c_str(), strerror(errno));
        return 1;
    }
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fprintf(stderr, "handset: %s not written: %s\n", fifo.c_str(), strerror(errno));
            close(fd);
            return 1;
        }
        done += size_t(n);
    }
    close(fd);
    return 0;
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

int state(const std::string &root, pid_t sandbox)
{
    if (sandbox <= 0) {
        fprintf(stderr, "handset: not running (handset start first)\n");
        return 1;
    }
    if (!handset_joinSandbox(sandbox))
        return 1;
    setenv("KYRU_ROOT", root.c_str(), 1);
    void *address = nullptr;
    int semId = -1;
    if (getGGuiVarPoint(&address, &semId) != 0 || !address) {
        fprintf(stderr, "handset: the gui's block is not there (is the gui up?)\n");
        return 1;
    }
    const char *block = static_cast<const char *>(address);
    std::string title = field(block, KYRU_GGUI_TITLE_TEXT, KYRU_GGUI_TITLE_TEXT_SIZE);
    std::string prompt = field(block, KYRU_GGUI_PROMPT_LINE, KYRU_GGUI_PROMPT_LINE_SIZE);
    std::string softkeys = field(block, KYRU_GGUI_SOFTKEY_TEXT, KYRU_GGUI_SOFTKEY_TEXT_SIZE);
    std::string body = field(block, KYRU_GGUI_BODY_TEXT, KYRU_GGUI_BODY_TEXT_SIZE);
    int home = static_cast<const unsigned char *>(address)[KYRU_GGUI_HOME_FLAG];
    releaseGGuiVarPoint(address, &semId);
    printf("title: %s\n", title.c_str());
    printf("prompt: %s\n", prompt.c_str());
    printf("softkeys: %s\n", softkeys.c_str());
    printLines("body", body);
    printf("home: %d\n", home);
    return 0;
}

int shot(int argc, char **argv, const std::string &here, const std::string &root)
{
    if (argc != 1)
        return callUsage();
    std::string program = here + "/kyru-fbshot";
    std::string frame = root + "/dev/fb0";
    const char *args[] = {"kyru-fbshot", frame.c_str(), argv[0], nullptr};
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
        return argc == 0 ? state(root, sandbox) : callUsage();
    if (command == "shot")
        return shot(argc, argv, here, root);
    return callUsage();
}
