/*
 * Stand-in for the audio server: it reads the request queue every process sends to (ftok of
 * /var/tmp/audioEventQ), records each request, keeps the path, volumes and LED colour the requests
 * set, and answers requests that name a reply queue as a test scripts it: on time, late, never, with
 * more bytes than asked for, or twice. In the model without Bluetooth it also answers the battery
 * request by posting the level to the gui program's queue on that model's scale, as the real
 * server does.
 *
 * Tests link it in-process; the kyru-audiosrv program runs it as a process of its own.
 */
#pragma once
#include <cstdint>
#include <string>

#include "kyru/stream_stats.h"
#include <vector>

struct AudioSrvRequest {
    long type;                    /* the sender's client id */
    int32_t code;                 /* the event code */
    std::vector<uint8_t> payload; /* the bytes after the code */
    /* A named event's 20-byte payload, read out (0 for other requests). */
    int32_t a, b, c, replyLength, replyQueue;
};

enum AudioSrvAnswer {
    AUDIOSRV_ON_TIME,  /* one reply of the length asked for, at once */
    AUDIOSRV_LATE,     /* the same, after the delay */
    AUDIOSRV_NEVER,    /* no reply */
    AUDIOSRV_TOO_LONG, /* one reply of the length asked for plus `extra` bytes */
    AUDIOSRV_TWICE,    /* two replies: the answer, then one more after the delay */
};

/* Starts the server thread (making the request queue); 0 or -1. */
int audiosrv_sim_start(void);
/* Stops it; replies still scheduled are sent first. */
void audiosrv_sim_stop(void);

/* How requests with the event code (or every code, -1) are answered. */
void audiosrv_sim_set_answer(int code, AudioSrvAnswer answer, int delayMs = 0, int extraBytes = 0);
/* The bytes a reply to the code starts with (the rest of the length asked for is zero). Without
 * them a reply is zero but for: AUD_RTPGetPortNumber the port 16384, AUD_GetStreamStats the words
 * 1, 2, 3 ..., any other request its first value (a) in its first word. */
void audiosrv_sim_set_reply(int code, const std::vector<uint8_t> &bytes);
/* The text posted to the gui program for the battery request (model without Bluetooth). Without
 * one (or with an empty one) the server posts what it measures: audiosrv_sim_battery_reading of
 * the power chip's battery voltage (its stand-in's adc2, 4000 mV when unset). */
void audiosrv_sim_set_battery_text(const std::string &text);
/* The reading the server reports for a battery voltage: in the model without Bluetooth on its
 * converter's scale (about 53500 to 56900), less the handset's calibration offset (manufacturing
 * element 0x10, 0 when absent); in the other model the millivolts themselves. */
int32_t audiosrv_sim_battery_reading(long millivolts);

std::vector<AudioSrvRequest> audiosrv_sim_requests();
/* Waits until at least n requests were recorded; false after timeoutMs. */
bool audiosrv_sim_wait_requests(size_t n, int timeoutMs);
void audiosrv_sim_clear();

/* What the requests set: the path (-1 before any; 0 handset, 1 headset, 2 speaker, 6 dock speaker,
 * 7 Bluetooth headset), the last LED colour (empty before any), the last value sent with a volume
 * event by its code (5 ringer, 6 speaker, 7 handset, 8 headset, 9 dock ring, 10 dock speaker; -1 when
 * none came). */
int audiosrv_sim_path();
std::vector<int32_t> audiosrv_sim_led();
int audiosrv_sim_volume(int code);

/* The stream statistics: with the files on (the kyru-audiosrv program turns them on), the answer
 * to AUD_GetStreamStats is the record the files <root>/sim/dev/audiosrv/stat-NAME describe, one
 * value per file for the fields audiosrv_sim_stream_stat_names lists (texts cut to their field,
 * numbers decimal), the others a canned stream's. */
void audiosrv_sim_use_stream_stat_files(bool on);
StreamStats audiosrv_sim_stream_stats_from_files();
/* True when name is a field of those files; *text says whether it holds text. */
bool audiosrv_sim_stream_stat_field(const char *name, bool *text);
std::string audiosrv_sim_stream_stat_names();
