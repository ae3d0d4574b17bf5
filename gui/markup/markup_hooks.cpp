/*
 * The registered functions of the layers above the markup, with answers of "none" in place of those
 * not registered.
 */
#include "gui/markup/markup_hooks.h"

namespace {

// Two records of function pointers start out filled with the do-nothing functions here, and
// registration replaces them field by field. MKP_engine and MKP_services hand out the live
// records, so the markup can call through a field without a null test. A call that comes before
// registration gets the empty answer; a later one reaches whatever was registered last.
ScreenRegion *noRegion(int) { return nullptr; }
void noRegionWork(int) {}
AppRef noApp() { return 0; }
RequestList *noParameters(AppRef) { return nullptr; }
KeyBinding **noBindings() { return nullptr; }
int noSlot(const char *) { return -1; }
void noMore(SoftkeyPage *) {}
void noPrompt(const char *) {}
void noIdPrompt(int, const char *) {}
void noMessage(int, int, uint32_t, int, int, const char *) {}
void noTick(int) {}
void noListener(int (*)(RequestList *)) {}
int notShared(const void *) { return 0; }
int noVibration() { return 0; }
void noSearch(const char *) {}

// Entries are matched to the fields by position, so they keep the order of MarkupEngineHooks;
// noRegionWork fills the four from resetRegion to claimRegion. A field added at the end of the
// record without an entry here would start as null, and a call before its registration would go
// through a null pointer.
constexpr MarkupEngineHooks kNoEngine = {noRegion,   noRegionWork, noRegionWork, noRegionWork, noRegionWork,
                                     noApp,      noParameters, noBindings,   noSlot,       noMore,
                                     noPrompt,   noIdPrompt,   noMessage,    noTick,       noTick,
                                     noListener, noListener};
constexpr MarkupServiceHooks kNoServices = {notShared, noVibration, noSearch};

struct MarkupHookState {
    MarkupEngineHooks engine;
    MarkupServiceHooks services;
};
/* Constant-initialized: programs register from their own static initializers (the benchmarks'
 * card lists start the engine), and a dynamic initializer running later would undo that. */
constinit MarkupHookState hooks = {kNoEngine, kNoServices};

/* A field left null when a record is registered keeps what it had. */
template <typename F> void take(F &slot, F given, F) { if (given) slot = given; }

} // namespace

// Registrations add up: a record that sets only region leaves the other sixteen fields as they
// were, and a field given twice ends with the later function. Passing null therefore cannot bring
// a do-nothing function back. A new field needs its own line here, or what is registered for it is
// dropped.
void MKP_registerEngineHooks(const MarkupEngineHooks &given)
{
    MarkupEngineHooks &e = hooks.engine;
    take(e.region, given.region, kNoEngine.region);
    take(e.resetRegion, given.resetRegion, kNoEngine.resetRegion);
    take(e.markRegionChanged, given.markRegionChanged, kNoEngine.markRegionChanged);
    take(e.invalidateRegion, given.invalidateRegion, kNoEngine.invalidateRegion);
    take(e.claimRegion, given.claimRegion, kNoEngine.claimRegion);
    take(e.currentApp, given.currentApp, kNoEngine.currentApp);
    take(e.appParameters, given.appParameters, kNoEngine.appParameters);
    take(e.keyBindings, given.keyBindings, kNoEngine.keyBindings);
    take(e.keySlotByName, given.keySlotByName, kNoEngine.keySlotByName);
    take(e.addMoreSoftkeys, given.addMoreSoftkeys, kNoEngine.addMoreSoftkeys);
    take(e.putPromptKind0, given.putPromptKind0, kNoEngine.putPromptKind0);
    take(e.putPromptKind4, given.putPromptKind4, kNoEngine.putPromptKind4);
    take(e.putPromptMessage, given.putPromptMessage, kNoEngine.putPromptMessage);
    take(e.requestTick, given.requestTick, kNoEngine.requestTick);
    take(e.cancelTick, given.cancelTick, kNoEngine.cancelTick);
    take(e.addRequestListener, given.addRequestListener, kNoEngine.addRequestListener);
    take(e.removeRequestListener, given.removeRequestListener, kNoEngine.removeRequestListener);
}

void MKP_registerServiceHooks(const MarkupServiceHooks &given)
{
    MarkupServiceHooks &s = hooks.services;
    take(s.isSharedLineBuffer, given.isSharedLineBuffer, kNoServices.isSharedLineBuffer);
    take(s.vibrationCount, given.vibrationCount, kNoServices.vibrationCount);
    take(s.searchTextChanged, given.searchTextChanged, kNoServices.searchTextChanged);
}

// A reference kept across a registration sees the new functions; a function pointer copied out of
// it does not.
const MarkupEngineHooks &MKP_engine() { return hooks.engine; }
const MarkupServiceHooks &MKP_services() { return hooks.services; }
