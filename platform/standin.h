/*
 * Host stand-ins for the handset's drivers, selected by path in the device seam. Each keeps its
 * state in files under <root>/sim/dev/<name>/ (see device.h), so a simulator or a test in another
 * process can read and set what the "hardware" shows.
 */
#pragma once
#include <cstddef>
#include <sys/types.h>

struct KyruStandin {
    const char *path; /* handset path of the device */
    const char *name; /* folder and log name */
    int (*ioctl)(unsigned long request, void *argument);
    ssize_t (*write)(const void *buf, size_t n); /* null: writes go to the device's file */
};

const KyruStandin *kyru_standin_find(const char *handsetPath);

/* The DSP timer driver (/dev/misc/dsp), kept in the process. */
int kyru_standin_dsp_ioctl(unsigned long request, void *argument);
