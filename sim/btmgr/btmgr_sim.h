/*
 * Stand-in for the Bluetooth manager: it answers the PC's Bluetooth library on the socket
 * /var/tmp/btmgr.sock of the sandbox, keeps the radio, its services, the remote devices in range,
 * the paired ones, the pairing under way and the service and audio links, and sends the events a
 * manager sends to every subscribed connection. Every call it gets is recorded as one line
 * ("NAME arg arg ... [\"text\"] -> RESULT").
 *
 * The remote devices are scripted by command lines (btmgr_sim_run), one a line:
 *   device ID CLASS MODE NAME...  a device in range: CLASS in hex (0x200404 a headset), MODE one of
 *                                 accept | refuse | silent (never answers a pairing) | pin:DIGITS,
 *                                 with "+noname" appended when its name comes only on request and
 *                                 "+paired" when it is in the database already;
 *                                 NAME the rest of the line, bytes as they are
 *   vanish ID                     out of range (a pairing under way with it fails)
 *   connect ID | drop ID          the headset links itself to the handset, or drops its link
 *   vol ID up|down | mic ID up|down   its volume keys
 *   button ID                     its call button
 *   audio ID on|off               its audio link opens or closes
 *   mute on|off                   on: no event reaches the library any more (a manager that never
 *                                 calls back); calls are still answered
 *   again N                       the next N device-database walks answer "again" (11)
 * Tests link it in-process; the kyru-btmgr program runs it as a process of the sandbox.
 */
#pragma once
#include <string>
#include <vector>

/* Listens on the socket; 0 when listening, -1 when not. */
int btmgr_sim_start();
void btmgr_sim_stop();
/* Runs command lines (several separated by newlines); returns 0, or -1 when a line was not
 * understood (the others still run). */
int btmgr_sim_run(const std::string &lines);
/* The calls received so far, in order. */
std::vector<std::string> btmgr_sim_calls();
/* Waits up to timeoutMs for a recorded call that starts with `prefix`; true when there is one. */
bool btmgr_sim_wait_call(const std::string &prefix, int timeoutMs);
/* The manager's state as text: "running N", "inquiry N", "link ID LINK audio N", then one line per
 * device: "device ID paired=N present=N volume=N mic=N name=... friendly=...". */
std::string btmgr_sim_state();
/* Counts up every time the state changes (for the program that publishes it). */
unsigned btmgr_sim_generation();
/* Sleeps until the generation is no longer `seen` (or btmgr_sim_end_waits was called) and returns
 * it: the publisher wakes for a change only, never to look. */
unsigned btmgr_sim_wait_change(unsigned seen);
/* Ends every wait of btmgr_sim_wait_change, now and until the next start: the program stops. */
void btmgr_sim_end_waits();
