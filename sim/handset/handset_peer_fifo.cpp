// A command line for a stand-in peer, written to the command FIFO it reads under the root.
#include "sim/handset/handset_tool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::string handset_joinArguments(int argc, char **argv)
{
    std::string line;
    for (int i = 0; i < argc; i++)
        line += (i ? " " : "") + std::string(argv[i]);
    return line;
}

int handset_sendPeerLine(const std::string &fifo, const char *peer, const std::string &line)
{
    // Without a reader the open fails at once instead of waiting for one.
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "handset: %s is not running (%s: %s)\n", peer, fifo.c_str(), strerror(errno));
        return 1;
    }
    std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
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
