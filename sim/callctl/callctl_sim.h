/*
 * Stand-in for the call-control process: it reads its FIFO /var/tmp/skcpque and decodes every
 * request frame, writes registration, line and call state into the call-control block through the
 * library's setters as call control does, adds the calls it plays to the call logs, and asks the gui
 * program for the cards of each state on its queue /var/tmp/XMLMSG (code 52).
 *
 * Call states it uses (KYRU_CALL_*): off hook (dialling), idle, connected, ringing, on hold.
 * While a call is up, rings or is dialled it shows it on a card of its own (GUI message 54, the card
 * in the GUI block): the progress in the title ("From", "Connected", "Call On Hold", "Enter number",
 * or off hook the digits dialled so far), then in the body the call's name and number and those of a
 * second call that waits ("Call Waiting") or is held. A call that comes in during a call waits: answering it holds
 * the first, ending the call that is up brings the other back (ringing or held). When the call is
 * over an empty window takes the call's card away, so that the idle screen is the home screen again.
 * At the idle screen it answers the arrows (BASIC_KEY_UP, _DOWN, _LEFT, _RIGHT): the directory
 * ("event=APP_REQUEST&amp;target=skclog&amp;src=basic"), the settings, the services URL (code 71) and
 * a card of its lines.
 * Cards it asks for:
 *   registered, idle          "card=idle" (on registering and after a call)
 *   off hook, nothing dialled "card=emptyonkeys"      dialling    "card=dialingkeys"
 *   ringing                   "card=newonkeys"
 *   connected                 "card=holdkeys&amp;hresume=1"   on hold  "card=holdkeys&amp;hhold=1"
 *   unregistered              "card=kvdownkeys"
 * While registered it keeps a prompt of its own on the prompt line (GUI message 63, kind 3, above the
 * card's own prompt): "Your current options" when idle (after missed calls "1 New Missed Call" or
 * "N New Missed Calls", until the gui asks CLEAR_NEW_MISSED_CALLS), "Enter number", "From " and the caller,
 * "Connected", "Call On Hold"; unregistering takes it away.
 * Requests it acts on: KEY_OFFHOOK, ANSWER, KVSK_Answer, KEY_SPEAKER, KEY_HEADHOOK (answer or go off
 * hook); KEY_ONHOOK, DROP, KVSK_EndCall, KVDOWNDROP (hang up); NEW, KVSK_NewCall (off hook); DIGIT and
 * the dial-pad keys (dial a digit); DIAL, AUTODIAL, DIAL_EDITDIAL, REDIAL, KVSK_Redial (place the
 * call); KEY_HOLD, HOLD_FG, KVSK_Hold and RESUME, RESUME_FG, KVSK_Resume; CLEAR_MISSED_CALLS,
 * CLEAR_PLACED_CALLS, CLEAR_RECEIVED_CALLS, CLEAR_NEW_MISSED_CALLS; SK_GUIREFRESH (the call's card
 * and the state's card again). Every frame is recorded, whether acted on or not.
 *
 * Tests link it in-process; the kyru-callctl program runs it as a process of its own, playing a
 * script and then the commands written to the FIFO <root>/sim/callctl, one a line:
 *   register NUMBER [LABEL] | unregister | incoming NUMBER [NAME] | answer | hangup |
 *   missed NUMBER [NAME] | offhook | digit D | dial NUMBER | hold | resume | wait MS
 * (incoming and missed during a call: a waiting call, and one that gives up waiting)
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kyru/callctl.h"

/* One frame read from /var/tmp/skcpque, decoded. */
struct CallctlRequest {
    int32_t id;
    int32_t count;
    int kind;                    /* id's low 16 bits: 9 GUI event, 21 TSPEC answer, 23 call list changed */
    int code;                    /* GUI event: the request code; call-list notice: the list */
    int argument;                /* GUI event: the argument byte */
    std::vector<int32_t> words;  /* the payload as it came */
    std::vector<uint8_t> data;   /* GUI event: the 64 bytes of words 1 to 16 */
    std::string text;            /* the same bytes as a text, up to its terminator */
    bool wellFormed;             /* the word count its kind has (18, or 6 for a TSPEC answer) */
};

/* Makes sure of the call-control block and starts reading the FIFO; 0 or -1. */
int callctl_sim_start(void);
void callctl_sim_stop(void);

std::vector<CallctlRequest> callctl_sim_requests();
bool callctl_sim_wait_requests(size_t n, int timeoutMs);
/* Waits until there are at least `requests` requests or `posts` posts, or the waiters were woken
 * (callctl_sim_wake_waiters); a negative timeout waits without limit. False on time-out. */
bool callctl_sim_wait_records(size_t requests, size_t posts, int timeoutMs);
/* Makes every wait for records return, now and from now on (until callctl_sim_stop). */
void callctl_sim_wake_waiters();
void callctl_sim_clear();
/* The card requests posted to the gui program so far, in order. */
std::vector<std::string> callctl_sim_cards();
/* Every message posted to the gui program so far, in order, as "CODE TEXT" (52 card requests, 54
 * the call's own card, 71 the services URL). */
std::vector<std::string> callctl_sim_posts();

/* Call control's own moves. Each returns 0, or -1 when the move does not fit the state. */
int callctl_sim_register(const char *number, const char *label);
/* Line 2-6 becomes a directory-number line with its number (an empty number clears it). */
int callctl_sim_line(int line, const char *number);
int callctl_sim_unregister(void);
int callctl_sim_incoming(const char *number, const char *name);
int callctl_sim_answer(void);
int callctl_sim_hangup(void);
int callctl_sim_missed(const char *number, const char *name);
int callctl_sim_off_hook(void);
int callctl_sim_digit(char digit);
int callctl_sim_dial(const char *number);
int callctl_sim_hold(void);
int callctl_sim_resume(void);
int callctl_sim_state(void);

/* Plays script lines (the command language above); the result of the first move that fails, or 0. */
int callctl_sim_run(const std::string &script);
