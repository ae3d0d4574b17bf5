// The real gui program started by a test inside its sandbox, with its log in a file of the root.
#pragma once
#include "tests/support/test_support.h"

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

struct GuiProcess {
    pid_t pid = -1;
    std::string logPath = test_path("/sim/log/gui.stderr");

    /* Starts the program; its standard error (where the log goes) is the log file. */
    void launch(const char *binary)
    {
        pid = fork();
        if (pid == 0) {
            int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            execl(binary, "gui", nullptr);
            _exit(127);
        }
    }
    std::string log() const { return read_file(logPath); }
    /* Waits until the log holds `text` at least `count` times. */
    bool waitFor(const std::string &text, size_t count = 1, int ms = 20000) const
    {
        for (int i = 0; i < ms / 10; i++) {
            std::string l = log();
            size_t n = 0;
            for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1))
                n++;
            if (n >= count)
                return true;
            usleep(10000);
        }
        return false;
    }
    /* SIGTERM, then the exit status (128 + signal when it died of one). */
    int stop()
    {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ~GuiProcess()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};
