/*
 * The records of what the engine asks above it. Every field starts as an answer of its own that
 * says once that nothing was registered and gives the "nothing there" value, so a program that
 * drives the engine without the runtime's registration (a test, a benchmark) runs on instead of
 * calling through a null pointer. Registered before any thread runs; read-only afterwards.
 */
#include "gui/engine/engine_hooks.h"

#include "platform/log.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

/* Once per function: the first call of an unregistered one is logged, later ones are not (until
 * the registrations are forgotten). Only a miss comes here, so the lock costs a registered call
 * nothing. */
std::mutex saidLock;
std::vector<std::string> said;

void sayUnregistered(const char *name)
{
    std::lock_guard<std::mutex> hold(saidLock);
    for (const std::string &s : said)
        if (s == name)
            return;
    said.emplace_back(name);
    kyru_syslog(LOG_NOTICE, "engine: %s is not registered; nothing done", name);
}

int noCallIdle() { sayUnregistered("isCallIdle"); return 1; }
int noServiceAudio() { sayUnregistered("serviceAudioActive"); return 0; }
int noSettingsBackground() { sayUnregistered("settingsBackground"); return 0; }
int noContactList(LogContactList *) { sayUnregistered("getContactList"); return 0; }
void noContactListPosition(int, int) { sayUnregistered("setContactListPosition"); }
void noPersonalDirectory(int) { sayUnregistered("showPersonalDirectory"); }
void noSpeedDialList(int) { sayUnregistered("showSpeedDialList"); }
void noPhoneSlotStep(int) { sayUnregistered("stepContactPhoneSlot"); }

void noServiceResponse(HttpRequest *) { sayUnregistered("handleResponse"); }
int noPushedXml(const char *, int) { sayUnregistered("handlePushedXml"); return 0; }
int noServiceBackground() { sayUnregistered("backgroundFlag"); return 0; }
int noSharedLineBuffer(const void *) { sayUnregistered("isSharedLineBuffer"); return 0; }
void noInternalUri(const char *) { sayUnregistered("runInternalUri"); }
const char *noQueryParamSeparator() { sayUnregistered("queryParamSeparator"); return nullptr; }

void noHttpClient() { sayUnregistered("initClient"); }
HttpRequest *noOpen(const char *, char *, int, void (*)(HttpRequest *), int) { sayUnregistered("open"); return nullptr; }
void noRelease(HttpRequest *) { sayUnregistered("release"); }
/* With no client there is nobody to hand a page on to: it counts as given up. */
bool noDelivery(HttpRequest *) { sayUnregistered("takeDelivery"); return false; }
void noResetPending(RequestList *) { sayUnregistered("resetPending"); }
int noHostPort(const char *, char *host, int size, int *)
{
    sayUnregistered("parseHostPort");
    if (host && size > 0)
        host[0] = '\0';
    return 0;
}
EnginePage noPage(HttpRequest *) { sayUnregistered("page"); return EnginePage{nullptr, 0, "", false}; }
void noHoldText(HttpRequest *, const char *, char *) { sayUnregistered("holdText"); }

void noTickTasks() { sayUnregistered("startTickTasks"); }
void noTickOn(int) { sayUnregistered("tickOn"); }
void noTickOff(int) { sayUnregistered("tickOff"); }
void noSecondTick() { sayUnregistered("onSecondTick"); }
void noKeyBlock(bool) { sayUnregistered("setKeyBlocked"); }
void noDispatchMark(int) { sayUnregistered("noteDispatching"); }
int noPostMark() { sayUnregistered("enterPostRequest"); return 0; }
void noPostMarkBack(int) { sayUnregistered("leavePostRequest"); }
int noMessagesUrl(char *, int) { sayUnregistered("messagesUrl"); return 0; }
int noPttUrl(char *, int) { sayUnregistered("pttUrl"); return 0; }
int noPttMode(int *) { sayUnregistered("pttMode"); return 0; }
int noServicesWords(uint32_t *, uint32_t *) { sayUnregistered("servicesWords"); return 0; }

constexpr EngineAppHooks kNoApps = {{}, noCallIdle, noServiceAudio, noSettingsBackground, noContactList,
                                    noContactListPosition, noPersonalDirectory, noSpeedDialList, noPhoneSlotStep};
