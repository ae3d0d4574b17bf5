/*
 * kyru-evmgr: the event-manager stand-in as a process of the sandbox.
 *
 *   kyru-evmgr [--reg ack|silent|garbage|close] [--no-rebroadcast] [--no-block]
 *       serves the socket, the FIFO and the block until SIGTERM or SIGINT;
 *   kyru-evmgr event NAME [WORD...]   (NAME: ac battery charging usb dock headset config network)
 *   kyru-evmgr raw ID [WORD...]
 *   kyru-evmgr drop
 *       ask the running stand-in to broadcast an event, or to close every subscriber's connection.
 */
#include "sim/evmgr/evmgr_sim.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

int usage()
{
    fprintf(stderr, "usage: kyru-evmgr [--reg ack|silent|garbage|close] [--no-rebroadcast] [--no-block]\n"
                    "       kyru-evmgr event NAME [WORD...] | raw ID [WORD...] | drop\n");
    return 2;
}

int sendCommand(int argc, char **argv)
{
    std::string line;
    for (int i = 1; i < argc; i++)
        line += std::string(i > 1 ? " " : "") + argv[i];
    line += "\n";
    int fd = open(evmgr_sim_control_path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "kyru-evmgr: no event manager is running (%s)\n", strerror(errno));
        return 1;
    }
    bool ok = write(fd, line.data(), line.size()) == ssize_t(line.size());
    close(fd);
    return ok ? 0 : 1;
}

int serve(int argc, char **argv)
{
    EvmgrSimOptions options;
    options.controlFifo = true;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--no-rebroadcast")
            options.rebroadcast = false;
        else if (a == "--no-block")
            options.createBlock = false;
        else if (a == "--reg" && i + 1 < argc) {
            std::string m = argv[++i];
            if (m == "ack")
                evmgr_sim_script_registration(EVSIM_REG_ACK);
            else if (m == "silent")
                evmgr_sim_script_registration(EVSIM_REG_SILENT);
            else if (m == "garbage")
                evmgr_sim_script_registration(EVSIM_REG_GARBAGE);
            else if (m == "close")
                evmgr_sim_script_registration(EVSIM_REG_CLOSE);
            else
                return usage();
        } else
            return usage();
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGHUP);
    sigaddset(&stop, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    if (evmgr_sim_start(options) < 0) {
        fprintf(stderr, "kyru-evmgr: cannot serve the event manager's socket and FIFO\n");
        return 1;
    }
    for (;;) {
        int sig = 0;
        if (sigwait(&stop, &sig) == 0 && sig != SIGPIPE)
            break;
    }
    evmgr_sim_stop();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && argv[1][0] != '-') {
        std::string verb = argv[1];
        if (verb != "event" && verb != "raw" && verb != "drop")
            return usage();
        return sendCommand(argc, argv);
    }
    return serve(argc, argv);
}
