/*
 * Which thread is the GUI thread: the one that owns the card engine and the screen. Work that
 * must run there (a repaint, a blocking wait's own loop) asks before it runs.
 */
#pragma once

/* The calling thread becomes the GUI thread (the GUI thread's loop, once at its start). */
void GUI_markGuiThread();
/* True on the GUI thread, and anywhere before it runs (tests drive the engine from their own). */
bool GUI_onGuiThread();
/* Makes the calling thread the GUI thread (claim) or none (tests of work other threads post). */
void GUI_claimGuiThreadForTest(bool claim);
