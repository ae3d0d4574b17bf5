// The GUI thread's identity, read from any thread.
#include "gui/base/gui_thread_id.h"

#include <atomic>
#include <pthread.h>

namespace {

struct GuiThreadIdModule {
    std::atomic<unsigned long> id{0}; /* 0 until the GUI thread runs */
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
