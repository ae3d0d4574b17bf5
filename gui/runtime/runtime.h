/*
 * The gui process's runtime: the state that start-up sets and the mode threads share, and the
 * start-up and stop sequences (the thread ids SIGHUP reports are gui/base/gui_thread_id.h, the frame
 * buffer gui/device/frame_buffer.h).
 */
#pragma once
#include <atomic>
#include <cstdint>
#include <sys/types.h>

#include "gui/base/gui_thread_id.h"
#include "kyru/model.h"


struct GuiRuntime {
    std::atomic<bool> chargingMode{false};
    std::atomic<bool> guiWait{false};
    std::atomic<bool> chargingWait{true};
    std::atomic<bool> powerOnKeyPending{false};
    /* Charging mode cleared the prompt stack at its start while the GUI thread could not be
     * stopped for it (power-on): the GUI thread clears it when it takes the screen. */
    std::atomic<bool> promptResetOnTurn{false};
    int64_t msBase = 0;                   /* under a lock in display.cpp: ARMv5 has no 64-bit atomics */
    uint8_t *statistics = nullptr;        /* 356 bytes, never freed */
};
extern GuiRuntime GUI_runtime;

/* The spine runs the HTTP connect loop, whose host-name lookups and secure connections need far more
 * than 16 KB of stack (the resolver alone can); a thread that overran it would corrupt memory. */
enum { GUI_STATISTICS_BYTES = 356, GUI_SPINE_STACK_BYTES = 256 * 1024 };

/* The start-up mode: 0 GUI mode, 1 charging mode. */
enum { GUI_MODE_GUI = 0, GUI_MODE_CHARGING = 1 };
int GUI_choosePowerOnMode();

/* Hands the device layer what it follows in the process (display count-downs, ticks, battery). */
void GUI_registerDeviceHooks();
/* Hands the engine what it asks of the applications, the services and the runtime. Test programs
 * that start the engine without GUI_main call it too. */
void GUI_registerEngineHooks();

/* The process entry's work; never returns. */
[[noreturn]] void GUI_main();
void AppTask();
/* Hands the region painters what they show of the applications and the runtime (at start-up;
 * tests that paint call it too). */
void GUI_givePaintSources();
/* The phone services' element handlers and what the markup asks of the services and applications
 * (start-up; tests that show service pages without it call it themselves). */
void GUI_giveMarkupSources();
void *GUI_spineThread(void *unused);
void GUI_onSignal(int signalNumber);
/* Blocks the signals the signal thread takes; called before any thread starts. */
void GUI_blockSignals();
/* Starts the thread that takes SIGTERM, SIGHUP and SIGCHLD with sigwait. */
void GUI_startSignalThread();
void GUI_logThreadIds();
/* The stop on SIGTERM: directory flush, frame buffer closed, display part, exit 0. */
[[noreturn]] void GUI_stop();
void GUI_shutdownDisplay();

/* Milliseconds since the base that AppTask sets. */
int64_t GUI_msClock();
void GUI_resetMsClock();