constexpr EngineServiceHooks kNoServices = {noServiceResponse, noPushedXml, noServiceBackground,
                                            noSharedLineBuffer, noInternalUri, noQueryParamSeparator};
constexpr EngineHttpHooks kNoHttp = {noHttpClient, noOpen, noRelease, noDelivery, noResetPending, noHostPort,
                                     noPage, noHoldText};
constexpr EngineRuntimeHooks kNoRuntime = {noTickTasks,    noTickOn,   noTickOff,     noSecondTick,
                                           noKeyBlock,     noDispatchMark, noPostMark, noPostMarkBack,
                                           noMessagesUrl,  noPttUrl,   noPttMode,     noServicesWords};

/* The engine's hook records, one of each. */
struct EngineHooks {
    EngineAppHooks apps = kNoApps;
    EngineServiceHooks services = kNoServices;
    EngineHttpHooks http = kNoHttp;
    EngineRuntimeHooks runtime = kNoRuntime;
};
constinit EngineHooks hooks;

/* A registered field replaces the one held; a null one leaves it as it was. */
template <typename Function> void take(Function &held, Function given)
{
    if (given)
        held = given;
}

} // namespace

void GUI_registerEngineAppHooks(const EngineAppHooks &given)
{
    EngineAppHooks &h = hooks.apps;
    for (int i = 0; i < EngineAppHooks::STARTS_MAX; i++)
        h.start[i] = given.start[i];
    take(h.isCallIdle, given.isCallIdle);
    take(h.serviceAudioActive, given.serviceAudioActive);
    take(h.settingsBackground, given.settingsBackground);
    take(h.getContactList, given.getContactList);
    take(h.setContactListPosition, given.setContactListPosition);
    take(h.showPersonalDirectory, given.showPersonalDirectory);
    take(h.showSpeedDialList, given.showSpeedDialList);
    take(h.stepContactPhoneSlot, given.stepContactPhoneSlot);
}

void GUI_registerEngineServiceHooks(const EngineServiceHooks &given)
{
    EngineServiceHooks &h = hooks.services;
    take(h.handleResponse, given.handleResponse);
    take(h.handlePushedXml, given.handlePushedXml);
    take(h.backgroundFlag, given.backgroundFlag);
    take(h.isSharedLineBuffer, given.isSharedLineBuffer);
    take(h.runInternalUri, given.runInternalUri);
    take(h.queryParamSeparator, given.queryParamSeparator);
}

void GUI_registerEngineHttpHooks(const EngineHttpHooks &given)
{
    EngineHttpHooks &h = hooks.http;
    take(h.initClient, given.initClient);
    take(h.open, given.open);
    take(h.release, given.release);
    take(h.takeDelivery, given.takeDelivery);
    take(h.resetPending, given.resetPending);
    take(h.parseHostPort, given.parseHostPort);
    take(h.page, given.page);
    take(h.holdText, given.holdText);
}

void GUI_registerEngineRuntimeHooks(const EngineRuntimeHooks &given)
{
    EngineRuntimeHooks &h = hooks.runtime;
    take(h.startTickTasks, given.startTickTasks);
    take(h.tickOn, given.tickOn);
    take(h.tickOff, given.tickOff);
    take(h.onSecondTick, given.onSecondTick);
    take(h.setKeyBlocked, given.setKeyBlocked);
    take(h.noteDispatching, given.noteDispatching);
    take(h.enterPostRequest, given.enterPostRequest);
    take(h.leavePostRequest, given.leavePostRequest);
    take(h.messagesUrl, given.messagesUrl);
    take(h.pttUrl, given.pttUrl);
    take(h.pttMode, given.pttMode);
    take(h.servicesWords, given.servicesWords);
}

const EngineAppHooks &GUI_appHooks() { return hooks.apps; }
const EngineServiceHooks &GUI_serviceHooks() { return hooks.services; }
const EngineHttpHooks &GUI_httpHooks() { return hooks.http; }
const EngineRuntimeHooks &GUI_runtimeHooks() { return hooks.runtime; }

void GUI_resetEngineHooksForTest()
{
    hooks = EngineHooks{};
    std::lock_guard<std::mutex> hold(saidLock);
    said.clear();
}
