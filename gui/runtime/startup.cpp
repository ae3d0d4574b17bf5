// Start-up of the gui process: the fixed sequence of steps, the display task, the power-on mode,
// and the long-lived threads.
#include "gui/runtime/gui_thread.h"
#include "gui/device/frame_buffer.h"
#include "gui/device/key_input.h"
#include "gui/runtime/model_steps.h"
#include "gui/runtime/runtime.h"
#include "gui/runtime/runtime_seam.h"
#include "gui/runtime/second_work.h"
#include "gui/runtime/settings_view.h"
#include "gui/apps/apps_seam.h"
#include "gui/apps/home.h"
#include "gui/apps/media.h"
#include "gui/render/image_cache.h"
#include "gui/render/lang.h"
#include "gui/render/painters.h"
#include "gui/markup/markup_hooks.h"
#include "gui/services/image_fetch.h"
#include "gui/services/services_seam.h"
#include "gui/services/xml_element_handlers.h"
#include "gui/apps/config_cache.h"
#include "gui/apps/settings/security.h"
#include "gui/render/font.h"
#include "kyru/task.h"
#include "kyru/guimsg.h"
#include "kyru/guivar.h"
#include "kyru/device.h"
#include "kyru/evmgr.h"
#include "kyru/fifo.h"
#include "kyru/initclient.h"
#include "kyru/status.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/io.h"
#include "platform/log.h"
#include "platform/path.h"
#include "platform/wlan/wlan_api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>


namespace {

/* A thread body with the slot it records its id in. */
struct RecordedThread {
    // Where GUI_recordThreadId files the new thread's id. startThread also prints it when creation
    // fails.
    GuiThreadSlot slot;
    void *(*body)(void *);
};

// Entry point of the threads that startThread creates. It runs in the new thread, so the id is
// recorded there before the body starts, and the body receives null rather than this record.
void *runRecorded(void *arg)
{
    const RecordedThread *t = static_cast<const RecordedThread *>(arg);
    GUI_recordThreadId(t->slot);
    return t->body(nullptr);
}

// These records have static storage because the new thread reads its record through a pointer,
// possibly after startThread has returned. A record on the caller's stack could be gone by then.
const RecordedThread keypadThread = {GUI_TID_KEYPAD, keypad_report};
const RecordedThread chargingThread = {GUI_TID_CHARGING, PWR_chargingThread};
const RecordedThread pushThread = {GUI_TID_EXE, PUSH_serviceThread};
const RecordedThread guiThread = {GUI_TID_GUI, GUI_mainThread};
const RecordedThread httpThread = {GUI_TID_HTTP, HTTP_receiveThread};
const RecordedThread spineThread = {GUI_TID_MAIN, GUI_spineThread};

// Returns false and leaves `out` unwritten when the thread can't be created, so the handle may
// only be used after a true result. A `stack` of 0 keeps the default size. A caller that passes
// `detach` as false takes on the join.
bool startThread(const RecordedThread &t, bool detach, pthread_t *out = nullptr, size_t stack = 0)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stack)
        pthread_attr_setstacksize(&attr, stack);
    pthread_t thread;
    // The cast only satisfies the void pointer parameter; runRecorded turns it back to const. The
    // error comes back as the return value and not in errno, hence strerror(rc) below.
    int rc = pthread_create(&thread, &attr, runRecorded, const_cast<RecordedThread *>(&t));
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        kyru_syslog(LOG_ERR, "thread for slot %d not started: %s\n", int(t.slot), strerror(rc));
        return false;
    }
    if (detach)
        pthread_detach(thread);
    if (out)
        *out = thread;
    return true;
}

