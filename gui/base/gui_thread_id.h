/*
 * Which thread is the GUI thread: the one that owns the card engine and the screen. Work that
 * must run there (a repaint, a blocking wait's own loop) asks before it runs. Also the kernel
 * thread ids of the process's threads, which SIGHUP reports.
 */
#pragma once
#include <cstdint>

enum GuiThreadSlot {
    GUI_TID_ENTRY, GUI_TID_KEYPAD, GUI_TID_CHARGING, GUI_TID_MAIN, GUI_TID_EXE, GUI_TID_GUI, GUI_TID_HTTP,
    GUI_TID_TIMER1, GUI_TID_TIMER2, GUI_TID_COUNT
};
/* Records the calling thread's id in a slot. */
void GUI_recordThreadId(GuiThreadSlot slot);
/* The id a slot holds (0 when its thread has not run). */
int32_t GUI_threadId(GuiThreadSlot slot);

/* The calling thread becomes the GUI thread (the GUI thread's loop, once at its start). */
void GUI_markGuiThread();
/* True on the GUI thread, and anywhere before it runs (tests drive the engine from their own). */
bool GUI_onGuiThread();
/* Makes the calling thread the GUI thread (claim) or none (tests of work other threads post). */
void GUI_claimGuiThreadForTest(bool claim);
