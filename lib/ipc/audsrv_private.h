/*
 * What the library's own modules use of the audio-server transport beyond its exported calls.
 * Private to the library.
 */
#pragma once
#include <cstdint>

/* The event code of a named audio event (exact, case-sensitive), or 0 when the server does not know
 * the name. */
int aud_event_code(const char *name);

/* How long a request with an answer waits for it (KYRU_AUD_REPLY_WAIT_MS unless a test changes it);
 * a request also waits at most this long for another thread's request to finish. */
void aud_set_reply_timeout_ms(int ms);

/* The client id and process name this process uses; the name is read once from the kernel. */
int aud_client_id(void);
const char *aud_process_name(void);

/* The ids of the request queue and of this process's reply queue (-1 until made). */
int aud_request_queue_id(void);
int aud_reply_queue_id(void);
