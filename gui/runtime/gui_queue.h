/*
 * Reading the GUI queue: its creation, the blocking read and the sorting of a frame, with the handle
 * check that keeps words from other processes from ever becoming pointers. Posting is in
 * base/gui_post.h, which every layer may use.
 */
#pragma once
#include <cstdint>

#include "gui/base/gui_post.h"
#include "kyru/fifo.h"

/* Creates the queue at path, or, when *handle already holds one, empties it (the messages left in
 * it are discarded, their objects freed): one descriptor serves the process for its whole life. */
void GUI_createQueue(int *handle, const char *path);
/* GUI_createQueue for the GUI queue (base/gui_post.h keeps its descriptor). */
void GUI_createGuiQueue();
/* One blocking read: stores code and word (the object for object codes) and returns 1; else 0. */
int GUI_receiveQueue(int handle, int *code, void **pointer);

/* A frame read from a queue, sorted. */
struct GuiQueueItem {
    int code;        /* the frame's id */
    uint32_t word;   /* word 1 of a two-word frame, else 0 */
    void *object;    /* the object of an object code, taken out of the handle table */
    const char *text;/* the text payload of a text-form frame ("" when none) */
    int textBytes;   /* payload bytes behind text */
    FifoMsg *frame;  /* owned; freed by GUI_releaseItem */
};
/* Sorts a frame. Returns 0 and fills item, or -1 when the frame must be dropped (logged): an object
 * code whose handle or tag is not ours, or a malformed frame. The frame is freed when dropped. */
int GUI_decodeFrame(FifoMsg *frame, GuiQueueItem *item);
/* Frees the frame and whatever object it still carries (used for frames that are not handled). */
void GUI_releaseItem(GuiQueueItem *item);
/* Frees the object a message of this code carries. */
void GUI_releaseObject(int code, void *object);
