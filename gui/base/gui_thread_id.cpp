// The GUI thread's identity and the threads' ids, read from any thread.
#include "gui/base/gui_thread_id.h"

#include <atomic>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct GuiThreadIdModule {
    std::atomic<unsigned long> id{0}; /* 0 until the GUI thread runs */
    std::atomic<int32_t> threadIds[GUI_TID_COUNT] = {};
};
GuiThreadIdModule guiThread;

unsigned long self() { return static_cast<unsigned long>(pthread_self()); }

} // namespace

void GUI_markGuiThread() { guiThread.id = self(); }

void GUI_claimGuiThreadForTest(bool claim) { guiThread.id = claim ? self() : 0; }

bool GUI_onGuiThread()
{
    unsigned long id = guiThread.id.load();
    return id == 0 || id == self();
}

void GUI_recordThreadId(GuiThreadSlot slot) { guiThread.threadIds[slot] = int32_t(syscall(SYS_gettid)); }

int32_t GUI_threadId(GuiThreadSlot slot) { return guiThread.threadIds[slot]; }
