// The gui's signals. They are blocked in every thread and taken by one thread with sigwait, so the
// stop sequence (which takes locks, allocates and exits) never runs inside an interrupted thread.
#include "gui/base/gui_post.h"
#include "gui/apps/settings/security.h"
#include "gui/runtime/runtime.h"
#include "gui/device/frame_buffer.h"
#include "gui/runtime/runtime_seam.h"
#include "kyru/directory.h"
#include "platform/device.h"
#include "platform/log.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kLogDrainMs = 500; /* what a stop waits at most for queued log lines */

sigset_t takenSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGCHLD);
    return set;
}

void *signalThread(void *)
{
    sigset_t set = takenSignals();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0)
            continue;
        GUI_onSignal(sig);
    }
    return nullptr;
}

} // namespace

void GUI_blockSignals()
{
    sigset_t set = takenSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGUSR1, SIG_IGN);
}

void GUI_startSignalThread()
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, signalThread, nullptr) == 0)
        pthread_detach(thread);
    else
        kyru_syslog(LOG_ERR, "no signal thread\n");
}

void GUI_logThreadIds()
{
    static const char *const formats[GUI_TID_COUNT] = {
        "Entry:%d\n", "Keypad:%d\n", "Charing:%d\n", "Main:%d\n", "EXE:%d\n",
        "GUI:%d\n", "HTTP:%d\n", "Timer1:%d\n", "Timer2:%d\n",
    };
    for (int i = 0; i < GUI_TID_COUNT; i++)
        kyru_syslog(LOG_ERR, formats[i], int(GUI_threadId(GuiThreadSlot(i))));
}

void GUI_stop()
{
    // The stop takes a while (the directory goes to flash): the watchdog must not take it for a hang.
    GUI_tickOff(GUI_MSG_TICK_1S);
    GUI_tickOff(GUI_MSG_TICK_100MS);
    perdir_flush_to_flash();
    SEC_stopWorker();
    DRAW_closeFrameBufferDevice(); // the mapping stays usable
    GUI_shutdownDisplay();
    // Lines still waiting for the log daemon go out first, unless it has stopped reading.
    kyru_log_close(kLogDrainMs);
    // The other threads are still running: leave without running static destructors under them.
    fflush(nullptr);
    _exit(0);
}

void GUI_onSignal(int signalNumber)
{
    switch (signalNumber) {
    case SIGHUP:
        GUI_logThreadIds();
        break;
    case SIGTERM:
        GUI_stop();
    default:
        break; // SIGCHLD: nothing
    }
}