/* The start log: the date as date(1) prints it, appended in-process (no shell over a path). */
void appendStartLog()
{
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char line[80];
    // strftime returns 0 when the text doesn't fit, and the buffer's content is then unspecified.
    // The write below therefore depends on `n` as well as on the descriptor.
    size_t n = strftime(line, sizeof line, "%a %b %e %H:%M:%S %Z %Y\n", &local);
    KyruFd fd(open(kyru_path("/var/tmp/guistart").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd.ok() && n)
        kyru_write_all(fd.fd, line, n);
}

// Rewrites the manufacturing flags without bit 0x08, and runs the external tool only when that bit
// is set, so an ordinary start writes nothing. With flags 0x0B the command gets `--cfg 3`; with
// 0x03 the function returns early.
void clearManufacturingBatteryBit()
{
    uint32_t flags = 0;
    if (!SETV_mfgConfigFlags(&flags)) {
        kyru_syslog(LOG_ERR, "failed to read mfgInfo\n");
        return;
    }
    if (!(flags & 0x08))
        return;
    char command[128];
    snprintf(command, sizeof command, "%s -r --cfg %d /dev/mtdblock/1", kyru_path("/bin/qlosmkmfg").c_str(),
             int(flags & ~0x08u));
    // This blocks start-up until the command has ended. A negative status means no child could be
    // run and errno explains it; otherwise the exit status is logged.
    int status = system(command);
    if (status != 0)
        kyru_syslog(LOG_ERR, "Failed to bat-bit:%s\n",
                    status < 0 ? strerror(errno) : ("exit status " + std::to_string(WEXITSTATUS(status))).c_str());
    else
        kyru_syslog(LOG_NOTICE, "bat-bit cleared\n");
}

void subscribeWlanEvents()
{
    static WlanEventCallbacks callbacks; // the library keeps the record
    // Zeroing first leaves any callback that isn't assigned below null instead of undefined.
    memset(&callbacks, 0, sizeof callbacks);
    callbacks.profileSelected = GUI_onWlanProfileSelected;
    callbacks.signal = GUI_onWlanSignal;
    callbacks.state = GUI_onWlanState;
    callbacks.authFailure = GUI_onWlanAuthFailure;
    callbacks.apInfo = GUI_onWlanApInfo;
    wlanAPI_SubscribeEvents(&callbacks, 0);
    wlanAPI_StartEventThread();
}

// Tells whether a file can be opened for reading; its content doesn't matter. O_NONBLOCK keeps the
// probe from hanging if the path is a FIFO without a writer.
bool canOpen(const char *handsetPath)
{
    int fd = open(kyru_path(handsetPath).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

} // namespace

// The first match decides: guistat wins over chgstat, and the cookie device is asked only when
// neither file opens. Just the cookie value 1 selects charging; other values, or a device that
// doesn't open, give GUI mode.
int GUI_choosePowerOnMode()
{
    if (canOpen("/var/tmp/guistat"))
        return GUI_MODE_GUI;
    if (canOpen("/var/tmp/chgstat"))
        return GUI_MODE_CHARGING;
    int fd = kyru_dev_open("/proc/qlos_cookie", O_RDONLY);
    if (fd >= 0) {
        int32_t cookie = 0; // a failed read means GUI mode
        kyru_dev_ioctl(fd, 0x1000, &cookie);
        kyru_dev_close(fd);
        if (cookie == 1)
            return GUI_MODE_CHARGING;
    }
    return GUI_MODE_GUI;
}

// Runs on the caller's thread and returns once the display is up. Signals blocked at the top of
// GUI_main stay pending until the signal thread started here takes them. A display that fails to
// open ends the process with its error code.
void AppTask()
{
    GUI_startSignalThread();
    startThread(keypadThread, true);
    int rc = GUI_openDisplay();
    if (rc != 0)
        exit(rc);
    setUIActiveStatus(1);
    DRAW_allocBackBuffer();
    kyru_syslog(LOG_NOTICE, ">> GUI started\n");
    GUI_setLastKeyTime(uint32_t(lib_getSystemClock(nullptr)));
    GUI_resetMsClock();
}

void GUI_givePaintSources()
{
    // The initialiser is positional, so these functions must stay in the order of the PaintSources
    // members.
    DRAW_setPaintSources(PaintSources{MED_streamFlags, SET_listPagePosition, LOG_contactListScreen,
                                      LOG_contactListMore, DRAW_hasCustomBackground, updateicon});
}

void GUI_giveMarkupSources()
{
    XSVC_registerWithMarkup();
    // The braces null the hooks that aren't set here.
    MarkupServiceHooks apps{};
    apps.searchTextChanged = LOG_searchTextChanged;
    MKP_registerServiceHooks(apps);
}

// Starts the push, GUI and HTTP threads detached, then runs the connect loop itself. If that loop
// returns, the sleep loop keeps this thread alive, so the join in GUI_main doesn't complete.
void *GUI_spineThread(void *)
{
    GUI_recordThreadId(GUI_TID_MAIN);
    startThread(pushThread, true);
    startThread(guiThread, true);
    startThread(httpThread, true);
    HTTP_connectLoop();
    // Until the HTTP client runs the loop, the spine has nothing more to do.
    for (;;)
        NU_Sleep(1000);
    return nullptr;
}

// Blocks signals, sets up services and configuration, opens the display through AppTask, picks the
// power-on mode and then starts the long-lived threads. It doesn't return.
void GUI_main()
{
    GUI_blockSignals(); // before any thread, so that every thread inherits the mask
    GUI_registerDeviceHooks();
    GUI_registerEngineHooks();
    GUI_modelFirstStart();
    appendStartLog();
    wlanAPI_init("gui");
    kyru_log_open("GUI", LOG_CONS | LOG_NDELAY | LOG_PERROR, 0);
    GUI_applySyslogSettings();
    clearManufacturingBatteryBit();
    subscribeToEventManager(0x7d, [](FifoMsg *event) { return eventHandler(event); });
    subscribeWlanEvents();
    SEC_startWorker(); // before the GUI thread, which hands it the security daemon's requests
    GUI_modelAfterEventThreads();
    GUI_runtime.statistics = static_cast<uint8_t *>(calloc(1, GUI_STATISTICS_BYTES));
    GUI_buildDeviceName();
    T2K_Init();
    IMG_setFetchOpener(IMG_openFetchRequest);
    GUI_givePaintSources();
    GUI_giveMarkupSources();
    FONT_loadFont("/usr/share/graphics/default.font");
    devicePowerCtrl(KYRU_POWER_CHANNEL_VIBRATOR, 0);
    SET_loadConfiguration();
    GUI_modelAfterConfiguration();
    GUI_clearWlanOutOfRange();
    AppTask();
    GUI_recordThreadId(GUI_TID_ENTRY);
    // The two wait flags are opposites: GUI mode holds back charging, and charging mode swaps them
    // and sets the first turn. They are settled before the charging and spine threads exist, so
    // neither can start on stale values.
    GUI_runtime.guiWait = false;
    GUI_runtime.chargingWait = true;
    if (GUI_choosePowerOnMode() == GUI_MODE_CHARGING) {
        GUI_runtime.chargingWait = false;
        GUI_runtime.guiWait = true;
        GUI_setFirstTurn(GUI_TURN_CHARGING);
    }
    startThread(chargingThread, true);
    pthread_t spine;
    // The spine stays joinable so that this thread can wait on it. If it can't be started, control
    // drops to the sleep loop and the process stays up.
    if (startThread(spineThread, false, &spine, GUI_SPINE_STACK_BYTES))
        pthread_join(spine, nullptr);
    for (;;)
        NU_Sleep(1000);
}
