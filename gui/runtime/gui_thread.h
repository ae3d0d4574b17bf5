/*
 * The GUI thread: the shared blocks and the card engine on its first run, then, on every activation,
 * the GUI queue read in batches and the handling of every code that does not go to the dispatcher.
 * Also the hand-over of the screen between the GUI thread and the charging-mode thread.
 */
#pragma once
#include <atomic>
#include <cstdint>

#include "gui/base/gui_thread_id.h"
#include "gui/device/keypad_lock.h"
#include "gui/runtime/gui_queue.h"

enum GuiProgress {
    GUI_PROGRESS_IDLE = 0,
    GUI_PROGRESS_WAITING = 1,
    GUI_PROGRESS_READ = 2,
    GUI_PROGRESS_MESSAGE = 3,
    GUI_PROGRESS_DISPATCH = 4,
    GUI_PROGRESS_POST_REQUEST = 5,
};

/* What the stuck watchdog and the SendQ failure line read from other threads. */
struct GuiThreadState {
    std::atomic<int> lastCode{0};
    std::atomic<int> progress{GUI_PROGRESS_IDLE};
    std::atomic<int> dispatchingCode{0};
    std::atomic<unsigned long> batches{0};
    std::atomic<unsigned long> handled{0};
};
extern GuiThreadState GUI_threadState;

/* The screen's owner: a turn under one mutex with one condition variable per thread. */
enum GuiTurn { GUI_TURN_GUI = 0, GUI_TURN_CHARGING = 1 };
/* Gives the screen to `to` and returns at once. */
void GUI_giveTurn(GuiTurn to);
/* Waits until the screen is `mine`. */
void GUI_waitTurn(GuiTurn mine);
/* Whose the screen is at start-up, before either thread runs. */
void GUI_setFirstTurn(GuiTurn first);

enum { GUI_BATCH_MAX = 20, GUI_XML_FILE_MAX = 8191 };

void *GUI_mainThread(void *unused);
/* The first-run work (blocks, engine, language); once per process. */
void GUI_firstRun();
/* One activation up to the read loop. */
void GUI_activate();
/* Reads and handles batches until code 70; returns then. */
void GUI_readLoop(int fd);
/* Reads one batch (one blocking read, then up to 19 without blocking). Returns the frames read. */
int GUI_readBatch(int fd, FifoMsg **frames, int max);
/* Handles a batch; returns true when code 70 ended it (the rest is released unhandled). */
bool GUI_handleBatch(FifoMsg **frames, int count);
/* The handling of one sorted message. */
void GUI_handleMessage(GuiQueueItem *item, bool redrawFollows);
/* The key rules: true when the message is consumed. */
bool GUI_applyKeyRules(int code, int key);
void GUI_resetKeyRulesForTest();
/* The card-file rule of code 66: reads the file when its path is one of ours, then removes it. */
int GUI_readCardFile(const char *path, char *buffer, int size);
/* Posts text for the current application (or none). */
void GUI_postForCurrent(const char *text);

/* The call-statistics record code 68 last brought (zero-filled past what it held). */
enum { GUI_CALL_STATISTICS_BYTES = 320 };
const uint8_t *GUI_callStatistics();
