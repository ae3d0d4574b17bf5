// What the engine asks of the applications, the services and the runtime, handed down to it once
// at start-up: the engine sits below them and never names them (gui/engine/engine_hooks.h).
#include "gui/apps/apps_seam.h"
#include "gui/apps/audio_path.h"
#include "gui/apps/calllog.h"
#include "gui/apps/home.h"
#include "gui/apps/media.h"
#include "gui/engine/engine_hooks.h"
#include "gui/runtime/gui_thread.h"
#include "gui/runtime/keys.h"
#include "gui/runtime/runtime.h"
#include "gui/runtime/second_work.h"
#include "gui/runtime/settings_view.h"
#include "gui/runtime/ticks.h"
#include "gui/services/http.h"
#include "gui/services/services_seam.h"
#include "gui/services/xml_objects.h"
#include "platform/field.h"

#include <cstring>

namespace {

void noteDispatching(int code) { GUI_threadState.dispatchingCode = code; }

// Returns the progress mark it replaces. The engine must hand that value to leavePostRequest, so
// that a request posted inside another step gives the outer step its mark back.
int enterPostRequest() { return GUI_threadState.progress.exchange(GUI_PROGRESS_POST_REQUEST); }

void leavePostRequest(int saved) { GUI_threadState.progress = saved; }

// Lets the engine see a request as a plain page without knowing HttpRequest. No request gives an
// empty page that does not count as closed.
EnginePage pageOf(HttpRequest *request)
{
    if (!request)
        return EnginePage{nullptr, 0, "", false};
    return EnginePage{request->buffer, request->received, request->url, request->state == HTTP_STATE_CLOSED};
}

// Fills a request with text that did not come over the network. The text is kept by pointer, not
// copied, so it must stay valid for as long as the request uses it.
void holdText(HttpRequest *request, const char *url, char *text)
{
    if (!request)
        return;
    kyru_copy(request->url, sizeof request->url, url ? url : "");
    request->buffer = text;
    // The length leaves out the terminating zero: "abc" counts 3, and a null text counts 0.
    request->received = text ? int32_t(strlen(text)) : 0;
}

} // namespace

// Fills four tables and hands each over complete. Each starts value-initialised, so a hook not
// assigned here stays empty instead of holding a stray pointer.
void GUI_registerEngineHooks()
{
    EngineAppHooks apps{};
    int n = 0;
    // The list fixes the order of the start functions in the table. A further application needs
    // room in apps.start, as the index is not checked.
    for (void (*start)() : {XSVC_registerApp, HOME_registerApp, AP_registerVolumeApp, SET_registerApp, LOG_registerApp})
        apps.start[n++] = start;
    apps.isCallIdle = MED_isCallIdle;
    apps.serviceAudioActive = MED_serviceAudioActive;
    apps.settingsBackground = SET_backgroundFlag;
    apps.getContactList = LOG_getContactList;
    apps.setContactListPosition = LOG_setContactListPosition;
    apps.showPersonalDirectory = LOG_showPersonalDirectory;
    apps.showSpeedDialList = LOG_showSpeedDialList;
    apps.stepContactPhoneSlot = LOG_stepContactPhoneSlot;
    GUI_registerEngineAppHooks(apps);

    EngineServiceHooks services{};
    services.handleResponse = XSVC_handleResponse;
    services.handlePushedXml = XSVC_handlePushedXml;
    services.backgroundFlag = XSVC_backgroundFlag;
    services.isSharedLineBuffer = XSVC_isSharedLineBuffer;
    services.runInternalUri = XSVC_runInternalUri;
    services.queryParamSeparator = XSVC_queryParamSeparator;
    GUI_registerEngineServiceHooks(services);

    EngineHttpHooks http{};
    http.initClient = HTTP_initClientState;
    http.open = OpenURL;
    http.release = HTTP_releaseRequest;
    http.takeDelivery = HTTP_takeDelivery;
    http.resetPending = HTTP_resetPendingList;
    http.parseHostPort = HTTP_parseHostPort;
    // These two are local adapters; the other HTTP hooks point straight at the client's functions.
    http.page = pageOf;
    http.holdText = holdText;
    GUI_registerEngineHttpHooks(http);

    EngineRuntimeHooks runtime{};
    runtime.startTickTasks = GUI_tickTasksStart;
    runtime.tickOn = GUI_tickOn;
    runtime.tickOff = GUI_tickOff;
    runtime.onSecondTick = GUI_onSecondTick;
    runtime.setKeyBlocked = GUI_setKeyBlocked;
    runtime.noteDispatching = noteDispatching;
    // Enter and leave belong together: the second restores what the first returned.
    runtime.enterPostRequest = enterPostRequest;
    runtime.leavePostRequest = leavePostRequest;
    runtime.messagesUrl = SETV_messagesUrl;
    runtime.pttUrl = SETV_pttUrl;
    runtime.pttMode = SETV_pttMode;
    runtime.servicesWords = SETV_servicesWords;
    GUI_registerEngineRuntimeHooks(runtime);
}
