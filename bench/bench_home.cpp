// The status bar on a refresh: the request the home application builds from the handset's state
// (battery, signal, audio path, icons, line text, date templates, background; configuration from
// the configuration-manager stand-in's block), and the same request shown: the "back" card parsed
// with its entities into the status page and the status region painted.
#include "gui/apps/home.h"
#include "gui/engine/card_page.h"
#include "gui/markup/deck_store.h"
#include "gui/engine/engine.h"
#include "gui/engine/regions.h"
#include "gui/base/reqlist.h"
#include "gui/render/font.h"
#include "gui/render/layers.h"
#include "gui/render/painters.h"
#include "gui/runtime/gui_queue.h"
#include "gui/runtime/gui_thread.h"
#include "kyru/callctl.h"
#include "kyru/guivar.h"
#include "kyru/shstruct.h"
#include "platform/path.h"
#include "sim/cfgmgr/cfgmgr_sim.h"
#include "tests/gui/support/engine_hooks.h"

#include <benchmark/benchmark.h>

#include "instruction_count.h"
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

/* The blocks, the configuration manager, the font, pictures and deck of a registered handset: once. */
bool prepare()
{
    static bool ready = [] {
        std::string from = KYRU_RESOURCE_ROOT;
        symlink((from + "/etc/Kyru-font.dat").c_str(), kyru_path("/etc/Kyru-font.dat").c_str());
        std::string graphics = from + "/usr/share/graphics";
        if (DIR *dir = opendir(graphics.c_str())) {
            while (dirent *d = readdir(dir))
                symlink((graphics + "/" + d->d_name).c_str(),
                        kyru_path(("/usr/share/graphics/" + std::string(d->d_name)).c_str()).c_str());
            closedir(dir);
        }
        if (cfgmgr_sim_start() < 0)
            return false;
        atexit(cfgmgr_sim_stop);
        if (init_shstruct(KYRU_GGUIVAR_KEY, KYRU_GGUIVAR_SIZE, KYRU_GGUIVAR_KEY, 1, 0) != 1 || !initGSCCPVarStruct())
            return false;
        setPrimaryLineNumber("4085551234", "Reception desk");
        SIG3GUI_setTimeTemplate("h:ia");
        SIG3GUI_setDateTemplate("m/d/y");
        SIG3_setRegisterOk(1);
        GUI_forgetGuiQueueForTest();
        GUI_createGuiQueue();
        DRAW_initLayers();
        T2K_Init();
        if (GUI_queueDescriptor() < 0 || FONT_loadFont("/etc/Kyru-font.dat") != 0)
            return false;
        registerEngineHooks();
        GUI_initEngine();
        return true;
    }();
    return ready;
}

/* The GUI thread is not running here: what updateicon posts is thrown away. */
void drainQueue()
{
    FifoMsg *f = nullptr;
    while (fifoRead(GUI_queueDescriptor(), &f, 0) == 0 && f) {
        GuiQueueItem item;
        if (GUI_decodeFrame(f, &item) == 0)
            GUI_releaseItem(&item);
        f = nullptr;
    }
}

/* What a pass posts (a battery reading, a repaint) piles up in the queue: emptied now and then,
 * outside the timing. */
void drainNow(benchmark::State &state, int64_t passes)
{
    if (passes % 64 != 0)
        return;
    state.PauseTiming();
    drainQueue();
    state.ResumeTiming();
}

void BM_StatusBarRequestBuilt(benchmark::State &state)
{
    if (!prepare()) {
        state.SkipWithError("no blocks or configuration (run inside the sandbox)");
        return;
    }
    std::string request;
    int64_t built = 0;
    for (auto _ : state) {
        request.clear();
        HOME_buildStatusRequest(request);
        benchmark::DoNotOptimize(request.data());
        drainNow(state, ++built);
    }
    state.counters["bytes"] = double(request.size());
    drainQueue();
}
BENCHMARK(BM_StatusBarRequestBuilt)->Unit(benchmark::kMicrosecond);

void BM_StatusBarShownAndPainted(benchmark::State &state)
{
    if (!prepare()) {
        state.SkipWithError("no blocks or configuration (run inside the sandbox)");
        return;
    }
    const char *card = MKP_findCard("basic", "back");
    if (!card) {
        state.SkipWithError("no card \"back\" in the deck");
        return;
    }
    std::string request;
    HOME_buildStatusRequest(request);
    RequestList *entities = GUI_newStringList();
    GUI_parseQueryString(request.c_str(), entities);
    int64_t shown = 0;
    auto showOnce = [&] {
        GUI_showCardText(card, entities);
        GUI_paintStatus(GUI_region(REGION_STATUS));
    };
    if (bench_instructions::countIfAsked(state, showOnce, [] { drainQueue(); })) {
        GUI_freeRequestList(entities);
        drainQueue();
        return;
    }
    for (auto _ : state) {
        GUI_showCardText(card, entities);
        GUI_paintStatus(GUI_region(REGION_STATUS));
        drainNow(state, ++shown);
    }
    GUI_freeRequestList(entities);
    drainQueue();
}
BENCHMARK(BM_StatusBarShownAndPainted)->Unit(benchmark::kMicrosecond);

} // namespace
